#include "platform/text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Converts with iconv straight into the result, grown only when it is full; on an
// invalid sequence writes `bad` and skips one input byte.
std::string convert(std::string_view in, const char* to, const char* from, std::string_view bad) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  // GBK to UTF-8 grows by half at most, UTF-8 to GBK not at all: one pass fills it.
  out.resize(in.size() + in.size() / 2 + 16);
  size_t used = 0;
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  auto room_for = [&](size_t n) {
    if (out.size() - used < n) out.resize(std::max(out.size() * 2, used + n));
  };
  for (bool flushing = false;;) {
    char* dst = out.data() + used;
    size_t room = out.size() - used;
    size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &room) : iconv(cd, &src, &left, &dst, &room);
    used = static_cast<size_t>(dst - out.data());
    if (r != static_cast<size_t>(-1)) {
      if (flushing) break;
      flushing = true;  // the whole input went: write any pending shift state
      continue;
    }
    if (errno == E2BIG) {
      room_for(out.size());
      continue;
    }
    if (flushing) break;
    // EILSEQ or EINVAL (truncated at the end): replace one byte and go on.
    room_for(bad.size());
    std::copy(bad.begin(), bad.end(), out.begin() + static_cast<std::ptrdiff_t>(used));
    used += bad.size();
    ++src;
    --left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(used);
  iconv_close(cd);
  return out;
}

char* put_utf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// GB18030 bytes that stand alone (ASCII, and what else iconv takes as one byte) and
// two-byte codes (lead 0x81..0xFE, trail 0x40..0xFE) to their characters, asked of
// iconv itself once, so that the fast path reads every byte as iconv does; 0 where
// iconv refuses. Four-byte codes are rare in chat and go to iconv one by one.
struct GbkTable {
  std::array<char32_t, 256> single{};
  std::array<char32_t, 126 * 191> pair{};
  // For every two bytes that start a code: what to write and how far to go, ready to
  // copy. Bits 0-23 hold up to three UTF-8 bytes, 24-25 their count, 26-27 the bytes
  // read (one for ASCII, two for a pair); 0 sends the code the slow way (four bytes, and
  // anything that writes more than half again as much as it reads, a refused byte say).
  std::vector<std::uint32_t> step = std::vector<std::uint32_t>(65536);
};

std::uint32_t packed_step(char32_t cp, std::uint32_t read) {
  char bytes[4] = {};
  const auto n = static_cast<std::uint32_t>(put_utf8(bytes, cp) - bytes);
  std::uint32_t packed = 0;
  for (std::uint32_t k = 0; k < n; ++k)
    packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])) << (8 * k);
  if (2 * n > 3 * read) return 0;  // a refused byte grows threefold: the slow path makes room for it
  return packed | (n << 24) | (read << 26);
}

char32_t ask_iconv(iconv_t cd, const unsigned char* bytes, size_t n) {
  char32_t cp = 0;
  char* src = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
  char* dst = reinterpret_cast<char*>(&cp);
  size_t left = n, room = sizeof cp;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1) || left != 0 || room != 0) return 0;
  return cp;
}

