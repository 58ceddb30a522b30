// The update windows in real windows: signs in, the channel-database update downloads
// a newer Tv.dll with its bar moving, the main window shows its channels; its menu item
// opens the upgrade window, which is dragged by its size label, downloads the installer with
// its bar and tips moving, starts it through xdg-open (a recording stand-in on PATH)
// and ends the program with 0. Screenshots go into the folder given.
#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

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
using qt_steps::shown;
using qt_steps::widget;

testing_support::InstallerFlow flow;

// Reads the real Qt widget and not the runtime's unit, so the value is what the window shows.
// fail() has to end the program, since the line after it uses the pointer.
int bar_value(const char* window, const char* unit) {
  auto* bar = qobject_cast<QProgressBar*>(widget(window, unit));
  if (!bar) fail(std::string("no progress bar ") + unit);
  return bar->value();
}

std::string label_text(const char* window, const char* unit) { return rt::find_window(window)->unit(unit).text(); }

// Conditions that hold only after a while: the time the step first looked.
bool after_ms(int ms) {
  // The first call starts the clock and returns false. The call that finds the time over returns
  // true and disarms it, so the next step starts afresh. All steps share this one clock, so only
  // one condition may use it at a time. Placed after &&, as in bar >= 10 && after_ms(300), it
  // starts only once the first part holds.
  static auto since = std::chrono::steady_clock::now();
  static bool armed = false;
  if (!armed) {
    since = std::chrono::steady_clock::now();
    armed = true;
  }
  if (std::chrono::steady_clock::now() - since < std::chrono::milliseconds(ms)) return false;
  armed = false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The process's run time, before anything is handed to it.
  rt::Services process;
  if (argc < 4) fail("usage: qt_update_flow OUTPUT_DIR INSTALLERS_DIR SERVED_TV_DLL");
  const fs::path installers = argv[2];
  const std::string served = argv[3];
  static standin::Service svc;
  flow = testing_support::set_up_installer_flow("zolva-qt-update-", svc, argv[1], installers);

  // A newer channel database at 8 KB/s (about 4 s), the installer at 300 B/s (about 9 s).
  svc.set_value("TxT", "20261202");
  standin::updates(svc).set_transfer("Data/Tv.dll", served, {.bytes_per_second = 8192});
  standin::updates(svc).set_transfer("site/be/setup.exe", (installers / "signed.exe").string(),
                                     {.bytes_per_second = 300});
  rt::register_exit_handler([] {
    testing_support::InstallerFlow::check_all_steps_ran();
    for (int i = 0; i < 100 && !fs::exists(flow.opened_marker); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A checked private copy of the installer is what is started.
    const std::string line = flow.first_opened();
    if (!flow.is_private_copy(line, "setup.exe"))
      fail("the installer was not started through xdg-open: '" + line + "'");
    std::printf("xdg-open started %s\nprogram ended by the upgrade\n", line.c_str());
    std::fflush(nullptr);
  });

  static int db_bar_seen = -1, upgrade_bar_seen = -1;
  static std::string tip_seen;
  static QPoint before_drag;
  rt::qt::install(process, argc, argv);
  qt_steps::steps() = {
      qt_steps::sign_in_step(),
      {"database update window downloading",
       [] {
         return shown("database_update_window") && bar_value("database_update_window", "进度条2") >= 20 &&
                bar_value("database_update_window", "进度条2") < 90;
       },
       [] {
         db_bar_seen = bar_value("database_update_window", "进度条2");
         if (label_text("database_update_window", "标签1") != "最新版本:20261202")
           fail("the service version is not shown");
         flow.screenshot("database_update_window", "database_update_window_progress.png");
       }},
      {"database bar moved on",
       [] { return shown("database_update_window") && bar_value("database_update_window", "进度条2") > db_bar_seen; },
       [] { std::printf("database bar %d -> %d\n", db_bar_seen, bar_value("database_update_window", "进度条2")); }},
      {"main window shown with the new channels", [] { return shown("main_window"); },
       [] {
         if (rt::find_window("database_update_window")) fail("the update window is still there");
         auto* tree = qobject_cast<QTreeView*>(widget("main_window", "列表1"));
         QAbstractItemModel* items = tree ? tree->model() : nullptr;
         if (!items || items->match(items->index(0, 0), Qt::DisplayRole, "高清频道", 1, Qt::MatchExactly).isEmpty())
           fail("the new database's category is not in the tree");
         svc.set_value("LOGO/info.txt", "1.71");
         // The item opens its window modally: chosen from the next loop turn.
         QTimer::singleShot(0, [] { rt::user::choose_menu_item(rt::find_window("main_window")->unit("频道管理_3")); });
       }},
      {"upgrade window shown", [] { return shown("upgrade_window") && after_ms(600); },
       [] {
         if (label_text("upgrade_window", "透明标签11") != "1.71") fail("the latest version is not shown");
         QWidget* size_label = widget("upgrade_window", "透明标签8");
         QWidget* top = size_label->window();
         before_drag = top->pos();
         QTest::mousePress(size_label, Qt::LeftButton, {}, QPoint(10, 8));
       }},
      {"drag with the button held", [] { return true; },
       [] {
         QWidget* size_label = widget("upgrade_window", "透明标签8");
         for (int i = 1; i <= 4; ++i) QTest::mouseMove(size_label, QPoint(10 + 10 * i, 8 + 5 * i));
         QTest::mouseRelease(size_label, Qt::LeftButton, {}, QPoint(50, 28));
       }},
      {"the window followed the mouse", [] { return true; },
       [] {
         QPoint now = widget("upgrade_window", "透明标签8")->window()->pos();
         std::printf("upgrade window dragged from %d,%d to %d,%d\n", before_drag.x(), before_drag.y(), now.x(),
                     now.y());
         if (now.x() <= before_drag.x() || now.y() <= before_drag.y()) fail("the window did not follow the mouse");
       }},
      {"upgrade downloading", [] { return bar_value("upgrade_window", "进度条1") >= 10 && after_ms(300); },
       [] {
         upgrade_bar_seen = bar_value("upgrade_window", "进度条1");
         tip_seen = label_text("upgrade_window", "消息标签");
         std::printf("upgrade bar %d, tip %s, %s\n", upgrade_bar_seen, tip_seen.c_str(),
                     label_text("upgrade_window", "透明标签2").c_str());
         flow.screenshot("upgrade_window", "upgrade_window_downloading_1.png");
       }},
      {"bar and tip moved on",
       [] {
         return bar_value("upgrade_window", "进度条1") > upgrade_bar_seen + 20 &&
                label_text("upgrade_window", "消息标签") != tip_seen;
       },
       [] {
         std::printf("upgrade bar %d, tip %s, %s\n", bar_value("upgrade_window", "进度条1"),
                     label_text("upgrade_window", "消息标签").c_str(),
                     label_text("upgrade_window", "透明标签2").c_str());
         flow.screenshot("upgrade_window", "upgrade_window_downloading_2.png");
       }},
  };
  testing_support::InstallerFlow::start_steps();
  rt::register_standard_engines(process);
  program::start();
  fail("the program returned instead of ending");
}
