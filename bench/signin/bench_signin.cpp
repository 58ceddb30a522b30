// Sign-in to the main window, as a person makes it: the client's own
// executable (ZOLVA), in a program folder of its own, against the stand-in
// service run here, on the X server in $DISPLAY. The account and password are
// typed and 登录 is clicked through xdotool; the clock runs from the click
// until the client's first paint of the main window, its channel tree
// filled (the client reports that moment and its own peak memory under
// ZOLVA_BENCH_REPORT, with the moment it received the click). Then the tree's first category is opened by a double
// click and its first channel clicked: that click until the player's first
// picture, and the longest the GUI thread did not answer from the main
// window's paint until that picture. Each sign-in is paired with one
// mdb-export of the channel table (its anchor), interleaved, per database;
// so is a sign-in with the account saved, clicked as soon as the login window
// shows (while the channel database is still being read):
//
//   bench_signin PAIRS ZOLVA MEDIA DB...
//
// prints for each database of N channels
//   ROW signin_N <ours ms> <mdb-export ms> <ratio> <pairs> <ratio quartiles>
//   ROW signin_N_at_once ...                                      (clicked at once)
//   ROW signin_first_channel_N <click to first picture ms> ...   (against 20,000 channels')
//   ROW signin_stall_N <longest GUI-thread gap ms> ...            (against 50 ms)
//   MEM signin_N <client peak MB at the main window> <mdb-export peak MB>
//   MEM signin_login_window <client peak MB at the login window> 0
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/settings_store.h"
#include "standin/service.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_signin: %s\n", what.c_str());
  std::exit(1);
}

long long now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

pid_t spawn(const std::vector<std::string>& cmd, const std::string& dir, const std::vector<std::string>& env_extra,
            const std::string& out = "/dev/null") {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group, ended whole
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.push_back(*e);
  for (const auto& e : env_extra) env_store.push_back(e);
  std::vector<char*> argv, envp;
  for (const auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), envp.data()) != 0) fail("cannot start " + cmd[0]);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return status;
}

std::string run_output(const std::vector<std::string>& cmd, const std::string& tmp) {
  int status = wait_for(spawn(cmd, "", {}, tmp));
  std::ifstream in(tmp);
  std::stringstream s;
  s << in.rdbuf();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return s.str();
}

void xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> cmd{"xdotool"};
  cmd.insert(cmd.end(), args.begin(), args.end());
  int status = wait_for(spawn(cmd, "", {}));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("xdotool failed");
}

// The report line that starts with `tag`, once the client has written it.
std::vector<long long> report_line(const std::string& file, const std::string& tag, pid_t client, int timeout_ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < until) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string t;
      words >> t;
      if (t != tag) continue;
      std::vector<long long> v;
      for (long long x; words >> x;) v.push_back(x);
      return v;
    }
    int status;
    if (waitpid(client, &status, WNOHANG) == client) fail("the client ended before its " + tag + " report");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(-client, SIGKILL);
  wait_for(client);
  fail("no " + tag + " report within " + std::to_string(timeout_ms) + " ms");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double quartile(std::vector<double> v, int q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * size_t(q) / 4)];
}

struct Run {
  double signin_ms = 0, click_ms = 0, gap_ms = 0, main_mb = 0, login_mb = 0;
  long items = 0;
};

struct Folder {
  fs::path dir;
  std::string report;
};

Folder make_folder(const fs::path& exe, const standin::Service& svc, const std::string& chat_host) {
  Folder f;
  f.dir = fs::temp_directory_path() / ("zolva-signin-" + std::to_string(getpid()));
  fs::remove_all(f.dir);
  for (const char* sub : {"Information", "Configuration file", "录像"}) fs::create_directories(f.dir / sub);
  // The executable as it ships, in a folder of its own (the program's folder is its executable's).
  for (const fs::path& file : {exe, exe.parent_path() / "zolva_web_views.so"}) {
    if (!fs::exists(file)) continue;
    std::error_code ec;
    fs::create_hard_link(file, f.dir / file.filename(), ec);
    if (ec) fs::copy_file(file, f.dir / file.filename());
  }
  std::ofstream(f.dir / "zolva.conf") << "service_base_url = " << svc.base_url() << "\n"
                                      << "product_site_root = " << svc.site_url() << "\n"
                                      << "chat_host = " << chat_host << "\n"
                                      << "chat_connect_timeout_ms = 300\n";
  // The local channel database is the service's own version: no update at sign-in.
  app::write_settings_value((f.dir / "Configuration file" / "Local version.ini").string(), app::settings_password(),
                            "xingxi", "版本", "20261201");
  f.report = (f.dir / "report.txt").string();
  return f;
}

