// The clear-saved-data window opened from the login window.
#include <gtest/gtest.h>

#include "app/settings_store.h"
#include "tests/support/program_fixture.h"

namespace {

using testing_support::ProgramTest;

// The tests model two runs of the program over one folder: a first run leaves its files there, and
// a second start_program() reads them back.
class ClearDataTest : public ProgramTest {
 protected:
  // Lets the program write its own files through a real sign-in with the password remembered, then
  // quits it. A failed ASSERT here leaves only this helper, not the test that called it.
  void remember_sign_in() {
    start_program();
    sign_in("abc", "secret", true);
    d().click("main_window", "图形按钮9");
    ASSERT_TRUE(d().ended());
  }
  // One remaining file is enough for true, so a false result means all three are gone.
  bool any_login_file() {
    for (const char* f : {"Account.ini", "Save.ini", "Password.ini"})
      if (platform::file_exists(folder.file(std::string("Information/") + f))) return true;
    return false;
  }
};

TEST_F(ClearDataTest, ConfirmDeletesTheFilesEmptiesTheBoxesAndShowsTheDoneState) {
  remember_sign_in();
  start_program();
  ASSERT_EQ(d().unit("login_window", "账号输入框").text(), "abc");
  EXPECT_TRUE(d().press("login_window", "超级链接框3", 1));
  ASSERT_NE(d().window("clear_data_window"), nullptr);
  EXPECT_FALSE(d().click("login_window", "按钮1")) << "the login window takes no input meanwhile";
  EXPECT_TRUE(d().click("clear_data_window", "按钮1"));
  // The window stays open after confirming and changes in place, so this reference holds until 按钮2
  // is clicked below.
  rt::Window& w = *d().window("clear_data_window");
  EXPECT_EQ(w.unit("透明标签3").text(), "提示:您的帐号,密码,配置信息已经被成功清除.");
  EXPECT_FALSE(w.unit("按钮1").visible());
  // 按钮2 cancels before the confirmation and closes after it; the same unit gets a new caption and
  // position once 按钮1 is hidden.
  EXPECT_EQ(w.unit("按钮2").text(), "关闭");
  EXPECT_EQ(w.unit("按钮2").left(), 200);
  EXPECT_EQ(w.unit("按钮2").top(), 72);
  EXPECT_FALSE(any_login_file());
  EXPECT_EQ(d().unit("login_window", "账号输入框").text(), "");
  EXPECT_EQ(d().unit("login_window", "密码输入框").text(), "");
  EXPECT_FALSE(d().unit("login_window", "选择框2").checked());
  EXPECT_TRUE(d().click("clear_data_window", "按钮2"));
  EXPECT_EQ(d().window("clear_data_window"), nullptr);

  // A sign-in in the same run writes the files again; the next run starts empty without it.
  sign_in("abc", "secret", false);
  // Clearing does not switch saving off: Account.ini returns even though this sign-in does not ask
  // to remember the password.
  EXPECT_TRUE(platform::file_exists(folder.file("Information/Account.ini")));
}

TEST_F(ClearDataTest, ConfirmWithNoFilesStillShowsTheDoneState) {
  start_program();
  d().press("login_window", "超级链接框3", 1);
  d().click("clear_data_window", "按钮1");
  EXPECT_EQ(d().unit("clear_data_window", "按钮2").text(), "关闭");
  EXPECT_EQ(d().unit("clear_data_window", "按钮2").left(), 200);
  d().click("clear_data_window", "按钮2");
  // Ends the first run, so that the boxes checked next are filled by a fresh start and not left
  // over from the clearing.
  d().close("login_window");

  start_program();
  EXPECT_EQ(d().unit("login_window", "账号输入框").text(), "");
  EXPECT_FALSE(d().unit("login_window", "选择框2").checked());
}

TEST_F(ClearDataTest, CancelDeletesNothing) {
  remember_sign_in();
  start_program();
  d().press("login_window", "超级链接框3", 1);
  // Before any confirmation this button is the cancel button, so both saved values must survive in
  // the boxes.
  d().click("clear_data_window", "按钮2");
  EXPECT_EQ(d().window("clear_data_window"), nullptr);
  EXPECT_EQ(d().unit("login_window", "账号输入框").text(), "abc");
  EXPECT_EQ(d().unit("login_window", "密码输入框").text(), "secret");
  EXPECT_TRUE(d().click("login_window", "按钮1")) << "input returns to the login window";
}

}  // namespace
