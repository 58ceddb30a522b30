#pragma once
// Routines of the start-up windows and the session watchdog, and their registration by name.
#include "runtime/model.h"

namespace app {

// Binds the routines of the start-up windows and the session watchdog to their names,
// and registers the release of the windows' own state.
void register_routines();
void release_login_window_state();
void release_process_window_state();

void init_login_window(rt::Event& e);
void submit_login(rt::Event& e);
void show_next_login_message(rt::Event& e);
void slide_login_ticker(rt::Event& e);
void resume_login_ticker_slide(rt::Event& e);
void open_clear_data_window(rt::Event& e);

void clear_data_window_created_noop(rt::Event& e);
void clear_saved_login_data(rt::Event& e);
void close_clear_data_window(rt::Event& e);

// The process-terminator window.
void kill_own_process(rt::Event& e);
void find_process_by_name(rt::Event& e);
void terminate_found_process(rt::Event& e);

// The session watchdog's tick.
void check_login_still_valid(rt::Event& e);

}  // namespace app
