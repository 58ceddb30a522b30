// The client's start-up exactly as its executable runs it, ending the process as
// soon as the login window has been shown.
#include <cstdio>
#include <cstdlib>

#include "program.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
  rt::qt::install(argc, argv);
  program::register_routines();
  const rt::Routine* original = rt::find_routine("init_login_window");
  rt::Routine init = *original;
  rt::register_routine("init_login_window", [init](rt::Event& e) {
    init(e);
    // Runs once the loop is back, after the window has been shown.
    rt::post_to_gui([] {
      std::fflush(nullptr);
      std::_Exit(0);
    });
  });
  program::start();
}
