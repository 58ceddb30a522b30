// Run as "zolva" by the process-terminator test: opens the terminator window in
// the headless run time, which finds this very process by its name and ends it.
// Whatever would run at an orderly end leaves a mark in the folder given: the
// program's exit clean-up, atexit, and a buffered line on stdout.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/globals.h"
#include "program.h"
#include "runtime/headless/headless.h"
#include "runtime/runtime.h"
#include "runtime/services.h"

namespace {
std::string folder;
void mark(const char* name) { std::ofstream(folder + "/" + name) << name; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  folder = argv[1];
  std::atexit([] { mark("atexit"); });
  std::printf("buffered output that an orderly exit flushes\n");
  mark("started");
  rt::Services runtime;
  rt::headless::Driver d{runtime};
  d.start([] {
    program::register_routines();
    app::init_globals();
    rt::register_exit_handler([] { mark("exit_clean_up"); });
    rt::load_modal("process_window");
    mark("window_returned");
    rt::end_program(3);
    return 3;
  });
  // The window did not end this process.
  return 4;
}
