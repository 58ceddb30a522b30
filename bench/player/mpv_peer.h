#pragma once
// What both player benchmarks need beside their own measures: starting a
// process quietly or to its end with what it printed, one running mpv driven
// over its JSON IPC socket, the streams served on a local port, and printing a
// row of medians with the quartiles of the pairs' ratios.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench_player {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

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

struct Finished {
  double wall_ms;  // from the spawn until the process ended
  std::string output;
  bool exited_ok;
};

// Runs the process to its end, reading its standard output (standard error too
// with `errors_too`).
inline std::optional<Finished> run_to_end(std::vector<std::string> args, bool errors_too = false) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const auto t0 = Clock::now();
  const pid_t pid = spawn(std::move(args), out[1], errors_too);
  close(out[1]);
  Finished f{0, {}, false};
  char b[4096];
  ssize_t n;
  while (pid > 0 && (n = read(out[0], b, sizeof b)) > 0) f.output.append(b, size_t(n));
  close(out[0]);
  if (pid < 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  f.wall_ms = ms_since(t0);
  f.exited_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return f;
}

// One running mpv, started idle with the arguments given, driven over its JSON
// IPC socket; ended when this is destroyed.
class MpvIpc {
 public:
  bool start(std::vector<std::string> args, const std::string& socket_path) {
    args.push_back("--idle=yes");
    args.push_back("--input-ipc-server=" + socket_path);
    pid_ = spawn(std::move(args));
    if (pid_ < 0) return false;
    fd_ = connect_ipc(socket_path);
    return fd_ >= 0;
  }
  ~MpvIpc() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool load(const std::string& url) {
    const std::string cmd = "{\"command\":[\"loadfile\",\"" + url + "\",\"replace\"]}\n";
    return write(fd_, cmd.data(), cmd.size()) == ssize_t(cmd.size());
  }
  // Reads mpv's messages until the event named comes; false when the socket ends first.
  bool wait_for_event(const std::string& event) {
    const std::string wanted = "\"" + event + "\"";
    for (;;) {
      const auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        const std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (line.find(wanted) != std::string::npos) return true;
        continue;
      }
      char b[4096];
      const ssize_t n = read(fd_, b, sizeof b);
      if (n <= 0) return false;
      buf_.append(b, size_t(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buf_;
};

// The streams, served over HTTP on a loopback port the kernel picks, from a thread
// of their own until this is destroyed.
class StreamServer {
 public:
  StreamServer(const std::string& pattern, httplib::Server::Handler handler) {
    server_.Get(pattern, std::move(handler));
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StreamServer() {
    server_.stop();
    serving_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread serving_;
};

// mpv's own player with the options the embedded player sets, as far as mpv's own
// player has them (src/platform/player/media_player.cpp); each benchmark adds its --vo.
inline std::vector<std::string> mpv_base_args() {
  return {"mpv",
          "--no-config",
          "--really-quiet",
          "--load-scripts=no",
          "--osc=no",
          "--ytdl=no",
          "--load-stats-overlay=no",
          "--load-osd-console=no",
          "--load-auto-profiles=no",
          "--hwdec=no",
          "--ao=null"};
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
