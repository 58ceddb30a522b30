#include "jet_writer.h"

#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace jet_writer {
namespace {

constexpr size_t kPage = 4096;
constexpr size_t kDataHeader = 14;       // type, 1, free space, owner, stamp, row count
constexpr size_t kMaxRowsPerPage = 255;  // a row pointer keeps the row number in one byte
constexpr uint32_t kStructTag = 1625;    // repeated at the head of definition blocks
constexpr size_t kInlineMapBytes = 59;   // bitmap of a type 0 map, 64 bytes with its head
constexpr size_t kMapPageBits = (kPage - 4) * 8;
constexpr size_t kMaxNameChars = 64;
// 500000 pages of 4096 bytes are 2,048,000,000 bytes, under 2 GB. A bitmap page covers 32736
// pages, so the highest page falls in slot 15, the last of the 16 that make_map reserves.
constexpr uint32_t kMaxPages = 500000;

enum : uint8_t {
  kTypeInt = 0x03,
  kTypeLong = 0x04,
  kTypeDateTime = 0x08,
  kTypeText = 0x0A,
  kTypeOle = 0x0B,
  kTypeMemo = 0x0C,
};
constexpr uint8_t kFlagFixed = 0x01;
constexpr uint8_t kFlagUpdatable = 0x02;
constexpr uint8_t kExtCompressedUnicode = 0x01;
constexpr uint16_t kGeneralSortOrder = 1033;

// Catalog ids of the three system containers and the flag of system objects.
constexpr int32_t kRootId = 0x0F000000;
// User tables take their definition page number as id, and kMaxPages keeps that far below these
// ids, so the two ranges cannot meet.
constexpr int32_t kTablesId = 0x0F000001;
constexpr int32_t kDatabasesId = 0x0F000002;
constexpr int32_t kRelationshipsId = 0x0F000003;
constexpr uint32_t kSystemFlag = 0x80000000u;

void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void append16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
std::vector<uint8_t> le32(uint32_t v) {
  std::vector<uint8_t> b(4);
  put32(b.data(), v);
  return b;
}
std::vector<uint8_t> le16(uint16_t v) {
  std::vector<uint8_t> b(2);
  put16(b.data(), v);
  return b;
}
std::vector<uint8_t> le_double(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  std::vector<uint8_t> b(8);
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(bits >> (8 * i));
  return b;
}

// Strict UTF-8 to UTF-16; false on malformed input.
bool utf8_to_utf16(const std::string& s, std::u16string& out) {
  out.clear();
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point each length may hold: C0 80 decodes to 0, below 0x80, and is refused as
    // a longer form than needed. Surrogates and values above 0x10FFFF are refused too.
    static const uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // U+1F600 less 0x10000 is 0xF600, which gives D83D and DE00. Such a character counts as two
    // wherever the length of the UTF-16 text is compared with a limit.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += len;
  }
  return true;
}

// Jet compares object names without regard to letter case.
bool same_name(const std::string& a, const std::string& b) {
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
  };
  return lower(a) == lower(b);
}

std::vector<uint8_t> ucs2(const std::u16string& u) {
  std::vector<uint8_t> b;
  b.reserve(u.size() * 2);
  for (char16_t c : u) append16(b, uint16_t(c));
  return b;
}

