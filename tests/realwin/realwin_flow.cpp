// The program as a person uses it, in real windows under Xvfb with the openbox window
// manager: every action goes through the real widgets (QTest) or the X server (xdotool),
// and most are done two or three times, since several faults show only on a second use.
// Screenshots go into the folder given. Exit code 0 when every step held.
#include <QApplication>
#include <QMessageBox>
#include <QLabel>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "program.h"
#include "platform/config.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/mpv_engine.h"
#include "runtime/player_units.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/qt/tree_view.h"
#include "runtime/qt/transcript_view.h"
#include "runtime/runtime.h"
#include "runtime/screen.h"
#include "runtime/services.h"
#include "standin/chat_server.h"
#include "standin/service.h"
#include "tests/support/qt_player.h"
#include "tests/support/qt_steps.h"

// posix_spawnp() takes the environment as an argument; handing on this one lets the helpers find
// the same X display.
extern char** environ;

namespace {

// Both are set in main() before a step runs, and read by the steps when they run. The clip's path
// is absolute, because local_file_steps() compares it with the player's address as a whole.
std::string out_dir, clip;
// Points at a local of main(), which stays alive while the program runs. Null until main() sets
// it, so use it inside a step's action and not while steps are being queued.
standin::Service* service = nullptr;
standin::ChatServer* chat = nullptr;

using qt_steps::check;
using qt_steps::fail;
using qt_steps::message_box;
using qt_steps::shown;
using qt_steps::widget;
using qt_steps::window_widget;
// The queue that add() appends to. The functions ending in _steps only fill it; their lambdas run
// later, from the event loop, so they must capture locals by value or through a shared pointer.
auto& steps = qt_steps::steps();

// Looks the window up anew on each call, so no reference outlives a closed window. It relies on
// fail() not returning, as the pointer is dereferenced right after it.
rt::Window& main_window() {
  rt::Window* w = rt::find_window("main_window");
  if (!w) fail("no main window");
  return *w;
}
rt::Unit& unit(const char* name) { return main_window().unit(name); }
// Runs fn from the event loop after the current step has returned. A click that opens a modal
// window needs this: called directly, it would not return until that window closed, and the steps
// that work in the window could not follow.
void later(std::function<void()> fn) { QTimer::singleShot(0, std::move(fn)); }
// A step is a condition to wait for and an action to do once it holds. The condition may be asked
// many times, so it should change nothing that a second call would notice.
void add(std::string name, std::function<bool()> ready, std::function<void()> act) {
  steps.push_back({std::move(name), std::move(ready), std::move(act)});
}
// A step without a condition: it acts as soon as its turn comes.
void add(std::string name, std::function<void()> act) {
  add(
      std::move(name), [] { return true; }, std::move(act));
}
// Waits a while (the window manager and mpv answer in their own time).
void pause_ms(int ms) {
  // The clock starts at the first time the condition is asked, not when the step is queued;
  // otherwise the time taken by earlier steps would count as waiting. The value is shared because
  // copies of a std::function must see the same start.
  auto since = std::make_shared<qint64>(0);
  add(
      "wait " + std::to_string(ms) + " ms",
      [since, ms] {
        if (!*since) *since = QDateTime::currentMSecsSinceEpoch();
        return QDateTime::currentMSecsSinceEpoch() - *since >= ms;
      },
      [] {});
}

// The arguments are taken by value, since argv needs writable strings that live until the call is
// over. The program is looked up in PATH. Returns 0 when it could not be started, which is never a
// child's process id.
pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
  return pid;
}
// The text goes through the shell, so the caller quotes what needs it. The call blocks the GUI
// thread until xdotool ends; the events it causes are handled after the step has returned.
void xdotool(const std::string& args) {
  if (std::system(("xdotool " + args).c_str()) != 0) fail("xdotool " + args);
}
// winId() makes a native window for a widget that has none, so this is meant for top-level
// widgets, whose ids the window manager knows too.
unsigned long x_id(QWidget* w) { return static_cast<unsigned long>(w->winId()); }

// Null when the widget is missing or of another type; item_point() turns that into a failed step.
rt::qt::TreeView* tree() { return dynamic_cast<rt::qt::TreeView*>(widget("main_window", "列表1")); }
// The flat item number of the n-th channel (an item of level 1) of the tree.
int channel_item(int n) {
  // n counts from 0 and goes down only at items of level 1, as the level is tested first. With
  // levels 0, 1, 1, 0, 1, channel_item(2) passes items 1 and 2 and returns 4.
  const auto& items = unit("列表1").items();
  for (int i = 0; i < static_cast<int>(items.size()); ++i)
    if (items[i].level == 1 && n-- == 0) return i;
  fail("too few channels in the tree");
}
// The middle of the item in the viewport's coordinates, so clicks at it must go to
// tree()->viewport() and not to the tree itself. It is computed when the step runs, after any
// change to the tree.
QPoint item_point(int flat) {
  rt::qt::TreeView* t = tree();
  if (!t || flat < 0 || flat >= t->items()->item_count()) fail("no such tree item");
  return t->item_rect(flat).center();
}
// The steps below rely on three values: 1 after the stop button, 3 while playing and 8 once the
// stream has ended.
int play_state() { return static_cast<int>(unit("播放器1").num("play_state")); }
std::string player_url() { return unit("播放器1").str("url"); }
QWidget* player_view() { return widget("main_window", "播放器1"); }
// True when the window has the activation, not merely when it is visible; under a window manager
// the two can come some time apart.
bool active(const char* window) {
  QWidget* t = window_widget(window);
  return t && QApplication::activeWindow() == t;
}
// Hidden dialogs are passed over, so null means that no file dialog is open. Steps ask again each
// time instead of keeping the pointer, which would dangle once the dialog is gone.
QFileDialog* file_dialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}
// Input reaches a window once the window manager has mapped and activated it.
bool ready_for_input(QWidget* top) {
  // The order guards the calls: top may be null, and windowHandle() is null until the native
  // window exists. Being exposed and active is asked as well, because keys sent earlier could go
  // to another window.
  return top && top->isVisible() && top->windowHandle() && top->windowHandle()->isExposed() &&
         QApplication::activeWindow() == top;
}
void choose_from_menu(const char* button, const QString& caption) {
  // The menu must be up by the time this click returns, since the popup is looked up on the next
  // line. A menu that blocked here would stop the step.
  QTest::mouseClick(widget("main_window", button), Qt::LeftButton);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (!menu) fail("no menu from " + std::string(button));
  // The caption needs to be only a part of the item's text, so the first item containing it wins.
  // The click goes to the item's rectangle inside the menu, the way a person chooses it.
  for (QAction* a : menu->actions())
    if (a->text().contains(caption)) {
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
      return;
    }
  fail("no menu item " + caption.toStdString());
}

