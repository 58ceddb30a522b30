#include "app/settings_store.h"

#include <vector>

#include "platform/config.h"
#include "platform/encrypted_file.h"
#include "platform/shell.h"
#include "platform/text.h"

namespace app {
namespace {

using platform::EncryptedFile;
using platform::trim_blanks;

std::vector<std::string> split_all(const std::string& line, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = line.find(sep, start);
    if (at == std::string::npos) {
      parts.push_back(line.substr(start));
      return parts;
    }
    parts.push_back(line.substr(start, at - start));
    start = at + 1;
  }
}

bool is_header_line(const std::string& line) {
  auto t = trim_blanks(line);
  return !t.empty() && t.front() == '[' && t.back() == ']';
}

// A name with no separator at all lies in the Windows directory.
std::string resolve(const std::string& file) {
  if (file.find(platform::path_separator) != std::string::npos || file.find('\\') != std::string::npos)
    return platform::native_path(file);
  // GetWindowsDirectoryA into 256 blanks with length 255: a longer folder leaves the blanks.
  std::string dir = platform::windows_directory();
  if (dir.size() >= 255) dir.clear();
  return std::string(trim_blanks(dir)) + platform::path_separator + file;
}

bool find_section(EncryptedFile& f, const std::string& section) {
  const std::string wanted = platform::ascii_upper("[" + section + "]");
  while (!f.eof())
    if (platform::ascii_upper(f.read_line()) == wanted) return true;
  return false;
}

}  // namespace

std::string read_settings_value(const std::string& file, const std::string& password, const std::string& section,
                                const std::string& key, const std::string& default_value) {
  auto f = EncryptedFile::open(resolve(file), password, EncryptedFile::Mode::read);
  if (!f) return {};
  std::string result = default_value;
  if (find_section(*f, section)) {
    while (!f->eof()) {
      std::string line = f->read_line();
      if (is_header_line(line)) break;
      if (line.find('=') == std::string::npos) continue;
      auto parts = split_all(line, '=');
      if (parts.size() != 2) continue;
      if (trim_blanks(parts[0]) == key) {
        result = parts[1];
        break;
      }
    }
  }
  f->close();
  return result;
}

bool write_settings_value(const std::string& file, const std::string& password, const std::string& section,
                          const std::string& key, const std::string& value) {
  if (trim_blanks(file).empty() || trim_blanks(section).empty() || trim_blanks(key).empty() ||
      trim_blanks(value).empty())
    return false;
  auto f = EncryptedFile::open(resolve(file), password, EncryptedFile::Mode::read_write);
  if (!f) return false;
  if (!find_section(*f, section)) {
    f->seek_end();
    f->insert_line("[" + section + "]");
    f->insert_line(key + "=" + value);
    return f->close();
  }
  std::int64_t p = 0;
  bool read_any = false, stopped_by_header = false;
  while (!f->eof()) {
    p = f->position();
    std::string line = f->read_line();
    read_any = true;
    if (is_header_line(line)) {
      stopped_by_header = true;
      break;
    }
    if (line.find('=') == std::string::npos) continue;
    auto parts = split_all(line, '=');
    if (parts.size() < 2) continue;
    if (trim_blanks(parts[0]) == key) {
      // Remove exactly the bytes of the line and its ending, whatever the ending was.
      std::int64_t end = f->position();
      f->seek(p);
      f->delete_bytes(end - p);
      f->seek(p);
      f->insert_line(parts[0] + "=" + value);
      return f->close();
    }
  }
  if (stopped_by_header || read_any)
    f->seek(p);  // before the next header, or before the section's last line
  else
    f->seek_end();  // the header is the file's last line
  f->insert_line(key + "=" + value);
  return f->close();
}

std::string settings_password() { return platform::setting("settings_file_password"); }

std::string program_path(const std::string& a, const std::string& b) {
  std::string p = platform::program_folder() + platform::path_separator + a;
  if (!b.empty()) p += platform::path_separator + b;
  return p;
}

}  // namespace app
