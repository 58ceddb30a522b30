#pragma once
// Routines of the start-up windows, and their registration by name.
#include "runtime/model.h"

namespace app {

// The program's entry: builds the global state, shows the login window and runs
// the message loop; ends the program with exit code 0. Never returns.
[[noreturn]] void start_program();
// Binds every routine of the program to its name (idempotent).
void register_routines();

void init_login_window(rt::Event& e);
void submit_login(rt::Event& e);
void show_next_login_message(rt::Event& e);
void slide_login_ticker(rt::Event& e);
void resume_login_ticker_slide(rt::Event& e);
void open_clear_data_window(rt::Event& e);

void clear_data_window_created_noop(rt::Event& e);
void clear_saved_login_data(rt::Event& e);
void close_clear_data_window(rt::Event& e);

}  // namespace app
