#pragma once
// Whole files read and written by the tests (bytes as they are, no newline rules).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace testing_support {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file's content with `bytes`; false when it cannot be written.
bool write_file(const std::filesystem::path& path, const std::string& bytes);
// Every name in a folder, hidden ones included: what a download or a check left behind.
std::set<std::string> names_in(const std::filesystem::path& dir);

// The little-endian number at byte `at` of a file's bytes (a string or a byte vector).
template <class Bytes>
std::uint32_t u32(const Bytes& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
template <class Bytes>
std::uint16_t u16(const Bytes& b, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, &b[at], 2);
  return v;
}

}  // namespace testing_support
