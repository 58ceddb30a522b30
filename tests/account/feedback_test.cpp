// The feedback window against the stand-in: its banner and account, the welcome window
// for an empty description, and the one message sent to the product site.
#include <gtest/gtest.h>

#include "tests/account/account_fixture.h"

namespace {

using account_testing::AccountTest;

class FeedbackTest : public AccountTest {};

TEST_F(FeedbackTest, OpensWithTheBannerAndTheAccount) {
  signed_in();
  open("feedback_window");
  auto banner = d().unit("feedback_window", "图片框3").picture();
  // Fatal, so that the bytes indexed below are known to exist. FF D8 is how a JPEG file begins.
  ASSERT_GT(banner.size(), 3u);
  EXPECT_EQ(banner[0], 0xFF);
  EXPECT_EQ(banner[1], 0xD8);
  EXPECT_EQ(text("feedback_window", "编辑框2"), "abc");
  std::vector<std::string> targets;
  for (auto& r : window_requests()) targets.push_back(r.target);
  // An exact list: the banner is fetched before the account, and any further request made while
  // opening would fail here.
  EXPECT_EQ(targets, (std::vector<std::string>{"/bnb/logo.jpg", "/User.Asp?QPvx=Grsz&Y=1"}));
}

TEST_F(FeedbackTest, AnEmptyDescriptionOpensTheWelcomeWindowAndSendsNothing) {
  signed_in();
  open("feedback_window");
  d().type("feedback_window", "编辑框1", "12345");
  // The second click must find the welcome window already open and leave it as the single copy.
  // The contact number typed before stays in its box through both clicks.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(d().click("feedback_window", "按钮1"));
    EXPECT_EQ(windows_named("welcome_window"), 1);
    EXPECT_EQ(text("feedback_window", "编辑框1"), "12345");
  }
  EXPECT_TRUE(d().messages().empty());
  EXPECT_TRUE(service.account_ops().feedback_messages().empty());
  ASSERT_TRUE(d().close("welcome_window"));
  ASSERT_NE(d().window("feedback_window"), nullptr);
}

// The pieces are joined with CR LF between them. The colons differ and are part of the text: plain
// ones after the account and 我的问题, a full-width one after 我的描述, and none before the contact
// number. Empty pieces leave their labels standing, and a description of one blank counts as
// filled in.
TEST_F(FeedbackTest, TheMessageIsJoinedExactlyAndArrivesWhole) {
  const struct {
    const char* account;
    int type;  // -1: no item shown
    const char *description, *qq, *message;
  } cases[] = {
      {"abc", 1, "闪退", "12345", "abc:\r\n我的问题:程序BUG反馈\r\n我的描述：闪退\r\n我的联系方式12345"},
      {"", -1, "x", "", ":\r\n我的问题:\r\n我的描述：x\r\n我的联系方式"},
      {"abc", 0, " ", "1", "abc:\r\n我的问题:频道错误反馈\r\n我的描述： \r\n我的联系方式1"},
      {"abc", 3, "a&b=c#d%e+f\r\n第二行\n", "",
       "abc:\r\n我的问题:程序建议\r\n我的描述：a&b=c#d%e+f\r\n第二行\n\r\n我的联系方式"},
  };
  signed_in();
  for (auto& c : cases) {
    SCOPED_TRACE(c.message);
    open("feedback_window");
    // Account and type are set on the model directly, which gives the rows an empty account and
    // "no item", whatever the window filled in when it opened.
    d().gui([&] {
      rt::Window* w = rt::find_window("feedback_window");
      w->unit("编辑框2").set_text(c.account);
      w->unit("组合框1").set_current(c.type);
    });
    d().type("feedback_window", "编辑框6", c.description);
    d().type("feedback_window", "编辑框1", c.qq);
    service.clear_log();
    ASSERT_TRUE(d().click("feedback_window", "按钮1"));
    // Sent before the thanks, in the signed-in session; the window goes when they are closed.
    auto sent = service.account_ops().feedback_messages();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), c.message);
    auto log = window_requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "/site/kf/abc.asp");
    EXPECT_EQ(log[0].account, "abc");
    // The window must outlast its own message box: it is still there while the box waits, and gone
    // once the box has been answered.
    ASSERT_TRUE(d().message_pending());
    EXPECT_NE(d().window("feedback_window"), nullptr);
    auto m = only_message();
    EXPECT_EQ(m.text, "感谢您的反馈,我们会通过您所填写的QQ与您联系帮你解决问题.感谢您的支持.");
    EXPECT_EQ(m.flags, 0);
    EXPECT_EQ(m.title, "反馈成功！");
    EXPECT_EQ(d().window("feedback_window"), nullptr);
  }
  EXPECT_EQ(service.account_ops().feedback_messages().size(), 4u);
}

// The button is hidden and lies beyond the window's right edge, so its event is fired on the
// model. Its routine goes straight to sending, which is why an empty description goes out here
// instead of opening the welcome window.
TEST_F(FeedbackTest, TheHiddenButtonSendsWithoutTheCheck) {
  signed_in();
  open("feedback_window");
  d().gui([] {
    rt::Event e;
    e.name = "clicked";
    rt::find_window("feedback_window")->unit("提交").fire(e);
  });
  EXPECT_EQ(service.account_ops().feedback_messages(),
            (std::vector<std::string>{"abc:\r\n我的问题:\r\n我的描述：\r\n我的联系方式"}))
      << "no problem type chosen";
  // The result is not needed, but the call is: it answers the thanks box, and the window does not
  // close before that.
  only_message();
  EXPECT_EQ(d().window("feedback_window"), nullptr);
}

}  // namespace
