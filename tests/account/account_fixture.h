#pragma once
// A signed-in program run with the main window up, from which the account windows are
// opened modeless as its menu opens them; User.InI lands in the run's own folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/globals.h"
#include "runtime/runtime.h"
#include "tests/support/program_fixture.h"

namespace account_testing {

namespace fs = std::filesystem;

class AccountTest : public testing_support::PlayerUiTest {
 protected:
  void SetUp() override {
    PlayerUiTest::SetUp();
    old_cwd_ = fs::current_path();
    fs::current_path(folder.path());
  }
  void TearDown() override {
    PlayerUiTest::TearDown();
    fs::current_path(old_cwd_);
  }

  // Signs in (the session the account windows' reads rely on) and clears what that did.
  void signed_in(const std::string& account = "abc", const std::string& password = "secret", bool remember = false) {
    start_program();
    sign_in(account, password, remember);
    ASSERT_NE(d().window("main_window"), nullptr) << "sign-in as " << account;
    service.clear_log();
    d().clear_effects();
  }
  // Opens a window modeless as its main-window opener does, and returns it.
  rt::Window& open(const std::string& window) {
    d().gui([&] { rt::load_modeless(window); });
    rt::Window* w = d().window(window);
    if (!w) throw std::runtime_error("no " + window);
    return *w;
  }
  std::string text(const std::string& window, const std::string& unit) { return d().unit(window, unit).text(); }
  // Requests of one User.Asp operation, in order.
  std::vector<standin::RequestRecord> requests(const std::string& qpvx) {
    std::vector<standin::RequestRecord> out;
    for (auto& r : service.log())
      if (r.param("QPvx") == qpvx) out.push_back(r);
    return out;
  }
  // The logged requests but the main window's statistics worker's, which runs beside.
  std::vector<standin::RequestRecord> window_requests() {
    std::vector<standin::RequestRecord> out;
    for (auto& r : service.log())
      if (r.param("QPvx") != "Ds" && r.param("QPvx") != "DJ" && r.path != "/site/ok/count.asp") out.push_back(r);
    return out;
  }
  int windows_named(const std::string& name) {
    int n = 0;
    d().gui([&] {
      for (auto& w : rt::live_windows()) n += w->name() == name;
    });
    return n;
  }
  // The one message box shown since the last clear, answered.
  rt::headless::MessageRecord only_message() {
    auto m = d().messages();
    EXPECT_EQ(m.size(), 1u);
    if (d().message_pending()) d().answer_message();
    d().clear_effects();
    return m.empty() ? rt::headless::MessageRecord{} : m.front();
  }
  std::string user_ini() const { return (folder.path() / "User.InI").string(); }

 private:
  fs::path old_cwd_;
};

}  // namespace account_testing
