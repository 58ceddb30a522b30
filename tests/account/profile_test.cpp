// The profile window against the stand-in: its reads, member types, levels, the save
// and the windows it opens.
#include <gtest/gtest.h>

#include "account/state.h"
#include "app/settings_store.h"
#include "standin/account.h"
#include "tests/account/account_fixture.h"

namespace {

using account_testing::AccountTest;
namespace fs = std::filesystem;

class ProfileTest : public AccountTest {};

TEST_F(ProfileTest, ReadsEveryValueInOrderWithTwoSlashesAndShowsIt) {
  signed_in();
  service.set_value("Grsz&Y=0", "10086");
  service.set_value("Grsz&Y=4", "小明");
  open("profile_window");
  std::vector<std::string> targets;
  for (auto& r : requests("Grsz")) targets.push_back(r.target);
  const std::string p = "//User.Asp?QPvx=Grsz";
  // The order is part of the check: Y=1 comes before Y=0, and the read without Y, the login count,
  // sits between Y=8 and Y=9. That makes eleven reads.
  EXPECT_EQ(targets, (std::vector<std::string>{p + "&Y=1", p + "&Y=0", p + "&Y=2", p + "&Y=3", p + "&Y=4", p + "&Y=5",
                                               p + "&Y=6", p + "&Y=7", p + "&Y=8", p, p + "&Y=9"}));
  for (auto& r : requests("Grsz")) EXPECT_EQ(r.account, "abc") << "read in the signed-in session";
  // Some units show a reply as it came, others wrap it in fixed text. The first label joins two
  // replies, the name from Y=1 and the number from Y=0.
  const struct {
    const char* unit;
    const char* text;
  } shown[] = {
      {"用户帐号内容标签", "abc  (数字ID：10086)"},
      {"帐号积分内容标签", "100 点"},
      {"帐号余额内容标签", "36.00 元"},
      {"呢称输入框", "小明"},
      {"电子邮件输入框", "user@example.com"},
      {"联系QQ输入框", "10000"},
      {"身份证输入框", "000000000000000000"},  // the program's write is not cut to the box's limit
      {"注册时间内容标签", "2026-01-01 08:00:00"},
      {"登陆次数内容标签", "您已在本站登陆 120 次"},
      {"帐号级别内容标签", "普通会员"},
      {"等级", "Lv3"},  // the count the main window read at its start: 120
  };
  for (auto& s : shown) EXPECT_EQ(text("profile_window", s.unit), s.text) << s.unit;
}

// The reply is not trimmed: "2\r\n" and " 1" match no type, so the label keeps its waiting text
// and all three links stay hidden.
TEST_F(ProfileTest, MemberTypeIsTheWholeReplyComparedExactly) {
  const struct {
    const char* reply;
    const char* level_text;
    bool upgrade, renew, admin;
  } cases[] = {
      {"1", "普通会员", true, false, false},   {"2", "VIP 会员", false, true, false},
      {"3", "超级管理员", false, false, true}, {"2\r\n", "正在获取……", false, false, false},
      {"", "正在获取……", false, false, false}, {" 1", "正在获取……", false, false, false},
  };
  signed_in();
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.reply)));
    service.set_value("Grsz&Y=9", c.reply);
    open("profile_window");
    EXPECT_EQ(text("profile_window", "帐号级别内容标签"), c.level_text);
    EXPECT_EQ(d().unit("profile_window", "升级超级链接框").visible(), c.upgrade);
    EXPECT_EQ(d().unit("profile_window", "续费超级链接框").visible(), c.renew);
    EXPECT_EQ(d().unit("profile_window", "管理超级链接框").visible(), c.admin);
    // The link's address is filled in for type 3 only; for every other row it is empty, not just
    // hidden.
    EXPECT_EQ(d().unit("profile_window", "管理超级链接框").str("target"),
              c.admin ? service.base_url() + "/AdMIn.Asp?UserName=abc" : "");
    // The shared state keeps the reply untouched, line break included, even when it matches no
    // type.
    EXPECT_EQ(account::state().member_type, c.reply);
    // Asserted because the next round needs a new window: a copy left open could show this round's
    // label and links.
    ASSERT_TRUE(d().click("profile_window", "取消按钮"));
    EXPECT_EQ(d().window("profile_window"), nullptr);
  }
}

