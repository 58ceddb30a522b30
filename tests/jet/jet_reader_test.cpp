// The external-database unit on files made by the writer: the queries the
// channel tree, the search, the channel choice and the film window run, the
// record set walk, failed queries, and files that are damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <random>

#include "jet_test_util.h"
#include "jet_writer.h"
#include "platform/jet/jet.h"
#include "platform/jet/snapshot.h"

using platform::jet::Database;
using platform::jet::RecordSet;

namespace {

const char* kChannels = "select * from 电视列表 where 分类 = ?";
const char* kByName = "select * from 电视列表 where 列表 = ?";
const char* kSearch = "select * from 电视列表 where 列表 like ? or 分类 like ?";
const char* kNameLike = "select * from 电视列表 where 列表 like ?";

// Field `position` of every row, walked the way the program walks a record set.
std::vector<std::string> column(RecordSet rs, int position) {
  std::vector<std::string> out;
  for (rs.first(); !rs.eof(); rs.next()) out.push_back(rs.field(position));
  rs.close();
  return out;
}

class Fixture : public ::testing::Test {
 protected:
  void open(const std::string& name) { ASSERT_TRUE(db.open(jet_test::data_file(name))) << name; }
  std::vector<std::string> names(const char* sql, std::vector<std::string> params) {
    RecordSet rs = db.query(sql, params);
    EXPECT_TRUE(rs.ok()) << sql;
    return column(rs, 3);
  }
  Database db;
};

using Names = std::vector<std::string>;

TEST_F(Fixture, SeedTreeHasItsCategoriesAndChannels) {
  open("channel_database_seed");
  RecordSet cats = db.query("select * from 电视分类 ", {});
  ASSERT_TRUE(cats.ok());
  Names categories = column(cats, 2);
  EXPECT_EQ(categories, (Names{"直播频道", "电视剧场", "电影频道", "综艺娱乐", "音乐频道", "体育频道", "资讯频道",
                               "广播电台"}));
  std::vector<size_t> counts;
  for (const std::string& c : categories) counts.push_back(names(kChannels, {c}).size());
  EXPECT_EQ(counts, (std::vector<size_t>{6, 1, 2, 1, 1, 1, 1, 5}));
  EXPECT_EQ(names(kChannels, {"广播电台"}), (Names{"中文之声", "音乐之声", "交通广播", "故事广播", "本地电台列表"}));
}

TEST_F(Fixture, EqualsAndLikeFollowJet) {
  open("fixtures/channels_edge.mdb");
  struct Case {
    const char* sql;
    std::vector<std::string> params;
    Names expected;
  } cases[] = {
      {kChannels, {"电影频道"}, {"O'Brien's Movies", "100%音乐", "A_B台", "AxB台", "重名频道"}},
      {kChannels, {"空分类"}, {}},
      // letter case is ignored, by "=" and LIKE alike
      {kByName, {"cctv-1"}, {"CCTV-1"}},
      {kChannels, {"直播频道 "}, {}},
      {kSearch, {"%c%", "%c%"}, {"CCTV-1", "CC频道", "cctv-2"}},
      {kSearch, {"%CC%", "%CC%"}, {"CCTV-1", "CC频道", "cctv-2"}},
      {kSearch, {"%tv-%", "%tv-%"}, {"CCTV-1", "cctv-2"}},
      // an apostrophe is an ordinary character of the value
      {kSearch, {"%'%", "%'%"}, {"O'Brien's Movies"}},
      {kSearch, {"%O'Brien's%", "%O'Brien's%"}, {"O'Brien's Movies"}},
      {kByName, {"' or '1'='1"}, {}},
      // "%" and "_" keep their meaning; brackets make them literal
      {kSearch, {"%1%音%", "%1%音%"}, {"100%音乐"}},
      {kSearch, {"%[%]%", "%[%]%"}, {"100%音乐"}},
      {kSearch, {"%A_B%", "%A_B%"}, {"A_B台", "AxB台"}},
      {kSearch, {"%[_]%", "%[_]%"}, {"A_B台"}},
      {kSearch, {"%[[]%", "%[[]%"}, {"方括号[1]台"}},
      {kSearch, {"[a-c]%", "[a-c]%"}, {"CCTV-1", "CC频道", "cctv-2", "A_B台", "AxB台"}},
      {kNameLike, {"[!a-z0-9]%"},
       {"孤儿频道", "无地址频道", "重名频道", "重名频道", "地址123", "方括号[1]台", "空地址频道", "无分类频道"}},
      {kSearch, {"%*%", "%*%"}, {}},
      {kNameLike, {"%a[]x%"}, {"AxB台"}},
      // the search finds a channel whose category is listed nowhere
      {kSearch, {"%未列出%", "%未列出%"}, {"孤儿频道"}},
      // NULL equals nothing, not even the empty text
      {kChannels, {""}, {}},
      {"select * from 电视列表 where 地址 = ?", {""}, {"空地址频道"}},
      {kByName, {"重名频道"}, {"重名频道", "重名频道"}},
  };
  for (const Case& c : cases) {
    std::string label = c.sql;
    for (const std::string& p : c.params) label += " | " + p;
    EXPECT_EQ(names(c.sql, c.params), c.expected) << label;
  }
}

TEST_F(Fixture, RecordSetReadsFieldsByPosition) {
  open("fixtures/channels_edge.mdb");
  RecordSet rs = db.query(kByName, {"重名频道"});
  ASSERT_EQ(rs.row_count(), 2u);
  EXPECT_EQ(rs.column_count(), 5u);
  EXPECT_EQ(rs.field(1), "10");  // a long integer reads as its text
  EXPECT_EQ(rs.field(4), "mms://live.example.com/first");
  EXPECT_EQ(rs.field(0), "");
  EXPECT_EQ(rs.field(6), "");
  rs.next();
  EXPECT_EQ(rs.field(4), "mms://live.example.com/second");  // the last row is the one left
  rs.next();
  EXPECT_TRUE(rs.eof());
  EXPECT_EQ(rs.field(3), "");
  rs.next();
  EXPECT_TRUE(rs.eof());
  rs.first();
  EXPECT_EQ(rs.field(4), "mms://live.example.com/first");
  rs.close();
  EXPECT_TRUE(rs.eof());
  EXPECT_EQ(rs.field(3), "");

  RecordSet null_address = db.query(kByName, {"无地址频道"});
  ASSERT_EQ(null_address.row_count(), 1u);
  EXPECT_EQ(null_address.field(4), "");
  EXPECT_EQ(null_address.field(3), "无地址频道");
}

TEST_F(Fixture, ColumnListsSelectAndOrderFields) {
  open("fixtures/films.mdb");
  RecordSet rs = db.query("select 影片名称, 影片类型 from 影片 where 影片类型 like ?", {"%喜剧%"});
  ASSERT_TRUE(rs.ok());
  EXPECT_EQ(rs.column_count(), 2u);
  EXPECT_EQ(column(rs, 1), (Names{"笑傲江湖", "", "欢乐颂"}));
  RecordSet parts = db.query("SELECT [id], 地址列表 , [影片名称] FROM [影片] WHERE 影片名称 = ?;", {"星际迷航"});
  ASSERT_EQ(parts.row_count(), 1u);
  EXPECT_EQ(parts.field(1), "2");
  EXPECT_EQ(parts.field(2), "qvod://a.example/2/movie.rmvb");
  EXPECT_EQ(parts.field(3), "星际迷航");
  EXPECT_EQ(parts.field(4), "");
  EXPECT_EQ(column(db.query("select * from 影片 where ID = ?", {"4"}), 2), (Names{"欢乐颂"}));
}

TEST_F(Fixture, EmptyCategoryTableGivesNoRows) {
  open("fixtures/channels_no_categories.mdb");
  RecordSet rs = db.query("select * from 电视分类 ", {});
  EXPECT_TRUE(rs.ok());
  EXPECT_TRUE(rs.eof());
  EXPECT_EQ(names("select * from 电视列表", {}).size(), 2u);
}

TEST_F(Fixture, QueriesOutsideTheSubsetFailWithNoRows) {
  open("fixtures/channels_edge.mdb");
  struct Case {
    const char* sql;
    std::vector<std::string> params;
  } cases[] = {
      {"", {}},
      {"select", {}},
      {"select * from", {}},
      {"select * 电视列表", {}},
      {"select , 列表 from 电视列表", {}},
      {"select * from 电视列表 where 列表 = '直播频道'", {}},
      {"select * from 电视列表 where 列表 = ? and 分类 = ?", {"a", "b"}},
      {"select * from 电视列表 where 列表 = ?", {}},
      {"select * from 电视列表 where 列表 = ?", {"a", "b"}},
      {"select * from 电视列表; drop table 电视列表", {}},
      {"delete from 电视列表", {}},
      {"select * from 不存在", {}},
      {"select 不存在 from 电视列表", {}},
      {"select * from 电视列表 where 不存在 = ?", {"a"}},
      {"select * from 电视列表 where ID = ?", {"abc"}},
      {kSearch, {"%[%", "%[%"}},
      {kSearch, {"[z-a]", "[z-a]"}},
      {kSearch, {"[!]", "[!]"}},
  };
  for (const Case& c : cases) {
    RecordSet rs = db.query(c.sql, c.params);
    EXPECT_FALSE(rs.ok()) << c.sql;
    EXPECT_TRUE(rs.eof()) << c.sql;
    EXPECT_EQ(rs.field(1), "") << c.sql;
  }
  db.close();
  EXPECT_FALSE(db.query("select * from 电视列表", {}).ok());
}

// Files that are not (whole) Jet databases: the open fails, queries give no
// rows, and the program goes on.
TEST(DamagedFile, IsRefusedWithoutHarm) {
  jet_test::TempDir dir;
  const std::vector<uint8_t> good = jet_test::read_bytes(jet_test::data_file("fixtures/channels_edge.mdb"));
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
      {"zeros", std::vector<uint8_t>(good.size(), 0)},
  };
  for (size_t cut : {size_t(100), size_t(4096), size_t(3 * 4096 + 7), good.size() - 4096, good.size() - 1})
    files.push_back({"cut at " + std::to_string(cut), {good.begin(), good.begin() + long(cut)}});
  // The catalog's usage map pointer aimed at a row that does not exist
  // (libmdb would follow a null map and crash).
  std::vector<uint8_t> no_map = good;
  no_map[2 * 4096 + 55] = 0x7F;
  files.push_back({"catalog without usage map", no_map});
  // The channel table's data page claims more rows than it has: libmdb
  // reads row offsets from the rest of the page.
  std::vector<uint8_t> rows = good;
  rows[7 * 4096 + 12] = 0xFF;
  rows[7 * 4096 + 13] = 0x00;
  files.push_back({"wild row count", rows});
  // A row offset pointing outside the page.
  std::vector<uint8_t> offset = good;
  offset[7 * 4096 + 14] = 0xF0;
  offset[7 * 4096 + 15] = 0x1F;
  files.push_back({"row outside its page", offset});

