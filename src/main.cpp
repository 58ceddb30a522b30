// The client's executable: the Qt view of the run time, then the program's entry.
#include "app/windows.h"
#include "runtime/qt/qt_backend.h"

int main(int argc, char** argv) {
  rt::qt::install(argc, argv);
  app::start_program();
}
