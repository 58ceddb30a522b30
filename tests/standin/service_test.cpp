/*
 * Runs standin::Service inside the test program and queries it over loopback with libcurl,
 * checking replies, sessions, scripted behaviour and the request log. The fixture starts a fresh
 * service for each test, keeps its base address in B and registers the account "demo". login()
 * yields a cookie that tests hand to get() for answers that depend on a session. Page bodies are
 * GBK while the log holds decoded UTF-8, so expected page texts go through gbk_from_utf8 and
 * logged values are compared directly.
 */
#include "standin/service.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/text.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::gbk_from_utf8;
using platform::percent_encode;
using namespace std::chrono_literals;

struct Reply {
  long status = 0;  // 0: no reply at all
  // Filled while the transfer runs, so it may hold bytes even when status stays 0.
  std::string body;
  std::string type;
  std::string set_cookie;
};

// libcurl may deliver a body in several pieces, hence the append. Returning any other count than
// size * n would make it abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Called once per header line. 12 is the length of "Set-Cookie: ", so "Set-Cookie: A=1; path=/"
// plus its line ending stores "A=1; path=/". The match is case-sensitive, and a later cookie
// header replaces an earlier one.
size_t collect_header(char* data, size_t size, size_t n, void* out) {
  std::string line(data, size * n);
  if (line.rfind("Set-Cookie: ", 0) == 0)
    *static_cast<std::string*>(out) = line.substr(12, line.find_first_of("\r\n") - 12);
  return size * n;
}

// Makes one request on a new handle, so no cookie carries over between calls; a session continues
// only when the caller passes its cookie. The default limit of 5 s keeps a silent server from
// blocking the test.
Reply get(const std::string& url, const std::string& cookie = "", long timeout_ms = 5000, const char* range = nullptr) {
  Reply r;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.set_cookie);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  if (!cookie.empty()) curl_easy_setopt(c, CURLOPT_COOKIE, cookie.c_str());
  if (range) curl_easy_setopt(c, CURLOPT_RANGE, range);
  // A 404 or 500 is still CURLE_OK and reports its status; a refused connection or a timeout
  // leaves status at 0.
  if (curl_easy_perform(c) == CURLE_OK) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    char* type = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
    // The string belongs to the handle, so it is copied before the cleanup.
    if (type) r.type = type;
  }
  curl_easy_cleanup(c);
  return r;
}

// Compares bytes, so Chinese text must be converted to GBK before it is looked for in a page.
bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// The client's reading of a counter page: the number between "none>" and the next "<".
std::string counter_number(const std::string& page) {
  auto p = page.find("none>");
  // "none>15<" gives "15". Without the marker the first three bytes are dropped, or the whole page
  // if it is shorter. atoi then turns text that is no number into 0.
  std::string rest = p == std::string::npos ? page.substr(std::min<size_t>(3, page.size())) : page.substr(p + 5);
  return std::to_string(std::atoi(rest.substr(0, rest.find('<')).c_str()));
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc.start("127.0.0.1", 0);
    // Read after start, because port 0 leaves the choice of port to the system.
    B = svc.base_url();
    svc.set_account("demo", "demo123");
  }

  std::string login_url(const std::string& name, const std::string& password) {
    // Encoding keeps a "&" or "=" in a name or password from splitting the query. The Url value is
    // sent raw, with its own "?" and "=".
    return B + "User.Asp?QPvx=LogIn&UserName=" + percent_encode(name) + "&PassWord=" + percent_encode(password) +
           "&Url=?QPvx=LogIns";
  }
  // Signs in and returns the cookie to send back ("NAME=VALUE").
  std::string login(const std::string& name, const std::string& password) {
    Reply r = get(login_url(name, password));
    EXPECT_TRUE(contains(r.body, gbk_from_utf8(name))) << r.body;
    // Drops the attributes after the first ";". Without a cookie the result is empty, and get()
    // then sends none.
    return r.set_cookie.substr(0, r.set_cookie.find(';'));
  }

  standin::Service svc;
  std::string B;
};

