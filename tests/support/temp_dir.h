#pragma once
// A fresh folder of the test's own, removed with what it holds when the object goes.
#include <filesystem>
#include <string>

namespace testing_support {

class TempDir {
 public:
  // Made under the system's temporary folder as "<prefix>-XXXXXX" (mkdtemp).
  explicit TempDir(const std::string& prefix = "zolva-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A path inside the folder, as text.
  std::string file(const std::string& relative) const { return (path_ / relative).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support
