// The main window's layout as the model builds it: what shows at start, units
// sharing a place, what the start-up height 544 cuts off, the menus, timers,
// dialogs and the pictures' kinds and sizes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/headless/headless.h"
#include "runtime/layout.h"
#include "runtime/runtime.h"
#include "runtime/services.h"

namespace {

using rt::headless::Driver;

// The file is read in binary mode so its bytes reach the JSON parser unchanged. A file that cannot
// be opened gives an empty string, which SetUp turns into a fatal failure naming the path.
std::string read_layout_file() {
  std::ifstream in(MAIN_LAYOUT_FILE, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The routine of an event: bound already, or noted for a handler still to come.
std::string bound(const rt::Unit& u, const std::string& event) {
  // The "bind_" string counts just when no routine is bound. With neither, the result is empty,
  // and the menu test compares that with the empty routine of a MenuRecord.
  std::string r = u.routine_for(event);
  return r.empty() ? u.str("bind_" + event) : r;
}

// Starts a program that has nothing but the main window, built from the layout file, and leaves w
// pointing at it. Since the bound routines are stubs, a test sees the values of the layout itself
// and not what the start-up would make of them.
class MainLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = read_layout_file();
    ASSERT_FALSE(text.empty()) << MAIN_LAYOUT_FILE;
    // The layout alone is under test: every routine it binds does nothing here.
    auto doc = nlohmann::json::parse(text);
    // Gives each routine name in an object's "events" an empty body. An object without "events" is
    // passed over, as the layout may leave them out. This has to be done before d.start, because
    // the window and its bindings are made there.
    auto stub = [](const nlohmann::json& o) {
      if (o.contains("events"))
        for (auto& [event, routine] : o["events"].items())
          rt::register_routine(routine.get<std::string>(), [](rt::Event&) {});
    };
    // The window's own events stand at the top of the document and the units' events in the
    // entries of "units", so both places are walked.
    stub(doc);
    for (auto& unit : doc["units"]) stub(unit);
    // The lambda keeps its own copy of the text, because the source stays with the runtime after
    // SetUp has returned and its local string is gone. Any name but main_window gets no layout.
    runtime.set_layout_source([text](const std::string& name) -> std::optional<std::string> {
      if (name == "main_window") return text;
      return std::nullopt;
    });
    // A fixed site root makes the texts built from it predictable: 系统2 is expected as this root
    // followed directly by LB.txt, so the root has to end in a slash. Other settings read as
    // empty.
    runtime.set_setting_resolver(
        [](const std::string& key) { return key == "product_site_root" ? "http://site.test/" : ""; });
    // The body stays in run_until_destroyed, so the window still exists when it is looked up
    // below. The w in here is a local of the body and not the fixture's member.
    d.start([] {
      auto w = rt::create_window("main_window");
      rt::run_until_destroyed(*w);
      return 0;
    });
    // Checked before the window is looked up, so that an error in the program body is reported by
    // its own text and not merely as a missing window.
    ASSERT_EQ(d.failure(), "");
    w = d.window("main_window");
    ASSERT_NE(w, nullptr);
  }
  rt::Unit& u(const std::string& name) { return w->unit(name); }
  // On screen: shown and starting above the window's bottom edge.
  bool in_view(const rt::Unit& unit) const { return unit.shown() && unit.window_top() < w->height(); }
  // Climbs from the unit's direct container outwards, at any depth. A unit does not count as
  // inside itself, and one that lies directly on the window has no container, so the answer is
  // false.
  bool inside(const rt::Unit& unit, const std::string& container) const {
    for (rt::Unit* c = unit.container(); c; c = c->container())
      if (c->name() == container) return true;
    return false;
  }

  // Declared before d, which is built from it: members are constructed in this order and destroyed
  // in reverse, so the driver never outlives its runtime.
  rt::Services runtime;
  Driver d{runtime};
  // Looked up by SetUp and not owned here; null until then.
  rt::Window* w = nullptr;
};

TEST_F(MainLayout, WindowAsLaidOutStaysHiddenUntilTheStartUpShowsIt) {
  EXPECT_EQ(w->title(), "ZOLVA网络电视8 1.70.1");
  EXPECT_EQ(w->left(), 0);
  EXPECT_EQ(w->top(), 0);
  EXPECT_EQ(w->width(), 912);
  EXPECT_EQ(w->height(), 565);
  EXPECT_FALSE(w->visible());
  // The 54 are the menu records listed in the menus table below, which count as units of the
  // window too; the other 135 are the rest of its units.
  EXPECT_EQ(w->units().size(), 135u + 54u);
}

TEST_F(MainLayout, AtStartThePlayerPageShowsAndOneUnitOfEachPair) {
  struct Case {
    const char* name;
    bool shown;
  } cases[] = {
      {"直播", true},       {"聊天", false},       {"FLASH播放器", true},     {"图片框9", true},
      {"播放器1", false},   {"列表1", true},       {"读取搜索列表框", false}, {"图形按钮3", true},
      {"图形按钮4", false}, {"交流显示", false},   {"超级按钮12", false},     {"图片框1", true},
      {"图片框3", false},   {"显示_标签1", false}, {"图形按钮13", false},     {"图片框14", true},
  };
  // shown() also depends on the containers, while visible() is the unit's own flag. 超级按钮12 is
  // expected not shown here, yet visible in the pairs below. The window itself is still hidden at
  // this point, and that does not make shown() false.
  for (auto& c : cases) EXPECT_EQ(u(c.name).shown(), c.shown) << c.name;

  // Pairs on one place: the first is laid out visible, the second hidden, and they overlap.
  std::pair<const char*, const char*> pairs[] = {
      {"列表1", "读取搜索列表框"},  {"图形按钮3", "图形按钮4"},   {"FLASH播放器", "播放器1"}, {"直播", "聊天"},
      {"超级按钮12", "超级按钮13"}, {"图形按钮13", "图形按钮12"},
  };
  // A pair takes turns on one place, so exactly one of the two may be laid out visible. The tops
  // have to agree exactly, the left edges within one pixel.
  for (auto& [a, b] : pairs) {
    SCOPED_TRACE(std::string(a) + " / " + b);
    EXPECT_TRUE(u(a).visible());
    EXPECT_FALSE(u(b).visible());
    EXPECT_EQ(u(a).window_top(), u(b).window_top());
    EXPECT_LE(std::abs(u(a).window_left() - u(b).window_left()), 1);  // the players differ by one pixel
  }
  EXPECT_EQ(u("高级选择夹1").strings("tabs"), (rt::Strings{"网络直播", "聊天室"}));
  // The first tab is the chosen one, which goes with 直播 being shown and 聊天 not.
  EXPECT_EQ(u("高级选择夹1").current(), 0);
}

// Being in view depends on a unit's top edge alone: a unit that begins above the bottom edge
// counts even if its lower part is cut off. 超级按钮6 starts at 554, so it is in view at height 565
// and out of view at 544.
TEST_F(MainLayout, HeightOf544LeavesOnlyTheStripsTopButtonsInView) {
  // Window y of the strip's units, as the places and containers add up.
  std::map<std::string, int> window_y = {
      {"图形按钮6", 526},
      {"图形按钮8", 523},
      {"图形按钮10", 523},
      {"图形按钮9", 523},
      {"透明标签1", 520},
      {"透明标签6", 528},
      {"图片框4", 554},
      {"超级按钮6", 554},
      {"透明标签2", 552},
      {"透明标签3", 587},
      {"标签2", 672},
      {"按钮6", 868},
      {"按钮8", 868},
      {"按钮9", 908},
      {"时间表情", 1023},
      {"录制节目_图形按钮", 1048},
      {"停止录制_图形按钮", 1048},
      {"图形按钮5", 1052},
      {"背景条", 1169},
      {"图片框3", 584},
  };
  // window_top() adds the unit's own place to those of its containers, so moving a container
  // shifts all the values of the units within it.
  for (auto& [name, y] : window_y) EXPECT_EQ(u(name).window_top(), y) << name;

  // As laid out (565) more of the strip shows; the start-up's 544 cuts it to 24 rows.
  EXPECT_TRUE(in_view(u("超级按钮6")));
  d.gui([&] { w->set_height(544); });
  // 图片框1 therefore starts at 544 - 24 = 520. The buttons at 523 and 526 fall inside these rows;
  // units from 544 on do not.
  EXPECT_EQ(w->height() - u("图片框1").window_top(), 24);

  std::set<std::string> strip_in_view;
  for (auto& unit : w->units()) {
    // Timers and other kinds without a picture on the screen have no meaningful place, so they are
    // left out of the position checks.
    if (rt::is_non_visual(unit->kind())) continue;
    if (unit->window_top() >= 544) {
      EXPECT_FALSE(in_view(*unit)) << unit->name();
    }
    // Collects units at any depth below 图片框1, not just its direct children. The whole set is
    // compared afterwards, so an extra unit in view fails the test as much as a missing one.
    if (inside(*unit, "图片框1") && in_view(*unit)) strip_in_view.insert(unit->name());
  }
  EXPECT_EQ(strip_in_view, (std::set<std::string>{"图形按钮6", "图形按钮8", "图形按钮10", "图形按钮9"}));
  // Names the units that matter most once more, so that a failure points at the unit concerned.
  for (const char* name : {"录制节目_图形按钮", "停止录制_图形按钮", "保存录像_图形按钮", "打开录像_图形按钮",
                           "时间表情", "按钮6", "按钮8", "按钮9", "超级按钮6", "图形按钮5"})
    EXPECT_FALSE(in_view(u(name))) << name;
}

TEST_F(MainLayout, OnlyTheStopRecordingButtonIsLaidOutDisabled) {
  std::vector<std::string> disabled;
  // Menu items are skipped here because two of them, 播放_8_1 and 播放_8_2, are laid out disabled as
  // well; the menu test checks those.
  for (auto& unit : w->units())
    if (unit->kind() != rt::Kind::menu_item && !unit->enabled()) disabled.push_back(unit->name());
  EXPECT_EQ(disabled, std::vector<std::string>{"停止录制_图形按钮"});
}

TEST_F(MainLayout, TimersDialogsAndPlayersCarryTheirSettings) {
  std::map<std::string, std::int64_t> intervals = {
      {"检查登陆时钟", 3000}, {"时钟2", 5000},      {"时间", 0},     {"消息显示时钟", 0},      {"消息滑动时钟", 0},
      {"消息等待时钟", 0},    {"时钟_生成图片", 0}, {"时钟1", 5000}, {"时钟_播放器状态", 500}, {"时钟3", 20},
      {"时钟4", 20},          {"检测缓冲_时钟", 0}, {"控制时钟", 0},
  };
  std::map<std::string, std::int64_t> found;
  for (auto& unit : w->units())
    if (unit->kind() == rt::Kind::timer) found[unit->name()] = unit->interval();
  // Comparing whole maps catches a timer that was added, lost or renamed as well as one whose
  // interval changed.
  EXPECT_EQ(found, intervals);
  // Timers have containers like other units, even though they are not drawn.
  EXPECT_EQ(u("时间").container()->name(), "图片框9");
  EXPECT_EQ(u("检查登陆时钟").container()->name(), "聊天");

  // The dialogs as the run time asks for them.
  d.script_file_dialog_answer(std::nullopt);
  // One answer is scripted for each of the two dialogs opened below. Neither names a file, since
  // the test looks at what the dialogs asked for and not at a result.
  d.script_file_dialog_answer(std::nullopt);
  // The order of these calls decides the indexes used below: asked[0] is the dialog for opening a
  // recording, asked[1] the one for saving it.
  d.gui([&] {
    rt::open_file_dialog(u("打开对话框"), false);
    rt::open_file_dialog(u("通用对话框_录像"), true);
  });
  auto asked = d.file_dialogs();
  // Fatal on a wrong count, because the entries are indexed right after it.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, "打开录像");
  EXPECT_EQ(asked[0].filter, "AVI媒体(*.avi)|*.avi");
  EXPECT_EQ(asked[0].folder, "./录像/");
  EXPECT_EQ(asked[0].default_extension, "");
  EXPECT_EQ(asked[1].title, "保存录像");
  EXPECT_EQ(asked[1].filter, asked[0].filter);
  EXPECT_EQ(asked[1].folder, asked[0].folder);
  // The saving dialog is the one that supplies an extension; the opening one leaves it empty.
  // Filter and folder are the same for both.
  EXPECT_EQ(asked[1].default_extension, "avi");
  for (const char* plain : {"通用对话框1", "通用对话框2"})
    EXPECT_TRUE(u(plain).str("title").empty() && u(plain).str("filter").empty()) << plain;

  for (const char* player : {"播放器1", "FLASH播放器"}) {
    SCOPED_TRACE(player);
    EXPECT_EQ(u(player).str("url"), "");
    EXPECT_EQ(u(player).str("ui_mode"), "none");
    EXPECT_EQ(u(player).num("volume"), 100);
    EXPECT_TRUE(u(player).flag("auto_start"));
  }
  // The context menu is the one setting checked here in which the two players differ.
  EXPECT_TRUE(u("播放器1").flag("context_menu"));
  EXPECT_FALSE(u("FLASH播放器").flag("context_menu"));

  EXPECT_TRUE(u("交流显示").flag("multiline") && u("交流显示").flag("read_only"));
  EXPECT_TRUE(u("交流发送显示框").flag("multiline") && !u("交流发送显示框").flag("read_only"));
  // The leading blanks are part of the preset and are compared too. The main window tests expect
  // the same string until the box gets the focus.
  EXPECT_EQ(u("搜索框").text(), "           频道搜索");
  // These texts show that the layout's place for the site root was filled in with the value
  // SetUp's resolver returns.
  EXPECT_EQ(u("系统2").text(), "http://site.test/LB.txt");
  EXPECT_EQ(u("系统").text(), "http://site.test/小喇叭.txt");
}

TEST_F(MainLayout, FontsAreGivenOnlyWhereTheWindowNamesThem) {
  std::set<std::string> simsun_bold = {"标签4",       "标签1",       "标签3",     "透明标签4", "透明标签13",
                                       "交流角色名1", "交流角色名2", "在线标签1", "列表1",     "读取搜索列表框",
                                       "时间表情",    "透明标签1",   "透明标签2", "透明标签3", "透明标签11"};
  std::set<std::string> nsimsun_bold = {"显示_标签", "显示_标签1"};
  // Sorts each unit into one of three cases: bold 12 in one of two families, the search box with
  // its own plain grey font, or no font given at all. A new unit that names a font has to be added
  // to a set above, or it fails in the last case.
  for (auto& unit : w->units()) {
    const std::string& n = unit->name();
    SCOPED_TRACE(n);
    if (simsun_bold.count(n) || nsimsun_bold.count(n)) {
      EXPECT_EQ(unit->str("font_family"), simsun_bold.count(n) ? "宋体" : "新宋体");
      EXPECT_EQ(unit->num("font_size"), 12);
      EXPECT_TRUE(unit->flag("font_bold"));
    } else if (n == "搜索框") {
      EXPECT_EQ(unit->str("font_family"), "宋体");
      EXPECT_FALSE(unit->flag("font_bold"));
      EXPECT_EQ(unit->str("font_color"), "#808080");
    } else {
      // Asks whether the setting is there at all, so a font written out for a unit that should do
      // without one is noticed.
      EXPECT_FALSE(unit->has("font_family"));
    }
  }
}

// The six menus in their flat order; state 1 hidden, 2 disabled.
struct MenuRecord {
  const char* name;
  // Depth in the flat list: 0 is a menu, 1 its entries, 2 the entries of a sub-menu. A record
  // belongs to the nearest earlier one of a lower level, so 播放_8_1 hangs under 播放_8.
  int level;
  // Compared exactly, leading blanks included. A lone "-" makes the record a separator.
  const char* text;
  const char* shortcut;       // working Ctrl key
  const char* shortcut_text;  // shown in the caption only
  // 0 is neither hidden nor disabled. The six level 0 records have state 1.
  int state;
  // Empty where no routine is bound to the click.
  const char* routine;
};
// The order is part of the test: record i is compared with the i-th menu item of the window. A
// caption that mentions a key does not prove that the key works: 频道管理_1 names Ctrl+P but has it in
// shortcut_text alone.
const MenuRecord menus[] = {
    {"菜单", 0, "菜单", "", "", 1, ""},
    {"菜单_1", 1, " 播放文件(K)...(Ctrl+K)", "Ctrl+K", "", 0, "play_file_from_menu"},
    {"菜单_2", 1, " 打开URL (I)...(Ctrl+I)", "Ctrl+I", "", 0, "open_url_dialog"},
    {"菜单_3", 1, "-", "", "", 0, ""},
    {"菜单_4", 1, " 退出(Y)...(Ctrl+Y)", "Ctrl+Y", "", 0, "exit_from_menu"},
    {"播放", 0, "播放", "", "", 1, ""},
    {"播放_1", 1, " 全屏模式(J)...(Ctrl+J)", "Ctrl+J", "", 0, "full_screen_from_menu"},
    {"播放_2", 1, " 停止播放(O)...(Ctrl+O)", "Ctrl+O", "", 0, "stop_from_menu"},
    {"播放_3", 1, "-", "", "", 0, ""},
    {"播放_4", 1, " 弹出光驱(M)...(Ctrl+M)", "Ctrl+M", "", 0, "open_cd_tray"},
    {"播放_5", 1, " 关闭光驱(W)...(Ctrl+W)", "Ctrl+W", "", 0, "close_cd_tray"},
    {"播放_6", 1, "-", "", "", 0, ""},
    {"播放_7", 1, " 静音", "", "", 0, "mute_from_menu"},
    {"播放_8", 1, " 调整音量", "", "", 0, ""},
    {"播放_8_1", 2, "增大音量+", "", "", 2, ""},
    {"播放_8_2", 2, "减小音量-", "", "", 2, ""},
    {"频道管理", 0, "频道管理", "", "", 1, ""},
    {"频道管理_1", 1, " 建议反馈(P)...(Ctrl+P)", "", "Ctrl+P", 0, "open_feedback_window_with_notice"},
    {"频道管理_2", 1, "-", "", "", 0, ""},
    {"频道管理_3", 1, " 软件升级(U)...(Ctrl+U)", "", "Ctrl+U", 0, "open_upgrade_window_from_menu"},
    {"托盘菜单", 0, "托盘菜单", "", "", 1, ""},
    {"托盘菜单_1", 1, "显示窗口", "", "", 0, "show_main_window"},
    {"托盘菜单_2", 1, "-", "", "", 0, ""},
    {"托盘菜单_3", 1, "设顶", "", "", 0, ""},
    {"托盘菜单_3_1", 2, "窗口设顶", "", "", 0, "set_always_on_top"},
    {"托盘菜单_3_2", 2, "取消设顶", "", "", 0, "clear_always_on_top"},
    {"托盘菜单_4", 1, "-", "", "", 0, ""},
    {"托盘菜单_5", 1, "关于播放器", "", "", 0, "open_about_window_from_tray"},
    {"托盘菜单_6", 1, "-", "", "", 0, ""},
    {"托盘菜单_7", 1, "退出软件", "", "", 0, "exit_from_tray_menu"},
    {"服务", 0, "服务", "", "", 1, ""},
    {"服务_1", 1, " 在线升级(C)...(Ctrl+C)", "", "Ctrl+C", 0, "open_version_check_window"},
    {"服务_2", 1, "-", "", "", 0, ""},
    {"服务_3", 1, " 岚禾影院", "", "", 0, "open_cinema_page"},
    {"服务_4", 1, " 官网网站", "", "", 0, "open_official_site_from_menu"},
    {"服务_5", 1, " 岚禾社区", "", "", 0, "open_community_page"},
    {"服务_6", 1, " 岚禾游戏", "", "", 0, "open_games_page"},
    {"服务_7", 1, "-", "", "", 0, ""},
    {"服务_8", 1, "官方聊天室", "", "", 0, "open_official_chat_room_from_menu"},
    {"服务_9", 1, " 充值帐号", "", "", 0, "open_recharge_window_from_service_menu"},
    {"服务_10", 1, " 升级会员", "", "", 0, "upgrade_member_menu_noop"},
    {"服务_11", 1, " 修改密码", "", "", 0, "change_password_menu_noop"},
    {"服务_12", 1, " 注册", "", "", 0, "open_registration_page"},
    {"服务_13", 1, " 登入", "", "", 0, "restart_for_login"},
    {"服务_14", 1, "-", "", "", 0, ""},
    {"服务_15", 1, " 关于程序(N)...(Ctrl+N)", "", "Ctrl+N", 0, "open_about_window_from_menu"},
    {"服务_16", 1, "-", "", "", 0, ""},
    {"服务_17", 1, " 意见反馈(B)...(Ctrl+B)", "", "Ctrl+B", 0, "open_feedback_window_from_menu"},
    {"信息", 0, "信息", "", "", 1, ""},
    {"信息_1", 1, "会员中心", "", "", 0, "open_profile_window"},
    {"信息_2", 1, "-", "", "", 0, ""},
    {"信息_3", 1, "在线充值", "", "", 0, "open_recharge_window_from_info_menu"},
    {"信息_4", 1, "-", "", "", 0, ""},
    {"信息_5", 1, "升级VIP", "", "", 0, "open_renewal_window_from_menu"},
};

TEST_F(MainLayout, SixMenusWithTheir54RecordsInOrder) {
  std::vector<rt::Unit*> items;
  for (auto& unit : w->units())
    if (unit->kind() == rt::Kind::menu_item) items.push_back(unit.get());
  // Fatal, because the loop below indexes both lists with the same i.
  ASSERT_EQ(items.size(), std::size(menus));
  std::set<std::string> working_keys;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const rt::Unit& it = *items[i];
    const MenuRecord& m = menus[i];
    SCOPED_TRACE(m.name);
    EXPECT_EQ(it.name(), m.name);
    EXPECT_EQ(it.num("level"), m.level);
    EXPECT_EQ(it.text(), m.text);
    EXPECT_EQ(it.flag("separator"), std::string(m.text) == "-");
    EXPECT_EQ(it.str("shortcut"), m.shortcut);
    EXPECT_EQ(it.str("shortcut_text"), m.shortcut_text);
    // Each state switches off one flag and leaves the other: a hidden record is still enabled, a
    // disabled one still visible.
    EXPECT_EQ(it.visible(), m.state != 1);
    EXPECT_EQ(it.enabled(), m.state != 2);
    EXPECT_EQ(bound(it, "clicked"), m.routine);
    if (*m.shortcut) {
      // insert() reports false for a key already in the set, so two items on one working key fail
      // here.
      EXPECT_TRUE(working_keys.insert(m.shortcut).second) << "two items on " << m.shortcut;
    }
    // An entry that opens a sub-menu has no handler of its own.
    bool opens_sub_menu = i + 1 < items.size() && items[i + 1]->num("level") > it.num("level");
    // An item opens a sub-menu when its successor lies deeper, as 播放_8 (1) before 播放_8_1 (2). The
    // menus of level 0 are left out of this check.
    if (opens_sub_menu && m.level > 0) {
      EXPECT_EQ(bound(it, "clicked"), "");
    }
    if (i + 1 < items.size()) {
      // Going down, the level may rise by one at most, or an entry would have no parent. It may
      // fall by more: 播放_8_2 at 2 is followed by 频道管理 at 0.
      EXPECT_LE(items[i + 1]->num("level"), it.num("level") + 1);
    }
  }
  EXPECT_EQ(working_keys,
            (std::set<std::string>{"Ctrl+K", "Ctrl+I", "Ctrl+Y", "Ctrl+J", "Ctrl+O", "Ctrl+M", "Ctrl+W"}));
}