// Jet 4 text: the compressed form (FF FE, then one byte per character whose
// high byte is zero, a zero byte switching modes) when it is shorter than
// plain UCS-2. A character whose low byte is zero would read as a mode
// switch, so such a text is always stored plain.
bool encode_text(const std::u16string& u, std::vector<uint8_t>& out) {
  bool compressible = std::none_of(u.begin(), u.end(), [](char16_t c) { return (c & 0xFF) == 0; });
  if (compressible) {
    // The two-byte mark must pay for itself: "abc" takes 5 bytes against 6 and is stored
    // compressed, while "ab" takes 4 against 4 and stays plain. An empty text has size 2 against 0
    // and u[0] reads as the terminating zero, so it becomes zero bytes.
    std::vector<uint8_t> c = {0xFF, 0xFE};
    bool narrow = true;
    for (char16_t ch : u) {
      bool fits = ch < 0x100;
      // The zero byte is written only where the width changes, so a run of wide characters costs
      // one switch: in this form "a电" is 61 00 35 75 after the mark.
      if (fits != narrow) {
        c.push_back(0);
        narrow = fits;
      }
      c.push_back(uint8_t(ch));
      if (!fits) c.push_back(uint8_t(ch >> 8));
    }
    // Plain text starting with FF FE would be taken for the compressed form,
    // so such a text is stored compressed even when that is longer.
    if (c.size() < u.size() * 2 || u[0] == 0xFEFF) {
      out = std::move(c);
      return true;
    }
  }
  // Reached with U+FEFF in front only when some character has a zero low byte, so neither form
  // would read back correctly.
  if (!u.empty() && u[0] == 0xFEFF) return false;
  out = ucs2(u);
  return true;
}

// Column of a table as stored: user columns and the catalog's alike.
struct ColDef {
  std::string name;
  uint8_t type;
  uint16_t length;  // bytes; 0 for memo and OLE
  uint16_t sort_order = 0;
  // encode_row and fill_tdef_page both split the columns by this test, so a stored row and its
  // definition agree on where each value lies.
  bool fixed() const { return type == kTypeInt || type == kTypeLong || type == kTypeDateTime; }
};

using Bytes = std::vector<uint8_t>;
using EncodedRow = std::vector<std::optional<Bytes>>;

struct Layout {
  std::string name;
  bool system = false;
  std::vector<ColDef> cols;
  std::vector<Bytes> rows;                 // encoded rows in stored order
  std::vector<std::vector<size_t>> pages;  // row indexes per data page
  uint32_t tdef_page = 0;
  uint32_t first_data_page = 0;
  size_t usage_row = 0;
  size_t free_row = 0;
};

// Jet 4 row: column count, fixed columns, variable data, end offset,
// variable offsets in reverse, variable count, null mask (1 = has a value).
Bytes encode_row(const std::vector<ColDef>& cols, const EncodedRow& cells) {
  // A row of long 7 and plain text "ab" is 02 00, 07 00 00 00, 61 00 62 00, then end offset 0A 00,
  // text offset 06 00, variable count 01 00 and mask 03: 17 bytes.
  Bytes r;
  append16(r, uint16_t(cols.size()));
  for (size_t i = 0; i < cols.size(); ++i) {
    if (!cols[i].fixed()) continue;
    if (cells[i]) {
      r.insert(r.end(), cells[i]->begin(), cells[i]->end());
    } else {
      // A null still takes its full width, so the fixed columns after it keep the offsets given in
      // the definition.
      r.insert(r.end(), cols[i].length, 0);
    }
  }
  std::vector<uint16_t> offsets;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].fixed()) continue;
    // A null variable column gets an offset too and has length zero like an empty text; only the
    // mask tells them apart. A row too long for 16-bit offsets is also too long for a page, and
    // pack_rows refuses it.
    offsets.push_back(uint16_t(r.size()));
    if (cells[i]) r.insert(r.end(), cells[i]->begin(), cells[i]->end());
  }
  append16(r, uint16_t(r.size()));
  for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) append16(r, *it);
  append16(r, uint16_t(offsets.size()));
  Bytes mask((cols.size() + 7) / 8, 0);
  for (size_t i = 0; i < cols.size(); ++i)
    if (cells[i]) mask[i / 8] |= uint8_t(1u << (i % 8));
  r.insert(r.end(), mask.begin(), mask.end());
  return r;
}

// Distributes rows over data pages in order.
bool pack_rows(Layout& t, std::string& error) {
  size_t used = kDataHeader;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    // Each row also needs a 2-byte entry in the offset table, so the longest row that fits is 4096
    // - 14 - 2 = 4080 bytes.
    size_t need = t.rows[i].size() + 2;
    if (kDataHeader + need > kPage) {
      error = "table " + t.name + ": row " + std::to_string(i + 1) + " is too long for one page";
      return false;
    }
    // A page is opened only when a row needs one, so a table without rows gets no data page.
    if (t.pages.empty() || used + need > kPage || t.pages.back().size() >= kMaxRowsPerPage) {
      t.pages.emplace_back();
      used = kDataHeader;
    }
    t.pages.back().push_back(i);
    used += need;
  }
  return true;
}

