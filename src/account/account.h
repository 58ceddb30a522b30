#pragma once
// The account windows: profile, password change, renewal, recharge and feedback.
#include "runtime/model.h"

namespace account {

// Binds the routine names the account windows' layouts use.
void register_routines();

// Profile window.
void load_profile(rt::Event& e);
void save_profile(rt::Event& e);
void close_profile_window(rt::Event& e);
void open_change_password_window(rt::Event& e);
void open_renewal_window_on_upgrade_link_press(rt::Event& e);
void open_renewal_window_from_upgrade_link(rt::Event& e);
void open_renewal_window_from_renew_link(rt::Event& e);
void open_recharge_window_from_profile(rt::Event& e);
void recharge_link_press_noop(rt::Event& e);

// Password change window.
void load_change_password_account(rt::Event& e);
void submit_password_change(rt::Event& e);
void close_change_password_window(rt::Event& e);

// Renewal window.
void init_renewal_window(rt::Event& e);
void apply_payment_method(rt::Event& e);
void recompute_renewal_days(rt::Event& e);
void submit_renewal(rt::Event& e);

// Recharge window.
void init_recharge_window(rt::Event& e);
void submit_recharge(rt::Event& e);
void refresh_verification_code(rt::Window& w);

// Feedback window.
void init_feedback_window(rt::Event& e);
void check_and_submit_feedback(rt::Event& e);
void submit_feedback(rt::Event& e);

}  // namespace account