const GbkTable& gbk_table() {
  static const GbkTable table = [] {
    GbkTable t;
    iconv_t cd = iconv_open("UTF-32LE", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return t;
    for (unsigned b = 0; b < 256; ++b) {
      unsigned char one[1] = {static_cast<unsigned char>(b)};
      t.single[b] = ask_iconv(cd, one, 1);
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        unsigned char two[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
        t.pair[(lead - 0x81) * 191 + (trail - 0x40)] = ask_iconv(cd, two, 2);
      }
    for (unsigned first = 0; first < 256; ++first)
      for (unsigned second = 0; second < 256; ++second) {
        std::uint32_t& step = t.step[first << 8 | second];
        const bool lead = first >= 0x81 && first <= 0xFE;
        if (first < 0x80) {
          step = packed_step(first, 1);
        } else if (lead && second >= 0x40 && second <= 0xFE) {
          const char32_t cp = t.pair[(first - 0x81) * 191 + (second - 0x40)];
          step = cp == 0 ? packed_step(0xFFFD, 1) : cp < 0x10000 ? packed_step(cp, 2) : 0;
        } else if (lead && second >= 0x30 && second <= 0x39) {
          step = 0;  // four bytes
        } else {
          const char32_t cp = t.single[first];
          step = cp == 0 ? packed_step(0xFFFD, 1) : cp < 0x10000 ? packed_step(cp, 1) : 0;
        }
      }
    iconv_close(cd);
    return t;
  }();
  return table;
}

// One converter a thread for the four-byte codes: a delivery cut inside a pair looks like
// one, so opening a converter per delivery would cost more than the delivery.
iconv_t four_byte_converter() {
  struct Converter {
    iconv_t cd = iconv_open("UTF-32LE", "GB18030");
    ~Converter() {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  };
  thread_local Converter converter;
  return converter.cd;
}

// One code the table does not take (a four-byte code, a refused byte, a byte at the
// very end): as iconv reads it. Returns the bytes read.
size_t decode_one(const GbkTable& t, const unsigned char* p, size_t n, char*& o) {
  const unsigned char c = p[0];
  if (c < 0x80) {
    *o++ = static_cast<char>(c);
    return 1;
  }
  char32_t cp = 0;
  size_t used = 1;
  if (c >= 0x81 && c <= 0xFE && n >= 2 && p[1] >= 0x40 && p[1] <= 0xFE) {
    cp = t.pair[(c - 0x81) * 191 + (p[1] - 0x40)];
    used = 2;
  } else if (c >= 0x81 && c <= 0xFE && n >= 4 && p[1] >= 0x30 && p[1] <= 0x39) {
    iconv_t four = four_byte_converter();
    if (four != reinterpret_cast<iconv_t>(-1)) cp = ask_iconv(four, p, 4);
    used = 4;
  } else {
    cp = t.single[c];
  }
  if (cp == 0) {  // as iconv refuses it: one replacement character for one byte
    o = put_utf8(o, 0xFFFD);
    return 1;
  }
  o = put_utf8(o, cp);
  return used;
}

// GB18030 -> UTF-8 by the table, straight into the result: chat floods arrive in megabytes.
// ASCII goes eight bytes at a time; a two-byte code is one look-up and one four-byte store.
std::string decode_gbk(std::string_view in) {
  // The table costs some 24,000 iconv calls: it is made at the first byte outside ASCII,
  // so text that is ASCII throughout (the short replies at the login window) never makes it.
  const GbkTable* table = nullptr;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  // The table's steps never write more than half as much again as they read, and every
  // store writes at most eight bytes ahead; only the slow path can write more, and it
  // makes room first.
  constexpr size_t slack = 16;
  auto room_for_rest = [n](size_t i) { return (n - i) + (n - i) / 2 + slack; };
  std::string out;
  out.resize(room_for_rest(0));
  char* o = out.data();
  char* limit = out.data() + out.size();
  constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
  size_t i = 0;
  while (i < n) {
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      std::memcpy(o, &word, 8);  // as ASCII as far as it goes; the rest is overwritten
      const std::uint64_t high = word & high_bits;
      if (high == 0) {
        o += 8;
        i += 8;
        continue;
      }
      const auto ascii = static_cast<size_t>(__builtin_ctzll(high) >> 3);  // little-endian: the first byte is lowest
      o += ascii;
      i += ascii;
    } else if (p[i] < 0x80) {
      *o++ = static_cast<char>(p[i++]);
      continue;
    }
    if (!table) table = &gbk_table();
    const GbkTable& t = *table;
    // A run of two-byte codes: each reads two bytes, so no look-up waits for the one before.
    while (i + 1 < n) {
      const std::uint32_t step = t.step[static_cast<unsigned>(p[i]) << 8 | p[i + 1]];
      if ((step >> 26) != 2) break;  // from a byte of 0x80 or more the table takes pairs only
      std::memcpy(o, &step, 4);
      o += (step >> 24) & 3;
      i += 2;
      if (i >= n || p[i] < 0x80) break;
    }
    if (i >= n || p[i] < 0x80) continue;
    // What the table does not take: a four-byte code, a refused byte, a lead byte at the end.
    const size_t used = static_cast<size_t>(o - out.data());
    if (static_cast<size_t>(limit - o) < room_for_rest(i) + 4) {
      out.resize(used + room_for_rest(i) + 4);
      o = out.data() + used;
      limit = out.data() + out.size();
    }
    i += decode_one(t, p + i, n - i, o);
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string gbk_from_utf8(std::string_view utf8) {
  // ASCII is the same in both: most addresses and values need no converter.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(utf8);
  return convert(utf8, "GB18030", "UTF-8", "?");
}

std::string gbk_page_from_utf8(std::string_view utf8) {
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(utf8);
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return convert(utf8, "GB18030", "UTF-8", "?");
  std::string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    char gbk[8];
    char* src = const_cast<char*>(utf8.data() + i);
    char* dst = gbk;
    size_t left = std::min(len, n - i), room = sizeof gbk;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool one =
        len > 1 && left == len && iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0;
    if (!one) {  // not UTF-8: as gbk_from_utf8 writes it
      out.push_back('?');
      ++i;
      continue;
    }
    const size_t written = static_cast<size_t>(dst - gbk);
    if (written <= 2) {
      out.append(gbk, written);
    } else {
      // Four GB18030 bytes are no GBK: the character as a reference the page's reader decodes.
      char32_t cp = c & (0xFF >> (len + 1));
      for (size_t k = 1; k < len; ++k) cp = cp << 6 | (p[i + k] & 0x3F);
      out += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
    }
    i += len;
  }
  iconv_close(cd);
  return out;
}

std::string utf8_from_gbk(std::string_view gbk) { return decode_gbk(gbk); }

std::string percent_encode_bytes(std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string percent_encode(std::string_view utf8_value) { return percent_encode_bytes(gbk_from_utf8(utf8_value)); }

std::string reply_text(std::string_view bytes) {
  auto nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  return utf8_from_gbk(bytes);
}

std::string reply_text(const Bytes& bytes) {
  return reply_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

double leading_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Digits, one point, an optional sign: strtod alone would also take "inf", hex and exponents.
  size_t j = i;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
  size_t digits_start = j;
  bool point = false;
  while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || (text[j] == '.' && !point))) {
    if (text[j] == '.') point = true;
    ++j;
  }
  std::string_view num = text.substr(i, j - i);
  if (j == digits_start || num == "." || num == "+." || num == "-.") return 0;
  if (num.front() == '+') num.remove_prefix(1);  // from_chars takes no plus sign
  // from_chars reads the same in every locale; strtod takes the decimal point from LC_NUMERIC.
  double value = 0;
  std::from_chars(num.data(), num.data() + num.size(), value, std::chars_format::fixed);
  return value;
}

std::string_view trim_blanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace platform
