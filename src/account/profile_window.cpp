// The profile window: the account's values read one by one, the editable ones saved.
#include <string>

#include "account/account.h"
#include "account/reads.h"
#include "account/state.h"
#include "app/globals.h"
#include "app/levels.h"
#include "app/settings_store.h"
#include "runtime/runtime.h"
#include "service/request.h"
#include "service/service.h"

namespace account {
namespace {

// The remembered login of the login window, kept by the settings store.
struct RememberedLogin {
  // This file holds the password text (xingxi/mima) and save_file holds the remember flag
  // (peizhi/baocun). Both are opened with the same key, so they change together.
  std::string password_file = app::program_path("Information", "Password.ini");
  std::string save_file = app::program_path("Information", "Save.ini");
  std::string key = app::settings_password();
};

}  // namespace

void load_profile(rt::Event& e) {
  rt::Window& w = *e.window;
  app::Globals& g = app::globals();
  State& s = state();
  g.service_base_url = service::base_url_setting();
  s.profile_account_name = service::read_text(profile_value_url("1"));
  const std::string id = service::read_text(profile_value_url("0"));
  w.unit("用户帐号内容标签").set_text(s.profile_account_name + "  (数字ID：" + id + ")");
  w.unit("帐号积分内容标签").set_text(service::read_text(profile_value_url("2")) + " 点");
  w.unit("帐号余额内容标签").set_text(service::read_text(profile_value_url("3")) + " 元");
  w.unit("呢称输入框").set_text(service::read_text(profile_value_url("4")));
  w.unit("电子邮件输入框").set_text(service::read_text(profile_value_url("5")));
  w.unit("联系QQ输入框").set_text(service::read_text(profile_value_url("6")));
  w.unit("身份证输入框").set_text(service::read_text(profile_value_url("7")));
  w.unit("注册时间内容标签").set_text(service::read_text(profile_value_url("8")));
  w.unit("登陆次数内容标签").set_text("您已在本站登陆 " + service::read_text(profile_value_url("")) + " 次");
  s.member_type = service::read_text(profile_value_url("9"));
  if (s.member_type == "1") {
    w.unit("升级超级链接框").set_visible(true);
    w.unit("帐号级别内容标签").set_text(member_type_text("1"));
  }
  if (s.member_type == "2") {
    w.unit("帐号级别内容标签").set_text(member_type_text("2"));
    w.unit("续费超级链接框").set_visible(true);
  }
  if (s.member_type == "3") {
    w.unit("帐号级别内容标签").set_text(member_type_text("3"));
    w.unit("管理超级链接框").set_visible(true);
    w.unit("管理超级链接框").set(rt::prop::target, admin_page_url());
  }
  if (int level = app::level_for_login_count(g.login_count))
    w.unit("等级").set_text("Lv" + std::to_string(level));
  // The hidden boxes hold the login window's remembered choice, so the save's rule
  // below writes back what is remembered instead of erasing it.
  const RememberedLogin login;
  w.unit("保存密码").set_checked(app::read_settings_value(login.save_file, login.key, "peizhi", "baocun") == "真");
}

void save_profile(rt::Event& e) {
  rt::Window& w = *e.window;
  app::Globals& g = app::globals();
  State& s = state();
  const std::string url = service::Request("User.Asp")
                              .fixed("QPvx=EdIt")
                              .add("QQ", w.unit("联系QQ输入框").text())
                              .add("Name", w.unit("呢称输入框").text())
                              .add("EMaIl", w.unit("电子邮件输入框").text())
                              .add("EdItUser", s.profile_account_name)
                              .url(g.service_base_url);
  if (!service::xmlhttp_get(app::request_holders(), url, g.last_reply_text, service::Wait::action)) return;
  if (!edit_succeeded(g.last_reply_text, s.profile_account_name)) return;
  // The remembered login, through the settings store. The kept password text is never
  // filled; the store refuses an empty value, so a remembered password stays.
  const RememberedLogin login;
  auto remember = [&] {
    app::write_settings_value(login.password_file, login.key, "xingxi", "mima", s.saved_password_text);
    app::write_settings_value(login.save_file, login.key, "peizhi", "baocun", "真");
  };
  if (w.unit("保存密码").checked()) {
    remember();
  } else {
    app::write_settings_value(login.password_file, login.key, "xingxi", "mima", "");
    app::write_settings_value(login.save_file, login.key, "peizhi", "baocun", "假");
  }
  if (w.unit("自动登陆").checked()) {
    w.unit("保存密码").set_checked(true);
    remember();
    app::write_settings_value(login.save_file, login.key, "peizhi", "baocun", "假");
  }
  rt::message_box(s.profile_account_name + " 恭喜,修改成功!", 32, "提示");
}

void close_profile_window(rt::Event& e) { rt::destroy_window(*e.window); }
void open_change_password_window(rt::Event&) { rt::open_modeless("change_password_window"); }
void open_renewal_window_on_upgrade_link_press(rt::Event&) { rt::open_modeless("renewal_window"); }
void open_renewal_window_from_upgrade_link(rt::Event&) { rt::open_modeless("renewal_window"); }
void open_renewal_window_from_renew_link(rt::Event&) { rt::open_modeless("renewal_window"); }
void open_recharge_window_from_profile(rt::Event&) { rt::open_modeless("recharge_window"); }
// Does nothing, yet must exist because register_routines binds its name.
void recharge_link_press_noop(rt::Event&) {}

}  // namespace account