// Each level includes its upper bound: 50 is still Lv1 and 51 is Lv2, 12800 is Lv9 and 12800.5 is
// Lv10. Lv10 is the top, as a million logins shows, and with a count of 0 only the caption is
// left.
TEST_F(ProfileTest, LevelComesFromTheMainWindowsLoginCount) {
  const struct {
    float count;
    const char* level;
  } cases[] = {{0, "帐号等级："}, {50, "Lv1"}, {51, "Lv2"}, {12800, "Lv9"}, {12800.5f, "Lv10"}, {1e6f, "Lv10"}};
  signed_in();
  service.set_value("Grsz", "7");  // the profile's own read of the count is only shown
  for (auto& c : cases) {
    // Set before the window opens, because the level is worked out then.
    d().gui([&] { app::globals().login_count = c.count; });
    open("profile_window");
    EXPECT_EQ(text("profile_window", "等级"), c.level) << c.count;
    EXPECT_EQ(text("profile_window", "登陆次数内容标签"), "您已在本站登陆 7 次");
    d().click("profile_window", "取消按钮");
  }
}

// The second half needs the first: the same open window is saved again and again under different
// replies, and must still succeed at the end.
TEST_F(ProfileTest, SaveSendsTheEditedValuesAndOnlyItsOwnAccountsPhraseSucceeds) {
  signed_in();
  open("profile_window");
  d().type("profile_window", "呢称输入框", "新&名=%");
  d().type("profile_window", "电子邮件输入框", "a+b@example.com");
  d().type("profile_window", "联系QQ输入框", "123456");
  d().type("profile_window", "身份证输入框", "99");
  ASSERT_TRUE(d().click("profile_window", "确定按钮"));
  auto edits = requests("EdIt");
  ASSERT_EQ(edits.size(), 1u);
  // Checked on the raw target, which shows the order QQ, then Name. The decoded parameters after
  // it show that & and = inside the nickname did not split the query.
  EXPECT_EQ(edits[0].target.rfind("/User.Asp?QPvx=EdIt&QQ=123456&Name=", 0), 0u) << edits[0].target;
  EXPECT_EQ(edits[0].param("Name"), "新&名=%");
  EXPECT_EQ(edits[0].param("EMaIl"), "a+b@example.com");
  EXPECT_EQ(edits[0].param("EdItUser"), "abc");
  // The full key list in order. "99" was typed into the ID-card box, and no key carries it.
  std::vector<std::string> keys;
  for (auto& [k, v] : edits[0].params) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"QPvx", "QQ", "Name", "EMaIl", "EdItUser"})) << "no ID-card number";
  auto m = only_message();
  EXPECT_EQ(m.text, "abc 恭喜,修改成功!");
  EXPECT_EQ(m.flags, 32);
  EXPECT_EQ(m.title, "提示");
  EXPECT_EQ(text("profile_window", "呢称输入框"), "新&名=%") << "the window stays as typed";

  // Near misses of the success reply: another account, a name cut short, no name, a blank between
  // name and phrase, and nothing at all.
  const char* no_success[] = {"bob修改个人资料成功", "ab修改个人资料成功", "修改个人资料成功", "abc 修改个人资料成功",
                              ""};
  for (const char* reply : no_success) {
    service.account_ops().set_reply_for("abc", "EdIt", reply);
    if (!*reply) service.set_reply("User.Asp?QPvx=EdIt", "");
    d().click("profile_window", "确定按钮");
    EXPECT_TRUE(d().messages().empty()) << reply;
    d().clear_effects();
  }
  // Both overrides must go before the last save. The empty body set on the request would otherwise
  // still be the answer.
  service.remove_reply("User.Asp?QPvx=EdIt");
  service.account_ops().set_reply_for("abc", "EdIt", "");
  d().click("profile_window", "确定按钮");
  EXPECT_EQ(only_message().text, "abc 恭喜,修改成功!") << "a second save works the same";
}

