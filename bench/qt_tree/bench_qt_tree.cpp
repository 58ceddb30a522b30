// The channel tree in real widgets (offscreen): the main window's tree list
// filled the way the main window fills it (categories first, then each
// category's channels from the last category to the first), against a plain
// QTreeWidget given the same items in the same order, each until its window
// has been shown and painted with every item held. A heartbeat timer runs
// throughout: its longest gap is the longest time the window could not answer
// a click or a key. Interleaved pairs in one process, medians:
//
//   bench_qt_tree [PAIRS] [CHANNELS]   prints "ROW qt_tree_<channels> <ours ms> <plain ms> <ratio> <pairs>"
//                                      and "ROW qt_tree_stall_<channels> <ours ms> <plain ms> <ratio> <pairs>"
//   bench_qt_tree ours|plain CHANNELS  builds one tree and ends (for peak memory)
//   bench_qt_tree routine PAIRS FILE   the same from a channel database (bench_jet make): the main
//                                      window's own routine on the open database, against a plain
//                                      QTreeWidget filled from the same queries; prints
//                                      "ROW qt_tree_routine[_stall]_<items> ..." and the first build's
//                                      stall (the database's index built in it) as qt_tree_routine_first_stall
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "live_tv/live_tv.h"
#include "platform/jet/jet.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"
#include "runtime/units.h"
#include "runtime/services.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

int g_channels = 20000;
int categories() { return std::max(20, g_channels / 100); }

struct Run {
  double filled_ms = 0;
  double longest_gap_ms = 0;
};

// Runs `fill` from the event loop with a 1 ms heartbeat going, until `done` holds
// once the loop has turned; `paint` then paints the window and the time is taken.
Run timed(const std::function<void()>& fill, const std::function<bool()>& done, const std::function<void()>& paint) {
  Run run;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  beat.setInterval(1);
  auto last = Clock::now();
  QObject::connect(&beat, &QTimer::timeout, [&] {
    run.longest_gap_ms = std::max(run.longest_gap_ms, ms_since(last));
    last = Clock::now();
  });
  beat.start();
  const auto start = Clock::now();
  last = start;
  bool filled = false;
  QTimer::singleShot(0, [&] { fill(); });
  while (!filled) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (done()) {
      paint();
      run.filled_ms = ms_since(start);
      filled = true;
    }
  }
  // The gap the fill and the paint left, seen by the next beat.
  const auto until = Clock::now();
  while (last < until) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return run;
}

Run ours(rt::qt::QtBackend& qt) {
  std::shared_ptr<rt::Window> w;
  rt::Unit* tree = nullptr;
  const int total = categories() + g_channels;
  Run run = timed(
      [&] {
        w = rt::create_window("tree");
        tree = &w->unit("tree");
        for (int c = 0; c < categories(); ++c) tree->add_item("分类" + std::to_string(c));
        for (int c = categories() - 1; c >= 0; --c)
          for (int i = c; i < g_channels; i += categories()) tree->add_item("频道" + std::to_string(i), c);
        w->show();
      },
      [&] {
        if (!tree) return false;
        auto* view = qobject_cast<QAbstractItemView*>(qt.unit_widget(*tree));
        QAbstractItemModel* m = view->model();
        int held = m->rowCount();
        for (int c = 0; c < m->rowCount(); ++c) held += m->rowCount(m->index(c, 0));
        return held == total && view->isVisible();
      },
      [&] { qt.unit_widget(*tree)->window()->repaint(); });
  rt::destroy_window(*w);
  QCoreApplication::processEvents();
  return run;
}

Run plain() {
  QTreeWidget* widget = nullptr;
  Run run = timed(
      [&] {
        widget = new QTreeWidget;
        widget->resize(300, 500);
        widget->setHeaderHidden(true);
        std::vector<QTreeWidgetItem*> tops;
        for (int c = 0; c < categories(); ++c)
          tops.push_back(new QTreeWidgetItem(widget, QStringList(QString::fromStdString("分类" + std::to_string(c)))));
        for (int c = categories() - 1; c >= 0; --c)
          for (int i = c; i < g_channels; i += categories())
            new QTreeWidgetItem(tops[size_t(c)], QStringList(QString::fromStdString("频道" + std::to_string(i))));
        widget->show();
      },
      [&] { return widget && widget->isVisible(); }, [&] { widget->repaint(); });
  delete widget;
  QCoreApplication::processEvents();
  return run;
}

// The main window's tree list and database, the database opened once.
std::shared_ptr<rt::Window> g_db_window;
rt::Unit& database() { return g_db_window->unit("外部数据库1"); }

