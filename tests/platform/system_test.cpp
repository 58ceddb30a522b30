// Settings file, operating-system services and the skin kit.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/config.h"
#include "platform/shell.h"
#include "platform/skin.h"
#include "platform/text.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_capture.h"
#include "tests/support/wait.h"

using namespace platform;
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::wait_until;
using testing_support::write_file;

namespace {

// Children of this process that have not been reaped (zombies included).
int live_children() {
  int n = 0;
  DIR* d = opendir("/proc");
  // Without /proc the count is -1, so a wait for zero children runs out its time instead of
  // passing.
  if (!d) return -1;
  const std::string me = std::to_string(getpid());
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string stat = read_file(std::string("/proc/") + e->d_name + "/stat");
    // The command name stands in parentheses and may itself hold blanks or ')', so the fields are
    // counted from the last ')' of the text.
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    // after ") ": state, then ppid
    std::string rest = stat.substr(close_paren + 2);
    auto sp = rest.find(' ');
    // For "S 412 409" sp is 1 and the next blank is at 5, so the three characters from position 2
    // give the parent id "412".
    std::string ppid = rest.substr(sp + 1, rest.find(' ', sp + 1) - sp - 1);
    if (ppid == me) ++n;
  }
  closedir(d);
  return n;
}

class TempDir : public ::testing::Test {
 protected:
  testing_support::TempDir tmp_{"zolva-sys"};
  // Initialised from tmp_, which therefore has to stay declared above it.
  fs::path dir_ = tmp_.path();
};

TEST(Settings, DefaultPasswordIsSixteenDoubleByteCharacters) {
  std::string gbk = gbk_from_utf8(setting_defaults().at("settings_file_password"));
  ASSERT_EQ(gbk.size(), 32u);
  // Steps over the pairs and looks at the first byte of each: GBK lead bytes begin at 0x81, so an
  // ASCII character at such a place fails.
  for (std::size_t i = 0; i < gbk.size(); i += 2) EXPECT_GE(static_cast<unsigned char>(gbk[i]), 0x81);
  EXPECT_EQ(utf8_from_gbk(gbk), setting_defaults().at("settings_file_password"));
}

TEST(Settings, DefaultsPointAtTheLocalService) {
  auto d = setting_defaults();
  EXPECT_EQ(d.at("service_base_url"), "http://127.0.0.1:8610/");
  EXPECT_EQ(d.at("product_site_root").back(), '/');
  EXPECT_EQ(d.at("http_max_reply_bytes"), "16777216");
  EXPECT_EQ(d.at("windows_directory"), "");
}

TEST_F(TempDir, SettingsFileOverridesDefaultsAndTestsOverrideBoth) {
  write_file(dir_ / "zolva.conf",
             "\xEF\xBB\xBF# local service on another address\r\n"
             "service_base_url = http://10.0.0.5:80/  \r\n"
             "   # indented comment = ignored\n"
             "chat_group_number=87654321\n"
             "web_popup_page = http://x/page#part\n"
             "admin_contact = 客服 10001\n"
             "line without an equals sign\n"
             " = no key\n"
             "trusted_signer_cert =\n");
  set_program_folder(dir_.string());
  reload_settings();
  EXPECT_EQ(setting("service_base_url"), "http://10.0.0.5:80/");
  EXPECT_EQ(setting("chat_group_number"), "87654321");
  EXPECT_EQ(setting("web_popup_page"), "http://x/page#part");
  EXPECT_EQ(setting("admin_contact"), "客服 10001");
  EXPECT_EQ(setting("trusted_signer_cert"), "");
  EXPECT_EQ(setting("chat_host"), "127.0.0.1");  // not in the file: default
  EXPECT_EQ(setting("# indented comment"), "");
  EXPECT_EQ(setting("no such key"), "");

  set_setting("chat_group_number", "111");
  EXPECT_EQ(setting("chat_group_number"), "111");
  reload_settings();
  EXPECT_EQ(setting("chat_group_number"), "111");  // an override outlives a reload

  fs::remove(dir_ / "zolva.conf");
  reload_settings();
  EXPECT_EQ(setting("service_base_url"), "http://127.0.0.1:8610/");
  set_program_folder("");
}

TEST(Shell, ProgramFolderIsTheExecutablesFolder) {
  set_program_folder("");
  std::string exe = own_executable_path();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(fs::path(exe).filename(), "test_platform_system");
  EXPECT_EQ(program_folder(), fs::path(exe).parent_path().string());
  set_program_folder("/opt/zolva/");
  EXPECT_EQ(program_folder(), "/opt/zolva");
  set_program_folder("");
}

TEST(Shell, NativePathAndWindowsDirectory) {
  EXPECT_EQ(native_path("Information\\Account.ini"), "Information/Account.ini");
  EXPECT_EQ(native_path("\\\\a\\b"), "//a/b");
  EXPECT_EQ(native_path("plain"), "plain");

  // An empty setting means the program folder. The test puts the empty value back at its end so
  // that its override does not reach a later test in the same process.
  set_setting("windows_directory", "");
  EXPECT_EQ(windows_directory(), program_folder());
  set_setting("windows_directory", "/srv/win");
  EXPECT_EQ(windows_directory(), "/srv/win");
  set_setting("windows_directory", "");
}

