#include <filesystem>
#include <utility>

#include "platform/download/signature.h"
#include "platform/paths.h"
#include "runtime/runtime.h"
#include "updates/updates.h"

namespace updates {

platform::DownloadObject& download_object_in(std::shared_ptr<platform::DownloadObject>& holder) {
  if (!holder)
    holder =
        std::make_shared<platform::DownloadObject>([](std::function<void()> fn) { rt::post_to_gui(std::move(fn)); });
  return *holder;
}

std::int64_t bytes_done(const std::shared_ptr<platform::DownloadObject>& object) {
  return object ? object->bytes_done() : 0;
}

std::int64_t file_size_or(const std::string& path, std::int64_t missing) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  return ec ? missing : static_cast<std::int64_t>(n);
}

std::string target_path_in(const std::string& folder, const std::string& url) {
  const auto sep = folder.find_last_of(platform::path_separator);
  const std::string own_name = sep == std::string::npos ? folder : folder.substr(sep + 1);
  // A dot in the last component marks a complete file path, which is returned unchanged.
  if (own_name.find('.') != std::string::npos) return folder;
  const auto slash = url.find_last_of('/');
  // No separator is inserted, so the folder must end in one: "/d/" with ".../setup.exe" gives
  // "/d/setup.exe".
  return folder + (slash == std::string::npos ? url : url.substr(slash + 1));
}

bool start_verified_installer(const std::string& path) {
  const auto copy = platform::verified_installer_copy(path);
  if (!copy) return false;
  rt::backend().open_url(*copy);  // the shell's open action: xdg-open with the path as its argument
  return true;
}

}  // namespace updates