// Comes first in each run, whatever part is named, because the other steps need the main window.
void sign_in_steps() {
  // The ticker replaces the label's laid-out caption about 1 ms after the window's start.
  add(
      "login window shown, its ticker running",
      [] {
        // shown() is tested first, so the window is not looked up before it exists.
        return shown("login_window") && rt::find_window("login_window")->unit("消息标签").text() == "当前版本1.70.1";
      },
      [] {
        QTest::keyClicks(widget("login_window", "账号输入框"), "abc");
        QTest::keyClicks(widget("login_window", "密码输入框"), "secret");
        qt_steps::screenshot("login_window", out_dir, "login_window.png");
        QWidget* button = widget("login_window", "按钮1");
        later([button] { QTest::mouseClick(button, Qt::LeftButton); });  // the main window is modal
      });
  // The empty action makes this a pure wait: the next step starts only when the main window can
  // take input.
  add(
      "main window shown and active", [] { return shown("main_window") && active("main_window"); }, [] {});
}

// The search box has the focus from the window's showing; the person's first click still empties it.
void search_focus_steps() {
  add("first click into the search box", [] {
    // The hint is the box's own text and no placeholder. If the first click left it there, the
    // typed word would be searched together with the blanks and the hint.
    auto* box = qobject_cast<QLineEdit*>(widget("main_window", "搜索框"));
    check(box->hasFocus(), "the search box has the focus when the window shows");
    check(unit("搜索框").text() == "           频道搜索", "the hint is still there");
    QTest::mouseClick(box, Qt::LeftButton);
    check(unit("搜索框").text().empty(), "the first click empties the search box");
    qt_steps::type_keys(box, "综合");
    check(unit("搜索框").text() == "综合", "typed text is searched alone, without the hint");
    check(unit("读取搜索列表框").visible() && unit("读取搜索列表框").item_count() > 0, "the results show");
  });
  for (int round = 1; round <= 2; ++round)
    add("focus away and click again, round " + std::to_string(round), [] {
      auto* box = qobject_cast<QLineEdit*>(widget("main_window", "搜索框"));
      QTest::mouseClick(widget("main_window", "图片框7"), Qt::LeftButton);  // the avatar takes no focus
      // The click on the avatar leaves the focus where it was, so the box gives it up here. The
      // next click then brings the focus in again, which is the case being tested.
      box->clearFocus();
      QTest::mouseClick(box, Qt::LeftButton);
      check(unit("搜索框").text().empty() && unit("列表1").visible(), "a later click empties it too");
      qt_steps::type_keys(box, "少儿");
      check(unit("读取搜索列表框").item_count() > 0, "and the search runs");
      // Emptied by keys, as a person does it, so that the program sees an edit. This also brings
      // the tree back for the next round and the parts that follow.
      box->selectAll();
      QTest::keyClick(box, Qt::Key_Delete);
      check(unit("列表1").visible(), "an empty box shows the tree");
    });
}

// A right press on a channel opens the feedback window only.
void right_press_steps() {
  // The press and the release are separate steps: the feedback window opens on the press, and the
  // button is let go only after that window has closed.
  for (int round = 1; round <= 3; ++round) {
    std::string r = std::to_string(round);
    add("right press on a channel, round " + r, [] {
      QPoint at = item_point(channel_item(1));
      later([at] { QTest::mousePress(tree()->viewport(), Qt::RightButton, {}, at); });
    });
    add(
        "feedback window shown, round " + r, [] { return ready_for_input(window_widget("feedback_window")); },
        [] {
          // close() goes through the window's close event, as its close box does.
          window_widget("feedback_window")->close();  // its close box
        });
    add(
        "feedback window closed, round " + r, [] { return !rt::find_window("feedback_window"); },
        [] {
          QTest::mouseRelease(tree()->viewport(), Qt::RightButton, {}, item_point(channel_item(1)));
          // An empty address and no current item hold only while nothing has been played or
          // chosen, so this part must be queued before the ones that play a channel or a file.
          check(player_url().empty(), "the right press played nothing");
          check(unit("列表1").current() < 0, "and chose no item");
        });
  }
}

// The Flash control's stand-in shows a moving animation for the address it is given.
void loading_animation_steps() {
  // Shared by two steps: one stores the first picture in it, a later one compares with it.
  auto first = std::make_shared<QImage>();
  add("the loading animation's address", [] {
    // The picture box is hidden while the animation is looked at and shown again by the last step,
    // so later parts find the window as it was.
    unit("图片框9").set_visible(false);
    unit("FLASH播放器").set("url", service->site_url() + "zolva.swf");
  });
  pause_ms(300);
  add("the animation shows", [first] {
    *first = widget("main_window", "FLASH播放器")->grab().toImage();
    QColor c = first->pixelColor(first->width() / 2, first->height() / 2);
    // Two points are looked at, since a moving picture may well be black at one of them; the check
    // fails only when both are.
    check(c != QColor(Qt::black) || first->pixelColor(10, 10) != QColor(Qt::black), "the animation area is not black");
  });
  pause_ms(250);
  add("the animation moves", [first] {
    QImage second = widget("main_window", "FLASH播放器")->grab().toImage();
    // The images are compared by content, so one changed pixel is enough; equal pictures 250 ms
    // apart mean that the animation stands still.
    check(second != *first, "a later picture differs");
    // Clearing the address undoes the first step.
    unit("FLASH播放器").set("url", std::string());
    unit("图片框9").set_visible(true);
  });
}

