#pragma once
// Whole files read and written by the tests (bytes as they are, no newline rules).
#include <filesystem>
#include <string>

namespace testing_support {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file's content with `bytes`; false when it cannot be written.
bool write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace testing_support
