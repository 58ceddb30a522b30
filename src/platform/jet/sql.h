// The SQL subset of the database unit and Jet's LIKE patterns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::jet::detail {

struct Condition {
  std::string column;
  bool like = false;  // otherwise "="
};

struct Select {
  std::string table;
  bool all_columns = false;
  std::vector<std::string> columns;
  std::vector<Condition> conditions;  // joined by OR, each against the next parameter
};

// False when the text is not a query of the subset.
bool parse_select(std::string_view sql, Select& out);

// Text as compared: valid UTF-8, case folded.
std::string fold(std::string_view text);

// Whether folding `text` only lowers its ASCII letters: valid UTF-8 of ASCII
// and characters without case (CJK).
bool folds_by_ascii(std::string_view text);

// Appends to_u32(fold(text)) for a text that folds_by_ascii.
void append_ascii_folded_u32(std::string_view text, std::u32string& out);

// A compiled LIKE pattern over folded text.
class LikePattern {
 public:
  // False for an invalid pattern (an unclosed "[", a descending range).
  bool compile(std::string_view folded_pattern);
  bool matches(std::u32string_view folded_text) const;

 private:
  struct Token {
    enum Kind { literal, any_one, any_run, set } kind = literal;
    char32_t ch = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool accepts(char32_t c) const;
  };
  std::vector<Token> tokens_;
};

std::u32string to_u32(std::string_view utf8);

// to_u32(fold(text)) in one pass: text of ASCII and characters without case
// (CJK) is folded here, anything else through fold().
std::u32string folded_u32(std::string_view text);

}  // namespace platform::jet::detail
