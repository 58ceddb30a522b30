#pragma once
// A file of lines of text, held whole in memory and written back whole on close
// when changed. Lines are UTF-8 here and GBK in the file; positions are byte
// offsets in the GBK text. EncryptedFile and PlainLineFile store it differently.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class LineFile {
 public:
  enum class Mode { read, read_write };
  virtual ~LineFile() = default;
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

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

 protected:
  LineFile(Mode mode, std::string gbk_text) : mode_(mode), text_(std::move(gbk_text)) {}
  // Replaces the stored file with the text; false when it could not.
  virtual bool store(const std::string& gbk_text) = 0;
  std::string& text() { return text_; }

 private:
  std::int64_t size() const { return static_cast<std::int64_t>(text_.size()); }
  Mode mode_;
  std::string text_;  // GBK
  std::int64_t pos_ = 0;
  bool changed_ = false;
  bool closed_ = false;
  bool close_result_ = true;
};

// A plain text file of lines (an INI file).
class PlainLineFile final : public LineFile {
 public:
  // Null when the file cannot be opened: missing (read mode), not a regular file,
  // or not creatable (read_write mode: a missing file is created empty at once;
  // folders are never created). Written back atomically, mode 0600 for a new file.
  static std::unique_ptr<PlainLineFile> open(const std::string& path, Mode mode);
  // A file only its owner may read, opened read_write: a link in its place is
  // neither read nor followed (the write replaces it), a file its owner made
  // read-only is not opened, and the write-back is mode 0600 whatever the old
  // file's mode was. No path's mode is ever changed.
  static std::unique_ptr<PlainLineFile> open_private(const std::string& path);
  ~PlainLineFile() override;

 private:
  PlainLineFile(const std::string& path, Mode mode, std::string gbk_text, bool owner_only);
  static std::unique_ptr<PlainLineFile> open(const std::string& path, Mode mode, bool owner_only);
  bool store(const std::string& gbk_text) override;
  std::string path_;
  bool owner_only_ = false;
};

}  // namespace platform
