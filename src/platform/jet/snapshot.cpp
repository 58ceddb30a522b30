#include "platform/jet/snapshot.h"

// libmdb's header needs glib's declared first and must not sit in extern "C".
#include <glib.h>
#include <mdbtools.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::jet::detail {
namespace {

constexpr char kMagic[4] = {'Z', 'J', 'T', '1'};
constexpr char kEnd[4] = {'E', 'N', 'D', '!'};

void put_u32(std::string& out, uint32_t v) {
  char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  out.append(b, 4);
}
void put_str(std::string& out, const char* s, size_t n) {
  put_u32(out, uint32_t(n));
  out.append(s, n);
}

struct Reader {
  const std::string& in;
  size_t pos = 0;
  size_t left() const { return in.size() - pos; }
  bool u32(uint32_t& v) {
    if (left() < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data() + pos);
    v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    pos += 4;
    return true;
  }
  bool u8(uint8_t& v) {
    if (left() < 1) return false;
    v = uint8_t(in[pos++]);
    return true;
  }
  bool str(std::string& s) {
    uint32_t n;
    if (!u32(n) || left() < n) return false;
    s.assign(in, pos, n);
    pos += n;
    return true;
  }
  bool tag(const char (&t)[4]) {
    if (left() < 4 || std::memcmp(in.data() + pos, t, 4) != 0) return false;
    pos += 4;
    return true;
  }
};

// Jet 4 data pages, read here rather than through libmdb's row loop: libmdb
// 1.0 takes a row's deleted flag for its moved flag and the other way round,
// and it trusts the offsets it finds. Every offset and length below is
// checked against its page before a byte is read; a check that fails makes
// the whole file count as damaged.
constexpr size_t kPage = 4096;
constexpr size_t kRowTable = 14;          // row count at 12, row offsets from 14
constexpr unsigned kRowDeleted = 0x8000;  // row offset flags
constexpr unsigned kRowMoved = 0x4000;    // the row's slot holds a pointer to where it lives now
constexpr unsigned kOffsetMask = 0x1FFF;
constexpr unsigned kMaxColumns = 255;         // Jet's own limit
constexpr size_t kMaxLongValue = 65535;       // longest memo kept, in stored bytes

struct Pages {
  const uint8_t* data;
  size_t size;
  size_t count() const { return size / kPage; }
  unsigned u16(size_t at) const { return unsigned(data[at]) | unsigned(data[at + 1]) << 8; }
  uint32_t u32(size_t at) const { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; }
  bool data_page(uint32_t pg) const { return pg > 0 && pg < count() && data[size_t(pg) * kPage] == 0x01; }
};

struct Span {
  size_t begin = 0, end = 0;  // in the file
  size_t size() const { return end - begin; }
};

// Where row `row` of data page `pg` lies: from its offset to the nearest
// offset of another row above it, or to the page's end. Rows fill a page
// from its end, in slot order as long as the page was written once; rows
// added to a page later may lie anywhere in its free space. A caller that
// found the offsets falling slot by slot says so in `in_slot_order`, and
// the nearest one is then the previous slot's.
bool row_span(const Pages& f, uint32_t pg, unsigned row, Span& span, unsigned& flags, bool in_slot_order = false) {
  if (!f.data_page(pg)) return false;
  size_t base = size_t(pg) * kPage;
  unsigned n = f.u16(base + 12);
  if (row >= n || kRowTable + 2 * size_t(n) > kPage) return false;
  unsigned raw = f.u16(base + kRowTable + 2 * row);
  unsigned start = raw & kOffsetMask;
  if (start < kRowTable + 2 * n || start >= kPage) return false;
  unsigned end = unsigned(kPage);
  if (in_slot_order) {
    if (row > 0) end = f.u16(base + kRowTable + 2 * (row - 1)) & kOffsetMask;
  } else {
    for (unsigned k = 0; k < n; ++k) {
      unsigned other = f.u16(base + kRowTable + 2 * k) & kOffsetMask;
      if (other > start && other < end) end = other;
    }
  }
  flags = raw & (kRowDeleted | kRowMoved);
  span = {base + start, base + end};
  return true;
}

// A row pointer: row number in the low byte, page above it.
bool follow(const Pages& f, uint32_t pointer, Span& span, unsigned& flags) {
  return row_span(f, pointer >> 8, pointer & 0xFF, span, flags);
}

void put_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | cp >> 6));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | cp >> 12));
    out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | cp >> 18));
    out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// Jet 4 text: UTF-16LE, or after FF FE the compressed form, one byte per
