// The atomic whole-file write and the whole-file read.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Gives each test an empty folder in which Tv.dll is the file under test and anything else is a
// leftover.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart; the folder is emptied first in case an
    // earlier run with the same id left one.
    dir_ = fs::temp_directory_path() / ("zolva-files-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "Tv.dll").string();
  }
  void TearDown() override {
    set_file_write_hook(nullptr);
    fs::remove_all(dir_);
  }
  // Reads without the platform functions, so the write tests don't depend on read_whole_file. A
  // missing file gives an empty string.
  std::string slurp() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> others() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "Tv.dll") names.push_back(e.path().filename().string());
    return names;
  }
  // Permission bits only, without the file type. A missing file gives 0, since st starts zeroed.
  mode_t mode() {
    struct stat st {};
    stat(path_.c_str(), &st);
    return st.st_mode & 07777;
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(FilesTest, AWriterKilledBeforeItsRenameLeavesTheOldFileAndTheNextWriteClearsItsTemporary) {
  ASSERT_TRUE(write_whole_file(path_, "old contents"));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Dies with the new bytes fully written and synced to the temporary.
    set_file_write_hook([](const std::string& temp) { _exit(fs::file_size(temp) == 12 ? 42 : 1); });
    // The hook ends the child inside this call, with 42 if the temporary holds the 12 bytes of
    // "new contents" and 1 if not. Exit code 3 would mean that the hook never ran. _exit keeps the
    // child from running the parent's test clean-up.
    write_whole_file(path_, "new contents");
    _exit(3);
  }
  int status = 0;
  // Also reaps the child, so its process id no longer belongs to a running writer when the next
  // write looks at the temporary.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 42);
  EXPECT_EQ(slurp(), "old contents");
  ASSERT_EQ(others().size(), 1u) << "the killed writer's temporary is still there";

  // A temporary of a writer that still runs (our parent here) is not touched.
  const std::string live = "." + fs::path(path_).filename().string() + ".tmp." + std::to_string(getppid()) + ".abcdef";
  std::ofstream(dir_ / live) << "in progress";

  ASSERT_TRUE(write_whole_file(path_, "third"));
  EXPECT_EQ(slurp(), "third");
  // The dead child's temporary is gone, while the one named after the living parent stays.
  EXPECT_EQ(others(), std::vector<std::string>{live});
}

TEST_F(FilesTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  ASSERT_TRUE(write_whole_file(path_, "old"));
  set_file_write_hook([](const std::string&) { throw std::runtime_error("disk gone"); });
  EXPECT_FALSE(write_whole_file(path_, "new"));
  set_file_write_hook(nullptr);
  EXPECT_EQ(slurp(), "old");
  EXPECT_TRUE(others().empty());
  // A missing folder is a plain failure too; it is not created.
  EXPECT_FALSE(write_whole_file((dir_ / "no such folder" / "x").string(), "new"));
}

TEST_F(FilesTest, TheCallerChoosesTheMode) {
  ASSERT_TRUE(write_whole_file(path_, "a", WriteMode{0600, true}));
  EXPECT_EQ(mode(), 0600u) << "a new file takes the given mode";
  // 0640 differs from both modes passed in, so the checks below can tell a kept mode from a newly
  // set one. chmod is not subject to the umask.
  chmod(path_.c_str(), 0640);
  ASSERT_TRUE(write_whole_file(path_, "b", WriteMode{0600, true}));
  EXPECT_EQ(mode(), 0640u) << "an existing file keeps its own";
  // With false as the second value, the given mode replaces that of the existing file.
  ASSERT_TRUE(write_whole_file(path_, "c", WriteMode{0644, false}));
  EXPECT_EQ(mode(), 0644u);
}

TEST_F(FilesTest, ReadsOnlyRegularFilesAndNeverWaits) {
  std::string out = "untouched";
  EXPECT_EQ(read_whole_file(path_, out), ReadStatus::missing);
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  // A blocking open of a FIFO waits for a writer for ever: the alarm fails the run instead.
  alarm(10);
  EXPECT_EQ(read_whole_file(path_, out), ReadStatus::failed);
  alarm(0);
  EXPECT_EQ(read_whole_file(dir_.string(), out), ReadStatus::failed);
  // Neither a missing file nor a failed read changes the caller's string.
  EXPECT_EQ(out, "untouched");
  fs::remove(path_);

  // The length is given because a string built from the bare literal would stop at the NUL.
  ASSERT_TRUE(write_whole_file(path_, std::string("a\0b", 3)));
  ASSERT_EQ(read_whole_file(path_, out), ReadStatus::ok);
  EXPECT_EQ(out, std::string("a\0b", 3));
  EXPECT_EQ(read_whole_file(path_, out, 2), ReadStatus::failed) << "bigger than the cap";
}

}  // namespace
