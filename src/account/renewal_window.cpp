// The renewal window: VIP days bought with points or money, and the profile window
// refreshed after a purchase.
#include <cmath>
#include <cstdint>
#include <string>

#include "account/account.h"
#include "account/reads.h"
#include "account/state.h"
#include "app/globals.h"
#include "app/settings_store.h"
#include "platform/profile_file.h"
#include "runtime/runtime.h"
#include "service/request.h"
#include "service/service.h"

namespace account {
namespace {

// days_per_unit is how many days one unit buys: at 0.1 a day costs ten points, at 3 one unit of
// money gives three days. The captions change with the method so that the amount box is labelled
// in the right unit.
struct PaymentMethod {
  double days_per_unit;
  const char* amount_caption;
  const char* unit_caption;
};
// By the combo's index: points, then money.
constexpr PaymentMethod payment_methods[] = {
    {0.1, "消费积分：", "点"},
    {3, "消费金额：", "元"},
};

struct EmptyBox {
  const char* unit;
  const char* message;
};
// Checked in this order; the first empty box ends the submit before a request is made.
constexpr EmptyBox renewal_boxes[] = {
    {"金额输入框", "请输入要购买的天数!"},
    {"帐号输入框", "用户名未输入!"},
    {"密码输入框", "登陆密码未输入!"},
};

struct Refusal {
  const char* phrase;
  const char* message;  // null: the phrase itself
  int flags;
  const char* title;
};
// Tested in this order, the first found decides. In the sixth the service's page holds
// backslash and n as two characters each time, not line breaks.
constexpr Refusal renewal_refusals[] = {
    {"请输入入账账号!", "请输入用户帐号!", 16, "错误"},
    {"请输入金额数量!", "请输入购买天数!", 16, "错误"},
    {"金额值只能是数字!", "天数数值只能是数字!", 16, "错误"},
    {"请输入登陆密码!", nullptr, 16, "错误"},
    {"积分购买VIP服务期限起码大于或等于7天!", nullptr, 32, "提示"},
    {"对不起,您的条件不够升级VIP服务.\\n\\n积分要大于或等于100点才能升级.", "积分要大于或等于100点才能升级.", 32, "提示"},
    {"您的积分不够,无法继续操作!", nullptr, 16, "错误"},
    {"金额购买VIP服务期限起码大于或等于3天!", nullptr, 32, "提示"},
    {"您的金额不够,无法继续操作!", nullptr, 16, "错误"},
    {"输入的账户不存在,请重新输入!", nullptr, 16, "错误"},
    {"登陆密码输入错误,请重新输入!", nullptr, 16, "错误"},
};
// Looked for only after every refusal has been ruled out.
constexpr const char* renewal_success = "恭喜购买本站虚拟物品成功!";

// The run time's text-to-integer conversion: blanks skipped, a sign, then digits up to
// the first other character; no digits give 0.
std::int64_t integer_value(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // At most one sign is taken, so "-12" gives -12 while "+-5" gives 0, as the second sign is not a
  // digit.
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t n = 0;
  // The bound is tested before each digit is added, so n can reach at most 999999999999999 (15
  // digits) and the multiplication can't overflow. Digits beyond that are ignored.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 100000000000000LL; ++i) n = n * 10 + (text[i] - '0');
  return negative ? -n : n;
}

void show_days(rt::Window& w, bool set_captions) {
  State& s = state();
  const std::int64_t amount = integer_value(w.unit("金额输入框").text());
  const int index = w.unit("消费选择组合框").current();
  if (index == 0 || index == 1) {
    const PaymentMethod& m = payment_methods[index];
    s.renewal_days = static_cast<std::int32_t>(std::trunc(static_cast<double>(amount) * m.days_per_unit));
    if (set_captions) {
      w.unit("消费金额").set_text(m.amount_caption);
      w.unit("元").set_text(m.unit_caption);
    }
  }  // any other choice keeps the days shown before
  w.unit("天数").set_text(std::to_string(s.renewal_days) + " 天");
}

// The profile window's points, balance and member type after a purchase. The reads
// are made whether or not that window is open.
void refresh_profile() {
  State& s = state();
  const std::string points = service::read_text(profile_value_url("2"));
  if (rt::Window* p = rt::find_window("profile_window")) p->unit("帐号积分内容标签").set_text(points + " 点");
  const std::string balance = service::read_text(profile_value_url("3"));
  if (rt::Window* p = rt::find_window("profile_window")) p->unit("帐号余额内容标签").set_text(balance + " 元");
  s.member_type = service::read_text(profile_value_url("9"));
  rt::Window* p = rt::find_window("profile_window");
  const std::string& type = s.member_type;
  if (!p || (type != "1" && type != "2" && type != "3")) return;
  p->unit("帐号级别内容标签").set_text(member_type_text(type));
  p->unit("续费超级链接框").set_visible(type == "2");
  p->unit("升级超级链接框").set_visible(type == "1");
  p->unit("管理超级链接框").set_visible(type == "3");
  if (type == "3") p->unit("管理超级链接框").set(rt::prop::target, admin_page_url());
}

}  // namespace

// Suggests the account kept in the settings store; the user can still type another before
// submitting.
void init_renewal_window(rt::Event& e) {
  e.window->unit("帐号输入框").set_text(app::read_settings_value(app::program_path("Information", "Account.ini"),
                                                                 app::settings_password(), "xingxi", "zhanghao"));
}

void apply_payment_method(rt::Event& e) { show_days(*e.window, true); }

void recompute_renewal_days(rt::Event& e) { show_days(*e.window, false); }

void submit_renewal(rt::Event& e) {
  rt::Window& w = *e.window;
  app::Globals& g = app::globals();
  State& s = state();
  for (const auto& box : renewal_boxes) {
    if (w.unit(box.unit).text().empty()) {
      rt::message_box(box.message, 32, "提示");
      return;
    }
  }
  const int index = w.unit("消费选择组合框").current();
  if (index == 0) s.renewal_pay_method = 1;
  if (index == 1) s.renewal_pay_method = 2;
  s.renewal_reply = service::read_text(service::Request("User.Asp")
                                           .fixed("QPvx=Zhuan")
                                           .fixed("lx=1")
                                           .add("payfs", std::to_string(s.renewal_pay_method))
                                           .add("Qian", w.unit("金额输入框").text())
                                           .add("UserName", w.unit("帐号输入框").text())
                                           .add("PassWord", w.unit("密码输入框").text())
                                           .url(g.service_base_url),
                                       service::Wait::action);
  for (const auto& r : renewal_refusals) {
    if (service::contains(s.renewal_reply, r.phrase)) {
      rt::message_box(r.message ? r.message : r.phrase, r.flags, r.title);
      return;
    }
  }
  if (!service::contains(s.renewal_reply, renewal_success)) return;
  const std::string text = service::read_text(
      service::Request("/User.asp").fixed("QPvx=Grsz").fixed("Y=T").url(g.service_base_url), service::Wait::action);
  const std::string name = platform::read_ini_value(user_ini_path(), user_ini_section, "帐号");
  rt::message_box(name + " 恭喜购买操作成功!\r\n" + text, 32, "提示");
  refresh_profile();
}

}  // namespace account