// As with the password window, bob's reply must not count when the name is empty. Here the save is
// still sent, with an empty EdItUser.
TEST_F(ProfileTest, AnEmptyAccountNameNeverMakesASaveSucceed) {
  signed_in();
  service.set_value("Grsz&Y=1", "");
  open("profile_window");
  // With no name in front, the label begins with the two blanks that normally follow it.
  EXPECT_EQ(text("profile_window", "用户帐号内容标签").rfind("  (数字ID：", 0), 0u);
  service.account_ops().set_reply_for("abc", "EdIt", "bob修改个人资料成功");
  d().click("profile_window", "确定按钮");
  EXPECT_EQ(requests("EdIt").size(), 1u);
  EXPECT_EQ(requests("EdIt")[0].param("EdItUser"), "");
  EXPECT_TRUE(d().messages().empty());
}

TEST_F(ProfileTest, NoRequestObjectMeansNothingIsSent) {
  signed_in();
  open("profile_window");
  open("change_password_window");
  // All three boxes need text, or the window's own check for empty ones would answer before a
  // request object is asked for.
  d().type("change_password_window", "原始密码输入框", "o");
  d().type("change_password_window", "新设密码输入框", "n");
  d().type("change_password_window", "重复密码输入框", "n");
  // Set only after both windows are open, so the failure meets the buttons and not the reads made
  // while opening.
  platform::set_failing_prog_ids({"MSXML2.XMLHTTP", "Microsoft.XMLHTTP"});
  for (const char* window : {"profile_window", "change_password_window"}) {
    d().click(window, "确定按钮");
    auto m = only_message();
    EXPECT_EQ(m.text, "创建对象失败") << window;
    EXPECT_EQ(m.flags, 0);
    EXPECT_EQ(m.title, "");
  }
  EXPECT_TRUE(requests("EdIt").empty());
  // MSXML2.XMLHTTP still fails here, so the save goes through on Microsoft.XMLHTTP alone.
  platform::set_failing_prog_ids({"MSXML2.XMLHTTP"});  // the second ProgID is enough
  d().click("profile_window", "确定按钮");
  EXPECT_EQ(only_message().text, "abc 恭喜,修改成功!");
}

// 张三 is D5 C5 C8 FD in GBK, hence four escapes; UTF-8 would give six. The admin link and the save
// must both use the GBK form.
TEST_F(ProfileTest, ANonAsciiAccountIsSentFromItsGbkBytes) {
  service.set_account("张三", "pw");
  // Type 3 makes the admin link visible and gives it an address.
  service.set_value("Grsz&Y=9", "3");
  signed_in("张三", "pw");
  open("profile_window");
  EXPECT_EQ(d().unit("profile_window", "管理超级链接框").str("target"),
            service.base_url() + "/AdMIn.Asp?UserName=%D5%C5%C8%FD");
  d().click("profile_window", "管理超级链接框");
  EXPECT_EQ(d().opened_urls(), (std::vector<std::string>{service.base_url() + "/AdMIn.Asp?UserName=%D5%C5%C8%FD"}));
  d().click("profile_window", "确定按钮");
  auto edits = requests("EdIt");
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_NE(edits[0].target.find("&EdItUser=%D5%C5%C8%FD"), std::string::npos) << edits[0].target;
  EXPECT_EQ(only_message().text, "张三 恭喜,修改成功!");
}

