#pragma once
// What the process writes to the person's terminal meanwhile: its standard error, and
// its standard output too when asked, go to a file until end() (or the destructor)
// puts them back.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "tests/support/files.h"

namespace testing_support {

class TerminalCapture {
 public:
  explicit TerminalCapture(std::string path, bool with_output = false) : path_(std::move(path)) {
    std::fflush(nullptr);
    if (with_output) saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    capturing_ = fd >= 0;
    if (!capturing_) return;
    if (with_output) dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~TerminalCapture() {
    std::fflush(nullptr);
    restore(saved_out_, STDOUT_FILENO);
    restore(saved_err_, STDERR_FILENO);
  }
  TerminalCapture(const TerminalCapture&) = delete;
  TerminalCapture& operator=(const TerminalCapture&) = delete;

  // Whether the file could be made: when not, the streams stay where they were.
  bool capturing() const { return capturing_; }

  // The streams put back; what was written to them meanwhile.
  std::string end() {
    std::fflush(nullptr);
    restore(saved_out_, STDOUT_FILENO);
    restore(saved_err_, STDERR_FILENO);
    return capturing_ ? read_file(path_) : std::string();
  }

 private:
  static void restore(int& saved, int fd) {
    if (saved < 0) return;
    dup2(saved, fd);
    close(saved);
    saved = -1;
  }
  std::string path_;
  int saved_out_ = -1, saved_err_ = -1;
  bool capturing_ = false;
};

}  // namespace testing_support
