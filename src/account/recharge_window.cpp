// The recharge window: a prepaid card booked onto an account, with a verification code
// from the service.
#include <string>

#include "account/account.h"
#include "account/reads.h"
#include "app/globals.h"
#include "runtime/runtime.h"
#include "service/request.h"
#include "service/service.h"

namespace account {
namespace {

// Pairs an input's unit name with the message shown when it is empty, so a new required box needs
// only a new row.
struct EmptyBox {
  const char* unit;
  const char* message;
};
// Checked in this order; each refusal fetches a new code.
constexpr EmptyBox recharge_boxes[] = {
    {"账号输入框", "用户名未输入!"},
    {"卡号输入框", "充值卡号未输入!"},
    {"卡密输入框", "充值卡密码未输入!"},
    {"验证输入框", "验证码未输入!"},
};

// The phrase is what the reply is searched for; message and title are what the user sees. They are
// separate because they may differ: the code mismatch phrase is shown as "验证码错误!".
struct Refusal {
  const char* phrase;
  const char* message;
  const char* title;
};
// Tested after the success phrase, in this order; shown with the error icon.
constexpr Refusal recharge_refusals[] = {
    {"你输入的卡号或者卡密错误!", "你输入的卡号或者卡密错误!", "充值失败"},
    {"输入的验证码和产生的验证码不一致!", "验证码错误!", "验证码错误"},
    {"充值卡号只能是10位数字!", "充值卡号只能是10位数字!", "卡号错误"},
    {"充值卡密码只能是8位数字!", "充值卡密码只能是8位数字!", "卡密错误"},
};

// Read from the globals at each call. Nothing in this window sets it, so it must be filled before
// the window opens.
std::string base() { return app::globals().service_base_url; }

void refresh_code(rt::Window& w) {
  w.unit("验证标签").set_text(service::read_text(service::Request("User.Asp").fixed("QPvx=Yzm").url(base())));
}

}  // namespace

void refresh_verification_code(rt::Window& w) { refresh_code(w); }

void init_recharge_window(rt::Event& e) {
  rt::Window& w = *e.window;
  w.unit("账号输入框").set_text(service::read_text(service::Request("User.Asp").fixed("QPvx=UserName").url(base())));
  refresh_code(w);
  w.unit("图片框9").set_picture(service::read_url(base() + "LOGO/充值.gif"));
}

void submit_recharge(rt::Event& e) {
  rt::Window& w = *e.window;
  for (const auto& box : recharge_boxes) {
    if (w.unit(box.unit).text().empty()) {
      rt::message_box(box.message, 32, "提示");
      refresh_code(w);
      return;
    }
  }
  const std::string reply = service::read_text(service::Request("User.Asp")
                                                   .fixed("QPvx=Car")
                                                   .add("UserID", w.unit("账号输入框").text())
                                                   .add("KaHao", w.unit("卡号输入框").text())
                                                   .add("KaMI", w.unit("卡密输入框").text())
                                                   .add("Yzm", w.unit("验证输入框").text())
                                                   .url(base()),
                                               service::Wait::action);
  const std::string account = w.unit("账号输入框").text();
  if (service::contains(reply, account + "恭喜充值成功")) {
    w.unit("卡号输入框").set_text("");
    w.unit("卡密输入框").set_text("");
    refresh_code(w);
    rt::message_box(account + "的充值成功", 32, "充值成功");
    return;
  }
  for (const auto& r : recharge_refusals) {
    if (service::contains(reply, r.phrase)) {
      rt::message_box(r.message, 16, r.title);
      refresh_code(w);
      return;
    }
  }
}

}  // namespace account
