#pragma once
// Where the program's files are.
#include <string>

namespace platform {

// Folder of the program's executable, no trailing separator (tests may override).
std::string program_folder();
void set_program_folder(const std::string& folder);

// Path separator of this platform.
inline constexpr char path_separator = '/';
// Turns a path written with "\" separators into this platform's form.
std::string native_path(const std::string& path_with_backslashes);

// GetWindowsDirectoryA stand-in: the folder that the setting "windows_directory" names.
std::string windows_directory();

// The special folders, each ending in the separator: temporary files (setting
// "temp_directory", else $TMPDIR, else $XDG_RUNTIME_DIR, else /tmp) and the desktop (setting
// "desktop_directory", else $XDG_DESKTOP_DIR, else $HOME/Desktop).
std::string temporary_folder();
std::string desktop_folder();

// Path of the running executable.
std::string own_executable_path();

}  // namespace platform