TEST_F(ProfileTest, OneClickOnTheUpgradeLinkLoadsTheRenewalWindowTwiceAndOneCopyShows) {
  signed_in();
  open("profile_window");
  // A person's click: the button goes down, then the click.
  ASSERT_TRUE(d().press("profile_window", "升级超级链接框", 1));
  // The press alone has already opened the window, before any click.
  ASSERT_EQ(windows_named("renewal_window"), 1);
  // Marks this copy. If the click replaced the window or filled it afresh, 75 would be gone.
  d().type("renewal_window", "金额输入框", "75");
  ASSERT_TRUE(d().click("profile_window", "升级超级链接框"));
  EXPECT_EQ(windows_named("renewal_window"), 1);
  EXPECT_EQ(text("renewal_window", "金额输入框"), "75") << "the open copy came to the front";
  // Its renewal link opens the same one.
  service.set_value("Grsz&Y=9", "2");
  // The renewal link shows only for type 2, which the profile reads on opening, so it is closed
  // and opened again. The renewal window stays open meanwhile.
  d().click("profile_window", "取消按钮");
  open("profile_window");
  d().click("profile_window", "续费超级链接框");
  EXPECT_EQ(windows_named("renewal_window"), 1);
}

TEST_F(ProfileTest, ButtonsOpenThePasswordAndRechargeWindowsAndCancelCloses) {
  signed_in();
  open("profile_window");
  d().press("profile_window", "充值超级链接框", 1);
  EXPECT_EQ(windows_named("recharge_window"), 0) << "its press does nothing";
  d().click("profile_window", "充值超级链接框");
  EXPECT_EQ(windows_named("recharge_window"), 1);
  d().click("profile_window", "密码修改按钮");
  EXPECT_EQ(windows_named("change_password_window"), 1);
  // This other button must stay silent: a save would have shown its success message.
  d().click("profile_window", "确定按钮1");
  EXPECT_TRUE(d().messages().empty());
  d().click("profile_window", "取消按钮");
  EXPECT_EQ(d().window("profile_window"), nullptr);
  EXPECT_NE(d().window("recharge_window"), nullptr) << "the windows it opened stay";
}

// Both values of the flag are run: a save must neither drop a remembered password nor store one
// that was not to be kept.
TEST_F(ProfileTest, SavingKeepsTheRememberedLogin) {
  for (bool remember : {true, false}) {
    SCOPED_TRACE(remember);
    signed_in("abc", "secret", remember);
    open("profile_window");
    d().click("profile_window", "确定按钮");
    EXPECT_EQ(only_message().text, "abc 恭喜,修改成功!");
    // The same key opens both files, the one with the password and the one with the flag.
    const std::string key = app::settings_password();
    EXPECT_EQ(app::read_settings_value(folder.file("Information/Password.ini"), key, "xingxi", "mima"),
              remember ? "secret" : "");
    EXPECT_EQ(app::read_settings_value(folder.file("Information/Save.ini"), key, "peizhi", "baocun"),
              remember ? "真" : "假");
  }
}

TEST_F(ProfileTest, TypedTextKeepsToTheBoxesLimitsAndDigits) {
  signed_in();
  open("profile_window");
  // Letters are dropped before the limit is applied: the text has 13 digits, and the first 11
  // stay.
  d().type("profile_window", "联系QQ输入框", "12ab34567890123");
  EXPECT_EQ(text("profile_window", "联系QQ输入框"), "12345678901");
  d().type("profile_window", "呢称输入框", std::string(30, 'x'));
  EXPECT_EQ(text("profile_window", "呢称输入框"), std::string(26, 'x'));
  // Thirty characters go in and 26 stay, the same count as for the x's, although each takes
  // several bytes.
  d().type("profile_window", "呢称输入框", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");
  EXPECT_EQ(text("profile_window", "呢称输入框"), "一二三四五六七八九十一二三四五六七八九十一二三四五六")
      << "characters, not bytes";
}

}  // namespace
