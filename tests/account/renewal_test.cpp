// The renewal window against the stand-in: the days shown, the local checks, every
// phrase of the purchase, and the profile window refreshed after a success.
#include <gtest/gtest.h>

#include "account/state.h"
#include "tests/account/account_fixture.h"
#include "tests/support/files.h"

namespace {

using account_testing::AccountTest;
namespace fs = std::filesystem;

class RenewalTest : public AccountTest {
 protected:
  // Typing the amount already recalculates the days, but sends nothing. The payment method is left
  // as it was.
  void fill(const std::string& amount, const std::string& account, const std::string& password) {
    d().type("renewal_window", "金额输入框", amount);
    d().type("renewal_window", "帐号输入框", account);
    d().type("renewal_window", "密码输入框", password);
  }
};

TEST_F(RenewalTest, DaysFollowTheAmountAndThePaymentMethod) {
  signed_in();
  open("renewal_window");
  EXPECT_EQ(text("renewal_window", "天数"), "1天") << "the layout's text until something changes";
  EXPECT_EQ(text("renewal_window", "帐号输入框"), "abc") << "the account the sign-in saved";
  const struct {
    const char* amount;  // null: keep
    int method;          // -1: keep
    const char *days, *amount_caption, *unit_caption;
  } steps[] = {
      {"75", -1, "7 天", "消费金额：", "点"},
      {nullptr, 1, "225 天", "消费金额：", "元"},
      {nullptr, 0, "7 天", "消费积分：", "点"},
      {"9", -1, "0 天", "消费积分：", "点"},
      {"10", -1, "1 天", "消费积分：", "点"},
      {"", -1, "0 天", "消费积分：", "点"},
      {"7x5", -1, "7 天", "消费积分：", "点"},  // the box takes digits only: "75"
      {"99999999", 1, "299999997 天", "消费金额：", "元"},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(std::string(s.amount ? s.amount : "-") + " " + std::to_string(s.method));
    if (s.amount) d().type("renewal_window", "金额输入框", s.amount);
    if (s.method >= 0) d().choose("renewal_window", "消费选择组合框", s.method);
    EXPECT_EQ(text("renewal_window", "天数"), s.days);
    EXPECT_EQ(text("renewal_window", "消费金额"), s.amount_caption);
    EXPECT_EQ(text("renewal_window", "元"), s.unit_caption);
  }
  EXPECT_EQ(account::state().renewal_days, 299999997);
  EXPECT_TRUE(window_requests().empty()) << "the days are only shown";
}

TEST_F(RenewalTest, AnEmptyBoxIsRefusedInOrderAndNothingIsSent) {
  // The amount is checked first, then the account, then the password. The second row has the other
  // two filled in and is still refused for the amount.
  const struct {
    const char *amount, *account, *password, *message;
  } cases[] = {
      {"", "", "", "请输入要购买的天数!"},
      {"", "abc", "secret", "请输入要购买的天数!"},
      {"10", "", "", "用户名未输入!"},
      {"10", "abc", "", "登陆密码未输入!"},
  };
  signed_in();
  open("renewal_window");
  for (auto& c : cases) {
    fill(c.amount, c.account, c.password);
    d().click("renewal_window", "确定按钮");
    auto m = only_message();
    EXPECT_EQ(m.text, c.message);
    EXPECT_EQ(m.flags, 32);
    EXPECT_EQ(m.title, "提示");
  }
  EXPECT_TRUE(requests("Zhuan").empty());
}

TEST_F(RenewalTest, TheRequestCarriesTheWayOfPaymentAndTheTypedValues) {
  signed_in();
  service.set_account("a&b", "p&=% 密");
  open("renewal_window");
  fill("10", "a&b", "p&=% 密");
  d().click("renewal_window", "确定按钮");
  EXPECT_EQ(only_message().text, "积分购买VIP服务期限起码大于或等于7天!") << "the stand-in's own answer";
  d().choose("renewal_window", "消费选择组合框", 1);
  d().click("renewal_window", "确定按钮");
  only_message();
  auto z = requests("Zhuan");
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(z[0].target.rfind("/User.Asp?QPvx=Zhuan&lx=1&payfs=1&Qian=10&UserName=a%26b&PassWord=", 0), 0u)
      << z[0].target;
  EXPECT_EQ(z[0].param("PassWord"), "p&=% 密");
  EXPECT_EQ(z[1].param("payfs"), "2");
  EXPECT_EQ(z[1].param("Qian"), "10");
  EXPECT_EQ(account::state().renewal_pay_method, 2);
}

TEST_F(RenewalTest, EveryPhraseShowsItsMessageFlagsAndTitle) {
  // Where a reply holds two phrases, the order in which the program checks them decides, not their
  // place in the text. The seven-day phrase wins although it comes second, and the password phrase
  // wins over the success phrase.
  const struct {
    const char *reply, *message;
    int flags;
    const char* title;
  } cases[] = {
      {"请输入入账账号!", "请输入用户帐号!", 16, "错误"},
      {"请输入金额数量!", "请输入购买天数!", 16, "错误"},
      {"金额值只能是数字!", "天数数值只能是数字!", 16, "错误"},
      {"请输入登陆密码!", "请输入登陆密码!", 16, "错误"},
      {"积分购买VIP服务期限起码大于或等于7天!", "积分购买VIP服务期限起码大于或等于7天!", 32, "提示"},
      {"对不起,您的条件不够升级VIP服务.\\n\\n积分要大于或等于100点才能升级.", "积分要大于或等于100点才能升级.", 32,
       "提示"},
      {"您的积分不够,无法继续操作!", "您的积分不够,无法继续操作!", 16, "错误"},
      {"金额购买VIP服务期限起码大于或等于3天!", "金额购买VIP服务期限起码大于或等于3天!", 32, "提示"},
      {"您的金额不够,无法继续操作!", "您的金额不够,无法继续操作!", 16, "错误"},
      {"输入的账户不存在,请重新输入!", "输入的账户不存在,请重新输入!", 16, "错误"},
      {"登陆密码输入错误,请重新输入!", "登陆密码输入错误,请重新输入!", 16, "错误"},
      // The earlier phrase decides.
      {"您的积分不够,无法继续操作!积分购买VIP服务期限起码大于或等于7天!", "积分购买VIP服务期限起码大于或等于7天!", 32,
       "提示"},
      {"恭喜购买本站虚拟物品成功!请输入登陆密码!", "请输入登陆密码!", 16, "错误"},
  };
  signed_in();
  open("renewal_window");
  fill("70", "abc", "secret");
  for (auto& c : cases) {
    SCOPED_TRACE(c.reply);
    service.account_ops().set_reply_for("abc", "Zhuan", c.reply);
    d().click("renewal_window", "确定按钮");
    auto m = only_message();
    EXPECT_EQ(m.text, c.message);
    EXPECT_EQ(m.flags, c.flags);
    EXPECT_EQ(m.title, c.title);
    EXPECT_EQ(text("renewal_window", "密码输入框"), "secret");
  }
  // Phrase 6 with real line breaks in place of backslash and n is another text.
  for (const char* other : {"对不起,您的条件不够升级VIP服务.\n\n积分要大于或等于100点才能升级.", "未知"}) {
    service.account_ops().set_reply_for("abc", "Zhuan", other);
    d().click("renewal_window", "确定按钮");
    EXPECT_TRUE(d().messages().empty()) << other;
  }
  // None of these replies counts as a purchase, so the account's values are not read again.
  EXPECT_TRUE(requests("Grsz").empty());
}

TEST_F(RenewalTest, SuccessShowsTheServicesTextAndRefreshesAnOpenProfileWindow) {
  signed_in();
  open("profile_window");
  // The upgrade link must be visible at first, or its absence after the purchase would prove
  // nothing.
  ASSERT_TRUE(d().unit("profile_window", "升级超级链接框").visible());
  open("renewal_window");
  d().choose("renewal_window", "消费选择组合框", 1);
  fill("10", "abc", "secret");  // money: 10 of the demo balance 36.00
  // The new values are set after the profile window has loaded the old ones, so they can only
  // appear there through the refresh.
  service.set_value("Grsz&Y=2", "90");
  service.set_value("Grsz&Y=3", "26.00");
  service.set_value("Grsz&Y=9", "2");
  service.set_value("Grsz&Y=T", "VIP到期: 2027-01-31");
  // Drops the requests made while the windows opened, so the list below holds only what the
  // purchase caused.
  service.clear_log();
  d().click("renewal_window", "确定按钮");
  auto m = only_message();
  // The name is put in front with a space, so an empty name leaves the space at the start.
  EXPECT_EQ(m.text, " 恭喜购买操作成功!\r\nVIP到期: 2027-01-31") << "no User.InI: no name";
  EXPECT_EQ(m.flags, 32);
  EXPECT_EQ(m.title, "提示");
  std::vector<std::string> reads;
  for (auto& r : requests("Grsz")) reads.push_back(r.target);
  // The text for the message is read first, then points, balance and member type. The comparison
  // includes the doubled slash and the different spellings of the path.
  EXPECT_EQ(reads, (std::vector<std::string>{"//User.asp?QPvx=Grsz&Y=T", "//User.Asp?QPvx=Grsz&Y=2",
                                             "//User.Asp?QPvx=Grsz&Y=3", "//User.Asp?QPvx=Grsz&Y=9"}));
  EXPECT_EQ(text("profile_window", "帐号积分内容标签"), "90 点");
  EXPECT_EQ(text("profile_window", "帐号余额内容标签"), "26.00 元");
  EXPECT_EQ(text("profile_window", "帐号级别内容标签"), "VIP 会员");
  EXPECT_TRUE(d().unit("profile_window", "续费超级链接框").visible());
  EXPECT_FALSE(d().unit("profile_window", "升级超级链接框").visible());
  EXPECT_FALSE(d().unit("profile_window", "管理超级链接框").visible());
  EXPECT_NE(d().window("renewal_window"), nullptr) << "the window stays";

  // With User.InI's account, as administrator; and an unknown type changes nothing.
  testing_support::write_file(user_ini(), platform::gbk_from_utf8("[用户信息]\r\n帐号=某人\r\n"));
  service.set_value("Grsz&Y=9", "3");
  d().click("renewal_window", "确定按钮");
  EXPECT_EQ(only_message().text, "某人 恭喜购买操作成功!\r\nVIP到期: 2027-01-31");
  EXPECT_EQ(text("profile_window", "帐号级别内容标签"), "超级管理员");
  EXPECT_FALSE(d().unit("profile_window", "续费超级链接框").visible());
  EXPECT_TRUE(d().unit("profile_window", "管理超级链接框").visible());
  // The link carries the signed-in account abc, not the name from the file, which only the message
  // uses.
  EXPECT_EQ(d().unit("profile_window", "管理超级链接框").str("target"), service.base_url() + "/AdMIn.Asp?UserName=abc");
  // The type is compared as a whole, line break included, so this is not the "2" from before and
  // the administrator's label and link stay.
  service.set_value("Grsz&Y=9", "2\r\n");
  d().click("renewal_window", "确定按钮");
  only_message();
  EXPECT_EQ(text("profile_window", "帐号级别内容标签"), "超级管理员");
  EXPECT_TRUE(d().unit("profile_window", "管理超级链接框").visible());
}

TEST_F(RenewalTest, SuccessWithTheProfileWindowClosedStillReadsTheMemberType) {
  signed_in();
  open("renewal_window");
  d().choose("renewal_window", "消费选择组合框", 1);
  fill("10", "abc", "secret");
  service.set_value("Grsz&Y=9", "2");
  d().click("renewal_window", "确定按钮");
  EXPECT_EQ(only_message().text, " 恭喜购买操作成功!\r\n购买成功");
  EXPECT_EQ(requests("Grsz").size(), 4u);
  EXPECT_EQ(account::state().member_type, "2");
}

}  // namespace
