// The channel database as the main window meets it, in a fresh process each
// time (run under bench_pairs against one mdb-export of the channel table):
//
//   bench_jet make CHANNELS FILE   writes a database of CHANNELS channels
//   bench_jet run FILE             prints METRIC lines, milliseconds:
//     open, tree, open_tree        the open on the GUI thread, then the tree
//                                  built by the program's own routine
//     first_search, later_search   a search right after that, then a later one
//     tree_warm                    the tree built again on the open database
//     read_ahead                   the read started ahead (as the login window
//                                  starts it), until the open has it
//     gui_open_tree_after_read_ahead  open + tree on the GUI thread once that read
//                                  is done: GUI-thread time, not a person's wait
//     gui_first_search_after_read_ahead  the first search after it
//   bench_jet parts FILE           the warm tree's parts, three rounds: clear,
//                                  rows_only, add_only, tree_warm (the routine)
//   bench_jet isolation PAIRS FILE
//                                  the read as the program makes it (a child of the
//                                  helper process, its answer in shared memory)
//                                  against the same read in this process, interleaved:
//                                  "ROW db_<rows>_isolated_read <isolated ms> <in-process ms> <ratio> <pairs>"
//   bench_jet hold FILE direct|prefetched
//                                  opens it one way, builds the tree, searches
//                                  once and ends (for the peak memory of each)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "jet_writer.h"
#include "live_tv/live_tv.h"
#include "platform/jet/jet.h"
#include "platform/jet/snapshot.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/model.h"
#include "runtime/services.h"
#include "runtime/units.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

