#include "platform/paths.h"

#include <unistd.h>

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
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return exe.substr(0, slash);
}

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

}  // namespace platform
