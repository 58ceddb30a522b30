#include "account/account.h"
#include "account/state.h"
#include "app/owned_state.h"
#include "runtime/model.h"

namespace account {

void register_routines() {
  rt::register_routines({
      {"load_profile", load_profile},
      {"save_profile", save_profile},
      {"close_profile_window", close_profile_window},
      {"open_change_password_window", open_change_password_window},
      {"open_renewal_window_on_upgrade_link_press", open_renewal_window_on_upgrade_link_press},
      {"open_renewal_window_from_upgrade_link", open_renewal_window_from_upgrade_link},
      {"open_renewal_window_from_renew_link", open_renewal_window_from_renew_link},
      {"open_recharge_window_from_profile", open_recharge_window_from_profile},
      {"recharge_link_press_noop", recharge_link_press_noop},
      {"load_change_password_account", load_change_password_account},
      {"submit_password_change", submit_password_change},
      {"close_change_password_window", close_change_password_window},
      {"init_renewal_window", init_renewal_window},
      {"apply_payment_method", apply_payment_method},
      {"recompute_renewal_days", recompute_renewal_days},
      {"submit_renewal", submit_renewal},
      {"init_recharge_window", init_recharge_window},
      {"submit_recharge", submit_recharge},
      {"init_feedback_window", init_feedback_window},
      {"check_and_submit_feedback", check_and_submit_feedback},
      {"submit_feedback", submit_feedback},
  });
  app::register_release(release_state);
}

}  // namespace account
