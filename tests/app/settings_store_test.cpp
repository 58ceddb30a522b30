// The settings store's line rules, over the plain text inside the encrypted files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "app/settings_store.h"
#include "tests/support/files.h"
#include "tests/support/program_fixture.h"
#include "platform/encrypted_file.h"

namespace {

using app::read_settings_value;
using app::write_settings_value;
using platform::EncryptedFile;

// Each test gets its own fixture object, and so its own folder member. The helpers reach the file
// by two routes: put and plain go through the encryption layer to set up and inspect the text,
// while raw takes the bytes as they lie on disk.
class SettingsStoreTest : public ::testing::Test {
 protected:
  std::string file() { return folder.file("Information/Account.ini"); }
  std::string pw() { return app::settings_password(); }
  // Writes the lines (each ends with CR LF) as the file's plain text.
  void put(const std::vector<std::string>& lines) {
    // Removing the old file first makes the open start a new one, so lines of an earlier case
    // can't remain in it.
    std::remove(file().c_str());
    auto f = EncryptedFile::open(file(), pw(), EncryptedFile::Mode::read_write);
    ASSERT_TRUE(f);
    for (auto& l : lines) f->insert_line(l);
    // The close is checked too, so a file that wasn't written out fully stops the set-up here. The
    // ASSERT macros return from the function, which is why put returns void.
    ASSERT_TRUE(f->close());
  }
  std::string plain() {
    std::string gbk;
    // The marker keeps a failed read apart from an empty file and matches none of the texts the
    // tests expect.
    if (!EncryptedFile::read_plain(file(), pw(), gbk)) return "<unreadable>";
    return platform::utf8_from_gbk(gbk);
  }
  std::string raw() { return testing_support::read_file(file()); }
  testing_support::ProgramFolder folder;
};

// The lines carry no line ends, since put supplies them. A case expecting "dflt" means the file
// was readable but the key wasn't found.
struct ReadCase {
  const char* name;
  std::vector<std::string> lines;
  const char* key;
  std::string expected;
};

// The line is split at "=" and only the key side is trimmed: "zhanghao = abc" matches zhanghao and
// gives " abc" with its blank. A header with a leading blank is never found as a section, yet it
// still closes the one above it.
TEST_F(SettingsStoreTest, ReadRules) {
  const ReadCase cases[] = {
      {"capital header found", {"[XINGXI]", "zhanghao=abc"}, "zhanghao", "abc"},
      {"blank before header: not found", {" [xingxi]", "zhanghao=abc"}, "zhanghao", "dflt"},
      {"blank-led header ends the section", {"[xingxi]", " [other]", "zhanghao=abc"}, "zhanghao", "dflt"},
      {"key trimmed, value not", {"[xingxi]", "zhanghao = abc"}, "zhanghao", " abc"},
      {"key letter case counts", {"[xingxi]", "ZhangHao=abc"}, "zhanghao", "dflt"},
      {"value with a further = is skipped", {"[xingxi]", "zhanghao=a=b"}, "zhanghao", "dflt"},
      {"first of two wins", {"[xingxi]", "zhanghao=one", "zhanghao=two"}, "zhanghao", "one"},
      {"keys before any header are never found", {"zhanghao=abc", "[xingxi]"}, "zhanghao", "dflt"},
      {"other lines skipped", {"[xingxi]", "junk", "", "zhanghao=汉字"}, "zhanghao", "汉字"},
      {"missing section gives the default", {"[peizhi]", "zhanghao=abc"}, "zhanghao", "dflt"},
  };
  for (const auto& c : cases) {
    put(c.lines);
    EXPECT_EQ(read_settings_value(file(), pw(), "xingxi", c.key, "dflt"), c.expected) << c.name;
  }
}

// The after text is the whole file with its CR LF line ends, so a change to a neighbouring line
// fails the case as well.
struct WriteCase {
  const char* name;
  std::vector<std::string> before;
  const char* key;
  const char* value;
  std::string after;
};

// Writing matches lines more loosely than reading: "zhanghao=a=b" is skipped by a read but
// replaced by a write. A new key goes before the next header. With no header following, it goes
// before the file's last line, so "[xingxi]", "mima=1" gets zhanghao=v above mima=1; only when the
// header itself is last is it appended.
TEST_F(SettingsStoreTest, WriteRules) {
  const WriteCase cases[] = {
      {"rewrites the whole old line", {"[xingxi]", "zhanghao=a=b"}, "zhanghao", "new", "[xingxi]\r\nzhanghao=new\r\n"},
      {"keeps the key as it stood",
       {"[xingxi]", " zhanghao =old"},
       "zhanghao",
       "new",
       "[xingxi]\r\n zhanghao =new\r\n"},
      {"rewrites the first of two",
       {"[xingxi]", "zhanghao=1", "zhanghao=2"},
       "zhanghao",
       "x",
       "[xingxi]\r\nzhanghao=x\r\nzhanghao=2\r\n"},
      {"section to the end: before its last line",
       {"[xingxi]", "mima=1"},
       "zhanghao",
       "v",
       "[xingxi]\r\nzhanghao=v\r\nmima=1\r\n"},
      {"before the next header",
       {"[xingxi]", "mima=1", "[peizhi]", "baocun=真"},
       "zhanghao",
       "v",
       "[xingxi]\r\nmima=1\r\nzhanghao=v\r\n[peizhi]\r\nbaocun=真\r\n"},
      {"header is the last line: appended",
       {"[other]", "k=1", "[xingxi]"},
       "zhanghao",
       "v",
       "[other]\r\nk=1\r\n[xingxi]\r\nzhanghao=v\r\n"},
      {"missing section: appended",
       {"[other]", "k=1"},
       "zhanghao",
       "中文",
       "[other]\r\nk=1\r\n[xingxi]\r\nzhanghao=中文\r\n"},
  };
  for (const auto& c : cases) {
    put(c.before);
    EXPECT_TRUE(write_settings_value(file(), pw(), "xingxi", c.key, c.value)) << c.name;
    EXPECT_EQ(plain(), c.after) << c.name;
  }
  // A key written into a header-only section reads back.
  put({"[xingxi]"});
  write_settings_value(file(), pw(), "xingxi", "zhanghao", "abc");
  EXPECT_EQ(read_settings_value(file(), pw(), "xingxi", "zhanghao"), "abc");
}

TEST_F(SettingsStoreTest, MissingFileEmptyValuesAndTheWindowsDirectory) {
  // This read has to come before the first write, which creates the file. A missing file gives the
  // empty text even though a default was passed.
  EXPECT_EQ(read_settings_value(file(), pw(), "xingxi", "zhanghao", "dflt"), "") << "no default for a missing file";
  EXPECT_TRUE(write_settings_value(file(), pw(), "xingxi", "zhanghao", "abc"));
  EXPECT_EQ(plain(), "[xingxi]\r\nzhanghao=abc\r\n");
  // Value, key and section are each tried empty and blank-only, six refused writes in all; the
  // comparison after the loop shows that none of them touched the file.
  for (const char* bad : {"", "   "}) {
    EXPECT_FALSE(write_settings_value(file(), pw(), "xingxi", "zhanghao", bad));
    EXPECT_FALSE(write_settings_value(file(), pw(), "xingxi", bad, "v"));
    EXPECT_FALSE(write_settings_value(file(), pw(), bad, "k", "v"));
  }
  EXPECT_EQ(plain(), "[xingxi]\r\nzhanghao=abc\r\n");
  EXPECT_FALSE(write_settings_value(folder.file("NoSuchFolder/x.ini"), pw(), "s", "k", "v")) << "folders are not made";
  // A bare name lies in the Windows directory (a setting here).
  std::filesystem::create_directories(folder.path() / "windows");
  EXPECT_TRUE(write_settings_value("bare.ini", pw(), "s", "k", "v"));
  // Reading back alone would also succeed if both calls agreed on some other folder, so the
  // location is checked separately.
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "windows" / "bare.ini"));
  EXPECT_EQ(read_settings_value("bare.ini", pw(), "s", "k"), "v");
}

