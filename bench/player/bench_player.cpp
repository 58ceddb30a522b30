// The media player against mpv itself, on a local HTTP MPEG-TS stream, in
// interleaved pairs (one of ours, one of mpv's), medians reported:
//   cold  in a fresh process that has prepared its player as the program does
//         once its first window is up (finished: a person logs in meanwhile),
//         from making the player (the program makes it at the unit's first URL
//         write) and writing the URL until play state 3, against mpv's
//         command-line player from the start of the file until its playback
//         restarts (timed by a script, on mpv's clock); _unprepared the same
//         without the preparation (libmpv loaded beforehand); _process both
//         processes from their start until then (the script ends mpv there);
//   warm  a channel switch in one running player (URL written until play
//         state 3), against `loadfile` sent to one running mpv over its JSON
//         IPC until its "playback-restart" event; each switch after the channel
//         before has played a while, which side goes first alternating.
// Prints "ROW <name> <ours ms> <mpv ms> <median of the pairs' ratios> <pairs>
// <lower quartile> <upper quartile of the ratios>".
//
//   bench_player [PAIRS]        the whole run
//   bench_player cold URL       one cold play (what the run starts as ours)
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "mpv_peer.h"
#include "platform/player/media_player.h"
#include "platform/player/mpv_library.h"

