// The play-state display, the player bar, the panel and the play menu's player
// items, with a scripted player behind the units.
#include <gtest/gtest.h>

#include "live_tv/live_tv.h"
#include "tests/support/program_fixture.h"

namespace {

using testing_support::PlayerUiTest;
using testing_support::ScriptedPlayer;

// Marker texts that no row of the table writes. A unit that still holds one after a state was
// pushed has not been touched by the display.
constexpr const char* kOld = "(earlier)";
constexpr const char* kOld1 = "(earlier 1)";
constexpr const char* kOldUrl = "(earlier url)";

// One row of the display: nullopt means the row leaves it alone.
struct Row {
  // The play state that is pushed. In the fields below, an empty string and nullopt differ: ""
  // means the row clears the text, while {} in the table means the old text must survive.
  int state;
  std::optional<bool> p_visible;
  std::optional<std::string> l, l1;
  std::optional<bool> f_visible;
  std::optional<std::string> f_url;  // "folder" and "swf" stand for those addresses
  bool i_visible;                    // hidden first by every state
};

// The table test works in three steps: mark() puts known values into the units, push() reports a
// state, and the units are then compared with either the row's value or the mark.
class PlayerStateTest : public PlayerUiTest {
 protected:
  // Sets every unit a row may touch to a value no row writes.
  void mark(bool p_visible, bool f_visible) {
    d().gui([&] {
      unit("播放器1").set_visible(p_visible);
      unit("显示_标签").set_text(kOld);
      unit("显示_标签1").set_text(kOld1);
      unit("FLASH播放器").set_visible(f_visible);
      unit("FLASH播放器").set("url", std::string(kOldUrl));
      // Shown beforehand, so that a state which hides the idle picture has something to hide.
      unit("图片框9").set_visible(true);
    });
  }
};

TEST_F(PlayerStateTest, EveryStateWritesItsRowAndLeavesTheRestAlone) {
  open_main();
  // Read after open_main(), when the program has started and its globals are in place.
  const std::string folder = app::globals().run_directory;
  const std::string swf = service.site_url() + "zolva.swf";
  const std::string playing = "正在播放:";
  const Row rows[] = {
      {0, {}, " 未知状态...", " 未知状态...", {}, {}, false},
      {1, {}, "", "", true, folder, true},
      {2, {}, " 播放暂停...", " 播放暂停...", true, folder, true},
      {3, {}, playing, playing, false, "", false},
      {4, {}, " 向前搜索...", " 向前搜索...", {}, {}, false},
      {5, {}, " 向后搜索...", {}, {}, {}, false},
      {6, true, "正在缓存频道,请稍等.", "正在缓存频道,请稍等.", true, swf, false},
      {7, {}, " 等待加载...", " 等待加载...", {}, {}, false},
      {8, true, "", "", {}, {}, false},
      {9, {}, "开始认证频道资源", "开始认证频道资源", true, "", true},
      {10, {}, "该频道失效请联系管理员修复", "该频道失效请联系管理员修复", {}, folder, true},
      {11, {}, " 尝试重新连接...", {}, {}, {}, false},
      {12, {}, " 上一次状态", {}, {}, {}, false},
  };
  for (const Row& r : rows) {
    // Each row twice, from opposite visibilities, so that "left alone" is seen.
    for (bool before : {false, true}) {
      SCOPED_TRACE("state " + std::to_string(r.state) + (before ? " from visible" : " from hidden"));
      // Both visibilities get the same starting value, which the comparisons below use again as
      // the expected one where the row gives none.
      mark(before, before);
      push(r.state);
      EXPECT_EQ(unit("播放器1").num("play_state"), r.state);
      // For state 1, which has no value here, the player must stay hidden in the first pass and
      // visible in the second. State 6 has true, so it must end visible in both.
      EXPECT_EQ(unit("播放器1").visible(), r.p_visible.value_or(before));
      EXPECT_EQ(unit("显示_标签").text(), r.l.value_or(kOld));
      EXPECT_EQ(unit("显示_标签1").text(), r.l1.value_or(kOld1));
      EXPECT_EQ(unit("FLASH播放器").visible(), r.f_visible.value_or(before));
      // State 9 writes an empty address; that differs from the marker, so clearing it and leaving
      // it alone can't be confused.
      EXPECT_EQ(unit("FLASH播放器").str("url"), r.f_url.value_or(kOldUrl));
      EXPECT_EQ(unit("图片框9").visible(), r.i_visible);
    }
  }
}

TEST_F(PlayerStateTest, TheSameStateReportedAgainRunsTheDisplayAgain) {
  open_main();
  push(9);
  // Spoils the caption by hand, so that only a second run of the display can bring the right text
  // back.
  d().gui([&] { unit("显示_标签").set_text("x"); });
  push(9);
  EXPECT_EQ(unit("显示_标签").text(), "开始认证频道资源");
}

TEST_F(PlayerStateTest, PlayingShowsTheLastChosenChannelAlsoForALocalFile) {
  open_main();
  push(3);
  EXPECT_EQ(unit("显示_标签").text(), "正在播放:") << "before any channel";
  d().choose("main_window", "列表1", 1);  // the seed's first channel under its category
  const std::string channel = unit("标签2").text();
  ASSERT_FALSE(channel.empty());
  // The answer has to be waiting before the click, because the click itself opens the dialog and
  // uses it.
  d().script_file_dialog_answer(std::string("/tmp/clip.avi"));
  ASSERT_TRUE(d().click("main_window", "图形按钮1"));
  EXPECT_EQ(engine("播放器1").urls.back(), "/tmp/clip.avi");
  push(3);
  // The caption is built from the channel chosen last and not from the file, so it still names the
  // channel while /tmp/clip.avi is the address being played.
  EXPECT_EQ(unit("显示_标签").text(), "正在播放:" + channel);
  EXPECT_EQ(unit("显示_标签1").text(), "正在播放:" + channel);
}

TEST_F(PlayerStateTest, FileDialogListsAviFirstThenAllFilesAndSkipsTheSameFile) {
  open_main();
  ScriptedPlayer& p = engine("播放器1");
  d().script_file_dialog_answer(std::string("/tmp/a.avi"));
  d().click("main_window", "图形按钮1");  // the bar
  d().script_file_dialog_answer(std::string("/tmp/a.avi"));
  d().choose_menu("main_window", "菜单_1");     // the menu, same file again
  d().script_file_dialog_answer(std::nullopt);  // cancelled: the dialog keeps its last name
  d().click("main_window", "图形按钮5");        // the strip
  auto asked = d().file_dialogs();
  // The cancelled dialog counts too: all three ways in did ask.
  ASSERT_EQ(asked.size(), 3u);
  // Only the first dialog of a run offers the AVI filter; from the second on it is all files,
  // whichever button or menu item opened it.
  EXPECT_EQ(asked[0].filter, "AVI媒体(*.avi)|*.avi");
  EXPECT_EQ(asked[1].filter, "所有文件|*.*");
  EXPECT_EQ(asked[2].filter, "所有文件|*.*");
  for (auto& a : asked) {
    EXPECT_EQ(a.title, "打开录像");
    EXPECT_EQ(a.folder, "./录像/");
    EXPECT_FALSE(a.save);
  }
  // One address for three dialogs: the second answer equals the current file, and after the cancel
  // the dialog still holds that same name, so neither writes to the engine.
  EXPECT_EQ(p.urls, std::vector<std::string>{"/tmp/a.avi"}) << "the same file is not restarted";
}

TEST_F(PlayerStateTest, CancelledFirstDialogPlaysNothing) {
  open_main();
  d().script_file_dialog_answer(std::nullopt);
  d().click("main_window", "图形按钮1");
  // No file was chosen earlier, so there is no last name to fall back on and the address stays
  // empty.
  EXPECT_TRUE(engine("播放器1").urls.empty());
  EXPECT_EQ(unit("播放器1").str("url"), "");
}

TEST_F(PlayerStateTest, MuteAndUnmuteFromBarMenuAndDrag) {
  open_main();
  ScriptedPlayer& p = engine("播放器1");
  auto volume = [&] { return unit("播放器1").num("volume"); };
  // The mute button first, the unmute button second. The two expected pairs below have exactly one
  // of them visible.
  auto icons = [&] { return std::make_pair(unit("图形按钮3").visible(), unit("图形按钮4").visible()); };
  const auto sound_on = std::make_pair(true, false), muted = std::make_pair(false, true);

  EXPECT_EQ(unit("音量滚动条").position(), 100) << "start-up sets the bar to the player's volume";
  // Leaves full volume on purpose: had the level stayed at 100, unmuting to 100 would look the
  // same as restoring the level before.
  d().scroll("main_window", "音量滚动条", 40);
  EXPECT_EQ(volume(), 40);
  EXPECT_EQ(p.volumes.back(), 40) << "the engine follows the unit";

  ASSERT_TRUE(d().click("main_window", "图形按钮3"));
  EXPECT_EQ(volume(), 0);
  EXPECT_EQ(unit("音量滚动条").position(), 0);
  EXPECT_EQ(icons(), muted);

  ASSERT_TRUE(d().click("main_window", "图形按钮4"));
  EXPECT_EQ(volume(), 100) << "unmute gives full volume, not the level before";
  EXPECT_EQ(unit("音量滚动条").position(), 100);
  EXPECT_EQ(icons(), sound_on);

  d().choose_menu("main_window", "播放_7");
  EXPECT_EQ(volume(), 0);
  EXPECT_EQ(icons(), muted) << "the menu mutes like the bar button";

  // Moving the bar off zero unmutes by itself, so the icons must change back without the unmute
  // button being used.
  d().scroll("main_window", "音量滚动条", 30);  // dragging while muted
  EXPECT_EQ(volume(), 30);
  EXPECT_EQ(icons(), sound_on);
  EXPECT_EQ(p.volumes.back(), 30);
}

TEST_F(PlayerStateTest, PanelRoutinesKeepTheirOwnIconsAndTheMainBar) {
  open_main();
  // The panel is never shown, so its units take no input.
  EXPECT_FALSE(d().click("main_window", "图形按钮13"));
  EXPECT_FALSE(d().click("main_window", "图形按钮11"));
  // The routines are called directly, so the event is built by hand, with the window as the one
  // field the test fills in.
  rt::Event e;
  d().gui([&] {
    e.window = &main();
    live_tv::mute_from_secondary_panel(e);
  });
  // The panel's mute also moves the main bar to zero, while the icons it switches are the panel's
  // own: 图形按钮12 appears and 图形按钮13 goes.
  EXPECT_EQ(unit("音量滚动条").position(), 0);
  EXPECT_EQ(unit("播放器1").num("volume"), 0);
  EXPECT_TRUE(unit("图形按钮12").visible());
  EXPECT_FALSE(unit("图形按钮13").visible());
  d().gui([&] { live_tv::unmute_from_secondary_panel(e); });
  EXPECT_EQ(unit("播放器1").num("volume"), 100);
  EXPECT_FALSE(unit("图形按钮12").visible());
  d().gui([&] {
    // Setting the position runs the bar's routine, which passes 25 on as the volume and, as that
    // isn't zero, brings the mute icon back.
    unit("音量滚动条1").set_position(25);  // its own bar sets the volume
  });
  EXPECT_EQ(unit("播放器1").num("volume"), 25);
  EXPECT_TRUE(unit("图形按钮13").visible());
}

TEST_F(PlayerStateTest, StopsAndFullScreen) {
  open_main();
  ScriptedPlayer& p = engine("播放器1");
  // Checked first, because the visibility test after the click would prove nothing if the player
  // had been showing all along.
  ASSERT_FALSE(unit("播放器1").visible());
  ASSERT_TRUE(d().click("main_window", "图形按钮7"));
  EXPECT_TRUE(unit("播放器1").visible()) << "the bar's stop shows the channel player first";
  EXPECT_EQ(p.stops, 1);
  // The test reports the stopped state itself; the display then shows the idle picture and leaves
  // the player's visibility as the button set it.
  push(1);
  EXPECT_TRUE(unit("图片框9").visible()) << "the idle picture over the visible channel player";
  EXPECT_TRUE(unit("播放器1").visible());
  d().choose_menu("main_window", "播放_2");
  EXPECT_EQ(p.stops, 2);

  for (const char* how : {"图形按钮2", "图形按钮10", "播放_1"}) {
    SCOPED_TRACE(how);
    // Without this reset the second and third way would find the flag already set and pass without
    // doing anything.
    d().gui([&] { unit("播放器1").set("full_screen", false); });  // as if the player had left it
    if (std::string(how) == "播放_1")
      d().choose_menu("main_window", how);
    else
      ASSERT_TRUE(d().click("main_window", how));
    EXPECT_TRUE(unit("播放器1").flag("full_screen"));
    // The unit's flag alone isn't enough; the engine behind it must have been switched as well.
    EXPECT_TRUE(p.full_screen);
  }
}

TEST_F(PlayerStateTest, CdTrayItemsStartTheEjectToolWithNoDriveNamed) {
  open_main();
  d().clear_effects();
  d().choose_menu("main_window", "播放_4");
  d().choose_menu("main_window", "播放_5");
  auto started = d().started_programs();
  // The record keeps the order of the choices, so entry 0 belongs to 播放_4 and entry 1 to 播放_5.
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].path, "eject");
  EXPECT_TRUE(started[0].args.empty());
  EXPECT_EQ(started[1].path, "eject");
  // For eject, -t closes the tray; without arguments, as in the first start, it opens the default
  // drive.
  EXPECT_EQ(started[1].args, std::vector<std::string>{"-t"});
  // What the tool prints (no drive here) never reaches the person's terminal.
  EXPECT_TRUE(started[0].quiet);
  EXPECT_TRUE(started[1].quiet);
  EXPECT_TRUE(d().messages().empty());
}

TEST_F(PlayerStateTest, ChannelChoiceWritesTheUrlToTheEngine) {
  open_main();
  d().choose("main_window", "列表1", 1);
  ScriptedPlayer& p = engine("播放器1");
  // Exactly one address: a choice that wrote it twice would start the stream twice.
  ASSERT_EQ(p.urls.size(), 1u);
  EXPECT_EQ(p.urls[0], unit("播放器1").str("url"));
  // The engine has also been given the picture size by now, 621 by 435.
  EXPECT_EQ(p.width, 621);
  EXPECT_EQ(p.height, 435);
}

}  // namespace
