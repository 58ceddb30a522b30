#pragma once
// The encrypted-file facility: a line file stored enciphered with a password.
// A file is deciphered whole on open and, when changed,
// written back whole on close by the atomic whole-file write (platform/files.h).
#include <memory>
#include <string>

#include "platform/line_file.h"

namespace platform {

class EncryptedFile final : public LineFile {
 public:
  using Mode = LineFile::Mode;
  // Null when the file cannot be opened: missing (read mode), wrong password,
  // damaged, or not creatable (read_write mode, folder missing). A missing file
  // opened read_write is created (empty) at once; folders are never created.
  static std::unique_ptr<EncryptedFile> open(const std::string& path, const std::string& password, Mode mode);
  ~EncryptedFile() override;  // closes

  // Tests only: the deciphered text of a file (GBK bytes), or false.
  static bool read_plain(const std::string& path, const std::string& password, std::string& plain_gbk);

 private:
  EncryptedFile(const std::string& path, const std::string& password, Mode mode, std::string plain_gbk);
  bool store(const std::string& plain_gbk) override;
  std::string path_;
  std::string password_;
};

}  // namespace platform
