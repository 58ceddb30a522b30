// The process-terminator window on real processes. The test runs in a process id
// namespace of its own (main re-runs it under `unshare`), so the only processes
// named "zolva" it can see, and end, are the ones it started itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/globals.h"
#include "program.h"
#include "runtime/headless/headless.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
bool isolated = false;

class ProcessWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!isolated) GTEST_SKIP() << "no process namespace of our own: a real program named zolva could be ended";
  }
  void TearDown() override {
    driver.reset();
    for (pid_t pid : children) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // Starts `exe` copied to the file name `name` (in `sub` of the test's folder), with
  // its arguments; `argv0` is what it is told it is called.
  pid_t start(const fs::path& exe, const std::string& name, std::vector<std::string> args, int out_fd = -1,
              const std::string& sub = "", std::string argv0 = "argv0-is-not-the-name") {
    fs::create_directories(dir.path() / sub);
    const fs::path copy = dir.path() / sub / name;
    if (!fs::exists(copy)) fs::copy_file(exe, copy);
    std::vector<char*> argv{argv0.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, copy.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    children.push_back(pid);
    std::error_code ec;
    for (int i = 0; i < 1000 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) != copy; ++i)
      usleep(2000);
    return pid;
  }
  pid_t sleeper(const std::string& name) { return start("/bin/sleep", name, {"60"}); }

  // Opens the window modal in this process (the test, not named zolva), as its openers do.
  void open_window() {
    driver = std::make_unique<rt::headless::Driver>(runtime);
    driver->start([] {
      program::register_routines();
      app::init_globals();
      rt::load_modal("process_window");
      rt::end_program(0);
      return 0;
    });
  }
  std::string handle_box() { return driver->unit("process_window", "编辑框2").text(); }
  static bool running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
  }
  static int wait_signal(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }

  rt::Services runtime;  // first made and last gone
  testing_support::TempDir dir;
  std::vector<pid_t> children;
  std::unique_ptr<rt::headless::Driver> driver;
};

TEST_F(ProcessWindowTest, TheFirstProcessOfTheProgramsNameIsEndedAndTheWindowStaysOpen) {
  const pid_t first = sleeper("zolva");
  const pid_t second = start("/bin/sleep", "zolva", {"60"});
  ASSERT_LT(first, second);                  // the system's process order is ascending process ids here
  for (int round = 0; round < 2; ++round) {  // the second window finds the copy left
    SCOPED_TRACE(round);
    const pid_t target = round == 0 ? first : second;
    open_window();
    ASSERT_NE(driver->window("process_window"), nullptr);
    EXPECT_EQ(driver->unit("process_window", "编辑框1").text(), "zolva");
    EXPECT_NE(handle_box(), "");
    EXPECT_GT(std::stoul(handle_box()), 0u);
    // Another process cannot be given an exit code here: it is killed.
    EXPECT_EQ(wait_signal(target), SIGKILL);
    if (round == 0) {
      EXPECT_TRUE(running(second));
    }
    ASSERT_TRUE(driver->close("process_window"));
    EXPECT_TRUE(driver->ended());
    driver.reset();
  }
}

TEST_F(ProcessWindowTest, NoProcessOfThatNameLeavesTheBoxEmptyAndEndsNothing) {
  const pid_t other = sleeper("zolva8");
  const pid_t differs_in_case = sleeper("Zolva");
  const pid_t upper = sleeper("ZOLVA");
  open_window();
  ASSERT_NE(driver->window("process_window"), nullptr);
  EXPECT_EQ(handle_box(), "");
  EXPECT_TRUE(driver->messages().empty());
  usleep(100000);
  for (pid_t pid : {other, differs_in_case, upper}) EXPECT_TRUE(running(pid));
  ASSERT_TRUE(driver->close("process_window"));
}

// ThreadSanitizer's own _exit flushes stdio after its final report, so there the
// buffered line says nothing about how the program ended.
#if defined(__SANITIZE_THREAD__)
constexpr bool exit_flushes_stdio = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool exit_flushes_stdio = true;
#else
constexpr bool exit_flushes_stdio = false;
#endif
#else
constexpr bool exit_flushes_stdio = false;
#endif

// The program's own process, started as "zolva": it ends inside the window's created
// handler with exit code 0, and nothing of an orderly end runs.
TEST_F(ProcessWindowTest, TheProgramsOwnProcessEndsWithZeroAndWithoutItsExitCleanUp) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t self = start(PROCESS_WINDOW_SELF, "zolva", {dir.path().string()}, out[1]);
  close(out[1]);
  int status = 0;
  ASSERT_EQ(waitpid(self, &status, 0), self);
  children.clear();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  char buffer[256];
  if (!exit_flushes_stdio) {
    EXPECT_EQ(read(out[0], buffer, sizeof buffer), 0);  // the buffered line was never flushed
  }
  close(out[0]);
  EXPECT_TRUE(fs::exists(dir.path() / "started"));
  for (const char* mark : {"exit_clean_up", "atexit", "window_returned"})
    EXPECT_FALSE(fs::exists(dir.path() / mark)) << mark;
}

// Another copy of the program, of the same name and started earlier, and a sleep
// that calls itself zolva: the window in the program ends the program itself, with
// exit code 0, and leaves both running.
TEST_F(ProcessWindowTest, TheProgramEndsItselfAndNotAnEarlierCopyOrAProcessCallingItselfZolva) {
  const pid_t earlier = start("/bin/sleep", "zolva", {"60"}, -1, "other-copy");
  const pid_t calls_itself = start("/bin/sleep", "sleep", {"60"}, -1, "", "zolva");
  const pid_t self = start(PROCESS_WINDOW_SELF, "zolva", {dir.path().string()});
  ASSERT_LT(earlier, self);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 1000 && (ended = waitpid(self, &status, WNOHANG)) == 0; ++i) usleep(10000);
  ASSERT_EQ(ended, self) << "the program did not end itself";
  std::erase(children, self);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(running(earlier));
  EXPECT_TRUE(running(calls_itself));
}

}  // namespace

int main(int argc, char** argv) {
  // In a process id namespace of our own (pid 1 there) only our own processes show.
  if (getpid() == 1) {
    isolated = true;
  } else if (!getenv("ZOLVA_PROCESS_TEST_UNSHARED")) {
    setenv("ZOLVA_PROCESS_TEST_UNSHARED", "1", 1);
    std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("--pid"), const_cast<char*>("--fork"),
                            const_cast<char*>("--mount-proc")};
    std::string self = fs::read_symlink("/proc/self/exe").string();
    args.push_back(self.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    // Listing the tests needs no namespace; running them does.
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing |= std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0;
    if (!listing) execvp("unshare", args.data());  // returns only when unshare cannot be run
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
