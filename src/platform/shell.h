#pragma once
// Small operating-system services the program uses.
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Folder of the program's executable, no trailing separator (tests may override).
std::string program_folder();
void set_program_folder(const std::string& folder);

// Path separator of this platform, and the join of folder + separator + name.
inline constexpr char path_separator = '/';
// Turns a path written with "\" separators into this platform's form.
std::string native_path(const std::string& path_with_backslashes);

// GetWindowsDirectoryA stand-in: the folder that the setting "windows_directory" names.
std::string windows_directory();

// Deletes a file; a missing file is no error. True when the file is gone.
bool delete_file(const std::string& path);
bool file_exists(const std::string& path);

// Hands an address to the system's web browser (xdg-open, argument vector, no shell).
void open_in_system_browser(const std::string& url);

// Starts a program with arguments (no shell); false when it could not be started.
bool start_program_process(const std::string& path, const std::vector<std::string>& args);

// The hidden attribute: the file's name is listed in its folder's ".hidden" file,
// which file managers honour. Nothing happens when the file does not exist.
void set_hidden_attribute(const std::string& path);
bool has_hidden_attribute(const std::string& path);
// Writes bytes as the whole file (temporary file and rename); false on failure.
bool write_file(const std::string& path, const void* data, std::size_t size);

// Path of the running executable.
std::string own_executable_path();

}  // namespace platform