// B ends with a slash, so the path "/User.Asp" is requested as "//User.Asp" and must still find
// the page.
TEST_F(ServiceTest, AnswersGbkTextsWhateverThePageCaseOrLeadingSlashes) {
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {"User.asp?QPvx=WzMs", "免费模式"},
      {"User.Asp?QPvx=WzMs", "免费模式"},
      {"/User.Asp?QPvx=TxT", "20261201"},
      {"LOGO/info.txt", "1.7"},
      {"LOGO/gg.txt", "欢迎使用本地演示服务器。"},
      {"logo/" + percent_encode("更新内容") + ".txt", "1.70.1: 本地演示版本。"},
      {"cs/fwq.txt", "服务器: 本地演示服务器"},
  };
  for (const auto& c : cases) {
    Reply r = get(B + c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.body, gbk_from_utf8(c.text)) << c.path;
    EXPECT_EQ(r.type, "text/html; charset=gbk") << c.path;
  }
  svc.set_value("TxT", "20270101");
  EXPECT_EQ(get(B + "User.Asp?QPvx=TxT").body, "20270101");
  // set_value changes only known keys; a mistyped one throws instead of being ignored.
  EXPECT_THROW(svc.set_value("NoSuchKey", "x"), std::invalid_argument);

  for (const char* path : {"nothing.asp", "User.Asp?QPvx=NoSuchOp", "User.Asp", "LOGO/none.gif"})
    EXPECT_EQ(get(B + path).status, 404) << path;
}

TEST_F(ServiceTest, SignInOpensTheSessionThatLaterRequestsAnswerFor) {
  Reply r = get(login_url("demo", "demo123"));
  EXPECT_TRUE(contains(r.body, "demo"));
  // rfind with position 0 is a prefix test. The checks below need this cookie, hence ASSERT.
  ASSERT_EQ(r.set_cookie.rfind("ASPSESSIONIDZOLVA=", 0), 0u) << r.set_cookie;
  std::string cookie = r.set_cookie.substr(0, r.set_cookie.find(';'));

  EXPECT_EQ(get(B + "/User.Asp?QPvx=Grsz&Y=1", cookie).body, "demo");
  EXPECT_EQ(get(B + "/User.Asp?QPvx=Grsz&Y=9", cookie).body, "1");
  EXPECT_EQ(get(B + "User.Asp?QPvx=Grsz", cookie).body, "120");
  EXPECT_EQ(get(B + "User.Asp?QPvx=UserName", cookie).body, "demo");
  EXPECT_EQ(get(B + "User.Asp?QPvx=Ds", cookie).body, "100");
  // No session, no account: the answers that need one are empty.
  EXPECT_EQ(get(B + "/User.Asp?QPvx=Grsz&Y=1").body, "");
  EXPECT_EQ(get(B + "User.Asp?QPvx=Grsz", "ASPSESSIONIDZOLVA=FORGED").body, "");

  Reply watch = get(B + "User.Asp?QPvx=LogIns", cookie);
  EXPECT_EQ(watch.status, 200);
  EXPECT_FALSE(contains(watch.body, "LogIn."));
  for (const char* phrase : {"LogIn.No", "LogIn.Lock"}) {
    // Setting an existing account again replaces its script, while the session opened earlier
    // stays valid: the old cookie gets the new phrase.
    svc.set_account("demo", "demo123", "", phrase);
    EXPECT_TRUE(contains(get(B + "User.Asp?QPvx=LogIns", cookie).body, phrase));
    EXPECT_FALSE(contains(get(B + "User.Asp?QPvx=LogIns").body, "LogIn.")) << "other sessions are not scripted";
  }
}