// character with a zero byte switching between one and two bytes. The value
// ends at a NUL character.
std::string jet_text(const uint8_t* p, size_t n) {
  std::vector<char16_t> units;
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    bool narrow = true;
    for (size_t i = 2; i < n;) {
      if (p[i] == 0) {
        narrow = !narrow;
        ++i;
      } else if (narrow) {
        units.push_back(p[i++]);
      } else if (i + 1 < n) {
        units.push_back(char16_t(p[i] | p[i + 1] << 8));
        i += 2;
      } else {
        break;
      }
    }
  } else {
    for (size_t i = 0; i + 1 < n; i += 2) units.push_back(char16_t(p[i] | p[i + 1] << 8));
  }
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u == 0) break;
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    put_utf8(out, u);
  }
  return out;
}

// A memo's 12-byte head: length with two flag bits, then a row pointer
// unless the value follows the head in the row itself. Access leaves an
// empty memo as a present value with no bytes at all, head included.
bool memo_bytes(const Pages& f, const uint8_t* head, size_t n, std::string& bytes) {
  if (n == 0) return true;
  if (n < 12) return false;
  uint32_t word = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
  uint32_t pointer = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
  size_t len = word & 0x3FFFFFFF;
  if (word & 0x80000000u) {  // in the row
    if (len > n - 12) return false;
    bytes.assign(reinterpret_cast<const char*>(head + 12), std::min(len, kMaxLongValue));
    return true;
  }
  len = std::min(len, kMaxLongValue);
  bool single = word & 0x40000000u;
  // Otherwise a chain of rows, each starting with the pointer to the next.
  for (size_t hops = 0; bytes.size() < len; ++hops) {
    Span s;
    unsigned flags;
    if (hops > f.count() || !follow(f, pointer, s, flags)) return false;
    size_t skip = single ? 0 : 4;
    if (s.size() < skip) return false;
    size_t take = std::min(s.size() - skip, len - bytes.size());
    bytes.append(reinterpret_cast<const char*>(f.data + s.begin + skip), take);
    if (single) break;
    pointer = f.u32(s.begin);
    if (pointer == 0) break;
  }
  return true;
}

struct Column {
  std::string name;
  int type = 0;
  bool fixed = false;
  size_t fixed_offset = 0;
  unsigned var_index = 0;
  unsigned row_index = 0;  // position in a row's null mask, deleted columns included
  size_t size = 0;
};

size_t fixed_size(int type) {
  switch (type) {
    case MDB_BYTE: return 1;
    case MDB_INT: return 2;
    case MDB_LONGINT: case MDB_FLOAT: return 4;
    case MDB_MONEY: case MDB_DOUBLE: case MDB_DATETIME: return 8;
    case 0x13: return 8;  // big integer
    case MDB_REPID: return 16;
    default: return 0;
  }
}

template <typename T>
T little(const uint8_t* p) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(p[i]) << (8 * i);
  T out;
  if constexpr (std::is_floating_point_v<T>) {
    if constexpr (sizeof(T) == 4) {
      uint32_t w = uint32_t(v);
      std::memcpy(&out, &w, 4);
    } else {
      std::memcpy(&out, &v, 8);
    }
  } else {
    out = T(v);
  }
  return out;
}

template <typename T>
std::string shortest(T v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Days since 1899-12-30 with the time of day as the fraction, as
// "YYYY-MM-DD HH:MM:SS".
bool jet_date(double d, std::string& out) {
  if (!(d > -657435.0 && d < 2958466.0)) return false;  // years 100 to 9999
  double day = std::trunc(d);
  long secs = std::lround(std::fabs(d - day) * 86400.0);
  if (secs > 86399) secs = 86399;
  // Civil date from a day count (days from 1970-01-01).
  long z = long(day) - 25569 + 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153, dd = doy - (153 * mp + 2) / 5 + 1, mm = mp < 10 ? mp + 3 : mp - 9;
  if (mm <= 2) ++y;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld %02ld:%02ld:%02ld", y, mm, dd, secs / 3600, secs / 60 % 60,
                secs % 60);
  out = buf;
  return true;
}