// n counts from 0 as in channel_item(). The name serves only the step's label in the log; it is
// not compared with the channel chosen.
void play_channel(int n, const std::string& name) {
  add("choose " + name,
      [n] { QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, item_point(channel_item(n))); });
  add(
      name + " playing", [] { return play_state() == 3; }, [] {});
}

// Full screen and back, three times; then a click on the main window keeps the video.
void full_screen_steps() {
  // Needs a channel already playing, since pictures are checked for content; main() queues
  // play_channel() before it.
  for (int round = 1; round <= 3; ++round) {
    std::string r = std::to_string(round);
    add("full screen button, round " + r,
        [] { QTest::mouseClick(widget("main_window", "图形按钮2"), Qt::LeftButton); });
    add(
        "full screen shown, round " + r,
        [] {
          QWidget* v = player_view();
          // In full screen the player's widget is a window of its own instead of a child of the
          // main window, so isWindow() tells the two states apart. The size must match the screen
          // exactly, which rules out a window that is merely maximised.
          return v->isWindow() && v->isVisible() && v->geometry() == v->screen()->geometry();
        },
        [r] {
          check(unit("播放器1").flag("full_screen"), "the unit's flag is on");
          if (r == "2") {
            QWidget* v = player_view();
            QImage img = v->grab().toImage();
            // A widget without video is black, so one coloured pixel at half the width and a third
            // of the height shows that a picture is drawn.
            check(img.pixelColor(img.width() / 2, img.height() / 3) != QColor(Qt::black), "the video fills the screen");
          }
          // The key goes to the player's own X window, which is the one that must leave full
          // screen. Its id is asked for here because the widget has just become a window.
          xdotool("key --window " + std::to_string(x_id(player_view())) + " Escape");
        });
    add(
        "back in the window, round " + r, [] { return !player_view()->isWindow(); },
        [] {
          QWidget* v = player_view();
          check(!unit("播放器1").flag("full_screen"), "the unit's flag is off again");
          // Position and size inside the main window before full screen: 621 by 435 at (1, 24). A
          // player that came back hidden or shifted fails here.
          check(v->geometry() == QRect(1, 24, 621, 435) && v->isVisible(), "the player is back at its place");
          // The state is kept by the widget apart from its geometry; left set, it could make a
          // later showing go full screen again.
          check(!(v->windowState() & Qt::WindowFullScreen), "and keeps no full-screen state");
        });
    pause_ms(200);
  }
  add("a click on the main window keeps the video in it", [] {
    QTest::mouseClick(widget("main_window", "图片框7"), Qt::LeftButton);
    QWidget* v = player_view();
    // A video that went astray could be hidden, lose its parent or be a window again, so the three
    // are asked together.
    check(v->isVisible() && v->parentWidget() && !v->isWindow(), "the video stays in the window");
    QImage img = v->grab().toImage();
    check(img.pixelColor(img.width() / 2, img.height() / 3) != QColor(Qt::black), "and shows a picture");
  });
}

// Play a file, then a channel; a cancelled file dialog then plays nothing.
void local_file_steps() {
  // The file dialog blocks the click that opens it, hence later(): the following steps run while
  // the dialog is open.
  add("open the file dialog",
      [] { later([] { QTest::mouseClick(widget("main_window", "图形按钮1"), Qt::LeftButton); }); });
  add(
      "type the clip's path", [] { return ready_for_input(file_dialog()); },
      [] {
        // This is the object name inside Qt's own file dialog, so the steps need that dialog and
        // not one of the desktop's.
        auto* name = file_dialog()->findChild<QLineEdit*>("fileNameEdit");
        if (!name) fail("no file name box");
        // Its completion list pops up as the folder loads and would take keys and the click.
        name->setCompleter(nullptr);
        QTest::keyClicks(name, QString::fromStdString(clip));
        // Compared before Open is pressed, so lost or completed keys are reported here and not as
        // a clip that never plays.
        if (name->text() != QString::fromStdString(clip)) fail("the file name box holds " + name->text().toStdString());
      });
  // Looks for the button anew at each call and gives null when the dialog or its button box is
  // absent, so it can be asked while the dialog comes and goes.
  auto open_button = [] {
    QFileDialog* d = file_dialog();
    auto* buttons = d ? d->findChild<QDialogButtonBox*>("buttonBox") : nullptr;
    return buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
  };
  // The dialog lets the file be opened once it has read the folder.
  add(
      "press Open", [open_button] { return open_button() && open_button()->isEnabled(); },
      [open_button] { QTest::mouseClick(open_button(), Qt::LeftButton); });
  // The dialog must be gone and the address must equal the typed path. Both are waited for, since
  // the address may change after the dialog closes.
  add(
      "the clip plays", [] { return !file_dialog() && player_url() == clip; }, [] {});
  play_channel(2, "a channel after the file");
  for (int round = 1; round <= 2; ++round) {
    std::string r = std::to_string(round);
    // One per round, filled when the dialog is opened and read after it is cancelled; a plain
    // local would be gone by then.
    auto before = std::make_shared<std::string>();
    add("open the file dialog again, round " + r, [before] {
      *before = player_url();
      later([] { QTest::mouseClick(widget("main_window", "图形按钮1"), Qt::LeftButton); });
    });
    add(
        "cancel it, round " + r, [] { return ready_for_input(file_dialog()); },
        [] { QTest::keyClick(file_dialog(), Qt::Key_Escape); });
    add(
        "dialog gone, round " + r, [] { return !file_dialog(); },
        [before] { check(player_url() == *before, "a cancelled dialog leaves the channel playing"); });
  }
}

