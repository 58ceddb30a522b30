/*
 * Reads and writes single values in password-protected profile files. A call turns the file name
 * into a full path, opens it with the caller's password and passes it to the platform's profile
 * reader or writer. Callers usually build the name with program_path and take the password from
 * settings_password.
 */
#include "app/settings_store.h"

#include "platform/config.h"
#include "platform/encrypted_file.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "platform/text.h"

namespace app {
namespace {

using platform::EncryptedFile;

// A name with no separator at all lies in the Windows directory.
std::string resolve(const std::string& file) {
  // Either slash style counts as a path, so only a bare name such as a.ini goes to the Windows
  // directory.
  if (file.find(platform::path_separator) != std::string::npos || file.find('\\') != std::string::npos)
    return platform::native_path(file);
  // GetWindowsDirectoryA into 256 blanks with length 255: a longer folder leaves the blanks.
  std::string dir = platform::windows_directory();
  // 254 characters still fit; from 255 on the folder becomes empty and the result is just the
  // separator and the file name.
  if (dir.size() >= 255) dir.clear();
  return std::string(platform::trim_blanks(dir)) + platform::path_separator + file;
}

}  // namespace

// The default is passed only to the profile reader: a file that cannot be opened gives an empty
// string instead.
std::string read_settings_value(const std::string& file, const std::string& password, const std::string& section,
                                const std::string& key, const std::string& default_value) {
  auto f = EncryptedFile::open(resolve(file), password, EncryptedFile::Mode::read);
  return f ? platform::read_profile_value(*f, section, key, default_value) : std::string();
}

bool write_settings_value(const std::string& file, const std::string& password, const std::string& section,
                          const std::string& key, const std::string& value) {
  // Checked before opening, so a refused write never touches the file. The check gets the name as
  // passed, not the resolved path.
  if (!platform::profile_write_allowed(file, section, key, value)) return false;
  auto f = EncryptedFile::open(resolve(file), password, EncryptedFile::Mode::read_write);
  return f && platform::write_profile_value(*f, section, key, value);
}

std::string settings_password() { return platform::setting("settings_file_password"); }

std::string program_path(const std::string& a, const std::string& b) {
  std::string p = platform::program_folder() + platform::path_separator + a;
  // An empty second part adds no trailing separator.
  if (!b.empty()) p += platform::path_separator + b;
  return p;
}

}  // namespace app
