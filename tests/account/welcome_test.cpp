// The welcome window headless against the stand-in service: its tour ring, the
// launchers, the off-window button, and the cinema and web pop-up windows.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/globals.h"
#include "platform/config.h"
#include "program.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/headless/headless.h"
#include "runtime/headless/web_recorder.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "standin/pictures.h"
#include "standin/service.h"
#include "tests/support/loopback.h"
#include "tests/support/program_setup.h"
#include "tests/support/temp_dir.h"

namespace {

const std::vector<std::string> pages = {"K", "D", "Z", "X", "Y"};  // the ring, next-wards
// Each page's previous and next buttons.
const std::map<std::string, std::pair<std::string, std::string>> buttons = {{"K", {"图形按钮1", "图形按钮2"}},
                                                                            {"D", {"图形按钮10", "图形按钮9"}},
                                                                            {"Z", {"图形按钮7", "图形按钮8"}},
                                                                            {"X", {"图形按钮5", "图形按钮6"}},
                                                                            {"Y", {"图形按钮3", "图形按钮4"}}};

class WelcomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::prepare_program_folder(folder.path());
    testing_support::use_standin_service(service, chat_unreachable.address());
    platform::set_setting("web_popup_page", service.base_url() + "popup.html");
    driver = std::make_unique<rt::headless::Driver>(runtime);
    rt::register_standard_engines(runtime);
    driver->start([] {
      program::register_routines();
      app::init_globals();
      auto welcome = rt::load_modeless("welcome_window");
      rt::run_until_destroyed(*welcome);
      rt::end_program(0);
      return 0;
    });
    ASSERT_NE(d().window("welcome_window"), nullptr);
  }
  void TearDown() override {
    driver.reset();
    service.stop();
  }
  rt::headless::Driver& d() { return *driver; }
  rt::Window& welcome() { return *d().window("welcome_window"); }
  std::vector<std::string> visible_pages() {
    std::vector<std::string> out;
    for (auto& p : pages)
      if (welcome().unit(p).visible()) out.push_back(p);
    return out;
  }

  rt::Services runtime;  // first made and last gone
  testing_support::TempDir folder;
  testing_support::LoopbackHost chat_unreachable;
  standin::Service service;
  std::unique_ptr<rt::headless::Driver> driver;
};

TEST_F(WelcomeTest, HintAndPictureAndTheOkButtonCloses) {
  EXPECT_EQ(welcome().title(), "欢迎使用ZOLVA网络电视");
  EXPECT_EQ(welcome().unit("标签5").text(), "请您还有一些内容没有输入哟！请全部信息输入完毕后在提交给我们。谢谢。");
  auto gif = standin::pictures::find("network.gif");
  EXPECT_EQ(welcome().unit("图片框3").picture(), rt::Bytes(gif.begin(), gif.end()));
  EXPECT_EQ(visible_pages(), pages);                       // all five as laid out
  EXPECT_FALSE(d().click("welcome_window", "超级按钮7"));  // laid out hidden
  ASSERT_TRUE(d().click("welcome_window", "超级按钮1"));
  EXPECT_EQ(d().window("welcome_window"), nullptr);
  EXPECT_TRUE(d().ended());
}

// From every page, five switches either way come back through the ring in order, one page at a time.
TEST_F(WelcomeTest, TheRingInBothDirectionsFromEveryPage) {
  for (std::size_t start = 0; start < pages.size(); ++start) {
    // Reach the start page from its predecessor's next button.
    const std::string& before = pages[(start + 4) % 5];
    // For start 0, (0 + 4) % 5 is 4, so Y's next button leads to K; Y can be clicked because all
    // five pages are still visible. For later starts the predecessor is the page the previous
    // round finished on.
    ASSERT_TRUE(d().click("welcome_window", buttons.at(before).second));
    ASSERT_EQ(visible_pages(), std::vector<std::string>{pages[start]});
    for (int dir : {+1, -1}) {
      std::size_t at = start;
      for (int step = 0; step < 5; ++step) {
        const auto& [prev, next] = buttons.at(pages[at]);
        ASSERT_TRUE(d().click("welcome_window", dir > 0 ? next : prev));
        // The 5 keeps the unsigned index from wrapping below zero: from 0 going back, (0 + 5 - 1)
        // % 5 is 4. Without it, 0 - 1 becomes the largest size_t, whose remainder by 5 is 0, and
        // the expected page would be wrong.
        at = (at + 5 + dir) % 5;
        EXPECT_EQ(visible_pages(), std::vector<std::string>{pages[at]}) << "from " << pages[start] << " step " << step;
      }
      EXPECT_EQ(at, start);
    }
  }
}

