#include "platform/xmlhttp.h"

#include <mutex>

#include "platform/http.h"

namespace platform {
namespace {

std::mutex failing_mutex;
std::set<std::string> failing_ids;  // upper-cased

// COM matches ProgIDs without regard to letter case.
bool is_known_prog_id(const std::string& upper) { return upper == "MSXML2.XMLHTTP" || upper == "MICROSOFT.XMLHTTP"; }

class SessionRequest final : public XmlHttpRequest {
 public:
  void open(const std::string& method, const std::string& url, bool /*async*/) override {
    // Always synchronous: the callers wait for the reply anyway.
    method_ = ascii_upper(method);
    url_ = url;
    opened_ = true;
    body_.clear();
  }
  void send() override {
    body_.clear();
    // Only GET exists in this program; anything else sends nothing.
    if (!opened_ || method_ != "GET") return;
    body_ = http_get(url_, wait_);
  }
  Bytes response_body() const override { return body_; }
  void set_wait(const HttpWait& wait) override { wait_ = wait; }

 private:
  bool opened_ = false;
  std::string method_;
  std::string url_;
  Bytes body_;
  HttpWait wait_;
};

}  // namespace

std::unique_ptr<XmlHttpRequest> create_request_object(const std::string& prog_id) {
  std::string id = ascii_upper(prog_id);
  if (!is_known_prog_id(id)) return nullptr;
  {
    std::lock_guard lock(failing_mutex);
    if (failing_ids.count(id)) return nullptr;
  }
  return std::make_unique<SessionRequest>();
}

void set_failing_prog_ids(std::set<std::string> prog_ids) {
  std::set<std::string> upper;
  for (const auto& id : prog_ids) upper.insert(ascii_upper(id));
  std::lock_guard lock(failing_mutex);
  failing_ids = std::move(upper);
}

}  // namespace platform
