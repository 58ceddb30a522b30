// The process snapshot and process end on real processes: children started
// from a copy of sleep under a chosen file name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/toolhelp/toolhelp.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace platform::toolhelp;

class Toolhelp : public ::testing::Test {
 protected:
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // Starts sleep from a copy named `name`; argv[0] is a different word, so a
  // name taken from argv[0] instead of the executable would show.
  pid_t start(const std::string& name) {
    const fs::path exe = dir_.path() / name;
    if (!fs::exists(exe)) fs::copy_file("/bin/sleep", exe);
    char arg0[] = "not-the-name";
    char arg1[] = "60";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    children_.push_back(pid);
    // Until exec is done /proc shows the test's own executable.
    for (int i = 0; i < 500 && exe_of(pid) != exe; ++i) usleep(2000);
    return pid;
  }

  // Starts /bin/sleep under the argv[0] `name`, as `exec -a name sleep` does.
  pid_t start_calling_itself(const std::string& name) {
    std::string arg0 = name;
    char arg1[] = "60";
    char* argv[] = {arg0.data(), arg1, nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    children_.push_back(pid);
    for (int i = 0; i < 500 && exe_of(pid).filename() != "sleep"; ++i) usleep(2000);
    return pid;
  }

  static fs::path exe_of(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  }

  int reap(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    std::erase(children_, pid);
    return status;
  }

  testing_support::TempDir dir_{"zolva-toolhelp"};
  std::vector<pid_t> children_;
};

// Names carry this test's process id: tests run in parallel, and other tests
// start programs under the client's own name.
std::string named(const std::string& stem, const std::string& ext) {
  return stem + "-" + std::to_string(getpid()) + ext;
}

struct Walk {
  std::vector<PROCESSENTRY32> entries;
  bool closed = false;
};

Walk walk() {
  Walk w;
  const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  EXPECT_NE(snap, INVALID_HANDLE_VALUE);
  PROCESSENTRY32 e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32First(snap, &e); ok; ok = Process32Next(snap, &e)) w.entries.push_back(e);
  w.closed = CloseHandle(snap) == 1;
  return w;
}

// The first process whose name equals `name` byte for byte, as the
// terminator window compares.
std::optional<PROCESSENTRY32> find_exact(const std::string& name) {
  for (const PROCESSENTRY32& e : walk().entries)
    if (name == e.szExeFile) return e;
  return std::nullopt;
}

TEST_F(Toolhelp, ChildUnderChosenNameIsFoundOpenedAndKilled) {
  const std::string name = named("ZOLVA8", ".exe");
  const pid_t pid = start(name);
  const Walk w = walk();
  EXPECT_TRUE(w.closed);
  ASSERT_GT(w.entries.size(), 2u);
  EXPECT_EQ(w.entries[0].th32ProcessID, static_cast<DWORD>(getpid())) << "this process first";
  for (size_t i = 2; i < w.entries.size(); ++i)
    EXPECT_LT(w.entries[i - 1].th32ProcessID, w.entries[i].th32ProcessID) << "then ascending ids";

  const auto found = find_exact(name);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->th32ProcessID, static_cast<DWORD>(pid));
  EXPECT_EQ(found->th32ParentProcessID, static_cast<DWORD>(getpid()));
  EXPECT_EQ(found->cntThreads, 1u);
  // The test itself is listed under its executable's file name too (ctest may run
  // other copies of this executable at the same time, so look for this one's id).
  const std::string self_name = fs::read_symlink("/proc/self/exe").filename().string();
  bool self_listed = false;
  for (const PROCESSENTRY32& e : walk().entries)
    if (self_name == e.szExeFile && e.th32ProcessID == static_cast<DWORD>(getpid())) self_listed = true;
  EXPECT_TRUE(self_listed);

  const HANDLE h = OpenProcess(PROCESS_TERMINATE, 0, found->th32ProcessID);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(TerminateProcess(h, 0), 1);
  const int status = reap(pid);
  // No exit code can be given to another process here: it dies of SIGKILL.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(CloseHandle(h), 1);
  EXPECT_EQ(CloseHandle(h), 0) << "a handle closes once";
  EXPECT_FALSE(find_exact(name));
}

