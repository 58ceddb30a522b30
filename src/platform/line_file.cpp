#include "platform/line_file.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {

bool LineFile::eof() const { return closed_ || pos_ >= size(); }

// Returns an empty string at the end too, so callers need eof() to tell that from a blank line.
std::string LineFile::read_line() {
  if (closed_ || pos_ >= size()) return {};
  size_t start = static_cast<size_t>(pos_);
  // Searching bytes is sound because the second byte of a GBK character is never a line feed.
  size_t lf = text_.find('\n', start);
  size_t end = lf == std::string::npos ? text_.size() : lf;
  pos_ = lf == std::string::npos ? size() : static_cast<std::int64_t>(lf + 1);
  // A CR is dropped only before an LF: "ab\r\ncd" yields "ab" and leaves the position at 4.
  if (lf != std::string::npos && end > start && text_[end - 1] == '\r') --end;
  return utf8_from_gbk(std::string_view(text_).substr(start, end - start));
}

std::int64_t LineFile::position() const { return pos_; }

// Clamping keeps the position within the text, which erase() and insert() rely on.
void LineFile::seek(std::int64_t pos) { pos_ = std::clamp<std::int64_t>(pos, 0, size()); }

void LineFile::seek_end() { pos_ = size(); }

void LineFile::delete_bytes(std::int64_t count) {
  if (closed_ || count <= 0) return;
  std::int64_t n = std::min(count, size() - pos_);
  // Nothing left to delete leaves changed_ alone, so close() does not rewrite the file for it.
  if (n <= 0) return;
  text_.erase(static_cast<size_t>(pos_), static_cast<size_t>(n));
  changed_ = true;
}

void LineFile::insert_line(const std::string& line_text) {
  if (closed_) return;
  std::string line = gbk_from_utf8(line_text) + "\r\n";
  text_.insert(static_cast<size_t>(pos_), line);
  pos_ += static_cast<std::int64_t>(line.size());
  changed_ = true;
}

bool LineFile::close() {
  if (closed_) return close_result_;
  // Set before storing, so a second call, such as the destructor's, returns the first result
  // without writing again.
  closed_ = true;
  if (!changed_)
    close_result_ = true;
  else if (mode_ != Mode::read_write)
    close_result_ = false;  // edits made through a read-only open cannot be kept
  else
    close_result_ = store(text_);
  return close_result_;
}

namespace {
// An INI file is a few lines; a bigger file is not one.
constexpr size_t max_plain_bytes = 16 * 1024 * 1024;
}  // namespace

PlainLineFile::PlainLineFile(const std::string& path, Mode mode, std::string gbk_text, bool owner_only)
    : LineFile(mode, std::move(gbk_text)), path_(path), owner_only_(owner_only) {}

// Closes here because store() and path_ are gone by the time the base destructor runs.
PlainLineFile::~PlainLineFile() { close(); }

bool PlainLineFile::store(const std::string& gbk_text) {
  return write_whole_file(path_, gbk_text, WriteMode{0600, !owner_only_});
}

std::unique_ptr<PlainLineFile> PlainLineFile::open(const std::string& path, Mode mode) {
  return open(path, mode, false);
}

std::unique_ptr<PlainLineFile> PlainLineFile::open_private(const std::string& path) {
  struct stat st {};
  if (!path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return nullptr;
  return open(path, Mode::read_write, true);
}

std::unique_ptr<PlainLineFile> PlainLineFile::open(const std::string& path, Mode mode, bool owner_only) {
  if (path.empty()) return nullptr;
  std::string data;
  switch (read_whole_file(path, data, max_plain_bytes, !owner_only)) {
    case ReadStatus::ok:
      break;
    case ReadStatus::missing:
      if (mode != Mode::read_write || !write_whole_file(path, {}, WriteMode{0600, !owner_only})) return nullptr;
      break;
    case ReadStatus::failed:
      return nullptr;
  }
  return std::unique_ptr<PlainLineFile>(new PlainLineFile(path, mode, std::move(data), owner_only));
}

}  // namespace platform
