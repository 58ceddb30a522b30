/*
 * Wraps the Linux calls behind the program's paths, child processes and small file operations. The
 * functions are largely independent; the state they share is the folder override, which
 * set_program_folder stores under a mutex and program_folder prefers to the executable's own
 * directory. windows_directory falls back on that same answer. Both process starters end in
 * spawn_detached, and the hidden attribute is a name listed in a ".hidden" file beside the file it
 * concerns.
 */
#include "platform/shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/config.h"

extern char** environ;

namespace platform {
namespace {

std::mutex folder_mutex;
std::string folder_override;

// Starts `file` with `args` (argv[0] included) and reaps it from a detached
// thread, so a child that outlives its caller never stays a zombie.
bool spawn_detached(const std::string& file, const std::vector<std::string>& args, bool search_path) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // The spawn calls find the end of the arguments by this null. The other pointers borrow from
  // args, which outlives the call.
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = search_path ? posix_spawnp(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ)
                       : posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ);
  // The spawn functions return the error number itself, so errno is not consulted here.
  if (rc != 0) return false;
  try {
    std::thread([pid] {
      int status = 0;
      // A signal can interrupt the wait while the child still runs, and only then is it repeated.
      // The thread holds its own copy of pid because the function returns without waiting for it.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child runs on and is reaped when we exit.
  }
  return true;
}

}  // namespace

std::string own_executable_path() {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0) return {};
  // readlink writes no terminating null, so the returned count is what tells the path from the
  // rest of the buffer.
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string program_folder() {
  {
    std::lock_guard lock(folder_mutex);
    if (!folder_override.empty()) return folder_override;
  }
  std::string exe = own_executable_path();
  auto slash = exe.rfind('/');
  // An unreadable link gives an empty path, which ends here as the current directory. Otherwise
  // "/app" gives "/" and "/opt/x/app" gives "/opt/x".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return exe.substr(0, slash);
}

void set_program_folder(const std::string& folder) {
  // "/opt/x//" is stored as "/opt/x", while a lone "/" stays. An empty folder cancels the
  // override, since program_folder ignores an empty one.
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  std::lock_guard lock(folder_mutex);
  folder_override = f;
}

std::string native_path(const std::string& path_with_backslashes) {
  std::string p = path_with_backslashes;
  for (char& c : p)
    if (c == '\\') c = path_separator;
  return p;
}

std::string windows_directory() {
  std::string d = setting("windows_directory");
  return d.empty() ? program_folder() : d;
}

bool delete_file(const std::string& path) {
  if (unlink(path.c_str()) == 0) return true;
  // A file that was already gone counts as deleted.
  return errno == ENOENT;
}

bool file_exists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as one; a folder does not.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void open_in_system_browser(const std::string& url) {
  // A leading '-' would reach xdg-open as an option, not as an address.
  if (url.empty() || url[0] == '-') return;
  spawn_detached("xdg-open", {"xdg-open", url}, true);
}

bool start_program_process(const std::string& path, const std::vector<std::string>& args) {
  if (path.empty()) return false;
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(path);
  argv.insert(argv.end(), args.begin(), args.end());
  // A bare name is looked up on PATH; anything with a separator runs as named.
  return spawn_detached(path, argv, path.find('/') == std::string::npos);
}

}  // namespace platform

namespace platform {

namespace {
std::pair<std::string, std::string> split_folder(const std::string& path) {
  auto at = path.rfind('/');
  if (at == std::string::npos) return {".", path};
  // "/name" gives an empty folder, and the callers' appended "/.hidden" then still names the file
  // in the root.
  return {path.substr(0, at), path.substr(at + 1)};
}
}  // namespace

bool has_hidden_attribute(const std::string& path) {
  auto [folder, name] = split_folder(path);
  // Without a list the stream fails to open, the loop never runs and the file counts as not
  // hidden.
  std::ifstream in(folder + "/.hidden");
  std::string line;
  while (std::getline(in, line))
    if (line == name) return true;
  return false;
}

void set_hidden_attribute(const std::string& path) {
  // Checking the list first keeps a repeated call from adding the name twice.
  if (!file_exists(path) || has_hidden_attribute(path)) return;
  auto [folder, name] = split_folder(path);
  std::ofstream out(folder + "/.hidden", std::ios::app);
  out << name << '\n';
}

bool write_file(const std::string& path, const void* data, std::size_t size) {
  // Written beside the target so that the rename stays on one file system and swaps the whole file
  // in at once.
  std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Pushes buffered bytes out now, so that a write error shows in the stream state before the
    // old file is replaced.
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
