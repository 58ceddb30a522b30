#pragma once
// What the real-window flows of the update windows share: a program folder of their
// own against the stand-in service, a temporary-files folder, the test certificate
// trusted, xdg-open standing in as a script that notes what it was asked to open, and
// screenshots of windows into the folder the test is given.
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/config.h"
#include "platform/paths.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"
#include "standin/service.h"
#include "tests/support/qt_steps.h"

namespace testing_support {

struct InstallerFlow {
  std::filesystem::path folder;         // the program folder
  std::filesystem::path opened_marker;  // what xdg-open was asked to open, a line each
  std::string out_dir;                  // where screenshots go

  void screenshot(const char* window, const std::string& name) const { qt_steps::screenshot(window, out_dir, name); }

  // The first thing xdg-open was asked to open; empty when nothing was.
  std::string first_opened() const {
    std::ifstream in(opened_marker);
    std::string line;
    std::getline(in, line);
    return line;
  }
  // A private copy of the installer `name`: the file in a folder of its own in the
  // temporary-files folder.
  bool is_private_copy(const std::filesystem::path& opened, const std::string& name) const {
    return opened.filename() == name && opened.parent_path().parent_path() == folder / "temp";
  }

  // The steps polled from the loop, and the flow failed when they take over a minute.
  static void start_steps() {
    QTimer::singleShot(0, qt_steps::poll);
    QTimer::singleShot(qt_steps::scaled_ms(60000),
                       [] { qt_steps::fail("timed out waiting for: " + qt_steps::waiting_for()); });
  }
  // For the exit handler: the program ended only after the last step.
  static void check_all_steps_ran() {
    if (qt_steps::current_step() != qt_steps::steps().size())
      qt_steps::fail("ended before: " + qt_steps::waiting_for());
  }
};

// Before rt::qt::install(); a flow sets its own further settings afterwards.
inline InstallerFlow set_up_installer_flow(const std::string& folder_prefix, standin::Service& svc,
                                           const std::string& out_dir, const std::filesystem::path& installers) {
  namespace fs = std::filesystem;
  qt_steps::set_up_program(folder_prefix, svc);
  platform::set_setting("chat_connect_timeout_ms", "300");
  InstallerFlow flow{platform::program_folder(), {}, out_dir};
  fs::create_directories(flow.folder / "temp");
  platform::set_setting("temp_directory", (flow.folder / "temp").string());
  platform::set_setting("trusted_signer_cert", (installers / "trusted-ca.pem").string());

  const fs::path bin = flow.folder / "bin";
  fs::create_directories(bin);
  flow.opened_marker = flow.folder / "opened.txt";
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << flow.opened_marker.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
  return flow;
}

}  // namespace testing_support