  // Found by the fuzzer: they make libmdb read far outside its buffers (in
  // mdb_read_row, in mdb_col_to_string while reading the catalog); only the
  // child process stands between them and the program.
  for (const char* crash : {"libmdb_crash_read_row.mdb", "libmdb_crash_col_to_string.mdb"})
    files.push_back({crash, jet_test::read_bytes(std::string(JET_TEST_DATA_DIR) + "/" + crash)});

  for (const auto& [name, bytes] : files) {
    jet_test::write_bytes(dir.file("f.mdb"), bytes);
    Database db;
    EXPECT_FALSE(db.open(dir.file("f.mdb"))) << name;
    EXPECT_FALSE(db.query("select * from 电视分类 ", {}).ok()) << name;
  }
  Database db;
  EXPECT_FALSE(db.open(dir.file("missing.mdb")));
  EXPECT_FALSE(db.open(dir.path()));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(db.open(dir.file("fifo")));  // refused at once, not waited on
  EXPECT_TRUE(db.open(jet_test::data_file("fixtures/channels_edge.mdb")));
}

// Random damage to a good file: whatever libmdb makes of it, the program
// survives, and an open that succeeds gives a working database.
TEST(DamagedFile, RandomDamageNeverHurtsTheProgram) {
  jet_test::TempDir dir;
  const std::vector<uint8_t> good = jet_test::read_bytes(jet_test::data_file("fixtures/channels_edge.mdb"));
  std::mt19937 rng(20240601);
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> bytes = good;
    int flips = 1 + int(rng() % 8);
    for (int k = 0; k < flips; ++k) bytes[4096 + rng() % (bytes.size() - 4096)] = uint8_t(rng());
    jet_test::write_bytes(dir.file("f.mdb"), bytes);
    Database db;
    if (!db.open(dir.file("f.mdb"))) {
      ++refused;
      continue;
    }
    RecordSet rs = db.query(kSearch, {"%频道%", "%频道%"});
    for (rs.first(); !rs.eof(); rs.next()) rs.field(3);
  }
  RecordProperty("refused", refused);
  SUCCEED() << refused << " of 300 damaged files refused";
}

