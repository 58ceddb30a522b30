/*
 * Starts the program and connects its parts to the runtime: handler names, the settings lookup and
 * the skin's style sheets. start_program then builds the globals, opens the login window and stays
 * in its wait until that window is destroyed, which happens only after the main window has closed
 * if the login succeeded.
 */
#include "account/account.h"
#include "app/globals.h"
#include "app/windows.h"
#include "live_tv/live_tv.h"
#include "platform/config.h"
#include "platform/skin.h"
#include "runtime/layout.h"
#include "runtime/runtime.h"

namespace app {
namespace {

// Windows whose own subsystems come later stand in with small layouts.
void close_placeholder(rt::Event& e) { rt::destroy_window(*e.window); }

}  // namespace

void register_routines() {
  // Once per process: a routine replaced after this (a test's probe) stays replaced.
  static bool done = false;
  if (done) return;
  // Set before the registration work, so a nested call would return at once.
  done = true;
  rt::register_routines({
      {"init_login_window", init_login_window},
      {"submit_login", submit_login},
      {"show_next_login_message", show_next_login_message},
      {"slide_login_ticker", slide_login_ticker},
      {"resume_login_ticker_slide", resume_login_ticker_slide},
      {"open_clear_data_window", open_clear_data_window},
      {"clear_data_window_created_noop", clear_data_window_created_noop},
      {"clear_saved_login_data", clear_saved_login_data},
      {"close_clear_data_window", close_clear_data_window},
      {"close_placeholder", close_placeholder},
  });
  live_tv::register_routines();
  account::register_routines();
  // The runtime gets settings and skin output through these two callbacks.
  rt::set_setting_resolver([](const std::string& name) { return platform::setting(name); });
  platform::set_skin_sink([](const std::string& css) { rt::backend().apply_style_sheet(css); });
}

// The order matters: handlers must be bound before a window that names them loads, and
// init_login_window uses the globals as soon as the login window is created.
void start_program() {
  register_routines();
  init_globals();
  // Releasing is left to the exit handler, so an end_program call elsewhere, such as the
  // watchdog's, can reach it too.
  rt::register_exit_handler(release_globals);
  auto login = rt::load_modeless("login_window");
  rt::run_until_destroyed(*login);
  rt::end_program(0);
}

}  // namespace app
