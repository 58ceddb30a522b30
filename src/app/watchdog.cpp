#include "app/globals.h"
#include "app/windows.h"
#include "platform/config.h"
#include "runtime/runtime.h"
#include "service/service.h"

namespace app {

void check_login_still_valid(rt::Event&) {
  // A tick that comes while an earlier tick's box is still open is skipped:
  // it would show a second box.
  static bool busy = false;
  if (busy) return;
  struct Busy {
    Busy() { busy = true; }
    ~Busy() { busy = false; }
  } guard;
  std::string reply;
  if (!service::xmlhttp_get(request_holders(), globals().service_base_url + "User.Asp?QPvx=LogIns", reply,
                            service::Wait::poll))
    return;
  const char* text = nullptr;
  const char* title = nullptr;
  std::string locked;
  if (service::contains(reply, "LogIn.No")) {
    text = "注意!您的帐号以在别的计算机登录,如果不是您的操作请您注意您的密码可能已经泄漏.";
    title = "提示";
  } else if (service::contains(reply, "LogIn.Lock")) {
    locked = "您的帐号已被锁定,请您联系管理员QQ:" + platform::setting("admin_contact") + ",解除锁定.";
    text = locked.c_str();
    title = "错误";
  } else {
    return;
  }
  rt::message_box(text, 16, title);
  rt::end_program(0);
}

}  // namespace app
