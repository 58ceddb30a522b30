#include "platform/jet/jet.h"

#include <glib.h>

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/jet/snapshot.h"
#include "platform/jet/sql.h"

namespace platform::jet {

using detail::TableData;

namespace {

// FNV-1a over a text's folded form. Texts that fold by lowering their ASCII
// letters alone (ASCII and CJK) are hashed as they are, without a copy.
uint64_t hash_bytes(std::string_view s, bool lower) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    h = (h ^ c) * 1099511628211ull;
  }
  return h;
}

uint64_t folded_hash(std::string_view text) {
  if (detail::folds_by_ascii(text)) return hash_bytes(text, true);
  return hash_bytes(detail::fold(text), false);
}

// Whether `text` folds to `folded` (itself folded).
bool folds_to(std::string_view text, std::string_view folded) {
  if (!detail::folds_by_ascii(text)) return detail::fold(text) == folded;
  if (text.size() != folded.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    if (c != static_cast<unsigned char>(folded[i])) return false;
  }
  return true;
}

std::optional<double> parse_number(std::string_view text) {
  const std::string s(text);
  const char* begin = s.c_str();
  char* end = nullptr;
  double v = g_ascii_strtod(begin, &end);
  if (end == begin) return std::nullopt;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return std::nullopt;
  return v;
}

}  // namespace

// A table as read, with per-column comparison helps built on first use
// (or ahead, by prepare): queries run once per category item.
struct Database::Table {
  // Rows by the hash of their folded value: head[hash & mask] is the first
  // row of a chain (row + 1, 0 ending it), next[row] the one after it, in
  // stored order.
  struct EqualIndex {
    std::vector<uint32_t> head, next;
    uint64_t mask = 0;
  };
  // The LIKE forms of the cells that plain ASCII lowering does not fold;
  // every other cell is folded as it is compared.
  struct LikeForms {
    std::vector<bool> stored;
    std::unordered_map<size_t, std::u32string> forms;
  };
  // A condition of a query with its parameter, ready to run on rows: the
  // parameter folded, and as a number on a numeric column or compiled for
  // LIKE.
  struct Test {
    size_t col;
    bool like;
    std::string folded;
    std::optional<double> number;
    detail::LikePattern pattern;
  };

  std::shared_ptr<TableData> data;
  std::string folded_name;
  std::vector<std::string> folded_columns;
  std::vector<std::optional<LikeForms>> like_forms;
  std::vector<std::optional<EqualIndex>> equal_index;

  explicit Table(TableData&& d) : data(std::make_shared<TableData>(std::move(d))) {
    folded_name = detail::fold(data->name);
    for (const auto& c : data->columns) folded_columns.push_back(detail::fold(c.name));
    like_forms.resize(data->columns.size());
    equal_index.resize(data->columns.size());
  }

  size_t ncols() const { return data->columns.size(); }
  bool has(size_t row, size_t col) const { return data->has(row * ncols() + col); }
  std::string_view cell(size_t row, size_t col) const { return data->cell(row * ncols() + col); }

  const LikeForms& like_form(size_t col) {
    if (!like_forms[col]) {
      auto& f = like_forms[col].emplace();
      f.stored.resize(data->row_count);
      for (size_t r = 0; r < data->row_count; ++r)
        if (has(r, col) && !detail::folds_by_ascii(cell(r, col))) {
          f.stored[r] = true;
          f.forms.emplace(r, detail::to_u32(detail::fold(cell(r, col))));
        }
    }
    return *like_forms[col];
  }

  // The folded form of a cell for LIKE, in `scratch` unless stored.
  const std::u32string& like_text(size_t row, size_t col, std::u32string& scratch) {
    const LikeForms& f = like_form(col);
    if (f.stored[row]) return f.forms.at(row);
    scratch.clear();
    detail::append_ascii_folded_u32(cell(row, col), scratch);
    return scratch;
  }

  // Builds what the first searches and clicks need ahead of them: the
  // comparison helps of the text columns named (every text column when none
  // is); the others are built on first use.
  void prepare(const std::vector<std::string>& columns) {
    for (size_t c = 0; c < ncols(); ++c)
      if (text(c) &&
          (columns.empty() || std::find(columns.begin(), columns.end(), folded_columns[c]) != columns.end())) {
        like_form(c);
        index(c);
      }
  }

  bool text(size_t col) const {
    const int type = data->columns[col].type;
    return type == 0x0A || type == 0x0C;  // text, memo
  }

