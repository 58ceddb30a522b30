// The URL dialog, the about window and the official chat-room window.
#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"

namespace {

using testing_support::PlayerUiTest;

// Every test opens the main window first, because the dialogs here are reached through its menu.
// Answers and faults are scripted before the click that needs them, and the outcome is read from
// the open windows, the player engine's list of addresses and the recorded effects.
class DialogsTest : public PlayerUiTest {
 protected:
  // An ASSERT in a helper leaves only the helper, so a dialog that fails to open is reported here
  // while the calling test goes on.
  void open_url_dialog() {
    ASSERT_TRUE(d().choose_menu("main_window", "菜单_2"));
    ASSERT_NE(d().window("url_dialog"), nullptr);
  }
  // Looks the unit up anew on each call, so no reference is kept across a click that closes the
  // dialog.
  rt::Unit& dialog_unit(const std::string& name) { return d().unit("url_dialog", name); }
};

TEST_F(DialogsTest, OkWaitsForTheFirstChangeAndThenPlaysEvenAnEmptyAddress) {
  open_main();
  open_url_dialog();
  EXPECT_FALSE(dialog_unit("按钮_确定").enabled());
  EXPECT_FALSE(d().click("url_dialog", "按钮_确定"));
  d().type("url_dialog", "地址编辑框", "http://x/");
  // The second change empties the box again: the button has to react to the first change, not to
  // whether there is text.
  d().type("url_dialog", "地址编辑框", "");
  EXPECT_TRUE(dialog_unit("按钮_确定").enabled()) << "stays enabled when emptied";
  // Counted before the click, since playing an empty address shows only as one more entry whose
  // text is empty.
  const auto before = engine("播放器1").urls.size();
  ASSERT_TRUE(d().click("url_dialog", "按钮_确定"));
  EXPECT_EQ(d().window("url_dialog"), nullptr);
  ASSERT_EQ(engine("播放器1").urls.size(), before + 1);
  EXPECT_EQ(engine("播放器1").urls.back(), "");

  open_url_dialog();
  d().type("url_dialog", "地址编辑框", "http://host/live.ts");
  d().click("url_dialog", "按钮_确定");
  EXPECT_EQ(unit("播放器1").str("url"), "http://host/live.ts");
}

TEST_F(DialogsTest, CancelAndCloseBoxLeaveThePlayerAlone) {
  open_main();
  open_url_dialog();
  d().type("url_dialog", "地址编辑框", "http://host/a.ts");
  d().click("url_dialog", "按钮_取消");
  EXPECT_EQ(d().window("url_dialog"), nullptr);
  open_url_dialog();
  d().type("url_dialog", "地址编辑框", "http://host/b.ts");
  // The address list is checked once, after both ways of leaving, so it covers Cancel and the
  // close box together.
  EXPECT_TRUE(d().close("url_dialog"));
  EXPECT_TRUE(engine("播放器1").urls.empty());
}

TEST_F(DialogsTest, BrowsePlaysANewFileAndStaysOpenOtherwise) {
  open_main();
  open_url_dialog();
  d().script_file_dialog_answer(std::nullopt);  // cancelled before any file was chosen
  d().click("url_dialog", "按钮_浏览");
  EXPECT_NE(d().window("url_dialog"), nullptr);
  auto asked = d().file_dialogs();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].filter, "所有文件|*.*");
  EXPECT_EQ(asked[0].title, "");
  EXPECT_EQ(asked[0].folder, "");

  // This direct set accounts for the one address counted below; browsing to the same path must not
  // add a second.
  d().gui([&] { unit("播放器1").set("url", std::string("/tmp/now.avi")); });
  d().script_file_dialog_answer(std::string("/tmp/now.avi"));  // what plays already
  d().click("url_dialog", "按钮_浏览");
  EXPECT_NE(d().window("url_dialog"), nullptr);
  EXPECT_EQ(engine("播放器1").urls.size(), 1u);

  d().script_file_dialog_answer(std::string("/tmp/new.avi"));
  d().click("url_dialog", "按钮_浏览");
  EXPECT_EQ(d().window("url_dialog"), nullptr);
  EXPECT_EQ(engine("播放器1").urls.back(), "/tmp/new.avi");
}

TEST_F(DialogsTest, AboutWindowReadsTheBannerAndLinksTheSite) {
  open_main();
  d().choose_menu("main_window", "服务_15");
  rt::Window* w = d().window("about_window");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->title(), "关于ZOLVA网络电视");
  const rt::Bytes banner = w->unit("图片框3").picture();
  EXPECT_FALSE(banner.empty());
  // GIF data starts with these three letters, which tells a real picture from some other reply.
  EXPECT_EQ(std::string(banner.begin(), banner.begin() + 3), "GIF");
  EXPECT_EQ(w->unit("标签1").text(), "ZOLVA网络电视8(1.70.1) 2009-08-28最后编译");
  d().clear_effects();
  d().click("about_window", "超级链接框1");
  EXPECT_EQ(d().opened_urls(), std::vector<std::string>{service.site_url()});
  d().click("about_window", "按钮1");
  EXPECT_EQ(d().window("about_window"), nullptr);

  // A banner that cannot be read leaves the area empty and says nothing.
  service.set_reply("LOGO/主页.gif", "", "image/gif", 404);
  // Drops the link opened above, so the message check covers this opening alone.
  d().clear_effects();
  d().choose_menu("main_window", "服务_15");
  ASSERT_NE(d().window("about_window"), nullptr);
  EXPECT_TRUE(d().unit("about_window", "图片框3").picture().empty());
  EXPECT_TRUE(d().messages().empty());
}

TEST_F(DialogsTest, OfficialChatRoomIsAnEmptyWindowClosedByItsCloseBox) {
  open_main();
  d().choose_menu("main_window", "服务_8");
  rt::Window* w = d().window("official_chat_room_window");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->title(), "官方聊天室");
  EXPECT_EQ(w->width(), 751);
  EXPECT_EQ(w->height(), 772);
  EXPECT_TRUE(w->units().empty());
  EXPECT_TRUE(d().close("official_chat_room_window"));
  // The main window must take input again once the room is closed.
  EXPECT_TRUE(main().accepts_input());
}

}  // namespace
