/*
 * Checks an installer by running osslsigncode as a child process and hands out a private copy that
 * passed. verified_installer_copy opens the source once, copies its bytes into a fresh folder and
 * gives the copy's path to installer_signature_ok, which spawns the verifier and polls until it
 * exits or its time is up. After a pass the copy and its folder stay on disk for the caller.
 */
#include "platform/download/signature.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/config.h"
#include "platform/paths.h"
#include "platform/processes.h"

namespace platform {

bool installer_signature_ok(const std::string& path) {
  const std::string cert = setting("trusted_signer_cert");
  struct stat st {};
  if (cert.empty() || path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

  std::vector<std::string> args = {"osslsigncode", "verify", "-in", path, "-CAfile", cert};
  // argv points into the strings of args, so args must not change or go away before the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  std::vector<char*> envp = child_environment();
  int rc = posix_spawnp(&pid, "osslsigncode", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;

  // A verifier that hangs counts as a failed check.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // WIFEXITED comes first because a child ended by a signal has no exit code to read.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

bool copy_file(int from, int to) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return ::fsync(to) == 0;
    // write may take less than asked: with 65536 bytes read and 40000 written, the next round
    // writes the other 25536.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(to, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      off += w;
    }
  }
}

}  // namespace

std::optional<std::string> verified_installer_copy(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  int from = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (from < 0) return std::nullopt;
  struct stat st {};
  // mkdtemp fills in the X characters in place, so dir names the real folder only after that call.
  // It comes last in the condition, so a source that is not a regular file leaves no folder
  // behind.
  std::string dir = temporary_folder() + "zolva-installer-XXXXXX";
  if (::fstat(from, &st) != 0 || !S_ISREG(st.st_mode) || !::mkdtemp(dir.data())) {
    ::close(from);
    return std::nullopt;
  }
  const std::string copy = dir + "/" + name;
  int to = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  bool ok = to >= 0 && copy_file(from, to);
  ::close(from);
  // close can report a late write error, so its result counts too.
  if (to >= 0 && ::close(to) != 0) ok = false;
  if (ok && installer_signature_ok(copy)) return copy;
  ::unlink(copy.c_str());
  ::rmdir(dir.c_str());
  return std::nullopt;
}

}  // namespace platform
