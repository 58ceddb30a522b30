// Signs in through the real login window: types the account and password, presses
// "登录" against the stand-in service, and waits for the main window with its
// channel tree. Writes screenshots of both windows into the folder given.
// Exit code 0 when every step held.
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "program.h"
#include "platform/config.h"
#include "platform/shell.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/input.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "standin/service.h"
#include "tests/support/qt_steps.h"

namespace {

namespace fs = std::filesystem;
std::string out_dir;
standin::Service* service = nullptr;

using qt_steps::fail;
using qt_steps::shown;
using qt_steps::widget;
auto& steps = qt_steps::steps();
using qt_steps::poll;

}  // namespace

// The copy that " 登入" starts: the program's own executable, with no arguments.
// It shows its login window, notes that in the marker file and ends.
[[noreturn]] void run_as_second_copy(rt::Services& process, int argc, char** argv, const std::string& marker) {
  rt::qt::install(process, argc, argv);
  program::register_routines();
  rt::Routine init = *rt::find_routine("init_login_window");
  rt::register_routine("init_login_window", [init, marker](rt::Event& e) {
    init(e);
    rt::post_to_gui([marker] {
      if (shown("login_window")) std::ofstream(marker) << "login window shown\n";
      std::fflush(nullptr);
      std::_Exit(0);
    });
  });
  QTimer::singleShot(qt_steps::scaled_ms(20000), [] { std::_Exit(3); });
  rt::register_standard_engines(process);
  program::start();
}

int main(int argc, char** argv) {
  // The process's run time, before anything is handed to it.
  rt::Services process;
  const char* marker_env = std::getenv("ZOLVA_SECOND_COPY_MARKER");
  if (argc == 1 && marker_env) run_as_second_copy(process, argc, argv, marker_env);
  if (argc < 2) fail("usage: qt_login_flow OUTPUT_DIR");
  out_dir = argv[1];
  standin::Service svc;
  qt_steps::set_up_program("zolva-qt-flow-", svc);
  service = &svc;
  platform::set_setting("chat_connect_timeout_ms", "300");

  // " 登入" starts this executable again; the end of this run waits for its login window.
  const std::string marker = out_dir + "/second_copy.txt";
  std::remove(marker.c_str());
  setenv("ZOLVA_SECOND_COPY_MARKER", marker.c_str(), 1);
  rt::register_exit_handler([marker] {
    for (int i = 0; i < 300 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!fs::exists(marker)) fail("the second copy showed no login window");
    std::printf("second copy showed its login window\n");
  });

  rt::qt::install(process, argc, argv);
  steps = {
      qt_steps::sign_in_step([] {
        if (rt::find_window("login_window")->unit("账号输入框").text() != "abc") fail("typing did not reach the model");
        rt::qt::save_screenshot(*rt::find_window("login_window"), out_dir + "/login_window.png");
      }),
      {"main window shown", [] { return shown("main_window"); },
       [] {
         if (shown("login_window")) fail("the login window is still shown");
         rt::Window* w = rt::find_window("main_window");
         if (w->unit("列表1").item_count() == 0) fail("the channel tree is empty");
         if (w->unit("标签1").text() != "abc") fail("the saved account is not shown");
         if (w->unit("搜索框").text() != "           频道搜索")
           fail("the search box lost its hint without a person's focus");
         auto* bar = qobject_cast<QScrollBar*>(widget("main_window", "音量滚动条"));
         if (!bar || bar->value() != 100 || bar->maximum() != 100) fail("the volume bar does not stand at full volume");
       }},
      {"screenshot", [] { return true; },
       [] {
         if (!rt::qt::save_screenshot(*rt::find_window("main_window"), out_dir + "/main_window.png"))
           fail("no screenshot");
         std::printf("screenshots in %s\n", out_dir.c_str());
         // Sign in again: the window hides at once, a new copy starts about 1 s later.
         QTimer::singleShot(0, [] { rt::user::choose_menu_item(rt::find_window("main_window")->unit("服务_13")); });
       }},
      {"main window hidden", [] { return !shown("main_window"); }, [] {}},
  };
  QTimer::singleShot(qt_steps::scaled_ms(30000), [] { fail("timed out at step " + qt_steps::waiting_for()); });
  QTimer::singleShot(0, poll);
  // Ends through the program's own end (exit code 0) once the main window is closed.
  rt::register_standard_engines(process);
  program::start();
}
