#pragma once
// The encrypted-file facility: a file of lines of text, stored enciphered with a
// password. Lines are UTF-8 here and GBK inside the file; positions are byte offsets
// in the plain (GBK) text. A file is deciphered whole on open and, when changed,
// written back whole on close by the atomic whole-file write (platform/files.h).
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class EncryptedFile {
 public:
  enum class Mode { read, read_write };
  // Null when the file cannot be opened: missing (read mode), wrong password,
  // damaged, or not creatable (read_write mode, folder missing). A missing file
  // opened read_write is created (empty) at once; folders are never created.
  static std::unique_ptr<EncryptedFile> open(const std::string& path, const std::string& password, Mode mode);
  ~EncryptedFile();  // closes

  bool eof() const;
  std::string read_line();  // without its CR LF; moves past the line end
  std::int64_t position() const;
  void seek(std::int64_t pos);
  void seek_end();
  void delete_bytes(std::int64_t count);
  void insert_line(const std::string& text);  // text + CR LF at the position; position moves past it
  // Writes back when changed. False when the write-back failed (the old file stays as it was)
  // or when edits were made through a read-only open (they are dropped).
  bool close();

  // Tests only: the deciphered text of a file (GBK bytes), or false.
  static bool read_plain(const std::string& path, const std::string& password, std::string& plain_gbk);

 private:
  EncryptedFile() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
