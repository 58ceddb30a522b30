// The video-on-demand window in real widgets under Xvfb, with WebEngine and the
// libmpv player: a category and a film chosen with the keyboard and the mouse, its
// last part playing from the stand-in in the window's browser, the object's URL
// parameter read back by the page's own script, an address that cannot be played,
// another part, the title-bar buttons. Screenshots go into the folder given.
// Exit code 0 when every step held.
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/globals.h"
#include "platform/player/media_player.h"
#include "program.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/layout.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/qt/qt_widgets.h"
#include "runtime/qt/web_view.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "standin/service.h"
#include "tests/support/qt_steps.h"
#include "tools/jet_writer.h"

namespace {

namespace fs = std::filesystem;
namespace ps = platform::play_state;
using qt_steps::fail;
using qt_steps::shown;
using qt_steps::widget;
// Each entry holds a name for messages, a condition that is polled, and an action for when it
// holds. An action starts something, and the next entry's condition waits for its effect, so the
// order of entries is the order of the scenario.
auto& steps = qt_steps::steps();

std::string out_dir;
std::string part1, part2;
// Nothing listens at its port, which is held so that no other run listens there.
testing_support::LoopbackHost refusing({0});
const std::string unplayable =
    "http://" + refusing.address() + ":" + std::to_string(refusing.port(0)) + "/x?a='1'&b=<2>\"3\"";

rt::Window& vod() {
  rt::Window* w = rt::find_window("vod_window");
  if (!w) fail("no film window");
  return *w;
}
// Null while the control has no web view. Polled conditions test for that; read_url_param does
// not, so it belongs only after a step that has seen the view.
rt::qt::WebView* view() { return rt::qt::web_view_of(vod().unit("WebBrowser1")); }
QComboBox* combo(const char* name) { return qobject_cast<QComboBox*>(widget("vod_window", name)); }
QListWidget* films() { return qobject_cast<QListWidget*>(widget("vod_window", "超级列表框1")); }
QWidget* top() { return rt::qt::installed()->window_widget(vod()); }

// Moves the category combo to `index` with the arrow keys, as a person would.
void key_to(QComboBox* c, int index) {
  // Each key press moves one entry, so going from 1 to 10 selects every category between on the
  // way. An index the combo does not have would keep the loop running for ever.
  c->setFocus();
  while (c->currentIndex() != index) QTest::keyClick(c, c->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
}
void double_click_film(const QString& name) {
  QListWidget* list = films();
  auto found = list->findItems(name, Qt::MatchExactly);
  if (found.isEmpty()) fail("film not listed: " + name.toStdString());
  // visualItemRect gives viewport coordinates, so the clicks go to the viewport and not to the
  // list widget itself.
  QPoint at = list->visualItemRect(found[0]).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Empty until the page's script has answered. Each read makes a new slot and its callback holds
// that slot, so a late answer to an earlier read cannot pass for the current one.
std::shared_ptr<std::optional<QString>> url_param;
void read_url_param() {
  url_param = std::make_shared<std::optional<QString>>();
  auto result = url_param;
  // getAttribute returns the value with its character references decoded, so it compares directly
  // with the plain address. A null result becomes an empty string, which still counts as an answer
  // and then fails the comparison.
  view()->run_js("document.getElementById('QvodPlayer').getElementsByTagName('param')[0].getAttribute('value')",
                 [result](const QVariant& v) { *result = v.toString(); });
}

// The playing state alone is not enough: a frame must also have reached the surface. False while
// the view or player is missing, so it can be polled from the start.
bool playing(const std::string& url) {
  platform::MediaPlayer* p = view() ? view()->player() : nullptr;
  return p && p->url() == url && p->play_state() == ps::playing && view()->player_surface() &&
         !view()->player_surface()->frame().isNull();
}

// Reads the pixels from the screen, where QWidget::grab would have the widget paint itself again;
// the check is on what is really displayed.
QImage screen_of(QWidget* w) { return QGuiApplication::primaryScreen()->grabWindow(w->winId()).toImage(); }

void write_films(const std::string& base) {
  part1 = base + "url.asp?ID=film/part1.ts";
  part2 = base + "url.asp?ID=film/part2.ts";
  // A film's parts share one field, separated by a bar. Two films are of type 喜剧 and one of type
  // 其他, which are the counts the steps wait for.
  jet_writer::Table t{"影片",
                      {{"id", jet_writer::ColumnType::long_integer}, {"影片名称"}, {"影片类型"}, {"地址列表"}},
                      {{"1", "测试影片", "喜剧", part1 + "|" + part2},
                       {"2", "特殊字符", "其他", unplayable},
                       {"3", "第二部片", "喜剧", part1}}};
  std::string error;
  // The name is relative, so the working directory must already be the program folder.
  if (!jet_writer::write_file("heepm.dll", {t}, {}, error)) fail("heepm.dll: " + error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: qt_vod_flow OUTPUT_DIR CLIP");
  out_dir = argv[1];
  standin::Service svc;
  qt_steps::set_up_program("zolva-qt-vod-", svc);
  svc.set_media_file(argv[2]);
  fs::current_path(platform::program_folder());
  write_films(svc.base_url());

  rt::qt::prepare_web_engine();
  rt::Services process;
  rt::qt::install(process, argc, argv);
  rt::qt::install_web_views(process, [](platform::Poster post) {
    platform::MediaPlayerOptions o;
    o.audio_output = "null";
    o.open_timeout = std::chrono::milliseconds(4000);
    return std::make_unique<platform::MediaPlayer>(std::move(post), o);
  });
  // The terminator looks for a name no process has: the test never ends a program of the machine.
  process.set_layout_source([](const std::string& name) -> std::optional<std::string> {
    if (name != "process_window") return std::nullopt;
    const rt::Bytes* b = rt::resource("layouts/process_window.json");
    std::string text(b->begin(), b->end());
    text.replace(text.find("\"zolva\""), 7, "\"no-such-process-here\"");
    return text;
  });

  steps = {
      {"film window shown", [] { return shown("vod_window"); },
       [] {
         if (!(top()->windowFlags() & Qt::FramelessWindowHint)) fail("the film window has a border");
         if (top()->size() != QSize(752, 502)) fail("film window size");
         if (!widget("vod_window", "图片框9")->isVisible()) fail("no cover");
         top()->grab().save(QString::fromStdString(out_dir + "/vod_window_start.png"));
         key_to(combo("组合框1"), 1);  // 喜剧
       }},
      {"films of the category listed", [] { return films()->count() == 2; }, [] { double_click_film("测试影片"); }},
      {"last part plays in the browser", [] { return playing(part2); },
       [] {
         if (widget("vod_window", "图片框9")->isVisible()) fail("the cover still shows");
         if (combo("组合框2")->count() != 2 || combo("组合框2")->currentText() != "part2.ts") fail("parts combo");
         read_url_param();
       }},
      {"URL parameter read back", [] { return url_param->has_value(); },
       [] {
         if (url_param->value().toStdString() != part2) fail("URL parameter " + url_param->value().toStdString());
       }},
  };
  auto since = std::make_shared<qint64>(0);
  steps.push_back({"video in the window",
                   [since] {
                     if (!*since) *since = QDateTime::currentMSecsSinceEpoch();
                     return QDateTime::currentMSecsSinceEpoch() - *since > 1000;
                   },
                   [] {
                     QImage shot = screen_of(top());
                     shot.save(QString::fromStdString(out_dir + "/vod_window_playing.png"));
                     QRect r = view()->player_surface()->geometry().translated(view()->mapTo(top(), QPoint(0, 0)));
                     QColor c = shot.pixelColor(r.center());
                     std::printf("player centre %s, surface %d,%d %dx%d\n", c.name().toStdString().c_str(), r.x(),
                                 r.y(), r.width(), r.height());
                     if (c == QColor(Qt::black)) fail("no video in the film window");
                     key_to(combo("组合框1"), 10);  // 其他
                   }});
  steps.push_back(
      {"other category listed", [] { return films()->count() == 1; }, [] { double_click_film("特殊字符"); }});
  steps.push_back({"unplayable address given to the control",
                   [] {
                     platform::MediaPlayer* p = view() ? view()->player() : nullptr;
                     return p && p->url() == unplayable && p->play_state() == ps::ready;
                   },
                   [] { read_url_param(); }});
  steps.push_back({"its URL parameter unchanged", [] { return url_param->has_value(); },
                   [] {
                     if (url_param->value().toStdString() != unplayable)
                       fail("URL parameter " + url_param->value().toStdString());
                     key_to(combo("组合框1"), 1);
                   }});
  steps.push_back({"window still usable: films again", [] { return films()->count() == 2; },
                   [] { double_click_film("测试影片"); }});
  steps.push_back({"plays again", [] { return playing(part2); }, [] { key_to(combo("组合框2"), 0); }});
  steps.push_back({"the first part plays", [] { return playing(part1); }, [] { key_to(combo("组合框1"), 0); }});
  // The prompt queries like a category name: no film's type holds it here.
  steps.push_back({"the prompt lists nothing", [] { return films()->count() == 0; },
                   [] { QTest::mouseClick(widget("vod_window", "图形按钮8"), Qt::LeftButton); }});
  for (int round = 1; round <= 2; ++round) {
    steps.push_back(
        {"minimised " + std::to_string(round), [] { return top()->isMinimized(); }, [] { top()->showNormal(); }});
    steps.push_back({"restored " + std::to_string(round), [] { return !top()->isMinimized() && top()->isVisible(); },
                     [round] {
                       if (round == 1) QTest::mouseClick(widget("vod_window", "图形按钮8"), Qt::LeftButton);
                     }});
  }
  steps.push_back({"end button", [] { return true; },
                   [] {
                     QWidget* end = widget("vod_window", "图形按钮9");
                     QTimer::singleShot(0, [end] { QTest::mouseClick(end, Qt::LeftButton); });
                   }});
  steps.push_back({"terminator open", [] { return shown("process_window"); },
                   [] { qt_steps::window_widget("process_window")->close(); }});
  steps.push_back({"terminator closed", [] { return !rt::find_window("process_window"); },
                   [] {
                     std::printf("screenshots in %s\n", out_dir.c_str());
                     top()->close();
                   }});
  QTimer::singleShot(std::getenv("VOD_QT_QUICK") ? 15000 : 90000, [] {
    rt::Window* w = rt::find_window("vod_window");
    if (w) {
      platform::MediaPlayer* p = view() ? view()->player() : nullptr;
      std::printf("parts %d, address %s, view %s, player %s state %d\n", w->unit("组合框2").item_count(),
                  w->unit("WebBrowser1").str("address").c_str(), view() ? view()->address().toStdString().c_str() : "-",
                  p ? p->url().c_str() : "-", p ? p->play_state() : -1);
    }
    fail("timed out at step " + qt_steps::waiting_for());
  });
  QTimer::singleShot(0, qt_steps::poll);
  rt::register_standard_engines(process);
  program::register_routines();
  app::init_globals();
  rt::load_modal("vod_window");
  if (qt_steps::current_step() != steps.size()) fail("the film window closed early at " + qt_steps::waiting_for());
  std::fflush(nullptr);
  std::_Exit(0);
}
