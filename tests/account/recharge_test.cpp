// The recharge window against the stand-in: its account, code and banner, the empty-box
// refusals, and every phrase of the booking.
#include <gtest/gtest.h>

#include "standin/account.h"
#include "tests/account/account_fixture.h"

namespace {

using account_testing::AccountTest;

class RechargeTest : public AccountTest {
 protected:
  // Only types and never clicks. The text goes through the boxes' own input rules, so what stays
  // in a box can be shorter than what was passed.
  void fill(const std::string& account, const std::string& number, const std::string& password,
            const std::string& code) {
    d().type("recharge_window", "账号输入框", account);
    d().type("recharge_window", "卡号输入框", number);
    d().type("recharge_window", "卡密输入框", password);
    d().type("recharge_window", "验证输入框", code);
  }
};

TEST_F(RechargeTest, OpensWithTheAccountTheCodeAndTheBanner) {
  signed_in();
  open("recharge_window");
  EXPECT_EQ(text("recharge_window", "账号输入框"), "abc");
  EXPECT_EQ(text("recharge_window", "验证标签"), "8351");
  auto banner = d().unit("recharge_window", "图片框9").picture();
  // Has to stop the test when it fails, because the next line reads three bytes from the start.
  ASSERT_GT(banner.size(), 6u);
  EXPECT_EQ(std::string(banner.begin(), banner.begin() + 3), "GIF");
  std::vector<std::string> targets;
  for (auto& r : window_requests()) targets.push_back(r.target);
  // The comparison is exact, so the order of the requests and the spelling of each target both
  // count.
  EXPECT_EQ(targets,
            (std::vector<std::string>{"/User.Asp?QPvx=UserName", "/User.Asp?QPvx=Yzm", "/LOGO/%B3%E4%D6%B5.gif"}));
}

TEST_F(RechargeTest, AnEmptyBoxIsRefusedInOrderWithANewCodeAndNothingIsSent) {
  // In each row the named box is the first empty one in the order account, card number, card
  // password, code. The first row leaves all four empty and still gets only the account's message.
  const struct {
    const char *account, *number, *password, *code, *message;
  } cases[] = {
      {"", "", "", "", "用户名未输入!"},
      {"abc", "", "1", "1", "充值卡号未输入!"},
      {"abc", "1000000001", "", "83", "充值卡密码未输入!"},
      {"abc", "1000000001", "1", "", "验证码未输入!"},
  };
  signed_in();
  open("recharge_window");
  // Counts the codes fetched so far, those from before the first click included, so the checks
  // below need no fixed number.
  int codes = static_cast<int>(requests("Yzm").size());
  for (auto& c : cases) {
    fill(c.account, c.number, c.password, c.code);
    // Every click gets a code of its own, so the label proves a new fetch. With codes at 1 the
    // service offers 1001, the click raises the count to 2, and the label must read 1000 + 2 - 1 =
    // 1001.
    service.set_value("Yzm", std::to_string(1000 + codes));
    d().click("recharge_window", "确认按钮");
    auto m = only_message();
    EXPECT_EQ(m.text, c.message);
    EXPECT_EQ(m.flags, 32);
    EXPECT_EQ(m.title, "提示");
    EXPECT_EQ(static_cast<int>(requests("Yzm").size()), ++codes);
    EXPECT_EQ(text("recharge_window", "验证标签"), std::to_string(1000 + codes - 1));
    EXPECT_EQ(text("recharge_window", "验证输入框"), c.code) << "the typed code stays";
  }
  EXPECT_TRUE(requests("Car").empty());
}

TEST_F(RechargeTest, EveryPhraseOfTheBookingGivesItsMessage) {
  // In the rows with two phrases the first one in the reply loses: success wins over the card
  // number error, and so does the wrong card or password. The bob row shows that the success
  // phrase counts only behind the typed account.
  const struct {
    const char* reply;
    const char* message;  // null: nothing happens
    int flags;
    const char* title;
  } cases[] = {
      {"abc恭喜充值成功", "abc的充值成功", 32, "充值成功"},
      {"你输入的卡号或者卡密错误!", "你输入的卡号或者卡密错误!", 16, "充值失败"},
      {"输入的验证码和产生的验证码不一致!", "验证码错误!", 16, "验证码错误"},
      {"充值卡号只能是10位数字!", "充值卡号只能是10位数字!", 16, "卡号错误"},
      {"充值卡密码只能是8位数字!", "充值卡密码只能是8位数字!", 16, "卡密错误"},
      {"充值卡号只能是10位数字!abc恭喜充值成功", "abc的充值成功", 32, "充值成功"},
      {"充值卡号只能是10位数字!你输入的卡号或者卡密错误!", "你输入的卡号或者卡密错误!", 16, "充值失败"},
      {"bob恭喜充值成功", nullptr, 0, nullptr},
      {"其他", nullptr, 0, nullptr},
  };
  signed_in();
  open("recharge_window");
  for (auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // The password holds & and =, which would split the query if they were sent unescaped.
    fill("abc", "1234567890", "1&=2", "8351");
    service.account_ops().set_reply_for("abc", "Car", c.reply);
    const size_t codes = requests("Yzm").size();
    d().click("recharge_window", "确认按钮");
    EXPECT_EQ(requests("Car").back().param("KaMI"), "1&=2") << "one value";
    // An ignored reply fetches no code and leaves the boxes alone. The loop goes on here because
    // there is no message to take.
    if (!c.message) {
      EXPECT_TRUE(d().messages().empty());
      EXPECT_EQ(requests("Yzm").size(), codes);
      EXPECT_EQ(text("recharge_window", "卡号输入框"), "1234567890");
      continue;
    }
    // In this table 32 stands only in the success rows, so the flag can tell the two courses
    // apart.
    bool success = c.flags == 32;
    // The success empties the card boxes and fetches the code before its message.
    if (success) {
      EXPECT_EQ(text("recharge_window", "卡号输入框"), "");
      EXPECT_EQ(text("recharge_window", "卡密输入框"), "");
      // The count is taken while the message is still waiting, so these checks must stay ahead of
      // only_message(). On success the fetch has already happened; on a refusal it comes only
      // after the message, and both end at codes + 1.
      EXPECT_EQ(requests("Yzm").size(), codes + 1);
    } else {
      EXPECT_EQ(requests("Yzm").size(), codes);
    }
    auto m = only_message();
    EXPECT_EQ(m.text, c.message);
    EXPECT_EQ(m.flags, c.flags);
    EXPECT_EQ(m.title, c.title);
    EXPECT_EQ(requests("Yzm").size(), codes + 1) << "a new code after every message";
    EXPECT_EQ(text("recharge_window", "账号输入框"), "abc");
    EXPECT_EQ(text("recharge_window", "验证输入框"), "8351");
    EXPECT_EQ(text("recharge_window", "卡号输入框"), success ? "" : "1234567890");
  }
}

TEST_F(RechargeTest, TheDemoCardIsBookedByTheStandIn) {
  signed_in();
  open("recharge_window");
  // The code is read from the label, as a user would do, so it matches the one handed out.
  fill("abc", standin::kDemoCardNumber, standin::kDemoCardPassword, text("recharge_window", "验证标签"));
  d().click("recharge_window", "确认按钮");
  auto car = requests("Car");
  ASSERT_EQ(car.size(), 1u);
  // Fixes the order of the parameters as well as their values.
  EXPECT_EQ(car[0].target, std::string("/User.Asp?QPvx=Car&UserID=abc&KaHao=") + standin::kDemoCardNumber +
                               "&KaMI=" + standin::kDemoCardPassword + "&Yzm=8351");
  EXPECT_EQ(only_message().text, "abc的充值成功");
  // Typed by a person the boxes keep to their limits and digits.
  fill("abc", "12345x678901", "123456789", "83a51");
  // The x is dropped and the first ten of the eleven digits stay. In the same way nine password
  // digits become eight, and 83a51 becomes 8351.
  EXPECT_EQ(text("recharge_window", "卡号输入框"), "1234567890");
  EXPECT_EQ(text("recharge_window", "卡密输入框"), "12345678");
  EXPECT_EQ(text("recharge_window", "验证输入框"), "8351");
}

}  // namespace
