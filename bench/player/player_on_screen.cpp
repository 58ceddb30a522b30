// The player as a person sees it: from the channel's address written to the
// player unit (what the channel click's routine does) until its first frame is
// on the X screen, and from a channel switch until the new stream's first frame
// is there; against mpv's own player window (--vo=x11): a cold mpv process from
// its spawn until its first frame is on the screen, and `loadfile` sent to one
// running mpv over its JSON IPC until the new stream shows. Both sides are
// watched the same way: one pixel of the X server's screen, read every
// millisecond, until it has the stream's colour (each channel is one colour).
//
// Ours runs in a fresh process per pair that starts as the client does (the Qt
// view, the libmpv engine, the frame sink) and has prepared its player as the
// client does once the login window is up (a person signs in meanwhile).
//
//   bench_player_screen [PAIRS]      the whole run, on $DISPLAY
//   bench_player_screen ours RED BLUE  one fresh process: a cold channel, then switches
// Prints "ROW <name> <ours ms> <mpv ms> <median ratio> <pairs> <lower> <upper quartile>"
// and "MEM <name> <ours MB> <mpv MB>" (each process's own peak).
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mpv_peer.h"
#include "platform/player/media_player.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "tests/support/qt_player.h"

namespace {

namespace fs = std::filesystem;
using bench_player::Clock;
using bench_player::median;
using bench_player::MpvIpc;
using bench_player::ms_since;
using bench_player::row;
using bench_player::spawn;
using bench_player::StreamServer;

constexpr int kWidth = 621, kHeight = 435;  // the main window's player unit
enum class Colour { other, red, blue };

// Channels are solid red or blue; decoding keeps them near their colour.
Colour classify(int r, int g, int b) {
  if (r > 150 && g < 90 && b < 90) return Colour::red;
  if (b > 150 && r < 90 && g < 90) return Colour::blue;
  return Colour::other;
}

// A process's VmHWM while it still runs, in kB.
long peak_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// ---- ours, in its own process ----

int ours(const std::string& red, const std::string& blue, int switches) {
  int argc = 1;
  char name[] = "bench_player_screen";
  char* argv[] = {name, nullptr};
  rt::Services process;
  qt_steps::install_qt_with_players(process, argc, argv);
  process.set_layout_source([](const std::string& layout) -> std::optional<std::string> {
    if (layout != "player") return std::nullopt;
    return R"J({"title": "player", "left": 0, "top": 0, "width": 621, "height": 435, "units": [
      {"name": "播放器1", "kind": "media_player", "place": [0, 0, 621, 435], "url": "", "auto_start": true}]})J";
  });
  static auto window = rt::create_window("player");
  rt::Unit& player = window->unit("播放器1");
  QWidget* surface = rt::qt::installed()->unit_widget(player);
  if (!surface) return 1;
  // As the client once its first window is up: libmpv loaded, the first instance made
  // (with the options install_qt_with_players gives its engine).
  platform::MediaPlayerOptions options;
  options.audio_output = "null";
  platform::prepare_media_player(options).wait();

  struct Step {
    std::string url;
    Colour colour;
    const char* tag;
  };
  static std::vector<Step> steps;
  steps.push_back({red, Colour::red, "COLD"});
  for (int i = 0; i < switches; ++i)
    steps.push_back(i % 2 ? Step{red, Colour::red, "SWITCH"} : Step{blue, Colour::blue, "SWITCH"});
  static size_t step = 0;
  static Clock::time_point t0;
  auto* poll = new QTimer(surface);
  std::function<void()> begin = [&player] {
    t0 = Clock::now();
    player.set("url", steps[step].url);
  };
  QObject::connect(poll, &QTimer::timeout, surface, [surface, poll, begin] {
    const QPoint at = surface->mapToGlobal(surface->rect().center());
    const QImage pixel = surface->screen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    if (pixel.isNull()) return;
    const QRgb c = pixel.pixel(0, 0);
    if (classify(qRed(c), qGreen(c), qBlue(c)) != steps[step].colour) return;
    std::printf("%s %.3f\n", steps[step].tag, ms_since(t0));
    if (++step == steps.size()) {
      std::printf("PEAK_KB %ld\n", peak_kb(getpid()));
      std::fflush(nullptr);
      std::_Exit(0);
    }
    // The channel plays a while before the next switch, as when a person zaps.
    poll->stop();
    QTimer::singleShot(300, [poll, begin] {
      begin();
      poll->start(1);
    });
  });
  QTimer::singleShot(0, [poll, begin] {
    begin();
    poll->start(1);
  });
  QTimer::singleShot(60000, [] {
    std::fprintf(stderr, "our player did not show the stream\n");
    std::_Exit(1);
  });
  return QApplication::exec();
}

// ---- the whole run ----

