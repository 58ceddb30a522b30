// Time from writing the URL to play state 3 (playing) on a local HTTP test
// stream, against mpv's own command-line player opening the same stream.
// mpv's time comes from its --msg-time log: from the line where it opens the
// address to "playback restart complete" (its wall time is mostly the audio
// drain at exit). The two are measured in turns, in the same run.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include <sstream>
#include <thread>
#include <vector>

#include "platform/player/media_player.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string g_url;
std::vector<double> g_ours_ms, g_mpv_ms;

// Stands for the GUI thread: the benchmark thread runs what the player posts.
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
  bool pump_until(Pred done, std::chrono::seconds limit) {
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

// Milliseconds from writing the URL to play state 3, on a player already
// made (the main window makes it long before the first channel is chosen).
std::optional<double> ours_once() {
  GuiQueue gui;
  platform::MediaPlayerOptions o;
  o.audio_output = "null";
  platform::MediaPlayer player(gui.poster(), o);
  player.set_size(621, 435);
  int state = 0;
  player.on_play_state_change([&](int s) { state = s; });
  const auto t0 = Clock::now();
  player.set_url(g_url);
  if (!gui.pump_until([&] { return state == platform::play_state::playing; },
                      std::chrono::seconds(10))) {
    return std::nullopt;
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double log_time(const std::string& line) {
  // "[  0.004575] [ffmpeg] Opening ..."
  return std::atof(line.c_str() + line.find('[') + 1);
}

// mpv's own load-to-playback time of the same stream, from its log.
std::optional<double> mpv_once() {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The same settings as the embedded player; no window, no sound.
  std::vector<std::string> args = {
      "mpv", "--no-config", "--msg-time",
      // Only the two lines measured; full -v logging would slow mpv down.
      "--msg-level=all=warn,ffmpeg=v,cplayer=v", "--load-scripts=no", "--osc=no",
      "--ytdl=no", "--load-stats-overlay=no", "--load-osd-console=no",
      "--load-auto-profiles=no", "--hwdec=no", "--ao=null", "--vo=null", "--end=0.3",
      g_url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, "mpv", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  std::string log;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) log.append(buf, static_cast<std::size_t>(n));
    waitpid(pid, nullptr, 0);
  }
  close(out[0]);
  std::optional<double> start, end;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[", 0) != 0) continue;
    if (!start && line.find("Opening " + g_url) != std::string::npos) start = log_time(line);
    if (!end && line.find("playback restart complete") != std::string::npos) end = log_time(line);
  }
  if (!start || !end) return std::nullopt;
  return (*end - *start) * 1000.0;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_UrlToPlayingVsMpvCli(benchmark::State& state) {
  for (auto _ : state) {
    const auto theirs = mpv_once();
    const auto ours = ours_once();
    if (!theirs || !ours) {
      state.SkipWithError("a player did not reach playback");
      return;
    }
    g_mpv_ms.push_back(*theirs);
    g_ours_ms.push_back(*ours);
    state.SetIterationTime(*ours / 1000.0);
  }
  state.counters["ours_median_ms"] = median(g_ours_ms);
  state.counters["mpv_median_ms"] = median(g_mpv_ms);
  state.counters["ratio"] = median(g_ours_ms) / median(g_mpv_ms);
}
BENCHMARK(BM_UrlToPlayingVsMpvCli)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/zolva-player-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  const std::string clip = (dir / "stream.ts").string();
  const std::string make =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=621x435:rate=25 "
      "-f lavfi -i sine=frequency=440 -t 5 -c:v mpeg2video -q:v 5 -c:a mp2 -f mpegts '" +
      clip + "'";
  if (std::system(make.c_str()) != 0) return 1;
  std::ifstream in(clip, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};

  httplib::Server server;
  server.Get("/stream.ts", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(bytes, "video/mp2t");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_url = "http://127.0.0.1:" + std::to_string(port) + "/stream.ts";

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_ours_ms.empty()) {
    std::printf("URL to playing: ours %.1f ms, mpv %.1f ms (medians of %zu); ratio %.2f (goal <= 1.0)\n",
                median(g_ours_ms), median(g_mpv_ms), g_ours_ms.size(),
                median(g_ours_ms) / median(g_mpv_ms));
  }
  server.stop();
  serving.join();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
