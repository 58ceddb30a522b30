// The upgrade window's failures in real windows: at start-up a cut installer download
// says so in a box and the window stays with the percentage where the download ended;
// closed, signed in and opened again from the menu, a tampered installer is not
// started, a box says so, and the program goes on (the window closes back to the main
// window). Screenshots go into the folder given.
#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/config.h"
#include "program.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/input.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "standin/service.h"
#include "standin/updates.h"
#include "tests/support/qt_steps.h"
#include "tests/updates/installer_flow.h"

namespace {

namespace fs = std::filesystem;
using qt_steps::fail;
using qt_steps::message_box;
using qt_steps::shown;
using qt_steps::widget;

// Kept at file scope because the step table and the exit handler are captureless lambdas and reach
// it by name. main fills it in before the program starts, and answer() relies on its out_dir.
testing_support::InstallerFlow flow;

// The box's picture, then its OK button pressed as a person does.
void answer(const std::string& text, const std::string& png) {
  // The step that calls this has already waited until a box with this text is up, so the pointer
  // is used unchecked. A new caller needs the same wait.
  QMessageBox* box = message_box(text);
  if (!box->grab().save(QString::fromStdString(flow.out_dir + "/" + png))) fail("no screenshot " + png);
  std::printf("screenshot %s/%s\n", flow.out_dir.c_str(), png.c_str());
  QAbstractButton* ok = box->buttons().empty() ? nullptr : box->buttons().front();
  if (!ok) fail("the box has no button");
  // The click is queued for the next turn of the event loop, so this step returns before the box
  // starts to close. The button is captured as a bare pointer, so the box must still exist on that
  // turn.
  QTimer::singleShot(0, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
}

void close_upgrade_window() {
  QWidget* top = qt_steps::window_widget("upgrade_window");
  // Queued for the same reason as the click in answer(): the step finishes first, then the window
  // goes.
  QTimer::singleShot(0, [top] { top->close(); });
}

}  // namespace

int main(int argc, char** argv) {
  // The process's run time, before anything is handed to it.
  rt::Services process;
  if (argc < 3) fail("usage: qt_upgrade_failure_flow OUTPUT_DIR INSTALLERS_DIR");
  const fs::path installers = argv[2];
  // Static, like the strings below, so that captureless step lambdas can use it.
  static standin::Service svc;
  flow = testing_support::set_up_installer_flow("zolva-qt-upgrade-failure-", svc, argv[1], installers);

  static const std::string signed_file = (installers / "signed.exe").string();
  static const std::string tampered_file = (installers / "tampered.exe").string();
  const auto size = static_cast<std::int64_t>(fs::file_size(signed_file));
  svc.set_value("LOGO/info.txt", "1.71");
  // Cutting at half the size makes the download end strictly between 0 and 100 percent, which the
  // second step demands. A file of 10000 bytes would stop after 5000, about 2.5 seconds at this
  // rate.
  standin::updates(svc).set_transfer("site/be/setup.exe", signed_file,
                                     {.bytes_per_second = 2000, .cut_after = size / 2});

  static const std::string failed = "升级程序下载失败,请关闭窗口后重新升级。";
  static const std::string unverified = "安装程序未通过数字签名验证,没有启动。请关闭窗口后重新升级。";
  // The verdict sits in an exit handler because the last step ends the program from inside and
  // main gets no further turn. Checking that every step ran keeps an early exit from counting as
  // success.
  rt::register_exit_handler([] {
    testing_support::InstallerFlow::check_all_steps_ran();
    if (fs::exists(flow.opened_marker)) fail("an installer was started");
    std::printf("both failures said so and the program went on\n");
    std::fflush(nullptr);
  });
  rt::qt::install(process, argc, argv);
  // Each entry has a name, a condition to wait for and an action. An action prepares what the next
  // condition waits for, so the order matters.
  qt_steps::steps() = {
      {"cut download: the box says so", [] { return message_box(failed) != nullptr; },
       [] {
         if (!shown("upgrade_window")) fail("the upgrade window is gone");
         answer(failed, "upgrade_download_failed_box.png");
       }},
      {"the window stays where the download ended", [] { return !message_box(); },
       [] {
         auto* bar = qobject_cast<QProgressBar*>(widget("upgrade_window", "进度条1"));
         const std::string percent = rt::find_window("upgrade_window")->unit("透明标签7").text();
         std::printf("cut at %d%%, the label shows %s\n", bar->value(), percent.c_str());
         // Label and bar must agree, and neither end of the range will do: a bar at 50 needs the
         // label "50%". A window reset to 0 or jumped to 100 fails here.
         if (bar->value() <= 0 || bar->value() >= 100 || percent != std::to_string(bar->value()) + "%")
           fail("the window does not show where the download ended: " + percent);
         const std::string total = rt::find_window("upgrade_window")->unit("透明标签8").text();
         // Whole thousands of bytes, rounded down: 12345 bytes show as "12K".
         if (total != std::to_string(fs::file_size(signed_file) / 1000) + "K") fail("the total size shows " + total);
         flow.screenshot("upgrade_window", "upgrade_window_download_failed.png");
         // Swapped before the window closes, so the next upgrade window gets this file. It has no
         // cut, so the transfer completes and the failure must come from the signature check.
         standin::updates(svc).set_transfer("site/be/setup.exe", tampered_file);
         close_upgrade_window();
       }},
      qt_steps::sign_in_step(),
      {"main window shown", [] { return shown("main_window") && !rt::find_window("upgrade_window"); },
       [] {
         QTimer::singleShot(0, [] { rt::user::choose_menu_item(rt::find_window("main_window")->unit("频道管理_3")); });
       }},
      {"failed check: the box says so", [] { return message_box(unverified) != nullptr; },
       [] { answer(unverified, "upgrade_check_failed_box.png"); }},
      {"the program goes on", [] { return !message_box() && shown("upgrade_window"); },
       [] {
         flow.screenshot("upgrade_window", "upgrade_window_check_failed.png");
         close_upgrade_window();
       }},
      {"back at the main window", [] { return !rt::find_window("upgrade_window") && shown("main_window"); },
       [] { QTimer::singleShot(0, [] { rt::end_program(0); }); }},
  };
  testing_support::InstallerFlow::start_steps();
  rt::register_standard_engines(process);
  program::start();
  // A normal run leaves through rt::end_program in the last step, so coming back from start is
  // itself a failure.
  fail("the program returned instead of ending");
}