// Rows are laid from the page end downwards while their offsets grow up from the header. Rows of
// 20 and 30 bytes get offsets 4076 and 4046, and the free space is 4046 - 18 = 4028. pack_rows has
// made sure that the two sides do not meet.
void fill_data_page(uint8_t* pg, const Layout& t, const std::vector<size_t>& rows) {
  pg[0] = 0x01;
  pg[1] = 0x01;
  put32(pg + 4, t.tdef_page);
  put16(pg + 12, uint16_t(rows.size()));
  size_t end = kPage;
  for (size_t k = 0; k < rows.size(); ++k) {
    const Bytes& r = t.rows[rows[k]];
    end -= r.size();
    std::memcpy(pg + end, r.data(), r.size());
    put16(pg + kDataHeader + 2 * k, uint16_t(end));
  }
  put16(pg + 2, uint16_t(end - (kDataHeader + 2 * rows.size())));
}

// The definition is built in b and copied at the end, since its length is known only then: a
// 63-byte head, 25 bytes per column, the column names, then the closing mark. Names are converted
// unchecked because encode_user_table has already checked those of user tables.
bool fill_tdef_page(uint8_t* pg, const Layout& t, std::string& error) {
  Bytes b(63, 0);
  b[0] = 0x02;
  b[1] = 0x01;
  put32(&b[12], kStructTag);
  put32(&b[16], uint32_t(t.rows.size()));
  b[40] = t.system ? 0x53 : 0x4E;
  uint16_t nvar = uint16_t(std::count_if(t.cols.begin(), t.cols.end(), [](const ColDef& c) { return !c.fixed(); }));
  put16(&b[41], uint16_t(t.cols.size()));
  put16(&b[43], nvar);
  put16(&b[45], uint16_t(t.cols.size()));
  // A map is named by page 1 and its row in the low byte: row 3 gives 0x0103. build allows at most
  // 255 maps, so the row fits the byte.
  put32(&b[55], (1u << 8) | uint32_t(t.usage_row));
  put32(&b[59], (1u << 8) | uint32_t(t.free_row));
  // Two counters run separately, in the same column order as encode_row. In the catalog Id is at
  // offset 0, ParentId at 4, Type at 8 and DateCreate at 10, while Name, Database and Connect are
  // variable columns 0, 1 and 2.
  uint16_t fixed_offset = 0, var_index = 0;
  for (size_t i = 0; i < t.cols.size(); ++i) {
    const ColDef& c = t.cols[i];
    uint8_t blk[25] = {};
    blk[0] = c.type;
    put32(blk + 1, kStructTag);
    put16(blk + 5, uint16_t(i));
    put16(blk + 9, uint16_t(i));
    if (c.type == kTypeText || c.type == kTypeMemo) {
      put16(blk + 11, c.sort_order);
      blk[16] = kExtCompressedUnicode;
    }
    blk[15] = kFlagUpdatable | (c.fixed() ? kFlagFixed : 0);
    if (c.fixed()) {
      put16(blk + 21, fixed_offset);
      fixed_offset = uint16_t(fixed_offset + c.length);
    } else {
      put16(blk + 7, var_index++);
    }
    put16(blk + 23, c.length);
    b.insert(b.end(), blk, blk + 25);
  }
  for (const ColDef& c : t.cols) {
    std::u16string u;
    utf8_to_utf16(c.name, u);
    Bytes name = ucs2(u);
    append16(b, uint16_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
  }
  append16(b, 0xFFFF);  // no long-value column usage maps follow
  if (b.size() > kPage) {
    error = "table " + t.name + ": definition does not fit one page";
    return false;
  }
  // The stored length leaves out the first 8 bytes, and the free space is lowered by 8 as well,
  // but not below zero. A table with the single column "id" has 96 bytes, so 88 is stored here and
  // 3992 as free space.
  put32(&b[8], uint32_t(b.size() - 8));
  put16(&b[2], uint16_t(kPage - b.size() >= 8 ? kPage - b.size() - 8 : 0));
  std::memcpy(pg, b.data(), b.size());
  return true;
}

void rc4(const uint8_t* key, size_t key_len, uint8_t* data, size_t len) {
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % key_len]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  for (size_t n = 0, i = 0, j = 0; n < len; ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    data[n] ^= s[(s[i] + s[j]) & 0xFF];
  }
}

