#pragma once
// The film page: an HTML page hosting the outside P2P player object, whose URL
// parameter carries the play address. The page is written as GBK bytes to
// "1.htm" in the program folder for every part played.
#include <string>
#include <string_view>

namespace vod {

// The player object's class id; the web view provides its stand-in for it.
inline constexpr std::string_view player_class_id = "F3D0D36F-23F8-4682-A195-74C92B03D4AF";

// The page template (UTF-8), 12 lines joined by CR LF with none after the
// last. "{标题}" stays in the title; "{地址}" stands for the play address.
// `vendor_page` is the player vendor's download page that the object's error
// script offers to open.
std::string vod_page_template(std::string_view vendor_page);

// `text` written as an attribute value: "&", "'", the double quote, "<" and
// ">" become character references, so the value can neither end its quotes
// nor open a tag, and reads back as `text` once the page is parsed.
std::string html_attribute_escape(std::string_view text);

// The page for one address: every "{地址}" of `template_utf8` (letter for
// letter, from the start, no limit) replaced by the escaped address, as GBK
// bytes; a character outside GBK is written as a numeric character reference.
// Nothing else is changed.
std::string vod_page_bytes(std::string_view template_utf8, std::string_view address);

}  // namespace vod
