/*
 * Parses a small SELECT dialect into a `Select`, and prepares and matches text for comparison
 * without regard to case. `parse_select` first cuts the statement into tokens, then walks them
 * once from left to right with a single index. Folding has two routes with one outcome: text that
 * passes `folds_by_ascii` is handled here, the rest goes through glib. `LikePattern` does no
 * folding of its own, so the pattern given to `compile` and the text given to `matches` must both
 * have been folded beforehand.
 */
#include "platform/jet/sql.h"

#include <glib.h>

#include <cstdint>
#include <cstring>

namespace platform::jet::detail {
namespace {

// A bracketed `name` is kept apart from a `word` so that it can never be read as a keyword:
// `[from]` is a name, `from` is not.
struct Token {
  enum Kind { word, name, symbol } kind;
  std::string text;  // a word or bracketed name as written; the symbol itself
};

// Bytes from 0x80 up count as name bytes, so UTF-8 names work without brackets; their encoding is
// not checked here.
bool is_name_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool tokenize(std::string_view sql, std::vector<Token>& out) {
  size_t i = 0;
  while (i < sql.size()) {
    unsigned char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '[') {
      size_t close = sql.find(']', i + 1);
      // Refuses an unclosed bracket and the empty name `[]`. The first `]` ends the name, so a
      // name cannot contain one.
      if (close == std::string_view::npos || close == i + 1) return false;
      out.push_back({Token::name, std::string(sql.substr(i + 1, close - i - 1))});
      i = close + 1;
    } else if (is_name_byte(c)) {
      size_t start = i;
      while (i < sql.size() && is_name_byte(sql[i])) ++i;
      out.push_back({Token::word, std::string(sql.substr(start, i - start))});
    } else if (c == '*' || c == ',' || c == '=' || c == '?' || c == ';') {
      out.push_back({Token::symbol, std::string(1, char(c))});
      ++i;
    } else {
      return false;  // quotes and everything else: values come only as parameters
    }
  }
  return true;
}

bool keyword(const Token& t, const char* k) {
  return t.kind == Token::word && g_ascii_strcasecmp(t.text.c_str(), k) == 0;
}

bool reserved(const Token& t) {
  for (const char* k : {"select", "from", "where", "like", "or"})
    if (keyword(t, k)) return true;
  return false;
}

}  // namespace

// Accepts `select * | names from table`, optionally followed by `where` and conditions `column =
// ?` or `column like ?` joined by `or`. Condition k belongs to the k-th `?`. On false, `out` may
// be partly filled and must not be used.
bool parse_select(std::string_view sql, Select& out) {
  out = Select{};
  std::vector<Token> t;
  if (!tokenize(sql, t)) return false;
  // Drops one closing semicolon; a second one, or one elsewhere, fails below because no rule takes
  // it.
  if (!t.empty() && t.back().kind == Token::symbol && t.back().text == ";") t.pop_back();
  size_t i = 0;
  auto at_symbol = [&](const char* s) { return i < t.size() && t[i].kind == Token::symbol && t[i].text == s; };
  auto take_name = [&](std::string& name) {
    // Reserved words need brackets to serve as names: `select [from] from t` parses, `select from
    // from t` does not.
    if (i >= t.size() || t[i].kind == Token::symbol || reserved(t[i])) return false;
    name = t[i++].text;
    return true;
  };

  if (i >= t.size() || !keyword(t[i++], "select")) return false;
  if (at_symbol("*")) {
    out.all_columns = true;
    ++i;
  } else {
    for (;;) {
      out.columns.emplace_back();
      if (!take_name(out.columns.back())) return false;
      if (!at_symbol(",")) break;
      ++i;
    }
  }
  if (i >= t.size() || !keyword(t[i++], "from") || !take_name(out.table)) return false;
  if (i == t.size()) return true;
  // Whatever follows the table must be `where`, so a table alias is refused.
  if (!keyword(t[i++], "where")) return false;
  for (;;) {
    Condition c;
    if (!take_name(c.column) || i >= t.size()) return false;
    if (at_symbol("=")) {
      ++i;
    } else if (keyword(t[i], "like")) {
      c.like = true;
      ++i;
    } else {
      return false;
    }
    if (!at_symbol("?")) return false;
    ++i;
    out.conditions.push_back(std::move(c));
    if (i == t.size()) return true;
    // A trailing `or` passes here and then fails in `take_name`, which finds no token left.
    if (!keyword(t[i++], "or")) return false;
  }
}

namespace {
bool caseless(char32_t c);
}  // namespace

namespace {

// One character of a text that folds_by_ascii: its length in bytes, or 0
// where the text needs glib's folding.
size_t simple_char(const unsigned char* p, size_t left) {
  // The bytes E4 B8 AD give 0x4000 | 0xE00 | 0x2D = 0x4E2D, which is caseless, so the length is 3.
  // Overlong forms and surrogates decode to values outside the caseless blocks and yield 0.
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  if ((b & 0xF0) == 0xE0 && left >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
      caseless(char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F)))
    return 3;
  return 0;
}

}  // namespace

