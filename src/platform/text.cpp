#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace platform {
namespace {

// Converts with iconv; on an invalid sequence writes `bad` and skips one input byte.
std::string convert(std::string_view in, const char* to, const char* from, std::string_view bad) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.reserve(in.size() * 2 + 8);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buf[4096];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (truncated at the end): replace one byte and go on.
      out.append(bad);
      ++src;
      --left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* dst = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buf, static_cast<size_t>(dst - buf));
  iconv_close(cd);
  return out;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string gbk_from_utf8(std::string_view utf8) { return convert(utf8, "GB18030", "UTF-8", "?"); }

std::string utf8_from_gbk(std::string_view gbk) {
  return convert(gbk, "UTF-8", "GB18030", "\xEF\xBF\xBD");
}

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
