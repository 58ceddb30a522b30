#include "app/owned_state.h"
#include "app/windows.h"
#include "runtime/runtime.h"

namespace app {
namespace {

// Windows whose own subsystems come later stand in with small layouts.
void close_placeholder(rt::Event& e) { rt::destroy_window(*e.window); }

}  // namespace

void register_routines() {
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
      {"check_login_still_valid", check_login_still_valid},
      {"kill_own_process", kill_own_process},
  });
  register_release(release_login_window_state);
  register_release(release_process_window_state);
}

}  // namespace app
