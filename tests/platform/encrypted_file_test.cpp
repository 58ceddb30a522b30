/*
 * Drives EncryptedFile through real files in a temporary folder: lines go in as UTF-8, are kept as
 * GBK with CR LF ends, and reach the disk encrypted when the file is closed. Most tests build a
 * file with make_file, reopen it to read or edit at byte offsets, close it, and then compare
 * either the decrypted text or the raw bytes. The raw bytes show whether a refused, unchanged or
 * failed file was left alone. The write hook is shared by the whole process, so it is cleared
 * after each test.
 */
#include "platform/encrypted_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/files.h"
#include "platform/text.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

using namespace platform;
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;
using Mode = EncryptedFile::Mode;

namespace {

const std::string password = "岚禾网络电视设置文件专用加密密码";

class EncryptedFileTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends the test early, so a throwing hook can't leak into the next
  // test.
  void TearDown() override { set_file_write_hook(nullptr); }

  // Writes `lines` (UTF-8) as a new file through the facility itself.
  void make_file(std::initializer_list<std::string> lines) {
    // Lines go in at the start position, so the file must not exist yet: old contents would end up
    // behind the new lines. A failed ASSERT leaves only this helper, not the calling test.
    auto f = EncryptedFile::open(path_, password, Mode::read_write);
    ASSERT_NE(f, nullptr);
    for (const auto& l : lines) f->insert_line(l);
    ASSERT_TRUE(f->close());
  }

  // Returns the stored GBK bytes, line ends included, so expected Chinese text is written as byte
  // escapes.
  std::string plain() {
    std::string p;
    EXPECT_TRUE(EncryptedFile::read_plain(path_, password, p));
    return p;
  }

  // A count of 1 means that only the file itself is there and no temporary was left.
  std::size_t files_in_dir() { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  // Must stay declared before dir_ and path_, which are initialised from it in this order.
  testing_support::TempDir tmp_{"zolva-enc"};
  fs::path dir_ = tmp_.path();
  std::string path_ = (dir_ / "Account.ini").string();
};

TEST_F(EncryptedFileTest, RoundTripKeepsNoPlainTextOnDisk) {
  make_file({"[xingxi]", "zhanghao=张三"});
  EXPECT_EQ(plain(), "[xingxi]\r\nzhanghao=\xD5\xC5\xC8\xFD\r\n");

  std::string raw = read_file(path_);
  // The text is searched for in ASCII, GBK and UTF-8, so a leak in either encoding is noticed.
  EXPECT_EQ(raw.find("xingxi"), std::string::npos);
  EXPECT_EQ(raw.find("zhanghao"), std::string::npos);
  EXPECT_EQ(raw.find("\xD5\xC5\xC8\xFD"), std::string::npos);
  EXPECT_EQ(raw.find("张三"), std::string::npos);

  auto f = EncryptedFile::open(path_, password, Mode::read);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->eof());
  EXPECT_EQ(f->read_line(), "[xingxi]");
  // Eight characters plus CR LF.
  EXPECT_EQ(f->position(), 10);
  EXPECT_EQ(f->read_line(), "zhanghao=张三");
  EXPECT_EQ(f->position(), 10 + 9 + 4 + 2);  // GBK bytes, not UTF-8 ones
  EXPECT_TRUE(f->eof());
  // Reading at the end gives the same empty string as a blank line; only eof tells them apart.
  EXPECT_EQ(f->read_line(), "");
  EXPECT_TRUE(f->close());
}

TEST_F(EncryptedFileTest, SameTextWrittenTwiceDiffersOnDisk) {
  make_file({"k=v"});
  std::string first = read_file(path_);
  // Without this, the second make_file would insert into the first file and the texts themselves
  // would differ.
  fs::remove(path_);
  make_file({"k=v"});
  EXPECT_NE(read_file(path_), first);  // fresh salt and nonce per write
}

