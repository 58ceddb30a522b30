#pragma once
// Whole-program runs in real windows: steps that run on the Qt loop, each once its
// condition holds, and the widgets behind the model's windows and units.
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "platform/config.h"
#include "platform/shell.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"
#include "standin/service.h"

namespace qt_steps {

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

struct Step {
  std::string name;
  std::function<bool()> ready;
  std::function<void()> act;
};

inline std::vector<Step>& steps() {
  static std::vector<Step> s;
  return s;
}

inline size_t& current_step() {
  static size_t c = 0;
  return c;
}

// The step being waited for, for a time-out's message.
inline std::string waiting_for() {
  return current_step() < steps().size() ? steps()[current_step()].name : "the end";
}

// Runs the next step whose condition holds; call once, it keeps itself going.
inline void poll() {
  size_t& current = current_step();
  if (current == steps().size()) return;
  Step& s = steps()[current];
  if (s.ready()) {
    std::printf("step: %s\n", s.name.c_str());
    s.act();
    ++current;
  }
  QTimer::singleShot(50, poll);
}

inline QWidget* widget(const char* window, const char* unit) {
  rt::Window* w = rt::find_window(window);
  return w ? rt::qt::installed()->unit_widget(w->unit(unit)) : nullptr;
}

inline bool shown(const char* window) {
  rt::Window* w = rt::find_window(window);
  QWidget* ww = w ? rt::qt::installed()->window_widget(*w) : nullptr;
  return ww && ww->isVisible();
}

// A program folder of its own with the installation's folders, and the stand-in
// service with the account abc / secret; the chat server is left unreachable.
inline void set_up_program(const std::string& folder_prefix, standin::Service& svc) {
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / (folder_prefix + std::to_string(::getpid()));
  fs::create_directories(folder / "Information");
  fs::create_directories(folder / "Configuration file");
  platform::set_program_folder(folder.string());
  svc.start("127.0.0.1", 0);
  svc.set_account("abc", "secret");
  platform::set_setting("service_base_url", svc.base_url());
  platform::set_setting("product_site_root", svc.site_url());
  platform::set_setting("chat_host", "127.0.0.3");
}

}  // namespace qt_steps
