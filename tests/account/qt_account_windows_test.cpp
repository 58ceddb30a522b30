// The five account windows in real widgets: signs in, opens each window from where a
// person opens it, waits for it to be filled from the stand-in, types and clicks on the
// widgets (twice where a second use matters), answers the message boxes and writes one
// screenshot per window into the folder given. Exit code 0 when every step held.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "platform/profile_file.h"
#include "program.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/input.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "standin/service.h"
#include "tests/support/qt_steps.h"

namespace {

namespace fs = std::filesystem;
using qt_steps::fail;
using qt_steps::shown;
using qt_steps::widget;

std::string out_dir;
// Lets the steps, whose lambdas capture nothing, reach the service that main owns. It is set
// before any step runs and stays valid while main runs.
standin::Service* service = nullptr;

// Reads the runtime's model, not the widget. A missing window gives a marker text instead of a
// crash, so a waiting step can compare and simply try again.
std::string model_text(const char* window, const char* unit) {
  rt::Window* w = rt::find_window(window);
  return w ? w->unit(unit).text() : std::string("<no " + std::string(window) + ">");
}
void expect_text(const char* window, const char* unit, const std::string& want) {
  std::string got = model_text(window, unit);
  if (got != want) fail(std::string(window) + " " + unit + ": \"" + got + "\", not \"" + want + "\"");
}
template <class W>
W* widget_as(const char* window, const char* unit) {
  auto* w = qobject_cast<W*>(widget(window, unit));
  if (!w) fail(std::string("no widget for ") + window + " " + unit);
  return w;
}
// A person's click, from the next loop turn: its handler may open a box that waits.
void click_later(const char* window, const char* unit) {
  QWidget* button = widget(window, unit);
  if (!button) fail(std::string("no widget for ") + window + " " + unit);
  // The widget is looked up now and clicked later, so it must still exist on the next loop turn.
  // Clicking directly would hold up the step until a box opened by the handler was closed.
  QTimer::singleShot(0, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}
void type_into(const char* window, const char* unit, const QString& text) {
  QWidget* w = widget(window, unit);
  if (!w) fail(std::string("no widget for ") + window + " " + unit);
  // Focus comes first, because the keys are meant for the box a person has just clicked into.
  w->setFocus();
  qt_steps::type_keys(w, text);
}

// A step that waits for the message box, checks its text and title, and presses OK.
qt_steps::Step answer_box(const std::string& text, const std::string& title) {
  // The condition only asks for some box. Its text is compared in the action, so a wrong message
  // fails at once with what it said instead of running into the time limit.
  return {"message \"" + text + "\"", [] { return qt_steps::message_box() != nullptr; },
          [text, title] {
            QMessageBox* box = qt_steps::message_box();
            if (box->text().toStdString() != text) fail("message \"" + box->text().toStdString() + "\"");
            if (box->windowTitle().toStdString() != title) fail("title \"" + box->windowTitle().toStdString() + "\"");
            // OK is pressed one loop turn later, when this step has returned, so closing the box
            // cannot run inside the step itself.
            QTimer::singleShot(
                0, [box] { QTest::mouseClick(static_cast<QWidget*>(box->button(QMessageBox::Ok)), Qt::LeftButton); });
          }};
}
// Waits for the box to be gone as well as for ready(). A message box blocks the windows behind it,
// and a click sent too early would be lost.
qt_steps::Step after_box(const std::string& name, std::function<bool()> ready, std::function<void()> act) {
  return {name, [ready] { return !qt_steps::message_box() && ready(); }, std::move(act)};
}

// Goes through every live window, because a lookup by name gives just one and would hide a second
// copy.
int renewal_windows() {
  int n = 0;
  for (auto& w : rt::live_windows()) n += w->name() == "renewal_window";
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: qt_account_windows OUTPUT_DIR");
  out_dir = argv[1];
  // Declared before the program's services, so it is destroyed after them and outlives whatever
  // still talks to it.
  standin::Service svc;
  qt_steps::set_up_program("zolva-qt-account-", svc);
  service = &svc;
  platform::set_setting("chat_connect_timeout_ms", "300");
  // User.InI lives in the current directory: the run's own folder.
  fs::current_path(platform::program_folder());
  // Starts without the file, so the text found later can only come from this run. The change of
  // directory has to come first, since the name is relative.
  fs::remove("User.InI");

  rt::Services process;
  rt::qt::install(process, argc, argv);
  auto& steps = qt_steps::steps();
  steps = {
      {"login window shown", [] { return shown("login_window"); },
       [] {
         type_into("login_window", "账号输入框", "abc");
         type_into("login_window", "密码输入框", "secret");
         click_later("login_window", "按钮1");
       }},
      {"main window shown", [] { return shown("main_window"); },
       [] {
         // Put off to the next turn like the clicks, so the step returns before the menu handler
         // runs.
         QTimer::singleShot(0, [] { rt::user::choose_menu_item(rt::find_window("main_window")->unit("信息_1")); });
       }},
      // Profile window.
      {"profile window filled",
       [] { return shown("profile_window") && model_text("profile_window", "帐号积分内容标签") == "100 点"; },
       [] {
         // The step waited for the points label and not just for the window, because the values
         // arrive after it is shown.
         expect_text("profile_window", "用户帐号内容标签", "abc  (数字ID：10001)");
         expect_text("profile_window", "帐号余额内容标签", "36.00 元");
         expect_text("profile_window", "帐号级别内容标签", "普通会员");
         expect_text("profile_window", "登陆次数内容标签", "您已在本站登陆 120 次");
         expect_text("profile_window", "等级", "Lv3");
         // Visibility is asked of the widget itself, so the check covers what is on screen and not
         // only the model.
         if (!widget("profile_window", "升级超级链接框")->isVisible()) fail("no 升级会员 link");
         auto* qq = widget_as<QLineEdit>("profile_window", "联系QQ输入框");
         qq->setFocus();
         qq->selectAll();
         QTest::keyClick(qq, Qt::Key_Backspace);
         // Sent as single key presses: a and b are refused, and of the 13 digits the box takes 11.
         // The widget and the model must agree on the result.
         QTest::keyClicks(qq, "12ab34567890123");
         if (qq->text() != "12345678901") fail("QQ box shows " + qq->text().toStdString());
         expect_text("profile_window", "联系QQ输入框", "12345678901");
         QTest::keyClick(qq, Qt::Key_Home);
         // Typed at the front of a full box. A limit that just cut the end would let the 9 in and
         // push the last digit out; here neither the text nor the cursor may move.
         QTest::keyClicks(qq, "9");
         if (qq->text() != "12345678901" || qq->cursorPosition() != 0) fail("a full QQ box took a digit");
         auto* nick = widget_as<QLineEdit>("profile_window", "呢称输入框");
         nick->setFocus();
         nick->selectAll();
         qt_steps::type_keys(nick, "小明");
         expect_text("profile_window", "呢称输入框", "小明");
         // Taken before the click, while no message box covers the window.
         qt_steps::screenshot("profile_window", out_dir, "profile_window.png");
         click_later("profile_window", "确定按钮");
       }},
      answer_box("abc 恭喜,修改成功!", "提示"),
      after_box(
          "save again", [] { return true; }, [] { click_later("profile_window", "确定按钮"); }),
      answer_box("abc 恭喜,修改成功!", "提示"),
      // Password change window.
      after_box(
          "open the password window", [] { return true; }, [] { click_later("profile_window", "密码修改按钮"); }),
      {"password window shown", [] { return shown("change_password_window"); },
       [] {
         type_into("change_password_window", "原始密码输入框", "secret");
         type_into("change_password_window", "新设密码输入框", "n&=1");
         type_into("change_password_window", "重复密码输入框", "n&=1");
         // The echo mode belongs to the widget, so the model's text could not show whether the
         // password is readable on screen.
         if (widget_as<QLineEdit>("change_password_window", "新设密码输入框")->echoMode() != QLineEdit::Password)
           fail("the password shows");
         qt_steps::screenshot("change_password_window", out_dir, "change_password_window.png");
         click_later("change_password_window", "确定按钮");
       }},
      answer_box("abc 恭喜,密码修改成功!", "提示"),
      after_box(
          "password window closed", [] { return !rt::find_window("change_password_window"); },
          [] {
            // The file holds the service's text for the password, not the password. The & and = in
            // it also test the escaping of both requests.
            if (platform::read_ini_value("User.InI", "用户信息", "密码") != standin::AccountOps::pass_text("n&=1"))
              fail("User.InI holds no password text");
            // Again, with a folder where User.InI should be: the change is made, the text is not kept.
            fs::remove("User.InI");
            // The file is removed first, because a folder cannot be made under a name that is
            // taken.
            fs::create_directory("User.InI");
            click_later("profile_window", "密码修改按钮");
          }),
      {"password window shown again", [] { return shown("change_password_window"); },
       [] {
         // The first change went through, so "n&=1" is now the old password. Using it as the new
         // one too keeps it valid for the renewal window.
         type_into("change_password_window", "原始密码输入框", "n&=1");
         type_into("change_password_window", "新设密码输入框", "n&=1");
         type_into("change_password_window", "重复密码输入框", "n&=1");
         click_later("change_password_window", "确定按钮");
       }},
      {"password not kept told", [] { return qt_steps::message_box() != nullptr; },
       [] { qt_steps::message_box()->grab().save(QString::fromStdString(out_dir + "/password_not_kept.png")); }},
      answer_box("abc 密码已修改,但新密码未能保存到本机!", "提示"),
      after_box(
          "password window closed again", [] { return !rt::find_window("change_password_window"); },
          [] {
            if (!fs::is_directory("User.InI")) fail("the folder in User.InI's place was touched");
            // remove() takes a folder only when it is empty, so anything written inside would stop
            // the run here.
            fs::remove("User.InI");
            // One click on 升级会员: its press and its click each load the renewal window.
            QWidget* link = widget("profile_window", "升级超级链接框");
            QTimer::singleShot(0, [link] { QTest::mouseClick(link, Qt::LeftButton); });
          }),
      // Renewal window.
      {"renewal window shown", [] { return shown("renewal_window"); },
       [] {
         // The press and the click each ask for the window, and the second must bring the first
         // copy forward instead of adding one.
         if (renewal_windows() != 1) fail("renewal windows: " + std::to_string(renewal_windows()));
         expect_text("renewal_window", "帐号输入框", "abc");
         auto* pay = widget_as<QComboBox>("renewal_window", "消费选择组合框");
         pay->setFocus();
         // One step down in the list must be enough to update the day count and the unit beside
         // it.
         QTest::keyClick(pay, Qt::Key_Down);
         expect_text("renewal_window", "天数", "30 天");
         expect_text("renewal_window", "元", "元");
         type_into("renewal_window", "密码输入框", "n&=1");
         qt_steps::screenshot("renewal_window", out_dir, "renewal_window.png");
         // Set before the purchase is confirmed, so that the refresh after it reads type 2 and the
         // new balance.
         service->set_value("Grsz&Y=9", "2");
         service->set_value("Grsz&Y=3", "26.00");
         click_later("renewal_window", "确定按钮");
       }},
      answer_box(" 恭喜购买操作成功!\r\n购买成功", "提示"),
      after_box(
          "profile refreshed", [] { return true; },
          [] {
            // The profile window was never closed: the purchase alone must have made it read its
            // values again and swap the upgrade link for the renewal one.
            expect_text("profile_window", "帐号级别内容标签", "VIP 会员");
            expect_text("profile_window", "帐号余额内容标签", "26.00 元");
            if (!widget("profile_window", "续费超级链接框")->isVisible() ||
                widget("profile_window", "升级超级链接框")->isVisible())
              fail("the links did not follow the member type");
            // Bought a second time in the same window, which shows that the button still works
            // after a success.
            click_later("renewal_window", "确定按钮");
          }),
      answer_box(" 恭喜购买操作成功!\r\n购买成功", "提示"),
      // Recharge window.
      after_box(
          "open the recharge window", [] { return true; }, [] { click_later("profile_window", "充值超级链接框"); }),
      {"recharge window filled",
       [] { return shown("recharge_window") && model_text("recharge_window", "验证标签") == "8351"; },
       [] {
         expect_text("recharge_window", "账号输入框", "abc");
         if (rt::find_window("recharge_window")->unit("图片框9").picture().empty()) fail("no banner");
         // The x must not land in the box, which leaves exactly the demo card's number.
         type_into("recharge_window", "卡号输入框", "10000x000012");
         expect_text("recharge_window", "卡号输入框", standin::kDemoCardNumber);
         type_into("recharge_window", "卡密输入框", standin::kDemoCardPassword);
         // The same four digits the step waited to see in the label beside the box.
         type_into("recharge_window", "验证输入框", "8351");
         qt_steps::screenshot("recharge_window", out_dir, "recharge_window.png");
         click_later("recharge_window", "确认按钮");
       }},
      answer_box("abc的充值成功", "充值成功"),
      after_box(
          "recharge again with the card boxes emptied", [] { return true; },
          [] {
            expect_text("recharge_window", "卡号输入框", "");
            // Both sides are checked, since the model could be emptied while the widget still
            // showed the old number.
            if (!widget_as<QLineEdit>("recharge_window", "卡号输入框")->text().isEmpty()) fail("card box shows text");
            // With the card number gone, the next message is the complaint about a missing number,
            // not a second recharge.
            click_later("recharge_window", "确认按钮");
          }),
      answer_box("充值卡号未输入!", "提示"),
      // Feedback window.
      after_box(
          "open the feedback window", [] { return true; },
          [] {
            QTimer::singleShot(0, [] { rt::user::choose_menu_item(rt::find_window("main_window")->unit("服务_17")); });
          }),
      {"feedback window filled",
       [] { return shown("feedback_window") && model_text("feedback_window", "编辑框2") == "abc"; },
       [] { click_later("feedback_window", "按钮1"); }},
      {"welcome window for the empty description", [] { return shown("welcome_window"); },
       [] {
         // An empty description opens the welcome window instead of sending, so the service must
         // have received nothing yet.
         if (!service->account_ops().feedback_messages().empty()) fail("feedback sent without a description");
         QTimer::singleShot(0, [] { rt::user::close(*rt::find_window("welcome_window")); });
       }},
      {"feedback typed", [] { return !rt::find_window("welcome_window"); },
       [] {
         type_into("feedback_window", "编辑框6", "频道5卡顿");
         // A real Return key makes the line break, which has to reach the service as \r\n. The &
         // and # typed after it would cut the text short if they were sent unescaped.
         QTest::keyClick(widget("feedback_window", "编辑框6"), Qt::Key_Return);
         qt_steps::type_keys(widget("feedback_window", "编辑框6"), "a&b#");
         // The letters are dropped, and of the 16 digits the first 13 stay.
         type_into("feedback_window", "编辑框1", "12345abc67890123456");
         expect_text("feedback_window", "编辑框1", "1234567890123");
         if (widget_as<QPlainTextEdit>("feedback_window", "编辑框1")->toPlainText() != "1234567890123")
           fail("QQ box shows more than it holds");
         qt_steps::screenshot("feedback_window", out_dir, "feedback_window.png");
         click_later("feedback_window", "按钮1");
       }},
      answer_box("感谢您的反馈,我们会通过您所填写的QQ与您联系帮你解决问题.感谢您的支持.", "反馈成功！"),
      after_box(
          "feedback window gone", [] { return !rt::find_window("feedback_window"); },
          [] {
            // Exactly one message, so the earlier try with no description added none. Description
            // and contact number must arrive together, in this order.
            auto sent = service->account_ops().feedback_messages();
            if (sent.size() != 1 ||
                sent[0].find("我的描述：频道5卡顿\r\na&b#\r\n我的联系方式1234567890123") == std::string::npos)
              fail("feedback sent: " + (sent.empty() ? std::string("nothing") : sent.back()));
            std::printf("screenshots in %s\n", out_dir.c_str());
            // Ends the program from the next turn, once this step has returned. Code 0 is reached
            // only here, after every check has held.
            QTimer::singleShot(0, [] { rt::end_program(0); });
          }),
  };
  // One limit for the whole run, scaled for slow machines. The failure names the step still
  // waiting, which a plain hang would not.
  QTimer::singleShot(qt_steps::scaled_ms(60000), [] { fail("timed out at step " + qt_steps::waiting_for()); });
  // This timer and the one above fire only once the event loop runs, so they can be set before the
  // program starts.
  QTimer::singleShot(0, qt_steps::poll);
  // The engines are registered before start(), which opens the first window and hands control to
  // the steps.
  rt::register_standard_engines(process);
  program::start();
}