// These steps activate and minimise windows, which takes a window manager to carry out.
void modeless_steps() {
  add("Ctrl+I opens the URL dialog",
      [] { QTest::keyClick(window_widget("main_window"), Qt::Key_I, Qt::ControlModifier); });
  add(
      "URL dialog shown", [] { return shown("url_dialog") && active("url_dialog"); },
      [] { qt_steps::screenshot("url_dialog", out_dir, "url_dialog.png"); });
  for (int round = 1; round <= 2; ++round) {
    std::string r = std::to_string(round);
    // With --sync xdotool waits until the window is active, but Qt learns of it later through its
    // event loop; the next step therefore waits for active() as well.
    add("back to the main window, round " + r,
        [] { xdotool("windowactivate --sync " + std::to_string(x_id(window_widget("main_window")))); });
    add(
        "main window active, round " + r, [] { return active("main_window"); },
        [r] {
          if (r == "2") xdotool("windowminimize --sync " + std::to_string(x_id(window_widget("url_dialog"))));
        });
    add("Ctrl+I again, round " + r,
        [] { QTest::keyClick(window_widget("main_window"), Qt::Key_I, Qt::ControlModifier); });
    add(
        "the open URL dialog comes to the front, round " + r,
        [] { return active("url_dialog") && !(window_widget("url_dialog")->windowState() & Qt::WindowMinimized); },
        [] {
          int dialogs = 0;
          for (auto& w : rt::live_windows()) dialogs += w->name() == "url_dialog";
          check(dialogs == 1, "restored and raised, still one URL dialog");
        });
  }
  add("close the URL dialog", [] { QTest::mouseClick(widget("url_dialog", "按钮_取消"), Qt::LeftButton); });
}

// The tray icon's left click restores a minimised main window, every time.
QWidget* tray_icon() {
  // Qt's tray icon window has no public class, so it is recognised by its internal class name
  // among the top-level widgets.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits("QSystemTrayIconSys") && w->isVisible()) return w;
  return nullptr;
}
void tray_steps() {
  // The icon has a place to be clicked only once a tray host has taken it in, so the part starts
  // with this wait.
  add(
      "a tray host shows the icon", [] { return tray_icon() && tray_icon()->width() > 0; }, [] {});
  for (int round = 1; round <= 2; ++round) {
    std::string r = std::to_string(round);
    add("minimise the main window, round " + r,
        [] { xdotool("windowminimize --sync " + std::to_string(x_id(window_widget("main_window")))); });
    add(
        "main window minimised, round " + r,
        [] { return window_widget("main_window")->windowState() & Qt::WindowMinimized; },
        [] {
          // xdotool moves the pointer in screen coordinates, so the icon's middle is mapped from
          // the widget first. The click then reaches the icon through the X server, as a person's
          // would.
          QPoint at = tray_icon()->mapToGlobal(tray_icon()->rect().center());
          xdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
        });
    add(
        "main window restored by the tray, round " + r,
        [] {
          QWidget* t = window_widget("main_window");
          // Being restored is not enough: a window may be back and still lie behind another, so it
          // must be visible and active as well.
          return !(t->windowState() & Qt::WindowMinimized) && t->isVisible() && active("main_window");
        },
        [] { check(true, "restored, shown and active"); });
    pause_ms(200);
  }
}

// The transcript follows what arrives; a typed line break goes out as CR LF.
void chat_steps() {
  add("the chat tab", [] {
    // The tab bar is a child of the tab widget and takes the clicks. Tab 1 is the chat page, tab 0
    // the channel list.
    auto* bar = widget("main_window", "高级选择夹1")->findChild<QTabBar*>();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  });
  add(
      "chat page shown", [] { return widget("main_window", "交流显示")->isVisible(); }, [] {});
  for (int round = 1; round <= 3; ++round) {
    std::string r = std::to_string(round);
    add("forty lines arrive, round " + r, [r] {
      std::string lines;
      for (int i = 0; i < 40; ++i) lines += "round " + r + " line " + std::to_string(i) + "\r\n";
      chat->send_raw_to_chat_clients(lines);
    });
    // Waits for the last of the forty lines in the unit's text. That the text has arrived says
    // nothing yet about what is drawn, which the step after the pause checks.
    add(
        "they are shown, round " + r,
        [r] { return unit("交流显示").text().find("round " + r + " line 39") != std::string::npos; }, [] {});
    pause_ms(200);  // drawn
    add("the newest line on screen, round " + r, [r] {
      auto* view = dynamic_cast<rt::qt::TranscriptView*>(widget("main_window", "交流显示"));
      check(view != nullptr, "the transcript is its own view");
      QScrollBar* bar = view->verticalScrollBar();
      // A maximum above 0 shows that the text is longer than the view. Without that test value and
      // maximum could both be 0, and the scroll bar would seem to follow the end.
      check(bar->maximum() > 0 && bar->value() == bar->maximum() && view->at_end(), "the transcript follows its end");
      check(view->shown_lines().join("").contains(QString::fromStdString("round " + r + " line 39")),
            "the transcript shows its newest line");
    });
  }
  for (int round = 1; round <= 2; ++round) {
    std::string r = std::to_string(round);
    add("type two lines and send, round " + r, [r] {
      auto* input = qobject_cast<QPlainTextEdit*>(widget("main_window", "交流发送显示框"));
      // Text left over from an earlier round is selected and deleted first, so the box holds just
      // the two lines typed here.
      input->setFocus(Qt::MouseFocusReason);
      input->selectAll();
      QTest::keyClick(input, Qt::Key_Delete);
      QTest::keyClicks(input, QString::fromStdString("first" + r));
      QTest::keyClick(input, Qt::Key_Return);
      QTest::keyClicks(input, "second");
      // Return adds a line break to the box and does not send; the unit's text gives that break as
      // CR LF, for example "first1\r\nsecond".
      check(unit("交流发送显示框").text() == "first" + r + "\r\nsecond", "the box holds CR LF");
      QTest::mouseClick(widget("main_window", "发送"), Qt::LeftButton);
    });
    add(
        "the line reaches the server, round " + r,
        [r] { return chat->received(standin::ChatPort::chat).find("first" + r) != std::string::npos; },
        [r] {
          std::string got = chat->received(standin::ChatPort::chat);
          // The message carries its inner line break and one more CR LF at its end. The round's
          // number keeps the earlier message from matching.
          check(got.find("first" + r + "\r\nsecond\r\n") != std::string::npos, "the line break went out as CR LF");
        });
  }
  // Puts the first tab back, since parts queued later click on the tree.
  add("back to the channel list", [] {
    auto* bar = widget("main_window", "高级选择夹1")->findChild<QTabBar*>();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
  });
}

