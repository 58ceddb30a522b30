#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "app/globals.h"
#include "app/levels.h"
#include "app/player_objects.h"
#include "app/settings_store.h"
#include "live_tv/live_tv.h"
#include "live_tv/state.h"
#include "platform/config.h"
#include "platform/connection.h"
#include "platform/jet/jet.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "runtime/layout.h"
#include "runtime/runtime.h"
#include "runtime/units.h"
#include "service/service.h"
#include "ui/date_time.h"
#include "ui/ticker.h"

namespace live_tv {
namespace {

// Gives an empty string once the login window is gone, so callers need no null check.
std::string login_account() {
  rt::Window* login = rt::find_window("login_window");
  return login ? login->unit("账号输入框").text() : std::string();
}

// The two parts are joined as they are, so any slash between them must come from the base address
// setting.
std::string get(const std::string& path) { return service::read_text(service::base_url_setting() + path); }

}  // namespace

// Events raised by another window still reach the main window through the look-up by name. With no
// such window this throws, which lets callers use the reference unchecked.
rt::Window& main_of(rt::Event& e) {
  if (e.window && e.window->name() == "main_window") return *e.window;
  if (rt::Window* w = rt::find_window("main_window")) return *w;
  throw std::runtime_error("no main window");
}

// True only when a sorts strictly before b; equal texts are not older. The order is that of text,
// not of numbers: "1.10" sorts before "1.9" because '1' is less than '9'.
bool version_older(const std::string& a, const std::string& b) {
  // Version texts compare by their GBK bytes, unsigned (std::string's char_traits
  // compares as unsigned char); UTF-8 bytes would order non-ASCII texts differently.
  return platform::gbk_from_utf8(a).compare(platform::gbk_from_utf8(b)) < 0;
}

// Only a return value of exactly 1 counts as connected; flags and name are there because the call
// takes them.
bool detect_internet_connection() {
  std::uint32_t flags = 0;
  char name[513];
  std::memset(name, ' ', sizeof name);
  return platform::InternetGetConnectedStateEx(&flags, name, 512, 0) == 1;
}

void connect_chat(rt::Window& w) {
  const std::string host = platform::setting("chat_host");
  const std::int64_t timeout_ms =
      platform::positive_setting("chat_connect_timeout_ms", 3000, std::numeric_limits<std::int32_t>::max());
  // The host has answered on 8080 before the side ports are tried, so each of them
  // gets a third of the time-out: ports that drop connections add at most one
  // time-out to the sign-in, not three.
  w.unit("交流客户1").set(rt::prop::timeout_ms, timeout_ms);
  for (const char* c : {"交流客户2", "在线客户", "警告客户"})
    w.unit(c).set(rt::prop::timeout_ms, std::max<std::int64_t>(1, timeout_ms / 3));
  if (rt::tcp_connect(w.unit("交流客户1"), host, 8080)) {
    rt::tcp_connect(w.unit("交流客户2"), host, 1919);
    rt::tcp_connect(w.unit("在线客户"), host, 8989);
    rt::tcp_connect(w.unit("警告客户"), host, 1717);
    const std::string account = login_account();
    rt::tcp_send(w.unit("交流客户2"), platform::gbk_from_utf8(account));
    w.unit("交流角色名2").set_text(account);
  } else {
    w.unit("交流显示").set_text("【系统】服务器暂未开放，请您稍后重试.");
    w.unit("交流角色名1").set_visible(true);
  }
}

void init_main_window(rt::Event& e) {
  rt::Window& w = *e.window;
  app::Globals& g = app::globals();
  const std::string password = app::settings_password();
  const std::string tv_db = app::program_path("Tv.dll");
  // Read while the version checks below wait on the service, unless the login
  // window's read of the same file is still under way or still true; the open
  // takes the read when the file is still the same, or reads it again.
  platform::jet::prefetch(tv_db, app::channel_db_compared_columns);
  g.server_db_version = app::version_text(get("User.Asp?QPvx=TxT"));
  g.local_db_version = app::version_text(
      app::read_settings_value(app::program_path("Configuration file", "Local version.ini"), password, "xingxi", "版本"));
  if (version_older(g.local_db_version, g.server_db_version)) rt::load_modal("database_update_window");
  g.run_directory = platform::program_folder();
  if (const rt::Bytes* icon = rt::resource("layouts/pictures/main_tray_icon.ico"))
    rt::backend().tray_set(w, *icon, "ZOLVA网络电视");
  w.set_height(544);
  w.unit("列表1").clear_items();
  w.unit("透明标签9").set_text(login_account());
  platform::set_hidden_attribute(tv_db);
  w.unit("透明标签6").set_text(get("cs/fwq.txt"));
  g.login_count = static_cast<float>(platform::leading_number(get("User.Asp?QPvx=Grsz")));
  connect_chat(w);
  if (int level = app::level_for_login_count(g.login_count))
    if (const rt::Bytes* badge = rt::resource("layouts/pictures/main_badge_" + std::to_string(level) + ".jpg"))
      w.unit("图片框6").set_picture(*badge);
  State& s = state();
  s.player_settings = std::make_shared<app::PlayerSettings>(w.unit("播放器1"));
  s.player_controls = std::make_shared<app::PlayerControls>(w.unit("播放器1"));
  w.unit("音量滚动条").set_position(s.player_settings->volume());
  s.notice_ticker_messages = {"免费股票群" + platform::setting("chat_group_number"),
                              "ZOLVA网络电视您的最佳首选",
                              "岚禾软件打造最棒的专业软件.",
                              "官方提示:",
                              "如果出现列表无法正常显示请按照说明做:",
                              "1.打开ZOLVA网络电视安装目录",
                              "2.找到Configuration file文件夹",
                              "3.将文件夹内的Local version文件删除即可.",
                              "广告位出租有意者欢迎联系我们."};
  ui::start_ticker(w);
  w.unit("标签1").set_text(app::read_settings_value(app::program_path("Information", "Account.ini"), password, "xingxi", "zhanghao"));
  w.unit("标签3").set_text("经验:" + get("User.Asp?QPvx=Grsz"));
  w.unit("编辑框2").set_text(detect_internet_connection() ? "真" : "假");
  w.unit("透明标签15").set_text(w.unit("编辑框2").text() == "真" ? "网络已经正确连接到互联网" : "未检测到有网络连接.");
  if (!platform::file_exists(tv_db))
    if (const rt::Bytes* seed = rt::resource("data/channel_database_seed"))
      platform::write_whole_file(tv_db, std::string_view(reinterpret_cast<const char*>(seed->data()), seed->size()));
  rt::db_open(w.unit("外部数据库1"), tv_db);
  build_channel_tree(w);
  refresh_online_stats_tick(e);
  w.unit("时间").set_interval(100);
  show_main_window(e);
}

// Does nothing when neither the event nor the look-up gives a window, where main_of would throw.
void show_main_window(rt::Event& e) {
  if (rt::Window* w = e.window ? e.window : rt::find_window("main_window")) w->show();
}

void quit_on_main_window_close(rt::Event&) { rt::end_program(0); }

// The panel's "退出全屏": the smaller layout of the window, players at 5,33 in 483x398.
void restore_normal_layout(rt::Event& e) {
  rt::Window& w = main_of(e);
  w.unit("图片框1").set_visible(true);
  w.set(rt::prop::drag_anywhere, true);
  rt::Unit& player = w.unit("播放器1");
  rt::Unit& flash = w.unit("FLASH播放器");
  player.set_left(5);
  player.set_top(33);
  for (const char* name : {"外形框2", "图片框2", "画板1"}) w.unit(name).set_visible(true);
  flash.set_left(5);
  flash.set_top(33);
  player.set_height(398);
  player.set_width(483);
  flash.set_height(398);
  flash.set_width(483);
  w.unit("图片框3").set_visible(false);
  w.set_width(752);
  w.set_height(502);
  w.set_left(50);
  w.set_top(50);
  rt::Unit& idle = w.unit("图片框9");
  idle.set_top(128);
  idle.set_left(32);
}

void destroy_main_window_from_button(rt::Event& e) { rt::destroy_window(*e.window); }

void update_clock_label(rt::Event& e) { e.window->unit("时间表情").set_text("当前时间" + ui::date_time_text()); }

}  // namespace live_tv