TEST_F(EncryptedFileTest, DamagedOrForeignFilesAreRefusedAndLeftAlone) {
  make_file({"[xingxi]", "zhanghao=someone"});
  const std::string good = read_file(path_);
  // Flips the lowest bit of one byte in a fresh copy, so that each damaged case differs from the
  // good file in exactly one bit.
  auto flip = [&](std::size_t at) {
    std::string d = good;
    d[at] = static_cast<char>(d[at] ^ 0x01);
    return d;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::string password;
  };
  const Case cases[] = {
      {"wrong password", good, "另一个密码"},
      {"empty password", good, ""},
      {"magic changed", flip(0), password},
      {"version changed", flip(8), password},
      {"salt changed", flip(9), password},
      {"nonce changed", flip(30), password},
      {"body changed", flip(good.size() - 20), password},
      {"tag changed", flip(good.size() - 1), password},
      {"truncated by one byte", good.substr(0, good.size() - 1), password},
      {"header only", good.substr(0, 49), password},
      {"empty file", "", password},
      {"plain text file", "[xingxi]\r\nzhanghao=someone\r\n", password},
  };
  for (const auto& c : cases) {
    write_file(path_, c.bytes);
    EXPECT_EQ(EncryptedFile::open(path_, c.password, Mode::read), nullptr) << c.what;
    // Opening for writing creates a missing file, so this also checks that a file it can't decrypt
    // is not replaced by a new one.
    EXPECT_EQ(EncryptedFile::open(path_, c.password, Mode::read_write), nullptr) << c.what;
    EXPECT_EQ(read_file(path_), c.bytes) << c.what << ": a refused file must stay as it was";
  }
  write_file(path_, good);
  // The control: the same bytes with the right password still open, so the refusals above came
  // from the damage or the password.
  EXPECT_NE(EncryptedFile::open(path_, password, Mode::read), nullptr);
}

TEST_F(EncryptedFileTest, MissingFileAndMissingFolder) {
  EXPECT_EQ(EncryptedFile::open(path_, password, Mode::read), nullptr);
  EXPECT_FALSE(fs::exists(path_)) << "a read never creates the file";

  const fs::path nested = dir_ / "Information" / "Account.ini";
  EXPECT_EQ(EncryptedFile::open(nested.string(), password, Mode::read_write), nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "Information")) << "folders are never created";

  auto f = EncryptedFile::open(path_, password, Mode::read_write);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->eof());
  // Checked before close: the file appears at the open, not at the first write.
  EXPECT_TRUE(fs::exists(path_)) << "opening for writing creates the file";
  EXPECT_TRUE(f->close());
  EXPECT_EQ(plain(), "");
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(EncryptedFileTest, EditsWorkOnGbkByteOffsets) {
  make_file({"[a]", "键=值", "last"});
  auto f = EncryptedFile::open(path_, password, Mode::read_write);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->read_line(), "[a]");
  std::int64_t p = f->position();
  EXPECT_EQ(p, 5);
  EXPECT_EQ(f->read_line(), "键=值");
  // Two GBK characters of 2 bytes and the equals sign make 5, plus CR LF: the position goes from 5
  // to 12.
  EXPECT_EQ(f->position(), p + 5 + 2);

  // Replace the key line as the settings store does: delete it with its CR LF, insert anew.
  f->seek(p);
  // Deleting removes the bytes after the position and leaves the position where it is.
  f->delete_bytes(5 + 2);
  EXPECT_EQ(f->position(), p);
  f->insert_line("键=新值");
  // An insert ends behind its own CR LF: 2 + 1 + 4 bytes of text and 2 of line end move 5 to 14,
  // where "last" begins.
  EXPECT_EQ(f->position(), p + 7 + 2);
  EXPECT_EQ(f->read_line(), "last");
  EXPECT_TRUE(f->eof());

  f->seek_end();
  f->insert_line("[b]");
  f->seek(0);
  f->insert_line("top");
  EXPECT_EQ(f->position(), 5);
  EXPECT_TRUE(f->close());
  EXPECT_EQ(plain(), "top\r\n[a]\r\n\xBC\xFC=\xD0\xC2\xD6\xB5\r\nlast\r\n[b]\r\n");
}

TEST_F(EncryptedFileTest, OutOfRangeMovesAndDeletesStopAtTheEnds) {
  make_file({"ab", "cd"});
  auto f = EncryptedFile::open(path_, password, Mode::read_write);
  ASSERT_NE(f, nullptr);
  f->seek(1000);
  // Two lines of 2 + 2 bytes make 8, the furthest position there is.
  EXPECT_EQ(f->position(), 8);
  EXPECT_TRUE(f->eof());
  f->seek(-5);
  EXPECT_EQ(f->position(), 0);
  f->seek(4);
  f->delete_bytes(1000);
  // A negative count deletes nothing; the call before it has already cut the 4 bytes from offset 4
  // to the end.
  f->delete_bytes(-3);
  EXPECT_TRUE(f->eof());
  EXPECT_TRUE(f->close());
  EXPECT_EQ(plain(), "ab\r\n");
}