// One pixel of the screen through our own connection to the X server.
class Screen {
 public:
  bool open() {
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_)) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    return true;
  }
  Colour at(int x, int y) {
    auto cookie = xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(x), int16_t(y), 1, 1, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(conn_, cookie, nullptr);
    if (!reply) return Colour::other;
    const uint8_t* p = xcb_get_image_data(reply);
    const Colour c = xcb_get_image_data_length(reply) >= 3 ? classify(p[2], p[1], p[0]) : Colour::other;
    std::free(reply);
    return c;
  }
  // Milliseconds from t0 until the middle of the player's place has the colour, or none.
  std::optional<double> wait_for(Colour c, Clock::time_point t0) {
    while (ms_since(t0) < 30000) {
      if (at(kWidth / 2, kHeight / 2) == c) return ms_since(t0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
  }

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
};

// The options of the embedded player, in mpv's own window at the player's place.
std::vector<std::string> mpv_args() {
  auto args = bench_player::mpv_base_args();
  args.insert(args.end(), {"--vo=x11", "--geometry=+0+0", "--no-border"});
  return args;
}

void end(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

int whole_run(const std::string& self, int pairs) {
  Screen screen;
  if (!screen.open()) {
    std::fprintf(stderr, "bench_player_screen: no X server on DISPLAY\n");
    return 1;
  }
  char tmpl[] = "/tmp/zolva-player-screen-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  std::map<std::string, std::string> clips;
  for (const char* colour : {"red", "blue"}) {
    const std::string clip = (dir / (std::string(colour) + ".ts")).string();
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i color=c=" + std::string(colour) +
                             ":size=621x435:rate=25 -f lavfi -i sine=frequency=440 -t 5 -c:v mpeg2video -q:v 5 "
                             "-c:a mp2 -f mpegts '" +
                             clip + "'";
    if (std::system(make.c_str()) != 0) return 1;
    std::ifstream in(clip, std::ios::binary);
    clips[colour] = std::string{std::istreambuf_iterator<char>(in), {}};
  }
  StreamServer server(R"(/(red|blue)\d*\.ts)", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_content(clips[req.matches[1]], "video/mp2t");
  });
  const std::string base = server.base_url();
  const std::string red = base + "red.ts", blue = base + "blue.ts";

  int rc = 0;
  std::vector<double> ours_cold, mpv_cold, ours_switch, mpv_switch, ours_mb, mpv_mb;
  for (int i = -1; i < pairs && rc == 0; ++i) {  // the first pair warms the caches and is not counted
    const auto child = bench_player::run_to_end({self, "ours", red, blue});
    if (!child || !child->exited_ok) {
      std::fprintf(stderr, "our player did not show its channels\n");
      rc = 1;
      break;
    }
    std::istringstream lines(child->output);
    std::vector<double> cold, switches;
    double peak = 0;
    for (std::string tag; lines >> tag;) {
      double v;
      lines >> v;
      if (tag == "COLD") cold.push_back(v);
      if (tag == "SWITCH") switches.push_back(v);
      if (tag == "PEAK_KB") peak = v / 1024;
    }
    // mpv's own window, cold, from its spawn.
    auto args = mpv_args();
    args.push_back(red);
    const auto t0 = Clock::now();
    const pid_t mpv = spawn(args);
    const auto shown = mpv > 0 ? screen.wait_for(Colour::red, t0) : std::nullopt;
    const double mpv_peak = mpv > 0 ? double(peak_kb(mpv)) / 1024 : 0;
    if (mpv > 0) end(mpv);
    if (!shown || cold.empty()) {
      std::fprintf(stderr, "mpv did not show the stream\n");
      rc = 1;
      break;
    }
    if (i >= 0) {
      ours_cold.push_back(cold[0]);
      mpv_cold.push_back(*shown);
      ours_switch.insert(ours_switch.end(), switches.begin(), switches.end());
      ours_mb.push_back(peak);
      mpv_mb.push_back(mpv_peak);
    }
  }
  if (rc == 0) {
    MpvIpc mpv;
    if (!mpv.start(mpv_args(), (dir / "mpv.sock").string()) || !mpv.load(red) ||
        !screen.wait_for(Colour::red, Clock::now())) {
      std::fprintf(stderr, "mpv did not start over IPC\n");
      rc = 1;
    }
    for (size_t i = 0; rc == 0 && i < ours_switch.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const bool to_blue = i % 2 == 0;
      const auto t0 = Clock::now();
      const auto shown =
          mpv.load(to_blue ? blue : red) ? screen.wait_for(to_blue ? Colour::blue : Colour::red, t0) : std::nullopt;
      if (!shown) {
        std::fprintf(stderr, "mpv did not switch channel\n");
        rc = 1;
      } else {
        mpv_switch.push_back(*shown);
      }
    }
  }
  if (rc == 0) {
    row("player_click_to_frame_on_screen", ours_cold, mpv_cold);
    row("player_switch_to_frame_on_screen", ours_switch, mpv_switch);
    std::printf("MEM player_on_screen %.1f %.1f\n", median(ours_mb), median(mpv_mb));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "ours") return ours(argv[2], argv[3], 2);
  return whole_run(fs::canonical("/proc/self/exe").string(), argc > 1 ? std::max(1, std::atoi(argv[1])) : 11);
}
