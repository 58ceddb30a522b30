/*
 * Moves whole files through binary streams that live only for the one call.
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
  // Flushing first lets a write error still held back by buffering reach the result.
  return static_cast<bool>(out.flush());
}

}  // namespace testing_support