// `at_once`: the account and password saved (记住密码), 登录 clicked as soon as
// the login window shows, while the database read it starts is still under way.
Run sign_in(const Folder& f, const fs::path& db, const std::string& tmp, bool at_once) {
  fs::copy_file(db, f.dir / "Tv.dll", fs::copy_options::overwrite_existing);
  fs::remove(f.report);
  const std::string key = app::settings_password(), info = (f.dir / "Information").string();
  if (at_once) {
    app::write_settings_value(info + "/Account.ini", key, "xingxi", "zhanghao", "abc");
    app::write_settings_value(info + "/Password.ini", key, "xingxi", "mima", "secret");
    app::write_settings_value(info + "/Save.ini", key, "peizhi", "baocun", "真");
  } else {
    fs::remove(info + "/Password.ini");
    fs::remove(info + "/Save.ini");
  }
  pid_t client = spawn({(f.dir / "zolva").string()}, f.dir.string(), {"ZOLVA_BENCH_REPORT=" + f.report});
  Run r;
  auto login = report_line(f.report, "login", client, 30000);
  r.login_mb = login.size() > 1 ? double(login[1]) / 1024 : 0;
  if (const char* keep = std::getenv("BENCH_SIGNIN_SMAPS"))
    std::ofstream(std::string(keep) + ".login") << std::ifstream("/proc/" + std::to_string(client) + "/smaps").rdbuf();
  std::string wid = run_output({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^ZOLVA网络电视8$"}, tmp);
  wid = wid.substr(0, wid.find('\n'));
  if (wid.empty()) fail("no login window on the X server");
  // The places of the account and password boxes and of 登录 in the login window.
  // (xdotool's "type" takes every word after it as text: one call each.)
  if (!at_once) {
    // Whatever the boxes hold (a saved account) is replaced.
    xdotool({"mousemove", "--window", wid, "100", "87", "click", "1", "key", "ctrl+a", "BackSpace"});
    xdotool({"type", "--delay", "0", "abc"});
    xdotool({"mousemove", "--window", wid, "100", "132", "click", "1", "key", "ctrl+a", "BackSpace"});
    xdotool({"type", "--delay", "0", "secret"});
  }
  xdotool({"mousemove", "--window", wid, "120", "164"});
  if (!at_once) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long long clicked = now_ns();
  xdotool({"click", "1"});
  auto main = report_line(f.report, "main", client, 30000);
  if (main.size() < 7) fail("short main report");
  // From the click as the client received it; xdotool's own start is no part of it.
  auto click = report_line(f.report, "click", client, 1000);
  if (click.empty() || click[0] < clicked) fail("no click report");
  r.signin_ms = double(main[0] - click[0]) / 1e6;
  if (const char* keep = std::getenv("BENCH_SIGNIN_SMAPS"))
    std::ofstream(keep) << std::ifstream("/proc/" + std::to_string(client) + "/smaps").rdbuf();
  r.main_mb = double(main[1]) / 1024;
  r.items = long(main[3]);
  if (r.items == 0 || main[6] <= 0) fail("the main window's tree is empty");
  // Open the first category (double click), then click its first channel.
  const std::string x = std::to_string(main[4]), y = std::to_string(main[5]);
  const std::string y_channel = std::to_string(main[5] + main[6]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  xdotool({"mousemove", x, y, "click", "--repeat", "2", "--delay", "60", "1", "mousemove", x, y_channel});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const long long channel = now_ns();
  xdotool({"click", "1"});
  auto frame = report_line(f.report, "frame", client, 30000);
  if (frame.size() < 4) fail("short frame report");
  r.click_ms = double(frame[0] - channel) / 1e6;
  r.gap_ms = double(frame[3]) / 1000;
  wait_for(client);
  kill(-client, SIGKILL);  // anything the client left in its group
  return r;
}

double anchor_ms(const fs::path& db) {
  const auto t0 = Clock::now();
  int status = wait_for(spawn({"mdb-export", db.string(), "电视列表"}, "", {}));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("mdb-export failed");
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// mdb-export's own peak: GNU time's report, whose own few MB are below it (the
// peak a child inherits is its parent's at the fork, not added to its own).
double anchor_mb(const fs::path& db, const std::string& tmp) {
  std::string out =
      run_output({"/usr/bin/time", "-f", "%M", "-o", tmp + ".time", "mdb-export", db.string(), "电视列表"}, tmp);
  std::ifstream in(tmp + ".time");
  long kb = 0;
  in >> kb;
  return double(kb) / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: bench_signin PAIRS ZOLVA MEDIA DB...\n");
    return 2;
  }
  if (!std::getenv("DISPLAY")) fail("no X server in DISPLAY");
  const int pairs = std::max(1, std::atoi(argv[1]));
  const fs::path exe = fs::absolute(argv[2]);
  std::vector<fs::path> dbs(argv + 4, argv + argc);

  standin::Service svc;
  svc.start("127.0.0.1", 0);
  svc.set_account("abc", "secret");
  svc.set_media_file(fs::absolute(argv[3]).string());
  // Chat: an address of the loopback net where nothing listens, so its ports refuse at once.
  std::random_device rd;
  const std::string chat_host = "127.113." + std::to_string(rd() % 250 + 2) + "." + std::to_string(rd() % 250 + 2);
  Folder f = make_folder(exe, svc, chat_host);
  const std::string tmp = (f.dir / "out.txt").string();

  std::vector<std::vector<Run>> runs(dbs.size()), at_once(dbs.size());
  std::vector<std::vector<double>> anchors(dbs.size());
  for (size_t d = 0; d < dbs.size(); ++d) {  // warm-up of each
    sign_in(f, dbs[d], tmp, false);
    anchor_ms(dbs[d]);
  }
  for (int i = 0; i < pairs; ++i)
    for (size_t d = 0; d < dbs.size(); ++d) {
      runs[d].push_back(sign_in(f, dbs[d], tmp, false));
      anchors[d].push_back(anchor_ms(dbs[d]));
      at_once[d].push_back(sign_in(f, dbs[d], tmp, true));
    }
  auto col = [](const std::vector<Run>& rs, double Run::*m) {
    std::vector<double> v;
    for (const Run& r : rs) v.push_back(r.*m);
    return v;
  };
  auto size_of = [&](size_t d) {
    const std::string stem = dbs[d].stem().string();
    return stem.substr(std::min(stem.size(), stem.find_first_of("0123456789")));
  };
  // The first channel click is compared with the same click at 20,000 channels (else the first database's).
  size_t base_db = 0;
  for (size_t d = 0; d < dbs.size(); ++d)
    if (size_of(d) == "20000") base_db = d;
  std::vector<double> first_clicks = col(runs[base_db], &Run::click_ms);
  for (size_t d = 0; d < dbs.size(); ++d) {
    const long n = runs[d][0].items;
    const std::string size = size_of(d);
    for (auto* rs : {&runs[d], &at_once[d]}) {
      std::vector<double> ratios;
      for (int i = 0; i < pairs; ++i) ratios.push_back((*rs)[size_t(i)].signin_ms / anchors[d][size_t(i)]);
      std::printf("ROW signin_%s%s %.2f %.2f %.3f %d %.3f %.3f\n", size.c_str(), rs == &runs[d] ? "" : "_at_once",
                  median(col(*rs, &Run::signin_ms)), median(anchors[d]), median(ratios), pairs, quartile(ratios, 1),
                  quartile(ratios, 3));
    }
    const double click = median(col(runs[d], &Run::click_ms)), base = median(first_clicks);
    std::printf("ROW signin_first_channel_%s %.2f %.2f %.3f %d\n", size.c_str(), click, base, click / base, pairs);
    const double gap = median(col(runs[d], &Run::gap_ms));
    std::printf("ROW signin_stall_%s %.2f 50.00 %.3f %d\n", size.c_str(), gap, gap / 50, pairs);
    std::printf("MEM signin_%s_main_window %.1f %.1f\n", size.c_str(), median(col(runs[d], &Run::main_mb)),
                anchor_mb(dbs[d], tmp));
    std::printf("INFO signin_%s items %ld\n", size.c_str(), n);
  }
  std::vector<double> login;
  for (const auto& rs : runs)
    for (const Run& r : rs) login.push_back(r.login_mb);
  std::printf("MEM signin_login_window %.1f 0\n", median(login));
  std::fflush(nullptr);
  svc.stop();
  fs::remove_all(f.dir);
  return 0;
}