// A real click, double click or key through the X server at a point of a widget.
void x_click(QWidget* w, QPoint at, int clicks = 1) {
  // xdotool works in screen coordinates. Two clicks 80 ms apart are close enough to count as a
  // double click; QTest would hand its events to the widget without the X server.
  QPoint g = w->mapToGlobal(at);
  // No --sync: it waits for a move that never comes when the pointer is there already;
  // the server takes the move before the clicks all the same.
  xdotool("mousemove " + std::to_string(g.x()) + " " + std::to_string(g.y()) + " click --repeat " +
          std::to_string(clicks) + " --delay 80 1");
}
// Finds the item by its exact text, the first one from the top. Unlike a fixed number, this still
// holds when items above it change.
int tree_item_named(const std::string& text) {
  const auto& items = unit("列表1").items();
  for (int i = 0; i < static_cast<int>(items.size()); ++i)
    if (items[i].text == text) return i;
  fail("no tree item " + text);
}

// A channel plays again after ■ and after its stream has ended: a double click or Enter
// on it chooses it again; a single click on the current item plays nothing.
void replay_steps() {
  // The channel is chosen by name, and its item is looked up again at each click.
  const std::string channel = "城市生活台";
  auto click_channel = [channel](int clicks) {
    x_click(tree()->viewport(), item_point(tree_item_named(channel)), clicks);
  };
  // State 3 alone would also fit another channel, so the label must name this one too.
  auto playing = [channel] { return play_state() == 3 && unit("显示_标签").text() == "正在播放:" + channel; };
  // Filled once the channel first plays; each replay must give the same address again.
  auto url = std::make_shared<std::string>();
  add("click " + channel, [click_channel] { click_channel(1); });
  add(channel + " playing", playing, [url] { *url = player_url(); });
  // A single click on the current item chooses nothing: the channel stays as it was.
  auto single_click_plays_nothing = [click_channel](const std::string& r, int state) {
    // The state passed in is the one to be kept: 1 after the stop button, 8 after the stream's
    // end. The half second gives a wrongly started stream time to show itself before the check.
    add("single click on the stopped channel, " + r, [click_channel] { click_channel(1); });
    pause_ms(500);
    add("nothing played, " + r, [state] { check(play_state() == state, "a click on the current item plays nothing"); });
  };
  for (int round = 1; round <= 2; ++round) {
    std::string r = "round " + std::to_string(round);
    add("press the stop button, " + r, [] { x_click(widget("main_window", "图形按钮7"), {13, 14}); });
    add(
        "stopped, " + r, [] { return play_state() == 1; }, [] {});
    single_click_plays_nothing(r, 1);
    add("double click on the stopped channel, " + r, [click_channel] { click_channel(2); });
    add("playing again after a double click, " + r, playing, [url, r] {
      check(player_url() == *url, "the same channel again");
      if (r == "round 1") qt_steps::screenshot("main_window", out_dir, "replay_after_stop.png");
    });
    add("press the stop button again, " + r, [] { x_click(widget("main_window", "图形按钮7"), {13, 14}); });
    add(
        "stopped again, " + r, [] { return play_state() == 1; }, [] {});
    single_click_plays_nothing(r + ", before Enter", 1);
    // Without --window the key goes to whatever has the focus. The single click just before was on
    // the channel in the tree, so Enter acts there.
    add("Enter on the stopped channel, " + r, [] { xdotool("key Return"); });
    add("playing again after Enter, " + r, playing, [url] { check(player_url() == *url, "the same channel again"); });
  }
  // The stream ends (state 8): the same inputs play it again.
  auto short_clip = std::make_shared<std::string>(out_dir + "/two_seconds.ts");
  add("a two-second stream", [short_clip] {
    // A test picture in the player's size and a tone, cut at two seconds. -y replaces a file from
    // an earlier run and -nostdin keeps ffmpeg off the terminal. The path stands in single quotes
    // for the shell, so the output folder's name must hold none.
    std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=621x435:rate=25 -f lavfi -i sine "
        "-t 2 -c:v mpeg2video -c:a mp2 -f mpegts '" +
        *short_clip + "'";
    if (std::system(cmd.c_str()) != 0) fail("ffmpeg made no clip");
    // From here the service gives out the short file, while the channel's address stays the same,
    // as the later comparisons with *url require.
    service->set_media_file(*short_clip);
  });
  add("double click: the short stream plays", [click_channel] { click_channel(2); });
  add("the short stream playing", playing, [] {});
  for (int round = 1; round <= 2; ++round) {
    std::string r = "round " + std::to_string(round);
    // Nothing is pressed here: the step waits for the two seconds to run out by themselves.
    add(
        "the stream ended, " + r, [] { return play_state() == 8; },
        [r] {
          if (r == "round 1") qt_steps::screenshot("main_window", out_dir, "replay_ended.png");
        });
    single_click_plays_nothing("after the end, " + r, 8);
    // The two rounds differ in their input: a double click in the first, Enter in the second, both
    // on a stream that has ended.
    add(std::string(round == 1 ? "double click" : "Enter") + " on the ended channel, " + r, [round, click_channel] {
      if (round == 1)
        click_channel(2);
      else
        xdotool("key Return");
    });
    add("playing again after the end, " + r, playing, [url, r] {
      check(player_url() == *url, "the same channel again");
      if (r == "round 1") qt_steps::screenshot("main_window", out_dir, "replay_after_end.png");
    });
  }
}

