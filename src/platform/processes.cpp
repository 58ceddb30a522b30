#include "platform/processes.h"

#include "platform/curl_library.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {

std::vector<char*> child_environment() {
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e)
    if (!is_own_environment_entry(*e)) envp.push_back(*e);
  envp.push_back(nullptr);
  return envp;
}

bool spawn_detached(const std::string& file, const std::vector<std::string>& args, bool search_path, bool quiet) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> envp = child_environment();
  pid_t pid = 0;
  int rc = search_path ? posix_spawnp(&pid, file.c_str(), &actions, nullptr, argv.data(), envp.data())
                       : posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child runs on and is reaped when we exit.
  }
  return true;
}

bool start_program_process(const std::string& path, const std::vector<std::string>& args, bool quiet) {
  if (path.empty()) return false;
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(path);
  argv.insert(argv.end(), args.begin(), args.end());
  // A bare name is looked up on PATH; anything with a separator runs as named.
  return spawn_detached(path, argv, path.find('/') == std::string::npos, quiet);
}

}  // namespace platform
