#include "account/reads.h"

#include <filesystem>

#include "account/state.h"
#include "app/globals.h"
#include "service/request.h"
#include "service/service.h"

namespace account {

bool edit_succeeded(const std::string& reply, const std::string& account) {
  return !account.empty() && service::contains(reply, account + "修改个人资料成功");
}

// The error_code overload keeps a failed lookup from throwing; the bare file name is then used.
std::string user_ini_path() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::string("User.InI") : (here / "User.InI").string();
}

std::string profile_value_url(const std::string& y) {
  service::Request r("/User.Asp");
  r.fixed("QPvx=Grsz");
  if (!y.empty()) r.fixed("Y=" + y);
  return r.url(app::globals().service_base_url);
}

std::string admin_page_url() {
  const app::Globals& g = app::globals();
  const State& s = state();
  return service::Request("/AdMIn.Asp").add("UserName", s.profile_account_name).url(g.service_base_url);
}

std::string member_type_text(const std::string& type) {
  if (type == "1") return "普通会员";
  if (type == "2") return "VIP 会员";
  if (type == "3") return "超级管理员";
  return {};
}

// The range test covers both a negative index and one past the last item.
std::string shown_text(const rt::Unit& combo) {
  const int i = combo.current();
  return i >= 0 && i < combo.item_count() ? combo.item_text(i) : std::string();
}

}  // namespace account
