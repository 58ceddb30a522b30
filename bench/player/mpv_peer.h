#pragma once
// What both player benchmarks need beside their own measures: starting a
// process quietly, reaching a running mpv's JSON IPC socket, and printing a
// row of medians with the quartiles of the pairs' ratios.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace bench_player {

// Standard output goes to `out` when given (standard error too with
// `errors_too`), else nowhere; standard input reads nothing.
inline pid_t spawn(std::vector<std::string> args, int out = -1, bool errors_too = false) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0)
    posix_spawn_file_actions_adddup2(&fa, out, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (out >= 0 && errors_too)
    posix_spawn_file_actions_adddup2(&fa, out, 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Connects to the IPC socket of an mpv just started, which makes it in its own
// time: tries for up to 5 s. Returns the socket, or -1.
inline int connect_ipc(const std::string& socket_path) {
  for (int i = 0; i < 500; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "ROW name ours theirs ratio pairs lower-quartile upper-quartile" of the pairs' ratios.
inline void row(const char* name, const std::vector<double>& ours, const std::vector<double>& theirs) {
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) ratios.push_back(ours[i] / theirs[i]);
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  std::printf("ROW %s %.2f %.2f %.3f %zu %.3f %.3f\n", name, median(ours), median(theirs), median(ratios), n,
              n ? ratios[n / 4] : 0.0, n ? ratios[std::min(n - 1, 3 * n / 4)] : 0.0);
}

}  // namespace bench_player
