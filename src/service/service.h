#pragma once
// Requests to the service: the two request forms in the one shared session,
// values in addresses, replies as text and phrase tests.
#include <string>

#include "platform/text.h"

namespace service {

using platform::Bytes;

// Roots of the service and of the product web site (settings), ending in "/".
std::string base_url_setting();
std::string site_root();

// Whole-URL read: the bytes, empty on any failure.
Bytes read_url(const std::string& url);
// Whole-URL read taken as reply text.
std::string read_text(const std::string& url);
// A query value: percent-encoded from its GBK bytes.
std::string enc(const std::string& value);
// Byte-wise, case-sensitive; an empty reply contains nothing.
bool contains(const std::string& reply, const std::string& phrase);

// Creates the request object into the global holder ("MSXML2.XMLHTTP", then
// "Microsoft.XMLHTTP"). When neither can be made shows "创建对象失败" and gives false.
bool create_request_object();
// Synchronous XMLHTTP GET through the global holder: creates the object, sends,
// keeps responseBody and its bytes in the globals. False when no object could be made.
bool xmlhttp_get(const std::string& url, std::string& reply_text);

}  // namespace service