// One fixed-size value as text; false for a type passed on as NULL.
bool fixed_text(int type, const uint8_t* p, std::string& out) {
  switch (type) {
    case MDB_BYTE: out = std::to_string(p[0]); return true;
    case MDB_INT: out = std::to_string(little<int16_t>(p)); return true;
    case MDB_LONGINT: out = std::to_string(little<int32_t>(p)); return true;
    case 0x13: out = std::to_string(little<int64_t>(p)); return true;
    case MDB_FLOAT: out = shortest(little<float>(p)); return true;
    case MDB_DOUBLE: out = shortest(little<double>(p)); return true;
    case MDB_DATETIME: return jet_date(little<double>(p), out);
    case MDB_MONEY: {  // ten-thousandths
      int64_t v = little<int64_t>(p);
      uint64_t a = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
      char buf[40];
      std::snprintf(buf, sizeof buf, "%s%llu.%04llu", v < 0 ? "-" : "", (unsigned long long)(a / 10000),
                    (unsigned long long)(a % 10000));
      out = buf;
      return true;
    }
    case MDB_REPID: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", little<uint32_t>(p),
                    unsigned(little<uint16_t>(p + 4)), unsigned(little<uint16_t>(p + 6)), p[8], p[9], p[10], p[11],
                    p[12], p[13], p[14], p[15]);
      out = buf;
      return true;
    }
    default: return false;
  }
}

