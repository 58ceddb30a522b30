// The external-database unit on files made by the writer: the queries the
// channel tree, the search, the channel choice and the film window run, the
// record set walk, failed queries, and files that are damaged.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

#include "jet_test_util.h"
#include "tests/support/jet_patches.h"
#include "jet_writer.h"
#include "platform/jet/jet.h"
#include "platform/jet/snapshot.h"
#include "platform/jet/sql.h"

#include <glib.h>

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

// A Jet 4 file patched byte by byte the way Access edits a table in place.
struct JetBytes {
  static constexpr size_t kPage = 4096;
  std::vector<uint8_t> b;
  unsigned u16(size_t at) const { return unsigned(b.at(at)) | unsigned(b.at(at + 1)) << 8; }
  uint32_t u32(size_t at) const { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; }
  void put16(size_t at, unsigned v) {
    b.at(at) = uint8_t(v);
    b.at(at + 1) = uint8_t(v >> 8);
  }
  void put32(size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  }
  static size_t slot(size_t page, unsigned row) { return page * kPage + 14 + 2 * row; }
  unsigned row_start(size_t page, unsigned row) const { return u16(slot(page, row)) & 0x1FFF; }
  unsigned row_end(size_t page, unsigned row) const { return row == 0 ? unsigned(kPage) : row_start(page, row - 1); }
  // The row of data page `page` that holds `text` (ASCII, which Jet stores
  // one byte a character).
  unsigned row_with(size_t page, const std::string& text) const {
    auto at = std::search(b.begin() + long(page * kPage), b.begin() + long((page + 1) * kPage), text.begin(), text.end());
    size_t pos = size_t(at - b.begin()) - page * kPage;
    for (unsigned r = 0; r < u16(page * kPage + 12); ++r)
      if (row_start(page, r) <= pos && pos < row_end(page, r)) return r;
    throw std::runtime_error("no row holds " + text);
  }
  size_t tdef(size_t page) const { return size_t(u32(page * kPage + 4)) * kPage; }
  size_t page_with(const std::string& text) const {
    auto at = std::search(b.begin(), b.end(), text.begin(), text.end());
    if (at == b.end()) throw std::runtime_error("no page holds " + text);
    return size_t(at - b.begin()) / kPage;
  }
  // Jet 4 row of five or fewer columns (a null mask of one byte): where
  // its column count, variable column count and variable offset `i` lie.
  size_t row_at(size_t page, unsigned row) const { return page * kPage + row_start(page, row); }
  size_t var_count_at(size_t page, unsigned row) const { return page * kPage + row_end(page, row) - 3; }
  size_t var_offset_at(size_t page, unsigned row, unsigned i) const { return var_count_at(page, row) - 2 * (i + 1); }
  std::vector<uint8_t> row_bytes(size_t page, unsigned row) const {
    return {b.begin() + long(row_at(page, row)), b.begin() + long(page * kPage + row_end(page, row))};
  }
  // Lays data page `page` out anew with `rows` (by slot), placed from the
  // page's end in the order of the slots in `placed`.
  void lay_out(size_t page, const std::vector<std::vector<uint8_t>>& rows, const std::vector<unsigned>& placed) {
    size_t end = kPage, base = page * kPage;
    std::fill(b.begin() + long(base + 14), b.begin() + long(base + kPage), 0);
    put16(base + 12, unsigned(rows.size()));
    for (unsigned r : placed) {
      end -= rows[r].size();
      std::copy(rows[r].begin(), rows[r].end(), b.begin() + long(base + end));
      put16(slot(page, r), unsigned(end));
    }
    put16(base + 2, unsigned(end - 14 - 2 * rows.size()));
  }

  // Access deletes a row: the delete flag on its offset, one row fewer in
  // the table's definition.
  void delete_row(size_t page, unsigned row, bool lower_count = true) {
    put16(slot(page, row), u16(slot(page, row)) | 0x8000);
    if (lower_count) put32(tdef(page) + 16, u32(tdef(page) + 16) - 1);
  }
  // Access moves a row that no longer fits its page: the row goes to a new
  // page, flagged deleted there so that a scan passes it by, and its old
  // place, flagged 0x4000, holds a pointer to it (row number in the low
  // byte, page number above). Returns the pointer.
  uint32_t move_row(size_t page, unsigned row) {
    unsigned start = row_start(page, row), len = row_end(page, row) - start;
    size_t to = b.size() / kPage, at = to * kPage;
    b.resize(b.size() + kPage, 0);
    b[at] = 0x01;
    b[at + 1] = 0x01;
    put16(at + 2, unsigned(kPage - 16 - len));
    put32(at + 4, u32(page * kPage + 4));
    put16(at + 12, 1);
    std::copy_n(b.begin() + long(page * kPage + start), len, b.begin() + long(at + kPage - len));
    put16(at + 14, unsigned(kPage - len) | 0x8000);
    uint32_t pointer = uint32_t(to) << 8;
    put32(page * kPage + start, pointer);
    put16(slot(page, row), u16(slot(page, row)) | 0x4000);
    // The new page joins the table's usage map (a bitmap from a start page).
    uint32_t map = u32(tdef(page) + 55);
    size_t map_row = (map >> 8) * kPage + (u16(slot(map >> 8, map & 0xFF)) & 0x1FFF);
    if (b.at(map_row) != 0) throw std::runtime_error("usage map is not inline");
    size_t bit = to - u32(map_row + 1);
    b.at(map_row + 5 + bit / 8) |= uint8_t(1u << (bit % 8));
    return pointer;
  }
};

