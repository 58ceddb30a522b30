#include "service/service.h"

#include "app/globals.h"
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

bool create_request_object() {
  auto& g = app::globals();
  g.http_request_object = platform::create_request_object("MSXML2.XMLHTTP");
  if (!g.http_request_object) g.http_request_object = platform::create_request_object("Microsoft.XMLHTTP");
  if (!g.http_request_object) {
    rt::message_box("创建对象失败", 0, "");
    return false;
  }
  return true;
}

bool xmlhttp_get(const std::string& url, std::string& reply_text) {
  if (!create_request_object()) return false;
  auto& g = app::globals();
  g.http_request_object->open("GET", url, false);
  g.http_request_object->send();
  g.http_reply_body = std::int32_t{0};
  g.http_reply_body = g.http_request_object->response_body();
  g.http_reply_bytes = std::get<app::Bytes>(g.http_reply_body);
  reply_text = platform::reply_text(g.http_reply_bytes);
  return true;
}

}  // namespace service
