// What a chat flood costs a person: the bytes of ordinary chat lines sent on a loopback
// socket into the chat display of a real Qt window (offscreen), through the program's own
// delivery routine, from the first byte sent to the last delivery appended and the view
// painted, against one plain write of the same bytes to a file, with the GBK conversion
// alone beside them, and (a second table) the same bytes through the loopback socket
// alone. 1, 10 and 50 MB; runs of the four take turns, medians reported,
// with the cost per MB, the process's peak resident memory during the display runs and
// its growth over the run's start (the flood itself, held by the bench, is in both).
//
//   bench_chat [runs]     (5 unless given)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "live_tv/live_tv.h"
#include "platform/text.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"
#include "runtime/units.h"
#include "runtime/services.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* host = "127.0.0.1";
constexpr std::size_t mb = 1024 * 1024;

// The chat page's display as the main window lays it out, and the chat connection.
constexpr const char* layout = R"({
  "name": "chat_bench", "title": "chat", "left": 0, "top": 0, "width": 640, "height": 360,
  "units": [
    {"name": "交流显示", "kind": "edit_box", "place": [1, 26, 622, 318], "multiline": true, "read_only": true,
     "scroll_bar": 2},
    {"name": "交流客户1", "kind": "tcp_client", "events": {"data_arrived": "bench_append"}}
  ]
})";

std::string make_flood(std::size_t size) {
  std::string flood;
  for (int i = 0; flood.size() < size;) {
    std::string lines;  // converted a megabyte at a time: one iconv per line would take longer than the runs
    for (; lines.size() < mb; ++i)
      lines += "用户" + std::to_string(100000 + i) + "：大家好，今天的节目很好看 line " + std::to_string(i) +
               "\r\n发送时间：2026-12-19 08:30:05\r\n";
    flood += platform::gbk_from_utf8(lines);
  }
  flood.resize(size);
  return flood;
}

std::size_t delivered = 0, flood_size = 0;

void bench_append(rt::Event& e) {
  live_tv::append_received_chat_text(e);
  delivered += e.data.size();
}

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return -1;
}

