#pragma once
// A whole program run in the headless run time against the stand-in service,
// with a program folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/globals.h"
#include "app/windows.h"
#include "platform/config.h"
#include "platform/http.h"
#include "platform/shell.h"
#include "platform/xmlhttp.h"
#include "runtime/headless/headless.h"
#include "runtime/runtime.h"
#include "standin/service.h"

namespace testing_support {

namespace fs = std::filesystem;

class ProgramFolder {
 public:
  ProgramFolder() {
    path_ = fs::temp_directory_path() / ("zolva-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    fs::remove_all(path_);
    fs::create_directories(path_ / "Information");
    fs::create_directories(path_ / "Configuration file");
    platform::set_program_folder(path_.string());
    platform::set_setting("windows_directory", (path_ / "windows").string());
  }
  ~ProgramFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string file(const std::string& rel) const { return (path_ / rel).string(); }

 private:
  static int& counter() {
    static int c = 0;
    return c;
  }
  fs::path path_;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start("127.0.0.1", 0);
    platform::set_setting("service_base_url", service.base_url());
    platform::set_setting("product_site_root", service.site_url());
    platform::HttpLimits limits;
    limits.connect_timeout_ms = 1000;
    limits.total_timeout_ms = 3000;
    platform::set_http_limits(limits);
    platform::reset_http_session();
    platform::set_failing_prog_ids({});
    app::reset_globals_release_count();
    service.set_account("abc", "secret");
    // Nothing listens there unless a test starts a chat server on it.
    platform::set_setting("chat_host", "127.0.0.2");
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
    driver = std::make_unique<rt::headless::Driver>();
    driver->start([] {
      app::start_program();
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

  ProgramFolder folder;
  standin::Service service;
  std::unique_ptr<rt::headless::Driver> driver;
};

}  // namespace testing_support
