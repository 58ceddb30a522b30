#pragma once
// What the account windows share: their addresses, phrase test and texts.
#include <string>

#include "platform/text.h"
#include "runtime/model.h"

namespace account {

// The phrase the service answers every successful EdIt change with, after the
// account's name. An empty name would make any account's success match, so it
// never succeeds.
bool edit_succeeded(const std::string& reply, const std::string& account);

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
