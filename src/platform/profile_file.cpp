/*
 * Reads or edits one key of one section in a line-based file. Both operations scan forward to the
 * section line, then walk the lines below it up to the next header. Reading returns the text
 * behind the sign; writing replaces the line where it stands or inserts a new one. Both close the
 * file before they return, so an open LineFile serves a single call. The path-based functions open
 * a plain file and pass it to the same code.
 */
#include "platform/profile_file.h"

#include <vector>

#include "platform/text.h"

namespace platform {
namespace {

std::vector<std::string> split_all(const std::string& line, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty parts are kept, so the number of parts is the number of separators plus one: "a=" gives
  // "a" and "", and "a=b=c" gives three parts.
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

// On success the file is left just behind the section line, which is where both callers go on
// reading.
bool find_section(LineFile& f, const std::string& section) {
  const std::string wanted = ascii_upper("[" + section + "]");
  while (!f.eof())
    if (ascii_upper(f.read_line()) == wanted) return true;
  return false;
}

}  // namespace

std::string read_profile_value(LineFile& f, const std::string& section, const std::string& key,
                               const std::string& default_value) {
  std::string result = default_value;
  if (find_section(f, section)) {
    while (!f.eof()) {
      std::string line = f.read_line();
      // This test comes before the search for "=", so a line such as "[a=b]" ends the section and
      // is not taken for a key.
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
  f.close();
  return result;
}

bool write_profile_value(LineFile& f, const std::string& section, const std::string& key, const std::string& value) {
  if (!find_section(f, section)) {
    f.seek_end();
    f.insert_line("[" + section + "]");
    f.insert_line(key + "=" + value);
    return f.close();
  }
  std::int64_t p = 0;
  bool read_any = false, stopped_by_header = false;
  while (!f.eof()) {
    // Taken before each read, so p is the start of the line just read: the place to delete from or
    // insert at.
    p = f.position();
    std::string line = f.read_line();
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
      std::int64_t end = f.position();
      f.seek(p);
      f.delete_bytes(end - p);
      f.seek(p);
      // The old key text goes back untrimmed, so its blanks survive: " key = 1" with the new value
      // "2" becomes " key =2".
      f.insert_line(parts[0] + "=" + value);
      return f.close();
    }
  }
  if (stopped_by_header || read_any)
    f.seek(p);  // before the next header, or before the section's last line
  else
    f.seek_end();  // the header is the file's last line
  f.insert_line(key + "=" + value);
  return f.close();
}

bool profile_write_allowed(const std::string& file, const std::string& section, const std::string& key,
                           const std::string& value) {
  // A value of blanks alone is refused too, so a key cannot be emptied this way.
  return !trim_blanks(file).empty() && !trim_blanks(section).empty() && !trim_blanks(key).empty() &&
         !trim_blanks(value).empty();
}

std::string read_ini_value(const std::string& path, const std::string& section, const std::string& key,
                           const std::string& default_value) {
  auto f = PlainLineFile::open(path, LineFile::Mode::read);
  return f ? read_profile_value(*f, section, key, default_value) : std::string();
}

bool write_ini_value(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& value) {
  if (!profile_write_allowed(path, section, key, value)) return false;
  auto f = PlainLineFile::open(path, LineFile::Mode::read_write);
  return f && write_profile_value(*f, section, key, value);
}

}  // namespace platform
