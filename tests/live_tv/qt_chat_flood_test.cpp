// A hostile chat server floods the chat page of the real main window with 100 MB of
// each shape (one line without breaks, words without breaks, ordinary chat lines).
// A heartbeat timer on the GUI thread measures the longest stall; the process's
// resident memory (a sanitized build's live heap) is sampled throughout; the lock
// button is clicked during each flood, twice; at the end the last line the server
// sent is on screen. Screenshots go into the folder given. Exit code 0 when every
// check held.
//
// The bounds are generous, so that a loaded machine does not fail them: a stall of
// 500 ms (the view is built for under 200 ms and stalls about 25 ms here) and 64 MB
// of growth (about 6 MB here). Before, one line of 10 MB froze the window 1.5 s and
// 100 MB for minutes; with the transcript capped but the reader never held back, the
// queued deliveries alone add about 90 MB and stall the window 300 ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/config.h"
#include "platform/text.h"
#include "program.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/qt/transcript_view.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "standin/service.h"
#include "tests/support/qt_steps.h"

namespace {

using qt_steps::fail;
using qt_steps::shown;
using qt_steps::widget;

constexpr std::size_t flood_bytes = 100u * 1024 * 1024;
constexpr qint64 stall_bound_ms = 500;
constexpr long memory_growth_bound_mb = 64;  // before: 1.37 GB for 100 MB of lines

std::string out_dir;

// Accepts the program's chat connection on port 8080 of an address of its own (the
// other chat ports refuse) and writes floods into it as fast as the program takes
// them, generated piece by piece (the server holds no flood in memory). Never reads.
class FloodServer {
 public:
  const std::string& host() const { return host_.address(); }
  void start() {
    listener_ = host_.listen(8080, 4);
    thread_ = std::thread([this] { conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); });
  }
  bool connected() const { return conn_.load() >= 0; }
  // Writes `total` bytes made of `piece` repeated, then `tail`, on a thread of its own.
  void flood(std::string piece, std::size_t total, std::string tail) {
    if (thread_.joinable()) thread_.join();
    done_ = false;
    thread_ = std::thread([this, piece = std::move(piece), total, tail = std::move(tail)] {
      std::string block;
      while (block.size() < 256 * 1024) block += piece;
      for (std::size_t sent = 0; sent < total;) {
        std::size_t n = std::min(block.size(), total - sent);
        if (!write_all(block.data(), n)) return;
        sent += n;
      }
      write_all(tail.data(), tail.size());
      done_ = true;
    });
  }
  bool done() const { return done_; }
  std::size_t written() const { return written_; }
  ~FloodServer() {
    if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }

 private:
  bool write_all(const char* p, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::send(conn_, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      written_ += static_cast<std::size_t>(w);
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  testing_support::LoopbackHost host_;
  int listener_ = -1;
  std::atomic<int> conn_{-1};
  std::atomic<bool> done_{false};
  std::atomic<std::size_t> written_{0};
  std::thread thread_;
};

long rss_mb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

// The memory the program holds. Under a sanitizer the resident set says little of it:
// AddressSanitizer keeps freed blocks in a quarantine of 256 MB before reuse, and both
// add shadow memory for what is touched. There the bound applies to the heap's live
// bytes, which the sanitizer's allocator counts without its quarantine.
#if ZOLVA_SANITIZED
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();  // the sanitizers' allocator interface
long held_mb() { return static_cast<long>(__sanitizer_get_current_allocated_bytes() >> 20); }
constexpr const char* held_what = "live heap";
#else
long held_mb() { return rss_mb(); }
constexpr const char* held_what = "RSS";
#endif

struct Shape {
  const char* name;
  std::string piece;  // GBK
};

// What one flood measured.
struct Watch {
  QElapsedTimer since_tick;
  qint64 longest_ms = 0;
  long rss_before = 0, rss_peak = 0;
  int lock_clicks = 0;
};

rt::Window* main_window() { return rt::find_window("main_window"); }
rt::qt::TranscriptView* transcript() {
  return dynamic_cast<rt::qt::TranscriptView*>(widget("main_window", "交流显示"));
}

void click(const char* unit) {
  QWidget* w = widget("main_window", unit);
  if (!w || !w->isVisible()) fail(std::string("no visible ") + unit);
  QTest::mouseClick(w, Qt::LeftButton);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: qt_chat_flood OUTPUT_DIR");
  out_dir = argv[1];
  standin::Service svc;
  qt_steps::set_up_program("zolva-qt-chat-flood-", svc);
  platform::set_setting("chat_connect_timeout_ms", "300");
  FloodServer server;
  server.start();
  platform::set_setting("chat_host", server.host());

  rt::Services process;
  rt::qt::install(process, argc, argv);
  const Shape shapes[] = {
      {"one line", platform::gbk_from_utf8("没有换行的一行")},
      {"words", platform::gbk_from_utf8("大家 好 words and 词 ")},
      {"lines", platform::gbk_from_utf8("用户123456：大家好，今天的节目很好看\r\n发送时间：2026-12-19 08:30:05\r\n")},
  };

  auto& steps = qt_steps::steps();
  steps = {
      qt_steps::sign_in_step(),
      {"main window shown: open the chat page", [&server] { return shown("main_window") && server.connected(); },
       [] {
         auto* bar = widget("main_window", "高级选择夹1")->findChild<QTabBar*>();
         if (!bar) fail("no tab bar");
         QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
         if (!transcript()) fail("the chat display is not a transcript view");
       }},
  };

  bool failed = false;
  for (const Shape& shape : shapes) {
    auto watch = std::make_shared<Watch>();
    const std::string name = shape.name;
    const std::string marker = "END OF " + name;
    auto* heartbeat = new QTimer;
    heartbeat->setTimerType(Qt::PreciseTimer);
    QObject::connect(heartbeat, &QTimer::timeout, [watch] {
      watch->longest_ms = std::max(watch->longest_ms, watch->since_tick.restart());
      watch->rss_peak = std::max(watch->rss_peak, held_mb());
    });
    steps.push_back({"flood of " + name, [] { return transcript() && transcript()->isVisible(); },
                     [&server, &shape, watch, heartbeat, marker] {
                       watch->rss_before = watch->rss_peak = held_mb();
                       watch->since_tick.start();
                       heartbeat->start(5);
                       server.flood(shape.piece, flood_bytes, platform::gbk_from_utf8("\r\n" + marker + "\r\n"));
                     }});
    // The person locks and unlocks the display while the flood goes on: twice each.
    for (int i = 0; i < 2; ++i) {
      steps.push_back({"lock during " + name, [] { return true; },
                       [watch] {
                         click("超级按钮12");
                         if (main_window()->unit("交流显示").enabled()) fail("lock did nothing");
                         ++watch->lock_clicks;
                       }});
      steps.push_back({"unlock during " + name, [] { return true; },
                       [watch] {
                         click("超级按钮13");
                         if (!main_window()->unit("交流显示").enabled()) fail("unlock did nothing");
                       }});
    }
    steps.push_back(
        {"end of " + name + " on screen",
         [&server, marker] {
           if (!server.done()) return false;
           // A delivery may end inside the marker: each one ends its own line.
           const std::string& text = main_window()->unit("交流显示").text();
           std::string tail = text.substr(text.size() - std::min<std::size_t>(text.size(), 4096));
           std::erase_if(tail, [](char c) { return c == '\r' || c == '\n'; });
           if (tail.find(marker) == std::string::npos) return false;
           QStringList lines = transcript()->shown_lines();
           return transcript()->at_end() && lines.join("").contains(QString::fromStdString(marker));
         },
         [watch, heartbeat, name, &server, &failed] {
           heartbeat->stop();
           rt::Window& w = *main_window();
           std::string file = out_dir + "/chat_flood_" + name + ".png";
           std::replace(file.begin() + static_cast<long>(out_dir.size()), file.end(), ' ', '_');
           rt::qt::save_screenshot(w, file);
           const long growth = watch->rss_peak - watch->rss_before;
           std::printf(
               "flood of %s: %zu MB, longest GUI stall %lld ms, %s before %ld MB, peak %ld MB "
               "(+%ld MB), RSS after %ld MB, transcript %zu bytes, lock clicked %d times; %s\n",
               name.c_str(), flood_bytes >> 20, static_cast<long long>(watch->longest_ms), held_what, watch->rss_before,
               watch->rss_peak, growth, rss_mb(), w.unit("交流显示").text().size(), watch->lock_clicks, file.c_str());
           if (watch->longest_ms >= stall_bound_ms) {
             std::printf("FAILED: the GUI thread stalled %lld ms\n", static_cast<long long>(watch->longest_ms));
             failed = true;
           }
           if (growth >= memory_growth_bound_mb) {
             std::printf("FAILED: memory grew %ld MB\n", growth);
             failed = true;
           }
           (void)server;
         }});
  }
  steps.push_back({"done", [] { return true; },
                   [&failed] {
                     std::fflush(nullptr);
                     std::_Exit(failed ? 1 : 0);
                   }});
  QTimer::singleShot(qt_steps::scaled_ms(240000), [&server] {
    if (rt::Window* w = main_window(); w && transcript()) {
      QStringList lines = transcript()->shown_lines();
      std::printf("flood written: %zu bytes, done %d; transcript %zu bytes; view at end %d; last shown: %s\n",
                  server.written(), server.done(), w->unit("交流显示").text().size(), transcript()->at_end(),
                  lines.isEmpty() ? "" : lines.last().right(60).toStdString().c_str());
    }
    fail("timed out at step " + qt_steps::waiting_for());
  });
  QTimer::singleShot(0, qt_steps::poll);
  rt::register_standard_engines(process);
  program::start();
}
