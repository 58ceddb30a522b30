// The Jet writer's files as two independent readers see them: mdbtools'
// programs (mdb-ver, mdb-tables, mdb-schema, mdb-export) and the npm package
// mdb-reader. Every database the build generates is checked against its text
// source, and one written here covers the text encodings and a table large
// enough for indirect usage maps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "jet_test_util.h"
#include "jet_writer.h"

using jet_test::run;
using jet_writer::Cell;
using jet_writer::Column;
using jet_writer::ColumnType;
using jet_writer::Row;
using jet_writer::Table;

namespace {

// Binary mode keeps the source's bytes as they are, carriage returns included. A path that cannot
// be opened gives an empty string, not an exception, so the parser then sees empty text.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns the parser's false-and-message result into an exception carrying the path. While the cases
// are being listed, add() catches it and keeps the text in Case::error; in SeedCopy it ends that
// test directly.
std::vector<Table> parse(const std::string& source_path) {
  std::vector<Table> tables;
  std::string error;
  if (!jet_writer::parse_source(read_text(source_path), tables, error))
    throw std::runtime_error(source_path + ": " + error);
  return tables;
}

// A table holding the encodings the writer chooses between: compressed
// Unicode, plain UCS-2 (characters whose low byte is zero), a leading U+FEFF,
// full-length values, NULL and the empty text (characters beyond the BMP are
// left out: mdbtools decodes through UCS-2 and shows them as "?"); plus a large table whose
// usage map points to bitmap pages, and an empty one.
std::vector<Table> encoding_tables() {
  // Sizes count characters, not bytes: the ten Chinese characters in row -5 exactly fill the
  // column of size 10, though they take 30 bytes in UTF-8.
  Table t{"编码", {{"ID", ColumnType::long_integer}, {"值", ColumnType::text, 255}, {"短", ColumnType::text, 10}}, {}};
  auto row = [&](Cell id, Cell a, Cell b) { t.rows.push_back({id, a, b}); };
  row("1", "hello", "0123456789");
  row("-5", "CCTV-1 综合", "十个字十个字十个字十");
  // This row and the next hold the largest and smallest signed 32-bit values. The refusal test
  // below uses 2147483648, one past the top.
  row("2147483647", "直播频道", "");
  // 一 is U+4E00 and Ā is U+0100, so both have a zero low byte; 丁 is U+4E01 and does not. One value
  // thus mixes both sorts of character.
  row("-2147483648", "一Ā丁", std::nullopt);
  // The ID itself may be NULL too. ÿ is U+00FF, the last character whose high byte is zero.
  row(std::nullopt, std::string(255, 'x'), "ÿ");
  // A full column of two-byte characters: 255 of them make 510 bytes in UCS-2 and 765 in UTF-8.
  row(
      "7",
      [] {
        std::string s;
        for (int i = 0; i < 255; ++i) s += "中";
        return s;
      }(),
      "a");
  row("8", "", "O'Br \"q\"");
  // The literal is split because a hex escape takes every hex digit that follows: joined up, the b
  // of "bom" would become part of \xBF.
  row("9", std::nullopt,
      "\xEF\xBB\xBF"
      "bom");
  row("10", "§ and ✓", "tab\there");

  Table big{"大表", {{"ID", ColumnType::long_integer}, {"内容", ColumnType::text, 255}}, {}};
  // Each text has 120 characters of two bytes in UCS-2, so 3500 rows carry at least 840,000 bytes,
  // more than 205 pages of 4096. Lowering either number shrinks the page count that the usage map
  // case depends on.
  for (int i = 0; i < 3500; ++i) {
    // Starting with the row number makes every text different, so a row that is lost, doubled or
    // out of place shows up in the comparisons.
    std::string s = std::to_string(i);
    for (int k = 0; k < 120; ++k) s += "长";
    big.rows.push_back({std::to_string(i), s});
  }
  Table empty{"空表", {{"ID", ColumnType::long_integer}, {"名称", ColumnType::text, 50}}, {}};
  return {t, big, empty};
}

struct Case {
  std::string name;
  std::string file;
  std::vector<Table> tables;
  std::string error;  // why the case could not be prepared
};

// Listed when the test program starts (the parameters need the count), so
// a failure is kept for the test to report.
std::vector<Case>& cases() {
  // Built once, on the first call, and kept. The parameter count, the test names and the test
  // bodies all index this one vector, so it must not change while the program runs; directory
  // order is unspecified, and a second listing need not match.
  static std::vector<Case> all = [] {
    std::vector<Case> c;
    std::string src = JET_SOURCE_DIR;
    // Calls make inside the try block and appends the case either way. A failed case therefore
    // keeps its index and name, with empty tables and the reason in error.
    auto add = [&](std::string name, std::string file, auto make) {
      Case k{std::move(name), std::move(file), {}, {}};
      try {
        k.tables = make();
      } catch (const std::exception& e) {
        k.error = e.what();
      }
      c.push_back(std::move(k));
    };
    add("seed", jet_test::data_file("channel_database_seed"),
        [&] { return parse(src + "/channel_database_seed.txt"); });
    add("served", jet_test::data_file("Data/Tv.dll"), [&] { return parse(src + "/channel_database_served.txt"); });
    // Every entry in the folder becomes a case, paired by stem: x.txt is compared with
    // fixtures/x.mdb. The stem also ends up in a GoogleTest name, so it must be unique and use
    // just ASCII letters, digits and underscores. The folder has to exist, since the iterator is
    // made outside add's try block.
    for (const auto& e : std::filesystem::directory_iterator(src + "/fixtures")) {
      std::string stem = e.path().stem().string();
      add("fixture_" + stem, jet_test::data_file("fixtures/" + stem + ".mdb"),
          [&] { return parse(e.path().string()); });
    }
    // Static because the tests open encodings.mdb long after this lambda returns; a local object
    // would already have removed the folder.
    static jet_test::TempDir dir;
    add("encodings", dir.file("encodings.mdb"), [&] {
      std::vector<Table> t = encoding_tables();
      std::string error;
      if (!jet_writer::write_file(dir.file("encodings.mdb"), t, {}, error)) throw std::runtime_error(error);
      return t;
    });
    return c;
  }();
  return all;
}

class PeerRead : public ::testing::TestWithParam<size_t> {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the bodies below can rely on
  // tables having been filled.
  void SetUp() override { ASSERT_EQ(c().error, ""); }
  const Case& c() { return cases()[GetParam()]; }
};

TEST_P(PeerRead, HeaderIsJet4WithWholePages) {
  std::vector<uint8_t> b = jet_test::read_bytes(c().file);
  // Must stay fatal and come first: the checks below index into the first bytes. The signature is
  // 15 characters long, hence offsets 4 up to but not including 19.
  ASSERT_GE(b.size(), 4096u * 4);
  EXPECT_EQ(b.size() % 4096, 0u);
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 19), "Standard Jet DB");
  EXPECT_EQ(b[20], 1);
  EXPECT_EQ(run({"mdb-ver", c().file}).out, "JET4\n");
}