TEST_F(TempDir, DeleteFileAndFileExists) {
  const fs::path f = dir_ / "Password.ini";
  write_file(f, "x");
  EXPECT_TRUE(file_exists(f.string()));
  EXPECT_TRUE(delete_file(f.string()));
  EXPECT_FALSE(file_exists(f.string()));
  EXPECT_TRUE(delete_file(f.string())) << "a missing file is no error";
  EXPECT_FALSE(file_exists(dir_.string())) << "a folder is not a file";
  EXPECT_FALSE(delete_file(dir_.string()));
  EXPECT_TRUE(fs::exists(dir_));
}

class ProcessTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    // A stand-in xdg-open that appends its arguments to a log, one per line,
    // each call closed by "--end--".
    const fs::path script = dir_ / "xdg-open";
    write_file(script,
               "#!/bin/sh\n"
               "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --end--; } > \"$0.$$\"\n"
               "cat \"$0.$$\" >> \"$0.log\"; rm \"$0.$$\"\n");
    fs::permissions(script, fs::perms::owner_all);
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    TempDir::TearDown();
  }
  // Waits until every started child has ended and been reaped; then the log is complete.
  std::string log_after_children_end() {
    EXPECT_TRUE(wait_until([] { return live_children() == 0; })) << "a started process was left a zombie";
    return read_file(dir_ / "xdg-open.log");
  }
  std::string old_path_;
};

TEST_F(ProcessTest, BrowserGetsTheAddressAsOneArgumentAndIsReaped) {
  const std::string url = "http://h/User.Asp?QPvx=Index&ID=6;$(touch pwned) `touch pwned2` 'x'";
  // A shell that ran the touch commands in the address would leave its files in the current
  // folder, so that is made the test's folder, where the checks below look.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  open_in_system_browser("--help");  // would reach xdg-open as an option
  open_in_system_browser(url);
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir_ / "xdg-open.log"); }));
  // One entry alone is expected: the earlier "--help" call must not have started the script at
  // all.
  EXPECT_EQ(log_after_children_end(), url + "\n--end--\n");
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "pwned2"));
  EXPECT_EQ(chdir("/"), 0);
}

TEST_F(ProcessTest, StartProgramPassesArgumentsAndReportsFailure) {
  const fs::path prog = dir_ / "xdg-open";
  EXPECT_TRUE(start_program_process(prog.string(), {"a b", "", "--x=\"y\""}));
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir_ / "xdg-open.log"); }));
  // The empty argument shows as a line of its own: "a b", a blank line, the quoted option, then
  // the end mark.
  EXPECT_EQ(log_after_children_end(), "a b\n\n--x=\"y\"\n--end--\n");

  EXPECT_FALSE(start_program_process((dir_ / "missing-program").string(), {}));
  EXPECT_FALSE(start_program_process("", {}));
}

// A started program prints to our terminal unless it is started quiet: the real
// eject tool (-n: it only names the drive, or says there is none) and a script
// that writes to both streams.
TEST_F(ProcessTest, QuietProgramsPrintNothingOnOurTerminal) {
  const fs::path noisy = dir_ / "noisy";
  write_file(noisy, "#!/bin/sh\necho out; echo err >&2\n");
  fs::permissions(noisy, fs::perms::owner_all);
  const bool have_eject = system("command -v eject >/dev/null") == 0;
  struct Case {
    std::string program;
    std::vector<std::string> args;
    bool quiet;
  } cases[] = {
      {noisy.string(), {}, false}, {noisy.string(), {}, true}, {"eject", {"-n"}, false}, {"eject", {"-n"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + (c.quiet ? " quiet" : ""));
    if (c.program == "eject" && !have_eject) continue;  // the real peer is optional here
    const fs::path terminal = dir_ / "terminal";
    testing_support::TerminalCapture capture(terminal.string(), true);
    ASSERT_TRUE(capture.capturing());
    const bool started = start_program_process(c.program, c.args, c.quiet);
    const bool ended = wait_until([] { return live_children() == 0; });
    const std::string printed = capture.end();
    ASSERT_TRUE(started);
    ASSERT_TRUE(ended);
    EXPECT_EQ(printed.empty(), c.quiet) << printed;
  }
}

std::string skin_seen;
TEST_F(TempDir, SkinIsHandedToTheViewWhenPresent) {
  set_skin_sink([](const std::string& s) { skin_seen = s; });
  // A mark the sink would overwrite, so a call for a missing file can be seen to have left the
  // view alone.
  skin_seen = "untouched";
  EXPECT_EQ(SkinH_Attach_Ex((dir_ / "missing.she").string(), "pw"), 0);
  EXPECT_EQ(skin_seen, "untouched");
  EXPECT_EQ(SkinH_Attach_Ex(dir_.string(), "pw"), 0);

  write_file(dir_ / "skin.she", "QWidget { color: red; }");
  EXPECT_EQ(SkinH_Attach_Ex((dir_ / "skin.she").string(), "pw"), 1);
  EXPECT_EQ(skin_seen, "QWidget { color: red; }");

  set_skin_sink(nullptr);
  // The file is still there, so the 0 comes from the missing sink: success needs both the file and
  // a receiver.
  EXPECT_EQ(SkinH_Attach_Ex((dir_ / "skin.she").string(), "pw"), 0);
}

}  // namespace