  const EqualIndex& index(size_t col) {
    if (!equal_index[col]) {
      auto& ix = equal_index[col].emplace();
      const size_t n = data->row_count;
      ix.head.assign(std::bit_ceil(std::max<size_t>(n, 1)), 0);
      ix.mask = ix.head.size() - 1;
      ix.next.assign(n, 0);
      // From the last row to the first, so that each chain runs in stored order.
      for (size_t r = n; r-- > 0;)
        if (has(r, col)) {
          uint32_t& head = ix.head[folded_hash(cell(r, col)) & ix.mask];
          ix.next[r] = head;
          head = uint32_t(r + 1);
        }
    }
    return *equal_index[col];
  }

  // The rows whose value in `col` folds to `folded`, in stored order.
  std::vector<size_t> equal_rows(size_t col, const std::string& folded) {
    const EqualIndex& ix = index(col);
    std::vector<size_t> rows;
    for (uint32_t x = ix.head[hash_bytes(folded, false) & ix.mask]; x; x = ix.next[x - 1])
      if (folds_to(cell(x - 1, col), folded)) rows.push_back(x - 1);
    return rows;
  }

  std::optional<size_t> column(const std::string& name) const {
    std::string f = detail::fold(name);
    for (size_t i = 0; i < folded_columns.size(); ++i)
      if (folded_columns[i] == f) return i;
    return std::nullopt;
  }

  bool numeric(size_t col) const {
    switch (data->columns[col].type) {
      case 0x01:
      case 0x02:
      case 0x03:
      case 0x04:
      case 0x05:  // bool, byte, int, long, money
      case 0x06:
      case 0x07:
      case 0x10:
      case 0x13:  // single, double, numeric, bigint
        return true;
      default:
        return false;
    }
  }

  // The columns a query selects, in its order; none when it names one the
  // table does not have.
  std::optional<std::vector<size_t>> selected_columns(const detail::Select& sel) const {
    std::vector<size_t> columns;
    if (sel.all_columns) {
      for (size_t i = 0; i < ncols(); ++i) columns.push_back(i);
      return columns;
    }
    for (const std::string& name : sel.columns) {
      auto c = column(name);
      if (!c) return std::nullopt;
      columns.push_back(*c);
    }
    return columns;
  }

  // The tests of a query's conditions, one parameter each; none when one of
  // them cannot be run.
  std::optional<std::vector<Test>> compile_conditions(const std::vector<detail::Condition>& conditions,
                                                      const std::vector<std::string>& params) const {
    std::vector<Test> tests;
    for (size_t k = 0; k < conditions.size(); ++k) {
      auto t = compile_condition(conditions[k], params[k]);
      if (!t) return std::nullopt;
      tests.push_back(std::move(*t));
    }
    return tests;
  }

  // None for an unknown column, an invalid pattern or a number that is not one.
  std::optional<Test> compile_condition(const detail::Condition& condition, const std::string& param) const {
    auto c = column(condition.column);
    if (!c) return std::nullopt;
    Test t{*c, condition.like, detail::fold(param), std::nullopt, {}};
    if (t.like) {
      if (!t.pattern.compile(t.folded)) return std::nullopt;
    } else if (numeric(t.col)) {
      t.number = parse_number(param);
      if (!t.number) return std::nullopt;  // Jet refuses a text that is no number here
    }
    return t;
  }

  // The rows that pass any of `tests` (all rows when there are none), in
  // stored order.
  std::vector<size_t> matching_rows(const std::vector<Test>& tests) {
    const size_t n = data->row_count;
    std::vector<size_t> rows;
    if (tests.empty()) {
      rows.resize(n);
      for (size_t r = 0; r < n; ++r) rows[r] = r;
    } else if (tests.size() == 1 && !tests[0].like && !tests[0].number) {
      // A lone text "=" is answered from the column's index, without a scan.
      rows = equal_rows(tests[0].col, tests[0].folded);
    } else {
      std::u32string scratch;
      for (size_t r = 0; r < n; ++r)
        if (std::any_of(tests.begin(), tests.end(), [&](const Test& t) { return passes(r, t, scratch); }))
          rows.push_back(r);
    }
    return rows;
  }

  bool passes(size_t row, const Test& t, std::u32string& scratch) {
    if (!has(row, t.col)) return false;  // NULL matches nothing
    const std::string_view v = cell(row, t.col);
    if (t.like) return t.pattern.matches(like_text(row, t.col, scratch));
    if (t.number) {
      auto x = parse_number(v);
      return x && *x == *t.number;
    }
    return folds_to(v, t.folded);
  }
};

