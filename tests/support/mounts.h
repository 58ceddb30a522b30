#pragma once
// Folders that refuse writes, for tests of what a failed write leaves: a tmpfs of a
// few kilobytes (a full disk) or one mounted read-only. Mounting needs root; where
// it cannot be done, `why_not` says why and the test skips. A read-only folder for
// a user who is not root is made by taking away the folder's write bit instead.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace testing_support {

class TmpfsMount {
 public:
  // `options` as mount(8) takes them for tmpfs ("size=64k"); the folder is made.
  TmpfsMount(const std::filesystem::path& dir, const std::string& options, bool read_only = false) : dir_(dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_not_ = "cannot mount a tmpfs on " + dir.string() + ": " + std::strerror(errno) +
                 (geteuid() == 0 ? "" : " (not root)");
    }
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string why_not_;
};

// A folder no write lands in: a read-only tmpfs for root (whom modes do not stop),
// mode 0555 for anyone else. `ok` false when neither could be made.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& dir) : dir_(dir) {
    if (geteuid() == 0) {
      mount_ = std::make_unique<TmpfsMount>(dir, "size=64k", true);
      ok_ = mount_->mounted();
      why_not_ = mount_->why_not();
    } else {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      ok_ = ::chmod(dir.c_str(), 0555) == 0;
      if (!ok_) why_not_ = std::strerror(errno);
    }
  }
  ~ReadOnlyFolder() {
    if (!mount_) ::chmod(dir_.c_str(), 0755);
  }
  bool ok() const { return ok_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<TmpfsMount> mount_;
  bool ok_ = false;
  std::string why_not_;
};

}  // namespace testing_support