TEST_F(ServiceTest, RefusedSignInsGiveTheirPhraseAndNoSession) {
  const std::string phrases[] = {"管理员禁止访问", "网站正在维护中,请稍候访问...", "关闭了会员登陆,请稍候在登陆!",
                                 "此账号已被锁定,系统拒绝此账号登陆!", "账号不存在或密码错误!"};
  int n = 0;
  for (const auto& phrase : phrases) {
    // A new name for each phrase, user0 to user4, keeps the cases apart. The password is right
    // each time, so the refusal comes from the phrase alone.
    std::string name = "user" + std::to_string(n++);
    svc.set_account(name, "pw", phrase);
    Reply r = get(login_url(name, "pw"));
    EXPECT_TRUE(contains(r.body, gbk_from_utf8(phrase))) << phrase;
    EXPECT_FALSE(contains(r.body, name)) << "the client would take it for a success";
    EXPECT_EQ(r.set_cookie, "");
  }
  // Wrong password, unknown name and empty fields all get the same phrase.
  for (auto [name, password] : {std::pair{"demo", "wrong"}, {"nobody", "demo123"}, {"", ""}}) {
    Reply r = get(login_url(name, password));
    EXPECT_TRUE(contains(r.body, gbk_from_utf8("账号不存在或密码错误!"))) << name;
    EXPECT_EQ(r.set_cookie, "");
  }
}

TEST_F(ServiceTest, ValuesArriveDecodedFromGbkWithPlusKept) {
  const std::string name = "阿里巴巴";
  // Holds characters that have a meaning in a query, plus a blank, so a slip in encoding or
  // decoding changes the value.
  const std::string password = "a+b&c=d %?";
  svc.set_account(name, password);
  std::string cookie = login(name, password);
  auto logged = svc.log().back();
  EXPECT_EQ(logged.param("UserName"), name);
  EXPECT_EQ(logged.param("PassWord"), password);
  EXPECT_EQ(get(B + "/User.Asp?QPvx=Grsz&Y=1", cookie).body, gbk_from_utf8(name));

  // Sent raw: "?" and "=" inside the fixed value, "+" is no blank.
  get(B + "User.Asp?QPvx=LogIn&UserName=x&PassWord=p+q&Url=?QPvx=LogIns");
  // No account "x" exists, yet the refused sign-in is logged. Parameters split at their first "=",
  // which leaves "?QPvx=LogIns" whole as the value of Url.
  logged = svc.log().back();
  EXPECT_EQ(logged.param("PassWord"), "p+q");
  EXPECT_EQ(logged.param("Url"), "?QPvx=LogIns");
  EXPECT_EQ(logged.target, "/User.Asp?QPvx=LogIn&UserName=x&PassWord=p+q&Url=?QPvx=LogIns");
}

TEST_F(ServiceTest, LogsEveryRequestAndWaitsForOne) {
  std::string cookie = login("demo", "demo123");
  // Removes the sign-in request, so the log holds exactly the two requests below.
  svc.clear_log();
  std::string banner = "LOGO/" + percent_encode("主页") + ".gif";
  get(B + banner, cookie);
  get(B + "/User.Asp?QPvx=Grsz&Y=2");

  auto log = svc.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/" + banner);
  // target keeps the request as sent, while path is percent-decoded and turned into UTF-8.
  EXPECT_EQ(log[0].path, "/LOGO/主页.gif");
  EXPECT_EQ(log[0].cookie, cookie);
  EXPECT_EQ(log[0].account, "demo");
  // The doubled slash stays visible in the log, although the page lookup ignores it.
  EXPECT_EQ(log[1].path, "//User.Asp");
  using Params = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(log[1].params, (Params{{"QPvx", "Grsz"}, {"Y", "2"}}));
  EXPECT_EQ(log[1].account, "");

  svc.clear_log();
  EXPECT_TRUE(svc.log().empty());
  auto later = std::async(std::launch::async, [&] {
    // The delay lets the wait normally begin before the request is there.
    std::this_thread::sleep_for(100ms);
    return get(B + "User.Asp?QPvx=DJ");
  });
  auto seen = svc.wait_for_request([](const auto& r) { return r.param("QPvx") == "DJ"; }, 10s);
  ASSERT_TRUE(seen.has_value());
  later.get();
  EXPECT_FALSE(svc.wait_for_request([](const auto& r) { return r.param("QPvx") == "Car"; }, 50ms).has_value());
}

