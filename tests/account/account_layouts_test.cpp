// The account windows' layouts as the model builds them, with only the account
// routines registered: every bound name must be one of them, or the window fails to load.
// The windows' created routines are then made to do nothing, so the laid-out state shows.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "account/account.h"
#include "runtime/headless/headless.h"
#include "runtime/layout.h"
#include "runtime/runtime.h"
#include "runtime/services.h"

namespace {

using rt::headless::Driver;

// An unreadable path gives an empty string, not an error: nothing is streamed from a file that did
// not open. The layout sources below turn that empty text into nullopt. Binary mode keeps the
// file's bytes as they are.
std::string read_layout(const std::string& name) {
  std::ifstream in(std::string(LAYOUT_DIR) + "/" + name + ".json", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One row per account window. The same rows drive the parameterised suite, name the created
// routines to be replaced, and list the windows that AccountUnits loads, so a new window added
// here joins all three.
struct Shape {
  const char* window;
  const char* title;
  int width, height;
  // An exact count, so a unit added to or taken from a layout needs this number changed as well.
  size_t units;
  // Name of the routine bound to the window's "created" event. It must be registered by the
  // account routines and also be the one the layout names.
  const char* created;
  std::set<std::string> beyond_right;  // units starting at or right of the window's width
};

// Row order matters: AccountUnits waits on the first window loaded, which is the first row. Units
// in the last column follow from their left edges: the profile window is 304 wide and its two
// check boxes start at 304; the feedback window is 315 wide and its two units start at 384 and
// 488.
const Shape shapes[] = {
    {"profile_window", "个人资料管理", 304, 424, 32, "load_profile", {"保存密码", "自动登陆"}},
    {"change_password_window", "更改密码", 275, 152, 8, "load_change_password_account", {}},
    {"renewal_window", "帐号升级(续费)", 235, 190, 12, "init_renewal_window", {}},
    {"recharge_window", "帐号充值", 315, 221, 12, "init_recharge_window", {}},
    {"feedback_window", "反馈工具", 315, 264, 13, "init_feedback_window", {"提交", "图片框4"}},
};

// The account routines, the created ones doing nothing (after checking they exist).
void register_routines_laid_out_only() {
  // The real routines go in first, so the lookup in the loop tests what the account code
  // registers. The loop then puts an empty routine under each created name; the other way round,
  // the real ones would be registered last.
  account::register_routines();
  for (const auto& s : shapes) {
    // A failed assertion returns from this helper alone; the set-up that called it carries on to
    // its next statement.
    ASSERT_NE(rt::find_routine(s.created), nullptr) << s.created;
    rt::register_routine(s.created, [](rt::Event&) {});
  }
}

class AccountLayout : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    register_routines_laid_out_only();
    runtime.set_layout_source([](const std::string& name) -> std::optional<std::string> {
      std::string text = read_layout(name);
      if (text.empty()) return std::nullopt;
      return text;
    });
    std::string name = GetParam().window;
    d.start([name] {
      auto w = rt::create_window(name);
      rt::run_until_destroyed(*w);
      return 0;
    });
    ASSERT_EQ(d.failure(), "");
    w = d.window(name);
    ASSERT_NE(w, nullptr);
  }
  rt::Services runtime;
  Driver d{runtime};
  rt::Window* w = nullptr;
};

TEST_P(AccountLayout, LoadsWithItsTitleSizeUnitsAndCreatedRoutine) {
  const Shape& s = GetParam();
  EXPECT_EQ(w->title(), s.title);
  EXPECT_EQ(w->width(), s.width);
  EXPECT_EQ(w->height(), s.height);
  EXPECT_EQ(w->units().size(), s.units);
  EXPECT_EQ(w->routine_for("created"), s.created);
  // Gathering the names into a set compares both ways: a unit that strayed past the right edge
  // fails, and so does an expected one that moved inside. The edge itself counts as outside, since
  // 304 >= 304 holds for a unit at 304 in a window 304 wide.
  std::set<std::string> beyond;
  for (auto& u : w->units())
    if (u->window_left() >= w->width()) beyond.insert(u->name());
  EXPECT_EQ(beyond, s.beyond_right);
}

// Test names come from the window names because GoogleTest accepts ASCII letters, digits and
// underscores there; the Chinese titles could not serve.
INSTANTIATE_TEST_SUITE_P(Windows, AccountLayout, ::testing::ValuesIn(shapes),
                         [](const auto& info) { return std::string(info.param.window); });

// One driver for the checks across windows: each window opened in turn.
class AccountUnits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { register_routines_laid_out_only(); }
  void SetUp() override {
    runtime.set_layout_source([](const std::string& name) -> std::optional<std::string> {
      std::string text = read_layout(name);
      if (text.empty()) return std::nullopt;
      return text;
    });
    d.start([] {
      std::vector<std::shared_ptr<rt::Window>> all;
      for (auto& s : shapes) all.push_back(rt::load_modeless(s.window));
      rt::run_until_destroyed(*all.front());
      return 0;
    });
    ASSERT_EQ(d.failure(), "");
  }
  rt::Unit& u(const std::string& window, const std::string& unit) {
    rt::Window* w = d.window(window);
    if (!w) throw std::runtime_error("no window " + window);
    return w->unit(unit);
  }
  rt::Services runtime;
  Driver d{runtime};
};