class Fixture : public ::testing::Test {
 protected:
  void open(const std::string& name) { ASSERT_TRUE(db.open(jet_test::data_file(name))) << name; }
  // Opened the way the main window opens it: read ahead on a worker first.
  void open_prefetched(const std::string& name, std::vector<std::string> columns = {}) {
    platform::jet::prefetch(jet_test::data_file(name), std::move(columns));
    open(name);
  }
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
  // The same answers from a database read ahead, its comparison forms prepared on the worker.
  open_prefetched("fixtures/channels_edge.mdb");
  for (const Case& c : cases) {
    std::string label = c.sql;
    for (const std::string& p : c.params) label += " | " + p;
    EXPECT_EQ(names(c.sql, c.params), c.expected) << "prefetched: " << label;
  }
  // Read ahead with only the program's compared columns prepared: the others
  // (地址 here) get theirs on first use, with the same answers.
  open_prefetched("fixtures/channels_edge.mdb", {"分类", "列表"});
  for (const Case& c : cases) {
    std::string label = c.sql;
    for (const std::string& p : c.params) label += " | " + p;
    EXPECT_EQ(names(c.sql, c.params), c.expected) << "prefetched, two columns: " << label;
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

// The queries of the film window on its own database: films of a category
// (NULL and empty names come back and are the window's to skip), the parts
// row of a name with an apostrophe, bars and characters kept as stored.
TEST_F(Fixture, FilmWindowQueriesOnHeepm) {
  open("fixtures/heepm.mdb");
  const char* by_type = "select 影片名称, 影片类型 from 影片 where 影片类型 like ?";
  const char* parts = "select id, 地址列表, 影片名称 from 影片 where 影片名称 = ?";
  EXPECT_EQ(column(db.query(by_type, {"%喜剧%"}), 1), (Names{"三部曲", "", "", "喜剧爱情片"}));
  EXPECT_EQ(column(db.query(by_type, {"%爱情%"}), 1), (Names{"无地址", "空地址", "喜剧爱情片"}));
  EXPECT_EQ(column(db.query(by_type, {"%选择节目类别%"}), 1), (Names{"提示类"}));
  EXPECT_EQ(column(db.query(by_type, {"%连载区%"}), 1), (Names{}));

  struct Case {
    const char* name;
    const char* id;
    const char* addresses;
  } cases[] = {
      {"三部曲", "1",
       "qvod://films.example/1/第一部.rmvb|qvod://films.example/1/第二部.rmvb|qvod://films.example/1/第三部.rmvb"},
      {"O'Brien's Day", "2", "qvod://films.example/2/obrien.rmvb"},
      {"o'brien's day", "2", "qvod://films.example/2/obrien.rmvb"},  // Jet ignores letter case
      {"空段", "9", "qvod://films.example/9/a.rmvb||qvod://films.example/9/b.rmvb|"},
      {"无地址", "7", ""},
      {"特殊字符", "11", "http://127.0.0.1/x?a='1'&b=<2>\"3\""},
  };
  for (const Case& c : cases) {
    RecordSet rs = db.query(parts, {c.name});
    ASSERT_EQ(rs.row_count(), 1u) << c.name;
    EXPECT_EQ(rs.field(1), c.id);
    EXPECT_EQ(rs.field(2), c.addresses) << c.name;
    EXPECT_EQ(rs.field(3), c.name == std::string("o'brien's day") ? "O'Brien's Day" : c.name);
  }
  EXPECT_EQ(db.query(parts, {"O'Brien"}).row_count(), 0u);
  EXPECT_EQ(db.query(parts, {"' or '1'='1"}).row_count(), 0u);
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

// Pages of channels_edge.mdb: the category table's rows on page 5, the
// channel table's on page 7.
constexpr size_t kCategoryPage = 5, kChannelPage = 7;

TEST(EditedFile, DeletedRowsAreLeftOut) {
  jet_test::TempDir dir;
  const std::vector<uint8_t> good = jet_test::read_bytes(jet_test::data_file("fixtures/channels_edge.mdb"));
  struct Case {
    const char* what;
    bool lower_count;
  } cases[] = {{"as Access deletes", true}, {"row count left as it was", false}};
  for (const Case& c : cases) {
    JetBytes f{good};
    f.delete_row(kChannelPage, f.row_with(kChannelPage, "cctv1"), c.lower_count);
    f.delete_row(kCategoryPage, 1, c.lower_count);  // 电影频道
    jet_test::write_bytes(dir.file("f.mdb"), f.b);
    Database db;
    ASSERT_TRUE(db.open(dir.file("f.mdb"))) << c.what;
    EXPECT_EQ(column(db.query("select * from 电视分类", {}), 2), (Names{"直播频道", "空分类", "直播频道"})) << c.what;
    EXPECT_EQ(column(db.query(kChannels, {"直播频道"}), 3),
              (Names{"CC频道", "cctv-2", "无地址频道", "重名频道", "地址123", "方括号[1]台", "空地址频道"}))
        << c.what;
    EXPECT_EQ(db.query(kByName, {"CCTV-1"}).row_count(), 0u) << c.what;
    EXPECT_EQ(column(db.query(kSearch, {"%cc%", "%cc%"}), 3), (Names{"CC频道", "cctv-2"})) << c.what;
  }
}

// The first of two same-named rows moved away keeps its place, so the last
// one still wins; the whole table reads in its stored order.
TEST(EditedFile, MovedRowKeepsItsPlace) {
  jet_test::TempDir dir;
  const std::vector<uint8_t> good = jet_test::read_bytes(jet_test::data_file("fixtures/channels_edge.mdb"));
  Database before;
  ASSERT_TRUE(before.open(jet_test::data_file("fixtures/channels_edge.mdb")));
  const Names all = column(before.query("select * from 电视列表", {}), 3);
  JetBytes f{good};
  f.move_row(kChannelPage, f.row_with(kChannelPage, "com/first"));
  f.move_row(kChannelPage, f.row_with(kChannelPage, "cctv1"));
  jet_test::write_bytes(dir.file("f.mdb"), f.b);
  Database db;
  ASSERT_TRUE(db.open(dir.file("f.mdb")));
  EXPECT_EQ(column(db.query(kByName, {"重名频道"}), 4),
            (Names{"mms://live.example.com/first", "mms://live.example.com/second"}));
  EXPECT_EQ(column(db.query("select * from 电视列表", {}), 3), all);
  EXPECT_EQ(column(db.query(kByName, {"cctv-1"}), 5), (Names{"大写"}));
}

// Every user table of `file`, read through the reader, against mdb-export:
// the same rows in the same order. mdb-export prints NULL and the empty text
// alike as nothing, as the reader's fields read both.
void expect_rows_of_mdb_export(const std::string& file, size_t tables_expected) {
  jet_test::Run list = jet_test::run({"mdb-tables", "-1", file});
  ASSERT_EQ(list.status, 0) << file;
  std::vector<std::string> tables;
  for (const auto& row : jet_test::parse_csv(list.out)) tables.push_back(row.at(0));
  ASSERT_EQ(tables.size(), tables_expected) << file;
  Database db;
  ASSERT_TRUE(db.open(file)) << file;
  for (const std::string& t : tables) {
    jet_test::Run r = jet_test::run({"mdb-export", file, t});
    ASSERT_EQ(r.status, 0) << t;
    auto rows = jet_test::parse_csv(r.out);
    ASSERT_FALSE(rows.empty()) << t;
    const size_t ncols = rows.front().size();
    rows.erase(rows.begin());
    RecordSet all = db.query("select * from [" + t + "]");
    ASSERT_TRUE(all.ok()) << t;
    ASSERT_EQ(all.column_count(), ncols) << t;
    std::vector<std::vector<std::string>> ours;
    for (all.first(); !all.eof(); all.next()) {
      ours.emplace_back();
      for (size_t c = 1; c <= ncols; ++c) ours.back().push_back(all.field(int(c)));
    }
    EXPECT_EQ(ours, rows) << t;
  }
}

// A file written by another Access writer, which keeps empty memo values
// (in its catalog) as present values of no bytes.
TEST(OtherWriter, EveryTableReadsAsMdbExportReadsIt) {
  const std::string file = std::string(JET_TEST_DATA_DIR) + "/other_writer_channels.mdb";
  expect_rows_of_mdb_export(file, 2);
  Database db;
  ASSERT_TRUE(db.open(file));
  EXPECT_EQ(db.query("select * from 电视分类").row_count(), 6u);
  EXPECT_EQ(column(db.query(kChannels, {"体育'频道"}), 3), (Names{"O'Neil体育"}));
  EXPECT_EQ(column(db.query(kChannels, {"电影%频道"}), 3), (Names{"重名", "龘龘电影"}));
  EXPECT_EQ(column(db.query(kByName, {"CCTV-5 体育"}), 4), (Names{"CCTV5"}));
  EXPECT_EQ(column(db.query(kSearch, {"%[%]%", "%[%]%"}), 3), (Names{"重名", "100%_纯", "龘龘电影"}));
  EXPECT_EQ(column(db.query(kNameLike, {"%[_]%"}), 3), (Names{"100%_纯"}));
}

// Our writer's file with empty memo values in its catalog, as that writer
// leaves them.
TEST(OtherWriter, EmptyMemoInTheCatalog) {
  jet_test::TempDir dir;
  std::vector<uint8_t> f = jet_test::read_bytes(jet_test::data_file("fixtures/channels_edge.mdb"));
  testing_support::put_empty_memos_in_catalog(f);
  jet_test::write_bytes(dir.file("f.mdb"), f);
  expect_rows_of_mdb_export(dir.file("f.mdb"), 2);
}

// A row of the channel table that does not hold together is left out; the
// rows before and after it, on its page and in the whole table, still show.
TEST(DamagedRow, IsLeftOutAndTheOthersShow) {
  jet_test::TempDir dir;
  const std::vector<uint8_t> good = jet_test::read_bytes(jet_test::data_file("fixtures/channels_edge.mdb"));
  Database before;
  ASSERT_TRUE(before.open(jet_test::data_file("fixtures/channels_edge.mdb")));
  Names all = column(before.query("select * from 电视列表", {}), 3);
  const auto broken = std::find(all.begin(), all.end(), "重名频道");  // the first of the two, row 10 of 15
  all.erase(broken);
  struct Case {
    const char* what;
    std::function<void(JetBytes&, unsigned)> damage;
  } cases[] = {
      // libmdb reads such a value from the neighbouring bytes
      {"a text value past its row's data",
       [](JetBytes& f, unsigned r) { f.put16(f.var_offset_at(kChannelPage, r, 1), 0x0FFF); }},
      {"variable offsets out of order",
       [](JetBytes& f, unsigned r) { f.put16(f.var_offset_at(kChannelPage, r, 2), 0); }},
      {"a null mask longer than the row", [](JetBytes& f, unsigned r) { f.put16(f.row_at(kChannelPage, r), 0xFFF0); }},
      {"more variable offsets than the row holds",
       [](JetBytes& f, unsigned r) { f.put16(f.var_count_at(kChannelPage, r), 0x0800); }},
  };
  for (const Case& c : cases) {
    JetBytes f{good};
    c.damage(f, f.row_with(kChannelPage, "com/first"));
    jet_test::write_bytes(dir.file("f.mdb"), f.b);
    Database db;
    ASSERT_TRUE(db.open(dir.file("f.mdb"))) << c.what;
    EXPECT_EQ(column(db.query("select * from 电视列表", {}), 3), all) << c.what;
    EXPECT_EQ(column(db.query(kByName, {"重名频道"}), 4), (Names{"mms://live.example.com/second"})) << c.what;
    EXPECT_EQ(column(db.query(kSearch, {"%cc%", "%cc%"}), 3), (Names{"CCTV-1", "CC频道", "cctv-2"})) << c.what;
    EXPECT_EQ(column(db.query("select * from 电视分类", {}), 2), (Names{"直播频道", "电影频道", "空分类", "直播频道"}))
        << c.what;
  }
}

// Our writer's channel table with its description column made a memo, as
// Access files have it: empty descriptions are present values of no bytes
// (the empty text, which "like '%'" finds), NULL ones stay NULL, and a
// memo too short to hold its head leaves its row out.
TEST(OtherWriter, EmptyMemoInAUserTable) {
  jet_test::TempDir dir;
  using jet_writer::ColumnType;
  jet_writer::Table t{"电视列表",
                      {{"ID", ColumnType::long_integer},
                       {"分类", ColumnType::text, 50},
                       {"列表", ColumnType::text, 50},
                       {"地址", ColumnType::text, 100},
                       {"介绍", ColumnType::text, 255}},
                      {{"1", "直播频道", "CCTV-1", "mms://a.example/cctv1", ""},
                       {"2", "直播频道", "CCTV-2", "mms://a.example/cctv2", std::nullopt},
                       {"3", "直播频道", "CCTV-3", "mms://a.example/cctv3", "ab"},
                       {"4", "电影频道", "CCTV-6", "mms://a.example/cctv6", ""}}};
  for (bool with_broken : {false, true}) {
    std::vector<jet_writer::Table> tables = {t};
    if (!with_broken) tables[0].rows.erase(tables[0].rows.begin() + 2);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(jet_writer::build(tables, {}, bytes, error)) << error;
    JetBytes f{bytes};
    testing_support::make_memo_column(f.b, f.tdef(f.page_with("cctv1")) / JetBytes::kPage, 4);  // 介绍
    const std::string file = dir.file(with_broken ? "broken.mdb" : "f.mdb");
    jet_test::write_bytes(file, f.b);
    if (!with_broken) {
      ASSERT_NE(jet_test::run({"mdb-schema", file}).out.find("[介绍]\t\t\tMemo/Hyperlink"), std::string::npos);
      expect_rows_of_mdb_export(file, 1);
    }
    Database db;
    ASSERT_TRUE(db.open(file)) << with_broken;
    EXPECT_EQ(::column(db.query("select * from 电视列表"), 3), (Names{"CCTV-1", "CCTV-2", "CCTV-6"})) << with_broken;
    EXPECT_EQ(::column(db.query("select * from 电视列表 where 介绍 like ?", {"%"}), 3), (Names{"CCTV-1", "CCTV-6"}))
        << with_broken;
    EXPECT_EQ(::column(db.query(kChannels, {"直播频道"}), 5), (Names{"", ""})) << with_broken;
  }
}

// Damage in values the reader does not pass on never costs a row or the
// file: the catalog's columns other than Id, Name, Type and Flags, and
// binary or OLE values.
TEST(DamagedRow, ValuesNotPassedOnAreNeverLookedAt) {
  jet_test::TempDir dir;
  const std::vector<uint8_t> good = jet_test::read_bytes(jet_test::data_file("fixtures/channels_edge.mdb"));
  Database before;
  ASSERT_TRUE(before.open(jet_test::data_file("fixtures/channels_edge.mdb")));
  const Names all = column(before.query("select * from 电视列表", {}), 3);
  // A catalog row (14 columns, a null mask of two bytes): its variable
  // values Name, Database, Connect, ForeignName, Lv, LvProp, LvModule,
  // LvExtra. Value `v` made present and ending past the row's data.
  auto catalog_value_past_its_row = [](JetBytes& f, unsigned column, unsigned v) {
    const size_t page = 3;
    for (unsigned r = 0; r < f.u16(page * JetBytes::kPage + 12); ++r) {
      size_t end = page * JetBytes::kPage + f.row_end(page, r);
      f.b.at(end - 2 + column / 8) |= uint8_t(1u << (column % 8));
      f.put16(end - 4 - 2 * (v + 2), 0x0FFF);
    }
  };
  struct Case {
    const char* what;
    std::function<void(JetBytes&)> damage;
    bool descriptions;  // the channel table's 介绍 column still reads
  } cases[] = {
      {"the catalog's Database memo", [&](JetBytes& f) { catalog_value_past_its_row(f, 7, 1); }, true},
      {"the catalog's LvProp OLE value", [&](JetBytes& f) { catalog_value_past_its_row(f, 11, 5); }, true},
      {"an OLE value of a channel", [](JetBytes& f) {
         f.b.at(f.tdef(kChannelPage) + 63 + 25 * 4) = 0x0B;  // 介绍 made an OLE column
         f.put16(f.tdef(kChannelPage) + 63 + 25 * 4 + 23, 0);
         f.put16(f.var_offset_at(kChannelPage, f.row_with(kChannelPage, "com/first"), 4), 0x0FFF);
       }, false},
  };
  for (const Case& c : cases) {
    JetBytes f{good};
    c.damage(f);
    jet_test::write_bytes(dir.file("f.mdb"), f.b);
    Database db;
    ASSERT_TRUE(db.open(dir.file("f.mdb"))) << c.what;
    EXPECT_EQ(column(db.query("select * from 电视列表", {}), 3), all) << c.what;
    const Names descriptions = c.descriptions ? Names{"重名第一行", "重名第二行"} : Names{"", ""};
    EXPECT_EQ(column(db.query(kByName, {"重名频道"}), 5), descriptions) << c.what;
  }
}

// Data pages laid out in ways our writer never uses but the format allows:
// rows placed out of slot order (a row ends where the next row above it on
// the page starts; libmdb ends it at the previous slot's row, so mdb-export
// is no reference here), and rows of a table without variable columns,
// which end in their null mask with no variable column count before it.
TEST(OtherWriter, PageLayouts) {
  jet_test::TempDir dir;
  const std::vector<uint8_t> edge = jet_test::read_bytes(jet_test::data_file("fixtures/channels_edge.mdb"));
  const Names categories = {"直播频道", "电影频道", "空分类", "直播频道"};
  {
    JetBytes f{edge};
    std::vector<std::vector<uint8_t>> rows;
    for (unsigned r = 0; r < 4; ++r) rows.push_back(f.row_bytes(kCategoryPage, r));
    f.lay_out(kCategoryPage, rows, {2, 0, 3, 1});
    jet_test::write_bytes(dir.file("order.mdb"), f.b);
    Database db;
    ASSERT_TRUE(db.open(dir.file("order.mdb")));
    EXPECT_EQ(column(db.query("select * from 电视分类", {}), 2), categories);
  }
  {
    jet_writer::Table numbers{"编号", {{"ID", jet_writer::ColumnType::long_integer}}, {{"7"}, {std::nullopt}, {"-70000"}}};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(jet_writer::build({numbers}, {}, bytes, error)) << error;
    JetBytes f{bytes};
    const size_t page = 5;
    ASSERT_EQ(f.u16(page * JetBytes::kPage + 12), 3u);
    std::vector<std::vector<uint8_t>> rows;
    for (unsigned r = 0; r < 3; ++r) {
      std::vector<uint8_t> row = f.row_bytes(page, r);
      ASSERT_EQ(row.size(), 11u);            // count, ID, end of data, variable count, mask
      row.erase(row.begin() + 6, row.end() - 1);  // as Access stores it: count, ID, mask
      rows.push_back(row);
    }
    f.lay_out(page, rows, {0, 1, 2});
    jet_test::write_bytes(dir.file("fixed.mdb"), f.b);
    expect_rows_of_mdb_export(dir.file("fixed.mdb"), 1);
    Database db;
    ASSERT_TRUE(db.open(dir.file("fixed.mdb")));
    EXPECT_EQ(column(db.query("select * from 编号", {}), 1), (Names{"7", "", "-70000"}));
    EXPECT_EQ(column(db.query("select * from 编号 where ID = ?", {"-70000"}), 1), (Names{"-70000"}));
  }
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

  // Moved rows whose pointer leads outside the file, back to their own
  // place, or to another table's page.
  for (auto [what, pointer] : {std::pair<const char*, uint32_t>{"moved row pointing outside the file", 0x7FFF00u},
                               {"moved row pointing at itself", 0}, {"moved row in another table", 5u << 8}}) {
    JetBytes f{good};
    unsigned row = f.row_with(7, "cctv1");
    f.move_row(7, row);
    f.put32(7 * 4096 + f.row_start(7, row), pointer ? pointer : (7u << 8 | row));
    files.push_back({what, f.b});
  }
  // Damaged definitions: a fixed column placed outside every row (libmdb
  // reads a number from beyond it); a column count past Jet's 255 in a
  // definition that continues on itself, which libmdb read as 65,535
  // columns and opened after taking 4 GB (64 KB per column).
  {
    JetBytes f{good};
    f.put16(6 * 4096 + 63 + 21, 0x0FF0);
    files.push_back({"fixed column outside its row", f.b});
    f = JetBytes{good};
    f.put16(6 * 4096 + 45, 0xFFFF);
    f.put32(6 * 4096 + 4, 6);
    files.push_back({"column count past the limit", f.b});
  }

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

// Sanitizers reserve terabytes of address space, so the child's memory cap
// is off under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryCapped = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kMemoryCapped = false;
#else
constexpr bool kMemoryCapped = true;
#endif
#else
constexpr bool kMemoryCapped = true;
#endif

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
      // Untouched, so it costs the machine nothing when the cap is missing.
      {"takes more memory than its cap", [](std::string& out) {
         static void* volatile kept;
         kept = ::operator new(size_t(3) << 30);
         out = "rows";
         return kept != nullptr;
       }, !kMemoryCapped},
  };
  for (const Case& c : cases) {
    // Under a sanitizer the child has no cap, and poisoning the shadow of 3 GB takes
    // longer than the 300 ms the child is given: that case shows nothing there.
    if (!kMemoryCapped && std::string(c.what) == "takes more memory than its cap") continue;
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

// The answer of a reading child is used in place, so the caller checks every
// part of it: an answer that does not hold together is refused whole.
TEST(ChildProcess, AMalformedAnswerIsRefused) {
  namespace d = platform::jet::detail;
  std::vector<uint8_t> file = jet_test::read_bytes(jet_test::data_file("fixtures/channels_edge.mdb"));
  std::string good;
  ASSERT_TRUE(d::dump_file(file.data(), file.size(), good));
  std::vector<d::TableData> tables;
  ASSERT_TRUE(d::decode_dump(good, tables));
  // The first table's layout: name, columns, then row count, text length,
  // padding, cell ends, NULL flags, text.
  ASSERT_GE(tables.size(), 1u);
  const d::TableData& t = tables[0];
  const size_t cells = t.row_count * t.columns.size();
  ASSERT_GT(cells, 2u);
  size_t at = 8 + 4 + t.name.size() + 4;
  for (const auto& c : t.columns) at += 4 + c.name.size() + 1;
  const size_t text_length_at = at + 4, ends_at = (at + 8 + 3) / 4 * 4, flags_at = ends_at + 4 * cells;
  auto u32 = [&](size_t pos) { uint32_t v; std::memcpy(&v, good.data() + pos, 4); return v; };
  ASSERT_EQ(u32(at), t.row_count);
  auto put32 = [](std::string& s, size_t pos, uint32_t v) { std::memcpy(s.data() + pos, &v, 4); };
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"a cell ends beyond the text", [&](std::string& s) { put32(s, ends_at, u32(text_length_at) + 1); }},
      {"a cell ends before the one ahead of it", [&](std::string& s) { put32(s, ends_at + 4, 0); put32(s, ends_at, 5); }},
      {"the last cell ends short of the text", [&](std::string& s) { put32(s, ends_at + 4 * (cells - 1), u32(ends_at + 4 * (cells - 1)) - 1); }},
      {"a NULL flag other than 0 or 1", [&](std::string& s) { s[flags_at + 1] = 2; }},
      {"more rows than the answer holds", [&](std::string& s) { put32(s, at, 0x10000000); }},
      {"a text longer than the answer", [&](std::string& s) { put32(s, text_length_at, 0xFFFFFF00u); }},
      {"cut short", [&](std::string& s) { s.resize(s.size() - 5); }},
      {"something after its end", [&](std::string& s) { s += "x"; }},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    c.damage(bad);
    tables.assign(1, {});
    EXPECT_FALSE(d::decode_dump(bad, tables)) << c.what;
    EXPECT_TRUE(tables.empty()) << c.what;
  }
  // Out of 4-byte alignment, the cell ends could not be read in place.
  auto shifted = std::make_shared<std::string>(" " + good);
  EXPECT_FALSE(d::decode_dump(shifted->data() + 1, good.size(), shifted, tables));
}

// The helper that forks the reading children: a child stopped at a limit
// leaves it serving, reads go on without it once it is gone, and it holds
// none of the program's descriptors (a pipe the program closes ends).
TEST(ReaderProcess, OutlivesItsChildrenAndReadsGoOnWithoutIt) {
  namespace d = platform::jet::detail;
  const std::string file = jet_test::data_file("fixtures/channels_edge.mdb");
  std::vector<d::TableData> tables;
  ASSERT_TRUE(d::read_isolated(file, tables));  // no helper yet: a child of this process
  EXPECT_EQ(d::reader_process_id(), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  platform::jet::start_reader();  // with the pipe open
  const pid_t helper = d::reader_process_id();
  ASSERT_GT(helper, 0);
  close(fds[1]);
  struct pollfd p = {fds[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1) << "the helper keeps the pipe's writing end";
  char c;
  EXPECT_EQ(read(fds[0], &c, 1), 0);
  close(fds[0]);

  d::ReadLimits quick;
  quick.timeout_ms = 1;
  EXPECT_FALSE(d::read_isolated(file, tables, quick));
  EXPECT_EQ(d::reader_process_id(), helper);
  ASSERT_TRUE(d::read_isolated(file, tables));
  EXPECT_EQ(d::reader_process_id(), helper);

  kill(helper, SIGKILL);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(d::read_isolated(file, tables)) << round;
    EXPECT_EQ(d::reader_process_id(), 0);
    Database db;
    ASSERT_TRUE(db.open(file));
    EXPECT_EQ(column(db.query(kByName, {"重名频道"}), 3), (Names{"重名频道", "重名频道"}));
  }
}

// The helper ends with the program that started it.
TEST(ReaderProcess, EndsWithTheProgram) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t program = fork();
  if (program == 0) {
    close(fds[0]);
    platform::jet::start_reader();
    pid_t helper = platform::jet::detail::reader_process_id();
    (void)!write(fds[1], &helper, sizeof helper);
    _exit(0);
  }
  close(fds[1]);
  pid_t helper = 0;
  ASSERT_EQ(read(fds[0], &helper, sizeof helper), ssize_t(sizeof helper));
  close(fds[0]);
  waitpid(program, nullptr, 0);
  ASSERT_GT(helper, 0);
  // Gone, or a zombie waiting for init to reap it.
  auto alive = [&] {
    std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
    std::string pid, name, state;
    return stat >> pid >> name >> state && state != "Z";
  };
  for (int i = 0; i < 100 && alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(alive());
}

// The memory cap leaves room for a channel table of 200,000 rows.
TEST(ChildProcess, ReadsA200000ChannelTable) {
  jet_test::TempDir dir;
  jet_writer::Table t{"电视列表",
                      {{"ID", jet_writer::ColumnType::long_integer},
                       {"分类", jet_writer::ColumnType::text, 255},
                       {"列表", jet_writer::ColumnType::text, 255},
                       {"地址", jet_writer::ColumnType::text, 255},
                       {"介绍", jet_writer::ColumnType::text, 255}},
                      {}};
  for (int i = 0; i < 200000; ++i) {
    std::string n = std::to_string(i);
    t.rows.push_back({n, "直播频道" + std::to_string(i % 50), "频道名称" + n, "mms://live.example.com/channel/" + n,
                      "直播频道的介绍文字" + n});
  }
  std::string error;
  ASSERT_TRUE(jet_writer::write_file(dir.file("big.mdb"), {t}, {}, error)) << error;
  Database db;
  ASSERT_TRUE(db.open(dir.file("big.mdb")));
  EXPECT_EQ(db.query("select * from 电视列表", {}).row_count(), 200000u);
  EXPECT_EQ(column(db.query(kByName, {"频道名称199999"}), 4), (Names{"mms://live.example.com/channel/199999"}));
}

// Cells that plain ASCII lowering does not fold (accented, Greek, full-width
// letters) compare through glib's folding, by "=" and LIKE alike, read
// directly or read ahead.
TEST(Folding, CellsBeyondAsciiCompareFolded) {
  jet_test::TempDir dir;
  jet_writer::Table t{"电视列表",
                      {{"ID", jet_writer::ColumnType::long_integer},
                       {"分类", jet_writer::ColumnType::text, 50},
                       {"列表", jet_writer::ColumnType::text, 50}},
                      {}};
  const char* names[] = {"Ärger频道", "ärger频道", "ＣＣＴＶ", "ｃｃｔｖ", "ΣΟΦΙΑ台", "σοφια台", "cctv", "Arger"};
  for (int i = 0; i < 8; ++i) t.rows.push_back({std::to_string(i + 1), i % 2 ? "乙" : "甲", names[i]});
  std::string error;
  ASSERT_TRUE(jet_writer::write_file(dir.file("f.mdb"), {t}, {}, error)) << error;
  struct Case {
    const char* sql;
    std::string param;
    Names expected;
  } cases[] = {
      {kByName, "ÄRGER频道", {"Ärger频道", "ärger频道"}},
      {kByName, "ｃｃｔＶ", {"ＣＣＴＶ", "ｃｃｔｖ"}},
      {kByName, "CCTV", {"cctv"}},
      {kByName, "σοφια台", {"ΣΟΦΙΑ台", "σοφια台"}},
      {kByName, "arger频道", {}},
      {kNameLike, "%ＣＣ%", {"ＣＣＴＶ", "ｃｃｔｖ"}},
      {kNameLike, "ä%", {"Ärger频道", "ärger频道"}},
      {kNameLike, "%Φ%", {"ΣΟΦΙΑ台", "σοφια台"}},
      {kNameLike, "_rger%", {"Ärger频道", "ärger频道", "Arger"}},
      {kNameLike, "%V", {"cctv"}},  // a full-width letter is another letter
  };
  for (bool ahead : {false, true}) {
    Database db;
    if (ahead) platform::jet::prefetch(dir.file("f.mdb"));
    ASSERT_TRUE(db.open(dir.file("f.mdb")));
    for (const Case& c : cases)
      EXPECT_EQ(column(db.query(c.sql, {c.param}), 3), c.expected) << c.sql << " | " << c.param << (ahead ? " (ahead)" : "");
  }
}

// The quick folding of ASCII and CJK text gives what glib's case folding gives,
// for every character of the Basic Multilingual Plane, alone and among others.
TEST(Folding, MatchesGlibForEveryBmpCharacter) {
  using platform::jet::detail::fold;
  using platform::jet::detail::folded_u32;
  using platform::jet::detail::to_u32;
  auto glib_fold = [](const std::string& s) {
    gchar* f = g_utf8_casefold(s.c_str(), gssize(s.size()));
    std::string out(f);
    g_free(f);
    return out;
  };
  int wrong = 0;
  for (gunichar c = 1; c < 0x10000 && wrong < 5; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    gchar b[8];
    const std::string one(b, size_t(g_unichar_to_utf8(c, b)));
    for (const std::string& text : {one, "Ab" + one + "频道"}) {
      const std::string expected = glib_fold(text);
      if (fold(text) != expected || folded_u32(text) != to_u32(expected)) {
        ADD_FAILURE() << "U+" << std::hex << c;
        ++wrong;
      }
    }
  }
  // Bytes that are no UTF-8 go the long way, as before.
  for (const std::string& bad : {std::string("\xE4\xB8"), std::string("A\xFF" "b"), std::string("\xE0\x80\x80")})
    EXPECT_EQ(folded_u32(bad), to_u32(fold(bad)));
}

// A read started ahead is taken only for the file as it still is: a file
// replaced or written meanwhile, or another path, is read anew.
TEST(Prefetch, IsTakenOnlyForTheUnchangedFile) {
  jet_test::TempDir dir;
  auto write = [&](const std::string& name, const std::string& channel) {
    jet_writer::Table t{"电视列表", {{"ID", jet_writer::ColumnType::long_integer}, {"列表", jet_writer::ColumnType::text, 50}},
                        {{"1", channel}}};
    std::string error;
    ASSERT_TRUE(jet_writer::write_file(dir.file(name), {t}, {}, error)) << error;
  };
  auto names = [](Database& db) { return column(db.query("select * from 电视列表"), 2); };
  write("a.mdb", "甲");
  write("b.mdb", "乙");

  Database db;
  platform::jet::prefetch(dir.file("a.mdb"));
  ASSERT_TRUE(db.open(dir.file("a.mdb")));
  EXPECT_EQ(names(db), Names{"甲"});

  // Replaced after the read ahead (as the database update does).
  platform::jet::prefetch(dir.file("a.mdb"));
  ASSERT_TRUE(Database().open(dir.file("b.mdb")));  // the read ahead is done by now or soon
  std::rename(dir.file("b.mdb").c_str(), dir.file("a.mdb").c_str());
  ASSERT_TRUE(db.open(dir.file("a.mdb")));
  EXPECT_EQ(names(db), Names{"乙"});

  // Written in place with the same size.
  platform::jet::prefetch(dir.file("a.mdb"));
  struct timespec pause{0, 20000000};
  nanosleep(&pause, nullptr);
  write("a.mdb", "丙");
  ASSERT_TRUE(db.open(dir.file("a.mdb")));
  EXPECT_EQ(names(db), Names{"丙"});

  // Missing when read ahead (the seed is written later), then there.
  platform::jet::prefetch(dir.file("c.mdb"));
  write("c.mdb", "丁");
  ASSERT_TRUE(db.open(dir.file("c.mdb")));
  EXPECT_EQ(names(db), Names{"丁"});

  // A read ahead of another path is not taken; a damaged file still fails.
  platform::jet::prefetch(dir.file("a.mdb"));
  ASSERT_TRUE(db.open(dir.file("c.mdb")));
  EXPECT_EQ(names(db), Names{"丁"});
  jet_test::TempDir other;
  std::FILE* f = std::fopen(other.file("bad.mdb").c_str(), "wb");
  std::fputs("not a database", f);
  std::fclose(f);
  platform::jet::prefetch(other.file("bad.mdb"));
  EXPECT_FALSE(db.open(other.file("bad.mdb")));
  EXPECT_FALSE(db.is_open());
}

}  // namespace