// One Jet 4 row: column count, fixed values, variable values, then from its
// end: null mask (a set bit is a value; a yes/no column's value is its bit)
// and, in a table with variable columns, the row's variable column count,
// its variable offsets in reverse and the end of its data.
// Appends the row's cells to `out`; false when the row does not hold
// together. Values of the types not passed on (binary, OLE, decimal) are
// NULL and never looked at, so they cannot make a row fail.
bool put_row(const Pages& f, Span row, bool table_has_var, const std::vector<Column>& cols, std::string& out) {
  const uint8_t* p = f.data + row.begin;
  size_t len = row.size();
  if (len < 2) return false;
  unsigned stored = f.u16(row.begin);
  size_t mask = (size_t(stored) + 7) / 8;
  if (len < 2 + mask) return false;
  size_t count_at = len - mask - 2;
  unsigned nvar = 0;
  size_t data_end = len - mask;  // where the end-of-data offset sits, or the null mask without one
  if (table_has_var) {
    if (len < 2 + mask + 2) return false;
    nvar = f.u16(row.begin + count_at);
    if (2 * (size_t(nvar) + 1) > count_at - 2) return false;
    data_end = count_at - 2 * (size_t(nvar) + 1);
  }
  auto var_offset = [&](unsigned i) { return size_t(f.u16(row.begin + count_at - 2 * (size_t(i) + 1))); };
  for (const Column& c : cols) {
    bool bit = c.row_index < stored && (p[len - mask + c.row_index / 8] >> (c.row_index % 8) & 1);
    std::string value;
    bool present = false;
    if (c.type == MDB_BOOL) {
      value = bit ? "1" : "0";
      present = true;
    } else if (!bit) {
    } else if (c.fixed) {
      size_t n = fixed_size(c.type);
      if (n != 0) {
        if (2 + c.fixed_offset + n > data_end) return false;
        present = fixed_text(c.type, p + 2 + c.fixed_offset, value);
      }
    } else if (c.var_index >= nvar) {
      // a column added after the row was written
    } else if (c.type == MDB_TEXT || c.type == MDB_MEMO) {
      size_t s = var_offset(c.var_index), e = var_offset(c.var_index + 1);
      if (s > e || e > data_end) return false;
      present = true;
      if (c.type == MDB_TEXT) {
        value = jet_text(p + s, e - s);
      } else {
        std::string bytes;
        if (!memo_bytes(f, p + s, e - s, bytes)) return false;
        value = jet_text(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      }
    }
    out.push_back(present ? 1 : 0);
    if (present) put_str(out, value.data(), value.size());
  }
  return true;
}

// The rows of a table in stored order: its data pages as its usage map
// lists them, each page's rows by slot. A deleted row is skipped; a moved
// row is read from where its pointer leads, at the place of its slot, and
// its copy (flagged deleted) is not read again. A row that does not hold
// together is left out where `leave_out_broken`, and fails the table
// otherwise. Appends the row count and the cells of `cols` to `out`.
bool put_rows(MdbHandle* mdb, const Pages& f, MdbTableDef* table, const std::vector<Column>& cols,
              bool leave_out_broken, std::string& out, std::vector<std::string>* kept = nullptr) {
  size_t count_at = out.size();
  put_u32(out, 0);
  uint32_t rows = 0;
  const uint32_t owner = uint32_t(table->entry->table_pg);
  long pg = 0;
  for (size_t visited = 0;; ++visited) {
    pg = mdb_map_find_next(mdb, table->usage_map, unsigned(table->map_sz), guint32(pg));
    if (pg <= 0) break;  // 0 and -1 both end the map
    if (visited >= f.count() || size_t(pg) >= f.count()) return false;  // pages missing from the file
    size_t base = size_t(pg) * kPage;
    // The map may list pages put to other use since; libmdb skips them too.
    if (!f.data_page(uint32_t(pg)) || f.u32(base + 4) != owner) continue;
    unsigned n = f.u16(base + 12);
    if (kRowTable + 2 * size_t(n) > kPage) return false;
    bool in_slot_order = true;
    for (unsigned r = 1; r < n && in_slot_order; ++r)
      in_slot_order = (f.u16(base + kRowTable + 2 * r) & kOffsetMask) < (f.u16(base + kRowTable + 2 * (r - 1)) & kOffsetMask);
    for (unsigned r = 0; r < n; ++r) {
      Span span;
      unsigned flags;
      if (!row_span(f, uint32_t(pg), r, span, flags, in_slot_order)) return false;
      if (flags & kRowDeleted) continue;
      if (flags & kRowMoved) {
        if (span.size() < 4) return false;
        unsigned target_flags;
        uint32_t pointer = f.u32(span.begin);
        if (!follow(f, pointer, span, target_flags) || (target_flags & kRowMoved) ||
            f.u32(size_t(pointer >> 8) * kPage + 4) != owner)
          return false;
      }
      size_t at = out.size();
      if (!put_row(f, span, table->num_var_cols > 0, cols, out)) {
        if (!leave_out_broken) return false;
        out.resize(at);
        continue;
      }
      if (kept) kept->push_back(out.substr(at));
      ++rows;
    }
  }
  char b[4] = {char(rows), char(rows >> 8), char(rows >> 16), char(rows >> 24)};
  out.replace(count_at, 4, b, 4);
  return true;
}

// The table at definition page `tdef`, read by libmdb (its definition
// pages) and by put_rows (its data pages).
struct TableReader {
  MdbCatalogEntry entry{};
  MdbTableDef* def = nullptr;
  std::vector<Column> columns;
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;
  TableReader(MdbHandle* mdb, unsigned long tdef) {
    entry.mdb = mdb;
    entry.object_type = MDB_TABLE;
    entry.table_pg = tdef;
    def = mdb_read_table(&entry);
    if (def && (def->num_cols > kMaxColumns || !mdb_read_columns(def) || def->columns->len != def->num_cols)) {
      mdb_free_tabledef(def);
      def = nullptr;
    }
    for (unsigned i = 0; def && i < def->num_cols; ++i) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i));
      Column c;
      c.name.assign(col->name, strnlen(col->name, sizeof col->name));
      c.type = col->col_type;
      c.fixed = col->is_fixed;
      c.fixed_offset = size_t(std::max(col->fixed_offset, 0));
      c.var_index = col->var_col_num;
      c.row_index = unsigned(std::max(col->row_col_num, 0));
      c.size = size_t(std::max(col->col_size, 0));
      // A fixed value placed where no row that fits a page can hold it
      // (behind the column count, before a null mask of one byte or more).
      if (c.fixed && fixed_size(c.type) && 2 + c.fixed_offset + fixed_size(c.type) + 1 > kPage - kRowTable - 2) {
        mdb_free_tabledef(def);
        def = nullptr;
        columns.clear();
        break;
      }
      columns.push_back(std::move(c));
    }
  }
  ~TableReader() {
    if (def) mdb_free_tabledef(def);
  }
  const Column* column(const char* name) const {
    for (const Column& c : columns)
      if (c.name == name) return &c;
    return nullptr;
  }
};

// Reads one cell of a row as put_row encoded it.
bool take_cell(const std::string& row, size_t& pos, std::string& value) {
  if (pos >= row.size()) return false;
  bool present = row[pos++];
  value.clear();
  if (!present) return true;
  if (row.size() - pos < 4) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(row.data() + pos);
  size_t n = size_t(p[0]) | size_t(p[1]) << 8 | size_t(p[2]) << 16 | size_t(p[3]) << 24;
  pos += 4;
  if (row.size() - pos < n) return false;
  value.assign(row, pos, n);
  pos += n;
  return true;
}

