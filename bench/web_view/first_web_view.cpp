// The first web view a person opens, until its page is on the screen, as the
// client makes it, against a bare QWebEngineView program (built from this
// file as bare_web_view). Ours starts like the client: WebEngine's switches,
// the Qt view, a first window (the login window's stand-in); at that window's
// first paint it opens a window with a web unit, which loads the web views
// module as the client does, and shows a page of one colour. Both sides look
// at the screen itself (one pixel of the view, every 2 ms) until the page's
// colour is there, print their times and end.
//
//   first_web_view MODULE PAGE   prints METRIC open_to_shown, METRIC shown
//   bare_web_view PAGE           prints METRIC shown
// "shown" is from the spawn (BENCH_SPAWN_MONOTONIC_NS, set by bench_pairs)
// or else from main.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef BARE_WEB_VIEW
#include <QWebEngineView>
#else
#include "runtime/mpv_engine.h"
#include "runtime/qt/first_paint.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/qt/web_units_qt.h"
#include "runtime/runtime.h"
#include "runtime/web_units.h"
#include "runtime/services.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point g_start;
Clock::time_point g_open;

double ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// The page's colour, as the page gives it.
constexpr QRgb kPageColour = qRgb(200, 0, 0);

// Ends the process once the pixel at the middle of `view` on the screen is the page's.
void wait_until_on_screen(QWidget* view) {
  auto* poll = new QTimer(view);
  QObject::connect(poll, &QTimer::timeout, view, [view] {
    if (!view->isVisible()) return;
    const QPoint at = view->mapToGlobal(view->rect().center());
    const QImage pixel = view->screen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    if (pixel.isNull() || (pixel.pixel(0, 0) & 0xffffff) != (kPageColour & 0xffffff)) return;
#ifndef BARE_WEB_VIEW
    std::printf("METRIC open_to_shown %.3f\n", ms(g_open));
#endif
    std::printf("METRIC shown %.3f\n", ms(g_start));
    std::fflush(nullptr);
    std::_Exit(0);
  });
  poll->start(2);
  QTimer::singleShot(30000, [] {
    std::fprintf(stderr, "the page did not reach the screen\n");
    std::_Exit(1);
  });
}

}  // namespace

int main(int argc, char** argv) {
  g_start = Clock::now();
  if (const char* spawn = std::getenv("BENCH_SPAWN_MONOTONIC_NS"))
    g_start = Clock::time_point(std::chrono::nanoseconds(std::atoll(spawn)));
#ifdef BARE_WEB_VIEW
  if (argc != 2) return 2;
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(300, 200);
  view.show();
  view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
  wait_until_on_screen(&view);
  return app.exec();
#else
  if (argc != 3) return 2;
  const std::string module = argv[1], page = argv[2];
  rt::qt::prepare_web_engine();
  rt::Services process;
  rt::qt::install(process, argc, argv);
  rt::qt::install_web_views_from(process, module);
  rt::install_mpv_player_engine(process);
  process.set_layout_source([](const std::string& name) -> std::optional<std::string> {
    if (name == "first")
      return R"J({"title": "first", "left": 0, "top": 0, "width": 243, "height": 360, "units": []})J";
    if (name == "web")
      return R"J({"title": "web", "left": 300, "top": 0, "width": 300, "height": 200, "units": [
        {"name": "browser", "kind": "web_browser", "place": [0, 0, 300, 200]}]})J";
    return std::nullopt;
  });
  static std::shared_ptr<rt::Window> first, web;
  first = rt::create_window("first");
  rt::qt::on_first_paint([page] {
    g_open = Clock::now();
    web = rt::create_window("web");
    rt::Unit& u = web->unit("browser");
    rt::web_navigate(u, page);
    wait_until_on_screen(rt::qt::installed()->unit_widget(u));
  });
  return QApplication::exec();
#endif
}
