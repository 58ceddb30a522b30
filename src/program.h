#pragma once
// The program put together: every subsystem's routines and the hooks between the layers.

namespace program {

// Binds every subsystem's routines to their names and joins the platform to the run
// time. Once per process: a routine replaced after this (a test's probe) stays replaced.
void register_routines();
// The program's entry: builds the global state, shows the login window and runs
// the message loop; ends the program with exit code 0. Never returns.
[[noreturn]] void start();

}  // namespace program
