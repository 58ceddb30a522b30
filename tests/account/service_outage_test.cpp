// The account windows with the service gone or silent: each opens with its fixed texts
// and answers input; a silent service holds a window for one time-out, not one per read.
#include <gtest/gtest.h>

#include "tests/account/account_fixture.h"

namespace {

using account_testing::AccountTest;

class ServiceOutageTest : public AccountTest {
 protected:
  // What every window shows with no reply at all, and a local action it still answers.
  void expect_fixed_texts_and_input() {
    open("profile_window");
    EXPECT_EQ(text("profile_window", "用户帐号内容标签"), "  (数字ID：)");
    EXPECT_EQ(text("profile_window", "帐号积分内容标签"), " 点");
    EXPECT_EQ(text("profile_window", "帐号余额内容标签"), " 元");
    EXPECT_EQ(text("profile_window", "登陆次数内容标签"), "您已在本站登陆  次");
    EXPECT_EQ(text("profile_window", "帐号级别内容标签"), "正在获取……");
    EXPECT_TRUE(d().type("profile_window", "呢称输入框", "名"));
    EXPECT_EQ(text("profile_window", "呢称输入框"), "名");

    open("change_password_window");
    EXPECT_EQ(app::globals().password_window_account, "");
    d().click("change_password_window", "确定按钮");
    EXPECT_EQ(only_message().text, "原始密码不能为空!");

    open("renewal_window");
    d().type("renewal_window", "金额输入框", "75");
    EXPECT_EQ(text("renewal_window", "天数"), "7 天");

    open("recharge_window");
    EXPECT_EQ(text("recharge_window", "账号输入框"), "");
    EXPECT_EQ(text("recharge_window", "验证标签"), "");
    EXPECT_TRUE(d().unit("recharge_window", "图片框9").picture().empty());
    EXPECT_TRUE(d().type("recharge_window", "卡号输入框", "1"));

    open("feedback_window");
    EXPECT_EQ(text("feedback_window", "编辑框2"), "");
    EXPECT_TRUE(d().unit("feedback_window", "图片框3").picture().empty());
    d().click("feedback_window", "按钮1");
    EXPECT_EQ(windows_named("welcome_window"), 1);
  }
};

TEST_F(ServiceOutageTest, ADeadServiceLeavesEveryWindowWithItsFixedTexts) {
  signed_in();
  service.set_down(true);
  expect_fixed_texts_and_input();
  // A save with no reply shows nothing.
  d().click("profile_window", "确定按钮");
  EXPECT_TRUE(d().messages().empty());
}

TEST_F(ServiceOutageTest, ASilentServiceCostsEachWindowOneTimeOut) {
  signed_in();
  for (const char* prefix : {"User.Asp", "User.asp", "LOGO", "bnb"}) service.set_hang(prefix);
  expect_fixed_texts_and_input();
  // The profile window's first read timed out; the session then backs off from the
  // service, so that window gave up its other reads and no later window waited at all.
  std::map<std::string, int> sent;
  for (auto& r : window_requests()) ++sent[r.param("QPvx").empty() ? r.path : r.param("QPvx")];
  EXPECT_EQ(sent, (std::map<std::string, int>{{"Grsz", 1}}));
}

}  // namespace
