// The client's executable: the Qt view of the run time with its web views, the socket, database and libmpv engines,
// then the program.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/curl_library.h"
#include "platform/http.h"
#include "platform/jet/jet.h"
#include "platform/paths.h"
#include "platform/player/mpv_library.h"
#include "program.h"
#include "recording/sound_units.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/mpv_engine.h"
#include "runtime/player_units.h"
#include "runtime/qt/bench_report.h"
#include "runtime/qt/first_paint.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/qt/web_units_qt.h"
#include "runtime/screen.h"
#include "runtime/services.h"

int main(int argc, char** argv) {
  // The process's run time: the view and every hook are handed to it.
  rt::Services runtime;
  // Reading a channel or film database forks a child; from this helper, made
  // while the process is small and has no threads, that costs little later.
  platform::jet::start_reader();
  // The login window's first requests need libcurl and its TLS library: they load
  // from the start, beside QApplication's own start, so the window's building meets no loading.
  platform::prepare_http_session();
  rt::qt::prepare_web_engine();  // WebEngine reads its switches before the QApplication exists
  rt::qt::install(runtime, argc, argv);
  {
    std::string folder = platform::own_executable_path();
    folder.resize(folder.rfind('/') + 1);
    rt::qt::install_web_views_from(runtime, folder + "zolva_web_views.so");  // loaded with the first web unit
  }
  // QApplication has set the locale from the environment; numbers stay C-formatted.
  std::setlocale(LC_NUMERIC, "C");
  runtime.set_screen_size_source(rt::qt::primary_screen_size);
  rt::register_standard_engines(runtime);
  recording::install_sound_engines(runtime);
  rt::install_mpv_player_engine(runtime);
  runtime.set_player_frame_sink([](rt::Unit& player, int width, int height, int stride, const std::uint8_t* pixels) {
    if (auto* view = rt::qt::installed()) view->set_player_frame(player, width, height, stride, pixels);
    if (width > 0) rt::qt::bench_report_player_frame();
  });
  // ZOLVA_BENCH_REPORT: the sign-in benchmark's report (bench/signin).
  rt::qt::start_bench_report();
  // libmpv is loaded, and the first player's instance made, once the first window
  // is on the screen, so that the login window does not wait for it and the
  // first channel finds it ready.
  // ZOLVA_EXIT_AT_FIRST_PAINT ends the process there instead: the start-up benchmark.
  rt::qt::on_first_paint([] {
    if (std::getenv("ZOLVA_EXIT_AT_FIRST_PAINT")) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
    platform::start_deferred_gnutls();
    rt::prepare_mpv_player_engine();
  });
  program::start();
}
