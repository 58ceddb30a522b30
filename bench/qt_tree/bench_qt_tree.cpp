// Time for the Qt view to show a channel tree built the way the main window builds
// it (categories first, then each category's channels from the last category to the
// first), until the widget holds every item. Offscreen platform; prints milliseconds.
#include <QApplication>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  auto& qt = rt::qt::install(argc, argv);
  rt::set_layout_source([](const std::string&) -> std::optional<std::string> {
    return R"({"width": 300, "height": 500, "units": [{"name": "tree", "kind": "tree_list", "place": [0, 0, 300, 500]}]})";
  });
  const int categories = 200, channels = 20000, runs = 5;
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    auto w = rt::create_window("tree");
    rt::Unit& tree = w->unit("tree");
    auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < categories; ++c) tree.add_item("分类" + std::to_string(c));
    for (int c = categories - 1; c >= 0; --c)
      for (int i = c; i < channels; i += categories) tree.add_item("频道" + std::to_string(i), c);
    QCoreApplication::processEvents();
    auto* widget = static_cast<QTreeWidget*>(qt.unit_widget(tree));
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int held = 0;
    for (int c = 0; c < widget->topLevelItemCount(); ++c) held += 1 + widget->topLevelItem(c)->childCount();
    if (held != categories + channels) {
      std::fprintf(stderr, "the widget holds %d items\n", held);
      return 1;
    }
    best = std::min(best, ms);
    std::printf("run %d: %.1f ms\n", run + 1, ms);
    rt::destroy_window(*w);
    QCoreApplication::processEvents();
  }
  std::printf("best of %d: %.1f ms for %d categories and %d channels\n", runs, best, categories, channels);
  std::fflush(nullptr);
  std::_Exit(0);
}
