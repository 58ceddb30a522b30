// The stand-in's account operations as the account windows meet them: phrases per
// request, GBK replies, per-account scripts and the feedback page's msg.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "standin/service.h"

namespace {

using platform::gbk_from_utf8;
using platform::percent_encode;

// A body may arrive in several pieces, so each is appended. Returning the full byte count tells
// curl that all was taken; a different count would abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// GET with a cookie jar kept in the handle, so one handle is one signed-in client.
class Client {
 public:
  // Setting a cookie file switches on curl's cookie engine, so the cookies a sign-in returns go
  // back with later requests on the same handle.
  Client() : c_(curl_easy_init()) {
    curl_easy_setopt(c_, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(c_, CURLOPT_WRITEFUNCTION, collect);
    // The option is read as a long through variable arguments, hence the L suffix.
    curl_easy_setopt(c_, CURLOPT_TIMEOUT_MS, 5000L);
  }
  ~Client() { curl_easy_cleanup(c_); }
  // The handle has one owner; a copy would clean it up twice.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  // The body as sent (GBK); empty with status 0 when nothing came back.
  std::string get(const std::string& url, long* status = nullptr) {
    std::string body;
    curl_easy_setopt(c_, CURLOPT_URL, url.c_str());
    // The target is this call's local string, so it must be set anew for each request, or curl
    // would write into one that is gone.
    curl_easy_setopt(c_, CURLOPT_WRITEDATA, &body);
    long code = 0;
    // The code stays 0 unless the transfer completes, so callers can tell a failed connection from
    // an HTTP error.
    if (curl_easy_perform(c_) == CURLE_OK) curl_easy_getinfo(c_, CURLINFO_RESPONSE_CODE, &code);
    if (status) *status = code;
    return body;
  }

 private:
  CURL* c_;
};

// The search compares bytes: the reply stays in GBK and the phrase is converted to match it.
bool has(const std::string& gbk_body, const std::string& utf8) {
  return gbk_body.find(gbk_from_utf8(utf8)) != std::string::npos;
}

// Query from key/value pairs, each value percent-encoded from GBK as the client sends it.
std::string query(std::initializer_list<std::pair<const char*, std::string>> kv) {
  std::string q;
  // Only values are encoded, keys go out as written. An "&" inside a value becomes %26 and cannot
  // start a new pair.
  for (auto& [k, v] : kv) q += std::string(q.empty() ? "" : "&") + k + "=" + percent_encode(v);
  return q;
}

// Each test gets its own service and accounts, so changed passwords, values and scripts don't
// carry over to the next test.
class AccountOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port, so the base URL can be read only after the start.
    // The accounts must exist before the sign-in below.
    svc.start("127.0.0.1", 0);
    B = svc.base_url();
    svc.set_account("demo", "demo123");
    svc.set_account("张三", "pw");
    sign_in(demo, "demo", "demo123");
  }
  // Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this helper; the
  // calling test goes on.
  void sign_in(Client& c, const std::string& name, const std::string& password) {
    std::string r =
        c.get(B + "User.Asp?QPvx=LogIn&" + query({{"UserName", name}, {"PassWord", password}}) + "&Url=?QPvx=LogIns");
    ASSERT_TRUE(has(r, "登录成功")) << r;
  }
  std::string user_asp(Client& c, const std::string& q) { return c.get(B + "User.Asp?" + q); }

  // Declared before the client, so the client is destroyed first, while the service still exists.
  standin::Service svc;
  std::string B;
  Client demo;
};

