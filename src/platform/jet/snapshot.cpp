#include "platform/jet/snapshot.h"

// libmdb's header needs glib's declared first and must not sit in extern "C".
#include <glib.h>
#include <mdbtools.h>

#include <algorithm>
#include <bit>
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
#include <mutex>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::jet::detail {
namespace {

constexpr char kMagic[4] = {'Z', 'J', 'T', '2'};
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
// version 1.0 takes a row's deleted flag for its moved flag and the other way round,
// and it trusts the offsets it finds. Every offset and length below is
// checked against its page before a byte is read; a check that fails makes
// the whole file count as damaged.
constexpr size_t kPage = 4096;
constexpr size_t kRowTable = 14;          // row count at 12, row offsets from 14
constexpr unsigned kRowDeleted = 0x8000;  // row offset flags
constexpr unsigned kRowMoved = 0x4000;    // the row's slot holds a pointer to where it lives now
constexpr unsigned kOffsetMask = 0x1FFF;
constexpr unsigned kMaxColumns = 255;    // Jet's own limit
constexpr size_t kMaxLongValue = 65535;  // longest memo kept, in stored bytes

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
// ends at a NUL character. Appended to `out` as UTF-8.
void append_jet_text(const uint8_t* p, size_t n, std::string& out) {
  // The code units one by one, from either form; 0 at the end.
  size_t i = 0;
  bool compressed = n >= 2 && p[0] == 0xFF && p[1] == 0xFE, narrow = true;
  if (compressed) i = 2;
  auto unit = [&]() -> uint32_t {
    if (!compressed) {
      if (i + 1 >= n) return 0;
      uint32_t u = p[i] | p[i + 1] << 8;
      i += 2;
      return u;
    }
    while (i < n && p[i] == 0) {
      narrow = !narrow;
      ++i;
    }
    if (i >= n) return 0;
    if (narrow) return p[i++];
    if (i + 1 >= n) return 0;
    uint32_t u = p[i] | p[i + 1] << 8;
    i += 2;
    return u;
  };
  uint32_t u = unit();
  while (u != 0) {
    uint32_t next = unit();
    if (u >= 0xD800 && u < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00);
      next = unit();
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    put_utf8(out, u);
    u = next;
  }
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
    case MDB_BYTE:
      return 1;
    case MDB_INT:
      return 2;
    case MDB_LONGINT:
    case MDB_FLOAT:
      return 4;
    case MDB_MONEY:
    case MDB_DOUBLE:
    case MDB_DATETIME:
      return 8;
    case 0x13:
      return 8;  // big integer
    case MDB_REPID:
      return 16;
    default:
      return 0;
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
    case MDB_BYTE:
      out = std::to_string(p[0]);
      return true;
    case MDB_INT:
      out = std::to_string(little<int16_t>(p));
      return true;
    case MDB_LONGINT:
      out = std::to_string(little<int32_t>(p));
      return true;
    case 0x13:
      out = std::to_string(little<int64_t>(p));
      return true;
    case MDB_FLOAT:
      out = shortest(little<float>(p));
      return true;
    case MDB_DOUBLE:
      out = shortest(little<double>(p));
      return true;
    case MDB_DATETIME:
      return jet_date(little<double>(p), out);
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
    default:
      return false;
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
        append_jet_text(p + s, e - s, value);
      } else {
        std::string bytes;
        if (!memo_bytes(f, p + s, e - s, bytes)) return false;
        append_jet_text(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), value);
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
    if (pg <= 0) break;                                                 // 0 and -1 both end the map
    if (visited >= f.count() || size_t(pg) >= f.count()) return false;  // pages missing from the file
    size_t base = size_t(pg) * kPage;
    // The map may list pages put to other use since; libmdb skips them too.
    if (!f.data_page(uint32_t(pg)) || f.u32(base + 4) != owner) continue;
    unsigned n = f.u16(base + 12);
    if (kRowTable + 2 * size_t(n) > kPage) return false;
    bool in_slot_order = true;
    for (unsigned r = 1; r < n && in_slot_order; ++r)
      in_slot_order =
          (f.u16(base + kRowTable + 2 * r) & kOffsetMask) < (f.u16(base + kRowTable + 2 * (r - 1)) & kOffsetMask);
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

// A regular file's bytes, mapped read-only: a reading child copies no large
// file. Should the file shrink meanwhile, touching the lost part kills only
// that child.
struct MappedFile {
  void* at = MAP_FAILED;
  size_t size = 0;
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (at != MAP_FAILED) munmap(at, size);
  }
  const uint8_t* data() const { return static_cast<const uint8_t*>(at); }
  bool open(const std::string& path, size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && size_t(st.st_size) <= max_bytes;
    if (ok) {
      size = size_t(st.st_size);
      at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      ok = at != MAP_FAILED;
    }
    ::close(fd);
    return ok;
  }
};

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

