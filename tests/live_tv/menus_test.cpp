// Menus, header buttons, tray icon, window openers, page openers and the ends.
#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"
#include "runtime/screen.h"

namespace {

using testing_support::PlayerUiTest;

// The tests call open_main(), act on the window through d(), and then compare what the driver
// recorded: popups, opened addresses, started programs and message boxes. Where a test counts such
// effects, it calls clear_effects() just before the action, so that the count belongs to that
// action and not to start-up or an earlier step.
class MenusTest : public PlayerUiTest {};

TEST_F(MenusTest, HeaderPopupsKeepTheirOffsetWhereverTheWindowStands) {
  open_main();
  const struct {
    const char* button;
    const char* menu;
    // Distance of the popup from the window's left edge, not from the screen's. With the window at
    // (150, 90), 超级按钮2 must open its menu at x = 150 + 355 = 505 and y = 90 + 54 = 144.
    int offset;
  } cases[] = {{"超级按钮1", "菜单", 300},
               {"超级按钮2", "播放", 355},
               {"超级按钮3", "频道管理", 410},
               {"超级按钮4", "服务", 460},
               {"超级按钮8", "信息", 515}};
  // At (0, 0) a popup placed without regard to the window would still pass; the second position is
  // the one that shows the window's corner is added.
  for (auto [left, top] : {std::pair{0, 0}, std::pair{150, 90}}) {
    d().gui([&] {
      main().set_left(left);
      main().set_top(top);
    });
    for (auto& c : cases) {
      d().clear_effects();
      ASSERT_TRUE(d().click("main_window", c.button)) << c.button;
      auto p = d().popups();
      ASSERT_EQ(p.size(), 1u) << c.button;
      EXPECT_EQ(p[0].menu, c.menu);
      EXPECT_EQ(p[0].x, left + c.offset);
      EXPECT_EQ(p[0].y, top + 54);
    }
  }
  d().clear_effects();
  // The mouse must be placed before the click, because this button's popup opens there. The window
  // still stands at (150, 90) from the loop, so a popup tied to the window's corner would not land
  // on (640, 480) by way of any offset above.
  d().set_cursor(640, 480);
  ASSERT_TRUE(d().click("main_window", "图形按钮6"));
  auto p = d().popups();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].menu, "菜单");
  EXPECT_EQ(std::make_pair(p[0].x, p[0].y), std::make_pair(640, 480)) << "at the mouse";
}

TEST_F(MenusTest, OnlyTheSevenItemsCarryAShortcut) {
  open_main();
  std::vector<std::string> with_keys;
  // The list is gathered in the order of units() and compared as a whole, so a new shortcut, a
  // lost one, a renamed routine or a changed unit order all fail here.
  for (auto& u : main().units())
    if (u->kind() == rt::Kind::menu_item && !u->str("shortcut").empty())
      with_keys.push_back(u->str("shortcut") + " " + u->routine_for("clicked"));
  EXPECT_EQ(with_keys,
            (std::vector<std::string>{"Ctrl+K play_file_from_menu", "Ctrl+I open_url_dialog", "Ctrl+Y exit_from_menu",
                                      "Ctrl+J full_screen_from_menu", "Ctrl+O stop_from_menu", "Ctrl+M open_cd_tray",
                                      "Ctrl+W close_cd_tray"}));
}

TEST_F(MenusTest, NoOpItemsAndDisabledSubItemsDoNothing) {
  open_main();
  d().clear_effects();
  // The return value tells the two kinds apart: an enabled item counts as chosen even though it
  // has no effect, while a disabled one cannot be chosen and gives false.
  EXPECT_TRUE(d().choose_menu("main_window", "服务_10"));
  EXPECT_TRUE(d().choose_menu("main_window", "服务_11"));
  EXPECT_FALSE(d().choose_menu("main_window", "播放_8_1"));
  EXPECT_FALSE(d().choose_menu("main_window", "播放_8_2"));
  EXPECT_TRUE(d().opened_urls().empty());
  EXPECT_TRUE(d().started_programs().empty());
  EXPECT_TRUE(d().messages().empty());
  // A third live window would mean that one of the items opened something.
  EXPECT_EQ(rt::live_windows().size(), 2u) << "login (hidden) and main only";
}

TEST_F(MenusTest, PageOpenersOpenTheirAddresses) {
  open_main();
  const std::string b = service.base_url();
  // Paths are joined to the base address with no separator, so whatever the base ends with stands
  // directly before them. The comparison is exact: "BBS" and "bbs" are two different expected
  // addresses.
  const std::pair<const char*, std::string> cases[] = {{"服务_3", b},
                                                       {"服务_4", service.site_url()},
                                                       {"服务_5", b + "BBS"},
                                                       {"服务_6", b + "bbs"},
                                                       {"服务_12", b + "User.Asp?QPvx=Index&ID=6"}};
  for (auto& [item, url] : cases) {
    d().clear_effects();
    d().choose_menu("main_window", item);
    // Comparing with a one-element list catches a second opening as well as a wrong address.
    EXPECT_EQ(d().opened_urls(), std::vector<std::string>{url}) << item;
  }
  // The strip buttons are hidden: their routines, as bound.
  d().clear_effects();
  d().gui([&] {
    main().unit("按钮8").fire("clicked");
    main().unit("按钮6").fire("clicked");
  });
  EXPECT_EQ(d().opened_urls(), (std::vector<std::string>{b + "chagepwd.asp", b + "czpt.asp"}));
}