void fill_header_page(uint8_t* pg, const Options& o) {
  pg[1] = 0x01;
  std::memcpy(pg + 4, "Standard Jet DB", 15);
  pg[0x14] = 0x01;  // Jet 4
  // The area from 0x18 is stored RC4-masked with a fixed key.
  put16(pg + 0x3C, 936);  // code page of the creating system
  // 0x3E: database key, zero = pages not encrypted.
  // 0x42: password, 40 bytes, masked with the creation date: an empty
  // password is stored as the mask itself.
  uint8_t mask[4];
  // Only whole days count: floor drops the time of day, and the signed step keeps a date before
  // day zero from an undefined conversion.
  put32(mask, uint32_t(int32_t(std::floor(o.creation_date))));
  for (int i = 0; i < 40; ++i) pg[0x42 + i] = mask[i % 4];
  put16(pg + 0x6E, o.sort_order);  // default sort order, variant 0, version 0
  Bytes date = le_double(o.creation_date);
  std::memcpy(pg + 0x72, date.data(), 8);
  static const uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
  // This must come last: the 128 bytes from 0x18 to 0x97 hold the code page, password, sort order
  // and date written above, and a field written later would stay unmasked.
  rc4(key, 4, pg + 0x18, 128);
}

// A usage map row: type 0 holds the bitmap inline from a start page; type 1
// points to bitmap pages, each covering kMapPageBits pages from its index.
struct MapRow {
  Bytes bytes;
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> bitmap_pages;  // slot, pages to mark
};

// Marks count consecutive pages from first. With no pages the start is stored as 0, since first
// may then be the number of a page that belongs to the next table.
MapRow make_map(uint32_t first, uint32_t count) {
  MapRow m;
  if (count <= kInlineMapBytes * 8) {
    m.bytes.assign(5 + kInlineMapBytes, 0);
    put32(&m.bytes[1], count ? first : 0);
    for (uint32_t i = 0; i < count; ++i) m.bytes[5 + i / 8] |= uint8_t(1u << (i % 8));
    return m;
  }
  // One type byte and 16 slots of 4 bytes. The slots stay zero until build gives the bitmap pages
  // their numbers.
  m.bytes.assign(1 + 4 * 16, 0);
  m.bytes[0] = 0x01;
  for (uint32_t p = first; p < first + count; ++p) {
    // Slots go by absolute page number: of 1000 pages from 32000, those up to 32735 fall in slot 0
    // and the rest in slot 1. Pages come in rising order, so only the last entry needs to be
    // compared.
    uint32_t slot = uint32_t(p / kMapPageBits);
    if (m.bitmap_pages.empty() || m.bitmap_pages.back().first != slot) m.bitmap_pages.push_back({slot, {}});
    m.bitmap_pages.back().second.push_back(p);
  }
  return m;
}