TEST_F(AccountOpsTest, EditAnswersBothFormsWithTheirPhrasesAndChangesThePassword) {
  const struct {
    std::string q;
    const char* phrase;
  } cases[] = {
      {query({{"QPvx", "EdIt"}, {"QQ", "12345"}, {"Name", "小明"}, {"EMaIl", "a@b.c"}, {"EdItUser", "demo"}}),
       "demo修改个人资料成功"},
      {query({{"QPvx", "EdIt"}, {"NewPIn", ""}, {"ConFIrm", "x"}, {"oldPIn", "demo123"}, {"EdItUser", "demo"}}),
       "请输入新密码!"},
      {query({{"QPvx", "EdIt"}, {"NewPIn", "x"}, {"ConFIrm", ""}, {"oldPIn", "demo123"}, {"EdItUser", "demo"}}),
       "新密码再输入一次!"},
      {query({{"QPvx", "EdIt"}, {"NewPIn", "x"}, {"ConFIrm", "y"}, {"oldPIn", "demo123"}, {"EdItUser", "demo"}}),
       "两次新密码输入不一致!"},
      {query({{"QPvx", "EdIt"}, {"NewPIn", "x"}, {"ConFIrm", "x"}, {"oldPIn", "wrong"}, {"EdItUser", "demo"}}),
       "旧密码输入错误!"},
  };
  // The refused rows must leave the password alone: the real change below still gives demo123 as
  // the old one.
  for (auto& c : cases) EXPECT_TRUE(has(user_asp(demo, c.q), c.phrase)) << c.phrase;

  // "&", "=", "%" and GBK characters arrive as one value each.
  const std::string next = "新&p=1%";
  std::string r = user_asp(
      demo,
      query({{"QPvx", "EdIt"}, {"NewPIn", next}, {"ConFIrm", next}, {"oldPIn", "demo123"}, {"EdItUser", "demo"}}));
  EXPECT_TRUE(has(r, "demo修改个人资料成功")) << r;
  Client again;
  // Signing in afresh shows that the new password was stored whole, not cut at its "&" or "%".
  sign_in(again, "demo", next);
  EXPECT_TRUE(has(
      user_asp(
          again,
          query({{"QPvx", "EdIt"}, {"NewPIn", "a"}, {"ConFIrm", "a"}, {"oldPIn", "demo123"}, {"EdItUser", "demo"}})),
      "旧密码输入错误!"))
      << "the old password is gone";
}

TEST_F(AccountOpsTest, PassGivesATextOfTheNewPasswordForTheSessionOnly) {
  std::string a = user_asp(demo, query({{"QPvx", "Pass"}, {"T", "新密码&1"}}));
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a.find("新密码"), std::string::npos);
  // The same input must give the same text and a changed last character a different one, so the
  // reply depends on the password alone.
  EXPECT_EQ(user_asp(demo, query({{"QPvx", "Pass"}, {"T", "新密码&1"}})), a);
  EXPECT_NE(user_asp(demo, query({{"QPvx", "Pass"}, {"T", "新密码&2"}})), a);
  Client stranger;
  EXPECT_EQ(user_asp(stranger, query({{"QPvx", "Pass"}, {"T", "x"}})), "");
}

