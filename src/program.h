#pragma once
// The program put together: every subsystem's routines and the hooks between the layers.

namespace rt {
class Services;
}

namespace program {

// Binds every subsystem's routines to their names, once per process: a routine replaced
// after this (a test's probe) stays replaced. Each call hands the program's hooks to the
// run time that lives now.
void register_routines();
// The program's hooks into the run time: a message box's default caption, the settings
// layouts read, the chat's decoding, and the skin shown by the view.
void hand_down(rt::Services& runtime);
// The program's entry: builds the global state, shows the login window and runs
// the message loop; ends the program with exit code 0. Never returns.
[[noreturn]] void start();

}  // namespace program
