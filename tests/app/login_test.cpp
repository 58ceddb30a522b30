// Sign-in from the login window against the stand-in service.
#include <gtest/gtest.h>

#include "app/settings_store.h"
#include "tests/support/program_fixture.h"
#include "runtime/layout.h"
#include "runtime/services.h"

namespace {

using testing_support::ProgramTest;

// The tests share one pattern: prepare the service's reply, start the program, sign in through the
// boxes, then check the message boxes, the windows and the requests the service logged.
class LoginTest : public ProgramTest {};

// Pairs a phrase in the service's reply with the text and title of the box the program must show
// for it.
struct FailureCase {
  const char* phrase;
  const char* message;
  const char* title;
};

TEST_F(LoginTest, EveryFailurePhraseGivesItsMessage) {
  const FailureCase cases[] = {
      {"管理员禁止访问", "您的IP已经锁定,当前暂时无法登录.", "登陆失败"},
      {"网站正在维护中,请稍候访问...", "服务器维护中,暂时无法登录请稍候重试.", "维护中"},
      {"关闭了会员登陆,请稍候在登陆!", "会员服务器正在维护中,目前暂时无法登录请您稍后重试.", "维护中"},
      {"账号不存在或密码错误!", "您的帐号或者密码错误,请您核对后重试.", "密码错误"},
      {"此账号已被锁定,系统拒绝此账号登陆!", "该帐号已被列入黑名单,解封前您无法使用该帐号登录.", "非法帐户"},
  };
  start_program();
  for (const auto& c : cases) {
    service.set_account("victim", "pw", c.phrase);
    // Drops the messages of the round before, so the size check below counts this sign-in's box
    // alone.
    d().clear_effects();
    sign_in("victim", "pw", false);
    ASSERT_TRUE(d().message_pending()) << c.phrase;
    auto m = d().messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, c.message);
    EXPECT_EQ(m[0].flags, 16);
    EXPECT_EQ(m[0].title, c.title);
    // The box must be answered before the next round can use the login window, which is expected
    // to be still there.
    d().answer_message();
    EXPECT_TRUE(d().window("login_window")->visible());
  }
  // A reply with none of them: nothing happens.
  service.set_reply("User.Asp?QPvx=LogIn", "<html>?" "?</html>");
  d().clear_effects();
  sign_in("victim", "pw", false);
  EXPECT_TRUE(d().messages().empty());
  EXPECT_EQ(d().window("main_window"), nullptr);
}

TEST_F(LoginTest, EmptyBoxesAreRefusedAndNothingIsSent) {
  start_program();
  // The start-up reads are dropped from the log, leaving only what the two refused sign-ins might
  // send.
  service.clear_log();
  sign_in("", "pw", false);
  d().answer_message();
  sign_in("abc", "", false);
  d().answer_message();
  auto m = d().messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].text, "帐号不能为空");
  EXPECT_EQ(m[1].text, "密码不能为空");
  for (auto& x : m) {
    EXPECT_EQ(x.flags, 16);
    EXPECT_EQ(x.title, "登陆失败");
  }
  // The refusal happens before any request is made. Each sign-in leaves one box empty, so nothing
  // is fixed here about which message wins when both are.
  EXPECT_EQ(requests_to("LogIn"), 0);
}

TEST_F(LoginTest, BlankAccountIsSentAndReplyContainingAccountAnywhereSignsIn) {
  start_program();
  sign_in("   ", "pw", false);  // blanks count as text
  // Three blanks are not an empty account: the request goes out, and the refusal comes from the
  // service's reply, not from the local check.
  EXPECT_EQ(requests_to("LogIn"), 1);
  ASSERT_TRUE(d().message_pending());
  EXPECT_EQ(d().messages()[0].title, "密码错误");
  d().answer_message();
  // The account inside a longer word, beside a failure phrase: still a sign-in.
  service.set_reply("User.Asp?QPvx=LogIn", platform::gbk_from_utf8("账号不存在或密码错误! xxabcxx"));
  d().clear_effects();
  sign_in("abc", "pw", false);
  // The reply holds both a failure phrase and the account, and no box appears. Finding the account
  // must therefore win over the phrase table, and a plain substring match is enough.
  EXPECT_TRUE(d().messages().empty());
  ASSERT_NE(d().window("main_window"), nullptr);
  EXPECT_FALSE(d().window("login_window")->visible());
}

