#include "standin/account.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/text.h"

namespace standin {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Returns the first match, or null if the key is absent, which lets a caller tell a missing field
// from an empty one. The pointer is valid as long as params is.
const std::string* find(const Params& params, const char* key) {
  for (const auto& [k, v] : params)
    if (k == key) return &v;
  return nullptr;
}
std::string get(const Params& params, const char* key) {
  const std::string* v = find(params, key);
  return v ? *v : std::string();
}

// A length of 0 accepts any number of digits; empty text fails in either case.
bool all_digits(const std::string& s, size_t length = 0) {
  if (s.empty() || (length && s.size() != length)) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

std::string page(const std::string& body_utf8) {
  return platform::gbk_from_utf8("<html><body>" + body_utf8 + "</body></html>");
}

// The service's every EdIt change ends with this after the account name.
const char* const kEditDone = "修改个人资料成功";

std::string edit_reply(const Params& p, const AccountHost& host) {
  std::string user = get(p, "EdItUser");
  if (!host.exists(user)) return "用户不存在!";
  // One of these keys is enough, even with an empty value, so a password form left blank gets
  // "enter a new password" and not the success text. An edit without them succeeds and stores
  // nothing.
  bool password_form = find(p, "NewPIn") || find(p, "ConFIrm") || find(p, "oldPIn");
  if (password_form) {
    std::string next = get(p, "NewPIn"), again = get(p, "ConFIrm"), old = get(p, "oldPIn");
    if (next.empty()) return "请输入新密码!";
    if (again.empty()) return "新密码再输入一次!";
    if (next != again) return "两次新密码输入不一致!";
    if (!host.password_ok(user, old)) return "旧密码输入错误!";
    host.set_password(user, next);
  }
  return user + kEditDone;
}

std::string renewal_reply(const Params& p, const AccountHost& host) {
  std::string user = get(p, "UserName"), amount = get(p, "Qian"), password = get(p, "PassWord");
  if (user.empty()) return "请输入入账账号!";
  if (amount.empty()) return "请输入金额数量!";
  // Nine digits at most keep atol's result within a 32-bit long.
  if (!all_digits(amount) || amount.size() > 9) return "金额值只能是数字!";
  if (password.empty()) return "请输入登陆密码!";
  if (!host.exists(user)) return "输入的账户不存在,请重新输入!";
  if (!host.password_ok(user, password)) return "登陆密码输入错误,请重新输入!";
  long n = std::atol(amount.c_str());
  std::string way = get(p, "payfs");
  if (way == "1") {
    double points = std::atof(host.value("Grsz&Y=2").c_str());
    // Integer division makes 10 points one day: 69 / 10 is 6 and is refused, 70 passes.
    if (n / 10 < 7) return "积分购买VIP服务期限起码大于或等于7天!";
    // The service's page holds the two characters backslash and n here, not line breaks.
    if (points < 100) return "对不起,您的条件不够升级VIP服务.\\n\\n积分要大于或等于100点才能升级.";
    // Comes after the 100-point floor: 90 points fail there even for a price of 80, while 120
    // points pass it and fail here for a price of 150.
    if (points < n) return "您的积分不够,无法继续操作!";
  } else if (way == "2") {
    double balance = std::atof(host.value("Grsz&Y=3").c_str());
    // One unit buys three days, so an amount of 0 is all this refuses.
    if (n * 3 < 3) return "金额购买VIP服务期限起码大于或等于3天!";
    if (balance < n) return "您的金额不够,无法继续操作!";
  } else {
    return "付款方式不明";
  }
  return "恭喜购买本站虚拟物品成功!";
}

std::string recharge_reply(const Params& p, const AccountHost& host) {
  std::string user = get(p, "UserID"), number = get(p, "KaHao"), password = get(p, "KaMI");
  if (get(p, "Yzm") != host.value("Yzm")) return "输入的验证码和产生的验证码不一致!";
  if (!all_digits(number, 10)) return "充值卡号只能是10位数字!";
  if (!all_digits(password, 8)) return "充值卡密码只能是8位数字!";
  if (number != kDemoCardNumber || password != kDemoCardPassword || !host.exists(user))
    return "你输入的卡号或者卡密错误!";
  return user + "恭喜充值成功";
}

}  // namespace

// Removing the old entry first keeps at most one script per account and operation; empty text just
// removes it, which brings back the computed reply.
void AccountOps::set_reply_for(const std::string& account, const std::string& op, const std::string& utf8_text) {
  if (op != "EdIt" && op != "Pass" && op != "Zhuan" && op != "Car") throw std::invalid_argument("no scripted op " + op);
  std::lock_guard lock(mu_);
  std::pair<std::string, std::string> key{account, op};
  std::erase_if(scripts_, [&](const auto& e) { return e.first == key; });
  if (!utf8_text.empty()) scripts_.push_back({key, utf8_text});
}

std::vector<std::string> AccountOps::feedback_messages() const {
  std::lock_guard lock(mu_);
  return feedback_;
}

std::string AccountOps::pass_text(const std::string& utf8_password) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the GBK bytes
  for (unsigned char c : platform::gbk_from_utf8(utf8_password)) h = (h ^ c) * 1099511628211ull;
  // Sixteen hex digits, zero-padded, and the closing null.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// Returns no value for a path or operation it does not handle, so the caller can tell that from an
// empty reply.
std::optional<std::string> AccountOps::answer(const std::string& lower_path, const Params& params,
                                              const std::string& session_account, const AccountHost& host) {
  if (lower_path == "site/kf/abc.asp") {
    std::lock_guard lock(mu_);
    feedback_.push_back(get(params, "msg"));
    return page("感谢您的反馈！");
  }
  if (lower_path == "admin.asp") return page("<h1>后台管理</h1>" + get(params, "UserName"));
  if (lower_path != "user.asp") return std::nullopt;

  std::string op = get(params, "QPvx");
  // Each operation names the account in a different field. "Pass" has no such field and depends on
  // the session alone.
  const char* named_key = op == "EdIt" ? "EdItUser" : op == "Zhuan" ? "UserName" : op == "Car" ? "UserID" : nullptr;
  if (!named_key && op != "Pass") return std::nullopt;

  // The session's account takes precedence; the form field counts only when there is no session.
  std::string account = session_account.empty() && named_key ? get(params, named_key) : session_account;
  {
    // The block ends the lock before the host functions are called below.
    std::lock_guard lock(mu_);
    for (const auto& [key, text] : scripts_)
      if (key.first == account && key.second == op) return op == "Pass" ? platform::gbk_from_utf8(text) : page(text);
  }
  // "Pass" replies are bare text without the HTML wrapper, scripted or not, and empty without a
  // session.
  if (op == "Pass") return platform::gbk_from_utf8(session_account.empty() ? "" : pass_text(get(params, "T")));
  if (op == "EdIt") return page(edit_reply(params, host));
  if (op == "Zhuan") return page(renewal_reply(params, host));
  return page(recharge_reply(params, host));
}

}  // namespace standin
