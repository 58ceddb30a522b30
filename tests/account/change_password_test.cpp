// The password change window against the stand-in: local refusals, the service's
// phrases in their order, and the new password's text kept in User.InI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "platform/profile_file.h"
#include "standin/account.h"
#include "tests/account/account_fixture.h"
#include "tests/support/files.h"
#include "tests/support/mounts.h"

namespace {

using account_testing::AccountTest;
namespace fs = std::filesystem;

class ChangePasswordTest : public AccountTest {
 protected:
  // Needs the window open already, and leaves the click to the caller. The tables below rely on
  // type() replacing a box's text: a row with an empty box can follow one that filled it.
  void fill(const std::string& old_pw, const std::string& new_pw, const std::string& again) {
    d().type("change_password_window", "原始密码输入框", old_pw);
    d().type("change_password_window", "新设密码输入框", new_pw);
    d().type("change_password_window", "重复密码输入框", again);
  }
};

// Each row leaves at least one box empty, and the message names the first empty one in the order
// old, new, repeat. {"o", "", "n"} therefore complains about the new password although the repeat
// box is filled.
TEST_F(ChangePasswordTest, AnEmptyBoxIsRefusedInOrderAndNothingIsSent) {
  const struct {
    const char *old_pw, *new_pw, *again, *message;
  } cases[] = {
      {"", "", "", "原始密码不能为空!"},   {"", "n", "n", "原始密码不能为空!"}, {"o", "", "", "新设密码不能为空!"},
      {"o", "", "n", "新设密码不能为空!"}, {"o", "n", "", "重复密码不能为空!"},
  };
  signed_in();
  open("change_password_window");
  // Opening the window costs a single read, Y=1, whose path starts with two slashes. The last test
  // of this class empties that reply to get an empty account name.
  EXPECT_EQ(requests("Grsz").size(), 1u);
  EXPECT_EQ(requests("Grsz")[0].target, "//User.Asp?QPvx=Grsz&Y=1");
  for (auto& c : cases) {
    fill(c.old_pw, c.new_pw, c.again);
    d().click("change_password_window", "确定按钮");
    auto m = only_message();
    EXPECT_EQ(m.text, c.message);
    EXPECT_EQ(m.flags, 32);
    EXPECT_EQ(m.title, "提示");
  }
  fill(" ", " ", " ");  // blanks count as text
  d().click("change_password_window", "确定按钮");
  // One EdIt in all: if a round with an empty box had sent anything, the count would be higher.
  EXPECT_EQ(requests("EdIt").size(), 1u);
  EXPECT_EQ(requests("EdIt")[0].param("oldPIn"), " ");
  // A blank is not the account's password, so this refusal comes from the service and not from the
  // window's own checks.
  EXPECT_EQ(only_message().text, "旧密码输入错误!");
  d().click("change_password_window", "取消按钮");
  EXPECT_EQ(d().window("change_password_window"), nullptr);
}

// Phrases are looked for in a fixed order, not by their place in the reply. "旧密码输入错误!请输入新密码!"
// starts with the old-password phrase, yet the new-password one is shown because it ranks first.
// The sixth row shows a refusal winning over the success phrase.
TEST_F(ChangePasswordTest, TheFirstRefusalPhraseInOrderIsShown) {
  const struct {
    const char* reply;
    const char* shown;  // null: nothing
  } cases[] = {
      {"请输入新密码!", "请输入新密码!"},
      {"新密码再输入一次!", "新密码再输入一次!"},
      {"两次新密码输入不一致!", "两次新密码输入不一致!"},
      {"旧密码输入错误!", "旧密码输入错误!"},
      {"旧密码输入错误!请输入新密码!", "请输入新密码!"},
      {"两次新密码输入不一致!abc修改个人资料成功", "两次新密码输入不一致!"},
      {"其他", nullptr},
  };
  signed_in();
  open("change_password_window");
  // Filled once for all the rows: a refusal must leave the window open with its boxes intact, or
  // the next click would test something else.
  fill("secret", "new1", "new1");
  for (auto& c : cases) {
    service.account_ops().set_reply_for("abc", "EdIt", c.reply);
    d().click("change_password_window", "确定按钮");
    // A reply with no known phrase gives no message at all, so there is none to take here.
    if (!c.shown) {
      EXPECT_TRUE(d().messages().empty());
      continue;
    }
    auto m = only_message();
    EXPECT_EQ(m.text, c.shown);
    EXPECT_EQ(m.flags, 16);
    EXPECT_EQ(m.title, "错误");
    EXPECT_EQ(text("change_password_window", "新设密码输入框"), "new1") << "the window stays with its boxes";
  }
  // Checked after all the rows, so it also covers the reply holding both a refusal and the success
  // phrase: no password text was asked for and no file was made.
  EXPECT_EQ(requests("Pass").size(), 0u);
  EXPECT_FALSE(fs::exists(user_ini()));
  // The service itself compares the two: differing boxes are sent and refused there.
  service.account_ops().set_reply_for("abc", "EdIt", "");
  fill("secret", "new1", "new2");
  d().click("change_password_window", "确定按钮");
  EXPECT_EQ(only_message().text, "两次新密码输入不一致!");
}

TEST_F(ChangePasswordTest, SuccessKeepsThePasswordsTextInUserIniAndCloses) {
  // Holds what a careless rewrite would lose: a blank at the end of a value, an empty line, a
  // comment and a section after the one being changed.
  const std::string untouched =
      "[其他]\r\n键=值 \r\n\r\n[用户信息]\r\n帐号=某人\r\n密码=旧\r\n; 注释\r\n[尾]\r\nx=1\r\n";
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing);
    signed_in();
    fs::remove(user_ini());
    // The file's bytes are GBK, so the UTF-8 literal is converted on the way in and back again
    // before it is compared.
    if (existing) testing_support::write_file(user_ini(), platform::gbk_from_utf8(untouched));
    open("change_password_window");
    // The characters &, =, %, #, + and the blank all mean something in a query string. The decoded
    // parameters below match only if each was escaped.
    fill("secret", "n&=%中#+ ", "n&=%中#+ ");
    d().click("change_password_window", "确定按钮");
    auto edits = requests("EdIt");
    ASSERT_EQ(edits.size(), 1u);
    // rfind with position 0 is a starts-with test. The save goes to a path with one slash, unlike
    // the reads.
    EXPECT_EQ(edits[0].target.rfind("/User.Asp?QPvx=EdIt&NewPIn=", 0), 0u) << edits[0].target;
    EXPECT_EQ(edits[0].param("NewPIn"), "n&=%中#+ ");
    EXPECT_EQ(edits[0].param("ConFIrm"), "n&=%中#+ ");
    EXPECT_EQ(edits[0].param("oldPIn"), "secret");
    EXPECT_EQ(edits[0].param("EdItUser"), "abc");
    // After the change succeeds, a second request sends the new password as T. User.InI keeps the
    // text from that reply, not the password as typed.
    auto pass = requests("Pass");
    ASSERT_EQ(pass.size(), 1u);
    EXPECT_EQ(pass[0].param("T"), "n&=%中#+ ");
    auto m = only_message();
    EXPECT_EQ(m.text, "abc 恭喜,密码修改成功!");
    EXPECT_EQ(m.flags, 32);
    EXPECT_EQ(m.title, "提示");
    EXPECT_EQ(d().window("change_password_window"), nullptr);
    const std::string kept = standin::AccountOps::pass_text("n&=%中#+ ");
    EXPECT_EQ(platform::read_ini_value(user_ini(), "用户信息", "密码"), kept);
    struct stat st {};
    ASSERT_EQ(::stat(user_ini().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string file = platform::utf8_from_gbk(testing_support::read_file(user_ini()));
    if (existing) {
      std::string expected = untouched;
      // Only this one entry is swapped in the expected text, so a change anywhere else in the file
      // fails the comparison.
      expected.replace(expected.find("密码=旧"), std::string("密码=旧").size(), "密码=" + kept);
      EXPECT_EQ(file, expected) << "everything else stays byte for byte";
    } else {
      EXPECT_EQ(file, "[用户信息]\r\n密码=" + kept + "\r\n");
    }
    service.set_account("abc", "secret");
  }
}

TEST_F(ChangePasswordTest, AFailedPassReadEmptiesTheKeptTextAndStillCloses) {
  signed_in();
  testing_support::write_file(user_ini(), platform::gbk_from_utf8("[用户信息]\r\n密码=old\r\n"));
  // Starts wider than 0600, so the mode check at the end proves that the program narrowed it.
  fs::permissions(user_ini(), fs::perms(0644));
  // Only the Pass read fails, with status 500 and an empty body. EdIt still succeeds, and that
  // alone decides the message and the closing.
  service.set_reply("User.Asp?QPvx=Pass", "", standin::kTextType, 500);
  open("change_password_window");
  fill("secret", "n", "n");
  d().click("change_password_window", "确定按钮");
  EXPECT_EQ(only_message().text, "abc 恭喜,密码修改成功!");
  EXPECT_EQ(d().window("change_password_window"), nullptr);
  // The old value must not survive, since it belongs to a password that no longer works: the key
  // stays, with nothing after it.
  EXPECT_EQ(testing_support::read_file(user_ini()), platform::gbk_from_utf8("[用户信息]\r\n密码=\r\n"));
  EXPECT_EQ(fs::status(user_ini()).permissions() & fs::perms::all, fs::perms(0600)) << "an existing file too";
}

// What stands at User.InI's place: a link is replaced by the file and its target
// stays as it was; anything the text cannot go into is left alone, and the person is
// told that the changed password was not kept here.
TEST_F(ChangePasswordTest, UserIniIsNeverFollowedNorChmoddedAndAFailedWriteSaysSo) {
  const fs::path target = folder.path() / "target.txt";
  const fs::path read_only = folder.path() / "ro";
  const std::string before = platform::gbk_from_utf8("[用户信息]\r\n密码=旧\r\n");
  enum Kind { link, read_only_file, fifo, folder_, big, unwritable_folder };
  for (Kind kind : {link, read_only_file, fifo, folder_, big, unwritable_folder}) {
    SCOPED_TRACE(kind);
    signed_in();
    // The last round may have left a file, a fifo or a folder here. remove_all takes each of them,
    // and removes a link without touching its target.
    fs::remove_all(user_ini());
    // Declared outside the switch so that the folder stays read-only through the click and the
    // checks.
    std::unique_ptr<testing_support::ReadOnlyFolder> ro;
    std::string ini = user_ini();
    switch (kind) {
      case link:
        testing_support::write_file(target, "not the program's");
        fs::permissions(target, fs::perms(0644));
        fs::create_symlink(target, ini);
        break;
      case read_only_file:
        testing_support::write_file(ini, before);
        fs::permissions(ini, fs::perms(0400));
        break;
      case fifo:
        // Opening a fifo normally blocks until the other end is opened too, so a plain read or
        // write of it would hang the test.
        ASSERT_EQ(mkfifo(ini.c_str(), 0644), 0);
        break;
      case folder_:
        fs::create_directory(ini);
        break;
      case big:
        // 17 << 20 is 17 × 1,048,576 = 17,825,792 bytes, a size the program is expected to refuse
        // to rewrite.
        testing_support::write_file(ini, std::string(17 << 20, 'x'));
        break;
      case unwritable_folder:
        ro = std::make_unique<testing_support::ReadOnlyFolder>(read_only);
        if (!ro->ok()) {
          std::printf("unwritable folder case skipped: %s\n", ro->why_not().c_str());
          // Leaves out the resets at the end of the loop; at this point neither the password nor
          // the current directory has changed.
          continue;
        }
        // User.InI is looked up in the current directory, so moving here puts it inside the
        // read-only folder.
        fs::current_path(read_only);
        ini = (read_only / "User.InI").string();
        break;
    }
    open("change_password_window");
    fill("secret", "n", "n");
    d().click("change_password_window", "确定按钮");
    const auto m = only_message();
    EXPECT_EQ(d().window("change_password_window"), nullptr) << "the service changed it: the window closes";
    ASSERT_EQ(requests("EdIt").size(), 1u);
    struct stat st {};
    if (kind == link) {
      EXPECT_EQ(m.text, "abc 恭喜,密码修改成功!");
      // lstat looks at the name itself. stat would follow a link that was still there and report
      // the target's type.
      ASSERT_EQ(::lstat(ini.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced by the file";
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(testing_support::read_file(ini),
                platform::gbk_from_utf8("[用户信息]\r\n密码=" + standin::AccountOps::pass_text("n") + "\r\n"))
          << "nothing of the target is copied";
      EXPECT_EQ(testing_support::read_file(target), "not the program's");
      EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0644));
    } else {
      EXPECT_EQ(m.text, "abc 密码已修改,但新密码未能保存到本机!");
      EXPECT_EQ(m.flags, 48);
      EXPECT_EQ(m.title, "提示");
      if (kind == read_only_file) {
        // Contents and mode are both checked, because making the file writable first would also
        // count as touching it.
        EXPECT_EQ(testing_support::read_file(ini), before);
        EXPECT_EQ(fs::status(ini).permissions() & fs::perms::all, fs::perms(0400));
      }
      if (kind == fifo) {
        EXPECT_EQ(fs::status(ini).type(), fs::file_type::fifo);
      }
      if (kind == folder_) {
        EXPECT_TRUE(fs::is_directory(ini));
      }
      if (kind == big) {
        EXPECT_EQ(fs::file_size(ini), std::uintmax_t{17} << 20);
      }
      if (kind == unwritable_folder) {
        EXPECT_FALSE(fs::exists(ini));
      }
    }
    // Has to come before the next round, which expects User.InI in the test's own folder again.
    fs::current_path(folder.path());
    if (fs::exists(ini)) fs::permissions(ini, fs::perms(0600));
    service.set_account("abc", "secret");
  }
}

// Success is the account's name followed directly by the phrase. With an empty name the phrase
// alone would match, and bob's reply would pass for this account's.
TEST_F(ChangePasswordTest, AnEmptyAccountNameNeverMakesTheChangeSucceed) {
  signed_in();
  service.set_value("Grsz&Y=1", "");
  open("change_password_window");
  service.account_ops().set_reply_for("abc", "EdIt", "bob修改个人资料成功");
  fill("secret", "n", "n");
  d().click("change_password_window", "确定按钮");
  EXPECT_TRUE(d().messages().empty());
  EXPECT_EQ(requests("Pass").size(), 0u);
  EXPECT_NE(d().window("change_password_window"), nullptr);
}

}  // namespace
