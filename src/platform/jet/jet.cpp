#include "platform/jet/jet.h"

#include <glib.h>

#include <optional>
#include <unordered_map>

#include "platform/jet/snapshot.h"
#include "platform/jet/sql.h"

namespace platform::jet {

using detail::TableData;

// A table as read, with per-column comparison forms built on first use:
// queries run once per category item, so each column is folded only once.
struct Database::Table {
  std::shared_ptr<TableData> data;
  std::string folded_name;
  std::vector<std::string> folded_columns;
  std::vector<std::optional<std::vector<std::u32string>>> like_forms;
  std::vector<std::optional<std::unordered_map<std::string, std::vector<size_t>>>> equal_index;

  explicit Table(TableData&& d) : data(std::make_shared<TableData>(std::move(d))) {
    folded_name = detail::fold(data->name);
    for (const auto& c : data->columns) folded_columns.push_back(detail::fold(c.name));
    like_forms.resize(data->columns.size());
    equal_index.resize(data->columns.size());
  }

  size_t ncols() const { return data->columns.size(); }
  const std::string* cell(size_t row, size_t col) const {
    size_t i = row * ncols() + col;
    return data->present[i] ? &data->cells[i] : nullptr;
  }

  const std::vector<std::u32string>& like_form(size_t col) {
    if (!like_forms[col]) {
      auto& v = like_forms[col].emplace(data->row_count);
      for (size_t r = 0; r < data->row_count; ++r)
        if (const std::string* s = cell(r, col)) v[r] = detail::to_u32(detail::fold(*s));
    }
    return *like_forms[col];
  }

  const std::unordered_map<std::string, std::vector<size_t>>& index(size_t col) {
    if (!equal_index[col]) {
      auto& m = equal_index[col].emplace();
      for (size_t r = 0; r < data->row_count; ++r)
        if (const std::string* s = cell(r, col)) m[detail::fold(*s)].push_back(r);
    }
    return *equal_index[col];
  }

  std::optional<size_t> column(const std::string& name) const {
    std::string f = detail::fold(name);
    for (size_t i = 0; i < folded_columns.size(); ++i)
      if (folded_columns[i] == f) return i;
    return std::nullopt;
  }

  bool numeric(size_t col) const {
    switch (data->columns[col].type) {
      case 0x01: case 0x02: case 0x03: case 0x04: case 0x05:  // bool, byte, int, long, money
      case 0x06: case 0x07: case 0x10: case 0x13:             // single, double, numeric, bigint
        return true;
      default:
        return false;
    }
  }
};

namespace {

std::optional<double> parse_number(const std::string& s) {
  const char* begin = s.c_str();
  char* end = nullptr;
  double v = g_ascii_strtod(begin, &end);
  if (end == begin) return std::nullopt;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return std::nullopt;
  return v;
}

}  // namespace

std::string RecordSet::field(int position) const {
  if (eof() || position < 1 || size_t(position) > columns_.size()) return {};
  size_t i = rows_[pos_] * table_->columns.size() + columns_[size_t(position) - 1];
  return table_->present[i] ? table_->cells[i] : std::string();
}

void RecordSet::close() {
  rows_.clear();
  columns_.clear();
  table_.reset();
  pos_ = 0;
}

Database::Database() = default;
Database::~Database() = default;

bool Database::open(const std::string& path) {
  close();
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

RecordSet Database::query(std::string_view sql, const std::vector<std::string>& params) {
  RecordSet rs;
  detail::Select sel;
  if (!open_ || !detail::parse_select(sql, sel) || params.size() != sel.conditions.size()) return rs;

  Table* table = nullptr;
  std::string wanted = detail::fold(sel.table);
  for (auto& t : tables_)
    if (t->folded_name == wanted) {
      table = t.get();
      break;
    }
  if (!table) return rs;

  std::vector<size_t> columns;
  if (sel.all_columns) {
    for (size_t i = 0; i < table->ncols(); ++i) columns.push_back(i);
  } else {
    for (const std::string& name : sel.columns) {
      auto c = table->column(name);
      if (!c) return rs;
      columns.push_back(*c);
    }
  }

  struct Test {
    size_t col;
    bool like;
    std::string folded;
    std::optional<double> number;
    detail::LikePattern pattern;
  };
  std::vector<Test> tests;
  for (size_t k = 0; k < sel.conditions.size(); ++k) {
    auto c = table->column(sel.conditions[k].column);
    if (!c) return rs;
    Test t{*c, sel.conditions[k].like, detail::fold(params[k]), std::nullopt, {}};
    if (t.like) {
      if (!t.pattern.compile(t.folded)) return rs;
    } else if (table->numeric(t.col)) {
      t.number = parse_number(params[k]);
      if (!t.number) return rs;  // Jet refuses a text that is no number here
    }
    tests.push_back(std::move(t));
  }

  std::vector<size_t> rows;
  const size_t n = table->data->row_count;
  if (tests.empty()) {
    rows.resize(n);
    for (size_t r = 0; r < n; ++r) rows[r] = r;
  } else if (tests.size() == 1 && !tests[0].like && !tests[0].number) {
    const auto& index = table->index(tests[0].col);
    auto it = index.find(tests[0].folded);
    if (it != index.end()) rows = it->second;
  } else {
    for (Test& t : tests)
      if (t.like) table->like_form(t.col);
    for (size_t r = 0; r < n; ++r) {
      for (const Test& t : tests) {
        const std::string* v = table->cell(r, t.col);
        if (!v) continue;  // NULL matches nothing
        bool hit;
        if (t.like) {
          hit = t.pattern.matches((*table->like_forms[t.col])[r]);
        } else if (t.number) {
          auto x = parse_number(*v);
          hit = x && *x == *t.number;
        } else {
          hit = detail::fold(*v) == t.folded;
        }
        if (hit) {
          rows.push_back(r);
          break;
        }
      }
    }
  }

  rs.ok_ = true;
  rs.table_ = table->data;
  rs.columns_ = std::move(columns);
  rs.rows_ = std::move(rows);
  return rs;
}

}  // namespace platform::jet
