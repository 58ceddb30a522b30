#pragma once
// Requests to the service: the two request forms in the one shared session,
// values in addresses, replies as text and phrase tests.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "platform/text.h"
#include "platform/xmlhttp.h"

namespace service {

using platform::Bytes;

// responseBody of the last XMLHTTP request: the integer 0 until the first reply.
using ReplyVariant = std::variant<std::int32_t, Bytes>;
// The caller's holders of the request object and of the last reply (the program
// keeps them in its globals).
struct RequestHolders {
  std::unique_ptr<platform::XmlHttpRequest>& object;
  ReplyVariant& body;
  Bytes& bytes;
};

// Roots of the service and of the product web site (settings), ending in "/".
std::string base_url_setting();
std::string site_root();

// What a read is for decides how long it may keep its caller waiting. Every read
// is synchronous and most block the GUI thread, so none waits long; a server that
// has just timed out is not waited on again for a while (platform/http.h), except
// by what a person pressed a button for.
enum class Wait {
  reply,       // a short text a window waits for: a version, a count, a name, a phrase
  picture,     // a picture or a text file a window shows
  sign_in,     // the sign-in the person pressed the button for; sent even in a back-off
  action,      // a request a person's press sends (a save, a change, a payment, a
               // message): sent even to a service in its back-off
  poll,        // a timer's repeated check: the next tick asks again
  background,  // a worker thread's read, which no window waits for
};

// Whole-URL read: the bytes, empty on any failure.
Bytes read_url(const std::string& url, Wait wait = Wait::reply);
// Whole-URL read taken as reply text.
std::string read_text(const std::string& url, Wait wait = Wait::reply);
// A query value: percent-encoded from its GBK bytes.
std::string enc(const std::string& value);
// Byte-wise, case-sensitive; an empty reply contains nothing.
bool contains(const std::string& reply, const std::string& phrase);

// Creates the request object into `holder` ("MSXML2.XMLHTTP", then
// "Microsoft.XMLHTTP"). When neither can be made shows "创建对象失败" and gives false.
bool create_request_object(std::unique_ptr<platform::XmlHttpRequest>& holder);
// Synchronous XMLHTTP GET: creates the object into its holder, sends, keeps
// responseBody and its bytes in theirs. False when no object could be made.
bool xmlhttp_get(const RequestHolders& holders, const std::string& url, std::string& reply_text,
                 Wait wait = Wait::reply);

}  // namespace service