TEST_F(EncryptedFileTest, LinesEndAtLineFeedWithOrWithoutCarriageReturn) {
  // Build "one\ntwo\r\n\r\nend" through the facility: insert lines, then cut bytes.
  auto f = EncryptedFile::open(path_, password, Mode::read_write);
  ASSERT_NE(f, nullptr);
  for (const char* l : {"one", "two", "", "end"}) f->insert_line(l);
  // The inserted text is 17 bytes long. Cutting the CR at offset 3 leaves 16, and cutting the last
  // two from offset 14 removes the final CR LF.
  f->seek(3);
  f->delete_bytes(1);
  f->seek_end();
  f->seek(f->position() - 2);
  f->delete_bytes(2);
  ASSERT_TRUE(f->close());
  ASSERT_EQ(plain(), "one\ntwo\r\n\r\nend");

  auto r = EncryptedFile::open(path_, password, Mode::read);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->read_line(), "one");
  EXPECT_EQ(r->position(), 4);
  EXPECT_EQ(r->read_line(), "two");
  EXPECT_EQ(r->read_line(), "");
  // The blank line was returned as an empty string, yet "end" is still to come.
  EXPECT_FALSE(r->eof());
  EXPECT_EQ(r->read_line(), "end");
  EXPECT_TRUE(r->eof());
}

TEST_F(EncryptedFileTest, UnchangedFileIsNotRewritten) {
  make_file({"[xingxi]", "zhanghao=a"});
  const std::string before = read_file(path_);
  {
    auto f = EncryptedFile::open(path_, password, Mode::read_write);
    ASSERT_NE(f, nullptr);
    while (!f->eof()) f->read_line();
    f->seek(3);
  }  // closed by the destructor
  // A rewrite would take a fresh salt and nonce, so equal bytes prove that reading and seeking
  // caused no write.
  EXPECT_EQ(read_file(path_), before);
}

TEST_F(EncryptedFileTest, EditsThroughAReadOnlyOpenAreNotKept) {
  make_file({"k=v"});
  const std::string before = read_file(path_);
  auto f = EncryptedFile::open(path_, password, Mode::read);
  ASSERT_NE(f, nullptr);
  // The insert itself is accepted in memory; the loss is reported only by close.
  f->insert_line("extra");
  EXPECT_FALSE(f->close()) << "the edit was lost: close must say so";
  EXPECT_EQ(read_file(path_), before);
}

TEST_F(EncryptedFileTest, FailureBeforeRenameKeepsOldFile) {
  make_file({"[xingxi]", "zhanghao=old"});
  const std::string before = read_file(path_);
  set_file_write_hook([](const std::string&) { throw std::runtime_error("disk gone"); });
  auto f = EncryptedFile::open(path_, password, Mode::read_write);
  ASSERT_NE(f, nullptr);
  f->seek_end();
  f->insert_line("zhanghao2=new");
  // The hook's exception comes out of close as false instead of reaching the caller.
  EXPECT_FALSE(f->close());
  EXPECT_FALSE(f->close()) << "a second close reports the same result";
  set_file_write_hook(nullptr);

  EXPECT_EQ(read_file(path_), before);
  EXPECT_EQ(plain(), "[xingxi]\r\nzhanghao=old\r\n");
  EXPECT_EQ(files_in_dir(), 1u) << "the temporary file is removed";
}

TEST_F(EncryptedFileTest, WriteHookSeesTheFinishedTemporaryBesideTheFile) {
  make_file({"k=v"});
  // Static, so that the hook can reach it without a capture; it therefore has to be cleared first.
  static std::string seen;
  seen.clear();
  set_file_write_hook([](const std::string& temp) {
    std::string p;
    // Decrypting the temporary inside the hook shows that it is already complete before it takes
    // the file's place.
    seen = EncryptedFile::read_plain(temp, password, p) ? temp + "|" + p : "unreadable";
  });
  auto f = EncryptedFile::open(path_, password, Mode::read_write);
  ASSERT_NE(f, nullptr);
  f->insert_line("top");
  EXPECT_TRUE(f->close());
  auto bar = seen.find('|');
  // No bar means that the hook never ran or could not decrypt the temporary.
  ASSERT_NE(bar, std::string::npos) << seen;
  EXPECT_EQ(fs::path(seen.substr(0, bar)).parent_path(), dir_);
  EXPECT_EQ(seen.substr(bar + 1), "top\r\nk=v\r\n");
  EXPECT_EQ(plain(), "top\r\nk=v\r\n");
  EXPECT_EQ(files_in_dir(), 1u);
}

}  // namespace