TEST_P(PeerRead, MdbtoolsListsTablesAndSchema) {
  std::string names;
  for (const Table& t : c().tables) names += t.name + "\n";
  // Comparing the whole output also pins the table order and shows that no extra table, such as a
  // system one, is listed.
  EXPECT_EQ(run({"mdb-tables", "-1", c().file}).out, names);

  jet_test::Run schema = run({"mdb-schema", c().file, "access"});
  ASSERT_EQ(schema.status, 0);
  for (const Table& t : c().tables) {
    size_t at = schema.out.find("CREATE TABLE [" + t.name + "]");
    ASSERT_NE(at, std::string::npos) << t.name;
    // Cuts the text at the end of this table's statement, so that columns of later tables are not
    // counted as its own.
    std::string body = schema.out.substr(at, schema.out.find(");", at) - at);
    // Captures name, type and optional size: a line with [短], tabs and "Text (10)" becomes "短 Text
    // 10". A long integer has no size, so its third capture is empty and the string ends in a
    // space, as the expected one does.
    std::regex column_line(R"(\[([^\]]+)\]\t+([A-Za-z ]+?)(?: \((\d+)\))?(,|\n))");
    std::vector<std::string> seen, expected;
    for (std::sregex_iterator it(body.begin(), body.end(), column_line), end; it != end; ++it)
      if ((*it)[1] != t.name) seen.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
    for (const Column& col : t.columns)
      expected.push_back(col.name + (col.type == ColumnType::long_integer ? " Long Integer "
                                                                          : " Text " + std::to_string(col.max_chars)));
    EXPECT_EQ(seen, expected) << t.name;
  }
}

