#pragma once
// The account windows' own state: the names, member type and renewal they work on.
#include <cstdint>
#include <string>

namespace account {

struct State {
  std::string profile_account_name;
  std::string saved_password_text;
  std::string member_type;  // the profile and the renewal windows
  std::int32_t renewal_days = 0;
  std::int32_t renewal_pay_method = 0;
  std::string renewal_reply;
  std::string password_window_account;
};

// The one instance, made at first use while the program's state is live.
State& state();
// Drops it; register_routines registers this with app for the end of the program.
void release_state();

}  // namespace account
