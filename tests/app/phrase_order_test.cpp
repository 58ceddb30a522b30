// Replies that hold more than one phrase, and a request object that cannot be made
// while the session watchdog runs.
#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"
#include "platform/text.h"

namespace {

using testing_support::ProgramTest;

class PhraseOrderTest : public ProgramTest {};

TEST_F(PhraseOrderTest, ASignInReplyWithTwoPhrasesGetsTheMessageOfTheFirstInTableOrder) {
  struct Case {
    const char* reply;  // the phrases in the reply's own order
    const char* message;
    const char* title;
  };
  const Case cases[] = {
      {"账号不存在或密码错误! ... 管理员禁止访问", "您的IP已经锁定,当前暂时无法登录.", "登陆失败"},
      {"此账号已被锁定,系统拒绝此账号登陆! 关闭了会员登陆,请稍候在登陆!",
       "会员服务器正在维护中,目前暂时无法登录请您稍后重试.", "维护中"},
  };
  start_program();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    service.set_reply("User.Asp?QPvx=LogIn", platform::gbk_from_utf8(c.reply));
    d().clear_effects();
    sign_in("victim", "pw", false);
    auto m = d().messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, c.message);
    EXPECT_EQ(m[0].title, c.title);
    EXPECT_EQ(m[0].flags, 16);
    d().answer_message();
    EXPECT_EQ(d().window("main_window"), nullptr);
  }
}

TEST_F(PhraseOrderTest, WatchdogWithoutARequestObjectSaysSoEveryTickAndAsksNothing) {
  start_program();
  sign_in("abc", "secret", false);
  ASSERT_NE(d().window("main_window"), nullptr);
  platform::set_failing_prog_ids({"MSXML2.XMLHTTP", "Microsoft.XMLHTTP"});
  service.clear_log();
  for (int tick = 1; tick <= 2; ++tick) {
    SCOPED_TRACE(tick);
    d().clear_effects();
    d().advance(3000);
    ASSERT_TRUE(d().message_pending());
    auto m = d().messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "创建对象失败");
    EXPECT_EQ(m[0].flags, 0);
    EXPECT_EQ(m[0].title, "");
    d().answer_message();
    EXPECT_FALSE(d().ended()) << "the timer goes on";
  }
  EXPECT_EQ(requests_to("LogIns"), 0);
  // With the object back, the next tick asks the service again.
  platform::set_failing_prog_ids({});
  d().clear_effects();
  d().advance(3000);
  EXPECT_FALSE(d().message_pending());
  EXPECT_EQ(requests_to("LogIns"), 1);
}

}  // namespace
