#include "account/account.h"
#include "runtime/model.h"

namespace account {
namespace {

// The account windows' layouts are final; their routines are not written yet. Until
// they are, every name the layouts bind is registered here doing nothing, so the
// windows load and show their laid-out texts. This whole file is replaced when the
// routines land.
void not_yet(rt::Event&) {}

}  // namespace

void register_routines() {
  rt::register_routines({
      // Profile window.
      {"load_profile", not_yet},
      {"save_profile", not_yet},
      {"close_profile_window", not_yet},
      {"open_change_password_window", not_yet},
      {"open_renewal_window_on_upgrade_link_press", not_yet},
      {"open_renewal_window_from_upgrade_link", not_yet},
      {"open_renewal_window_from_renew_link", not_yet},
      {"open_recharge_window_from_profile", not_yet},
      {"recharge_link_press_noop", not_yet},
      // Password change window.
      {"load_change_password_account", not_yet},
      {"submit_password_change", not_yet},
      {"close_change_password_window", not_yet},
      // Renewal window.
      {"init_renewal_window", not_yet},
      {"apply_payment_method", not_yet},
      {"recompute_renewal_days", not_yet},
      {"submit_renewal", not_yet},
      // Recharge window.
      {"init_recharge_window", not_yet},
      {"submit_recharge", not_yet},
      // Feedback window.
      {"init_feedback_window", not_yet},
      {"check_and_submit_feedback", not_yet},
      {"submit_feedback", not_yet},
  });
}

}  // namespace account
