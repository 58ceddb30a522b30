#pragma once
// The address of one service request: a page, then its parts in order, joined by
// "&" after a "?". A fixed part is sent as written; a key's value is sent
// percent-encoded from its GBK bytes.
//
//   service::Request("User.Asp").fixed("QPvx=LogIn").add("UserName", account).url(base)
//   -> base + "User.Asp?QPvx=LogIn&UserName=%D5%C5"
#include <string>
#include <string_view>

namespace service {

class Request {
 public:
  explicit Request(std::string page) : text_(std::move(page)) {}

  Request& fixed(std::string_view part);
  Request& add(std::string_view key, std::string_view value);

  // Page and parts, as sent after the service's root.
  const std::string& text() const { return text_; }
  std::string url(const std::string& root) const { return root + text_; }

 private:
  void separator();
  std::string text_;
  bool has_parts_ = false;
};

}  // namespace service
