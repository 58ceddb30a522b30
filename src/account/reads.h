#pragma once
// The service reads of one handler, bounded as a group, and the helpers the account
// windows share.
#include <string>

#include "platform/text.h"
#include "runtime/model.h"

namespace account {

// Whole-URL reads made one after another by one handler. A read that gives nothing
// after waiting at least the connect time-out means the service is not answering:
// the handler's later reads then give nothing at once, so a silent service holds a
// window for one time-out per handler rather than one per read.
class Reads {
 public:
  platform::Bytes bytes(const std::string& url);
  std::string text(const std::string& url);
  bool given_up() const { return given_up_; }

 private:
  bool given_up_ = false;
};

// The phrase the service answers every successful EdIt change with, after the
// account's name. An empty name would make any account's success match, so it
// never succeeds.
bool edit_succeeded(const std::string& reply, const std::string& account);

// A modeless window that is open already comes to the front instead of opening twice.
void open_modeless(const std::string& layout);

// User.InI in the process's current directory (plain INI, section 用户信息).
std::string user_ini_path();
inline constexpr const char* user_ini_section = "用户信息";

// A profile value's address: the page follows the root's own slash, so two slashes
// are sent. An empty y gives the login count (no Y key).
std::string profile_value_url(const std::string& y);
// The administrator page for the profile's account (two slashes, as sent).
std::string admin_page_url();
// "普通会员", "VIP 会员" or "超级管理员" for the member types "1", "2", "3".
std::string member_type_text(const std::string& type);

// The text a combo box shows: its current item's, empty when none.
std::string shown_text(const rt::Unit& combo);

}  // namespace account
