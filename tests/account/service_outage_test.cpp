// The account windows with the service gone or silent: each opens with its fixed texts
// and answers input; a silent service holds a window for one time-out, not one per read.
#include <gtest/gtest.h>

#include "account/state.h"
#include "service/service.h"
#include "standin/account.h"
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
    EXPECT_EQ(account::state().password_window_account, "");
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

// One read times out and the session backs off from the service: the program's own
// reads then fail unsent, but what a person presses is still sent and answered.
TEST_F(ServiceOutageTest, WhatAPersonPressesIsSentDuringTheBackOff) {
  signed_in();
  for (const char* w :
       {"profile_window", "change_password_window", "renewal_window", "recharge_window", "feedback_window"})
    open(w);
  d().type("change_password_window", "原始密码输入框", "secret");
  d().type("change_password_window", "新设密码输入框", "n");
  d().type("change_password_window", "重复密码输入框", "n");
  d().choose("renewal_window", "消费选择组合框", 1);
  d().type("renewal_window", "金额输入框", "10");
  d().type("renewal_window", "帐号输入框", "abc");
  d().type("renewal_window", "密码输入框", "secret");
  d().type("recharge_window", "卡号输入框", standin::kDemoCardNumber);
  d().type("recharge_window", "卡密输入框", standin::kDemoCardPassword);
  d().type("recharge_window", "验证输入框", text("recharge_window", "验证标签"));
  d().type("feedback_window", "编辑框6", "卡顿");

  service.set_hang("LOGO/slow.gif");
  EXPECT_TRUE(service::read_url(service::base_url_setting() + "LOGO/slow.gif", service::Wait::poll).empty());
  service.remove_hang("LOGO/slow.gif");
  service.clear_log();
  EXPECT_EQ(service::read_text(service::base_url_setting() + "User.Asp?QPvx=WzMs"), "");
  EXPECT_TRUE(service.log().empty()) << "the program's own read waits out the back-off";

  const struct {
    const char *window, *button, *sent, *message;
  } presses[] = {
      {"profile_window", "确定按钮", "EdIt", "abc 恭喜,修改成功!"},
      {"renewal_window", "确定按钮", "Zhuan", " 恭喜购买操作成功!\r\n"},
      {"change_password_window", "确定按钮", "Pass", "abc 恭喜,密码修改成功!"},
      {"recharge_window", "确认按钮", "Car", "abc的充值成功"},
      {"feedback_window", "按钮1", "", "感谢您的反馈,我们会通过您所填写的QQ与您联系帮你解决问题.感谢您的支持."},
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(p.window);
    service.set_hang("LOGO/slow.gif");  // each press comes in a fresh back-off
    service::read_url(service::base_url_setting() + "LOGO/slow.gif", service::Wait::poll);
    service.remove_hang("LOGO/slow.gif");
    service.clear_log();
    d().script_message_answer(rt::IDOK);
    ASSERT_TRUE(d().click(p.window, p.button));
    if (*p.sent) {
      EXPECT_EQ(requests(p.sent).size(), 1u);
    } else {
      EXPECT_EQ(service.account_ops().feedback_messages().size(), 1u);
    }
    const auto m = d().messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.front().text.rfind(p.message, 0), 0u) << m.front().text;
    d().clear_effects();
  }
}

}  // namespace
