// Runs two commands in turn, A B A B ..., each a fresh process, after one
// warm-up of each, and prints the medians and the median of the pairwise
// ratios A/B (wall time from spawn to exit, peak memory). A may also print
// "METRIC <name> <ms>" lines on its standard output, times it took inside;
// each becomes a row of its own against B's metric of that name, or else B's
// wall time, in place of A's own wall time. Each command finds the time of its
// spawn, on its steady clock, in BENCH_SPAWN_MONOTONIC_NS (nanoseconds).
//
// Peak memory is the command's own: its VmHWM read at its exit stop (ptrace,
// PTRACE_O_TRACEEXIT), while its memory is still mapped. rusage cannot give
// it: a spawned child's ru_maxrss keeps the high-water mark of the address
// space it had before exec, which is ours (vfork) or a copy of ours (fork).
//
// With --mapped, each side's time from spawn until the X server maps its
// first top-level window (a MapNotify on the root of $DISPLAY) is a row too,
// "<name>/mapped", against the other side's own mapped time.
//
//   bench_pairs [--mapped] NAME RUNS -- A [ARG ...] -- B [ARG ...]
//
// A command that has not ended after BENCH_COMMAND_TIMEOUT_S seconds (120 by
// default) is killed and the run fails, so that one hung run cannot hold up
// the whole benchmark.
//
// Output lines: "ROW <name> <A ms> <B ms> <ratio> <pairs> <lower> <upper quartile of the ratios>",
// "MEM <name> <A MB> <B MB>".
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
  double wall_ms = 0;
  double mapped_ms = 0;
  double peak_mb = 0;
  std::map<std::string, double> metrics;
};

// The first top-level map on the X server since arm(), as seen by a thread of
// its own that waits on the server's events.
class MapWatch {
 public:
  bool start() {
    int screen_number = 0;
    conn_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(conn_)) return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_, it.data->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(conn_);
    thread_ = std::thread([this] {
      while (xcb_generic_event_t* e = xcb_wait_for_event(conn_)) {
        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY &&
            !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect) {
          const long long now = Clock::now().time_since_epoch().count();
          long long none = 0;
          if (armed_) first_.compare_exchange_strong(none, now);
        }
        std::free(e);
      }
    });
    thread_.detach();
    return true;
  }
  void arm() {
    first_ = 0;
    armed_ = true;
  }
  // Milliseconds from t0 to the first map, or -1 when none came.
  double since(Clock::time_point t0) {
    armed_ = false;
    const long long at = first_;
    if (at == 0) return -1;
    return std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(at)) - t0).count();
  }

 private:
  xcb_connection_t* conn_ = nullptr;
  std::thread thread_;
  std::atomic<bool> armed_{false};
  std::atomic<long long> first_{0};
};

MapWatch* g_maps = nullptr;  // with --mapped

// The "VmHWM:" line of /proc/PID/status, in kB; -1 when it cannot be read.
long vm_hwm_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