// Set by main() before the steps run; it decides how stacking() reads the order of the windows.
bool with_window_manager = true;

// Returns what the command prints, or an empty string when it cannot be started. Its exit status
// is not looked at, so callers read missing output as "nothing found".
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    // fread() may give less than a full buffer, so exactly n bytes are appended; 0 ends the loop.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}
// The X windows that a property or listing names, in its order ("0x" and hex digits).
std::vector<unsigned long> x_ids_in(const std::string& text) {
  std::vector<unsigned long> ids;
  // std::stoul stops at the first character that is no hex digit, so the 12 characters may run
  // into the next entry. From "0x1a00007, 0x1c00003" it reads 0x1a00007, then the search goes on
  // behind that "0x".
  for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2))
    ids.push_back(std::stoul(text.substr(at, 12), nullptr, 16));
  return ids;
}
unsigned long transient_for(QWidget* top) {
  // Where the property is not set, xprop prints no id, and the result is 0, which is no window's
  // id.
  auto ids = x_ids_in(output_of("xprop -id " + std::to_string(x_id(top)) + " WM_TRANSIENT_FOR"));
  return ids.empty() ? 0 : ids.front();
}
// Top-level windows from the bottom up: the window manager's list, or the root's children
// (xwininfo lists them from the top) where none runs.
std::vector<unsigned long> stacking() {
  // A window manager such as openbox puts windows into frames of its own; the root's children
  // would then be the frames and not the ids that x_id() gives. Its list names the program's
  // windows themselves.
  if (with_window_manager) return x_ids_in(output_of("xprop -root _NET_CLIENT_LIST_STACKING"));
  std::vector<unsigned long> ids;
  std::string lines = output_of("xwininfo -root -children");
  for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = lines.substr(at, end - at);
    size_t id = line.find_first_not_of(' ');
    // Lines about a named child begin with its id after some blanks and hold the name in quotes;
    // headings and nameless windows are skipped. Each id goes in at the front, which turns the
    // listing from the top into an order from the bottom.
    if (id != std::string::npos && line.compare(id, 2, "0x") == 0 && line.find('"', id) != std::string::npos)
      ids.insert(ids.begin(), std::stoul(line.substr(id), nullptr, 16));
  }
  return ids;
}
bool stacked_above(QWidget* upper, QWidget* lower) {
  auto ids = stacking();
  // The order runs from the bottom up, so the later position is the higher window. If either
  // window is not listed, the answer is false, and the check fails instead of comparing with the
  // end.
  auto u = std::find(ids.begin(), ids.end(), x_id(upper)), l = std::find(ids.begin(), ids.end(), x_id(lower));
  return u != ids.end() && l != ids.end() && u > l;
}

// The about, URL and chat-room windows stay above the main window that opened them,
// however often it is clicked.
void stacking_steps() {
  struct Opened {
    const char* window;
    std::function<void()> open;
  };
  // Static because the steps keep references to its entries and run long after this function has
  // returned.
  static const Opened opened[] = {
      {"about_window", [] { choose_from_menu("超级按钮4", "关于程序"); }},
      {"url_dialog", [] { QTest::keyClick(window_widget("main_window"), Qt::Key_I, Qt::ControlModifier); }},
      {"official_chat_room_window", [] { choose_from_menu("超级按钮4", "官方聊天室"); }},
  };
  for (const Opened& o : opened) {
    std::string name = o.window;
    // Opened without later(), so these windows must not block the call that opens them.
    add("open " + name, [&o] { o.open(); });
    add(
        name + " shown",
        [name] { return shown(name.c_str()) && window_widget(name.c_str())->windowHandle()->isExposed(); },
        [name] {
          // This property tells the window manager which window the opened one belongs to, and so
          // to keep it above. It is checked apart from the stacking, which could be right by
          // chance.
          check(transient_for(window_widget(name.c_str())) == x_id(window_widget("main_window")),
                name + " is transient for the main window (WM_TRANSIENT_FOR)");
        });
    for (int round = 1; round <= 3; ++round) {
      std::string r = std::to_string(round);
      // The place clicked must not be covered by the opened window, or the click would never reach
      // the main window.
      add("click the main window beside " + name + ", round " + r, [] {
        x_click(widget("main_window", "图片框7"), {20, 20});
      });
      // Gives the window manager time to raise the clicked window, as the stacking is read only
      // once.
      pause_ms(300);
      add(name + " above the main window, round " + r, [name, r] {
        check(stacked_above(window_widget(name.c_str()), window_widget("main_window")),
              name + " stays above the main window");
        // A picture of the root window shows how the windows cover each other, which a grab of a
        // single widget cannot.
        if (r == "3") {
          std::string png = out_dir + "/stacking_" + name + ".png";
          if (std::system(("import -window root '" + png + "'").c_str()) != 0) fail("no screen shot");
          std::printf("  screenshot %s\n", png.c_str());
        }
      });
    }
    add("close " + name, [name] { window_widget(name.c_str())->close(); });
    // The next window of the list is opened only when this one is gone.
    add(
        name + " closed", [name] { return !rt::find_window(name.c_str()); }, [] {});
  }
}

