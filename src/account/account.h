#pragma once
// The account windows: profile, password change, renewal, recharge and feedback.

namespace account {

// Binds the routine names the account windows' layouts use.
void register_routines();

}  // namespace account