TEST_P(PeerRead, MdbExportShowsEveryRow) {
  for (const Table& t : c().tables) {
    jet_test::Run r = run({"mdb-export", c().file, t.name});
    ASSERT_EQ(r.status, 0) << t.name;
    auto rows = jet_test::parse_csv(r.out);
    ASSERT_EQ(rows.size(), t.rows.size() + 1) << t.name;
    std::vector<std::string> header;
    for (const Column& col : t.columns) header.push_back(col.name);
    EXPECT_EQ(rows[0], header);
    for (size_t i = 0; i < t.rows.size(); ++i) {
      std::vector<std::string> expected;
      // NULL and empty text look alike here; the mdb-reader test below is the one that tells them
      // apart.
      for (const Cell& v : t.rows[i]) expected.push_back(v.value_or(""));  // mdb-export prints NULL as nothing
      EXPECT_EQ(rows[i + 1], expected) << t.name << " row " << i + 1;
    }
  }
}

TEST_P(PeerRead, MdbReaderShowsTablesColumnsAndRows) {
  jet_test::Run r = run({JET_NODE, std::string(JET_NODE_DIR) + "/dump.mjs", c().file});
  ASSERT_EQ(r.status, 0) << "mdb-reader failed; was tests/jet/setup-node.sh run?";
  nlohmann::json j = nlohmann::json::parse(r.out)["tables"];
  ASSERT_EQ(j.size(), c().tables.size());
  for (size_t k = 0; k < j.size(); ++k) {
    const Table& t = c().tables[k];
    const nlohmann::json& jt = j[k];
    EXPECT_EQ(jt["name"], t.name);
    EXPECT_EQ(jt["rowCount"], t.rows.size());
    ASSERT_EQ(jt["columns"].size(), t.columns.size());
    for (size_t i = 0; i < t.columns.size(); ++i) {
      bool is_long = t.columns[i].type == ColumnType::long_integer;
      EXPECT_EQ(jt["columns"][i]["name"], t.columns[i].name);
      EXPECT_EQ(jt["columns"][i]["type"], is_long ? "long" : "text");
      // The reader reports sizes in bytes, two per character: a text column of 255 must show 510.
      EXPECT_EQ(jt["columns"][i]["size"], is_long ? 4 : 2 * t.columns[i].max_chars);
    }
    ASSERT_EQ(jt["rows"].size(), t.rows.size()) << t.name;
    for (size_t r = 0; r < t.rows.size(); ++r)
      for (size_t i = 0; i < t.columns.size(); ++i) {
        const Cell& v = t.rows[r][i];
        const nlohmann::json& got = jt["rows"][r][i];
        // Separates JSON null from an empty string. The i == 0 branch compares numbers, relying on
        // the writer's rule that the first column is a long integer and the others are text.
        if (!v)
          EXPECT_TRUE(got.is_null()) << t.name << " row " << r + 1 << " column " << i + 1;
        else if (i == 0)
          EXPECT_EQ(got, std::stoll(*v)) << t.name << " row " << r + 1;
        else
          EXPECT_EQ(got, *v) << t.name << " row " << r + 1 << " column " << i + 1;
      }
  }
}

