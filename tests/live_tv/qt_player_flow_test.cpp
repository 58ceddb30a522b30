// The main window in real widgets with the libmpv player: signs in, plays a test
// stream chosen in the channel tree, pops up each header menu, stops through the
// Ctrl+O shortcut and opens the about window. Screenshots go into the folder given.
// Exit code 0 when every step held.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "program.h"
#include "platform/config.h"
#include "platform/shell.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/input.h"
#include "runtime/mpv_engine.h"
#include "runtime/player_units.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"
#include "tests/support/qt_player.h"
#include "tests/support/qt_steps.h"
#include "runtime/screen.h"
#include "runtime/services.h"
#include "standin/service.h"

namespace {

namespace fs = std::filesystem;
std::string out_dir;

using qt_steps::fail;
using qt_steps::shown;
using qt_steps::widget;
// A reference to the list that qt_steps owns: what main assigns and appends here is what poll
// works through.
auto& steps = qt_steps::steps();
using qt_steps::poll;

rt::Window* main_window() { return rt::find_window("main_window"); }
int play_state() { return static_cast<int>(main_window()->unit("播放器1").num("play_state")); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: qt_player_flow OUTPUT_DIR CLIP");
  out_dir = argv[1];
  standin::Service svc;
  qt_steps::set_up_program("zolva-qt-player-", svc);
  svc.set_media_file(argv[2]);
  platform::set_setting("chat_connect_timeout_ms", "300");

  rt::Services process;
  qt_steps::install_qt_with_players(process, argc, argv);

  steps = {
      qt_steps::sign_in_step(),
      {"main window shown: choose a channel", [] { return shown("main_window"); },
       [] {
         // A person's click on the first channel of the first category that has one.
         auto* tree = qobject_cast<QTreeView*>(widget("main_window", "列表1"));
         if (!tree) fail("no tree view");
         QAbstractItemModel* items = tree->model();
         QModelIndex channel;
         for (int c = 0; c < items->rowCount() && !channel.isValid(); ++c)
           channel = items->index(0, 0, items->index(c, 0));
         if (!channel.isValid()) fail("no channel in the tree");
         tree->expand(channel.parent());
         tree->scrollTo(channel);
         QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(channel).center());
         if (main_window()->unit("标签2").text() != channel.data().toString().toStdString())
           fail("the clicked channel is not the one chosen");
       }},
      {"playing", [] { return play_state() == 3; }, [] {}},
  };
  // Let a few pictures arrive, then the screenshot must hold the video.
  auto playing_since = std::make_shared<qint64>(0);
  steps.push_back({"video shown",
                   [playing_since] {
                     if (!*playing_since) *playing_since = QDateTime::currentMSecsSinceEpoch();
                     return QDateTime::currentMSecsSinceEpoch() - *playing_since > 800;
                   },
                   [] {
                     rt::Window& w = *main_window();
                     if (w.unit("显示_标签").text() != "正在播放:" + w.unit("标签2").text()) fail("wrong playing text");
                     qt_steps::screenshot(w, out_dir, "main_window_playing.png");
                     QImage img = rt::qt::installed()->unit_widget(w.unit("播放器1"))->grab().toImage();
                     QColor c = img.pixelColor(img.width() / 2, img.height() / 3);
                     std::printf("player centre colour %s\n", c.name().toStdString().c_str());
                     if (c == QColor(Qt::black)) fail("no video in the player");
                   }});
  const char* buttons[][2] = {{"超级按钮1", "menu_file"},
                              {"超级按钮2", "menu_play"},
                              {"超级按钮3", "menu_tools"},
                              {"超级按钮4", "menu_service"},
                              {"超级按钮8", "menu_info"}};
  for (auto& b : buttons) {
    std::string button = b[0], name = b[1];
    steps.push_back({"pop up " + name, [] { return true; },
                     [button] {
                       QWidget* w = widget("main_window", button.c_str());
                       if (!w) fail("no button " + button);
                       QTest::mouseClick(w, Qt::LeftButton);
                     }});
    steps.push_back({"shoot " + name, [] { return QApplication::activePopupWidget() != nullptr; },
                     [name] {
                       QWidget* popup = QApplication::activePopupWidget();
                       QPoint at = popup->pos();
                       rt::Window& w = *main_window();
                       std::printf("%s at %d,%d (window %d,%d)\n", name.c_str(), at.x(), at.y(), w.left(), w.top());
                       if (!popup->grab().save(QString::fromStdString(out_dir + "/" + name + ".png")))
                         fail("popup shot");
                       popup->hide();
                     }});
  }
  steps.push_back({"Ctrl+O stops", [] { return QApplication::activePopupWidget() == nullptr; },
                   [] {
                     QWidget* top = rt::qt::installed()->window_widget(*main_window());
                     top->activateWindow();
                     QTest::keyClick(top, Qt::Key_O, Qt::ControlModifier);
                   }});
  steps.push_back({"stopped", [] { return play_state() == 1; },
                   [] {
                     rt::Window& w = *main_window();
                     if (!w.unit("图片框9").visible()) fail("no idle picture after the stop");
                     qt_steps::screenshot(w, out_dir, "main_window_stopped.png");
                     rt::user::choose_menu_item(w.unit("服务_15"));
                   }});
  steps.push_back({"about window", [] { return shown("about_window"); },
                   [] {
                     rt::Window& a = *rt::find_window("about_window");
                     if (a.unit("图片框3").picture().empty()) fail("no banner");
                     qt_steps::screenshot(a, out_dir, "about_window.png");
                     std::printf("screenshots in %s\n", out_dir.c_str());
                     QWidget* close = widget("main_window", "图形按钮9");
                     QTimer::singleShot(0, [close] { QTest::mouseClick(close, Qt::LeftButton); });
                   }});
  QTimer::singleShot(qt_steps::scaled_ms(60000), [] { fail("timed out at step " + qt_steps::waiting_for()); });
  QTimer::singleShot(0, poll);
  rt::register_standard_engines(process);
  program::start();
}
