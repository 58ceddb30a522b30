#pragma once
// The stand-in's account operations: User.Asp's EdIt (profile and password forms), Pass,
// Zhuan and Car, the administrator page, and the product site's feedback page.
//
// Every operation answers as a believable service would for the demo accounts; a test
// may script the whole reply of an operation per account instead (set_reply_for).
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin {

// The one recharge card the stand-in accepts (for any account).
inline constexpr const char* kDemoCardNumber = "1000000001";
inline constexpr const char* kDemoCardPassword = "20261219";

// What the operations need of the service's own state; called with the service's lock held.
struct AccountHost {
  std::function<bool(const std::string& name)> exists;
  std::function<bool(const std::string& name, const std::string& password)> password_ok;
  std::function<void(const std::string& name, const std::string& password)> set_password;
  std::function<std::string(const std::string& key)> value;  // a set_value key: "Yzm", "Grsz&Y=2", ...
};

class AccountOps {
 public:
  // Scripts the reply of `op` ("EdIt", "Pass", "Zhuan" or "Car") for `account`: the
  // reply text (UTF-8, sent as GBK) in place of the worked-out answer, e.g. two phrases
  // at once, or a phrase after another account's name. The account is the session's;
  // without a session, the one the request names. An empty text removes the script.
  // Throws std::invalid_argument for another op.
  void set_reply_for(const std::string& account, const std::string& op, const std::string& utf8_text);

  // Every `msg` the feedback page received, decoded to UTF-8, oldest first.
  std::vector<std::string> feedback_messages() const;

  // The text Pass answers for a new password: derived from it, never the password itself.
  static std::string pass_text(const std::string& utf8_password);

  // The reply body (GBK) when the request is one of these operations, else nullopt.
  // lower_path has no leading slashes; params are decoded to UTF-8, in order.
  std::optional<std::string> answer(const std::string& lower_path,
                                    const std::vector<std::pair<std::string, std::string>>& params,
                                    const std::string& session_account, const AccountHost& host);

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::pair<std::string, std::string>, std::string>> scripts_;  // (account, op) -> text
  std::vector<std::string> feedback_;
};

}  // namespace standin