TEST_F(LoginTest, RequestObjectThatCannotBeCreatedRefusesSignIn) {
  start_program();
  // With both ProgIDs failing there is nothing to fall back on, so the sign-in stops before a
  // request is sent.
  platform::set_failing_prog_ids({"MSXML2.XMLHTTP", "Microsoft.XMLHTTP"});
  service.clear_log();
  sign_in("abc", "secret", false);
  auto m = d().messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].text, "创建对象失败");
  EXPECT_EQ(m[0].flags, 0);
  EXPECT_EQ(m[0].title, "");
  EXPECT_EQ(rt::default_caption(), "ZOLVA网络电视") << "an untitled box shows the program's name";
  d().answer_message();
  EXPECT_EQ(requests_to("LogIn"), 0);
  // The fallback ProgID alone is enough.
  platform::set_failing_prog_ids({"MSXML2.XMLHTTP"});
  // Only the first ProgID fails now, so success here proves the second one is tried.
  sign_in("abc", "secret", false);
  EXPECT_NE(d().window("main_window"), nullptr);
}

TEST_F(LoginTest, AccountAndPasswordKeepTheirMeaningOnTheWire) {
  // Unescaped, & and = would split the query into other parameters, while + and % would decode to
  // something else. The Chinese characters check that the text encoding survives as well.
  const std::string account = "a&b=c%d+e f中文";
  const std::string password = "p&=%+ 密码";
  service.set_account(account, password);
  start_program();
  sign_in(account, password, false);
  // Waits up to two seconds for the request and gives an empty result if none comes, so the
  // assertion below guards the reads through r.
  auto r = service.wait_for_request([](auto& r) { return r.param("QPvx") == "LogIn"; }, std::chrono::seconds(2));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->param("UserName"), account);
  EXPECT_EQ(r->param("PassWord"), password);
  // This value has its own ? and =, and must still arrive as one parameter.
  EXPECT_EQ(r->param("Url"), "?QPvx=LogIns");
  EXPECT_NE(d().window("main_window"), nullptr);
}

TEST_F(LoginTest, RememberedPasswordFillsTheBoxesOnTheNextRun) {
  struct Case {
    bool remember;
    std::string password_box;
  };
  // The order matters, because both cases share one folder: the first leaves Password.ini behind,
  // so the second shows that signing in without remembering also removes an older saved password.
  for (const Case& c : {Case{true, "secret"}, Case{false, ""}}) {
    start_program();
    sign_in("abc", "secret", c.remember);
    ASSERT_NE(d().window("main_window"), nullptr);
    d().click("main_window", "图形按钮9");
    ASSERT_TRUE(d().ended());
    EXPECT_EQ(d().exit_code(), 0);

    start_program();
    EXPECT_EQ(d().unit("login_window", "账号输入框").text(), "abc");
    EXPECT_EQ(d().unit("login_window", "密码输入框").text(), c.password_box);
    EXPECT_EQ(d().unit("login_window", "选择框2").checked(), c.remember);
    EXPECT_EQ(d().unit("login_window", "信息").text(), c.remember ? "真" : "假");
    EXPECT_EQ(platform::file_exists(folder.file("Information/Password.ini")), c.remember);
  }
}

TEST_F(LoginTest, ServiceDownAtStartStillOpensTheWindow) {
  // The version is set far above the program's own, so a missing upgrade window can only come from
  // the service being down.
  service.set_value("LOGO/info.txt", "9.9");
  service.set_down(true);
  start_program();
  rt::Window* w = d().window("login_window");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->visible());
  EXPECT_TRUE(w->unit("图片框3").picture().empty());
  EXPECT_EQ(w->unit("标签4").text(), "");
  EXPECT_EQ(d().window("upgrade_window"), nullptr);
  sign_in("abc", "secret", false);
  // With no reply there is neither the account nor a failure phrase to find, so the sign-in ends
  // without a box and without the main window.
  EXPECT_TRUE(d().messages().empty());
  EXPECT_EQ(d().window("main_window"), nullptr);
}

TEST_F(LoginTest, BannerAndOperationModeComeFromTheService) {
  start_program();
  rt::Window* w = d().window("login_window");
  EXPECT_FALSE(w->unit("图片框3").picture().empty());
  EXPECT_EQ(w->unit("标签4").text(), "免费模式");
  d().click("login_window", "超级链接框1");
  d().click("login_window", "超级链接框2");
  // The list is compared in click order: the first link opens ID=6 and the second ID=5.
  EXPECT_EQ(d().opened_urls(), (std::vector<std::string>{service.base_url() + "User.Asp?QPvx=Index&ID=6",
                                                          service.base_url() + "User.Asp?QPvx=Index&ID=5"}));
}

