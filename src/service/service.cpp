#include "service/service.h"

#include "platform/config.h"
#include "platform/http.h"
#include "runtime/runtime.h"

namespace service {

std::string base_url_setting() { return platform::setting("service_base_url"); }
std::string site_root() { return platform::setting("product_site_root"); }

Bytes read_url(const std::string& url) { return platform::http_get(url); }

std::string read_text(const std::string& url) { return platform::reply_text(read_url(url)); }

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

bool xmlhttp_get(const RequestHolders& holders, const std::string& url, std::string& reply_text) {
  if (!create_request_object(holders.object)) return false;
  holders.object->open("GET", url, false);
  holders.object->send();
  holders.body = std::int32_t{0};
  holders.body = holders.object->response_body();
  holders.bytes = std::get<Bytes>(holders.body);
  reply_text = platform::reply_text(holders.bytes);
  return true;
}

}  // namespace service
