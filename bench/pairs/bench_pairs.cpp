// Runs two commands in turn, A B A B ..., each a fresh process, after one
// warm-up of each, and prints the medians and the median of the pairwise
// ratios A/B (wall time from spawn to exit, peak memory). A may also print
// "METRIC <name> <ms>" lines on its standard output, times it took inside;
// each becomes a row of its own against B's wall time, in place of A's own wall time.
//
// Peak memory is the command's own: its VmHWM read at its exit stop (ptrace,
// PTRACE_O_TRACEEXIT), while its memory is still mapped. rusage cannot give
// it: a spawned child's ru_maxrss keeps the high-water mark of the address
// space it had before exec, which is ours (vfork) or a copy of ours (fork).
//
//   bench_pairs NAME RUNS -- A [ARG ...] -- B [ARG ...]
//
// Output lines: "ROW <name> <A ms> <B ms> <ratio> <pairs>", "MEM <name> <A MB> <B MB>".
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Result {
  double wall_ms = 0;
  double peak_mb = 0;
  std::map<std::string, double> metrics;
};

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
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) std::exit(2);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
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
  r.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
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
  auto sep = std::find(args.begin(), args.end(), "--");
  auto sep2 = sep == args.end() ? args.end() : std::find(sep + 1, args.end(), "--");
  if (args.size() < 2 || sep - args.begin() != 2 || sep2 == args.end() || sep2 == sep + 1 || sep2 + 1 == args.end()) {
    std::fprintf(stderr, "usage: bench_pairs NAME RUNS -- A [ARG ...] -- B [ARG ...]\n");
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
  auto row = [&](const std::string& label, auto get_a) {
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) ratios.push_back(get_a(ra[size_t(i)]) / rb[size_t(i)].wall_ms);
    std::printf("ROW %s %.2f %.2f %.3f %d\n", label.c_str(), median(column(ra, get_a)),
                median(column(rb, [](const Result& r) { return r.wall_ms; })), median(ratios), runs);
  };
  // A command that times itself may also wait on purpose: then its own figures are the rows.
  if (ra[0].metrics.empty()) row(name, [](const Result& r) { return r.wall_ms; });
  for (const auto& [metric, _] : ra[0].metrics)
    row(name + "/" + metric, [m = metric](const Result& r) {
      auto it = r.metrics.find(m);
      return it == r.metrics.end() ? 0.0 : it->second;
    });
  std::printf("MEM %s %.1f %.1f\n", name.c_str(), median(column(ra, [](const Result& r) { return r.peak_mb; })),
              median(column(rb, [](const Result& r) { return r.peak_mb; })));
  return 0;
}
