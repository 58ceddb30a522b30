// 50 MB from the loopback stand-in's vendor address: a download object (worker thread,
// notifications carried to a GUI-thread loop, file written as it arrives) against
// `curl -s -o` of the same address. Pairs take turns, each run into a fresh file; the
// medians and their ratio are printed, with the longest the GUI thread spent in start()
// and in one notification call (its only work for a download), and the longest gap
// between two turns of a GUI loop that ticks every millisecond meanwhile.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/download/download.h"
#include "standin/service.h"
#include "standin/updates.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int64_t kSize = 50LL * 1024 * 1024;
constexpr int kPairs = 9;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Gui {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> calls;
  double longest_call_ms = 0;
  double longest_start_ms = 0;  // start() runs on the GUI thread too
  double longest_gap_ms = 0;    // between two turns of a loop that turns every 1 ms
  std::function<void()> tick;   // what a 1 ms timer does on each turn

  platform::Poster poster() {
    return [this](std::function<void()> c) {
      std::lock_guard lock(mu);
      calls.push_back(std::move(c));
      cv.notify_one();
    };
  }
  // A GUI loop: posted calls as they come, and a tick at least every millisecond; the
  // longest gap between two turns is the longest the GUI thread could not answer.
  void run_until(const bool& done) {
    auto last_turn = Clock::now();
    while (!done) {
      std::function<void()> c;
      {
        std::unique_lock lock(mu);
        cv.wait_for(lock, std::chrono::milliseconds(1), [&] { return !calls.empty(); });
        if (!calls.empty()) {
          c = std::move(calls.front());
          calls.pop_front();
        }
      }
      longest_gap_ms = std::max(longest_gap_ms, ms_since(last_turn));
      last_turn = Clock::now();
      if (tick) tick();
      if (!c) continue;
      auto t = Clock::now();
      c();
      longest_call_ms = std::max(longest_call_ms, ms_since(t));
    }
  }
};

double with_object(const std::string& url, const std::string& file, Gui& gui, int& notifications, bool& ok) {
  platform::DownloadObject object(gui.poster());
  platform::TransferParams p;
  bool done = false;
  notifications = 0;
  platform::store_plugin_fields(p, url, file, 200,
                                [&](const platform::TransferEvent& e) {
                                  ++notifications;
                                  object.bytes_done();
                                  if (e.kind == platform::TransferEventKind::ended) {
                                    done = true;
                                    ok = e.complete();
                                  }
                                  return 0;
                                },
                                {});
  // What the upgrade window's poll does: bytes done and the size of the file on disk.
  gui.tick = [&] {
    object.bytes_done();
    std::error_code ec;
    (void)fs::file_size(file, ec);
  };
  auto t = Clock::now();
  object.start(p);
  gui.longest_start_ms = std::max(gui.longest_start_ms, ms_since(t));
  gui.run_until(done);
  const double ms = ms_since(t);
  gui.tick = nullptr;
  return ms;
}

double with_curl(const std::string& url, const std::string& file, bool& ok) {
  std::vector<std::string> args = {"curl", "-s", "-f", "-o", file, url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto t = Clock::now();
  pid_t pid;
  int status = 0;
  ok = posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
       WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ms_since(t);
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("zolva-bench-updates-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    std::mt19937_64 rng(3);
    std::vector<uint64_t> block(kSize / 8);
    for (auto& w : block) w = rng();
    std::ofstream(dir / "QvodSetup3.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(kSize));
  }
  standin::Service svc;
  svc.start();  // a loopback port of its own
  standin::updates(svc).set_vendor_file((dir / "QvodSetup3.exe").string());
  const std::string url = svc.base_url() + standin::kVendorPath;

  Gui gui;
  std::vector<double> object_ms, curl_ms;
  int notifications = 0;
  for (int i = 0; i < kPairs + 1; ++i) {  // the first pair warms the page cache
    fs::path a = dir / "object.exe", b = dir / "curl.exe";
    fs::remove(a);
    fs::remove(b);
    bool ok_a = false, ok_b = false;
    double ta, tb;
    if (i % 2) {
      tb = with_curl(url, b.string(), ok_b);
      ta = with_object(url, a.string(), gui, notifications, ok_a);
    } else {
      ta = with_object(url, a.string(), gui, notifications, ok_a);
      tb = with_curl(url, b.string(), ok_b);
    }
    if (!ok_a || !ok_b || fs::file_size(a) != kSize || fs::file_size(b) != kSize) {
      std::fprintf(stderr, "bench_updates: a download failed (object %d, curl %d)\n", ok_a, ok_b);
      return 1;
    }
    if (i == 0) continue;
    object_ms.push_back(ta);
    curl_ms.push_back(tb);
  }
  double mo = median(object_ms), mc = median(curl_ms);
  std::printf("50 MB loopback download, median of %d interleaved pairs\n", kPairs);
  std::printf("  download object : %8.1f ms (%d notifications)\n", mo, notifications);
  std::printf("  GUI thread      : longest start() %.3f ms, longest notification call %.3f ms\n",
              gui.longest_start_ms, gui.longest_call_ms);
  std::printf("  GUI loop        : longest gap between 1 ms turns %.3f ms\n", gui.longest_gap_ms);
  std::printf("  curl -o         : %8.1f ms\n", mc);
  std::printf("  ratio           : %8.2fx\n", mo / mc);
  svc.stop();
  fs::remove_all(dir);
  return 0;
}
