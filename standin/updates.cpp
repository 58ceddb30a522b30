#include "standin/updates.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "standin/routes.h"

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kBinaryType = "application/octet-stream";

// Only ASCII letters change, so the UTF-8 bytes of other characters pass through:
// "//LOGO/更新内容.txt" becomes "logo/更新内容.txt". Rules are stored under this form and looked up by the
// request's lower_path.
std::string lower_key(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct Rule {
  std::string file;
  TransferShape shape;
};

// Sends the file from `offset` on in the rule's shape; false ends the reply early.
class Sender {
 public:
  Sender(std::shared_ptr<std::ifstream> in, int64_t size, TransferShape shape)
      : in_(std::move(in)), size_(size), shape_(shape) {}

  // One call of the library's provider: sends what the shape allows, or ends.
  bool send(size_t offset, httplib::DataSink& sink) {
    // The clock starts at the first call, not at construction, and the first offset may be above
    // zero when a range is asked for; pacing counts from both.
    if (!began_) {
      began_ = true;
      start_ = Clock::now();
      first_ = static_cast<int64_t>(offset);
    }
    int64_t at = static_cast<int64_t>(offset);
    // Tested before the cut and before the end of the file, so with equal limits the stall wins.
    if (shape_.stall_after >= 0 && at >= shape_.stall_after) {
      // Silent until the service stops (the stream then stops being writable).
      while (sink.is_writable()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return false;
    }
    if (shape_.cut_after >= 0 && at >= shape_.cut_after) return false;
    if (at >= size_) {
      // A chunked reply has no announced size, so the library keeps calling until done() writes
      // the closing chunk.
      if (!shape_.content_length) sink.done();
      return true;
    }
    int64_t n = std::min<int64_t>(size_ - at, 64 * 1024);
    // A paced piece is a twentieth of a second's worth: 100000 bytes per second gives pieces of
    // 5000. The lower bound of 1 keeps rates under 20 from giving empty pieces.
    if (shape_.bytes_per_second > 0) n = std::min<int64_t>(n, std::max<int64_t>(1, shape_.bytes_per_second / 20));
    // Clipping makes a later call arrive exactly at the limit: with cut_after 100000 and at 65536,
    // n becomes 34464. It stays above zero because offsets at or past a limit have already
    // returned.
    if (shape_.cut_after >= 0) n = std::min(n, shape_.cut_after - at);
    if (shape_.stall_after >= 0) n = std::min(n, shape_.stall_after - at);
    if (shape_.bytes_per_second > 0) {
      // Keep to the rate over the whole reply: wait until these bytes are due.
      auto due = start_ + std::chrono::microseconds((at - first_) * 1'000'000 / shape_.bytes_per_second);
      while (Clock::now() < due) {
        if (!sink.is_writable()) return false;
        // Short naps let a stopped service or a lost client be noticed within about 20 ms, even at
        // very low rates.
        std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(20)));
      }
    }
    buf_.resize(static_cast<size_t>(n));
    in_->clear();
    in_->seekg(at);
    in_->read(buf_.data(), n);
    if (in_->gcount() != n) return false;  // the file shrank under us
    return sink.write(buf_.data(), buf_.size());
  }

 private:
  std::shared_ptr<std::ifstream> in_;
  int64_t size_;
  TransferShape shape_;
  bool began_ = false;
  Clock::time_point start_;
  int64_t first_ = 0;
  std::vector<char> buf_;
};

void not_found(httplib::Response& res) {
  res.status = 404;
  res.set_content("Not Found", "text/plain");
}

void shaped_reply(httplib::Response& res, const std::string& path, TransferShape shape) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return not_found(res);
  auto size = static_cast<int64_t>(std::filesystem::file_size(path, ec));
  auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (ec || !*in) return not_found(res);
  auto sender = std::make_shared<Sender>(in, size, shape);
  if (shape.content_length) {
    if (size == 0) return res.set_content("", kBinaryType);
    res.set_content_provider(
        static_cast<size_t>(size), kBinaryType,
        [sender](size_t offset, size_t, httplib::DataSink& sink) { return sender->send(offset, sink); });
  } else {
    res.set_chunked_content_provider(
        kBinaryType, [sender](size_t offset, httplib::DataSink& sink) { return sender->send(offset, sink); });
  }
}

class Updates final : public Extension, public UpdateFiles {
 public:
  bool answer(const RouteRequest& req, httplib::Response& res) override {
    std::unique_lock lock(mu_);
    // Rules come before the vendor path, so a transfer set for that path replaces the vendor file.
    if (auto r = rules_.find(req.lower_path); r != rules_.end()) {
      Rule rule = r->second;
      // The copied rule lets the lock go before any disk access.
      lock.unlock();
      shaped_reply(res, rule.file, rule.shape);
      return true;
    }
    if (req.lower_path == lower_key(kVendorPath)) {
      std::string file = vendor_file_;
      lock.unlock();
      shaped_reply(res, file, {});
      return true;
    }
    return false;
  }

  void set_vendor_file(const std::string& path) override {
    std::lock_guard lock(mu_);
    vendor_file_ = path;
  }
  void set_transfer(const std::string& path, const std::string& file, TransferShape shape) override {
    std::lock_guard lock(mu_);
    rules_[lower_key(path)] = {file, shape};
  }
  void remove_transfer(const std::string& path) override {
    std::lock_guard lock(mu_);
    rules_.erase(lower_key(path));
  }

 private:
  std::mutex mu_;
  std::map<std::string, Rule> rules_;
  std::string vendor_file_;
};

}  // namespace

UpdateFiles& updates(Service& service) { return dynamic_cast<Updates&>(*service.extension(kUpdateFilesExtension)); }

std::unique_ptr<Extension> make_update_files() { return std::make_unique<Updates>(); }

}  // namespace standin