std::string RecordSet::field(int position) const {
  if (eof() || position < 1 || size_t(position) > columns_.size()) return {};
  size_t i = rows_[pos_] * table_->columns.size() + columns_[size_t(position) - 1];
  return table_->has(i) ? std::string(table_->cell(i)) : std::string();
}

// ok_ keeps its value: closing does not turn a successful query into a failed one.
void RecordSet::close() {
  rows_.clear();
  columns_.clear();
  table_.reset();
  pos_ = 0;
}

namespace {

// What identifies a file's contents well enough to reuse a read of it.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  long long mtime_ns = -1;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stamp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

}  // namespace

// One read started ahead of its open, on a worker thread.
struct Prefetch {
  // Set before the worker starts and not changed afterwards, so it is read without mu; the result
  // fields below are guarded by mu.
  std::string path;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<FileStamp> stamp;  // of the file read; none when it changed during the read
  bool ok = false;
  std::vector<std::unique_ptr<Database::Table>> tables;
};

namespace {

std::mutex g_prefetch_mu;
// Guarded by g_prefetch_mu, which covers only this pointer and not the Prefetch it points to.
std::shared_ptr<Prefetch> g_prefetch;  // the latest one, until an open takes it

}  // namespace

void prefetch(const std::string& path, std::vector<std::string> columns) {
  for (std::string& c : columns) c = detail::fold(c);
  auto p = std::make_shared<Prefetch>();
  p->path = path;
  {
    std::lock_guard lk(g_prefetch_mu);
    // One of the same file that is still under way, or done and still true, is kept.
    if (g_prefetch && g_prefetch->path == path) {
      std::lock_guard lk2(g_prefetch->mu);
      if (!g_prefetch->done || (g_prefetch->ok && g_prefetch->stamp && g_prefetch->stamp == stamp(path))) return;
    }
    g_prefetch = p;
  }
  std::thread([p, columns = std::move(columns)] {
    const auto before = stamp(p->path);
    std::vector<TableData> tables;
    std::vector<std::unique_ptr<Database::Table>> read;
    const bool ok = before && detail::read_isolated(p->path, tables);
    if (ok) {
      for (TableData& t : tables) {
        read.push_back(std::make_unique<Database::Table>(std::move(t)));
        read.back()->prepare(columns);
      }
    }
    const auto after = stamp(p->path);
    std::lock_guard lk(p->mu);
    p->ok = ok;
    if (before == after) p->stamp = before;
    p->tables = std::move(read);
    p->done = true;
    p->cv.notify_all();
  }).detach();  // a process may end while it reads: nothing waits for it then
}

void start_reader() { detail::start_reader_process(); }

Database::Database() = default;
Database::~Database() = default;

bool Database::open(const std::string& path) {
  close();
  std::shared_ptr<Prefetch> p;
  {
    std::lock_guard lk(g_prefetch_mu);
    // Taking it out means one prefetch serves one open. Paths are compared as written, so another
    // spelling of the same file does not match and leaves it in place.
    if (g_prefetch && g_prefetch->path == path) p = std::exchange(g_prefetch, nullptr);
  }
  if (p) {
    std::unique_lock lk(p->mu);
    p->cv.wait(lk, [&] { return p->done; });
    // Only a read of the file as it is now counts: it may have been replaced or written since.
    if (p->ok && p->stamp && p->stamp == stamp(path)) {
      tables_ = std::move(p->tables);
      open_ = true;
      return true;
    }
  }
  // Tables read here are not prepared; their LIKE forms are built by the first search that needs
  // them.
  std::vector<TableData> tables;
  if (!detail::read_isolated(path, tables)) return false;
  for (TableData& t : tables) tables_.push_back(std::make_unique<Table>(std::move(t)));
  open_ = true;
  return true;
}

void Database::close() {
  tables_.clear();
  open_ = false;
}

Database::Table* Database::find_table(const std::string& name) {
  const std::string wanted = detail::fold(name);
  for (auto& t : tables_)
    if (t->folded_name == wanted) return t.get();
  return nullptr;
}

RecordSet Database::query(std::string_view sql, const std::vector<std::string>& params) {
  RecordSet rs;
  detail::Select sel;
  if (!open_ || !detail::parse_select(sql, sel) || params.size() != sel.conditions.size()) return rs;
  Table* table = find_table(sel.table);
  if (!table) return rs;
  auto columns = table->selected_columns(sel);
  if (!columns) return rs;
  auto tests = table->compile_conditions(sel.conditions, params);
  if (!tests) return rs;
  rs.ok_ = true;
  rs.table_ = table->data;
  rs.columns_ = std::move(*columns);
  rs.rows_ = table->matching_rows(*tests);
  return rs;
}

}  // namespace platform::jet