TEST_F(AccountOpsTest, ZhuanAnswersEachOfItsPhrases) {
  auto zhuan = [&](const std::string& payfs, const std::string& amount, const std::string& user,
                   const std::string& password) {
    return user_asp(demo, "QPvx=Zhuan&lx=1&" +
                              query({{"payfs", payfs}, {"Qian", amount}, {"UserName", user}, {"PassWord", password}}));
  };
  // Demo points 100, balance 36.00.
  const struct {
    // Rows sit on either side of the limits: 69 points are too few for 7 days while 70 pass, and
    // 37 is more than the balance of 36.00 while 36 is accepted. The first six rows fail on the
    // fields themselves, before any amount is weighed.
    const char *payfs, *amount, *user, *password, *phrase;
  } cases[] = {
      {"1", "70", "", "demo123", "请输入入账账号!"},
      {"1", "", "demo", "demo123", "请输入金额数量!"},
      {"1", "7a", "demo", "demo123", "金额值只能是数字!"},
      {"1", "70", "demo", "", "请输入登陆密码!"},
      {"1", "70", "nobody", "x", "输入的账户不存在,请重新输入!"},
      {"1", "70", "demo", "bad", "登陆密码输入错误,请重新输入!"},
      {"1", "69", "demo", "demo123", "积分购买VIP服务期限起码大于或等于7天!"},
      {"2", "0", "demo", "demo123", "金额购买VIP服务期限起码大于或等于3天!"},
      {"2", "37", "demo", "demo123", "您的金额不够,无法继续操作!"},
      {"2", "36", "demo", "demo123", "恭喜购买本站虚拟物品成功!"},
      {"1", "70", "张三", "pw", "恭喜购买本站虚拟物品成功!"},
  };
  for (auto& c : cases) EXPECT_TRUE(has(zhuan(c.payfs, c.amount, c.user, c.password), c.phrase)) << c.phrase;

  // With 200 points the 100-point minimum is met, so asking for 300 can fail only for lack of
  // points. With 99, the 70 asked for would be covered, so the refusal comes from the minimum.
  svc.set_value("Grsz&Y=2", "200");
  EXPECT_TRUE(has(zhuan("1", "300", "demo", "demo123"), "您的积分不够,无法继续操作!"));
  svc.set_value("Grsz&Y=2", "99");
  std::string six = zhuan("1", "70", "demo", "demo123");
  EXPECT_TRUE(has(six, "对不起,您的条件不够升级VIP服务.\\n\\n积分要大于或等于100点才能升级."))
      << "backslash and n as two characters";
  EXPECT_EQ(six.find('\n'), std::string::npos);
}

TEST_F(AccountOpsTest, CarAnswersEachOfItsPhrasesWithTheShownCode) {
  std::string code = user_asp(demo, "QPvx=Yzm");
  // Fatal, because the rows below send this code and would all fail for the wrong reason without
  // it.
  ASSERT_EQ(code, "8351");
  auto car = [&](const std::string& user, const std::string& number, const std::string& pw, const std::string& yzm) {
    return user_asp(demo, query({{"QPvx", "Car"}, {"UserID", user}, {"KaHao", number}, {"KaMI", pw}, {"Yzm", yzm}}));
  };
  const std::string N = standin::kDemoCardNumber, P = standin::kDemoCardPassword;
  const struct {
    std::string user, number, pw, yzm;
    const char* phrase;
  } cases[] = {
      {"demo", N, P, "0000", "输入的验证码和产生的验证码不一致!"},
      {"demo", "123", P, code, "充值卡号只能是10位数字!"},
      {"demo", N, "1&=2", code, "充值卡密码只能是8位数字!"},
      {"demo", "1999999999", P, code, "你输入的卡号或者卡密错误!"},
      {"demo", N, P, code, "demo恭喜充值成功"},
      {"张三", N, P, code, "张三恭喜充值成功"},
  };
  for (auto& c : cases) EXPECT_TRUE(has(car(c.user, c.number, c.pw, c.yzm), c.phrase)) << c.phrase;
  svc.set_value("Yzm", "4711");
  EXPECT_TRUE(has(car("demo", N, P, "4711"), "demo恭喜充值成功")) << "the code checked is the one now shown";
}