// These are the places and visibility from the layout itself, before any created routine changes
// them. Three profile units share the spot 160, 96 and all start hidden; the member type read
// later decides which one appears.
TEST_F(AccountUnits, KindsPlacesAndVisibility) {
  const struct {
    const char* window;
    const char* unit;
    rt::Kind kind;
    int left, top, width, height;
    bool visible;
  } cases[] = {
      {"profile_window", "保存密码", rt::Kind::check_box, 304, 8, 74, 16, false},
      {"profile_window", "自动登陆", rt::Kind::check_box, 304, 40, 72, 16, false},
      {"profile_window", "充值超级链接框", rt::Kind::button, 160, 38, 64, 20, true},
      {"profile_window", "管理超级链接框", rt::Kind::hyperlink_box, 160, 96, 50, 16, false},
      {"profile_window", "升级超级链接框", rt::Kind::button, 160, 96, 64, 20, false},
      {"profile_window", "续费超级链接框", rt::Kind::button, 160, 96, 64, 20, false},
      {"profile_window", "注册时间内容标签", rt::Kind::transparent_label, 80, 288, 208, 16, true},
      {"profile_window", "登陆次数内容标签", rt::Kind::transparent_label, 80, 328, 216, 16, true},
      {"profile_window", "取消按钮", rt::Kind::button, 224, 360, 64, 20, true},
      {"change_password_window", "原始密码", rt::Kind::transparent_label, 8, 9, 64, 16, true},
      {"change_password_window", "重复密码输入框", rt::Kind::edit_box, 72, 56, 184, 16, true},
      {"renewal_window", "消费选择组合框", rt::Kind::combo_box, 72, 104, 60, 20, true},
      {"renewal_window", "天数", rt::Kind::transparent_label, 72, 56, 64, 16, true},
      {"recharge_window", "图片框9", rt::Kind::picture_box, 0, 0, 310, 45, true},
      {"recharge_window", "验证标签", rt::Kind::label, 176, 128, 77, 16, true},
      {"feedback_window", "编辑框6", rt::Kind::edit_box, 96, 88, 178, 40, true},
      {"feedback_window", "提交", rt::Kind::button, 384, 32, 40, 16, false},
      {"feedback_window", "超文本浏览框1", rt::Kind::hypertext_view, 8, 240, 248, 80, false},
      {"feedback_window", "图片框4", rt::Kind::picture_box, 488, 56, 1, 136, true},
  };
  for (auto& c : cases) {
    // Names the window and unit in each failure of this pass, since the expectations below are the
    // same lines for all rows.
    SCOPED_TRACE(std::string(c.window) + " " + c.unit);
    rt::Unit& x = u(c.window, c.unit);
    EXPECT_EQ(x.kind(), c.kind);
    EXPECT_EQ(x.window_left(), c.left);
    EXPECT_EQ(x.window_top(), c.top);
    EXPECT_EQ(x.width(), c.width);
    EXPECT_EQ(x.height(), c.height);
    EXPECT_EQ(x.visible(), c.visible);
  }
}

