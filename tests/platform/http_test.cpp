#include "platform/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/xmlhttp.h"
#include "tests/support/hostile_server.h"

using namespace platform;
using namespace std::chrono_literals;
using testing_support::HostileServer;

namespace {

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Runs `fn` on its own thread and gives up waiting after `limit`, so a request
// that never ends fails the test instead of hanging it.
Bytes get_or_hang(const std::string& url, std::chrono::seconds limit, bool* finished) {
  auto p = std::make_shared<std::promise<Bytes>>();
  auto f = p->get_future();
  std::thread([p, url] { p->set_value(http_get(url)); }).detach();
  *finished = f.wait_for(limit) == std::future_status::ready;
  return *finished ? f.get() : Bytes{};
}

constexpr std::size_t cap = 64 * 1024;
std::atomic<std::size_t> streamed_bytes{0};

class HttpSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new httplib::Server;
    auto& s = *server_;
    s.set_keep_alive_timeout(1);
    s.set_tcp_nodelay(true);
    s.Get("/set", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Set-Cookie", req.get_param_value("name") + "=" + req.get_param_value("value") + "; Path=/");
      res.set_content("set", "text/plain");
    });
    s.Get("/cookies", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    s.Get("/hop1", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hop2"); });
    s.Get("/hop2", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/final", 301); });
    s.Get("/final", [](const httplib::Request&, httplib::Response& res) { res.set_content("arrived", "text/plain"); });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    // Any status, with a body that holds what a phrase test would look for.
    s.Get("/status", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.get_param_value("code"));
      res.set_content("abc LogIn.No " + req.get_param_value("code"), "text/html");
    });
    s.Get("/nul", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("\xC7\xB0\0\xBA\xF3", 5), "text/plain");
    });
    s.Get("/exact", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "application/octet-stream");
    });
    s.Get("/announced", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(64 * 1024 * 1024, "application/octet-stream",
                               [](size_t, size_t length, httplib::DataSink& sink) {
                                 std::string block(std::min<size_t>(length, 65536), 'a');
                                 return sink.write(block.data(), block.size());
                               });
    });
    // Chunked, so no length is known in advance; stops by itself after 256 MiB.
    s.Get("/stream", [](const httplib::Request&, httplib::Response& res) {
      streamed_bytes = 0;
      res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        static const std::string block(65536, 's');
        if (streamed_bytes >= 256u * 1024 * 1024) {
          sink.done();
          return true;
        }
        if (!sink.write(block.data(), block.size())) return false;
        streamed_bytes += block.size();
        return true;
      });
    });
    s.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    // Anything else: the request target exactly as it arrived.
    s.Get(".*", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.target, "text/plain"); });

    port_ = s.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = new std::thread([] { server_->listen_after_bind(); });
    while (!s.is_running()) std::this_thread::sleep_for(1ms);
  }
  static void TearDownTestSuite() {
    server_->stop();
    thread_->join();
    delete thread_;
    delete server_;
  }
  void SetUp() override {
    set_http_limits(HttpLimits{2000, 20000, cap});
    set_failing_prog_ids({});
    reset_http_session();
  }

  static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  static std::string xml_get(const std::string& address) {
    auto req = create_request_object("MSXML2.XMLHTTP");
    if (!req) return "<no object>";
    req->open("GET", address, false);
    req->send();
    return as_string(req->response_body());
  }

  static inline httplib::Server* server_ = nullptr;
  static inline std::thread* thread_ = nullptr;
  static inline int port_ = 0;
};

TEST_F(HttpSession, CookiesAreSharedAcrossBothFormsAndThreads) {
  EXPECT_EQ(as_string(http_get(url("/set?name=sid&value=abc"))), "set");
  EXPECT_EQ(xml_get(url("/cookies")), "sid=abc");

  EXPECT_EQ(xml_get(url("/set?name=ticket&value=42")), "set");
  std::string seen_by_other_thread;
  std::thread([&] { seen_by_other_thread = as_string(http_get(url("/cookies"))); }).join();
  EXPECT_NE(seen_by_other_thread.find("sid=abc"), std::string::npos) << seen_by_other_thread;
  EXPECT_NE(seen_by_other_thread.find("ticket=42"), std::string::npos) << seen_by_other_thread;

  reset_http_session();
  EXPECT_EQ(as_string(http_get(url("/cookies"))), "");
}

TEST_F(HttpSession, ConcurrentRequestsKeepEveryCookie) {
  constexpr int threads = 8, per_thread = 6;
  std::vector<std::thread> pool;
  std::atomic<int> failures{0};
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        std::string name = "c" + std::to_string(t) + "_" + std::to_string(i);
        if (as_string(http_get(url("/set?name=" + name + "&value=v"))) != "set") ++failures;
        if (as_string(http_get(url("/cookies"))).find(name + "=v") == std::string::npos) ++failures;
      }
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures, 0);
  std::string all = as_string(http_get(url("/cookies")));
  for (int t = 0; t < threads; ++t)
    for (int i = 0; i < per_thread; ++i) {
      std::string name = "c" + std::to_string(t) + "_" + std::to_string(i) + "=v";
      EXPECT_NE(all.find(name), std::string::npos) << name;
    }
}