struct UserTable {
  std::string name;
  unsigned long tdef;
};

// The user tables the catalog (MSysObjects, defined on page 2) lists:
// objects of type 1 without the system flags. Only the four columns read
// here are looked at; a catalog row that does not hold together in them
// fails the file, as a table may be missing then.
bool user_tables(MdbHandle* mdb, const Pages& f, std::vector<UserTable>& tables) {
  TableReader catalog(mdb, 2);
  if (!catalog.def) return false;
  std::vector<Column> want;
  for (const char* name : {"Id", "Name", "Type", "Flags"}) {
    const Column* c = catalog.column(name);
    if (!c) return false;
    want.push_back(*c);
  }
  std::string scratch;
  std::vector<std::string> rows;
  if (!put_rows(mdb, f, catalog.def, want, false, scratch, &rows)) return false;
  for (const std::string& row : rows) {
    std::string cell[4];
    size_t pos = 0;
    for (std::string& value : cell)
      if (!take_cell(row, pos, value)) return false;
    long long id = std::atoll(cell[0].c_str()), flags = std::atoll(cell[3].c_str());
    if (cell[2] != "1" || (uint32_t(flags) & 0x80000002u)) continue;
    tables.push_back({cell[1], (unsigned long)(uint32_t(id) & 0x00FFFFFFu)});
  }
  return true;
}
// libmdb copies a table's usage maps without looking at their length and
// dereferences an empty one; such a table is refused before libmdb sees it.
// The child process remains the guard against everything else.
bool maps_present(const uint8_t* data, size_t size, size_t page, unsigned long tdef_page) {
  bool jet3 = page == 2048;
  size_t usage_at = jet3 ? 35 : 55, row_count_at = jet3 ? 8 : 12;
  auto u16 = [&](size_t at) { return unsigned(data[at]) | unsigned(data[at + 1]) << 8; };
  size_t tdef = size_t(tdef_page) * page;
  if (tdef_page == 0 || tdef / page != tdef_page || tdef + page > size) return false;
  for (size_t field : {usage_at, usage_at + 4}) {
    uint32_t pg_row = uint32_t(u16(tdef + field)) | uint32_t(u16(tdef + field + 2)) << 16;
    size_t map_page = (pg_row >> 8) * page, row = pg_row & 0xFF;
    if (map_page == 0 || map_page + page > size || row >= u16(map_page + row_count_at)) return false;
    size_t slot = map_page + row_count_at + 2 + row * 2;
    if (slot + 2 > map_page + page) return false;
    unsigned start = u16(slot) & 0x1FFF;
    unsigned next = row == 0 ? unsigned(page) : u16(slot - 2) & 0x1FFF;
    if (start >= next || next > page) return false;
  }
  return true;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool read_file(const std::string& path, size_t max_bytes, std::vector<uint8_t>& data) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= max_bytes;
  if (ok) {
    data.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
      ssize_t r = ::read(fd, data.data() + done, data.size() - done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += size_t(r);
    }
    data.resize(done);
  }
  ::close(fd);
  return ok;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZOLVA_JET_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZOLVA_JET_SANITIZED 1
#endif
#endif

// Caps the child's address space at what it inherited plus `extra` bytes.
// Sanitizers reserve terabytes of shadow memory up front, so under them the
// cap is left off.
void cap_memory(size_t extra) {
#ifndef ZOLVA_JET_SANITIZED
  unsigned long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages == 0) return;
  rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + extra;
  struct rlimit as = {limit, limit};
  setrlimit(RLIMIT_AS, &as);
#else
  (void)extra;
#endif
}

[[noreturn]] void run_child(int out_fd, const std::function<bool(std::string&)>& work, const ReadLimits& limits) {
  int devnull = ::open("/dev/null", O_WRONLY);
  if (devnull >= 0) dup2(devnull, STDERR_FILENO);  // libmdb reports file damage on stderr
  struct rlimit cpu = {20, 20}, no_core = {0, 0};
  setrlimit(RLIMIT_CPU, &cpu);
  setrlimit(RLIMIT_CORE, &no_core);  // a crash on a bad file is expected, not worth a dump
  cap_memory(limits.max_child_memory);
  bool ok = false;
  try {
    std::string answer;
    ok = work(answer) && write_all(out_fd, answer.data(), answer.size());
  } catch (...) {  // std::bad_alloc at the memory cap
  }
  _exit(ok ? 0 : 1);
}

}  // namespace