TEST_F(ServiceTest, ServesPicturesOfTheirSizes) {
  struct Case {
    std::string path;
    std::string type;
    int width, height;
  } cases[] = {
      {"LOGO/" + percent_encode("主页") + ".gif", "image/gif", 236, 53},
      {"LOGO/up.gif", "image/gif", 363, 64},
      {"LOGO/" + percent_encode("充值") + ".gif", "image/gif", 310, 45},
      {"LOGO/" + percent_encode("网络选择") + ".gif", "image/gif", 310, 45},
      {"bnb/logo.jpg", "image/jpeg", 0, 0},
  };
  for (const auto& c : cases) {
    Reply r = get(B + c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.type, c.type) << c.path;
    // JPEG replies are checked only for their first two bytes, so the 0 sizes in the table are not
    // used.
    if (c.type == "image/jpeg") {
      ASSERT_GE(r.body.size(), 4u);
      EXPECT_EQ(r.body.substr(0, 2), "\xFF\xD8");
      continue;
    }
    // The size fields below end at byte 9, so at least 10 bytes must be there.
    ASSERT_GE(r.body.size(), 10u) << c.path;
    EXPECT_EQ(r.body.substr(0, 4), "GIF8");
    auto u16 = [&](size_t i) {
      // GIF sizes are little-endian: 363 is stored as 0x6B 0x01, and 107 + 256 gives 363. The
      // casts keep a byte such as 0xEC (236) from turning negative where char is signed.
      return static_cast<unsigned char>(r.body[i]) | static_cast<unsigned char>(r.body[i + 1]) << 8;
    };
    EXPECT_EQ(u16(6), c.width) << c.path;
    EXPECT_EQ(u16(8), c.height) << c.path;
  }
}

TEST_F(ServiceTest, ScriptedRepliesOverrideByLongestPrefix) {
  // Must come before the scripted replies, since the "User.Asp" prefix would also answer the
  // sign-in and no cookie would come.
  std::string cookie = login("demo", "demo123");
  svc.set_reply("User.Asp", "any", "text/plain");
  svc.set_reply("User.Asp?QPvx=Grsz&Y=2", gbk_from_utf8("九九九"));
  svc.set_reply("cs/fwq.txt", "", "text/html; charset=gbk", 500);

  // Both prefixes match this request; the longer one wins.
  EXPECT_EQ(get(B + "/User.Asp?QPvx=Grsz&Y=2", cookie).body, gbk_from_utf8("九九九"));
  Reply other = get(B + "User.asp?QPvx=TxT");
  EXPECT_EQ(other.body, "any");
  EXPECT_EQ(other.type, "text/plain");
  EXPECT_EQ(get(B + "cs/fwq.txt").status, 500);

  svc.remove_reply("User.Asp");
  // With the short prefix gone the built-in answer returns.
  EXPECT_EQ(get(B + "User.asp?QPvx=TxT").body, "20261201");
}

TEST_F(ServiceTest, SiteAnswersCounterFeedbackAndRoot) {
  const std::string S = svc.site_url();
  EXPECT_EQ(S, B + "site/");
  EXPECT_EQ(counter_number(get(S + "ok/count.asp?id=1").body), "15");
  EXPECT_EQ(counter_number(get(S + "ok/count.asp?id=2").body), "230");
  // The key is the address below "site/", query included.
  svc.set_value("ok/count.asp?id=1", "42");
  EXPECT_EQ(counter_number(get(S + "ok/count.asp?id=1").body), "42");
  EXPECT_EQ(get(S + "ok/count.asp?id=9").status, 404);

  // The plus is encoded here, so it arrives as a plus, and the blank survives as well.
  EXPECT_EQ(get(S + "kf/abc.asp?msg=" + percent_encode("你好 +1")).status, 200);
  EXPECT_EQ(svc.log().back().param("msg"), "你好 +1");
  EXPECT_EQ(get(S).status, 200);
  EXPECT_EQ(get(B).status, 200);
}

