// Plain INI files under the profile-file rules the settings store also uses.
#include "platform/profile_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/text.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Gives each test its own directory, named from the process id and the test's name, so tests
// running side by side never share a file.
class PlainIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zolva-ini-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids get reused, and a leftover User.InI would break the check that starts from a
    // missing file.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "User.InI").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode keeps the GBK bytes and the CRLF pairs exactly as they are on disk.
  std::string raw() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(PlainIniTest, TheFirstWriteCreatesAPrivateGbkFile) {
  EXPECT_EQ(read_ini_value(path_, "用户信息", "帐号", "d"), "") << "a missing file reads empty, default or not";
  ASSERT_TRUE(write_ini_value(path_, "用户信息", "密码", "回复"));
  EXPECT_EQ(raw(), gbk_from_utf8("[用户信息]\r\n密码=回复\r\n"));
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The mask drops the file-type bits; 0600 leaves reading and writing to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_ini_value(path_, "用户信息", "密码"), "回复");
  // A missing parent folder makes the write fail.
  EXPECT_FALSE(write_ini_value((dir_ / "missing" / "User.InI").string(), "用户信息", "密码", "x"));
  EXPECT_FALSE(write_ini_value(path_, "用户信息", "密码", "  ")) << "a blank value is refused";
}

TEST_F(PlainIniTest, AWriteLeavesEveryOtherLineByteForByte) {
  // LF-only lines, a comment, a key before any section and another section stay as they are.
  const std::string before = "top=1\n; note\n[Other]\n密码=keep\n[用户信息]\n帐号 = 张三\n密码=old\n[Tail]\nx=y";
  std::ofstream(path_, std::ios::binary) << gbk_from_utf8(before);
  // The space before the equals sign is not part of the key, but the one after it stays in the
  // value.
  EXPECT_EQ(read_ini_value(path_, "用户信息", "帐号"), " 张三");
  // [Other] holds the same key earlier, so the match must respect the section. The replaced line
  // ends in CRLF even among LF lines.
  ASSERT_TRUE(write_ini_value(path_, "用户信息", "密码", "new"));
  EXPECT_EQ(utf8_from_gbk(raw()),
            "top=1\n; note\n[Other]\n密码=keep\n[用户信息]\n帐号 = 张三\n密码=new\r\n[Tail]\nx=y");
  // A new key goes right under its section header, so the unterminated last line x=y stays
  // untouched.
  ASSERT_TRUE(write_ini_value(path_, "Tail", "z", "1"));
  EXPECT_EQ(utf8_from_gbk(raw()),
            "top=1\n; note\n[Other]\n密码=keep\n[用户信息]\n帐号 = 张三\n密码=new\r\n[Tail]\nz=1\r\nx=y");
}

}  // namespace