// The end of Range is exclusive, so the parameters run from 0 to one less than the number of
// cases, each a valid index.
INSTANTIATE_TEST_SUITE_P(Files, PeerRead, ::testing::Range<size_t>(0, cases().size()),
                         [](const auto& info) { return cases()[info.param].name; });

TEST(SeedCopy, HoldsTheCategoriesAndChannelsInOrder) {
  std::vector<Table> t = parse(std::string(JET_SOURCE_DIR) + "/channel_database_seed.txt");
  ASSERT_EQ(t.size(), 2u);
  std::vector<std::string> categories;
  for (const Row& r : t[0].rows) categories.push_back(*r[1]);
  EXPECT_EQ(categories, (std::vector<std::string>{"直播频道", "电视剧场", "电影频道", "综艺娱乐", "音乐频道",
                                                  "体育频道", "资讯频道", "广播电台"}));
  ASSERT_EQ(t[1].rows.size(), 18u);
  std::map<std::string, int> per_category;
  std::set<std::string> kinds;
  for (const Row& r : t[1].rows) {
    ++per_category[*r[1]];
    const std::string& a = *r[3];
    kinds.insert(a.rfind("mms://", 0) == 0                          ? "mms"
                 : a.rfind("mmst://", 0) == 0                       ? "mmst"
                 : a.empty()                                        ? "empty"
                 : a == "1"                                         ? "placeholder"
                 : a.size() > 4 && a.substr(a.size() - 4) == ".m3u" ? "playlist"
                                                                    : "other: " + a);
  }
  EXPECT_EQ(per_category, (std::map<std::string, int>{{"直播频道", 6},
                                                      {"广播电台", 5},
                                                      {"电影频道", 2},
                                                      {"电视剧场", 1},
                                                      {"综艺娱乐", 1},
                                                      {"音乐频道", 1},
                                                      {"体育频道", 1},
                                                      {"资讯频道", 1}}));
  EXPECT_EQ(kinds, (std::set<std::string>{"mms", "mmst", "empty", "placeholder", "playlist"}));
}

// The input is built afresh for each call, so the output may not depend on object addresses or on
// state left by the first build.
TEST(Writer, SameTablesGiveSameBytes) {
  std::vector<uint8_t> a, b;
  std::string error;
  ASSERT_TRUE(jet_writer::build(encoding_tables(), {}, a, error)) << error;
  ASSERT_TRUE(jet_writer::build(encoding_tables(), {}, b, error)) << error;
  EXPECT_EQ(a, b);
}