bool encode_user_table(const Table& in, const Options& o, Layout& t, std::string& error) {
  t.name = in.name;
  if (in.columns.empty() || in.columns[0].type != ColumnType::long_integer) {
    error = "table " + in.name + ": the first column must be a long integer";
    return false;
  }
  for (size_t i = 0; i < in.columns.size(); ++i) {
    const Column& c = in.columns[i];
    std::u16string u;
    if (c.name.empty() || !utf8_to_utf16(c.name, u) || u.size() > kMaxNameChars) {
      error = "table " + in.name + ": bad column name \"" + c.name + "\"";
      return false;
    }
    for (size_t k = 0; k < i; ++k)
      if (same_name(in.columns[k].name, c.name)) {
        error = "table " + in.name + ": column " + c.name + " given twice";
        return false;
      }
    if (i > 0 && c.type != ColumnType::text) {
      error = "table " + in.name + ": column " + c.name + " must be text";
      return false;
    }
    if (c.type == ColumnType::text && (c.max_chars < 1 || c.max_chars > 255)) {
      error = "table " + in.name + ": column " + c.name + " must hold 1 to 255 characters";
      return false;
    }
    if (c.type == ColumnType::long_integer)
      t.cols.push_back({c.name, kTypeLong, 4});
    else
      t.cols.push_back({c.name, kTypeText, uint16_t(c.max_chars * 2), o.sort_order});
  }
  for (size_t r = 0; r < in.rows.size(); ++r) {
    const Row& row = in.rows[r];
    std::string where = "table " + in.name + ", row " + std::to_string(r + 1);
    if (row.size() != in.columns.size()) {
      error =
          where + ": " + std::to_string(row.size()) + " values for " + std::to_string(in.columns.size()) + " columns";
      return false;
    }
    EncodedRow cells(row.size());
    for (size_t i = 0; i < row.size(); ++i) {
      if (!row[i]) continue;
      const std::string& v = *row[i];
      if (i == 0) {
        int32_t n = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (v.empty() || ec != std::errc() || p != v.data() + v.size()) {
          error = where + ": \"" + v + "\" is not a long integer";
          return false;
        }
        cells[i] = le32(uint32_t(n));
        continue;
      }
      std::u16string u;
      if (!utf8_to_utf16(v, u)) {
        error = where + ", column " + in.columns[i].name + ": not valid UTF-8";
        return false;
      }
      if (int(u.size()) > in.columns[i].max_chars) {
        error = where + ", column " + in.columns[i].name + ": longer than " + std::to_string(in.columns[i].max_chars) +
                " characters";
        return false;
      }
      Bytes b;
      if (!encode_text(u, b)) {
        error = where + ", column " + in.columns[i].name + ": a text cannot start with U+FEFF";
        return false;
      }
      cells[i] = std::move(b);
    }
    t.rows.push_back(encode_row(t.cols, cells));
  }
  return pack_rows(t, error);
}

Layout catalog_layout() {
  Layout t;
  t.name = "MSysObjects";
  t.system = true;
  t.cols = {
      {"Id", kTypeLong, 4},
      {"ParentId", kTypeLong, 4},
      {"Name", kTypeText, 510, kGeneralSortOrder},
      {"Type", kTypeInt, 2},
      {"DateCreate", kTypeDateTime, 8},
      {"DateUpdate", kTypeDateTime, 8},
      {"Flags", kTypeLong, 4},
      {"Database", kTypeMemo, 0, kGeneralSortOrder},
      {"Connect", kTypeMemo, 0, kGeneralSortOrder},
      {"ForeignName", kTypeText, 510, kGeneralSortOrder},
      {"Lv", kTypeOle, 0},
      {"LvProp", kTypeOle, 0},
      {"LvModule", kTypeOle, 0},
      {"LvExtra", kTypeOle, 0},
  };
  return t;
}

Bytes catalog_row(const Layout& cat, const Options& o, int32_t id, int32_t parent, const std::string& name,
                  int16_t type, uint32_t flags) {
  std::u16string u;
  utf8_to_utf16(name, u);
  Bytes text;
  encode_text(u, text);
  EncodedRow cells(cat.cols.size());
  cells[0] = le32(uint32_t(id));
  cells[1] = le32(uint32_t(parent));
  cells[2] = text;
  cells[3] = le16(uint16_t(type));
  cells[4] = le_double(o.creation_date);
  cells[5] = le_double(o.creation_date);
  cells[6] = le32(flags);
  return encode_row(cat.cols, cells);
}

}  // namespace