TEST_F(SettingsStoreTest, FilesAreEncipheredAndGuardedByThePassword) {
  write_settings_value(file(), pw(), "xingxi", "zhanghao", "plainaccount");
  // These bytes are the reference for the later comparisons: a refused write must not even
  // encipher the same text anew.
  std::string bytes = raw();
  EXPECT_EQ(bytes.find("plainaccount"), std::string::npos);
  EXPECT_EQ(bytes.find("xingxi"), std::string::npos);
  // Wrong password: reads empty, write refused, file untouched.
  EXPECT_EQ(read_settings_value(file(), "wrong", "xingxi", "zhanghao", "d"), "");
  EXPECT_FALSE(write_settings_value(file(), "wrong", "xingxi", "zhanghao", "x"));
  EXPECT_EQ(raw(), bytes);
  // A damaged file: the same.
  std::string damaged = bytes;
  // XOR with 0x40 flips one bit, so the byte is certain to differ from what it was.
  damaged[damaged.size() / 2] ^= 0x40;
  // One altered byte, the first half only, and no bytes at all. An empty file is refused for
  // writing, unlike a missing one, which a write creates.
  for (const std::string& content : {damaged, bytes.substr(0, bytes.size() / 2), std::string()}) {
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the read. Truncating keeps one round's bytes out of the next.
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << content;
    EXPECT_EQ(read_settings_value(file(), pw(), "xingxi", "zhanghao", "d"), "");
    EXPECT_FALSE(write_settings_value(file(), pw(), "xingxi", "zhanghao", "x"));
    EXPECT_EQ(raw(), content);
  }
}

TEST_F(SettingsStoreTest, AFifoInPlaceOfTheFileFailsAtOnce) {
  // mkfifo fails when the name already exists.
  std::remove(file().c_str());
  ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
  alarm(10);  // a blocking open would wait for a writer for ever
  EXPECT_EQ(read_settings_value(file(), pw(), "xingxi", "zhanghao", "d"), "");
  EXPECT_FALSE(write_settings_value(file(), pw(), "xingxi", "zhanghao", "x"));
  // Cancels the pending alarm; its signal would otherwise end the whole test process during a
  // later test.
  alarm(0);
  struct stat st {};
  // lstat looks at the name itself without following a link, so a FIFO swapped for a link or a
  // regular file would show.
  ASSERT_EQ(lstat(file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

}  // namespace