TEST_F(AccountOpsTest, ScriptedRepliesHoldForTheirAccountOnly) {
  Client other;
  sign_in(other, "张三", "pw");
  const std::string both = "旧密码输入错误!请输入新密码!";
  // Two phrases joined, which no single ordinary answer gives, so finding them shows that the
  // scripted text was sent as set.
  svc.account_ops().set_reply_for("demo", "EdIt", both);
  svc.account_ops().set_reply_for("demo", "Zhuan", "李四修改个人资料成功");
  svc.account_ops().set_reply_for("demo", "Pass", "");
  const std::string edit = query({{"QPvx", "EdIt"}, {"QQ", "1"}, {"Name", "n"}, {"EMaIl", "e"}, {"EdItUser", "demo"}});
  std::string r = user_asp(demo, edit);
  EXPECT_TRUE(has(r, both));
  EXPECT_FALSE(has(r, "demo修改个人资料成功"));
  // The request lacks the amount, account and password, yet gets the script: a scripted reply
  // comes before the field checks.
  EXPECT_TRUE(has(user_asp(demo, "QPvx=Zhuan&lx=1&payfs=1"), "李四修改个人资料成功"));
  EXPECT_TRUE(
      has(user_asp(other, query({{"QPvx", "EdIt"}, {"QQ", "1"}, {"Name", "n"}, {"EMaIl", "e"}, {"EdItUser", "张三"}})),
          "张三修改个人资料成功"));
  // Without a session, the account the request names.
  Client stranger;
  // This client never signed in, so demo can only come from the request's EdItUser value.
  EXPECT_TRUE(has(user_asp(stranger, edit), both));

  // This second call takes the script off again: the next edit gets its ordinary answer from the
  // same running service.
  svc.account_ops().set_reply_for("demo", "EdIt", "");
  EXPECT_TRUE(has(user_asp(demo, edit), "demo修改个人资料成功"));
  // Grsz is a profile value, not an operation that can be scripted, and naming it throws instead
  // of being ignored.
  EXPECT_THROW(svc.account_ops().set_reply_for("demo", "Grsz", "x"), std::invalid_argument);

  svc.account_ops().set_reply_for("demo", "Pass", "固定文本");
  // Compared whole rather than searched, so markup around the text would fail the test.
  EXPECT_EQ(user_asp(demo, "QPvx=Pass&T=x"), gbk_from_utf8("固定文本")) << "Pass is a value, not a page";
}

TEST_F(AccountOpsTest, ProfileValuesAdminPageAndBannersForTheDemo) {
  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {"//User.Asp?QPvx=Grsz&Y=1", "demo"},     {"//User.Asp?QPvx=Grsz&Y=2", "100"},
      {"//User.Asp?QPvx=Grsz&Y=3", "36.00"},    {"//User.Asp?QPvx=Grsz&Y=9", "1"},
      {"//User.asp?QPvx=Grsz&Y=T", "购买成功"}, {"//User.Asp?QPvx=Grsz", "120"},
      {"User.Asp?QPvx=UserName", "demo"},
  };
  // The base URL already ends in a slash, so these paths carry extra ones, and one spells the page
  // "asp"; the service must answer them all alike.
  for (auto& c : cases) EXPECT_EQ(demo.get(B + c.path), gbk_from_utf8(c.text)) << c.path;

  EXPECT_TRUE(has(demo.get(B + "/AdMIn.Asp?UserName=" + percent_encode("张三")), "后台管理</h1>张三"))
      << "the name arrives decoded from GBK";
  for (const std::string& pic : {"LOGO/" + percent_encode("充值") + ".gif", std::string("bnb/logo.jpg")}) {
    long status = 0;
    // The first picture's name is percent-encoded GBK, so the service must decode it to find the
    // file.
    EXPECT_FALSE(demo.get(B + pic, &status).empty()) << pic;
    EXPECT_EQ(status, 200) << pic;
  }
}

TEST_F(AccountOpsTest, FeedbackPageRecordsEachMsgWhole) {
  const std::vector<std::string> sent = {
      "demo:\r\n我的问题:程序建议\r\n我的描述：a&b=c #1\r\n第二行\r\n我的联系方式12345",
      ":\r\n我的问题:\r\n我的描述： \r\n我的联系方式",
  };
  // The text holds line ends, "&", "=" and "#", which would split or cut the query if they were
  // not encoded.
  for (auto& m : sent) demo.get(svc.site_url() + "kf/abc.asp?msg=" + percent_encode(m));
  // Comparing the whole list checks order and count as well as text, including the message whose
  // fields are blank. The messages are kept as UTF-8, though they were sent as GBK.
  EXPECT_EQ(svc.account_ops().feedback_messages(), sent);
}

}  // namespace