// Format and size read from a picture's own header.
struct PictureInfo {
  // Stays empty, with both sizes 0, when the bytes are neither of the two known kinds.
  std::string format;
  int width = 0, height = 0;
  bool progressive = false;
};
// Looks at the header alone and decodes no pixels, so damaged picture data after the header goes
// unnoticed.
PictureInfo picture_info(const rt::Bytes& b) {
  PictureInfo p;
  auto le32 = [&](std::size_t at) {
    // Puts four bytes together with the lowest first, as BMP stores its numbers. The range is not
    // checked here; the caller has to make sure that at + 3 is inside.
    return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
  };
  // The height field takes bytes 22 to 25, so more than 26 bytes are enough for both reads.
  if (b.size() > 26 && b[0] == 'B' && b[1] == 'M') {
    p.format = "BMP";
    p.width = le32(18);
    // A BMP whose rows run from top to bottom stores a negative height; the size is its absolute
    // value.
    p.height = std::abs(le32(22));
  } else if (b.size() > 4 && b[0] == 0xFF && b[1] == 0xD8) {
    p.format = "JPEG";
    // Starts behind the two-byte start marker and goes from segment to segment. The condition
    // keeps the furthest read, at + 8, inside the data, so a cut-off file ends the loop with sizes
    // 0.
    for (std::size_t at = 2; at + 9 < b.size();) {
      if (b[at] != 0xFF) break;
      std::uint8_t marker = b[at + 1];
      // Markers C0 to C2 open a frame header, and C2 is the progressive kind. After marker, length
      // and one precision byte come height and then width, high byte first: 00 17 00 30 is height
      // 23, width 48.
      if (marker >= 0xC0 && marker <= 0xC2) {
        p.height = b[at + 5] << 8 | b[at + 6];
        p.width = b[at + 7] << 8 | b[at + 8];
        p.progressive = marker == 0xC2;
        break;
      }
      // The stored length counts its own two bytes but not the marker's two. A segment at 2 with
      // length 16 thus puts the next marker at 2 + 2 + 16 = 20.
      at += 2 + (b[at + 2] << 8 | b[at + 3]);
    }
  }
  return p;
}

