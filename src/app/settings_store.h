#pragma once
// One key at a time of the encrypted INI-like settings files. Each call opens,
// scans and closes its file; nothing is cached.
#include <string>

namespace app {

std::string read_settings_value(const std::string& file, const std::string& password, const std::string& section,
                                const std::string& key, const std::string& default_value = "");
bool write_settings_value(const std::string& file, const std::string& password, const std::string& section,
                          const std::string& key, const std::string& value);

// The settings-file password (a setting).
std::string settings_password();
// program folder + separator + the parts joined by the separator.
std::string program_path(const std::string& a, const std::string& b = "");

}  // namespace app
