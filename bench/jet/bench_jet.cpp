// The channel tree build and one search through the database unit, against
// one run of mdb-export over the same channel table, in one run on a
// generated database of 200 categories and 20,000 channels. Prints the
// ratios at the end (goal: tree build within 2x of the export, a search
// within 1x).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "jet_writer.h"
#include "app/globals.h"
#include "live_tv/live_tv.h"
#include "platform/jet/jet.h"
#include "runtime/model.h"
#include "runtime/units.h"

extern char** environ;

namespace {

const char* kCategories = "select * from 电视分类 ";
const char* kChannels = "select * from 电视列表 where 分类 = ?";
const char* kSearch = "select * from 电视列表 where 列表 like ? or 分类 like ?";

std::string g_file;

void make_database() {
  std::string dir = (std::filesystem::temp_directory_path() / "bench-jet-XXXXXX").string();
  if (!mkdtemp(dir.data())) std::abort();
  g_file = dir + "/Tv.dll";
  jet_writer::Table cats{"电视分类", {{"ID", jet_writer::ColumnType::long_integer}, {"分类", jet_writer::ColumnType::text, 50}}, {}};
  jet_writer::Table chans{"电视列表",
                          {{"ID", jet_writer::ColumnType::long_integer},
                           {"分类", jet_writer::ColumnType::text, 255},
                           {"列表", jet_writer::ColumnType::text, 255},
                           {"地址", jet_writer::ColumnType::text, 255},
                           {"介绍", jet_writer::ColumnType::text, 255}},
                          {}};
  auto category = [](int i) {
    char b[32];
    std::snprintf(b, sizeof b, "分类%03d", i);
    return std::string(b);
  };
  for (int i = 0; i < 200; ++i) cats.rows.push_back({std::to_string(i + 1), category(i)});
  for (int i = 0; i < 20000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "频道%05d", i);
    chans.rows.push_back({std::to_string(i + 1), category(i % 200), std::string(name),
                          "mms://live.example.com/ch" + std::to_string(i), "第" + std::to_string(i) + "号频道的介绍"});
  }
  std::string error;
  if (!jet_writer::write_file(g_file, {cats, chans}, {}, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
}

// What build_channel_tree does: the categories, then one query per category
// from the last to the first, reading each channel's name.
size_t build_tree(platform::jet::Database& db) {
  std::vector<std::string> categories;
  platform::jet::RecordSet rs = db.query(kCategories);
  for (rs.first(); !rs.eof(); rs.next()) categories.push_back(rs.field(2));
  rs.close();
  size_t items = categories.size();
  for (size_t i = categories.size(); i-- > 0;) {
    platform::jet::RecordSet ch = db.query(kChannels, {categories[i]});
    for (ch.first(); !ch.eof(); ch.next()) {
      benchmark::DoNotOptimize(ch.field(3));
      ++items;
    }
    ch.close();
  }
  return items;
}

size_t search(platform::jet::Database& db) {
  platform::jet::RecordSet rs = db.query(kSearch, {"%频道123%", "%频道123%"});
  size_t n = 0;
  for (rs.first(); !rs.eof(); rs.next()) {
    benchmark::DoNotOptimize(rs.field(3));
    ++n;
  }
  return n;
}

void BM_MdbExport(benchmark::State& state) {
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    char* argv[] = {const_cast<char*>("mdb-export"), g_file.data(), const_cast<char*>("电视列表"), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "mdb-export", &fa, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    char buf[65536];
    size_t total = 0;
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) total += size_t(n);
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(total);
  }
}

// The database opened as the main window does, then the tree built.
void BM_OpenAndBuildTree(benchmark::State& state) {
  for (auto _ : state) {
    platform::jet::Database db;
    if (!db.open(g_file)) std::abort();
    benchmark::DoNotOptimize(build_tree(db));
  }
}

void BM_BuildTreeOnOpenDatabase(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    platform::jet::Database db;
    if (!db.open(g_file)) std::abort();
    state.ResumeTiming();
    benchmark::DoNotOptimize(build_tree(db));
  }
}

// The first search after the tree is built (it prepares the two columns for LIKE).
void BM_FirstSearch(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    platform::jet::Database db;
    if (!db.open(g_file)) std::abort();
    build_tree(db);
    state.ResumeTiming();
    benchmark::DoNotOptimize(search(db));
  }
}

void BM_LaterSearch(benchmark::State& state) {
  platform::jet::Database db;
  if (!db.open(g_file)) std::abort();
  build_tree(db);
  search(db);
  for (auto _ : state) benchmark::DoNotOptimize(search(db));
}

// The program's own routines on the main window's units: the tree list is filled
// item by item, children going in after their category.
struct TreeWindow {
  rt::Window w{"main_window"};
  TreeWindow() {
    w.add_unit("列表1", rt::Kind::tree_list);
    w.add_unit("读取搜索列表框", rt::Kind::tree_list);
    w.add_unit("搜索框", rt::Kind::edit_box);
    if (!rt::db_open(w.add_unit("外部数据库1", rt::Kind::database), g_file)) std::abort();
  }
};

void BM_BuildChannelTreeRoutine(benchmark::State& state) {
  app::init_globals();
  TreeWindow t;
  for (auto _ : state) {
    live_tv::build_channel_tree(t.w);
    benchmark::DoNotOptimize(t.w.unit("列表1").item_count());
  }
}

void BM_SearchRoutine(benchmark::State& state) {
  app::init_globals();
  TreeWindow t;
  live_tv::build_channel_tree(t.w);
  t.w.unit("搜索框").preset("text", std::string("频道123"));
  for (auto _ : state) {
    t.w.unit("读取搜索列表框").clear_items();
    live_tv::search_channels(t.w);
    benchmark::DoNotOptimize(t.w.unit("读取搜索列表框").item_count());
  }
}

BENCHMARK(BM_MdbExport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenAndBuildTree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildTreeOnOpenDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstSearch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LaterSearch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildChannelTreeRoutine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchRoutine)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's time per iteration to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        ms[r.benchmark_name()] = r.real_accumulated_time * 1000.0 / double(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  make_database();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double exp = reporter.ms["BM_MdbExport/real_time"];
  if (exp > 0) {
    std::printf("\nagainst one mdb-export of 电视列表 (%.2f ms):\n", exp);
    for (const char* name : {"BM_OpenAndBuildTree", "BM_BuildTreeOnOpenDatabase", "BM_FirstSearch", "BM_LaterSearch",
                             "BM_BuildChannelTreeRoutine", "BM_SearchRoutine"}) {
      auto it = reporter.ms.find(std::string(name) + "/real_time");
      if (it != reporter.ms.end()) std::printf("  %-28s %8.3f ms  ratio %.3f\n", name, it->second, it->second / exp);
    }
  }
  std::filesystem::remove_all(std::filesystem::path(g_file).parent_path());
  benchmark::Shutdown();
  return 0;
}