TEST_F(MenusTest, WindowOpenersAreModalOrModelessAsTheyShould) {
  // Modality belongs to the opener and not to the window: recharge_window is modal from 服务_9 but
  // modeless from 信息_3, and about_window and official_chat_room_window differ in the same way.
  const struct {
    const char* item;  // a menu item, or a unit to click
    const char* window;
    bool modal;
  } cases[] = {
      {"菜单_2", "url_dialog", false},          {"频道管理_3", "upgrade_window", true},
      {"服务_1", "version_check_window", true}, {"服务_8", "official_chat_room_window", false},
      {"服务_9", "recharge_window", true},      {"信息_3", "recharge_window", false},
      {"服务_15", "about_window", false},       {"托盘菜单_5", "about_window", true},
      {"信息_1", "profile_window", false},      {"信息_5", "renewal_window", false},
      {"服务_17", "feedback_window", false},    {"超级按钮6", "official_chat_room_window", true},
  };
  open_main();
  for (auto& c : cases) {
    SCOPED_TRACE(c.item);
    std::string item = c.item;
    // rfind with start position 0 can match only at the very beginning, so this is a "starts with"
    // test.
    if (item.rfind("超级按钮", 0) == 0) {
      // Its panel lies out of view; the button's routine as bound.
      d().gui([&] { main().unit(item).fire("clicked"); });
    } else {
      ASSERT_TRUE(d().choose_menu("main_window", item));
    }
    rt::Window* w = d().window(c.window);
    if (std::string(c.window) == "upgrade_window") {
      // At the service's 1.7 it closes itself right after its reads.
      EXPECT_EQ(w, nullptr);
      // The window is already gone, so its modality can't be read; what can be checked is that the
      // main window takes input again.
      EXPECT_TRUE(main().accepts_input());
      continue;
    }
    if (std::string(c.window) == "version_check_window") {
      // Up to date: its message box is up over the modal window, which goes with the answer.
      ASSERT_NE(w, nullptr);
      EXPECT_TRUE(w->is_modal());
      ASSERT_TRUE(d().message_pending());
      d().answer_message();
      EXPECT_EQ(d().window(c.window), nullptr);
      EXPECT_TRUE(main().accepts_input());
      continue;
    }
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->is_modal(), c.modal);
    // A modal window blocks the main window and a modeless one doesn't, hence the negation.
    EXPECT_EQ(main().accepts_input(), !c.modal);
    // The window has to go before the next row, since several rows open the same one. A modeless
    // about_window left over from 服务_15, for example, would still be there when 托盘菜单_5 asks for a
    // modal one.
    d().gui([&] { rt::destroy_window(*w); });
    EXPECT_TRUE(main().accepts_input());
  }
  // A modeless window asked for again comes forward instead of opening twice.
  d().choose_menu("main_window", "服务_15");
  d().choose_menu("main_window", "服务_15");
  int abouts = 0;
  // Each comparison adds 0 or 1. A lookup by name would find a window whether one or two were
  // open, so they are counted.
  for (auto& w : rt::live_windows()) abouts += w->name() == "about_window";
  EXPECT_EQ(abouts, 1);
}

TEST_F(MenusTest, FeedbackFromToolsMenuShowsTheNoticeThenOpensModally) {
  open_main();
  d().clear_effects();
  d().choose_menu("main_window", "频道管理_1");
  ASSERT_TRUE(d().message_pending());
  EXPECT_EQ(d().window("feedback_window"), nullptr) << "not before the notice is closed";
  auto m = d().messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].text,
            "注意:为了大家的方便请大家不要乱提交问题,提交问题请认真填写内容和联系方式以便我们能在第一时间内联系到您.");
  EXPECT_EQ(m[0].flags, 0);
  EXPECT_EQ(m[0].title, "");
  // The routine goes on only after this answer, and the window is expected at once, without
  // waiting. From here it is modal, unlike the same window opened by 服务_17.
  d().answer_message();
  ASSERT_NE(d().window("feedback_window"), nullptr);
  EXPECT_FALSE(main().accepts_input());
  EXPECT_TRUE(d().close("feedback_window"));
  EXPECT_TRUE(main().accepts_input());
}

