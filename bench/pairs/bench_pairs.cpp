// Runs two commands in turn, A B A B ..., each a fresh process, after one
// warm-up of each, and prints the medians and the median of the pairwise
// ratios A/B (wall time from spawn to exit, peak memory). A may also print
// "METRIC <name> <ms>" lines on its standard output, times it took inside;
// each becomes a row of its own against B's wall time, in place of A's own wall time.
//
//   bench_pairs NAME RUNS -- A [ARG ...] -- B [ARG ...]
//
// Output lines: "ROW <name> <A ms> <B ms> <ratio> <pairs>", "MEM <name> <A MB> <B MB>".
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Result {
  double wall_ms = 0;
  double peak_mb = 0;
  std::map<std::string, double> metrics;
};

Result run(const std::vector<std::string>& cmd) {
  int out[2];
  if (pipe(out) != 0) std::exit(2);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", 0, 0);
  std::vector<char*> argv;
  for (const auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Result r;
  pid_t pid;
  const auto t0 = std::chrono::steady_clock::now();
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  r.peak_mb = double(ru.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
    std::exit(3);
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tag, name;
    double ms;
    if (words >> tag >> name >> ms && tag == "METRIC") r.metrics[name] = ms;
  }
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