// The child that reads the file counts only when it finishes cleanly.
TEST(ChildProcess, OnlyAFinishedAnswerCounts) {
  using platform::jet::detail::ReadLimits;
  using platform::jet::detail::run_in_child;
  ReadLimits quick;
  quick.timeout_ms = 300;
  quick.max_dump_bytes = 1 << 20;
  struct Case {
    const char* what;
    std::function<bool(std::string&)> work;
    bool counts;
  } cases[] = {
      {"answers", [](std::string& out) { out = "rows"; return true; }, true},
      {"reports failure", [](std::string& out) { out = "rows"; return false; }, false},
      {"crashes", [](std::string&) { raise(SIGSEGV); return true; }, false},
      {"aborts half-way", [](std::string& out) { out.assign(100, 'x'); std::abort(); return true; }, false},
      {"hangs", [](std::string&) { for (;;) pause(); return true; }, false},
      {"answers too much", [](std::string& out) { out.assign(2 << 20, 'x'); return true; }, false},
  };
  for (const Case& c : cases) {
    std::string answer = "old";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_in_child(c.work, answer, quick), c.counts) << c.what;
    EXPECT_EQ(answer, c.counts ? "rows" : "") << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what;
  }
}

TEST(ChildProcess, ReadingIsStoppedAtItsLimits) {
  jet_test::TempDir dir;
  jet_writer::Table t{"T", {{"ID", jet_writer::ColumnType::long_integer}, {"V", jet_writer::ColumnType::text, 255}}, {}};
  for (int i = 0; i < 20000; ++i) t.rows.push_back({std::to_string(i), std::string(200, 'v')});
  std::string error;
  ASSERT_TRUE(jet_writer::write_file(dir.file("big.mdb"), {t}, {}, error)) << error;
  std::vector<platform::jet::detail::TableData> tables;
  platform::jet::detail::ReadLimits limits;
  limits.timeout_ms = 1;
  EXPECT_FALSE(platform::jet::detail::read_isolated(dir.file("big.mdb"), tables, limits));
  EXPECT_TRUE(tables.empty());
  limits = {};
  limits.max_dump_bytes = 1000;
  EXPECT_FALSE(platform::jet::detail::read_isolated(dir.file("big.mdb"), tables, limits));
  limits = {};
  limits.max_file_bytes = 4096;
  EXPECT_FALSE(platform::jet::detail::read_isolated(dir.file("big.mdb"), tables, limits));
  ASSERT_TRUE(platform::jet::detail::read_isolated(dir.file("big.mdb"), tables));
  EXPECT_EQ(tables.at(0).row_count, 20000u);
}

}  // namespace