// libcurl's connection cache is unsafe to share between threads: a connection
// kept alive after one thread's request is never taken by another's.
TEST_F(HttpSession, AThreadNeverTakesOverAnotherThreadsConnection) {
  std::string first, second;
  std::thread([&] { first = as_string(http_get(url("/port"))); }).join();
  std::thread([&] { second = as_string(http_get(url("/port"))); }).join();
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
}

TEST_F(HttpSession, RedirectsAreFollowedAndLoopsFail) {
  EXPECT_EQ(as_string(http_get(url("/hop1"))), "arrived");
  EXPECT_EQ(xml_get(url("/hop1")), "arrived");
  EXPECT_TRUE(http_get(url("/loop")).empty());
}

// An error page is no reply: its text ("abc" signing in, "LogIn.No" ending the
// program) must never reach a phrase test or a label, in either request form.
TEST_F(HttpSession, OnlyASuccessStatusGivesItsBody) {
  const struct {
    int code;
    bool body;
  } cases[] = {{200, true},  {203, true},  {302, false}, {400, false},
               {404, false}, {500, false}, {503, false}};  // 302 with no Location
  for (const auto& c : cases) {
    std::string address = url("/status?code=" + std::to_string(c.code));
    std::string expected = c.body ? "abc LogIn.No " + std::to_string(c.code) : "";
    EXPECT_EQ(as_string(http_get(address)), expected) << c.code;
    EXPECT_EQ(xml_get(address), expected) << c.code;
  }
}

TEST_F(HttpSession, ReplyWithNulIsCutWhenTakenAsText) {
  Bytes b = http_get(url("/nul"));
  EXPECT_EQ(b.size(), 5u);
  EXPECT_EQ(reply_text(b), "前");
}

TEST_F(HttpSession, AddressGoesOutAsWrittenWithGbkBytesEncoded) {
  // Letter case, the double slash and already encoded values stay; Chinese and blanks are encoded.
  EXPECT_EQ(as_string(http_get(url("//User.Asp?QPvx=EdIt&EdItUser=") + percent_encode("张 三&x"))),
            "//User.Asp?QPvx=EdIt&EdItUser=%D5%C5%20%C8%FD%26x");
  EXPECT_EQ(as_string(http_get(url("/LOGO/主页.gif"))), "/LOGO/%D6%F7%D2%B3.gif");
  EXPECT_EQ(as_string(http_get(url("/a b/../c"))), "/a%20b/../c");
  EXPECT_EQ(as_string(http_get(url("/q?x={y}|z\\\"<>^`"))), "/q?x={y}|z\\\"<>^`");
}

TEST(RequestUrl, EncodesOnlyWhatCannotGoOutRaw) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"http://h/User.Asp?QPvx=LogIn&UserName=a%26b", "http://h/User.Asp?QPvx=LogIn&UserName=a%26b"},
      {"http://h/LOGO/主页.gif", "http://h/LOGO/%D6%F7%D2%B3.gif"},
      {"http://h/a b", "http://h/a%20b"},
      {"http://h/\x01\x7F", "http://h/%01%7F"},
      {"http://h/~x-y_z.(1)!", "http://h/~x-y_z.(1)!"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_url(c.in), c.out);
}

TEST_F(HttpSession, ServerThatNeverAnswersGivesEmptyWithinTheTimeout) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 8), 0);  // the kernel accepts; nobody ever reads or answers
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  set_http_limits(HttpLimits{300, 600, cap});

  bool finished = false;
  Bytes b = get_or_hang("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", 60s, &finished);
  EXPECT_TRUE(finished) << "the total time-out was not applied";
  EXPECT_TRUE(b.empty());
  close(fd);
}