// Accepts one connection on a port of host that the kernel picks and writes the flood into it.
class FloodServer {
 public:
  FloodServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, host, &addr.sin_addr);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::perror("bench_chat: listen");
      std::exit(1);
    }
    port_ = ntohs(addr.sin_port);
  }
  ~FloodServer() { ::close(listener_); }
  // Serves the next connection; the flood starts when go() is called.
  void serve(const std::string& flood) {
    thread_ = std::thread([this, &flood] {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      while (!go_) std::this_thread::sleep_for(std::chrono::microseconds(20));
      for (std::size_t at = 0; at < flood.size();) {
        ssize_t n = ::send(fd, flood.data() + at, flood.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  int port() const { return port_; }
  void go() { go_ = true; }
  void finish() {
    thread_.join();
    go_ = false;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> go_{false};
  std::thread thread_;
};

struct DisplayRun {
  double ms;
  long peak_kb, peak_growth_kb;
  std::size_t transcript;
};

DisplayRun display_run(FloodServer& server, const std::string& flood) {
  server.serve(flood);
  auto w = rt::create_window("chat_bench");
  w->show();
  rt::Unit& display = w->unit("交流显示");
  auto* area = qobject_cast<QAbstractScrollArea*>(rt::qt::installed()->unit_widget(display));
  if (!area) {
    std::fprintf(stderr, "bench_chat: the chat display is not a scrolled view\n");
    std::exit(1);
  }
  rt::tcp_connect(w->unit("交流客户1"), host, server.port());
  rt::backend().delay(50);  // the window is up and painted before the clock starts
  delivered = 0;
  flood_size = flood.size();
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // restarts the peak count
  const long rss_before = status_kb("VmRSS:");
  auto start = Clock::now();
  server.go();
  rt::backend().run_until([] { return delivered >= flood_size; });
  // What the person sees of the last delivery: the text and the scroll bar beside it. Each
  // is repainted itself (a repaint of the view alone leaves its opaque children as they were).
  area->viewport()->repaint();
  area->verticalScrollBar()->repaint();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const long peak = status_kb("VmHWM:");
  DisplayRun run{ms, peak, peak - rss_before, display.text().size()};
  server.finish();
  rt::destroy_window(*w);
  rt::backend().do_events();
  return run;
}

// The same bytes over the same loopback connection into a plain reader, 64 KB a read, as
// the program's reader thread takes them: the transfer alone, from the first byte sent
// to the last received.
double socket_run(FloodServer& server, const std::string& flood) {
  server.serve(flood);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  ::inet_pton(AF_INET, host, &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("bench_chat: connect");
    std::exit(1);
  }
  std::vector<char> buf(65536);
  std::size_t got = 0;
  auto start = Clock::now();
  server.go();
  while (got < flood.size()) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  ::close(fd);
  server.finish();
  return ms;
}

// The conversion alone, in the pieces the socket delivers.
double convert_run(const std::string& flood) {
  auto start = Clock::now();
  std::size_t out = 0;
  for (std::size_t at = 0; at < flood.size(); at += 65536)
    out += platform::reply_text(std::string_view(flood).substr(at, 65536)).size();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (out == 0) std::printf("(nothing converted)\n");
  return ms;
}

// One plain write of the same bytes to a new file.
double file_write_run(const std::string& flood, const fs::path& file) {
  auto start = Clock::now();
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  for (std::size_t at = 0; at < flood.size();) {
    ssize_t n = ::write(fd, flood.data() + at, flood.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  fs::remove(file);
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qt_argc = 1;
  rt::Services process;
  rt::qt::install(process, qt_argc, argv);
  rt::register_standard_engines(process);
  rt::register_routine("bench_append", bench_append);
  // Deliveries decoded on the reader thread, as the program sets it at start.
  process.set_delivery_decoder([](std::string_view bytes) { return platform::reply_text(bytes); });
  process.set_layout_source([](const std::string& name) -> std::optional<std::string> {
    if (name == "chat_bench") return std::string(layout);
    return std::nullopt;
  });
  FloodServer server;
  const fs::path file = fs::temp_directory_path() / ("zolva-chat-bench-" + std::to_string(::getpid()));

  double load[3] = {0, 0, 0};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf(
      "chat flood of ordinary chat lines (GBK) into the real Qt view, offscreen; %d interleaved runs, "
      "medians; load average %.2f\n",
      runs, load[0]);
  std::printf("%6s %10s %10s %10s %9s %9s %10s %10s %9s %9s\n", "MB", "view ms", "convert ms", "file ms", "view/file",
              "conv/file", "view ms/MB", "file ms/MB", "peak MB", "+MB");
  struct SocketLine {
    std::size_t size_mb;
    double view, socket, convert, file;
  };
  std::vector<SocketLine> socket_lines;
  for (std::size_t size_mb : {1, 10, 50}) {
    const std::string flood = make_flood(size_mb * mb);
    std::vector<double> view, convert, write, socket;
    long peak = 0, peak_growth = 0;
    std::size_t transcript = 0;
    for (int i = 0; i < runs; ++i) {
      DisplayRun d = display_run(server, flood);
      view.push_back(d.ms);
      peak = std::max(peak, d.peak_kb);
      peak_growth = std::max(peak_growth, d.peak_growth_kb);
      transcript = d.transcript;
      convert.push_back(convert_run(flood));
      write.push_back(file_write_run(flood, file));
      socket.push_back(socket_run(server, flood));
    }
    double v = median(view), c = median(convert), f = median(write);
    socket_lines.push_back({size_mb, v, median(socket), c, f});
    std::printf("%6zu %10.1f %10.1f %10.1f %9.2f %9.2f %10.2f %10.2f %9.1f %9.1f  (transcript kept: %zu bytes)\n",
                size_mb, v, c, f, v / f, c / f, v / static_cast<double>(size_mb), f / static_cast<double>(size_mb),
                static_cast<double>(peak) / 1024, static_cast<double>(peak_growth) / 1024, transcript);
  }
  // The floor under the view: the same bytes through the same loopback connection alone.
  std::printf("%6s %10s %10s %10s %12s\n", "MB", "view ms", "socket ms", "view/sock", "sock ms/MB");
  for (const SocketLine& l : socket_lines)
    std::printf("%6zu %10.1f %10.1f %10.2f %12.2f\n", l.size_mb, l.view, l.socket, l.view / l.socket,
                l.socket / static_cast<double>(l.size_mb));
  // The same as rows for bench/run.sh: ours, the anchor (the file write), the ratio, the runs.
  for (const SocketLine& l : socket_lines) {
    std::printf("ROW chat_view_%zuMB %.2f %.2f %.3f %d\n", l.size_mb, l.view, l.file, l.view / l.file, runs);
    std::printf("ROW chat_convert_%zuMB %.2f %.2f %.3f %d\n", l.size_mb, l.convert, l.file, l.convert / l.file, runs);
  }
  return 0;
}
