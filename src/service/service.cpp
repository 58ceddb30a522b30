#include "service/service.h"

#include "platform/config.h"
#include "platform/http.h"
#include "runtime/runtime.h"

namespace service {

std::string base_url_setting() { return platform::setting("service_base_url"); }
std::string site_root() { return platform::setting("product_site_root"); }

namespace {

// The longest each kind of read may take. A healthy service answers these in
// milliseconds; a silent or trickling one is given up after the session's stall
// time (2 s) at most, so the login window, every sign-in step and every watchdog
// tick stay well under the 6 s a person is ever kept waiting.
platform::HttpWait wait_for(Wait wait) {
  switch (wait) {
    case Wait::reply:
      return {3000, true};
    case Wait::picture:
      return {5000, true};
    case Wait::sign_in:
    case Wait::action:
      return {5000, true, true};
    case Wait::poll:
      return {2000, true};
    case Wait::background:
      break;
  }
  return {0, false};
}

}  // namespace

Bytes read_url(const std::string& url, Wait wait) { return platform::http_get(url, wait_for(wait)); }

std::string read_text(const std::string& url, Wait wait) { return platform::reply_text(read_url(url, wait)); }

std::string enc(const std::string& value) { return platform::percent_encode(value); }

bool contains(const std::string& reply, const std::string& phrase) {
  return !phrase.empty() && reply.find(phrase) != std::string::npos;
}

bool create_request_object(std::unique_ptr<platform::XmlHttpRequest>& holder) {
  holder = platform::create_request_object("MSXML2.XMLHTTP");
  if (!holder) holder = platform::create_request_object("Microsoft.XMLHTTP");
  if (!holder) {
    rt::message_box("创建对象失败", 0, "");
    return false;
  }
  return true;
}

bool xmlhttp_get(const RequestHolders& holders, const std::string& url, std::string& reply_text, Wait wait) {
  if (!create_request_object(holders.object)) return false;
  holders.object->set_wait(wait_for(wait));
  holders.object->open("GET", url, false);
  holders.object->send();
  holders.body = std::int32_t{0};
  holders.body = holders.object->response_body();
  holders.bytes = std::get<Bytes>(holders.body);
  reply_text = platform::reply_text(holders.bytes);
  return true;
}

}  // namespace service
