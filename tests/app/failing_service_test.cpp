// A service that fails in the ways a real one does: error pages, silence, a trickle,
// chat side ports that drop connections. Nothing it sends as an error reaches a
// label or a phrase test, and a person never waits long for it.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/text.h"
#include "tests/support/hostile_server.h"
#include "tests/support/program_fixture.h"

namespace {

using testing_support::DroppingPort;
using testing_support::HostileServer;

double seconds_for(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class FailingServiceTest : public testing_support::ProgramTest {
 protected:
  // The waits the program has when nobody lowers them.
  void use_real_time_outs() {
    platform::set_http_limits(platform::HttpLimits{});
    platform::set_setting("chat_connect_timeout_ms", "3000");
  }
};

TEST_F(FailingServiceTest, ErrorPagesNeverSignInEndTheSessionOrReachLabels) {
  service.set_reply("User.asp?QPvx=WzMs", platform::gbk_from_utf8("免费模式 500 Internal Server Error"),
                    standin::kTextType, 500);
  service.set_reply("LOGO/主页.gif", "GIF89a not found", "image/gif", 404);
  start_program();
  EXPECT_EQ(d().unit("login_window", "标签4").text(), "");
  EXPECT_TRUE(d().unit("login_window", "图片框3").picture().empty());

  // A page holding the account, with and without a failure phrase, under each status.
  const std::string page = platform::gbk_from_utf8("<h1>Server Error</h1> abc 账号不存在或密码错误!");
  for (int status : {403, 404, 500, 503}) {
    SCOPED_TRACE(status);
    service.set_reply("User.Asp?QPvx=LogIn", page, standin::kTextType, status);
    d().clear_effects();
    sign_in("abc", "wrong", false);
    EXPECT_EQ(d().window("main_window"), nullptr) << "an error page signed the user in";
    EXPECT_TRUE(d().messages().empty()) << "an error page's phrase was shown";
  }

  // The same page as a success is a sign-in; then the watchdog's error page ends nothing.
  service.set_reply("User.Asp?QPvx=LogIn", page);
  service.set_reply("User.Asp?QPvx=LogIns", "<h1>500</h1> LogIn.No LogIn.Lock", standin::kTextType, 500);
  service.set_reply("cs/fwq.txt", platform::gbk_from_utf8("<h1>服务器错误</h1>"), standin::kTextType, 500);
  sign_in("abc", "wrong", false);
  ASSERT_NE(d().window("main_window"), nullptr);
  EXPECT_EQ(d().unit("main_window", "透明标签6").text(), "");
  d().advance(3000);
  d().advance(3000);
  EXPECT_TRUE(d().messages().empty());
  EXPECT_FALSE(d().ended());
  EXPECT_GE(requests_to("LogIns"), 2);
}

// Three start-up reads to a service that accepts and then says nothing, or trickles
// ten bytes a second for ever: the login window still shows within 6 s, empty.
TEST_F(FailingServiceTest, LoginWindowShowsInTimeWhenTheServiceIsSilentOrTrickles) {
  use_real_time_outs();
  HostileServer trickle(HostileServer::Mode::trickle);
  for (bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "trickle");
    if (silent) {
      service.set_hang("");
    } else {
      platform::set_setting("service_base_url", trickle.base_url());
    }
    double t = seconds_for([&] { start_program(); });
    std::printf("%s service: login window after %.2f s\n", silent ? "silent" : "trickling", t);
    EXPECT_LT(t, 6.0);
    rt::Window* w = d().window("login_window");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->visible());
    EXPECT_EQ(w->unit("标签4").text(), "");
    EXPECT_TRUE(w->unit("图片框3").picture().empty());
  }
}

// The sign-in is answered, every read of the main window's start-up hangs: the main
// window still comes, with its displays empty, well before 6 s.
TEST_F(FailingServiceTest, SignInWithAServiceThatHangsAfterwardsIsBounded) {
  use_real_time_outs();
  start_program();
  for (const char* path : {"User.Asp?QPvx=TxT", "cs/fwq.txt", "User.Asp?QPvx=Grsz"}) service.set_hang(path);
  double t = seconds_for([&] { sign_in("abc", "secret", false); });
  std::printf("hanging service: main window after %.2f s\n", t);
  ASSERT_NE(d().window("main_window"), nullptr);
  EXPECT_LT(t, 6.0);
  EXPECT_EQ(d().unit("main_window", "透明标签6").text(), "");
  EXPECT_EQ(d().unit("main_window", "标签3").text(), "经验:");
}

// The chat server takes 8080 and its three side ports drop every connection: the
// side ports together add at most one connect time-out (3 s) to the sign-in.
TEST_F(FailingServiceTest, ChatSidePortsThatDropConnectionsAddOneTimeOutAtMost) {
  use_real_time_outs();
  testing_support::LoopbackHost host;
  platform::set_setting("chat_host", host.address());
  host.listen(8080, 16);  // the kernel completes the handshake
  DroppingPort name(host, 1919), online(host, 8989), warn(host, 1717);
  start_program();
  double t = seconds_for([&] { sign_in("abc", "secret", false); });
  std::printf("dropping side ports: main window after %.2f s\n", t);
  ASSERT_NE(d().window("main_window"), nullptr);
  EXPECT_LT(t, 5.0);
  EXPECT_EQ(d().unit("main_window", "交流角色名2").text(), "abc") << "8080 connected, so the account is shown";
}

}  // namespace
