#include "runtime/qt/bench_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"

namespace rt::qt {
namespace {

std::string g_path;
std::atomic<bool> g_main_painted{false};
std::atomic<bool> g_frame_seen{false};

long long now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// VmHWM and VmRSS of this process, kB.
void memory(long& hwm, long& rss) {
  hwm = rss = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) hwm = std::atol(line + 6);
      if (std::strncmp(line, "VmRSS:", 6) == 0) rss = std::atol(line + 6);
    }
    std::fclose(f);
  }
}

void report(const std::string& line) {
  if (FILE* f = std::fopen(g_path.c_str(), "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

// The longest gap between two beats of a 1 ms timer on the GUI thread, from
// the main window's paint on: the longest the window could not answer.
struct Heartbeat {
  QTimer timer;
  long long last = 0;
  long long longest = 0;
};
Heartbeat* g_beat = nullptr;

class Watch : public QObject {
 public:
  bool eventFilter(QObject* target, QEvent* event) override {
    // The release that clicks 登录, as it arrives (its handler signs in before it returns).
    if (event->type() == QEvent::MouseButtonRelease && !main_seen_) {
      Window* login = find_window("login_window");
      if (login && target == installed()->unit_widget(login->unit("按钮1")))
        report("click " + std::to_string(now_ns()));
    }
    if (event->type() != QEvent::Paint) return false;
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget || !widget->window()->isVisible()) return false;
    QWidget* top = widget->window();
    if (!login_seen_) {
      login_seen_ = true;
      QTimer::singleShot(0, this, [] {
        long hwm, rss;
        memory(hwm, rss);
        report("login " + std::to_string(now_ns()) + " " + std::to_string(hwm) + " " + std::to_string(rss));
      });
    }
    Window* main = find_window("main_window");
    if (!main_seen_ && main && installed()->window_widget(*main) == top) {
      main_seen_ = true;
      // Queued: runs once this paint has been flushed to the screen.
      QTimer::singleShot(0, this, [this, main] {
        const long long at = now_ns();
        long hwm, rss;
        memory(hwm, rss);
        // Where a person finds the tree's first category, for the click that follows.
        auto* tree = qobject_cast<QTreeView*>(installed()->unit_widget(main->unit("列表1")));
        QPoint centre;
        int height = 0;
        if (tree && tree->model()->rowCount() > 0) {
          QRect r = tree->visualRect(tree->model()->index(0, 0));
          centre = tree->viewport()->mapToGlobal(r.center());
          height = r.height();
        }
        report("main " + std::to_string(at) + " " + std::to_string(hwm) + " " + std::to_string(rss) + " " +
               std::to_string(main->unit("列表1").item_count()) + " " + std::to_string(centre.x()) + " " +
               std::to_string(centre.y()) + " " + std::to_string(height));
        g_beat = new Heartbeat;
        g_beat->timer.setTimerType(Qt::PreciseTimer);
        g_beat->timer.setInterval(1);
        g_beat->last = now_ns();
        QObject::connect(&g_beat->timer, &QTimer::timeout, [] {
          const long long t = now_ns();
          g_beat->longest = std::max(g_beat->longest, t - g_beat->last);
          g_beat->last = t;
        });
        g_beat->timer.start();
        g_main_painted = true;
        qApp->removeEventFilter(this);
      });
    }
    return false;
  }

 private:
  bool login_seen_ = false;
  bool main_seen_ = false;
};

}  // namespace

void start_bench_report() {
  const char* path = std::getenv("ZOLVA_BENCH_REPORT");
  if (!path || !*path) return;
  g_path = path;
  qApp->installEventFilter(new Watch);
}

void bench_report_player_frame() {
  if (g_path.empty() || !g_main_painted || g_frame_seen.exchange(true)) return;
  const long long at = now_ns();
  QTimer::singleShot(0, qApp, [at] {
    // The stall the frame's own arrival ended counts too.
    const long long gap = std::max(g_beat->longest, now_ns() - g_beat->last);
    long hwm, rss;
    memory(hwm, rss);
    report("frame " + std::to_string(at) + " " + std::to_string(hwm) + " " + std::to_string(rss) + " " +
           std::to_string(gap / 1000));
    std::fflush(nullptr);
    std::_Exit(0);
  });
}

}  // namespace rt::qt
