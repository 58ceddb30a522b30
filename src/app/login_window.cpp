#include <string>

#include "app/globals.h"
#include "app/owned_state.h"
#include "app/settings_store.h"
#include "app/windows.h"
#include "platform/jet/jet.h"
#include "platform/shell.h"
#include "platform/skin.h"
#include "runtime/runtime.h"
#include "service/request.h"
#include "service/service.h"
#include "ui/ticker.h"

namespace app {
namespace {

// Pairs a fragment to look for in the login reply with the text and title of the box it leads to.
struct FailurePhrase {
  const char* phrase;
  const char* message;
  const char* title;
};
// Tested in this order; the service writes "账", our messages "帐".
constexpr FailurePhrase login_failures[] = {
    {"管理员禁止访问", "您的IP已经锁定,当前暂时无法登录.", "登陆失败"},
    {"网站正在维护中,请稍候访问...", "服务器维护中,暂时无法登录请稍候重试.", "维护中"},
    {"关闭了会员登陆,请稍候在登陆!", "会员服务器正在维护中,目前暂时无法登录请您稍后重试.", "维护中"},
    {"账号不存在或密码错误!", "您的帐号或者密码错误,请您核对后重试.", "密码错误"},
    {"此账号已被锁定,系统拒绝此账号登陆!", "该帐号已被列入黑名单,解封前您无法使用该帐号登录.", "非法帐户"},
};

// The login window's ticker: its texts and the one shown last.
struct LoginTicker {
  Texts messages{""};
  std::int32_t index = 0;
};
OwnedState<LoginTicker> login_ticker;

}  // namespace

void release_login_window_state() { login_ticker.release(); }

void init_login_window(rt::Event& e) {
  rt::Window& w = *e.window;
  Globals& g = globals();
  // The channel database is read while the person signs in; the main window
  // takes that read when the file is still the same, or reads it again.
  platform::jet::prefetch(program_path("Tv.dll"), channel_db_compared_columns);
  const std::string b = service::base_url_setting();
  platform::SkinH_Attach_Ex(program_path("Configuration file", "black.she"), "");
  w.unit("图片框3").set_picture(service::read_url(b + "LOGO/主页.gif", service::Wait::picture));
  g.latest_program_version = static_cast<float>(platform::leading_number(service::read_text(b + "LOGO/info.txt")));
  if (g.program_version < g.latest_program_version) rt::load_modal("upgrade_window");
  w.unit("标签4").set_text(service::read_text(b + "User.asp?QPvx=WzMs"));
  const std::string password = settings_password();
  w.unit("账号输入框").set_text(read_settings_value(program_path("Information", "Account.ini"), password, "xingxi", "zhanghao"));
  w.unit("密码输入框").set_text(read_settings_value(program_path("Information", "Password.ini"), password, "xingxi", "mima"));
  w.unit("信息").set_text(read_settings_value(program_path("Information", "Save.ini"), password, "peizhi", "baocun"));
  w.unit("选择框2").set_checked(w.unit("信息").text() == "真");
  login_ticker.get().messages = {"当前版本1.70.1", "登录后享受会员服务", "免费的IPTV软件", "岚禾网络旗下出品"};
  ui::start_ticker(w);
}

void submit_login(rt::Event& e) {
  rt::Window& w = *e.window;
  Globals& g = globals();
  // Kept in the globals because the session watchdog and the channel player build their addresses
  // from it after this window is done.
  g.service_base_url = service::base_url_setting();
  const std::string account = w.unit("账号输入框").text();
  const std::string password = w.unit("密码输入框").text();
  if (account.empty()) {
    rt::message_box("帐号不能为空", 16, "登陆失败");
    return;
  }
  if (password.empty()) {
    rt::message_box("密码不能为空", 16, "登陆失败");
    return;
  }
  if (!service::create_request_object(g.http_request_object)) return;
  g.last_reply_text = service::read_text(service::Request("User.Asp")
                                             .fixed("QPvx=LogIn")
                                             .add("UserName", account)
                                             .add("PassWord", password)
                                             .fixed("Url=?QPvx=LogIns")
                                             .url(g.service_base_url),
                                         service::Wait::sign_in);
  // A reply that contains the account name counts as a login, and this is tested before the
  // failure phrases.
  if (service::contains(g.last_reply_text, account)) {
    const std::string key = settings_password();
    // The account is saved on each successful login; the tick box decides only about the password.
    write_settings_value(program_path("Information", "Account.ini"), key, "xingxi", "zhanghao", account);
    if (w.unit("选择框2").checked()) {
      write_settings_value(program_path("Information", "Password.ini"), key, "xingxi", "mima", password);
      write_settings_value(program_path("Information", "Save.ini"), key, "peizhi", "baocun", "真");
    } else {
      write_settings_value(program_path("Information", "Save.ini"), key, "peizhi", "baocun", "假");
      // Removing the file as well as clearing the flag makes the next start show an empty password
      // box.
      platform::delete_file(program_path("Information", "Password.ini"));
    }
    // start_program waits for this window to be destroyed and then ends the program, so the window
    // is only hidden while the modal main window is open and is destroyed last.
    w.hide();
    rt::load_modal("main_window");
    rt::destroy_window(w);
    return;
  }
  // The first matching phrase wins. A reply that matches none leaves the window open without a
  // message.
  for (const auto& f : login_failures) {
    if (service::contains(g.last_reply_text, f.phrase)) {
      rt::message_box(f.message, 16, f.title);
      return;
    }
  }
}

void show_next_login_message(rt::Event& e) {
  LoginTicker& t = login_ticker.get();
  ui::ticker_show_step(*e.window, t.messages, t.index);
}

void slide_login_ticker(rt::Event& e) { ui::ticker_slide_step(*e.window); }

void resume_login_ticker_slide(rt::Event& e) { ui::ticker_wait_step(*e.window); }

void open_clear_data_window(rt::Event&) { rt::load_modal("clear_data_window"); }

// ---- clear-saved-data window ----

void clear_data_window_created_noop(rt::Event&) {}

// Clears the open login window as well as the files, since its boxes would otherwise go on showing
// the old account and password. The lookup can give null, and then only the files are deleted.
void clear_saved_login_data(rt::Event& e) {
  rt::Window& w = *e.window;
  if (rt::Window* login = rt::find_window("login_window")) {
    login->unit("账号输入框").set_text("");
    login->unit("密码输入框").set_text("");
    login->unit("选择框2").set_checked(false);
  }
  platform::delete_file(program_path("Information", "Account.ini"));
  platform::delete_file(program_path("Information", "Save.ini"));
  platform::delete_file(program_path("Information", "Password.ini"));
  w.unit("透明标签3").set_text("提示:您的帐号,密码,配置信息已经被成功清除.");
  // The work is done, so the first button goes and the second is relabelled 关闭 and moved.
  w.unit("按钮1").set_visible(false);
  w.unit("按钮2").set_text("关闭");
  w.unit("按钮2").set_left(200);
}

void close_clear_data_window(rt::Event& e) { rt::destroy_window(*e.window); }

}  // namespace app
