#pragma once
// Whole-program runs in real windows: steps that run on the Qt loop, each once its
// condition holds, and the widgets behind the model's windows and units.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"
#include "standin/service.h"
#include "tests/support/loopback.h"
#include "tests/support/program_setup.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZOLVA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZOLVA_SANITIZED 1
#endif
#endif
#ifndef ZOLVA_SANITIZED
#define ZOLVA_SANITIZED 0
#endif

namespace qt_steps {

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

// A flow's check: said when it holds, the flow's end when it does not.
inline void check(bool ok, const std::string& what) {
  if (!ok) fail(what);
  std::printf("  ok: %s\n", what.c_str());
}

// Sanitized code runs several times slower: the time a flow may take scales with it,
// as its ctest time-out does (ZOLVA_TIME_SCALE, set by cmake/zolva_test.cmake).
#ifndef ZOLVA_TIME_SCALE
#error "ZOLVA_TIME_SCALE is set by zolva_add_test (cmake/zolva_test.cmake)"
#endif
inline constexpr int time_scale = ZOLVA_TIME_SCALE;
inline int scaled_ms(int ms) { return ms * time_scale; }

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

// The step being waited for, for a time-out's message, and the windows on screen then
// (a box that came up in the way says why a flow stopped).
inline std::string waiting_for() {
  std::string what = current_step() < steps().size() ? steps()[current_step()].name : "the end";
  what += "; on screen:";
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    what += " [" + w->windowTitle().toStdString();
    if (auto* box = qobject_cast<QMessageBox*>(w)) what += ": " + box->text().toStdString();
    what += "]";
  }
  return what;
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

// Types key by key, as a keyboard does (QTest::keyClicks knows only ASCII): a
// character outside ASCII comes as a key that carries its text, as an input method
// delivers it.
inline void type_keys(QWidget* w, const QString& text) {
  for (QChar c : text) {
    if (c.unicode() < 0x80)
      QTest::keyClick(w, c.toLatin1());
    else
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// The message box on screen, or the one saying `text` when a text is given.
inline QMessageBox* message_box(const std::string& text = {}) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w);
        box && box->isVisible() && (text.empty() || box->text().toStdString() == text))
      return box;
  return nullptr;
}

// The top-level widget of the window by that name; null while it is not loaded.
inline QWidget* window_widget(const char* window) {
  rt::Window* w = rt::find_window(window);
  return w ? rt::qt::installed()->window_widget(*w) : nullptr;
}

inline bool shown(const char* window) {
  QWidget* ww = window_widget(window);
  return ww && ww->isVisible();
}

// The window's picture saved as dir/name; a flow without it fails.
inline void screenshot(rt::Window& window, const std::string& dir, const std::string& name) {
  if (!rt::qt::save_screenshot(window, dir + "/" + name)) fail("no screenshot " + name);
  std::printf("  screenshot %s/%s\n", dir.c_str(), name.c_str());
}
inline void screenshot(const char* window, const std::string& dir, const std::string& name) {
  rt::Window* w = rt::find_window(window);
  if (!w) fail("no screenshot " + name + ": no " + window);
  screenshot(*w, dir, name);
}

// A flow's first step: the stand-in's account abc / secret typed into the login
// window, `typed` run (a check, a screenshot), then the sign-in button clicked from the
// next loop turn, since the sign-in's main window is modal.
inline Step sign_in_step(std::function<void()> typed = {}) {
  return {"login window shown", [] { return shown("login_window"); },
          [typed] {
            auto* account = qobject_cast<QLineEdit*>(widget("login_window", "账号输入框"));
            auto* password = qobject_cast<QLineEdit*>(widget("login_window", "密码输入框"));
            QWidget* button = widget("login_window", "按钮1");
            if (!account || !password || !button) fail("no edit boxes or no login button");
            QTest::keyClicks(account, "abc");
            QTest::keyClicks(password, "secret");
            if (typed) typed();
            QTimer::singleShot(0, [button] { QTest::mouseClick(button, Qt::LeftButton); });
          }};
}

// A new program folder of its own with the installation's folders, and the stand-in
// service with the account abc / secret; the chat server is left unreachable. The
// folder is made fresh (a folder named by the process id may be an earlier run's,
// with its remembered account typed into the login window).
inline void set_up_program(const std::string& folder_prefix, standin::Service& svc) {
  std::string folder = (std::filesystem::temp_directory_path() / (folder_prefix + "XXXXXX")).string();
  if (!mkdtemp(folder.data())) fail("cannot make a program folder " + folder);
  testing_support::prepare_program_folder(folder);
  static testing_support::LoopbackHost chat_unreachable;
  testing_support::use_standin_service(svc, chat_unreachable.address());
}

}  // namespace qt_steps