// Limits and entry rules as the layout gives them. The tests that type into the boxes depend on
// them: 11 digits for 联系QQ输入框, for example, and 13 for the feedback window's 编辑框1.
TEST_F(AccountUnits, EntryBoxesCarryTheirLimitsPasswordAndIntegerEntry) {
  const struct {
    const char* window;
    const char* unit;
    std::int64_t max_length;  // 0: no limit
    bool password, integer, multiline;
  } cases[] = {
      {"profile_window", "呢称输入框", 26, false, false, false},
      {"profile_window", "电子邮件输入框", 50, false, false, false},
      {"profile_window", "联系QQ输入框", 11, false, true, false},
      {"profile_window", "身份证输入框", 11, false, true, false},
      {"change_password_window", "原始密码输入框", 32, true, false, false},
      {"change_password_window", "新设密码输入框", 32, true, false, false},
      {"change_password_window", "重复密码输入框", 32, true, false, false},
      {"renewal_window", "帐号输入框", 30, false, false, false},
      {"renewal_window", "密码输入框", 0, true, false, false},
      {"renewal_window", "金额输入框", 8, false, true, false},
      {"recharge_window", "账号输入框", 20, false, false, false},
      {"recharge_window", "卡号输入框", 10, false, true, false},
      {"recharge_window", "卡密输入框", 8, true, false, false},
      {"recharge_window", "验证输入框", 4, false, true, false},
      {"feedback_window", "编辑框6", 0, false, false, true},
      {"feedback_window", "编辑框1", 13, false, true, true},
      // Letters stay typeable: the account is typed by hand when its read fails.
      {"feedback_window", "编辑框2", 13, false, false, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.unit);
    rt::Unit& x = u(c.window, c.unit);
    EXPECT_EQ(x.num("max_length"), c.max_length);
    EXPECT_EQ(x.flag("password"), c.password);
    // The mask is checked for password boxes alone; what an ordinary box holds there is left open.
    if (c.password) {
      EXPECT_EQ(x.str("mask"), "*");
    }
    EXPECT_EQ(x.flag("integer_entry"), c.integer);
    EXPECT_EQ(x.flag("multiline"), c.multiline);
  }
}

