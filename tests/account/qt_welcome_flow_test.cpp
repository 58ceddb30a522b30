// The welcome window in real widgets under Xvfb: the tour ring clicked through in
// both directions, the web pop-up with the stand-in's page in a WebEngine view that
// fills its client area at every size, the welcome window back when the pop-up goes
// (by its close box, then by the program), and the cinema window. Screenshots go
// into the folder given. Exit code 0 when every step held.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "platform/config.h"
#include "program.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/qt/web_view.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "standin/service.h"
#include "tests/support/qt_steps.h"

namespace {

using qt_steps::fail;
using qt_steps::shown;
using qt_steps::widget;
// Each step is a name, a condition to wait for and an action. main fills the list before the event
// loop runs, so the lambdas see the program as it is when their turn comes.
auto& steps = qt_steps::steps();
std::string out_dir;

// The index is the place in the ring and is shared by the three arrays: on page i, next_button[i]
// leads to (i + 1) % 5 and prev_button[i] to (i + 4) % 5. Reordering one array means reordering
// all three.
const std::vector<std::string> pages = {"K", "D", "Z", "X", "Y"};
const char* next_button[] = {"图形按钮2", "图形按钮9", "图形按钮8", "图形按钮6", "图形按钮4"};
const char* prev_button[] = {"图形按钮1", "图形按钮10", "图形按钮7", "图形按钮5", "图形按钮3"};

int visible_page() {
  int found = -1;
  for (int i = 0; i < 5; ++i) {
    if (widget("welcome_window", pages[i].c_str())->isVisible()) {
      if (found >= 0) return -2;  // more than one
      found = i;
    }
  }
  return found;
}
void click(const char* window, const char* unit) {
  QWidget* w = widget(window, unit);
  if (!w) fail(std::string("no unit ") + unit);
  // Later, from the loop: a modal window opened by the click runs its own loop.
  QTimer::singleShot(0, [w] { QTest::mouseClick(w, Qt::LeftButton); });
}
rt::qt::WebView* popup_view() {
  rt::Window* w = rt::find_window("web_popup_window");
  return w ? rt::qt::web_view_of(w->unit("超文本浏览框1")) : nullptr;
}
QWidget* popup_top() { return qt_steps::window_widget("web_popup_window"); }

std::shared_ptr<std::optional<QString>> page_text;
std::chrono::steady_clock::time_point page_text_asked;
void read_page_text() {
  page_text = std::make_shared<std::optional<QString>>();
  page_text_asked = std::chrono::steady_clock::now();
  auto result = page_text;
  popup_view()->run_js("document.body ? document.body.innerText : ''",
                       [result](const QVariant& v) { *result = v.toString(); });
}

void add_popup_steps(int round) {
  const std::string r = " (" + std::to_string(round) + ")";
  steps.push_back({"to the games page" + r, [] { return visible_page() == 3 || visible_page() == 4; },
                   [] {
                     if (visible_page() == 4) click("welcome_window", prev_button[4]);
                   }});
  steps.push_back(
      {"games launcher" + r, [] { return visible_page() == 3; }, [] { click("welcome_window", "超级按钮5"); }});
  steps.push_back({"pop-up shown" + r, [] { return shown("web_popup_window") && popup_view(); },
                   [] {
                     if (shown("welcome_window")) fail("the welcome window still shows");
                     if (!rt::find_window("web_popup_window")->is_modal()) fail("pop-up not modal");
                     read_page_text();
                   }});
  steps.push_back({"stand-in page loaded" + r,
                   [] {
                     // A script's answer can be lost when the pop-up's document changes
                     // under it (the page replacing the blank one): ask again.
                     if (!page_text->has_value()) {
                       if (std::chrono::steady_clock::now() - page_text_asked > std::chrono::milliseconds(500))
                         read_page_text();
                       return false;
                     }
                     if (page_text->value().contains("ZOLVA网络电视")) return true;
                     read_page_text();
                     return false;
                   },
                   [] {}});
  const QSize sizes[] = {{800, 600}, {400, 300}, {1000, 700}, {660, 492}};
  for (QSize size : sizes) {
    steps.push_back({"resize to " + std::to_string(size.width()) + "x" + std::to_string(size.height()) + r,
                     [] { return true; }, [size] { popup_top()->resize(size); }});
    steps.push_back({"view fills " + std::to_string(size.width()) + "x" + std::to_string(size.height()) + r,
                     [size] { return popup_view()->geometry() == QRect(QPoint(0, 0), size); },
                     [size, round] {
                       rt::Unit& u = rt::find_window("web_popup_window")->unit("超文本浏览框1");
                       if (u.width() != size.width() || u.height() != size.height()) fail("model size of the view");
                       if (round == 1 && size == QSize(800, 600)) {
                         QTest::qWait(300);
                         QImage shot = QGuiApplication::primaryScreen()->grabWindow(popup_top()->winId()).toImage();
                         shot.save(QString::fromStdString(out_dir + "/web_popup_window.png"));
                       }
                     }});
  }
  steps.push_back({"close the pop-up" + r, [] { return true; },
                   [round] {
                     if (round == 1)
                       popup_top()->close();  // the close box
                     else
                       rt::destroy_window(*rt::find_window("web_popup_window"));
                   }});
  steps.push_back(
      {"welcome back" + r, [] { return !rt::find_window("web_popup_window") && shown("welcome_window"); }, [] {}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: qt_welcome_flow OUTPUT_DIR");
  out_dir = argv[1];
  standin::Service svc;
  qt_steps::set_up_program("zolva-qt-welcome-", svc);
  platform::set_setting("web_popup_page", svc.base_url() + "popup.html");

  rt::qt::prepare_web_engine();
  rt::Services process;
  rt::qt::install(process, argc, argv);
  rt::qt::install_web_views_from(process, ZOLVA_WEB_VIEWS_MODULE);  // as the program's main, through the loader

  steps.push_back({"welcome shown", [] { return shown("welcome_window"); },
                   [] {
                     qt_steps::window_widget("welcome_window")
                         ->grab()
                         .save(QString::fromStdString(out_dir + "/welcome_window.png"));
                     if (visible_page() != -2) fail("all five pages are laid out visible");
                   }});
  // From every page, five clicks each way come round again, one page showing at a time.
  for (int start = 0; start < 5; ++start) {
    int before = (start + 4) % 5;
    steps.push_back(
        {"to page " + pages[start], [] { return true; }, [before] { click("welcome_window", next_button[before]); }});
    for (int dir : {+1, -1}) {
      int at = start;
      for (int step = 0; step < 5; ++step) {
        int from = at;
        at = (at + 5 + dir) % 5;
        int want_before = from;
        steps.push_back({"page " + pages[from] + (dir > 0 ? " next" : " previous"),
                         [want_before] { return visible_page() == want_before; },
                         [from, dir] { click("welcome_window", dir > 0 ? next_button[from] : prev_button[from]); }});
      }
      steps.push_back({"back at " + pages[start], [start] { return visible_page() == start; },
                       [start, dir] {
                         // The pages lie outside the window's own area as laid out: the page itself.
                         if (dir > 0)
                           widget("welcome_window", pages[start].c_str())
                               ->grab()
                               .save(QString::fromStdString(out_dir + "/welcome_page_" + pages[start] + ".png"));
                       }});
    }
  }
  add_popup_steps(1);
  add_popup_steps(2);
  steps.push_back({"cinema launcher", [] { return true; },
                   [] {
                     click("welcome_window", "图形按钮6");  // X -> Y
                   }});
  steps.push_back({"cinema page", [] { return visible_page() == 4; }, [] { click("welcome_window", "超级按钮2"); }});
  steps.push_back({"cinema shown", [] { return shown("cinema_window"); },
                   [] {
                     if (shown("welcome_window")) fail("the welcome window still shows");
                     QWidget* top = qt_steps::window_widget("cinema_window");
                     if (top->windowIcon().availableSizes().size() < 7) fail("cinema icon sizes");
                     if (top->windowTitle() != "岚禾影院 - 高清的电影网站") fail("cinema title");
                     top->close();
                     rt::find_window("welcome_window")->show();
                   }});
  steps.push_back(
      {"ok closes the welcome", [] { return shown("welcome_window"); }, [] { click("welcome_window", "超级按钮1"); }});
  QTimer::singleShot(qt_steps::scaled_ms(90000), [] { fail("timed out at step " + qt_steps::waiting_for()); });
  QTimer::singleShot(0, qt_steps::poll);
  rt::register_standard_engines(process);
  program::register_routines();
  app::init_globals();
  auto welcome = rt::load_modeless("welcome_window");
  rt::run_until_destroyed(*welcome);
  if (qt_steps::current_step() != steps.size()) fail("the welcome window closed early at " + qt_steps::waiting_for());
  std::printf("screenshots in %s\n", out_dir.c_str());
  std::fflush(nullptr);
  std::_Exit(0);
}
