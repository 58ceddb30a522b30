// Helpers shared by the Jet tests: running a peer program, files, temporary folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace jet_test {

struct Run {
  int status = -1;  // exit code, -1 when it did not exit normally
  std::string out;  // standard output
};
// Runs a program with an argument vector (no shell), standard error discarded.
Run run(const std::vector<std::string>& argv);

std::string data_file(const std::string& relative);  // in the generated data folder
std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh directory removed with its files when the object goes.
struct TempDir : testing_support::TempDir {
  TempDir() : testing_support::TempDir("jet-test") {}
};

// Rows of mdb-export's CSV output, header line included.
std::vector<std::vector<std::string>> parse_csv(const std::string& text);

}  // namespace jet_test