TEST_F(Toolhelp, NamesLongerThanCommAndDifferingInCaseStayApart) {
  const pid_t other_case = start(named("Zolva8", ".EXE"));
  const std::string long_name = named("a-program-name-longer-than-fifteen", ".exe");
  const pid_t long_pid = start(long_name);

  EXPECT_FALSE(find_exact(named("ZOLVA8", ".exe"))) << "letter case counts";
  const auto found = find_exact(named("Zolva8", ".EXE"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->th32ProcessID, static_cast<DWORD>(other_case));
  const auto whole = find_exact(long_name);
  ASSERT_TRUE(whole) << "the name is not cut as comm is";
  EXPECT_EQ(whole->th32ProcessID, static_cast<DWORD>(long_pid));
}

// What a snapshot lists for one user: that user's processes under their
// executables' names, this process first. Seen from another user (nobody),
// none of root's processes shows, whatever they call themselves.
TEST_F(Toolhelp, OnlyTheOwnUsersProcessesByTheirExecutablesThisOneFirst) {
  const std::string copy_name = named("zolva", "");
  const std::string argv_name = named("zolva-argv", "");
  const pid_t copy = start(copy_name);
  const pid_t calls_itself = start_calling_itself(argv_name);
  const Walk w = walk();
  ASSERT_FALSE(w.entries.empty());
  EXPECT_EQ(w.entries[0].th32ProcessID, static_cast<DWORD>(getpid()));
  ASSERT_TRUE(find_exact(copy_name));
  EXPECT_EQ(find_exact(copy_name)->th32ProcessID, static_cast<DWORD>(copy));
  EXPECT_FALSE(find_exact(argv_name)) << "argv[0] is no name";
  bool listed_as_sleep = false;
  for (const PROCESSENTRY32& e : w.entries)
    listed_as_sleep |= e.th32ProcessID == static_cast<DWORD>(calls_itself) && std::string(e.szExeFile) == "sleep";
  EXPECT_TRUE(listed_as_sleep);

  if (geteuid() != 0) GTEST_SKIP() << "another user's view needs root to become nobody";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    // A process that changes its user is made undumpable; its own /proc entry would be root's.
    if (setgid(65534) != 0 || setuid(65534) != 0 || prctl(PR_SET_DUMPABLE, 1) != 0) _exit(3);
    std::string report;
    const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 e{};
    e.dwSize = sizeof e;
    bool first = true;
    for (BOOL ok = Process32First(snap, &e); ok; ok = Process32Next(snap, &e)) {
      const auto pid = static_cast<pid_t>(e.th32ProcessID);
      if (first && pid != getpid()) report += "first is " + std::to_string(pid) + "; ";
      first = false;
      if (pid == copy || pid == calls_itself || pid == getppid() || argv_name == e.szExeFile)
        report += "root's " + std::string(e.szExeFile) + " listed; ";
    }
    if (first) report += "nothing listed; ";
    CloseHandle(snap);
    (void)!write(out[1], report.data(), report.size());
    _exit(0);
  }
  close(out[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(report, "");
}

TEST_F(Toolhelp, EndedProcessesAndForeignNumbersFailCleanly) {
  const pid_t pid = start("gone.exe");
  const HANDLE before = OpenProcess(PROCESS_TERMINATE, 0, static_cast<DWORD>(pid));
  ASSERT_NE(before, 0u);
  kill(pid, SIGKILL);
  reap(pid);

  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, 0, static_cast<DWORD>(pid)), 0u) << "vanished pid";
  EXPECT_EQ(TerminateProcess(before, 0), 0) << "a handle of an ended process signals nothing";
  EXPECT_EQ(CloseHandle(before), 1);

  // Numbers this module never handed out: standard error, a snapshot used as
  // a process, garbage. Nothing is closed or signalled.
  const pid_t alive = start("alive.exe");
  const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  EXPECT_EQ(TerminateProcess(2, 0), 0);
  EXPECT_EQ(CloseHandle(2), 0);
  EXPECT_NE(fcntl(2, F_GETFD), -1) << "standard error stays open";
  EXPECT_EQ(TerminateProcess(snap, 0), 0);
  EXPECT_EQ(TerminateProcess(123456, 0), 0);
  PROCESSENTRY32 e{};
  e.dwSize = sizeof e;
  const HANDLE h = OpenProcess(PROCESS_TERMINATE, 0, static_cast<DWORD>(alive));
  EXPECT_EQ(Process32First(h, &e), 0) << "a process handle is no snapshot";
  e.dwSize = 100;
  EXPECT_EQ(Process32First(snap, &e), 0) << "record size checked";
  EXPECT_EQ(OpenProcess(0, 0, static_cast<DWORD>(alive)), 0u) << "terminate access only";
  EXPECT_EQ(CreateToolhelp32Snapshot(8 /* modules */, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CloseHandle(snap), 1);
  EXPECT_EQ(CloseHandle(h), 1);
  EXPECT_EQ(waitpid(alive, nullptr, WNOHANG), 0) << "the live child was not touched";
}

// Ending the own process: exit code 0 at once, no atexit handler.
TEST_F(Toolhelp, OwnProcessEndsWithTheCodeAndWithoutExitCleanUp) {
  const fs::path marker = dir_.path() / "cleanup-ran";
  for (const unsigned code : {0u, 7u}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      static std::string path;
      path = marker.string();
      std::atexit([] { std::ofstream(path) << "atexit"; });
      const HANDLE h = OpenProcess(PROCESS_TERMINATE, 0, static_cast<DWORD>(getpid()));
      TerminateProcess(h, code);
      std::exit(99);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(code));
    EXPECT_FALSE(fs::exists(marker));
  }
}

}  // namespace
