// Helpers shared by the Jet tests: running a peer program, files, temp dirs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// Rows of mdb-export's CSV output, header line included.
std::vector<std::vector<std::string>> parse_csv(const std::string& text);

}  // namespace jet_test