// The upgrade window opens only for a newer version, before the boxes are filled.
TEST_F(LoginTest, UpgradeWindowOpensForANewerVersionBeforeTheBoxesFill) {
  std::vector<std::string> seen;
  rt::register_routine("test_upgrade_probe", [&](rt::Event& e) {
    seen.push_back("account box: " + rt::find_window("login_window")->unit("账号输入框").text());
    rt::destroy_window(*e.window);
  });
  runtime.set_layout_source([](const std::string& name) -> std::optional<std::string> {
    if (name != "upgrade_window") return std::nullopt;
    return R"({"name":"upgrade_window","events":{"created":"test_upgrade_probe"},"units":[]})";
  });
  app::write_settings_value(folder.file("Information/Account.ini"), app::settings_password(), "xingxi", "zhanghao", "abc");
  for (const char* version : {"1.7", "1.6", "abc", "1.8"}) {
    service.set_value("LOGO/info.txt", version);
    start_program();
    EXPECT_EQ(d().unit("login_window", "账号输入框").text(), "abc");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"account box: "}));
}

TEST_F(LoginTest, TickerRisesRestsLeavesAndShowsTextOneTwiceAtTheWrap) {
  start_program();
  rt::Unit& label = d().unit("login_window", "消息标签");
  EXPECT_EQ(label.text(), "透明标签");
  d().advance(1);
  EXPECT_EQ(label.text(), "当前版本1.70.1");
  EXPECT_EQ(label.top(), 4) << "the first text starts from the laid-out top";
  // At 400 ms three steps have run, taking the top from 4 to 1; the fourth falls at 401 ms,
  // because the steps are counted from the text's appearance at 1 ms.
  d().advance(399);
  EXPECT_EQ(label.top(), 1);
  d().advance(1);
  EXPECT_EQ(label.top(), 0) << "four steps of 100 ms";
  d().advance(3000);
  EXPECT_EQ(label.top(), 0) << "rests 3000 ms";
  // Sixteen steps of 100 ms take the top from 0 to -16, the first value past -15, and the same
  // step puts the label back at 16.
  d().advance(1600);
  EXPECT_EQ(label.top(), 16) << "left past -15 and put back below the strip";
  d().advance(1);
  EXPECT_EQ(label.text(), "登录后享受会员服务");
  d().advance(1600);
  EXPECT_EQ(label.top(), 0) << "later texts rise 16 steps";

  // Each return below the strip starts the next text.
  std::vector<std::string> order{"当前版本1.70.1", "登录后享受会员服务"};
  // The label only moves up, so its top falls at each step except when it is put back below the
  // strip. A top larger than the last one therefore marks a new text.
  int prev_top = label.top();
  while (order.size() < 10) {
    d().advance(100);
    if (label.top() > prev_top) {
      d().advance(1);  // the show step comes 1 ms after the return
      order.push_back(label.text());
    }
    prev_top = label.top();
  }
  // After the fourth text the first one is shown twice in a row, then the cycle goes on with the
  // second, so a full round after the start has five entries, not four.
  EXPECT_EQ(order, (std::vector<std::string>{"当前版本1.70.1", "登录后享受会员服务", "免费的IPTV软件", "岚禾网络旗下出品",
                                             "当前版本1.70.1", "当前版本1.70.1", "登录后享受会员服务", "免费的IPTV软件",
                                             "岚禾网络旗下出品", "当前版本1.70.1"}));
}

TEST_F(LoginTest, EveryOrderlyEndReleasesTheGlobalsOnceWithCode0) {
  start_program();
  d().close("login_window");
  EXPECT_TRUE(d().ended());
  EXPECT_EQ(d().exit_code(), 0);
  // Exactly one release: zero would mean the globals were left behind, and two would mean they
  // were released twice.
  EXPECT_EQ(app::globals_release_count(), 1);

  // The counter runs on across program runs, so it is reset before the second way of ending is
  // measured.
  app::reset_globals_release_count();
  start_program();
  sign_in("abc", "secret", false);
  d().click("main_window", "图形按钮9");
  EXPECT_TRUE(d().ended());
  EXPECT_EQ(d().exit_code(), 0) << d().failure();
  // Quitting from the main window after a sign-in must release the globals once too, although the
  // login window was hidden rather than closed.
  EXPECT_EQ(app::globals_release_count(), 1);
  EXPECT_FALSE(app::globals_live());
}

}  // namespace
