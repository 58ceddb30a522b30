// The external-database unit: read access to a Jet (Access) file through a
// small SQL subset whose values are always bound parameters.
//
//   select * from T
//   select C1, C2 from T where C = ?
//   select * from T where C like ? or D like ?
//
// Keywords and names are matched without regard to letter case; a name may
// be written in brackets ([分类]). Conditions are "=" or LIKE against a "?",
// joined by OR; there are no literals, so no value is ever part of the SQL
// text. A text that does not fit this grammar, names an unknown table or
// column, or comes with the wrong number of parameters gives a failed
// record set with no rows.
//
// Comparison follows Jet's default text comparison: letter case is ignored
// (Unicode case folding), everything else (width, accents, blanks) counts.
// NULL matches nothing. "=" on a numeric column compares numbers (a
// parameter that is no number fails the query, as in Jet).
// LIKE uses the ANSI wildcards: "%" any run of characters, "_" any one
// character, and Jet's character classes: "[abc]", "[a-z]", "[!abc]"; "[%]"
// and "[_]" match those characters themselves, "[]" stands for no character
// at all. A "[" without its "]" or a descending range makes the pattern
// invalid, which fails the query as Jet does. "*", "?", "#" and the
// apostrophe are ordinary characters.
//
// The whole file is read when it is opened (in a child process of a small
// helper process, so a damaged file cannot bring the program down) and
// queries run on that copy.
// Not thread-safe: one thread uses a Database and its record sets.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::jet {

namespace detail {
struct TableData;
}  // namespace detail

// Rows of one query, in the order they are stored, positioned on the first.
class RecordSet {
 public:
  RecordSet() = default;

  // False when the query failed (it then has no rows).
  bool ok() const { return ok_; }
  size_t row_count() const { return rows_.size(); }
  size_t column_count() const { return columns_.size(); }

  void first() { pos_ = 0; }
  bool eof() const { return pos_ >= rows_.size(); }
  void next() {
    if (pos_ < rows_.size()) ++pos_;
  }
  // The current row's field at a 1-based position among the selected
  // columns, as UTF-8 text. NULL, a position outside the columns and a
  // record set past its last row read as the empty text.
  std::string field(int position) const;
  // Releases the rows; the record set is then past its last row.
  void close();

 private:
  friend class Database;
  bool ok_ = false;
  std::shared_ptr<const detail::TableData> table_;
  std::vector<size_t> columns_;  // table column per selected position
  std::vector<size_t> rows_;
  size_t pos_ = 0;
};

// Starts reading the file at `path` on a worker thread, with everything the
// first search needs, for the next Database::open of the same path; that open
// waits for it and takes it when the file is still the one that was read
// (otherwise it reads the file itself). A later prefetch of another file, or of
// one that has changed since it was read, replaces an untaken one; of the same
// file it keeps it. The comparison helps of the text columns named in
// `columns` (in any table; every text column when none is named) are built
// with it, so that the first query on them does not build them.
void prefetch(const std::string& path, std::vector<std::string> columns = {});

// Starts the helper process that the reading children are forked from. The
// program calls it first thing, while it is small and has no threads; without
// it (or once it is gone) each read forks its child from the process itself.
void start_reader();

class Database {
 public:
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Reads the file at `path`; false when it cannot be read as a Jet file
  // (the database is then closed).
  bool open(const std::string& path);
  void close();
  bool is_open() const { return open_; }

  // Runs one query with its parameters (UTF-8), one per "?" in order.
  RecordSet query(std::string_view sql, const std::vector<std::string>& params = {});

 private:
  friend struct Prefetch;
  friend void prefetch(const std::string& path, std::vector<std::string> columns);
  struct Table;
  // The table of that name, compared as names are; null when there is none.
  Table* find_table(const std::string& name);
  bool open_ = false;
  std::vector<std::unique_ptr<Table>> tables_;
};

}  // namespace platform::jet