TEST_F(ServiceTest, ServesConfiguredFilesOnlyWhenSet) {
  // Three addresses: the two adjacent literals in the middle join into one string.
  const char* addresses[] = {"Data/Tv.dll",
                             "url.asp?ID="
                             "%B0%A2",
                             "site/be/setup.exe"};
  for (const char* a : addresses) EXPECT_EQ(get(B + a).status, 404) << a;

  testing_support::TempDir dir("standin-file");
  auto path = dir.path() / "file";
  // 5 bytes and the 7 letters of "payload" make 12; the length is needed because of the zero byte.
  const std::string bytes("MZ\0\x01\xFFpayload", 12);
  ASSERT_TRUE(testing_support::write_file(path, bytes));
  svc.set_tv_db_file(path.string());
  svc.set_media_file(path.string());
  svc.set_setup_file(path.string());
  for (const char* a : addresses) {
    Reply r = get(B + a);
    EXPECT_EQ(r.status, 200) << a;
    EXPECT_EQ(r.body, bytes) << a;
  }
  // Range ends are inclusive, so "2-4" means three bytes, the same as substr(2, 3).
  Reply part = get(B + "url.asp?ID=x", "", 5000, "2-4");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, bytes.substr(2, 3));

  // The file is looked up per request, so deleting it brings back the 404 without another setter
  // call.
  std::filesystem::remove(path);
  EXPECT_EQ(get(B + "Data/Tv.dll").status, 404);
}

TEST_F(ServiceTest, DownRefusesUntilUpAgainOnTheSamePort) {
  int port = svc.port();
  svc.set_down(true);
  // Status 0 means no HTTP reply at all, not an error page.
  EXPECT_EQ(get(B + "User.asp?QPvx=WzMs").status, 0);
  svc.set_down(false);
  // The port must not change, or the address kept in B would no longer reach the service.
  EXPECT_EQ(svc.port(), port);
  EXPECT_EQ(get(B + "User.asp?QPvx=WzMs").body, gbk_from_utf8("免费模式"));
}

TEST_F(ServiceTest, HangHoldsRequestsUntilReleasedOrStopped) {
  svc.set_hang("User.Asp?QPvx=LogIns");
  EXPECT_EQ(get(B + "User.Asp?QPvx=LogIns", "", 300).status, 0);
  EXPECT_EQ(get(B + "User.Asp?QPvx=TxT").status, 200) << "other requests go on";

  // The 20 s limit is long enough that the release, not a client timeout, ends the request.
  auto held = std::async(std::launch::async, [&] { return get(B + "User.Asp?QPvx=LogIns", "", 20000); });
  ASSERT_TRUE(svc.wait_for_request([](const auto& r) { return r.param("QPvx") == "LogIns"; }, 5s));
  svc.remove_hang("User.Asp?QPvx=LogIns");
  EXPECT_EQ(held.get().status, 200);

  svc.set_hang("cs/");
  svc.clear_log();
  auto stopped = std::async(std::launch::async, [&] { return get(B + "cs/fwq.txt", "", 20000); });
  // The request must have arrived before stop(); otherwise a refused connection would pass the
  // check below without anything having been held.
  ASSERT_TRUE(svc.wait_for_request([](const auto& r) { return r.path == "/cs/fwq.txt"; }, 5s));
  svc.stop();
  EXPECT_NE(stopped.get().status, 200);
  EXPECT_FALSE(svc.running());
}

TEST(ServiceLifecycle, StartsOnAnyLoopbackAddressAndRefusesASecondStart) {
  const std::string host = testing_support::random_loopback_address();
  standin::Service a;
  int port = a.start(host, 0);
  EXPECT_GT(port, 0);
  EXPECT_EQ(a.base_url(), "http://" + host + ":" + std::to_string(port) + "/");
  EXPECT_THROW(a.start(host, 0), std::runtime_error);
  standin::Service b;
  // The address and port are still held by a.
  EXPECT_THROW(b.start(host, port), std::runtime_error);
  a.stop();
  // Stopping a stopped service is allowed and changes nothing.
  a.stop();
  EXPECT_EQ(a.start(host, port), port);
}

}  // namespace
