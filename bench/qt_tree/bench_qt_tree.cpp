// The channel tree in real widgets (offscreen): the main window's tree list
// filled the way the main window fills it (categories first, then each
// category's channels from the last category to the first), against a plain
// QTreeWidget given the same items in the same order, each until its window
// has been shown and painted. Interleaved pairs in one process, medians:
//
//   bench_qt_tree [PAIRS] [CHANNELS]   prints "ROW qt_tree <ours ms> <plain ms> <ratio> <pairs>"
//   bench_qt_tree ours|plain CHANNELS  builds one tree and ends (for peak memory)
#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

int g_channels = 20000;
int categories() { return std::max(20, g_channels / 100); }

double ours(rt::qt::QtBackend& qt) {
  auto start = Clock::now();
  auto w = rt::create_window("tree");
  rt::Unit& tree = w->unit("tree");
  for (int c = 0; c < categories(); ++c) tree.add_item("分类" + std::to_string(c));
  for (int c = categories() - 1; c >= 0; --c)
    for (int i = c; i < g_channels; i += categories()) tree.add_item("频道" + std::to_string(i), c);
  w->show();
  QCoreApplication::processEvents();
  auto* widget = static_cast<QTreeWidget*>(qt.unit_widget(tree));
  widget->window()->repaint();
  const double ms = ms_since(start);
  int held = 0;
  for (int c = 0; c < widget->topLevelItemCount(); ++c) held += 1 + widget->topLevelItem(c)->childCount();
  if (held != categories() + g_channels) {
    std::fprintf(stderr, "the widget holds %d items\n", held);
    std::exit(1);
  }
  rt::destroy_window(*w);
  QCoreApplication::processEvents();
  return ms;
}

double plain() {
  auto start = Clock::now();
  auto* widget = new QTreeWidget;
  widget->resize(300, 500);
  widget->setHeaderHidden(true);
  std::vector<QTreeWidgetItem*> tops;
  for (int c = 0; c < categories(); ++c)
    tops.push_back(new QTreeWidgetItem(widget, QStringList(QString::fromStdString("分类" + std::to_string(c)))));
  for (int c = categories() - 1; c >= 0; --c)
    for (int i = c; i < g_channels; i += categories())
      new QTreeWidgetItem(tops[size_t(c)], QStringList(QString::fromStdString("频道" + std::to_string(i))));
  widget->show();
  QCoreApplication::processEvents();
  widget->repaint();
  const double ms = ms_since(start);
  delete widget;
  QCoreApplication::processEvents();
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  auto& qt = rt::qt::install(argc, argv);
  rt::set_layout_source([](const std::string&) -> std::optional<std::string> {
    return R"({"width": 300, "height": 500, "units": [{"name": "tree", "kind": "tree_list", "place": [0, 0, 300, 500]}]})";
  });
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "ours" || mode == "plain") {
    g_channels = argc > 2 ? std::atoi(argv[2]) : g_channels;
    mode == "ours" ? ours(qt) : plain();
    std::fflush(nullptr);
    std::_Exit(0);
  }
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  g_channels = argc > 2 ? std::atoi(argv[2]) : g_channels;
  ours(qt);  // warm-up of both, not counted
  plain();
  std::vector<double> a, b, ratios;
  for (int i = 0; i < pairs; ++i) {
    a.push_back(ours(qt));
    b.push_back(plain());
    ratios.push_back(a.back() / b.back());
  }
  std::printf("ROW qt_tree_%d %.2f %.2f %.3f %d\n", g_channels, median(a), median(b), median(ratios), pairs);
  std::fflush(nullptr);
  std::_Exit(0);
}
