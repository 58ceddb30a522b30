// Writes Access databases of the Jet 4 generation (4096-byte pages) holding
// simple tables: a long-integer leading column followed by text columns.
// The files carry the MSysObjects catalog, table definitions, data pages and
// usage maps that Jet readers walk; they have no indexes, relationships or
// properties.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jet_writer {

enum class ColumnType { long_integer, text };

struct Column {
  std::string name;  // UTF-8
  ColumnType type = ColumnType::text;
  int max_chars = 255;  // text only: 1..255 UTF-16 units
};

// A cell is NULL (nullopt) or its UTF-8 text; a long-integer cell holds the
// number in decimal.
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

struct Table {
  std::string name;  // UTF-8
  std::vector<Column> columns;
  std::vector<Row> rows;
};

struct Options {
  // Locale id of the text sort order; 2052 is Chinese (PRC).
  uint16_t sort_order = 2052;
  // Creation time stamp as an OLE date (days since 1899-12-30); fixed so
  // that the same source always gives the same bytes.
  double creation_date = 40179.0;  // 2010-01-01
};

// Builds the whole file in memory. Returns false with a message in `error`
// when a table breaks the rules above (first column not a long integer,
// a value too long or not a number, a row that cannot fit a page...).
bool build(const std::vector<Table>& tables, const Options& options, std::vector<uint8_t>& out, std::string& error);

// Builds and writes the file through a temporary file and a rename, so a
// failure never leaves a partial file at `path`.
bool write_file(const std::string& path, const std::vector<Table>& tables, const Options& options, std::string& error);

// The readable text form the repository keeps databases in:
//
//   # comment
//   table 电视分类
//   column ID long
//   column 分类 text 50
//   1<TAB>直播频道
//
// A data line holds one field per column, separated by tabs. "\N" alone is
// NULL; "\t", "\n" and "\\" stand for a tab, a line feed and a backslash.
// Blank lines and lines starting with "#" are skipped.
bool parse_source(const std::string& text, std::vector<Table>& tables, std::string& error);

}  // namespace jet_writer
