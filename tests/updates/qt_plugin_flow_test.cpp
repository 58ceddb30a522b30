// The plugin download window in real windows against a failing server: a 404, then a
// retry in the same window that is cut, each leaving the window where a person starts
// again (nothing offered for install, no question on closing); the window closed with
// 按钮2 and opened again downloads, offers "安装", and 安装 starts a checked private
// copy through xdg-open (a recording stand-in on PATH). Screenshots go into the folder given.
#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/config.h"
#include "program.h"
#include "runtime/engines/standard_engines.h"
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

constexpr const char* window = "plugin_download_window";
testing_support::InstallerFlow flow;

std::string text(const char* unit) { return rt::find_window(window)->unit(unit).text(); }

void click(const char* unit) {
  QWidget* w = widget(window, unit);
  if (!w) fail(std::string("no widget ") + unit);
  QTimer::singleShot(0, [w] { QTest::mouseClick(w, Qt::LeftButton); });
}

int vendor_requests(standin::Service& svc) {
  int n = 0;
  for (auto& r : svc.log()) n += r.path.find(standin::kVendorPath) != std::string::npos;
  return n;
}

// Back where a person starts again after a failure, as the screen shows it.
bool failed_state(int requests, standin::Service& svc) {
  if (!shown(window) || vendor_requests(svc) < requests) return false;
  QWidget* button = widget(window, "按钮1");
  auto* bar = qobject_cast<QProgressBar*>(widget(window, "进度条1"));
  return button && button->isEnabled() && text("按钮1") == "下载插件" && text("标签大小") == "下载失败,请重试" && bar &&
         bar->value() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The process's run time, before anything is handed to it.
  rt::Services process;
  if (argc < 3) fail("usage: qt_plugin_flow OUTPUT_DIR INSTALLERS_DIR");
  const fs::path installers = argv[2];
  static standin::Service svc;
  flow = testing_support::set_up_installer_flow("zolva-qt-plugin-", svc, argv[1], installers);
  fs::create_directories(flow.folder / "desktop");
  platform::set_setting("desktop_directory", (flow.folder / "desktop").string());
  platform::set_setting("vendor_download_url", svc.base_url() + standin::kVendorPath);

  static const std::string signed_file = (installers / "signed.exe").string();
  static const auto size = static_cast<std::int64_t>(fs::file_size(signed_file));
  standin::updates(svc).set_vendor_file("");  // 404

  rt::register_exit_handler([] {
    testing_support::InstallerFlow::check_all_steps_ran();
    std::printf("plugin window failed twice, retried and installed\n");
    std::fflush(nullptr);
  });
  rt::qt::install(process, argc, argv);
  qt_steps::steps() = {
      {"login window shown", [] { return shown("login_window"); },
       [] { QTimer::singleShot(0, [] { rt::load_modal(window); }); }},
      {"404: back at the start", [] { return failed_state(1, svc); },
       [] {
         flow.screenshot(window, "plugin_download_404.png");
         standin::updates(svc).set_transfer(standin::kVendorPath, signed_file,
                                            {.bytes_per_second = 1000, .cut_after = size / 2});
         click("按钮1");
       }},
      {"retry running", [] { return vendor_requests(svc) >= 2 && !widget(window, "按钮1")->isEnabled(); },
       [] { std::printf("retry: %s\n", text("标签大小").c_str()); }},
      {"cut: back at the start", [] { return failed_state(2, svc); },
       [] {
         flow.screenshot(window, "plugin_download_cut.png");
         if (fs::exists(flow.folder / "desktop" / "QvodSetup3.exe")) fail("a cut download left a file on the desktop");
         click("按钮2");
       }},
      {"closed without a question",
       [] { return !rt::find_window(window) && QApplication::activeModalWidget() == nullptr; },
       [] {
         standin::updates(svc).remove_transfer(standin::kVendorPath);
         standin::updates(svc).set_vendor_file(signed_file);
         QTimer::singleShot(0, [] { rt::load_modal(window); });
       }},
      {"安装 offered and the download complete",
       [] {
         return shown(window) && text("按钮1") == "安装" && widget(window, "按钮1")->isEnabled() &&
                text("标签进度1") == "已完成:100%";
       },
       [] {
         flow.screenshot(window, "plugin_download_done.png");
         click("按钮1");
       }},
      {"the checked copy started", [] { return fs::exists(flow.opened_marker); },
       [] {
         const std::string line = flow.first_opened();
         const fs::path opened = line;
         if (!flow.is_private_copy(opened, "QvodSetup3.exe")) fail("not a private copy: " + line);
         std::ifstream a(opened, std::ios::binary), b(signed_file, std::ios::binary);
         if (std::string(std::istreambuf_iterator<char>(a), {}) != std::string(std::istreambuf_iterator<char>(b), {}))
           fail("the started copy is not the signed installer");
         std::printf("xdg-open started %s\n", line.c_str());
         QTimer::singleShot(0, [] { rt::end_program(0); });
       }},
  };
  testing_support::InstallerFlow::start_steps();
  rt::register_standard_engines(process);
  program::start();
  fail("the program returned instead of ending");
}