bool build(const std::vector<Table>& tables, const Options& options, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  std::vector<Layout> user(tables.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    std::u16string u;
    if (tables[i].name.empty() || !utf8_to_utf16(tables[i].name, u) || u.size() > kMaxNameChars ||
        tables[i].name.rfind("MSys", 0) == 0) {
      error = "bad table name \"" + tables[i].name + "\"";
      return false;
    }
    for (size_t k = 0; k < i; ++k)
      if (same_name(tables[k].name, tables[i].name)) {
        error = "table " + tables[i].name + " given twice";
        return false;
      }
    if (!encode_user_table(tables[i], options, user[i], error)) return false;
  }

  Layout cat = catalog_layout();
  auto catalog_rows = [&] {
    cat.rows.clear();
    cat.rows.push_back(catalog_row(cat, options, kTablesId, kRootId, "Tables", 3, kSystemFlag));
    cat.rows.push_back(catalog_row(cat, options, kDatabasesId, kRootId, "Databases", 3, kSystemFlag));
    cat.rows.push_back(catalog_row(cat, options, kRelationshipsId, kRootId, "Relationships", 3, kSystemFlag));
    cat.rows.push_back(catalog_row(cat, options, 2, kTablesId, "MSysObjects", 1, kSystemFlag));
    for (size_t i = 0; i < user.size(); ++i)
      cat.rows.push_back(catalog_row(cat, options, int32_t(user[i].tdef_page), kTablesId, tables[i].name, 1, 0));
  };
  // The catalog's rows keep their sizes whatever page numbers they hold, so
  // its pages are counted before the tables are placed.
  catalog_rows();
  if (!pack_rows(cat, error)) return false;

  // Pages: 0 header, 1 usage maps, 2 catalog definition, catalog data, then
  // each table's definition and data.
  uint32_t next = 2;
  cat.tdef_page = next++;
  cat.first_data_page = next;
  next += uint32_t(cat.pages.size());
  for (Layout& t : user) {
    t.tdef_page = next++;
    t.first_data_page = next;
    next += uint32_t(t.pages.size());
  }
  // Jet 4 files end at 2 GB; this also bounds the slots of a type 1 map.
  if (next > kMaxPages) {
    error = "the tables do not fit the 2 GB of a Jet 4 file";
    return false;
  }
  catalog_rows();

  // Usage map rows on page 1: the global map of free pages (none), then the
  // owned-pages and free-space maps of every table.
  std::vector<Layout*> all = {&cat};
  for (Layout& t : user) all.push_back(&t);
  std::vector<MapRow> maps = {make_map(0, 0)};
  for (Layout* t : all) {
    t->usage_row = maps.size();
    maps.push_back(make_map(t->first_data_page, uint32_t(t->pages.size())));
    t->free_row = maps.size();
    maps.push_back(make_map(0, 0));
  }
  // Bitmap pages of type 1 maps go at the end of the file.
  for (MapRow& m : maps)
    for (auto& [slot, pages] : m.bitmap_pages) put32(&m.bytes[1 + 4 * slot], next++);
  uint32_t page_count = next;

  size_t map_bytes = kDataHeader;
  for (const MapRow& m : maps) map_bytes += m.bytes.size() + 2;
  if (map_bytes > kPage || maps.size() > kMaxRowsPerPage) {
    error = "too many tables for one usage map page";
    return false;
  }

  out.assign(size_t(page_count) * kPage, 0);
  fill_header_page(&out[0], options);

  uint8_t* mp = &out[kPage];
  mp[0] = 0x01;
  mp[1] = 0x01;
  put16(mp + 12, uint16_t(maps.size()));
  size_t end = kPage;
  for (size_t k = 0; k < maps.size(); ++k) {
    end -= maps[k].bytes.size();
    std::memcpy(mp + end, maps[k].bytes.data(), maps[k].bytes.size());
    put16(mp + kDataHeader + 2 * k, uint16_t(end));
  }
  put16(mp + 2, uint16_t(end - (kDataHeader + 2 * maps.size())));

  for (const MapRow& m : maps)
    for (const auto& [slot, pages] : m.bitmap_pages) {
      uint32_t at = uint32_t(m.bytes[1 + 4 * slot]) | uint32_t(m.bytes[2 + 4 * slot]) << 8 |
                    uint32_t(m.bytes[3 + 4 * slot]) << 16 | uint32_t(m.bytes[4 + 4 * slot]) << 24;
      uint8_t* bp = &out[size_t(at) * kPage];
      bp[0] = 0x05;
      bp[1] = 0x01;
      for (uint32_t p : pages) {
        uint32_t bit = p - slot * uint32_t(kMapPageBits);
        bp[4 + bit / 8] |= uint8_t(1u << (bit % 8));
      }
    }

  for (Layout* t : all) {
    if (!fill_tdef_page(&out[size_t(t->tdef_page) * kPage], *t, error)) {
      out.clear();
      return false;
    }
    for (size_t p = 0; p < t->pages.size(); ++p)
      fill_data_page(&out[size_t(t->first_data_page + p) * kPage], *t, t->pages[p]);
  }
  return true;
}

