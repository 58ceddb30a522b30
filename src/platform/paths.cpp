/*
 * Works out the folders the program uses, trying an override or setting first, then the
 * environment or the executable's location. The override is the only state kept here; folder_mutex
 * guards it, so it may be set and read from different threads.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/config.h"

namespace platform {
namespace {

std::mutex folder_mutex;
std::string folder_override;

}  // namespace

std::string own_executable_path() {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0) return {};
  // readlink() writes no terminating zero; its return value is the length.
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string program_folder() {
  {
    // The lock covers just the copy of the override, not the readlink() that follows.
    std::lock_guard lock(folder_mutex);
    if (!folder_override.empty()) return folder_override;
  }
  std::string exe = own_executable_path();
  auto slash = exe.rfind('/');
  // "/opt/app/run" gives "/opt/app" and "/run" gives "/". A failed lookup has no slash and gives
  // ".".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return exe.substr(0, slash);
}

// Trailing slashes are stripped, though "/" itself stays. An empty folder brings back the
// executable's own.
void set_program_folder(const std::string& folder) {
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

namespace {
std::string folder_with_separator(std::string d) {
  // An empty name becomes the root folder "/".
  if (d.empty() || d.back() != path_separator) d += path_separator;
  return d;
}
// A variable that is set but empty counts as unset.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}
}  // namespace

std::string temporary_folder() {
  std::string d = setting("temp_directory");
  // The user's own temporary folder, as the platform gives each user one: an installer
  // that waits there to be checked and started is out of other users' reach.
  return folder_with_separator(d.empty() ? env_or("TMPDIR", env_or("XDG_RUNTIME_DIR", "/tmp")) : d);
}

std::string desktop_folder() {
  std::string d = setting("desktop_directory");
  // With HOME unset too, this gives "/tmp/Desktop".
  if (d.empty()) d = env_or("XDG_DESKTOP_DIR", env_or("HOME", "/tmp") + "/Desktop");
  return folder_with_separator(d);
}

}  // namespace platform
