#pragma once
// Text at the boundaries: inside the program every text is UTF-8; the service,
// the chat server and the settings files speak GBK (we use GB18030, its superset).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Bytes = std::vector<std::uint8_t>;

// UTF-8 -> GB18030 bytes. Characters that cannot be converted become '?'.
std::string gbk_from_utf8(std::string_view utf8);
// UTF-8 -> GBK bytes of an HTML page: a character that GBK cannot hold (what
// GB18030 writes in four bytes, 🎬 say) becomes a numeric character reference
// such as "&#127916;", which a reader of the GBK page decodes to that character.
std::string gbk_page_from_utf8(std::string_view utf8);
// GB18030 bytes -> UTF-8. Invalid sequences become U+FFFD; never throws.
std::string utf8_from_gbk(std::string_view gbk);

// A value for a query: its GBK bytes, RFC 3986 unreserved bytes kept,
// every other byte "%" + two upper-case hex digits.
std::string percent_encode(std::string_view utf8_value);
// Same rule on raw bytes (no conversion).
std::string percent_encode_bytes(std::string_view bytes);

// Reply bytes -> text: cut at the first NUL byte, decoded from GBK.
std::string reply_text(const Bytes& bytes);
std::string reply_text(std::string_view bytes);

// The number at the start of a text, blanks before it skipped; 0 when none.
double leading_number(std::string_view text);

// Trims ASCII blanks (space) at both ends.
std::string_view trim_blanks(std::string_view s);
// Upper-cases ASCII letters only.
std::string ascii_upper(std::string_view s);

}  // namespace platform