Result run(const std::vector<std::string>& cmd) {
  // The output goes to an in-memory file, read after the exit: a pipe could
  // fill while the child sits in a ptrace stop that we have not yet answered.
  const int out = memfd_create("bench_pairs_out", MFD_CLOEXEC);
  if (out < 0) std::exit(2);
  std::vector<char*> argv;
  for (const auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Result r;
  if (g_maps) g_maps->arm();
  const auto t0 = Clock::now();
  // A command that times itself can count from its spawn: our clock is its clock.
  std::string spawn_at =
      "BENCH_SPAWN_MONOTONIC_NS=" +
      std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count());
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "BENCH_SPAWN_MONOTONIC_NS=", 25) != 0) envp.push_back(*e);
  envp.push_back(spawn_at.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) std::exit(2);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  // Kills the command when it outlives its time limit; the main loop then sees it end.
  const char* limit_text = std::getenv("BENCH_COMMAND_TIMEOUT_S");
  const int limit_s = limit_text && std::atoi(limit_text) > 0 ? std::atoi(limit_text) : 120;
  std::mutex watch_mutex;
  std::condition_variable watch_done;
  bool ended = false;
  std::atomic<bool> timed_out{false};
  std::thread watchdog([&] {
    std::unique_lock lock(watch_mutex);
    if (!watch_done.wait_for(lock, std::chrono::seconds(limit_s), [&] { return ended; })) {
      timed_out = true;
      kill(pid, SIGKILL);
    }
  });
  int status = 0;
  long hwm_kb = -1;
  bool first_stop = true;
  for (;;) {
    if (waitpid(pid, &status, 0) != pid) {
      if (errno == EINTR) continue;
      std::exit(2);
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int deliver = 0;
    if (first_stop && WSTOPSIG(status) == SIGTRAP) {
      // The stop after exec: from here on, stop it again at its exit. Its
      // own later execs (a wrapper script) stop as events, not as SIGTRAP.
      first_stop = false;
      ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      hwm_kb = vm_hwm_kb(pid);
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      // a new program in the same process: its peak starts again, as it should
    } else {
      deliver = WSTOPSIG(status);  // the child's own signal, passed on
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  r.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  {
    std::lock_guard lock(watch_mutex);
    ended = true;
  }
  watch_done.notify_one();
  watchdog.join();
  if (timed_out) {
    std::fprintf(stderr, "%s did not end within %d s: killed\n", argv[0], limit_s);
    std::exit(3);
  }
  if (g_maps) {
    // The map event may still be on its way to our watcher.
    for (int i = 0; i < 200 && (r.mapped_ms = g_maps->since(t0)) < 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (r.mapped_ms < 0) {
      std::fprintf(stderr, "%s mapped no window\n", argv[0]);
      std::exit(3);
    }
  }
  r.peak_mb = double(hwm_kb) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
    std::exit(3);
  }
  if (hwm_kb < 0) {
    std::fprintf(stderr, "%s: no peak memory read at its exit\n", argv[0]);
    std::exit(3);
  }
  // Only the METRIC lines are kept, so that our own memory stays small.
  lseek(out, 0, SEEK_SET);
  FILE* text = fdopen(out, "r");
  if (!text) std::exit(2);
  char* line = nullptr;
  size_t cap = 0;
  while (getline(&line, &cap, text) > 0) {
    if (std::strncmp(line, "METRIC ", 7) != 0) continue;
    std::istringstream words(line);
    std::string tag, name;
    double ms;
    if (words >> tag >> name >> ms) r.metrics[name] = ms;
  }
  std::free(line);
  std::fclose(text);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--mapped") {
    args.erase(args.begin());
    // Never destroyed: its thread waits on the server until the process ends.
    g_maps = new MapWatch;
    if (!g_maps->start()) {
      std::fprintf(stderr, "bench_pairs --mapped: cannot connect to the X server\n");
      return 2;
    }
  }
  auto sep = std::find(args.begin(), args.end(), "--");
  auto sep2 = sep == args.end() ? args.end() : std::find(sep + 1, args.end(), "--");
  if (args.size() < 2 || sep - args.begin() != 2 || sep2 == args.end() || sep2 == sep + 1 || sep2 + 1 == args.end()) {
    std::fprintf(stderr, "usage: bench_pairs [--mapped] NAME RUNS -- A [ARG ...] -- B [ARG ...]\n");
    return 2;
  }
  const std::string name = args[0];
  const int runs = std::max(1, std::atoi(args[1].c_str()));
  const std::vector<std::string> a(sep + 1, sep2), b(sep2 + 1, args.end());

  run(a);
  run(b);
  std::vector<Result> ra, rb;
  for (int i = 0; i < runs; ++i) {
    ra.push_back(run(a));
    rb.push_back(run(b));
  }
  auto column = [](const std::vector<Result>& rs, auto get) {
    std::vector<double> v;
    for (const Result& r : rs) v.push_back(get(r));
    return v;
  };
  auto wall = [](const Result& r) { return r.wall_ms; };
  auto row = [&](const std::string& label, auto get_a, auto get_b) {
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) ratios.push_back(get_a(ra[size_t(i)]) / get_b(rb[size_t(i)]));
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    std::printf("ROW %s %.2f %.2f %.3f %d %.3f %.3f\n", label.c_str(), median(column(ra, get_a)),
                median(column(rb, get_b)), median(ratios), runs, ratios[n / 4], ratios[std::min(n - 1, 3 * n / 4)]);
  };
  // A command that times itself may also wait on purpose: then its own figures are the rows.
  if (ra[0].metrics.empty()) row(name, wall, wall);
  if (g_maps) row(name + "/mapped", [](const Result& r) { return r.mapped_ms; }, [](const Result& r) { return r.mapped_ms; });
  for (const auto& [metric, _] : ra[0].metrics)
    row(
        name + "/" + metric,
        [m = metric](const Result& r) {
          auto it = r.metrics.find(m);
          return it == r.metrics.end() ? 0.0 : it->second;
        },
        [m = metric, b_has = rb[0].metrics.count(metric) > 0](const Result& r) {
          auto it = r.metrics.find(m);
          return !b_has ? r.wall_ms : it == r.metrics.end() ? 0.0 : it->second;
        });
  std::printf("MEM %s %.1f %.1f\n", name.c_str(), median(column(ra, [](const Result& r) { return r.peak_mb; })),
              median(column(rb, [](const Result& r) { return r.peak_mb; })));
  return 0;
}