// An absent button gives an empty text, so the comparison fails with its message and no null
// pointer is followed.
QString dialog_button(QFileDialog* d, QDialogButtonBox::StandardButton which) {
  QPushButton* b = d->findChild<QDialogButtonBox*>("buttonBox")->button(which);
  return b ? b->text() : QString();
}
// The selected entry as the user reads it, from the combo box of Qt's own dialog.
QString filter_shown(QFileDialog* d) { return d->findChild<QComboBox*>("fileTypeCombo")->currentText(); }

// Qt's own dialogs and buttons in the program's language; a filter that names its
// patterns is shown once.
void dialogs_steps() {
  add("Ctrl+I opens the URL dialog",
      [] { QTest::keyClick(window_widget("main_window"), Qt::Key_I, Qt::ControlModifier); });
  add(
      "URL dialog ready", [] { return ready_for_input(window_widget("url_dialog")); }, [] {});
  for (int round = 1; round <= 2; ++round) {
    std::string r = "round " + std::to_string(round);
    // No later() is needed here: xdotool only puts the click on the X server, and Qt handles it
    // after the step has returned, even though the dialog then blocks.
    add("click 浏览, " + r, [] { x_click(widget("url_dialog", "按钮_浏览"), {25, 10}); });
    add(
        "the browse dialog in Chinese, " + r, [] { return ready_for_input(file_dialog()); },
        [r] {
          QFileDialog* d = file_dialog();
          check(d->windowTitle() == "打开", "titled 打开");
          check(d->findChild<QLabel*>("lookInLabel")->text() == "查找范围：", "查找范围：");
          // The & marks the shortcut letter and is part of the label's text, so it belongs in the
          // comparison.
          check(d->findChild<QLabel*>("fileNameLabel")->text() == "文件名称(&N)：", "文件名称：");
          check(dialog_button(d, QDialogButtonBox::Open) == "打开(&O)" &&
                    dialog_button(d, QDialogButtonBox::Cancel) == "取消",
                "打开 and 取消");
          // The filter already names its pattern; shown twice, it would end in a second (*.*).
          check(filter_shown(d) == "所有文件 (*.*)", "所有文件 (*.*)");
          if (r == "round 1") d->grab().save(QString::fromStdString(out_dir + "/browse_dialog.png"));
          QPushButton* cancel = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel);
          x_click(cancel, cancel->rect().center());
        });
    // Waits for the URL dialog to be active again, so the next click does not arrive while the
    // browse dialog is still closing.
    add(
        "browse dialog cancelled, " + r, [] { return !file_dialog() && ready_for_input(window_widget("url_dialog")); },
        [] {});
  }
  add("close the URL dialog", [] { x_click(widget("url_dialog", "按钮_取消"), {25, 10}); });
  // The open dialog has the recordings' filter first, all files after its first use.
  const char* filters[] = {"AVI媒体(*.avi)", "所有文件 (*.*)"};
  for (int round = 1; round <= 2; ++round) {
    // Round 1 expects the AVI filter, round 2 all files. The text is copied into a string because
    // the steps run after the array is gone.
    std::string r = "round " + std::to_string(round), filter = filters[round - 1];
    // The URL dialog must have closed before the main window's button is clicked.
    add(
        "the open button, " + r, [] { return !rt::find_window("url_dialog"); },
        [] {
          x_click(widget("main_window", "图形按钮1"), {20, 12});
        });
    add(
        "the open dialog in Chinese, " + r, [] { return ready_for_input(file_dialog()); },
        [r, filter] {
          QFileDialog* d = file_dialog();
          check(d->windowTitle() == "打开录像", "titled 打开录像");
          check(filter_shown(d).toStdString() == filter, "the filter reads " + filter);
          check(dialog_button(d, QDialogButtonBox::Open) == "打开(&O)", "打开");
          if (r == "round 1") d->grab().save(QString::fromStdString(out_dir + "/open_dialog.png"));
          // The key goes to the window with the focus, which is the dialog, as the step waited for
          // it to be active.
          xdotool("key Escape");
        });
    add(
        "open dialog cancelled, " + r, [] { return !file_dialog(); }, [] {});
  }
  // A message box's button: the chat page refuses a rude line.
  add("the chat tab", [] {
    auto* bar = widget("main_window", "高级选择夹1")->findChild<QTabBar*>();
    x_click(bar, bar->tabRect(1).center());
  });
  for (int round = 1; round <= 2; ++round) {
    std::string r = "round " + std::to_string(round);
    // In round 1 the wait covers the change to the chat page, in round 2 it is met at once.
    add(
        "send a refused line, " + r, [] { return widget("main_window", "发送")->isVisible(); },
        [] {
          auto* input = qobject_cast<QPlainTextEdit*>(widget("main_window", "交流发送显示框"));
          input->setFocus(Qt::MouseFocusReason);
          input->selectAll();
          QTest::keyClick(input, Qt::Key_Delete);
          qt_steps::type_keys(input, "干你");
          QWidget* send = widget("main_window", "发送");
          x_click(send, send->rect().center());
        });
    // The box must be active as well as present before its button is clicked through the X server.
    add(
        "the box's button reads 确定, " + r, [] { return message_box() && message_box()->isActiveWindow(); },
        [r] {
          QMessageBox* box = message_box();
          QAbstractButton* ok = box->button(QMessageBox::Ok);
          check(ok && ok->text() == "确定", "确定");
          if (r == "round 1") box->grab().save(QString::fromStdString(out_dir + "/message_box.png"));
          x_click(ok, ok->rect().center());
        });
    add(
        "box gone, " + r, [] { return !message_box(); }, [] {});
  }
  add("back to the channel list", [] {
    auto* bar = widget("main_window", "高级选择夹1")->findChild<QTabBar*>();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
  });
}