TEST_F(MainLayout, PicturesHaveTheKindsAndSizesOfTheirUnits) {
  struct Case {
    const char* unit;
    const char* format;
    int width, height;
  } cases[] = {
      {"图片框7", "JPEG", 64, 65},     {"图片框6", "JPEG", 48, 23},    {"图片框2", "BMP", 22, 22},
      {"图片框14", "JPEG", 624, 26},   {"超级按钮1", "JPEG", 56, 26},  {"图片框9", "JPEG", 400, 300},
      {"图片框5", "BMP", 7, 28},       {"图形按钮1", "BMP", 43, 28},   {"图形按钮7", "BMP", 26, 28},
      {"图形按钮2", "BMP", 28, 28},    {"图片框11", "BMP", 10, 28},    {"图形按钮3", "BMP", 12, 28},
      {"图形按钮4", "BMP", 12, 28},    {"图片框12", "BMP", 7, 28},     {"图片框15", "JPEG", 624, 26},
      {"交流角色名1", "JPEG", 56, 26}, {"图片框16", "JPEG", 48, 24},   {"图片框13", "JPEG", 912, 26},
      {"画板1", "JPEG", 10, 18},       {"图片框1", "BMP", 839, 570},   {"图形按钮6", "JPEG", 26, 22},
      {"图形按钮8", "JPEG", 20, 18},   {"图形按钮10", "JPEG", 20, 18}, {"图形按钮9", "JPEG", 20, 18},
      {"图片框4", "BMP", 255, 31},     {"时间表情", "BMP", 94, 16},    {"录制节目_图形按钮", "JPEG", 70, 24},
      {"超级按钮5", "JPEG", 70, 24},   {"图形按钮5", "JPEG", 41, 24},  {"背景条", "JPEG", 48, 24},
      {"图片框3", "JPEG", 755, 69},
  };
  for (auto& c : cases) {
    rt::Unit& unit = u(c.unit);
    // The first face is picture(), the further ones are picture2, picture3 and so on up to the
    // first missing number. All faces of a unit must have the same format and size.
    std::vector<rt::Bytes> faces{unit.picture()};
    for (int n = 2; unit.has("picture" + std::to_string(n)); ++n)
      faces.push_back(unit.bytes("picture" + std::to_string(n)));
    for (std::size_t i = 0; i < faces.size(); ++i) {
      PictureInfo p = picture_info(faces[i]);
      EXPECT_EQ(p.format, c.format) << c.unit << " face " << i + 1;
      EXPECT_EQ(p.width, c.width) << c.unit << " face " << i + 1;
      EXPECT_EQ(p.height, c.height) << c.unit << " face " << i + 1;
    }
  }
  // The loop above simply gets shorter when a face is lost, so the last face is asked for by name.
  EXPECT_TRUE(u("图片框2").has("picture4"));  // four faces

  // One picture shared by several units.
  std::vector<std::vector<const char*>> shared = {
      {"超级按钮1", "超级按钮2", "超级按钮3", "超级按钮4", "超级按钮8", "交流角色名1", "交流角色名2"},
      {"图片框14", "图片框15"},
      {"图片框16", "背景条"},
      {"录制节目_图形按钮", "停止录制_图形按钮", "保存录像_图形按钮", "打开录像_图形按钮", "超级按钮5"},
  };
  // The contents are compared with those of the group's first unit, which is enough to make the
  // whole group equal.
  for (auto& group : shared)
    for (const char* name : group) EXPECT_EQ(u(name).picture(), u(group[0]).picture()) << name << " / " << group[0];

  // Level badges 1..10: progressive JPEG 48x23; the laid-out one is badge 1.
  for (int n = 1; n <= 10; ++n) {
    const rt::Bytes* badge = rt::resource("layouts/pictures/main_badge_" + std::to_string(n) + ".jpg");
    // Fatal, since the pointer is read in the next step.
    ASSERT_NE(badge, nullptr) << n;
    PictureInfo p = picture_info(*badge);
    EXPECT_TRUE(p.format == "JPEG" && p.width == 48 && p.height == 23 && p.progressive) << n;
    if (n == 1) {
      EXPECT_EQ(*badge, u("图片框6").picture());
    } else {
      // Badges 2 to 10 must differ from the laid-out one, or a change of level would not be seen
      // in 图片框6.
      EXPECT_NE(*badge, u("图片框6").picture()) << n;
    }
  }
}

}  // namespace
