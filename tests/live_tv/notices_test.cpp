// The main window's notice ticker under virtual time, the counter-page parse, and
// the online statistics refresh against the stand-in service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_tv/live_tv.h"
#include "tests/support/program_fixture.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ProgramTest;

TEST(CounterPage, NumberAfterTheFirstNoneUpToTheNextLessThan) {
  const struct {
    const char* page;
    const char* number;
  } cases[] = {
      {"在线人数: <font class=none>123</font>", "123"},
      {"<font class=none>  45  </font>", "45"},
      {"<font class=none>abc</font>", "0"},
      {"", "0"},
      {"<font class=none>-12</font>", "-12"},
      {"<b class=none>5</b><b class=none>6</b>", "5"},  // the first "none>" counts
      {"class=none>99", "0"},                           // no "<" after it: nothing is read
      {"abc42<p>", "42"},                               // without "none>": the bytes after the first three
      {"<html><body>7</body></html>", "0"},
      {"<p>", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(live_tv::parse_counter_page(c.page), c.number) << c.page;
}

// What the ticker's routines did, in virtual time (written on the GUI thread only).
struct TickerRecord {
  std::int64_t at;
  std::string caption;
  int top;
};
std::vector<TickerRecord> shows, slides;

// Wraps the main window's ticker routines once per process (the program registers its
// routines once, so the wrappers stay).
void record_ticker() {
  static bool done = false;
  if (done) return;
  done = true;
  for (auto [name, log] : {std::pair{"show_next_notice_message", &shows}, std::pair{"slide_notice_ticker", &slides}}) {
    rt::Routine original = *rt::find_routine(name);
    rt::register_routine(name, [original, log](rt::Event& e) {
      original(e);
      rt::Unit& l = e.window->unit("消息标签");
      log->push_back({rt::backend().now_ms(), l.text(), l.top()});
    });
  }
}

class NoticesTest : public ProgramTest {
 protected:
  void open_main() {
    start_program();
    d().gui(record_ticker);
    shows.clear();
    slides.clear();
    sign_in("abc", "secret", false);
    ASSERT_NE(d().window("main_window"), nullptr);
  }
  std::string caption(const std::string& unit) {
    std::string t;
    d().gui([&] { t = d().unit("main_window", unit).text(); });
    return t;
  }
  bool refresh_done_with(const std::string& now_caption) {
    return d().wait_until(
        [&] { return !live_tv::online_stats_running() && d().unit("main_window", "标签5").text() == now_caption; });
  }
  void press_hidden_button() {
    d().gui([&] { d().unit("main_window", "按钮1").fire("clicked"); });
  }
  std::vector<std::string> stats_requests() {
    std::vector<std::string> out;
    for (auto& r : service.log()) {
      if (r.param("QPvx") == "Ds" || r.param("QPvx") == "DJ") out.push_back(r.param("QPvx"));
      if (r.path.find("count.asp") != std::string::npos) out.push_back("count" + r.param("id"));
    }
    return out;
  }
};

TEST_F(NoticesTest, TickerShowsTheNineTextsInOrderWithTheFirstTwiceAtEachWrap) {
  platform::set_setting("chat_group_number", "12345678");
  open_main();
  const std::vector<std::string> texts = {"免费股票群12345678",
                                          "ZOLVA网络电视您的最佳首选",
                                          "岚禾软件打造最棒的专业软件.",
                                          "官方提示:",
                                          "如果出现列表无法正常显示请按照说明做:",
                                          "1.打开ZOLVA网络电视安装目录",
                                          "2.找到Configuration file文件夹",
                                          "3.将文件夹内的Local version文件删除即可.",
                                          "广告位出租有意者欢迎联系我们."};
  std::vector<int> order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 1, 2};
  while (shows.size() < order.size()) d().advance(1000);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(shows[i].caption, texts[order[i] - 1]) << "show " << i;

  // The first text starts at the layout's top 2: two steps to its rest, then 3 s.
  const std::int64_t t0 = shows[0].at;
  EXPECT_EQ(shows[0].top, 2);
  ASSERT_GE(slides.size(), 3u);
  EXPECT_EQ(slides[0].at - t0, 100);
  EXPECT_EQ(slides[0].top, 1);
  EXPECT_EQ(slides[1].at - t0, 200);
  EXPECT_EQ(slides[1].top, 0);
  EXPECT_EQ(slides[2].at - t0, 3300);
  EXPECT_EQ(slides[2].top, -1);
  // It leaves at -16, and the next text enters at 16 a millisecond later.
  EXPECT_EQ(shows[1].at - t0, 4801);
  EXPECT_EQ(shows[1].top, 16);
  // Every later text: 16 steps up, 3 s rest, 16 steps out.
  std::vector<int> tops;
  for (auto& s : slides)
    if (s.at > shows[1].at && s.at < shows[2].at) tops.push_back(s.top);
  std::vector<int> expected;
  for (int t = 15; t >= -15; --t) expected.push_back(t);
  expected.push_back(16);
  EXPECT_EQ(tops, expected);
  for (size_t i = 2; i < order.size(); ++i) EXPECT_EQ(shows[i].at - shows[i - 1].at, 6201) << "show " << i;
}

TEST_F(NoticesTest, StatisticsComeInOrderThroughTheSignedInSession) {
  open_main();
  ASSERT_TRUE(refresh_done_with("当前在线:15人"));
  EXPECT_EQ(caption("透明标签7"), "100点");
  EXPECT_EQ(caption("透明标签10"), "普通会员");
  EXPECT_EQ(caption("标签6"), "今日在线:230人");
  EXPECT_EQ(stats_requests(), (std::vector<std::string>{"Ds", "DJ", "count3", "count1", "count2"}));
  // The worker's requests carry the sign-in's cookie: the service knows the account.
  for (auto& r : service.log())
    if (r.param("QPvx") == "Ds" || r.param("QPvx") == "DJ") {
      EXPECT_EQ(r.account, "abc") << r.target;
      EXPECT_FALSE(r.cookie.empty());
    }
}

TEST_F(NoticesTest, FailedRequestsGiveThePointAnEmptyCaptionAndZeros) {
  open_main();
  ASSERT_TRUE(refresh_done_with("当前在线:15人"));
  service.set_down(true);
  d().advance(5000);
  ASSERT_TRUE(refresh_done_with("当前在线:0人"));
  EXPECT_EQ(caption("透明标签7"), "点");
  EXPECT_EQ(caption("透明标签10"), "");
  EXPECT_EQ(caption("标签6"), "今日在线:0人");
  EXPECT_FALSE(d().ended());
}

TEST_F(NoticesTest, ASlowRefreshMakesTicksAndTheHiddenButtonStartNothing) {
  platform::HttpLimits limits;
  limits.connect_timeout_ms = 1000;
  limits.total_timeout_ms = 60000;  // the held request must outlast the test's steps
  platform::set_http_limits(limits);
  service.set_hang("User.Asp?QPvx=Ds");
  open_main();
  ASSERT_TRUE(service.wait_for_request([](auto& r) { return r.param("QPvx") == "Ds"; }, 3s));
  EXPECT_TRUE(live_tv::online_stats_running());
  for (int i = 0; i < 3; ++i) {
    d().advance(5000);  // a tick of 时钟2
    press_hidden_button();
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(stats_requests(), std::vector<std::string>{"Ds"});
  EXPECT_EQ(caption("标签5"), "当前在线:10人");  // still the layout's

  service.remove_hang("User.Asp?QPvx=Ds");
  ASSERT_TRUE(refresh_done_with("当前在线:15人"));
  EXPECT_EQ(caption("透明标签7"), "100点");
  EXPECT_EQ(stats_requests().size(), 5u);
  // Once it has ended, the button and the next tick each start one.
  press_hidden_button();
  ASSERT_TRUE(d().wait_until([&] { return !live_tv::online_stats_running() && stats_requests().size() == 10; }));
  d().advance(5000);
  ASSERT_TRUE(d().wait_until([&] { return !live_tv::online_stats_running() && stats_requests().size() == 15; }));
}

}  // namespace