bool dump_file(const uint8_t* data, size_t size, std::string& out) {
  // Jet 4 and later only (4096-byte pages), whole pages only: anything else
  // is a cut file, which libmdb would read the missing part of as zeros.
  if (size < 3 * kPage || size % kPage != 0 || data[0x14] == 0) return false;
  if (!maps_present(data, size, kPage, 2)) return false;  // the catalog's own table
  // fmemopen only reads through this pointer.
  MdbHandle* mdb = mdb_open_buffer(const_cast<uint8_t*>(data), size, MDB_NOFLAGS);
  if (!mdb) return false;
  Pages f{data, size};
  std::vector<UserTable> tables;
  bool ok = mdb->fmt->pg_size == ssize_t(kPage) && user_tables(mdb, f, tables);
  for (const UserTable& t : tables) ok = ok && maps_present(data, size, kPage, t.tdef);
  if (ok) {
    out.append(kMagic, 4);
    put_u32(out, uint32_t(tables.size()));
  }
  for (size_t i = 0; ok && i < tables.size(); ++i) {
    TableReader table(mdb, tables[i].tdef);
    ok = table.def != nullptr;
    if (!ok) break;
    put_str(out, tables[i].name.data(), tables[i].name.size());
    put_u32(out, uint32_t(table.columns.size()));
    for (const Column& c : table.columns) {
      put_str(out, c.name.data(), c.name.size());
      out.push_back(char(c.type));
    }
    ok = put_rows(mdb, f, table.def, table.columns, true, out);
  }
  if (ok) out.append(kEnd, 4);
  mdb_close(mdb);
  return ok;
}

bool decode_dump(const std::string& in, std::vector<TableData>& tables) {
  tables.clear();
  Reader r{in};
  uint32_t count;
  if (!r.tag(kMagic) || !r.u32(count)) return false;
  for (uint32_t t = 0; t < count; ++t) {
    TableData table;
    uint32_t ncols, nrows;
    if (!r.str(table.name) || !r.u32(ncols) || ncols > r.left()) return false;
    table.columns.resize(ncols);
    for (ColumnInfo& c : table.columns) {
      uint8_t type;
      if (!r.str(c.name) || !r.u8(type)) return false;
      c.type = type;
    }
    // Every cell takes at least one byte, which bounds what is reserved.
    if (!r.u32(nrows) || (ncols && uint64_t(nrows) * ncols > r.left())) return false;
    table.row_count = ncols ? nrows : 0;
    table.cells.resize(size_t(table.row_count) * ncols);
    table.present.resize(table.cells.size());
    for (size_t i = 0; i < table.cells.size(); ++i) {
      if (!r.u8(table.present[i]) || table.present[i] > 1) return false;
      if (table.present[i] && !r.str(table.cells[i])) return false;
    }
    tables.push_back(std::move(table));
  }
  if (!r.tag(kEnd) || r.left() != 0) {
    tables.clear();
    return false;
  }
  return true;
}

bool run_in_child(const std::function<bool(std::string&)>& work, std::string& answer, const ReadLimits& limits) {
  answer.clear();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    run_child(fds[1], work, limits);
  }
  ::close(fds[1]);

  bool complete = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeout_ms);
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd p = {fds[0], POLLIN, 0};
    int n = poll(&p, 1, int(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) break;
    if (got == 0) {
      complete = true;
      break;
    }
    if (answer.size() + size_t(got) > limits.max_dump_bytes) break;
    answer.append(buf, size_t(got));
  }
  ::close(fds[0]);
  if (!complete) kill(pid, SIGKILL);

  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // With SIGCHLD ignored the system reaps the child and its status is lost
  // (ECHILD); the answer's own end marker then tells a full answer.
  bool exited_ok = waited == pid ? (WIFEXITED(status) && WEXITSTATUS(status) == 0) : errno == ECHILD;
  if (!complete || !exited_ok) answer.clear();
  return complete && exited_ok;
}

bool read_isolated(const std::string& path, std::vector<TableData>& tables, const ReadLimits& limits) {
  tables.clear();
  std::vector<uint8_t> data;
  if (!read_file(path, limits.max_file_bytes, data) || data.empty()) return false;
  std::string answer;
  auto work = [&](std::string& out) { return dump_file(data.data(), data.size(), out); };
  return run_in_child(work, answer, limits) && decode_dump(answer, tables);
}

}  // namespace platform::jet::detail