bool folds_by_ascii(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    // Runs of ASCII, the bulk of most texts, a word at a time.
    while (text.size() - i >= 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      // The mask tests the top bit of all eight bytes at once. On a hit, `i` stays at the word's
      // start and the code below advances by one character before words are tried again.
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i == text.size()) break;
    const size_t n = simple_char(p + i, text.size() - i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Call only on text for which `folds_by_ascii` returned true: any non-ASCII byte is taken as the
// start of a complete three-byte character, with no bounds check. Appends to `out` without
// clearing it.
void append_ascii_folded_u32(std::string_view text, std::u32string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? char32_t(b + 32) : char32_t(b));
      ++i;
    } else {
      out.push_back(char32_t(b & 0x0F) << 12 | char32_t(p[i + 1] & 0x3F) << 6 | char32_t(p[i + 2] & 0x3F));
      i += 3;
    }
  }
}

std::string fold(std::string_view text) {
  // Most cells are ASCII and CJK: fold those here, without glib's allocations.
  if (folds_by_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
  }
  // Casefolding requires valid UTF-8, so bad bytes are replaced first. Both results belong to the
  // caller, hence the two `g_free` calls once the text is copied.
  gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
  gchar* folded = g_utf8_casefold(valid, -1);
  std::string s(folded);
  g_free(folded);
  g_free(valid);
  return s;
}

std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  const gchar* p = utf8.data();
  const gchar* end = p + utf8.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // The two values mean an invalid and an incomplete sequence. Skipping just one byte lets
    // decoding resume at the next valid character.
    if (c == gunichar(-1) || c == gunichar(-2)) {
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    out.push_back(char32_t(c));
    p = g_utf8_next_char(p);
  }
  return out;
}

namespace {

// Blocks whose characters have no case folding, so folding leaves them alone:
// CJK radicals to Yi, Hangul syllables, CJK compatibility ideographs.
bool caseless(char32_t c) {
  return (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF);
}

}  // namespace

// Folding can change the number of characters: "ß" becomes "ss", which takes two `_` in a pattern.
std::u32string folded_u32(std::string_view text) {
  if (!folds_by_ascii(text)) return to_u32(fold(text));
  std::u32string out;
  out.reserve(text.size());
  append_ascii_folded_u32(text, out);
  return out;
}

bool LikePattern::Token::accepts(char32_t c) const {
  switch (kind) {
    case literal:
      return c == ch;
    case any_one:
      return true;
    case set: {
      bool in = false;
      for (auto [lo, hi] : ranges) in = in || (c >= lo && c <= hi);
      // For `[!a-c]`, 'b' is in the range and is rejected, while 'x' is outside it and is
      // accepted.
      return in != negated;
    }
    case any_run:
      // `matches` handles `%` itself before it asks a token to accept a character.
      return false;
  }
  return false;
}

// On false, the tokens built before the fault remain, so the pattern must not be matched.
bool LikePattern::compile(std::string_view folded_pattern) {
  tokens_.clear();
  auto token = [](Token::Kind kind, char32_t ch = 0) {
    Token t;
    t.kind = kind;
    t.ch = ch;
    return t;
  };
  std::u32string p = to_u32(folded_pattern);
  for (size_t i = 0; i < p.size(); ++i) {
    char32_t c = p[i];
    if (c == U'%') {
      // Consecutive `%` collapse into one token, as they match the same texts.
      if (tokens_.empty() || tokens_.back().kind != Token::any_run) tokens_.push_back(token(Token::any_run));
    } else if (c == U'_') {
      tokens_.push_back(token(Token::any_one));
    } else if (c == U'[') {
      size_t close = p.find(U']', i + 1);
      if (close == std::u32string::npos) return false;
      std::u32string body = p.substr(i + 1, close - i - 1);
      i = close;
      Token t = token(Token::set);
      if (!body.empty() && body[0] == U'!') {
        t.negated = true;
        body.erase(0, 1);
        if (body.empty()) return false;
      }
      if (body.empty()) continue;  // "[]": no character at all
      for (size_t k = 0; k < body.size(); ++k) {
        // A dash makes a range only with a character on both sides: `[a-f0]` gives a-f and 0,
        // while `[a-]` gives 'a' and '-'. A descending range is refused.
        if (k + 2 < body.size() && body[k + 1] == U'-') {
          if (body[k] > body[k + 2]) return false;
          t.ranges.push_back({body[k], body[k + 2]});
          k += 2;
        } else {
          t.ranges.push_back({body[k], body[k]});
        }
      }
      tokens_.push_back(std::move(t));
    } else {
      tokens_.push_back(token(Token::literal, c));
    }
  }
  return true;
}

bool LikePattern::matches(std::u32string_view s) const {
  // Each token but "%" takes exactly one character, so retrying from the
  // last "%" is enough.
  size_t ti = 0, pi = 0, star = std::string::npos, star_ti = 0;
  // `star` is the last `%` token tried and `star_ti` the text position where its run currently
  // ends. With `%ab` on "aab", 'a' matches, 'b' fails on the second 'a', the run grows to one
  // character and "ab" then matches.
  const size_t n = tokens_.size();
  while (ti < s.size()) {
    if (pi < n && tokens_[pi].kind == Token::any_run) {
      star = pi++;
      star_ti = ti;
    } else if (pi < n && tokens_[pi].accepts(s[ti])) {
      ++pi;
      ++ti;
    } else if (star != std::string::npos) {
      pi = star + 1;
      ti = ++star_ti;
    } else {
      return false;
    }
  }
  while (pi < n && tokens_[pi].kind == Token::any_run) ++pi;
  // With the text used up, only `%` can match nothing; any other token left means failure, and a
  // longer run would leave even fewer characters for it.
  return pi == n;
}

}  // namespace platform::jet::detail