TEST(Writer, RefusesTablesItCannotWriteAndLeavesNoFile) {
  auto simple = [](std::vector<Column> cols, std::vector<Row> rows, std::string name = "T") {
    return std::vector<Table>{{name, cols, rows}};
  };
  const Column id{"ID", ColumnType::long_integer}, text{"名称", ColumnType::text, 5};
  std::string bad_utf8 = "\xff";
  // Plain UCS-2 for this value would begin with FF FE, the bytes that mark compressed text in Jet
  // 4, and 一 has the zero low byte that calls for plain UCS-2. "U+FEFF then bom" above can be
  // compressed and is accepted.
  std::string bom_plain = "\xEF\xBB\xBF一";
  std::string long_row;
  for (int i = 0; i < 255; ++i) long_row += "字";
  std::vector<Column> wide = {id};
  // Each value is within its own limit, but eight of 255 two-byte characters take 4080 bytes; with
  // the ID that is 4084 of a 4096-byte page before any row or page overhead.
  for (int i = 0; i < 8; ++i) wide.push_back({"c" + std::to_string(i), ColumnType::text, 255});
  // message is a fragment looked for in the error, so the wording around it may change. Names are
  // compared without regard to case: T and t clash.
  struct Bad {
    std::vector<Table> tables;
    std::string message;
  } bad[] = {
      {simple({text}, {}), "first column must be a long integer"},
      {simple({id, {"ID2", ColumnType::long_integer}}, {}), "column ID2 must be text"},
      {simple({id, {"x", ColumnType::text, 256}}, {}), "1 to 255"},
      {simple({id, text}, {{"1", "六个字六个字"}}), "longer than 5"},
      {simple({id, text}, {{"abc", "a"}}), "not a long integer"},
      {simple({id, text}, {{"2147483648", "a"}}), "not a long integer"},
      {simple({id, text}, {{"1"}}), "1 values for 2 columns"},
      {simple({id, text}, {{"1", bad_utf8}}), "UTF-8"},
      {simple({id, text}, {{"1", bom_plain}}), "U+FEFF"},
      {simple({id, text}, {}, "MSysSecret"), "bad table name"},
      {{{"T", {id}, {}}, {"t", {id}, {}}}, "table t given twice"},
      {simple({id, text, {"名称", ColumnType::text, 9}}, {}), "column 名称 given twice"},
      {simple(wide, {[&] {
                Row r(9, long_row);
                r[0] = "1";
                return r;
              }()}),
       "too long for one page"},
  };
  jet_test::TempDir dir;
  for (const Bad& b : bad) {
    std::string error;
    EXPECT_FALSE(jet_writer::write_file(dir.file("out.mdb"), b.tables, {}, error)) << b.message;
    EXPECT_NE(error.find(b.message), std::string::npos) << error;
  }
  std::string error;
  // The tables are valid here; the missing parent folder alone makes the write fail.
  EXPECT_FALSE(jet_writer::write_file(dir.file("missing/out.mdb"), simple({id}, {}), {}, error));
  // Checks the whole folder, so a leftover temporary file under another name would fail too.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Source, ReadsEscapesAndNulls) {
  std::vector<Table> t;
  std::string error;
  // After C++ unescaping, row 1 holds \N, which is NULL, and row 4 holds \\N, which is the
  // two-character text \N. Row 2 ends after its tab and gives empty text. The last line ends in CR
  // LF, and the CR must not reach the value.
  ASSERT_TRUE(
      jet_writer::parse_source("# c\n\ntable T\ncolumn ID long\ncolumn A text 9\n"
                               "1\t\\N\n2\t\n3\ta\\tb\\nc\\\\\n4\t\\\\N\r\n",
                               t, error))
      << error;
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].columns[1].max_chars, 9);
  std::vector<Cell> a;
  for (const Row& r : t[0].rows) a.push_back(r[1]);
  EXPECT_EQ(a, (std::vector<Cell>{std::nullopt, "", "a\tb\nc\\", "\\N"}));
}

TEST(Source, ReportsTheLineOfAMistake) {
  // Lines count from 1. A missing field is an error and not a NULL: "1" alone under two columns is
  // refused.
  struct Bad {
    std::string text, message;
  } bad[] = {
      {"column A long\n", "line 1: column before any table"},
      {"table T\n1\n", "line 2: row before any column"},
      {"table T\ncolumn A long\ncolumn B text\n1\n", "line 4: 1 fields for 2 columns"},
      {"table T\ncolumn A int\n", "line 2: expected"},
      {"table T\ncolumn A text x\n", "line 2: bad text size"},
      {"table T\ncolumn A long\n1\ncolumn B text\n", "line 4: column after the table's rows"},
      {"table T\ncolumn A long\ncolumn B text\n1\t\\q\n", "line 4: bad escape"},
  };
  for (const Bad& b : bad) {
    std::vector<Table> t;
    std::string error;
    EXPECT_FALSE(jet_writer::parse_source(b.text, t, error)) << b.text;
    EXPECT_NE(error.find(b.message), std::string::npos) << error;
  }
}

}  // namespace