double seconds_for(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A server that accepts and then never answers, or trickles: a read with the
// stall check ends after the stall time, one without it at its own time-out; a
// read is never longer than the session's total.
TEST_F(HttpSession, SilentAndTricklingServersAreGivenUpInTime) {
  for (auto mode : {HostileServer::Mode::silent, HostileServer::Mode::trickle}) {
    HostileServer server(mode);
    reset_http_session();
    set_http_limits(HttpLimits{2000, 3000, cap, 60000, 1000});
    Bytes b;
    EXPECT_LT(seconds_for([&] { b = http_get(server.url(), HttpWait{10000, true}); }), 1.9);
    EXPECT_TRUE(b.empty());
    EXPECT_LT(seconds_for([&] { b = http_get(server.url()); }), 0.1) << "no back-off after the time-out";
    reset_http_session();
    double t = seconds_for([&] { b = http_get(server.url(), HttpWait{1500, false}); });
    EXPECT_GT(t, 1.3);
    EXPECT_LT(t, 2.4);
    EXPECT_TRUE(b.empty());
    reset_http_session();
    t = seconds_for([&] { b = http_get(server.url(), HttpWait{0, false}); });
    EXPECT_GT(t, 2.8);
    EXPECT_LT(t, 4.0);
  }
}

// After a read timed out, reads to that server fail at once for the back-off;
// then one read at a time probes it; a probe that times out starts another
// back-off, and the first reply ends it. Other servers are not affected.
TEST_F(HttpSession, AServerThatTimedOutIsNotWaitedOnAgainUntilOneProbeFindsItBack) {
  HostileServer server(HostileServer::Mode::silent);
  HostileServer other(HostileServer::Mode::answer);
  set_http_limits(HttpLimits{1000, 600, cap, 1500, 1000});
  EXPECT_TRUE(http_get(server.url()).empty());
  ASSERT_EQ(server.connections(), 1);

  server.set_mode(HostileServer::Mode::answer);
  for (int i = 0; i < 5; ++i) EXPECT_LT(seconds_for([&] { EXPECT_TRUE(http_get(server.url()).empty()); }), 0.1);
  EXPECT_EQ(server.connections(), 1) << "a read went to a server in its back-off";
  EXPECT_EQ(as_string(http_get(other.url())), "ok");

  // The back-off is over: one probe at a time, the others fail at once meanwhile.
  server.set_mode(HostileServer::Mode::silent);
  std::this_thread::sleep_for(1600ms);
  std::thread probe([&] { EXPECT_TRUE(http_get(server.url()).empty()); });
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(seconds_for([&] { EXPECT_TRUE(http_get(server.url()).empty()); }), 0.1);
  probe.join();
  EXPECT_EQ(server.connections(), 2);
  EXPECT_LT(seconds_for([&] { EXPECT_TRUE(http_get(server.url()).empty()); }), 0.1) << "a failed probe backs off again";

  server.set_mode(HostileServer::Mode::answer);
  std::this_thread::sleep_for(1600ms);
  EXPECT_EQ(as_string(http_get(server.url())), "ok");
  EXPECT_EQ(as_string(http_get(server.url())), "ok");
  EXPECT_EQ(server.connections(), 4);
}

TEST_F(HttpSession, NothingListeningGivesEmpty) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // a port that was free a moment ago and now has no listener
  EXPECT_TRUE(http_get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/").empty());
  EXPECT_TRUE(http_get("").empty());
  EXPECT_TRUE(http_get("file:///etc/passwd").empty());
}

TEST_F(HttpSession, ReplyCapIsExactAndEnforcedEarly) {
  EXPECT_EQ(http_get(url("/exact?n=" + std::to_string(cap))).size(), cap);
  EXPECT_TRUE(http_get(url("/exact?n=" + std::to_string(cap + 1))).empty());
  EXPECT_TRUE(http_get(url("/announced")).empty());

  // No length announced: the transfer must stop once the cap is passed, not
  // after the whole 256 MiB have been read and held.
  bool finished = false;
  Bytes b = get_or_hang(url("/stream"), 60s, &finished);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(b.empty());
  EXPECT_LT(streamed_bytes.load(), 32u * 1024 * 1024) << "the reply was read far past the cap";
}

TEST_F(HttpSession, XmlHttpObjectFallsBackAndCanBeMadeToFail) {
  EXPECT_NE(create_request_object("MSXML2.XMLHTTP"), nullptr);
  EXPECT_NE(create_request_object("Microsoft.XMLHTTP"), nullptr);
  EXPECT_NE(create_request_object("msxml2.xmlhttp"), nullptr);  // ProgIDs ignore letter case
  EXPECT_EQ(create_request_object("WinHttp.WinHttpRequest.5.1"), nullptr);
  EXPECT_EQ(create_request_object(""), nullptr);

  set_failing_prog_ids({"MSXML2.XMLHTTP"});
  EXPECT_EQ(create_request_object("MSXML2.XMLHTTP"), nullptr);
  auto fallback = create_request_object("Microsoft.XMLHTTP");
  ASSERT_NE(fallback, nullptr);
  fallback->open("GET", url("/final"), false);
  fallback->send();
  EXPECT_EQ(as_string(fallback->response_body()), "arrived");

  set_failing_prog_ids({"MSXML2.XMLHTTP", "Microsoft.XMLHTTP"});
  EXPECT_EQ(create_request_object("MSXML2.XMLHTTP"), nullptr);
  EXPECT_EQ(create_request_object("Microsoft.XMLHTTP"), nullptr);
}

TEST_F(HttpSession, XmlHttpFailureGivesEmptyBody) {
  auto req = create_request_object("MSXML2.XMLHTTP");
  ASSERT_NE(req, nullptr);
  req->send();  // never opened
  EXPECT_TRUE(req->response_body().empty());
  req->open("get", url("/final"), false);  // method letter case does not matter
  req->send();
  EXPECT_EQ(as_string(req->response_body()), "arrived");
  testing_support::LoopbackHost refusing({0});
  req->open("GET", "http://" + refusing.address() + ":" + std::to_string(refusing.port(0)) + "/", false);
  req->send();
  EXPECT_TRUE(req->response_body().empty()) << "an old reply must not survive a failed send";
}

}  // namespace