Run routine(rt::qt::QtBackend& qt, int& total) {
  rt::Window& w = *g_db_window;
  rt::Unit& tree = w.unit("列表1");
  tree.clear_items();
  QCoreApplication::processEvents();
  bool built = false;
  Run run = timed(
      [&] {
        live_tv::build_channel_tree(w);
        built = true;
      },
      [&] {
        auto* view = qobject_cast<QAbstractItemView*>(qt.unit_widget(tree));
        QAbstractItemModel* m = view->model();
        int held = m->rowCount();
        for (int c = 0; c < m->rowCount(); ++c) held += m->rowCount(m->index(c, 0));
        return built && held == tree.item_count() && held > 0;
      },
      [&] { qt.unit_widget(tree)->window()->repaint(); });
  total = tree.item_count();
  return run;
}

Run routine_plain() {
  QTreeWidget* widget = nullptr;
  Run run = timed(
      [&] {
        widget = new QTreeWidget;
        widget->resize(300, 500);
        widget->setHeaderHidden(true);
        std::vector<QTreeWidgetItem*> tops;
        auto categories = rt::db_query(database(), "select * from 电视分类 ");
        for (categories.first(); !categories.eof(); categories.next())
          tops.push_back(new QTreeWidgetItem(widget, QStringList(QString::fromStdString(categories.field(2)))));
        categories.close();
        for (int i = static_cast<int>(tops.size()) - 1; i >= 0; --i) {
          auto rows = rt::db_query(database(), "select * from 电视列表 where 分类 = ?",
                                   {tops[size_t(i)]->text(0).toStdString()});
          for (rows.first(); !rows.eof(); rows.next())
            new QTreeWidgetItem(tops[size_t(i)], QStringList(QString::fromStdString(rows.field(3))));
          rows.close();
        }
        widget->show();
      },
      [&] { return widget && widget->isVisible(); }, [&] { widget->repaint(); });
  delete widget;
  QCoreApplication::processEvents();
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  rt::Services process;
  auto& qt = rt::qt::install(process, argc, argv);
  process.set_layout_source([](const std::string&) -> std::optional<std::string> {
    return R"({"width": 300, "height": 500, "units": [{"name": "tree", "kind": "tree_list", "place": [0, 0, 300, 500]},
               {"name": "列表1", "kind": "tree_list", "place": [0, 0, 300, 500], "visible": false},
               {"name": "外部数据库1", "kind": "database"}]})";
  });
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "routine" && argc == 4) {
    const int pairs = std::max(1, std::atoi(argv[2]));
    rt::register_standard_engines(process);
    app::init_globals();
    g_db_window = rt::create_window("tree");
    g_db_window->unit("tree").set_visible(false);
    g_db_window->unit("列表1").set_visible(true);
    g_db_window->show();
    if (!rt::db_open(database(), argv[3])) {
      std::fprintf(stderr, "cannot open %s\n", argv[3]);
      return 1;
    }
    int total = 0;
    // The first build on the freshly opened database builds its comparison index too:
    // reported on its own, against the plain tree's median; then a warm-up of the plain one.
    const Run first = routine(qt, total);
    routine_plain();
    std::vector<double> fill_a, fill_b, fill_r, gap_a, gap_b, gap_r;
    for (int i = 0; i < pairs; ++i) {
      Run a = routine(qt, total), b = routine_plain();
      fill_a.push_back(a.filled_ms);
      fill_b.push_back(b.filled_ms);
      fill_r.push_back(a.filled_ms / b.filled_ms);
      gap_a.push_back(a.longest_gap_ms);
      gap_b.push_back(b.longest_gap_ms);
      gap_r.push_back(a.longest_gap_ms / b.longest_gap_ms);
    }
    std::printf("ROW qt_tree_routine_first_stall_%d %.2f %.2f %.3f 1\n", total, first.longest_gap_ms, median(gap_b),
                first.longest_gap_ms / median(gap_b));
    std::printf("ROW qt_tree_routine_%d %.2f %.2f %.3f %d\n", total, median(fill_a), median(fill_b), median(fill_r),
                pairs);
    std::printf("ROW qt_tree_routine_stall_%d %.2f %.2f %.3f %d\n", total, median(gap_a), median(gap_b), median(gap_r),
                pairs);
    std::fflush(nullptr);
    std::_Exit(0);
  }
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
  std::vector<double> fill_a, fill_b, fill_r, gap_a, gap_b, gap_r;
  for (int i = 0; i < pairs; ++i) {
    Run a = ours(qt), b = plain();
    fill_a.push_back(a.filled_ms);
    fill_b.push_back(b.filled_ms);
    fill_r.push_back(a.filled_ms / b.filled_ms);
    gap_a.push_back(a.longest_gap_ms);
    gap_b.push_back(b.longest_gap_ms);
    gap_r.push_back(a.longest_gap_ms / b.longest_gap_ms);
  }
  std::printf("ROW qt_tree_%d %.2f %.2f %.3f %d\n", g_channels, median(fill_a), median(fill_b), median(fill_r), pairs);
  std::printf("ROW qt_tree_stall_%d %.2f %.2f %.3f %d\n", g_channels, median(gap_a), median(gap_b), median(gap_r),
              pairs);
  std::fflush(nullptr);
  std::_Exit(0);
}