namespace {

namespace fs = std::filesystem;
using bench_player::Clock;
using bench_player::MpvIpc;
using bench_player::ms_since;
using bench_player::row;
using bench_player::run_to_end;
using bench_player::StreamServer;

// Stands for the GUI thread: the calling thread runs what the player posts.
class GuiQueue {
 public:
  platform::Poster poster() {
    return [this](std::function<void()> fn) {
      {
        std::lock_guard lk(mu_);
        q_.push_back(std::move(fn));
      }
      cv_.notify_one();
    };
  }
  template <class Pred>
  bool pump_until(Pred done, Clock::duration limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock lk(mu_);
        if (!cv_.wait_until(lk, until, [&] { return !q_.empty(); })) return false;
        fn = std::move(q_.front());
        q_.pop_front();
      }
      fn();
    }
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

platform::MediaPlayerOptions options() {
  platform::MediaPlayerOptions o;
  o.audio_output = "null";
  return o;
}

// The options of the embedded player, without a picture.
std::vector<std::string> mpv_args() {
  auto args = bench_player::mpv_base_args();
  args.push_back("--vo=null");
  return args;
}

// mpv's own load-to-playback, as its script saw it: "LOADED <seconds>".
std::optional<double> mpv_load_time(const std::string& output) {
  const auto at = output.find("LOADED ");
  if (at == std::string::npos) return std::nullopt;
  return std::atof(output.c_str() + at + 7) * 1000.0;
}

int cold(const std::string& url, bool prepared) {
  GuiQueue gui;
  if (prepared) {
    platform::prepare_media_player(options()).wait();
  } else {
    platform::mpv_library();
  }
  const auto t0 = Clock::now();
  platform::MediaPlayer player(gui.poster(), options());
  player.set_size(621, 435);
  int state = 0;
  player.on_play_state_change([&](int s) { state = s; });
  player.set_url(url);
  const bool ok = gui.pump_until([&] { return state == platform::play_state::playing; }, std::chrono::seconds(10));
  std::printf("%.3f\n", ms_since(t0));
  std::fflush(nullptr);
  std::_Exit(ok ? 0 : 1);
}

// loadfile sent to the running mpv until it reports the playback restarted.
std::optional<double> mpv_switch(MpvIpc& mpv, const std::string& url) {
  const auto t0 = Clock::now();
  if (!mpv.load(url) || !mpv.wait_for_event("playback-restart")) return std::nullopt;
  return ms_since(t0);
}

int whole_run(const std::string& self, int pairs) {
  char tmpl[] = "/tmp/zolva-player-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  const std::string clip = (dir / "stream.ts").string();
  const std::string make =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=621x435:rate=25 "
      "-f lavfi -i sine=frequency=440 -t 5 -c:v mpeg2video -q:v 5 -c:a mp2 -f mpegts '" +
      clip + "'";
  if (std::system(make.c_str()) != 0) return 1;
  const std::string script = (dir / "exit_at_playback.lua").string();
  // From the start of the file to its playback restart on mpv's clock, printed
  // and flushed before the process is ended there (its own log may be lost then).
  std::ofstream(script) << "local t0\n"
                           "mp.register_event('start-file', function() t0 = mp.get_time() end)\n"
                           "mp.register_event('playback-restart', function()\n"
                           "  io.stderr:write(string.format('LOADED %.6f\\n', mp.get_time() - t0))\n"
                           "  io.stderr:flush()\n"
                           "  os.exit(0)\n"
                           "end)\n";
  std::ifstream in(clip, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};

  StreamServer server(R"(/ch\d+\.ts)",
                      [&](const httplib::Request&, httplib::Response& res) { res.set_content(bytes, "video/mp2t"); });
  auto url = [&](int channel) { return server.base_url() + "ch" + std::to_string(channel) + ".ts"; };

  int rc = 0;
  std::vector<double> ours, theirs, ours_process, theirs_process, ours_unprepared, theirs_unprepared;
  for (int i = -1; i < pairs && rc == 0; ++i) {  // the first pair warms the caches and is not counted
    auto mpv = mpv_args();
    mpv.push_back("--script=" + script);
    mpv.push_back(url(1));
    const auto a = run_to_end({self, "cold", url(1)}, /*errors_too=*/true);
    const auto b = run_to_end(mpv, /*errors_too=*/true);
    const auto c = run_to_end({self, "cold-unprepared", url(1)}, /*errors_too=*/true);
    // mpv is ended from inside by its script, which it does not always survive
    // cleanly: what the script printed says whether it reached playback.
    const auto b_load = b ? mpv_load_time(b->output) : std::nullopt;
    if (!a || !a->exited_ok) std::fprintf(stderr, "our cold player did not reach playback\n");
    if (!b_load) std::fprintf(stderr, "mpv did not reach playback:\n%s\n", b ? b->output.c_str() : "");
    if (!a || !a->exited_ok || !b_load || !c || !c->exited_ok) rc = 1;
    if (rc == 0 && i >= 0) {
      ours.push_back(std::atof(a->output.c_str()));
      theirs.push_back(*b_load);
      ours_unprepared.push_back(std::atof(c->output.c_str()));
      theirs_unprepared.push_back(*b_load);
      ours_process.push_back(a->wall_ms);
      theirs_process.push_back(b->wall_ms);
    }
  }
  if (rc == 0) {
    row("player_cold", ours, theirs);
    row("player_cold_unprepared", ours_unprepared, theirs_unprepared);
    row("player_cold_process", ours_process, theirs_process);
  }

  if (rc == 0) {
    GuiQueue gui;
    platform::prepare_media_player(options()).wait();
    platform::MediaPlayer player(gui.poster(), options());
    player.set_size(621, 435);
    int state = 0;
    player.on_play_state_change([&](int s) { state = s; });
    MpvIpc mpv;
    if (!mpv.start(mpv_args(), (dir / "mpv.sock").string())) rc = 1;
    ours.clear();
    theirs.clear();
    auto ours_switch = [&](int channel) -> std::optional<double> {
      state = 0;
      const auto t0 = Clock::now();
      player.set_url(url(channel));
      if (!gui.pump_until([&] { return state == platform::play_state::playing; }, std::chrono::seconds(10))) {
        return std::nullopt;
      }
      return ms_since(t0);
    };
    // Both play on while the other switches, and each switch comes after its
    // channel has played a while (pictures delivered), as when a person zaps.
    auto watch = [&] { gui.pump_until([] { return false; }, std::chrono::milliseconds(300)); };
    watch();
    for (int i = -1; i < pairs * 2 && rc == 0; ++i) {  // warm switches are cheap: twice the pairs
      const int channel = i & 1 ? 2 : 3;               // every switch goes to the other channel
      std::optional<double> a, b;
      if (i & 1) {
        a = ours_switch(channel);
        b = mpv_switch(mpv, url(channel));
      } else {
        b = mpv_switch(mpv, url(channel));
        a = ours_switch(channel);
      }
      if (!a) std::fprintf(stderr, "our player did not switch channel\n");
      if (!b) std::fprintf(stderr, "mpv did not switch channel\n");
      if (!a || !b) rc = 1;
      if (rc == 0 && i >= 0) {
        ours.push_back(*a);
        theirs.push_back(*b);
      }
      watch();
    }
    if (rc == 0) row("player_warm", ours, theirs);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "cold") return cold(argv[2], true);
  if (argc == 3 && std::string(argv[1]) == "cold-unprepared") return cold(argv[2], false);
  return whole_run(fs::canonical("/proc/self/exe").string(), argc > 1 ? std::max(1, std::atoi(argv[1])) : 15);
}