static_assert(std::endian::native == std::endian::little, "cell ends are used in place as stored");

void pad(std::string& out) {
  while (out.size() % 4) out.push_back('\0');
}

// A table's rows as put_rows wrote them (row count, then per cell its NULL
// flag and text) in the form decode_dump takes in place: the row count, the
// text's length, then (4-byte aligned) every cell's end, every cell's NULL
// flag and all the text.
bool put_table(const std::string& rows, size_t ncols, std::string& out) {
  Reader r{rows};
  uint32_t nrows;
  if (!r.u32(nrows)) return false;
  const size_t cells = ncols ? size_t(nrows) * ncols : 0;
  std::vector<uint32_t> ends(cells);
  std::vector<uint8_t> present(cells);
  std::string bytes;
  bytes.reserve(rows.size());
  for (size_t i = 0; i < cells; ++i) {
    uint8_t flag;
    if (!r.u8(flag)) return false;
    present[i] = flag ? 1 : 0;
    uint32_t n = 0;
    if (flag && (!r.u32(n) || r.left() < n)) return false;
    bytes.append(rows, r.pos, n);
    r.pos += n;
    if (bytes.size() > UINT32_MAX) return false;
    ends[i] = uint32_t(bytes.size());
  }
  put_u32(out, nrows);
  put_u32(out, uint32_t(bytes.size()));
  pad(out);
  out.append(reinterpret_cast<const char*>(ends.data()), 4 * cells);
  out.append(reinterpret_cast<const char*>(present.data()), cells);
  out.append(bytes);
  pad(out);
  return true;
}

// Reads what put_table and dump_file wrote, in place.
struct View {
  const char* data;
  size_t size;
  size_t pos = 0;
  size_t left() const { return size - pos; }
  bool u32(uint32_t& v) {
    if (left() < 4) return false;
    std::memcpy(&v, data + pos, 4);
    pos += 4;
    return true;
  }
  bool u8(uint8_t& v) {
    if (left() < 1) return false;
    v = uint8_t(data[pos++]);
    return true;
  }
  bool str(std::string& s) {
    uint32_t n;
    if (!u32(n) || left() < n) return false;
    s.assign(data + pos, n);
    pos += n;
    return true;
  }
  bool tag(const char (&t)[4]) {
    if (left() < 4 || std::memcmp(data + pos, t, 4) != 0) return false;
    pos += 4;
    return true;
  }
  bool align() {
    size_t to = (pos + 3) / 4 * 4;
    if (to > size) return false;
    pos = to;
    return true;
  }
};

constexpr char kDone = 'K';

// Children that marked their answer done and were not waited for then.
std::vector<pid_t>& unreaped() {
  static auto* v = new std::vector<pid_t>;
  return *v;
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
    // The mark after a whole answer lets the caller go on at once, without
    // waiting while this process's memory is given back.
    ok = work(answer) && write_all(out_fd, answer.data(), answer.size()) && write_all(out_fd, &kDone, 1);
  } catch (...) {  // std::bad_alloc at the memory cap
  }
  ::close(out_fd);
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
    // About what the tables take: reserved, so that growing copies nothing.
    out.reserve(out.size() + size);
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
    std::string rows;
    rows.reserve(size);
    ok = put_rows(mdb, f, table.def, table.columns, true, rows) && put_table(rows, table.columns.size(), out);
  }
  if (ok) out.append(kEnd, 4);
  mdb_close(mdb);
  return ok;
}

bool decode_dump(const char* data, size_t size, std::shared_ptr<const void> owner, std::vector<TableData>& out) {
  out.clear();
  std::vector<TableData> tables;  // handed over only whole
  if (reinterpret_cast<uintptr_t>(data) % 4 != 0) return false;
  View r{data, size};
  uint32_t count;
  if (!r.tag(kMagic) || !r.u32(count)) return false;
  for (uint32_t t = 0; t < count; ++t) {
    TableData table;
    uint32_t ncols, nrows, nbytes;
    if (!r.str(table.name) || !r.u32(ncols) || ncols > r.left()) return false;
    table.columns.resize(ncols);
    for (ColumnInfo& c : table.columns) {
      uint8_t type;
      if (!r.str(c.name) || !r.u8(type)) return false;
      c.type = type;
    }
    if (!r.u32(nrows) || !r.u32(nbytes) || !r.align()) return false;
    // Each cell has its end (4 bytes) and its NULL flag (1 byte).
    const uint64_t cells = ncols ? uint64_t(nrows) * ncols : 0;
    if (cells > r.left() / 5 || nbytes > r.left() - 5 * cells) return false;
    table.row_count = ncols ? nrows : 0;
    table.ends = reinterpret_cast<const uint32_t*>(data + r.pos);
    table.present = reinterpret_cast<const uint8_t*>(data + r.pos + 4 * cells);
    table.bytes = data + r.pos + 5 * cells;
    uint32_t end = 0;
    for (size_t i = 0; i < cells; ++i) {
      if (table.ends[i] < end || table.present[i] > 1) return false;
      end = table.ends[i];
    }
    if (end != nbytes) return false;
    r.pos += 5 * cells + nbytes;
    if (!r.align()) return false;
    table.owner = owner;
    tables.push_back(std::move(table));
  }
  if (!r.tag(kEnd) || r.left() != 0) return false;
  out = std::move(tables);
  return true;
}