TEST_F(MenusTest, TrayRightClickPopsTheTrayMenuAndLeftClickShowsAndCentres) {
  open_main();
  d().set_cursor(900, 700);
  d().clear_effects();
  // Code 3 pops the menu at the mouse, code 1 shows and centres the window, and code 2 further
  // down does nothing.
  d().tray("main_window", 3);
  auto p = d().popups();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].menu, "托盘菜单");
  EXPECT_EQ(std::make_pair(p[0].x, p[0].y), std::make_pair(900, 700));

  // Moves the window off centre first; otherwise the position checks could pass without any
  // centring.
  d().gui([&] {
    main().set_left(3);
    main().set_top(4);
  });
  ASSERT_TRUE(main().visible());
  d().tray("main_window", 1);  // already visible: stays so and is centred
  auto [sw, sh] = rt::screen_size();
  EXPECT_TRUE(main().visible());
  // The division is in whole numbers, so an odd remainder is cut: a screen 1024 wide and a window
  // 801 wide give 223 / 2 = 111.
  EXPECT_EQ(main().left(), (sw - main().width()) / 2);
  EXPECT_EQ(main().top(), (sh - main().height()) / 2);

  // Hidden first, so that a wrongly handled code 2 would be seen bringing it back.
  d().gui([&] { main().hide(); });
  d().clear_effects();
  d().tray("main_window", 2);  // any other code: nothing
  EXPECT_FALSE(main().visible());
  EXPECT_TRUE(d().popups().empty());
  d().tray("main_window", 1);
  EXPECT_TRUE(main().visible());
  d().gui([&] { main().hide(); });
  d().choose_menu("main_window", "托盘菜单_1");
  EXPECT_TRUE(main().visible());
}

TEST_F(MenusTest, AlwaysOnTopOnAndOff) {
  open_main();
  // Before either item is chosen the property only has to differ from true; after the "off" item
  // it must be exactly false.
  EXPECT_FALSE(main().get("topmost") == rt::Value(true));
  d().choose_menu("main_window", "托盘菜单_3_1");
  EXPECT_EQ(main().get("topmost"), rt::Value(true));
  d().choose_menu("main_window", "托盘菜单_3_2");
  EXPECT_EQ(main().get("topmost"), rt::Value(false));
}

// The three ways to end at once, and the one through the sign-in flow: exit code 0,
// the global state released once.
TEST_F(MenusTest, EveryEndGivesExitCodeZeroAndReleasesOnce) {
  // The actions are stored, not run, here: each needs a freshly started program, which the loop
  // provides just before calling it.
  const std::function<void()> ends[] = {
      [this] { d().choose_menu("main_window", "菜单_4"); },
      [this] { d().choose_menu("main_window", "托盘菜单_7"); },
      [this] { d().close("main_window"); },
      [this] { d().click("main_window", "图形按钮9"); },
  };
  int n = 0;
  for (auto& end : ends) {
    SCOPED_TRACE(n++);
    // Reset before the start, so that the count of 1 covers this run alone and not the runs before
    // it.
    app::reset_globals_release_count();
    open_main();
    end();
    ASSERT_TRUE(d().ended());
    EXPECT_EQ(d().exit_code(), 0);
    EXPECT_EQ(d().failure(), "");
    EXPECT_EQ(app::globals_release_count(), 1);
  }
}

TEST_F(MenusTest, SignInAgainHidesAtOnceAndStartsTheProgramASecondLater) {
  open_main();
  d().clear_effects();
  const std::int64_t t0 = d().now();
  d().choose_menu("main_window", "服务_13");
  ASSERT_FALSE(d().ended());
  EXPECT_FALSE(main().visible()) << "hidden at once";
  EXPECT_TRUE(d().started_programs().empty());
  // The second takes no input and runs no timer: a tray click does not bring the window
  // back, and the clock label (a 100 ms timer) keeps what it showed.
  const std::string clock = unit("时间表情").text();
  // Jumps the clock far from what the label shows, so that even one tick of its timer in the next
  // 500 ms would change the text.
  d().set_local_time(2010, 1, 1, 8, 0, 0);
  d().tray("main_window", 1);
  d().advance(500);
  EXPECT_FALSE(main().visible());
  EXPECT_EQ(unit("时间表情").text(), clock);
  // 500 + 499 = 999 ms, still one short of the second; the single millisecond after this check
  // completes it.
  d().advance(499);
  EXPECT_TRUE(d().started_programs().empty());
  d().advance(1);
  auto started = d().started_programs();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].path, platform::own_executable_path());
  EXPECT_TRUE(started[0].args.empty());
  EXPECT_GE(d().now() - t0, 1000);
  ASSERT_TRUE(d().ended()) << "the sign-in flow ends this process";
  EXPECT_EQ(d().exit_code(), 0);
}

TEST_F(MenusTest, TheClockLabelShowsTheDateAndTimeTheProgramReads) {
  open_main();
  d().set_local_time(2009, 4, 27, 23, 59, 59);
  // Long enough for the 100 ms timer to tick, short enough to stay within second 59.
  d().advance(200);
  EXPECT_EQ(unit("时间表情").text(), "当前时间2009-04-27 23:59:59");
  d().advance(1800);  // across midnight
  // 200 + 1800 ms after 23:59:59 is about 00:00:01. Only the text up to the last digit is
  // compared, which leaves that digit free.
  EXPECT_EQ(unit("时间表情").text().rfind("当前时间2009-04-28 00:00:0", 0), 0u) << unit("时间表情").text();
}

}  // namespace