bool write_file(const std::string& path, const std::vector<Table>& tables, const Options& options, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!build(tables, options, bytes, error)) return false;
  if (!platform::write_whole_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                  platform::WriteMode{0644, false})) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

bool unescape(const std::string& field, Cell& out) {
  if (field == "\\N") {
    out.reset();
    return true;
  }
  std::string s;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      s += field[i];
      continue;
    }
    if (++i == field.size()) return false;
    switch (field[i]) {
      case 't':
        s += '\t';
        break;
      case 'n':
        s += '\n';
        break;
      case '\\':
        s += '\\';
        break;
      default:
        return false;
    }
  }
  out = std::move(s);
  return true;
}

// Empty pieces are kept and even an empty line gives one, so two tabs in a row make an empty field
// and the count can be compared with the columns.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = line.find(sep, start);
    parts.push_back(line.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return parts;
    start = p + 1;
  }
}

}  // namespace

bool parse_source(const std::string& text, std::vector<Table>& tables, std::string& error) {
  tables.clear();
  size_t line_no = 0, pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? text.size() : eol + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A failed parse hands back no tables at all, not those read so far.
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(line_no) + ": " + what;
      tables.clear();
      return false;
    };
    // These tests come before the row case, so a row starting with # or with a keyword is not read
    // as data. A row that build accepts starts with a number or \N and is not affected.
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("table ", 0) == 0) {
      tables.push_back({line.substr(6), {}, {}});
      if (tables.back().name.empty()) return fail("table without a name");
      continue;
    }
    if (line.rfind("column ", 0) == 0) {
      if (tables.empty()) return fail("column before any table");
      // Rows already read have one field per column, so a new column would leave them short.
      if (!tables.back().rows.empty()) return fail("column after the table's rows");
      std::vector<std::string> w = split(line.substr(7), ' ');
      Column c;
      c.name = w[0];
      if (w.size() == 2 && w[1] == "long") {
        c.type = ColumnType::long_integer;
      } else if ((w.size() == 2 || w.size() == 3) && w[1] == "text") {
        c.type = ColumnType::text;
        if (w.size() == 3) {
          auto [p, ec] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), c.max_chars);
          if (ec != std::errc() || p != w[2].data() + w[2].size()) return fail("bad text size \"" + w[2] + "\"");
        }
      } else {
        return fail("expected: column NAME long | column NAME text [SIZE]");
      }
      tables.back().columns.push_back(c);
      continue;
    }
    if (tables.empty() || tables.back().columns.empty()) return fail("row before any column");
    // Splitting comes before unescaping, so an escaped tab inside a value does not make another
    // field.
    std::vector<std::string> fields = split(line, '\t');
    if (fields.size() != tables.back().columns.size())
      return fail(std::to_string(fields.size()) + " fields for " + std::to_string(tables.back().columns.size()) +
                  " columns");
    Row row(fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
      if (!unescape(fields[i], row[i])) return fail("bad escape in field " + std::to_string(i + 1));
    tables.back().rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace jet_writer