bool decode_dump(const std::string& in, std::vector<TableData>& tables) {
  auto copy = std::make_shared<const std::string>(in);
  return decode_dump(copy->data(), copy->size(), copy, tables);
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
  complete = complete && !answer.empty() && answer.back() == kDone;
  if (complete) answer.pop_back();
  if (!complete) kill(pid, SIGKILL);

  {
    static std::mutex mu;
    std::lock_guard lk(mu);
    auto& later = unreaped();
    std::erase_if(later, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
    int status = 0;
    pid_t waited;
    do {
      waited = waitpid(pid, &status, complete ? WNOHANG : 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == 0) {
      later.push_back(pid);  // still giving its memory back
    } else if (waited == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      complete = false;
    }
    // With SIGCHLD ignored the system reaps the child and its status is lost
    // (ECHILD); the done mark tells a full answer then.
  }
  if (!complete) answer.clear();
  return complete;
}

namespace {

// What the caller asks the helper for: the limits, then the path. The
// answer goes into the shared-memory file that comes with the request.
struct Request {
  int64_t timeout_ms;
  uint64_t max_file_bytes, max_dump_bytes, max_child_memory;
};
struct Reply {
  uint64_t ok;
  uint64_t size;
};

bool send_with_fd(int sock, const void* data, size_t size, int fd) {
  iovec iov{const_cast<void*>(data), size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  ssize_t n;
  do {
    n = sendmsg(sock, &msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == ssize_t(size);
}

// Reads the file at `path` in a child of this process, which writes its
// answer into the file `fd`; false unless that child finished cleanly.
bool read_into(const std::string& path, const ReadLimits& limits, int fd) {
  auto work = [&](std::string&) {
    MappedFile file;
    std::string dump;
    return file.open(path, limits.max_file_bytes) && dump_file(file.data(), file.size, dump) &&
           dump.size() <= limits.max_dump_bytes && write_all(fd, dump.data(), dump.size());
  };
  std::string none;
  return run_in_child(work, none, limits);
}

// The helper's loop: one request at a time, each read in a child of its own
// (run_in_child), its answer written into the request's file. Ends when the
// program closes its end, or ends itself.
[[noreturn]] void serve(int sock) {
  for (;;) {
    char buf[sizeof(Request) + 8192];
    iovec iov{buf, sizeof buf};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);
    int fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
        std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    Reply reply{0, 0};
    if (fd >= 0 && size_t(n) > sizeof(Request) && !(msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
      Request req;
      std::memcpy(&req, buf, sizeof req);
      ReadLimits limits;
      limits.timeout_ms = int(std::clamp<int64_t>(req.timeout_ms, 1, 1 << 30));
      limits.max_file_bytes = size_t(req.max_file_bytes);
      limits.max_dump_bytes = size_t(req.max_dump_bytes);
      limits.max_child_memory = size_t(req.max_child_memory);
      const std::string path(buf + sizeof req, size_t(n) - sizeof req);
      struct stat st;
      if (read_into(path, limits, fd) && fstat(fd, &st) == 0) reply = {1, uint64_t(st.st_size)};
    }
    if (fd >= 0) ::close(fd);
    ssize_t w;
    do {
      w = send(sock, &reply, sizeof reply, MSG_NOSIGNAL);
    } while (w < 0 && errno == EINTR);
    if (w != ssize_t(sizeof reply)) _exit(0);
  }
}

struct Helper {
  std::mutex mu;
  pid_t pid = 0;
  int sock = -1;
  pid_t owner = 0;  // the process that started it; a forked copy has none
};

Helper& helper() {
  static auto* h = new Helper;  // never destroyed: a reading thread may outlive main
  return *h;
}

void stop_locked(Helper& h) {
  if (h.sock >= 0) ::close(h.sock);
  if (h.pid > 0) {
    kill(h.pid, SIGKILL);
    while (waitpid(h.pid, nullptr, 0) < 0 && errno == EINTR) {}
  }
  h.sock = -1;
  h.pid = 0;
}

// Whether the helper runs, for this process.
bool running_locked(Helper& h) {
  if (h.sock >= 0 && h.owner != getpid()) {
    ::close(h.sock);  // this copy's end only; the helper stays its starter's
    h.sock = -1;
    h.pid = 0;
  }
  return h.sock >= 0;
}

bool start_locked(Helper& h) {
  if (running_locked(h)) return true;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    ::close(sv[0]);
    ::close(sv[1]);
    return false;
  }
  if (pid == 0) {
    // Keeps nothing of the program's but its end of the socket: an inherited
    // pipe or socket would otherwise stay open as long as the helper lives.
    int sock = fcntl(sv[1], F_DUPFD_CLOEXEC, 100);
    if (sock < 0) _exit(1);
    if (close_range(0, unsigned(sock) - 1, 0) != 0 || close_range(unsigned(sock) + 1, ~0U, 0) != 0) {
      // Kernels before 5.9: one by one.
      const long most = sysconf(_SC_OPEN_MAX);
      for (int fd = 0; fd < (most > 0 ? most : 65536); ++fd)
        if (fd != sock) ::close(fd);
    }
    int null = ::open("/dev/null", O_RDWR);  // takes 0, then 1 and 2
    if (null == 0) {
      dup2(0, 1);
      dup2(0, 2);
    }
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    serve(sock);
  }
  ::close(sv[1]);
  h.pid = pid;
  h.sock = sv[0];
  h.owner = getpid();
  return true;
}

struct Mapping {
  void* at = MAP_FAILED;
  size_t size = 0;
  ~Mapping() {
    if (at != MAP_FAILED) munmap(at, size);
  }
};

// One request to the helper, which runs; false, and the helper stopped, when
// it did not answer.
bool ask_helper(Helper& h, const std::string& path, const ReadLimits& limits, int fd, Reply& reply) {
  std::string msg(sizeof(Request), '\0');
  Request req{limits.timeout_ms, limits.max_file_bytes, limits.max_dump_bytes, limits.max_child_memory};
  std::memcpy(msg.data(), &req, sizeof req);
  msg += path;
  if (!send_with_fd(h.sock, msg.data(), msg.size(), fd)) {
    stop_locked(h);
    return false;
  }
  // The helper stops its child at the time limit; this margin covers the helper itself.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeout_ms + 5000);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    struct pollfd p = {h.sock, POLLIN, 0};
    int n = left.count() > 0 ? poll(&p, 1, int(left.count())) : 0;
    if (n < 0 && errno == EINTR) continue;
    ssize_t got = n > 0 ? recv(h.sock, &reply, sizeof reply, 0) : -1;
    if (got < 0 && errno == EINTR) continue;
    if (got == ssize_t(sizeof reply)) return true;
    stop_locked(h);
    return false;
  }
}

}  // namespace

void start_reader_process() {
  Helper& h = helper();
  std::lock_guard lk(h.mu);
  start_locked(h);
}

pid_t reader_process_id() {
  Helper& h = helper();
  std::lock_guard lk(h.mu);
  return running_locked(h) ? h.pid : 0;
}

bool read_isolated(const std::string& path, std::vector<TableData>& tables, const ReadLimits& limits) {
  tables.clear();
  Helper& h = helper();
  Reply reply{0, 0};
  int fd = memfd_create("zolva-jet-read", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  {
    std::lock_guard lk(h.mu);
    // Without the helper (never started, or gone), the child is forked from
    // this process. A new helper is never forked from here: by now the
    // process has threads, and a lock one of them held at the fork (iconv's,
    // say) would stay locked in the helper for good.
    bool asked = running_locked(h) && ask_helper(h, path, limits, fd, reply);
    if (!asked) {
      ::close(fd);
      fd = memfd_create("zolva-jet-read", MFD_CLOEXEC | MFD_ALLOW_SEALING);
      struct stat st;
      if (fd >= 0 && read_into(path, limits, fd) && fstat(fd, &st) == 0) reply = {1, uint64_t(st.st_size)};
    }
  }
  struct stat st;
  // Sealed, the file can no longer change under the checked tables; the
  // seal also fails while any writable mapping of it is left.
  bool ok = fd >= 0 && reply.ok == 1 && reply.size > 0 && fstat(fd, &st) == 0 && uint64_t(st.st_size) == reply.size &&
            fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
  auto map = std::make_shared<Mapping>();
  if (ok) {
    map->size = size_t(reply.size);
    map->at = mmap(nullptr, map->size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    ok = map->at != MAP_FAILED;
  }
  if (fd >= 0) ::close(fd);
  return ok && decode_dump(static_cast<const char*>(map->at), map->size, map, tables);
}

bool read_in_process(const std::string& path, std::vector<TableData>& tables, const ReadLimits& limits) {
  tables.clear();
  MappedFile file;
  auto dump = std::make_shared<std::string>();
  return file.open(path, limits.max_file_bytes) && dump_file(file.data(), file.size, *dump) &&
         decode_dump(dump->data(), dump->size(), dump, tables);
}

}  // namespace platform::jet::detail
