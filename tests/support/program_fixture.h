#pragma once
// A whole program run in the headless run time against the stand-in service,
// with a program folder of its own; PlayerUiTest signs in and scripts the players.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/globals.h"
#include "platform/config.h"
#include "platform/http.h"
#include "platform/jet/jet.h"
#include "platform/shell.h"
#include "platform/xmlhttp.h"
#include "runtime/engines/standard_engines.h"
#include "program.h"
#include "runtime/headless/headless.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "standin/service.h"
#include "tests/support/loopback.h"
#include "tests/support/program_setup.h"
#include "tests/support/scripted_player.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

namespace fs = std::filesystem;

class ProgramFolder {
 public:
  ProgramFolder() {
    prepare_program_folder(dir_.path());
    platform::set_setting("windows_directory", (dir_.path() / "windows").string());
  }
  const fs::path& path() const { return dir_.path(); }
  std::string file(const std::string& rel) const { return dir_.file(rel); }

 private:
  TempDir dir_;
};

// The program forks its database reader's helper before it has threads; a test
// process does the same at its first program fixture, before any of its threads
// exist, so that no read forks from a process whose other threads may hold a lock.
struct ReaderHelperStarted {
  ReaderHelperStarted() {
    static const bool started = (platform::jet::start_reader(), true);
    (void)started;
  }
};

class ProgramTest : public ::testing::Test {
  ReaderHelperStarted reader_helper_;

 protected:
  void SetUp() override {
    use_standin_service(service, chat_unreachable.address());
    platform::HttpLimits limits;
    limits.connect_timeout_ms = 1000;
    limits.total_timeout_ms = 3000;
    platform::set_http_limits(limits);
    platform::reset_http_session();
    platform::set_failing_prog_ids({});
    app::reset_globals_release_count();
    platform::set_setting("chat_connect_timeout_ms", "500");
  }
  void TearDown() override {
    driver.reset();
    service.stop();
  }

  // Starts a program run (a new Driver: a fresh process, as far as the program knows).
  rt::headless::Driver& start_program() {
    driver.reset();
    platform::reset_http_session();
    driver = std::make_unique<rt::headless::Driver>(runtime);
    rt::register_standard_engines(runtime);
    driver->start([] {
      program::start();
      return 1;
    });
    return *driver;
  }
  rt::headless::Driver& d() { return *driver; }

  // Types account and password, sets "记住密码", presses "登录".
  void sign_in(const std::string& account, const std::string& password, bool remember) {
    d().type("login_window", "账号输入框", account);
    d().type("login_window", "密码输入框", password);
    bool checked = d().unit("login_window", "选择框2").checked();
    if (checked != remember) d().click("login_window", "选择框2");
    d().click("login_window", "按钮1");
  }
  int requests_to(const std::string& qpvx) {
    int n = 0;
    for (auto& r : service.log())
      if (r.param("QPvx") == qpvx) ++n;
    return n;
  }

  // First made and last gone: what the program handed to the run time goes with the test.
  rt::Services runtime;
  ProgramFolder folder;
  LoopbackHost chat_unreachable;  // the chat host unless a test starts a server of its own
  standin::Service service;
  std::unique_ptr<rt::headless::Driver> driver;
};

class PlayerUiTest : public ProgramTest {
 protected:
  rt::Window& main() {
    rt::Window* w = d().window("main_window");
    if (!w) throw std::runtime_error("no main window");
    return *w;
  }
  rt::Unit& unit(const std::string& name) { return main().unit(name); }
  void open_main() {
    start_program();
    sign_in("abc", "secret", false);
    ASSERT_NE(d().window("main_window"), nullptr);
  }
  // The engine behind a unit, made now if the program has not used it yet.
  ScriptedPlayer& engine(const std::string& player) {
    d().gui([&] { rt::player_engine(unit(player)); });
    ScriptedPlayer* p = players[player];
    if (!p) throw std::runtime_error("no engine for " + player);
    return *p;
  }
  void push(int state) {
    ScriptedPlayer& p = engine("播放器1");
    d().gui([&] { p.push(state); });
  }

  ScriptedPlayers players{runtime};
};

}  // namespace testing_support
