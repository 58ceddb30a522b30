// The real main window while the service goes silent after the sign-in: a heartbeat
// timer on the GUI thread measures every stall for a minute. Passes when no stall
// reaches 6 s and the stalls of the minute add up to less than a fifth of it.
// Exit code 0 when every step held; prints the figures.
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/config.h"
#include "program.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "standin/service.h"
#include "tests/support/qt_steps.h"

namespace {

using Clock = std::chrono::steady_clock;
using qt_steps::fail;
using qt_steps::shown;

constexpr auto measured = std::chrono::seconds(60);
constexpr auto beat = std::chrono::milliseconds(20);
constexpr double stall_s = 0.1;  // a gap this long is a stall a person notices

struct Stall {
  double at, length;  // seconds since the service went silent
};

Clock::time_point silent_since, last_beat;
std::vector<Stall> stalls;

void report_and_end() {
  double longest = 0, worst_minute = 0;
  for (const Stall& s : stalls) {
    longest = std::max(longest, s.length);
    double in_minute = 0;  // the stalls of the minute that starts with this one
    for (const Stall& t : stalls)
      if (t.at >= s.at && t.at < s.at + 60) in_minute += std::min(t.length, s.at + 60 - t.at);
    worst_minute = std::max(worst_minute, in_minute);
  }
  std::printf("silent service for %lld s: %zu stalls, longest %.2f s, stalled %.2f s of the worst minute\n",
              static_cast<long long>(measured.count()), stalls.size(), longest, worst_minute);
  for (const Stall& s : stalls) std::printf("  stall at %6.2f s: %.2f s\n", s.at, s.length);
  std::fflush(nullptr);
  if (longest >= 6.0) fail("the main window froze 6 s or longer");
  if (worst_minute >= 12.0) fail("the main window was frozen a fifth of a minute or more");
  if (!shown("main_window")) fail("the main window went away");
  std::_Exit(0);
}

void heartbeat() {
  auto now = Clock::now();
  double gap = std::chrono::duration<double>(now - last_beat).count();
  if (gap >= stall_s) stalls.push_back({std::chrono::duration<double>(last_beat - silent_since).count(), gap});
  last_beat = now;
  if (now - silent_since >= measured) return report_and_end();
  QTimer::singleShot(beat, heartbeat);
}

}  // namespace

int main(int argc, char** argv) {
  standin::Service svc;
  qt_steps::set_up_program("zolva-qt-silent-", svc);
  platform::set_setting("chat_connect_timeout_ms", "300");
  rt::Services process;
  rt::qt::install(process, argc, argv);
  qt_steps::steps() = {
      qt_steps::sign_in_step(),
      {"main window shown", [] { return shown("main_window"); },
       [&svc] {
         svc.set_hang("");  // from now on every request is accepted and never answered
         silent_since = last_beat = Clock::now();
         QTimer::singleShot(beat, heartbeat);
       }},
  };
  QTimer::singleShot(qt_steps::scaled_ms(150000), [] { fail("timed out at step " + qt_steps::waiting_for()); });
  QTimer::singleShot(0, qt_steps::poll);
  rt::register_standard_engines(process);
  program::start();
}
