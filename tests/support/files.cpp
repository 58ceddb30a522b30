/*
 * Implements the tests' file helpers with standard streams and directory iteration.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>

namespace testing_support {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the check makes errors of the buffered write show in the result.
  return static_cast<bool>(out.flush());
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  // Not recursive; a folder that cannot be opened throws.
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

}  // namespace testing_support
