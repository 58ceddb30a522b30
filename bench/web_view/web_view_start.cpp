// One cold start of a web view showing a page, or (built as
// bare_window_start, without WebEngine linked) of a bare Qt window of the
// same size, its anchor. Prints the time from the
// process start to the page loaded (or the window shown) and the memory of
// the process and of every process it started (WebEngine's helpers):
//   ms=<time> rss_kb=<own RSS> pss_kb=<PSS of the whole tree>
#include <dirent.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#ifndef BARE_WINDOW
#include "runtime/qt/web_view.h"
#endif

namespace {

const auto t0 = std::chrono::steady_clock::now();

long status_kb(const std::string& file, const char* key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// PSS of this process and its descendants.
long tree_pss_kb() {
  std::set<long> tree{getpid()};
  for (bool grew = true; grew;) {
    grew = false;
    DIR* d = opendir("/proc");
    while (const dirent* e = readdir(d)) {
      const long pid = std::atol(e->d_name);
      if (pid <= 0 || tree.count(pid)) continue;
      std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
      std::string s((std::istreambuf_iterator<char>(in)), {});
      const size_t close = s.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(s.substr(close + 2));
      std::string state;
      long ppid = 0;
      rest >> state >> ppid;
      if (tree.count(ppid)) tree.insert(pid), grew = true;
    }
    closedir(d);
  }
  long sum = 0;
  for (long pid : tree) sum += status_kb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
  return sum;
}

void report() {
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("ms=%.1f rss_kb=%ld pss_kb=%ld\n", ms, status_kb("/proc/self/status", "VmRSS:"), tree_pss_kb());
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef BARE_WINDOW
  QApplication app(argc, argv);
  QWidget w;
  w.resize(485, 420);
  w.show();
  QTimer::singleShot(0, report);
  return app.exec();
#else
  rt::qt::prepare_web_engine();
  QApplication app(argc, argv);
  rt::qt::WebView v;
  v.resize(485, 420);
  v.show();
  v.on_confirm = [](const QString&) { return false; };
  v.on_load_finished = [](bool) { report(); };
  v.navigate(argc > 1 ? argv[1] : "about:blank");
  return app.exec();
#endif
}
