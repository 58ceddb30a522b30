// The feedback window: a problem report joined into one text and sent to the product
// web site's support page.
#include <string>

#include "account/account.h"
#include "account/reads.h"
#include "runtime/runtime.h"
#include "service/request.h"
#include "service/service.h"

namespace account {

void init_feedback_window(rt::Event& e) {
  rt::Window& w = *e.window;
  const std::string b = service::base_url_setting();
  w.unit("图片框3").set_picture(service::read_url(b + "bnb/logo.jpg"));
  w.unit("编辑框2").set_text(service::read_text(service::Request("User.Asp").fixed("QPvx=Grsz").fixed("Y=1").url(b)));
}

void check_and_submit_feedback(rt::Event& e) {
  if (e.window->unit("编辑框6").text().empty()) {
    rt::open_modeless("welcome_window");
    return;
  }
  submit_feedback(e);
}

void submit_feedback(rt::Event& e) {
  rt::Window& w = *e.window;
  const std::string message = w.unit("编辑框2").text() + ":\r\n我的问题:" + shown_text(w.unit("组合框1")) +
                              "\r\n我的描述：" + w.unit("编辑框6").text() + "\r\n我的联系方式" +
                              w.unit("编辑框1").text();
  // One GET in the shared session, whose page nobody reads, in place of the hidden view.
  service::read_url(service::Request("kf/abc.asp").add("msg", message).url(service::site_root()),
                    service::Wait::action);
  rt::message_box("感谢您的反馈,我们会通过您所填写的QQ与您联系帮你解决问题.感谢您的支持.", 0, "反馈成功！");
  rt::destroy_window(w);
}

}  // namespace account