int make(int channels, const std::string& file) {
  const int categories = std::max(20, channels / 100);
  jet_writer::Table cats{
      "电视分类", {{"ID", jet_writer::ColumnType::long_integer}, {"分类", jet_writer::ColumnType::text, 50}}, {}};
  jet_writer::Table chans{"电视列表",
                          {{"ID", jet_writer::ColumnType::long_integer},
                           {"分类", jet_writer::ColumnType::text, 255},
                           {"列表", jet_writer::ColumnType::text, 255},
                           {"地址", jet_writer::ColumnType::text, 255},
                           {"介绍", jet_writer::ColumnType::text, 255}},
                          {}};
  auto category = [](int i) {
    char b[32];
    std::snprintf(b, sizeof b, "分类%04d", i);
    return std::string(b);
  };
  for (int i = 0; i < categories; ++i) cats.rows.push_back({std::to_string(i + 1), category(i)});
  for (int i = 0; i < channels; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "频道%06d", i);
    chans.rows.push_back({std::to_string(i + 1), category(i % categories), std::string(name),
                          "mms://live.example.com/ch" + std::to_string(i), "第" + std::to_string(i) + "号频道的介绍"});
  }
  std::string error;
  if (!jet_writer::write_file(file, {cats, chans}, {}, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

// The main window's units that the tree and the search use.
struct TreeWindow {
  rt::Window w{"main_window"};
  TreeWindow() {
    w.add_unit("列表1", rt::Kind::tree_list);
    w.add_unit("读取搜索列表框", rt::Kind::tree_list);
    w.add_unit("搜索框", rt::Kind::edit_box);
    w.add_unit("外部数据库1", rt::Kind::database);
  }
  void open(const std::string& file) {
    if (!rt::db_open(w.unit("外部数据库1"), file)) std::abort();
  }
  void tree() {
    live_tv::build_channel_tree(w);
    if (w.unit("列表1").item_count() == 0) std::abort();
  }
  void search(const char* text) {
    w.unit("读取搜索列表框").clear_items();
    w.unit("搜索框").preset("text", std::string(text));
    live_tv::search_channels(w);
    if (w.unit("读取搜索列表框").item_count() == 0) std::abort();
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int run(const std::string& file) {
  rt::Services runtime;
  rt::register_standard_engines(runtime);
  app::init_globals();
  {
    TreeWindow t;
    auto t0 = Clock::now();
    t.open(file);
    const double open = ms_since(t0);
    auto t1 = Clock::now();
    t.tree();
    const double tree = ms_since(t1);
    t0 = Clock::now();
    t.search("频道0012");
    const double first = ms_since(t0);
    std::vector<double> later, warm;
    for (int i = 0; i < 5; ++i) {
      t0 = Clock::now();
      t.search(i % 2 ? "频道0010" : "频道0012");
      later.push_back(ms_since(t0));
      t0 = Clock::now();
      t.tree();
      warm.push_back(ms_since(t0));
    }
    std::printf("METRIC open %.3f\nMETRIC tree %.3f\nMETRIC open_tree %.3f\n", open, tree, open + tree);
    std::printf("METRIC first_search %.3f\nMETRIC later_search %.3f\nMETRIC tree_warm %.3f\n", first, median(later),
                median(warm));
  }
  {
    TreeWindow waited, ahead;
    const auto t0 = Clock::now();
    platform::jet::prefetch(file);
    waited.open(file);  // waits for the read: its own length
    const double read = ms_since(t0);
    // Again, with the read done before the open comes, as when the steps before
    // the open take longer than the read.
    platform::jet::prefetch(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(int(read * 2 + 20)));
    auto t1 = Clock::now();
    ahead.open(file);
    ahead.tree();
    const double open_tree = ms_since(t1);
    t1 = Clock::now();
    ahead.search("频道0012");
    const double first = ms_since(t1);
    std::printf(
        "METRIC read_ahead %.3f\nMETRIC gui_open_tree_after_read_ahead %.3f\n"
        "METRIC gui_first_search_after_read_ahead %.3f\n",
        read, open_tree, first);
  }
  std::fflush(nullptr);
  std::_Exit(0);
}

// The warm tree's parts: the items cleared, the rows read with nothing added, the
// items added with no rows read (in the routine's order), then the routine whole.
int parts(const std::string& file) {
  rt::Services runtime;
  rt::register_standard_engines(runtime);
  app::init_globals();
  TreeWindow t;
  t.open(file);
  t.tree();
  rt::Unit& tree = t.w.unit("列表1");
  std::vector<std::string> names;                  // the categories
  std::vector<std::vector<std::string>> channels;  // each category's channels
  for (const rt::Item& item : tree.items()) {
    if (item.level == 0) {
      names.push_back(item.text);
      channels.emplace_back();
    } else {
      channels.back().push_back(item.text);
    }
  }
  for (int round = 0; round < 3; ++round) {
    auto t0 = Clock::now();
    tree.clear_items();
    const double clear = ms_since(t0);
    t0 = Clock::now();
    std::size_t bytes = 0;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      auto rows = rt::db_query(t.w.unit("外部数据库1"), "select * from 电视列表 where 分类 = ?", {*it});
      for (rows.first(); !rows.eof(); rows.next()) bytes += rows.field(3).size();
    }
    const double read = ms_since(t0);
    t0 = Clock::now();
    for (const std::string& name : names) tree.add_item(name);
    for (int c = static_cast<int>(names.size()) - 1; c >= 0; --c)
      for (const std::string& text : channels[std::size_t(c)]) tree.add_item(text, c);
    const double add = ms_since(t0);
    t0 = Clock::now();
    t.tree();
    const double whole = ms_since(t0);
    if (bytes == 0) std::abort();
    std::printf("METRIC clear %.3f\nMETRIC rows_only %.3f\nMETRIC add_only %.3f\nMETRIC tree_warm %.3f\n", clear, read,
                add, whole);
  }
  std::fflush(nullptr);
  std::_Exit(0);
}

int hold(const std::string& file, bool prefetched) {
  rt::Services runtime;
  rt::register_standard_engines(runtime);
  app::init_globals();
  TreeWindow t;
  if (prefetched) platform::jet::prefetch(file);
  t.open(file);
  t.tree();
  t.search("频道0012");
  std::fflush(nullptr);
  std::_Exit(0);
}

int isolation(int pairs, const std::string& file) {
  namespace d = platform::jet::detail;
  d::start_reader_process();
  std::vector<double> isolated, in_process, ratios;
  size_t rows = 0;
  for (int i = -1; i < pairs; ++i) {  // the first pair warms up
    std::vector<d::TableData> a, b;
    auto t0 = Clock::now();
    if (!d::read_isolated(file, a)) std::abort();
    const double ia = ms_since(t0);
    t0 = Clock::now();
    if (!d::read_in_process(file, b)) std::abort();
    const double ib = ms_since(t0);
    if (i < 0) continue;
    isolated.push_back(ia);
    in_process.push_back(ib);
    ratios.push_back(ia / ib);
    rows = 0;
    for (const auto& t : a) rows = std::max(rows, t.row_count);
  }
  std::printf("ROW db_%zu_isolated_read %.2f %.2f %.3f %d\n", rows, median(isolated), median(in_process),
              median(ratios), pairs);
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 4) return make(std::atoi(argv[2]), argv[3]);
  if (mode == "run" && argc == 3) return run(argv[2]);
  if (mode == "parts" && argc == 3) return parts(argv[2]);
  if (mode == "isolation" && argc == 4) return isolation(std::max(1, std::atoi(argv[2])), argv[3]);
  if (mode == "hold" && argc == 4) return hold(argv[2], std::string(argv[3]) == "prefetched");
  std::fprintf(stderr, "usage: bench_jet make CHANNELS FILE | run FILE | parts FILE | hold FILE direct|prefetched\n");
  return 2;
}
