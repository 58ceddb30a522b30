#pragma once
// The profile-file rules (sections and key lines, as the Windows profile functions
// edit them) over any line file: the encrypted settings files and plain INI files
// such as User.InI share them.
//
// Section search: the first line equal to "[" section "]", ASCII letters compared
// upper-cased, the line not trimmed. A header, in a key search, is any line that
// trimmed starts with "[" and ends with "]". A key line is key "=" value; the key
// is compared trimmed and letter case counts. Other lines are left alone.
#include <string>

#include "platform/line_file.h"

namespace platform {

// The value of the first key line of the section with exactly one "=", or the default.
std::string read_profile_value(LineFile& file, const std::string& section, const std::string& key,
                               const std::string& default_value);
// Rewrites the first key line of the section, or adds the key as the section's
// last line (a new section at the end); then closes the file. Its result.
bool write_profile_value(LineFile& file, const std::string& section, const std::string& key, const std::string& value);
// A write needs a file name, section, key and value that are not blank.
bool profile_write_allowed(const std::string& file, const std::string& section, const std::string& key,
                           const std::string& value);

// Plain INI files (GBK text, CR LF lines). A file that cannot be opened reads as
// the empty text; a write creates a missing file (never its folder), mode 0600.
std::string read_ini_value(const std::string& path, const std::string& section, const std::string& key,
                           const std::string& default_value = "");
bool write_ini_value(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& value);

}  // namespace platform
