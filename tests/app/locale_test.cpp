// Numbers read from the service mean the same under a comma-decimal locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/support/program_fixture.h"
#include "runtime/layout.h"

namespace {

namespace fs = std::filesystem;

// A private de_DE.UTF-8 (decimal comma), built once, so the test needs no locale
// installed on the machine; the process runs under it as a German desktop's would.
class CommaLocaleTest : public testing_support::ProgramTest {
 protected:
  // Runs once for the suite. The process id in the folder name keeps test processes running at the
  // same time apart. A failed build is only recorded here, and SetUp turns it into a failure with
  // a readable reason.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("zolva-locale-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    built_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override {
    ASSERT_TRUE(built_) << "localedef could not build de_DE.UTF-8 (package locales)";
    // LOCPATH must be set before setlocale(), because the C library looks there for the locale
    // just built.
    setenv("LOCPATH", dir_.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // The base set-up comes last, so the comma decimal is already in force for everything the
    // program does from its start.
    ProgramTest::SetUp();
  }
  void TearDown() override {
    ProgramTest::TearDown();
    // The locale belongs to the whole process; left in place, it would change how later tests read
    // and print numbers.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
  }
  static inline fs::path dir_;
  static inline bool built_ = false;
};

TEST_F(CommaLocaleTest, ANewerVersionOpensTheUpgradeWindowAndTheLoginCountKeepsItsFraction) {
  int upgrades = 0;
  rt::register_routine("test_upgrade_probe", [&](rt::Event& e) {
    ++upgrades;
    rt::destroy_window(*e.window);
  });
  runtime.set_layout_source([](const std::string& name) -> std::optional<std::string> {
    if (name != "upgrade_window") return std::nullopt;
    return R"({"name":"upgrade_window","events":{"created":"test_upgrade_probe"},"units":[]})";
  });
  service.set_value("LOGO/info.txt", "1.8");
  service.set_value("Grsz", "50.5");
  start_program();
  runtime.set_layout_source(nullptr);
  EXPECT_EQ(upgrades, 1) << "1.8 read as 1 under a decimal comma";
  EXPECT_FLOAT_EQ(app::globals().latest_program_version, 1.8f);

  sign_in("abc", "secret", false);
  rt::Window* main = d().window("main_window");
  ASSERT_NE(main, nullptr);
  EXPECT_FLOAT_EQ(app::globals().login_count, 50.5f);
  EXPECT_EQ(main->unit("图片框6").picture(), *rt::resource("layouts/pictures/main_badge_2.jpg"));
}

}  // namespace