TEST_F(WelcomeTest, LaunchersHideTheWelcomeAndOpenTheirWindowsModalOrModeless) {
  struct Case {
    const char* page;
    const char* launcher;
    const char* target;
    bool modal;
    bool welcome_after;
  } cases[] = {
      {"D", "超级按钮3", "vod_window", true, false},
      {"Z", "超级按钮4", "feedback_window", false, false},
      {"X", "超级按钮5", "web_popup_window", true, true},
      {"Y", "超级按钮2", "cinema_window", false, false},
  };
  // The second round shows that a launcher works again after its window has been opened and closed
  // once.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.target);
      ASSERT_TRUE(welcome().visible());
      ASSERT_TRUE(d().click("welcome_window", c.launcher));
      if (d().message_pending()) d().answer_message();  // the film window finds no database here
      rt::Window* w = d().window(c.target);
      ASSERT_NE(w, nullptr);
      EXPECT_FALSE(welcome().visible());
      EXPECT_EQ(w->is_modal(), c.modal);
      ASSERT_TRUE(d().close(c.target));
      EXPECT_EQ(welcome().visible(), c.welcome_after);
      // Of the four windows, only the web pop-up brings the welcome window back when closed. After
      // the others the test shows it itself, since the next case starts by requiring it visible.
      if (!welcome().visible()) d().gui([&] { welcome().show(); });
    }
  }
}

TEST_F(WelcomeTest, TheOffWindowButtonOpensTheFilmWindowAndLeavesTheWelcomeAsItIs) {
  rt::Unit* button = &welcome().unit("超级按钮7");
  // The event is posted from inside gui() rather than fired there directly, since its handler
  // opens a modal window.
  d().gui([&] { d().post([button] { button->fire("clicked"); }); });
  if (d().message_pending()) d().answer_message();
  ASSERT_NE(d().window("vod_window"), nullptr);
  EXPECT_TRUE(d().window("vod_window")->is_modal());
  // Unlike the launcher on page D, which opens the same film window, this button does not hide the
  // welcome window.
  EXPECT_TRUE(welcome().visible());
  ASSERT_TRUE(d().close("vod_window"));
  EXPECT_TRUE(welcome().visible());
}

TEST_F(WelcomeTest, CinemaWindowIsEmptyButForItsTitleAndIcon) {
  ASSERT_TRUE(d().click("welcome_window", "超级按钮2"));
  rt::Window* w = d().window("cinema_window");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->title(), "岚禾影院 - 高清的电影网站");
  EXPECT_TRUE(w->units().empty());
  // get_if gives null when the property holds another type, so the assertion below must pass
  // before size() is read.
  auto icon = std::get_if<rt::Bytes>(&w->get("icon"));
  ASSERT_NE(icon, nullptr);
  EXPECT_GT(icon->size(), 0u);
}

// The pop-up loads its page, its view fills the client area at every size, and the
// welcome window comes back however the pop-up goes.
TEST_F(WelcomeTest, WebPopupLoadsItsPageFollowsEverySizeAndBringsTheWelcomeBack) {
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how == 0 ? "close box" : "destroyed by the program");
    ASSERT_TRUE(d().click("welcome_window", "超级按钮5"));
    rt::Window* w = d().window("web_popup_window");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title(), "岚禾游戏中心");
    rt::Unit* view = &w->unit("超文本浏览框1");
    std::vector<rt::headless::WebLoad> loads;
    d().gui([&] { loads = rt::headless::web_loads(*view); });
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].address, service.base_url() + "popup.html");
    EXPECT_TRUE(view->visible());
    // The sizes both grow and shrink, and 1 by 1 leaves no room for a margin: a view that kept a
    // fixed border or only ever grew would fail one of them.
    for (auto [width, height] : {std::pair{800, 600}, {320, 200}, {1, 1}, {1280, 1000}, {660, 492}}) {
      ASSERT_TRUE(d().resize("web_popup_window", width, height));
      EXPECT_EQ(view->left(), 0);
      EXPECT_EQ(view->top(), 0);
      EXPECT_EQ(view->width(), width);
      EXPECT_EQ(view->height(), height);
    }
    EXPECT_FALSE(welcome().visible());
    if (how == 0) {
      ASSERT_TRUE(d().close("web_popup_window"));
    } else {
      // Destroying the window skips the close box, so the welcome window's return cannot depend on
      // the user closing the pop-up. From here w and view are dangling, and the checks below look
      // the window up by name.
      d().gui([&] { d().post([w] { rt::destroy_window(*w); }); });
    }
    EXPECT_EQ(d().window("web_popup_window"), nullptr);
    EXPECT_TRUE(welcome().visible());
  }
}

}  // namespace
