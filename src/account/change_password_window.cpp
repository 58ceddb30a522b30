// The password change window: the change through the service, then the new password's
// text kept in User.InI.
#include <string>

#include "account/account.h"
#include "account/reads.h"
#include "account/state.h"
#include "app/globals.h"
#include "platform/line_file.h"
#include "platform/profile_file.h"
#include "runtime/runtime.h"
#include "service/request.h"
#include "service/service.h"

namespace account {
namespace {

struct EmptyBox {
  const char* unit;
  const char* message;
};
// Checked in this order; the first empty box is refused before anything is sent.
constexpr EmptyBox password_boxes[] = {
    {"原始密码输入框", "原始密码不能为空!"},
    {"新设密码输入框", "新设密码不能为空!"},
    {"重复密码输入框", "重复密码不能为空!"},
};

// The service's refusals, tested in this order; each is shown as it stands.
constexpr const char* password_refusals[] = {
    "请输入新密码!",
    "新密码再输入一次!",
    "两次新密码输入不一致!",
    "旧密码输入错误!",
};

// Shown after a change the service made when User.InI could not take the new text.
constexpr const char* password_not_kept = "密码已修改,但新密码未能保存到本机!";

// Key "密码" of User.InI, an empty text included (a failed read empties it). The
// text is derived from the password: the file is owner-only, replaced whole, and a
// link in its place is replaced, never followed. False when the text was not kept.
bool write_password_text(const std::string& text) {
  auto file = platform::PlainLineFile::open_private(user_ini_path());
  return file && platform::write_profile_value(*file, user_ini_section, "密码", text);
}

}  // namespace

void load_change_password_account(rt::Event&) {
  state().password_window_account = service::read_text(profile_value_url("1"));
}

void submit_password_change(rt::Event& e) {
  rt::Window& w = *e.window;
  app::Globals& g = app::globals();
  State& s = state();
  for (const auto& box : password_boxes) {
    if (w.unit(box.unit).text().empty()) {
      rt::message_box(box.message, 32, "提示");
      return;
    }
  }
  const std::string again = w.unit("重复密码输入框").text();
  // The passwords travel in the query, as the service expects; they are never logged.
  const std::string url = service::Request("User.Asp")
                              .fixed("QPvx=EdIt")
                              .add("NewPIn", w.unit("新设密码输入框").text())
                              .add("ConFIrm", again)
                              .add("oldPIn", w.unit("原始密码输入框").text())
                              .add("EdItUser", s.password_window_account)
                              .url(g.service_base_url);
  if (!service::xmlhttp_get(app::request_holders(), url, g.last_reply_text, service::Wait::action)) return;
  for (const char* phrase : password_refusals) {
    if (service::contains(g.last_reply_text, phrase)) {
      rt::message_box(phrase, 16, "错误");
      return;
    }
  }
  if (!edit_succeeded(g.last_reply_text, s.password_window_account)) return;
  const std::string text = service::read_text(
      service::Request("User.Asp").fixed("QPvx=Pass").add("T", again).url(g.service_base_url), service::Wait::action);
  // The service has changed the password either way; only keeping its text here failed.
  if (write_password_text(text))
    rt::message_box(s.password_window_account + " 恭喜,密码修改成功!", 32, "提示");
  else
    rt::message_box(s.password_window_account + " " + password_not_kept, 48, "提示");
  rt::destroy_window(w);
}

void close_change_password_window(rt::Event& e) { rt::destroy_window(*e.window); }

}  // namespace account