void about_steps() {
  add("the about window from the service menu", [] { choose_from_menu("超级按钮4", "关于程序"); });
  // Opened directly from the menu, as in stacking_steps(), so this step waits until the window can
  // take input.
  add(
      "about window shown", [] { return ready_for_input(window_widget("about_window")); }, [] {});
  pause_ms(300);
  add("about window screenshot", [] {
    qt_steps::screenshot("about_window", out_dir, "about_window.png");
    // Closes the window by its own button; the next step waits until it is gone.
    QTest::mouseClick(widget("about_window", "按钮1"), Qt::LeftButton);
  });
  add(
      "about window closed", [] { return !rt::find_window("about_window"); }, [] {});
}

}  // namespace

// The order matters: helpers first, so the windows meet a running window manager; then the
// services and settings that the program reads; then Qt, the steps and the timers.
// program::start() comes last and runs them.
int main(int argc, char** argv) {
  if (argc < 3) fail("usage: realwin_flow OUTPUT_DIR CLIP [PART [no_wm]]");
  setvbuf(stdout, nullptr, _IOLBF, 0);  // the steps reach the log even when a step hangs
  out_dir = argv[1];
  std::filesystem::create_directories(out_dir);
  // The first file dialog lists AVI files only, and Qt's dialog opens no file its filter hides.
  clip = std::filesystem::absolute(std::filesystem::path(out_dir) / "clip.avi").string();
  // An old clip from an earlier run is replaced, so the folder can be used again.
  std::filesystem::copy_file(argv[2], clip, std::filesystem::copy_options::overwrite_existing);
  // A window manager and a tray host, as a person's desktop has (unless told "no_wm").
  with_window_manager = !(argc > 4 && std::string(argv[4]) == "no_wm");
  pid_t wm = 0, tray_host = 0;
  if (with_window_manager) {
    wm = spawn({"openbox", "--sm-disable"});
    if (!wm) fail("openbox did not start");
    // Asks up to 100 times, 50 ms apart, about five seconds in all, until a window manager
    // answers; the tray host is started after it.
    for (int i = 0; i < 100 && std::system("wmctrl -m >/dev/null 2>&1") != 0; ++i) usleep(50000);
    tray_host = spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "64",
                       "--height", "24", "--SetDockType", "true"});
    if (!tray_host) fail("trayer did not start");
    usleep(300000);
  }
  // A helper that was not started has the id 0 and must be skipped: kill(0, ...) would signal this
  // program's own process group. waitpid() makes sure each helper has really ended.
  auto end_helpers = [wm, tray_host] {
    for (pid_t helper : {tray_host, wm})
      if (helper) {
        kill(helper, SIGTERM);
        waitpid(helper, nullptr, 0);
      }
  };

  standin::Service svc;
  service = &svc;
  qt_steps::set_up_program("zolva-realwin-", svc);
  // Channels are fed from the file given on the command line; the copy under the AVI name is for
  // the file dialog.
  svc.set_media_file(argv[2]);
  standin::ChatServer chat_server;
  chat = &chat_server;
  // The chat ports are fixed: a free loopback address of this run's own.
  platform::set_setting("chat_host",
                        testing_support::on_free_loopback([&](const std::string& a) { chat_server.start(a); }));
  platform::set_setting("chat_connect_timeout_ms", "1000");

  rt::Services process;
  qt_steps::install_qt_with_players(process, argc, argv);
  // Ends the helpers when the program leaves by itself, the normal way out after the last step.
  rt::register_exit_handler(end_helpers);

  // One part alone when named (after the sign-in), all of the shared ones otherwise.
  const std::string only = argc > 3 ? argv[3] : "";
  // Only queues the steps; they run in the order of the calls below. Some parts build on what
  // earlier ones leave, so this order is part of the test.
  auto part = [&](const char* name, const std::function<void()>& add_steps) {
    if (only.empty() || only == name) add_steps();
  };
  sign_in_steps();
  part("search", search_focus_steps);
  part("right_press", right_press_steps);
  part("animation", loading_animation_steps);
  // Brings its own channel and a pause for the first pictures, so the part also works when it is
  // the only one named.
  part("full_screen", [] {
    play_channel(0, "the first channel");
    pause_ms(800);
    add("main window playing screenshot",
        [] { qt_steps::screenshot("main_window", out_dir, "main_window_playing.png"); });
    full_screen_steps();
  });
  part("local_file", local_file_steps);
  part("modeless", modeless_steps);
  part("tray", tray_steps);
  part("chat", chat_steps);
  part("about", about_steps);
  // Parts with ctest cases of their own run only when named.
  auto own_part = [&](const char* name, const std::function<void()>& add_steps) {
    // An empty name matches none of these, so a run of the shared parts leaves them out.
    if (only == name) add_steps();
  };
  own_part("replay", replay_steps);
  own_part("stacking", stacking_steps);
  own_part("dialogs", dialogs_steps);
  // Being reached means that no step failed. The click comes later, since closing the main window
  // ends the program.
  add("end through the strip's close button", [] {
    std::printf("every step held; screenshots in %s\n", out_dir.c_str());
    QWidget* close = widget("main_window", "图形按钮9");
    later([close] { QTest::mouseClick(close, Qt::LeftButton); });
  });
  // One limit for the whole run, 90 seconds for the shared parts and 60 for a named one before
  // scaling. It prints what was open and the step being waited for, and ends the helpers before
  // failing.
  QTimer::singleShot(qt_steps::scaled_ms(only.empty() ? 90000 : 60000), [end_helpers] {
    if (QFileDialog* d = file_dialog())
      std::printf("a file dialog is open: %s\n", d->selectedFiles().join(", ").toStdString().c_str());
    if (rt::find_window("main_window")) std::printf("player address: %s\n", player_url().c_str());
    end_helpers();
    fail("timed out at step " + qt_steps::waiting_for());
  });
  // Due as soon as an event loop runs, so the first step is tried once program::start() has begun.
  QTimer::singleShot(0, qt_steps::poll);
  rt::register_standard_engines(process);
  program::start();
}