TEST_F(AccountUnits, PresetsTheRoutinesReadOrKeep) {
  // This preset has to stay as it is: with a login count of 0 the profile window shows no level
  // and leaves this text standing.
  EXPECT_EQ(u("profile_window", "等级").text(), "帐号等级：");
  // Also a lasting state and not just a first glimpse: a member type reply the profile window does
  // not recognise leaves this text in place.
  EXPECT_EQ(u("profile_window", "帐号级别内容标签").text(), "正在获取……");
  EXPECT_EQ(u("profile_window", "联系QQ标签").text(), "联系 QQ ：");
  EXPECT_EQ(u("profile_window", "管理超级链接框").str("target"), "");
  EXPECT_EQ(u("renewal_window", "金额输入框").text(), "10");
  EXPECT_EQ(u("renewal_window", "天数").text(), "1天");
  EXPECT_EQ(u("renewal_window", "元").text(), "点");
  rt::Unit& pay = u("renewal_window", "消费选择组合框");
  // Fatal, because the next two lines index the items and would read past the end of a shorter
  // list.
  ASSERT_EQ(pay.items().size(), 2u);
  EXPECT_EQ(pay.items()[0].text, "积分");
  EXPECT_EQ(pay.items()[1].text, "金额");
  // The first item, 积分, is preselected, which agrees with the unit text 点 and the 1天 checked
  // above. Choosing 金额 changes both texts, as the Qt run shows.
  EXPECT_EQ(pay.current(), 0);
  EXPECT_EQ(u("recharge_window", "验证标签").text(), "正在获取...");
  EXPECT_FALSE(u("recharge_window", "图片框9").bytes("picture").empty());
  // Empty in the layout because the feedback window fetches this banner when it opens; the
  // recharge banner above is part of its layout.
  EXPECT_TRUE(u("feedback_window", "图片框3").bytes("picture").empty());
  rt::Unit& kinds = u("feedback_window", "组合框1");
  // Compared in order, because the feedback tests choose a type by index: 1 must be 程序BUG反馈 and 3
  // must be 程序建议.
  std::vector<std::string> texts;
  for (auto& i : kinds.items()) texts.push_back(i.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"频道错误反馈", "程序BUG反馈", "管理员投诉", "程序建议"}));
  EXPECT_EQ(u("feedback_window", "提交").text(), "");
}

// An empty routine name in a row states that the unit has nothing bound to that event, as for
// 确定按钮1 and 按钮3.
TEST_F(AccountUnits, EveryHandlerIsBoundByItsName) {
  const struct {
    const char* window;
    const char* unit;
    const char* event;
    const char* routine;
  } cases[] = {
      {"profile_window", "充值超级链接框", "left_button_down", "recharge_link_press_noop"},
      {"profile_window", "充值超级链接框", "clicked", "open_recharge_window_from_profile"},
      {"profile_window", "升级超级链接框", "left_button_down", "open_renewal_window_on_upgrade_link_press"},
      {"profile_window", "升级超级链接框", "clicked", "open_renewal_window_from_upgrade_link"},
      {"profile_window", "续费超级链接框", "clicked", "open_renewal_window_from_renew_link"},
      {"profile_window", "确定按钮", "clicked", "save_profile"},
      {"profile_window", "密码修改按钮", "clicked", "open_change_password_window"},
      {"profile_window", "确定按钮1", "clicked", ""},
      {"profile_window", "取消按钮", "clicked", "close_profile_window"},
      {"change_password_window", "确定按钮", "clicked", "submit_password_change"},
      {"change_password_window", "取消按钮", "clicked", "close_change_password_window"},
      {"renewal_window", "金额输入框", "content_changed", "recompute_renewal_days"},
      {"renewal_window", "消费选择组合框", "selection_changed", "apply_payment_method"},
      {"renewal_window", "确定按钮", "clicked", "submit_renewal"},
      {"recharge_window", "确认按钮", "clicked", "submit_recharge"},
      {"recharge_window", "按钮3", "clicked", ""},
      {"feedback_window", "按钮1", "clicked", "check_and_submit_feedback"},
      {"feedback_window", "提交", "clicked", "submit_feedback"},
  };
  size_t bound = 0;
  for (auto& c : cases) {
    EXPECT_EQ(u(c.window, c.unit).routine_for(c.event), c.routine) << c.window << " " << c.unit << " " << c.event;
    // Adds one when the name's first character is not the terminator, so rows with an empty name
    // are left out: 18 rows, two of them empty, make 16.
    bound += *c.routine != 0;
  }
  // Nothing else is bound: the table holds every binding of the five windows.
  size_t all = 0;
  // Walks the units' bindings, so the windows' own "created" bindings are not part of the sum. A
  // binding added to a layout without a row above makes the total exceed the count and fails here.
  for (auto& s : shapes)
    for (auto& x : d.window(s.window)->units()) all += x->bindings().size();
  EXPECT_EQ(all, bound);
}

}  // namespace
