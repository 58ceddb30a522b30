// The update windows in whole program runs against the stand-in service: the online
// upgrade and the version check, the channel-database update, the plugin download.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "app/settings_store.h"
#include "runtime/input.h"
#include "standin/updates.h"
#include "tests/support/files.h"
#include "tests/support/program_fixture.h"
#include "tests/support/wait.h"
#include "updates/state.h"
#include "updates/updates.h"

namespace {

namespace fs = std::filesystem;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::write_file;

const fs::path installers = ZOLVA_TEST_INSTALLERS;
const fs::path served_database = fs::path(JET_DATA_DIR) / "Data" / "Tv.dll";
const fs::path seed_database = fs::path(JET_DATA_DIR) / "channel_database_seed";

class UpdateTest : public testing_support::ProgramTest {
 protected:
  // The base set-up comes first because the folder and the service address are used right after
  // it. The settings must be in place before start_program(), which each test calls itself.
  void SetUp() override {
    ProgramTest::SetUp();
    temp = folder.path() / "temp";
    desktop = folder.path() / "desktop";
    fs::create_directories(temp);
    fs::create_directories(desktop);
    platform::set_setting("temp_directory", temp.string());
    platform::set_setting("desktop_directory", desktop.string());
    platform::set_setting("trusted_signer_cert", (installers / "trusted-ca.pem").string());
    platform::set_setting("vendor_download_url", service.base_url() + standin::kVendorPath);
    // Short, so that a stalled transfer fails well inside the 10 second waits used by the tests.
    platform::set_setting("download_stall_timeout_ms", "800");
  }
  void TearDown() override {
    ProgramTest::TearDown();
    // The settings are global to the process, so each one changed in SetUp goes back to its
    // default here. A setting added there must be added to this list too, or it leaks into the
    // next test.
    for (const char* s : {"temp_directory", "desktop_directory", "trusted_signer_cert", "vendor_download_url",
                          "download_stall_timeout_ms"})
      platform::set_setting(s, platform::setting_defaults().at(s));
  }
  // Waits in real time for the program to end (a download's end notification ends it).
  bool wait_for_end(int ms = 10000) {
    return testing_support::wait_until([this] { return d().ended(); }, ms);
  }
  // A null object counts as not running, so callers can pass the state's pointer before a download
  // has begun.
  bool running(const std::shared_ptr<platform::DownloadObject>& o) { return o && o->running(); }
  // Waits in real time for a message box that a notification raises.
  bool wait_for_message(int ms = 10000) {
    return testing_support::wait_until([this] { return d().message_pending(); }, ms);
  }
  // An installer started as a checked copy of its own: a 0700 folder in the temporary
  // folder, the installer's name, the given bytes.
  void expect_private_copy(const std::string& opened, const std::string& name, const std::string& bytes) {
    const fs::path p = opened;
    EXPECT_EQ(p.filename(), name);
    // Two levels up must be the temporary folder itself, so there is exactly one folder between it
    // and the copy. The next check wants that folder open to its owner alone.
    EXPECT_EQ(p.parent_path().parent_path(), temp);
    EXPECT_EQ(fs::status(p.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(read_file(p), bytes);
  }
  int requests_for(const std::string& path_part) {
    int n = 0;
    // Adds one for each logged path that contains the part. The count runs from the last
    // clear_log(), so tests either clear the log first or compare with an earlier count.
    for (auto& r : service.log()) n += r.path.find(path_part) != std::string::npos;
    return n;
  }
  // A file of n bytes for the shaped transfers.
  std::string payload(const std::string& name, size_t n) {
    fs::path p = folder.path() / name;
    write_file(p, std::string(n, 'z'));
    return p.string();
  }
  fs::path temp, desktop;
};

// ---- Online upgrade and version check ----

using UpgradeTest = UpdateTest;

TEST_F(UpgradeTest, TheServicesVersionDecidesBetweenClosingAtOnceAndDownloading) {
  // A request left hanging keeps the download from finishing, so the window stays up to be looked
  // at.
  service.set_hang("site/be/setup.exe");
  service.set_value("logo/更新内容.txt", "修正了若干问题");
  for (const char* version : {"1.7", "1.71"}) {
    SCOPED_TRACE(version);
    service.set_value("LOGO/info.txt", version);
    service.clear_log();
    start_program();
    ASSERT_NE(d().window("login_window"), nullptr);
    rt::Window* w = d().window("upgrade_window");
    // The served version equals the program's own 1.7, so there is nothing to upgrade: the window
    // is already gone, nothing was requested and the login window takes input again. With 1.71 the
    // rest of the loop body applies.
    if (std::string(version) == "1.7") {
      EXPECT_EQ(w, nullptr) << "closed right after its reads";
      EXPECT_EQ(requests_for("be/setup.exe"), 0);
      EXPECT_TRUE(d().window("login_window")->accepts_input());
      continue;
    }
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->is_modal());
    EXPECT_EQ(w->unit("透明标签13").text(), "1.7");
    EXPECT_EQ(w->unit("透明标签11").text(), "1.71");
    EXPECT_EQ(w->unit("透明标签10").text(), "修正了若干问题");
    EXPECT_FALSE(w->unit("图片框3").picture().empty());
    EXPECT_EQ(w->unit("时钟1").interval(), 50);
    EXPECT_EQ(updates::state().download_target_path, (temp / "setup.exe").string());
    EXPECT_EQ(updates::state().download_params.url, service.site_url() + "be/setup.exe");
    auto trays = d().trays();
    ASSERT_FALSE(trays.empty());
    EXPECT_EQ(trays.back().window, "upgrade_window");
    EXPECT_EQ(trays.back().tip, "ZOLVA网络电视在线升级");
    EXPECT_GT(trays.back().icon_size, 0u);
    // The request may reach the service after start_program() has returned, so it is waited for
    // instead of counted at once.
    EXPECT_TRUE(service.wait_for_request([](auto& r) { return r.path.find("be/setup.exe") != std::string::npos; },
                                         std::chrono::milliseconds(3000)));
  }
}

// No poll tick runs here: the end notification alone completes the upgrade. A signed
// installer is started as a checked private copy and the program ends; one that fails
// the check is not started, a box says so, and the program goes on.
TEST_F(UpgradeTest, OnlyASignedInstallerIsStartedAndAFailedCheckSaysSoAndKeepsTheProgram) {
  const std::string signed_bytes = read_file(installers / "signed.exe");
  const std::string cut = (folder.path() / "cut.exe").string();
  // The shortened file is served in full, so the transfer itself succeeds and only the signature
  // check can turn it down. The installer must be longer than 300 bytes, as the subtraction is
  // unsigned.
  write_file(cut, signed_bytes.substr(0, signed_bytes.size() - 300));
  const struct {
    std::string file;
    bool started;
  } cases[] = {
      {(installers / "signed.exe").string(), true},
      {(installers / "unsigned.exe").string(), false},
      {(installers / "tampered.exe").string(), false},
      {cut, false},
  };
  service.set_value("LOGO/info.txt", "1.71");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Removed so that the file compared at the end of the case can only come from this case's
    // download.
    fs::remove(temp / "setup.exe");
    auto left = names_in(temp);  // copies started by earlier cases stay for their installers
    // The downloaded setup.exe is expected to stay even when it is refused. Any other new name in
    // the folder would be a private copy left behind.
    left.insert("setup.exe");
    service.set_setup_file(c.file);
    start_program();
    if (c.started) {
      ASSERT_TRUE(wait_for_end());
      EXPECT_EQ(d().exit_code(), 0);
      EXPECT_EQ(d().failure(), "");
      const auto urls = d().opened_urls();
      ASSERT_EQ(urls.size(), 1u);
      expect_private_copy(urls[0], "setup.exe", read_file(c.file));
    } else {
      // The box arrives with the download's end notification, so it is waited for in real time. It
      // has to be answered before the checks that the program goes on.
      ASSERT_TRUE(wait_for_message());
      EXPECT_EQ(d().messages().back().text, "安装程序未通过数字签名验证,没有启动。请关闭窗口后重新升级。");
      EXPECT_EQ(d().messages().back().title, "提示");
      d().answer_message();
      EXPECT_FALSE(d().ended()) << "the program ended from under the person";
      EXPECT_NE(d().window("upgrade_window"), nullptr);
      EXPECT_TRUE(d().opened_urls().empty());
      EXPECT_EQ(names_in(temp), left) << "the refused copy is gone";
    }
    // Holds for both outcomes: the check works on a copy and leaves the download as it was served.
    EXPECT_EQ(read_file(temp / "setup.exe"), read_file(c.file));
  }
}

// A download that is cut says so; the earlier file stays, nothing of the new one does.
TEST_F(UpgradeTest, ACutDownloadIsAFailureThatSaysSo) {
  const auto size = static_cast<std::int64_t>(fs::file_size(installers / "signed.exe"));
  service.set_value("LOGO/info.txt", "1.71");
  standin::updates(service).set_transfer("site/be/setup.exe", (installers / "signed.exe").string(),
                                         {.cut_after = size / 2});
  // Stands for a file from an earlier upgrade. Its content must survive, which shows that an
  // unfinished download does not write over the target.
  write_file(temp / "setup.exe", "earlier");
  // The second round starts the program again after a failure, so anything the first one left
  // behind would show.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    start_program();
    ASSERT_TRUE(wait_for_message()) << "nothing says the download failed";
    EXPECT_EQ(d().messages().back().text, "升级程序下载失败,请关闭窗口后重新升级。");
    d().answer_message();
    EXPECT_FALSE(d().ended());
    EXPECT_TRUE(d().opened_urls().empty());
    std::int64_t bar = -1;
    std::string percent;
    int interval = -1;
    // All three values are read in one call, so they describe the same moment of the window.
    d().gui([&] {
      rt::Window* w = rt::find_window("upgrade_window");
      bar = w->unit("进度条1").position();
      percent = w->unit("透明标签7").text();
      interval = w->unit("时钟1").interval();
    });
    EXPECT_GT(bar, 0);
    EXPECT_LT(bar, 100);
    EXPECT_EQ(percent, std::to_string(bar) + "%") << "where the download ended, not a placeholder";
    // An interval of 0 means the poll clock is stopped; while a download runs it is 50.
    EXPECT_EQ(interval, 0);
    EXPECT_EQ(read_file(temp / "setup.exe"), "earlier");
    // The whole folder is compared, so a partial download under any other name is caught as well.
    EXPECT_EQ(names_in(temp), std::set<std::string>{"setup.exe"});
  }
}

// A writer swaps the installer's name between a signed and an unsigned file as fast as
// it can, and leaves the unsigned one: every start is of the very bytes that were checked.
TEST_F(UpdateTest, WhatIsStartedIsWhatWasCheckedWhileAWriterRaces) {
  start_program();
  const fs::path target = temp / "setup.exe";
  const std::string good = read_file(installers / "signed.exe"), bad = read_file(installers / "unsigned.exe");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const fs::path part = folder.path() / "swap.tmp";
    // Even passes write the unsigned file, odd ones the signed. Once stop is set the loop can end
    // only in front of an odd pass, so the last write is an even one: stopped at 7 it leaves at
    // once, stopped at 8 it still writes the unsigned file and leaves at 9.
    for (int i = 0; !stop || i % 2 == 0; ++i) {
      write_file(part, i % 2 ? good : bad);
      // The file is written in full under another name and then renamed over the target, so a
      // reader meets one whole file or the other, not a mixture. Both names lie under the same
      // test folder, as a rename needs.
      fs::rename(part, target);
    }
  });
  // A start that meets the unsigned file starts nothing; go on until some met the signed one.
  for (int i = 0; i < 12 || (d().opened_urls().size() < 3 && i < 2000); ++i) {
    // At least 12 tries are made, then more while fewer than three installers have been started.
    // The limit of 2000 keeps a run in which nothing starts from looping forever.
    d().gui([&] { updates::start_verified_installer(target.string()); });
  }
  stop = true;
  writer.join();
  // Confirms what the writer left behind. Anything that opened the target by name afterwards would
  // find the unsigned bytes, while the started copies below must hold the signed ones.
  ASSERT_EQ(read_file(target), bad);
  const auto urls = d().opened_urls();
  ASSERT_FALSE(urls.empty());
  for (const auto& u : urls) expect_private_copy(u, "setup.exe", good);
}

// With the request hanging, the total size stays unknown and no percentage can be worked out. The
// tick must then leave the bar where it is and take the label from it, without dividing by the
// missing size.
TEST_F(UpgradeTest, ATickBeforeTheSizeIsKnownKeepsTheBarAndShowsTheBytes) {
  service.set_hang("site/be/setup.exe");
  service.set_value("LOGO/info.txt", "1.71");
  start_program();
  ASSERT_NE(d().window("upgrade_window"), nullptr);
  // A value the window would not have by itself, so a tick that reset the bar to 0 would be
  // noticed.
  d().gui([] { rt::find_window("upgrade_window")->unit("进度条1").set_position(37); });
  // One interval of the poll clock, so a single tick runs.
  d().advance(50);
  rt::Unit& bar = d().unit("upgrade_window", "进度条1");
  EXPECT_EQ(bar.position(), 37);
  EXPECT_EQ(d().unit("upgrade_window", "透明标签7").text(), "37%");
  EXPECT_EQ(d().unit("upgrade_window", "透明标签2").text(), "0K");
  EXPECT_EQ(d().unit("upgrade_window", "透明标签8").text(), "0K");
  EXPECT_FALSE(d().ended());
}

// Here the ticks run alongside the transfer, and the program's end comes from the completed
// download.
TEST_F(UpgradeTest, PollTicksFollowAThrottledDownloadToItsCompletion) {
  service.set_value("LOGO/info.txt", "1.71");
  standin::updates(service).set_transfer("site/be/setup.exe", (installers / "signed.exe").string(),
                                         {.bytes_per_second = 1200});
  start_program();
  std::set<std::int64_t> bars;
  std::string last_done;
  // Two clocks have to move: advance() fires the poll ticks, and the short sleep gives the
  // throttled transfer real time to bring more bytes.
  while (!d().ended()) {
    d().advance(50);
    d().gui([&] {
      // The window can disappear between the loop's test and this call, so it is looked up on each
      // pass and skipped when it is gone.
      if (rt::Window* w = rt::find_window("upgrade_window")) {
        bars.insert(w->unit("进度条1").position());
        last_done = w->unit("透明标签2").text();
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(d().exit_code(), 0);
  // The set drops repeated values, so this counts different positions of the bar, not ticks.
  EXPECT_GE(bars.size(), 3u) << "the bar moved";
  EXPECT_TRUE(std::all_of(bars.begin(), bars.end(), [](auto p) { return p >= 0 && p <= 100; }));
  EXPECT_NE(last_done, "0K");
  const auto urls = d().opened_urls();
  ASSERT_EQ(urls.size(), 1u);
  expect_private_copy(urls[0], "setup.exe", read_file(installers / "signed.exe"));
}

// The tips as each show tick leaves them, over a first window and a second one.
TEST_F(UpgradeTest, TipsRunOneToNineThenTheFirstTwiceAndASecondWindowGoesOn) {
  std::vector<std::string> shown;
  program::register_routines();  // before the routine is wrapped, not over it
  // The wrapper runs the real routine first and then records the label, so the list holds what a
  // person would see after each show tick.
  rt::register_routine("show_next_upgrade_message", [&](rt::Event& e) {
    updates::show_next_upgrade_message(e);
    shown.push_back(e.window->unit("消息标签").text());
  });
  service.set_hang("site/be/setup.exe");
  service.set_value("LOGO/info.txt", "1.71");
  start_program();
  ASSERT_NE(d().window("upgrade_window"), nullptr);
  // Nine tips and three more make twelve shows. The limit ends the loop if the clock stops showing
  // tips, and the comparison below then fails.
  for (int i = 0; i < 2000 && shown.size() < 12; ++i) d().advance(100);
  const auto& tips = updates::state().upgrade_ticker_messages;
  ASSERT_EQ(tips.size(), 9u);
  std::vector<std::string> expected(tips.begin(), tips.end());
  // After the ninth tip the first one is shown twice and the second follows. These are shows ten
  // to twelve, so the next tip due is the third, tips[2].
  expected.insert(expected.end(), {tips[0], tips[0], tips[1]});
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(tips[0], "ZOLVA网络电视.");
  EXPECT_EQ(tips[8], "提示:补丁较大,请耐心等待下载.");

  ASSERT_TRUE(d().close("upgrade_window"));
  sign_in("abc", "secret", false);
  ASSERT_NE(d().window("main_window"), nullptr);
  // Cleared after the first window has closed, so the list holds just what the second window
  // shows.
  shown.clear();
  ASSERT_TRUE(d().choose_menu("main_window", "频道管理_3"));
  ASSERT_NE(d().window("upgrade_window"), nullptr);
  d().advance(1);
  EXPECT_EQ(shown, std::vector<std::string>{tips[2]}) << "the second window goes on where the first stopped";
}

TEST_F(UpgradeTest, VersionCheckTellsUpToDateAt17AndOpensTheUpgradeAt18) {
  service.set_hang("site/be/setup.exe");
  start_program();
  sign_in("abc", "secret", false);
  ASSERT_NE(d().window("main_window"), nullptr);
  // Start-up and sign-in make reads of their own, so the check is measured against this count and
  // not against zero.
  const int info_reads = requests_for("info.txt");

  d().choose_menu("main_window", "服务_1");
  ASSERT_TRUE(d().message_pending());
  d().answer_message();
  auto boxes = d().messages();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, "当前您已经使用最新版本的ZOLVA网络电视了！无需在更新");
  EXPECT_EQ(boxes.back().title, "提示");
  EXPECT_EQ(boxes.back().flags, 0);
  EXPECT_EQ(d().window("version_check_window"), nullptr);
  EXPECT_EQ(requests_for("info.txt"), info_reads) << "the check reads nothing itself";

  service.set_value("LOGO/info.txt", "1.8");
  // Both places need the new version. The check decides by the value the program holds in memory,
  // while the upgrade window reads the service again and would close at once on an old version.
  d().gui([] { app::globals().latest_program_version = 1.8f; });
  d().choose_menu("main_window", "服务_1");
  ASSERT_NE(d().window("upgrade_window"), nullptr);
  ASSERT_NE(d().window("version_check_window"), nullptr);
  // Compared with the earlier list: finding a newer version opens the upgrade window without a
  // box.
  EXPECT_EQ(d().messages().size(), boxes.size());
  ASSERT_TRUE(d().close("upgrade_window"));
  EXPECT_EQ(d().window("version_check_window"), nullptr) << "destroyed once the upgrade window is gone";
  EXPECT_TRUE(d().window("main_window")->accepts_input());
}

TEST_F(UpgradeTest, VersionCaptionEndsTheProgramAndTheLabelDragsTheWindow) {
  service.set_hang("site/be/setup.exe");
  service.set_value("LOGO/info.txt", "1.71");
  start_program();
  ASSERT_TRUE(d().press("upgrade_window", "透明标签8", 1));
  ASSERT_TRUE(d().press("upgrade_window", "透明标签8", 1));
  // Each press on the label asks for one move of the window, and pressing it twice shows that the
  // first press did not use it up.
  EXPECT_EQ(d().window_moves(), (std::vector<std::string>{"upgrade_window", "upgrade_window"}));
  EXPECT_FALSE(d().ended());
  d().press("upgrade_window", "透明标签1", 1);
  ASSERT_TRUE(d().ended());
  EXPECT_EQ(d().exit_code(), 0);
  EXPECT_EQ(app::globals_release_count(), 1) << "the exit clean-up ran";
  EXPECT_TRUE(d().opened_urls().empty());
}

// ---- Channel-database update ----

class DatabaseUpdateTest : public UpdateTest {
 protected:
  // The seed database becomes the program's own Tv.dll and the service offers a different one. The
  // old bytes are kept so that tests can tell a replaced file from an untouched one.
  void SetUp() override {
    UpdateTest::SetUp();
    fs::copy_file(seed_database, folder.path() / "Tv.dll");
    old_database = read_file(folder.path() / "Tv.dll");
    service.set_tv_db_file(served_database.string());
  }
  std::string version_file() { return folder.file("Configuration file/Local version.ini"); }
  void set_local_version(const std::string& v) {
    // The settings store writes no empty value, so having no local version is arranged by removing
    // the file.
    if (v.empty()) {
      fs::remove(version_file());
      return;
    }
    app::write_settings_value(version_file(), app::settings_password(), "xingxi", "版本", v);
  }
  std::string local_version() {
    return app::read_settings_value(version_file(), app::settings_password(), "xingxi", "版本");
  }
  // Signs in; the main window's start-up stops at the update window, which is returned.
  rt::Window* open_update_window() {
    start_program();
    sign_in("abc", "secret", false);
    return d().window("database_update_window");
  }
  // The versions stored and served, then a start with the update window loaded by hand
  // (the start-up opens it only for an older version); null when it did not load.
  rt::Window* load_update_window(const std::string& local, const std::string& server) {
    set_local_version(local);
    service.set_value("TxT", server);
    // Cleared before the start, so later request counts cover this one run.
    service.clear_log();
    start_program();
    // Start-up skips the window for an equal or newer local version, so it is loaded directly to
    // let the window's own comparison be seen.
    d().gui([] { rt::load_modeless("database_update_window"); });
    return d().window("database_update_window");
  }
  bool download_over() {
    // True also when the download failed or when there was no download object, so callers must
    // check the outcome separately.
    return d().wait_until(
        [] { return !updates::state().db_download_object || !updates::state().db_download_object->running(); }, 10000);
  }
  std::vector<std::string> tree() {
    std::vector<std::string> out;
    // Captions come out in list order with the levels flattened, so the same name may occur more
    // than once.
    for (auto& i : d().window("main_window")->unit("列表1").items()) out.push_back(i.text);
    return out;
  }
  std::string old_database;
};

TEST_F(DatabaseUpdateTest, VersionsCompareByteWiseAndWithoutADownloadTheWindowStaysAtZero) {
  const struct {
    const char* local;
    const char* server;
    bool download;
  } cases[] = {
      {"2009.9", "2009.10", false},  // the sixth byte, 9, exceeds 1
      {"2009.10", "2009.10", false},
      {"", "2009.10", true},
  };
  // The stored and served texts are compared byte by byte, not as numbers, so "2009.9" counts as
  // newer than "2009.10". An empty local version is below any served one and leads to a download.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.local) + " / " + c.server);
    rt::Window* w = load_update_window(c.local, c.server);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->unit("版本").text(), c.server);
    EXPECT_EQ(w->unit("标签1").text(), std::string("最新版本:") + c.server);
    EXPECT_EQ(w->unit("标签2").text(), std::string("本地版本:") + c.local);
    EXPECT_FALSE(w->unit("图片框3").picture().empty());
    if (c.download) {
      ASSERT_TRUE(download_over());
      EXPECT_EQ(requests_for("Data/Tv.dll"), 1);
      // The finished download leaves the bar at 100, and the window closes on the next tick of its
      // clock, so the clock has to be moved.
      d().advance(1000);
      EXPECT_EQ(d().window("database_update_window"), nullptr) << "closed at 100";
      EXPECT_EQ(local_version(), c.server);
      continue;
    }
    // Several ticks pass without a download. The bar must stay at 0 and the window open, since
    // reaching 100 is what closes it.
    d().advance(3000);
    EXPECT_EQ(requests_for("Data/Tv.dll"), 0);
    ASSERT_NE(d().window("database_update_window"), nullptr);
    EXPECT_EQ(w->unit("进度条2").position(), 0);
    EXPECT_EQ(read_file(folder.path() / "Tv.dll"), old_database) << "nothing deleted";
    EXPECT_EQ(local_version(), c.server) << "written back";
  }
}

// A version is a short text: a reply or a stored value longer than a version can be is
// no version, as after a failed read: nothing is downloaded for it, and the settings
// store, which writes no empty value, keeps what it held.
TEST_F(DatabaseUpdateTest, AVersionLongerThanAVersionCanBeIsNoVersion) {
  const std::string longest(app::version_text_max_bytes, '2');
  // One byte over the limit, to pin the boundary from both sides: 64 bytes are a version, 65 are
  // none.
  const std::string too_long = longest + "2";
  const std::string huge(15u << 20, '9');
  // local and server are references to the strings above, which must outlive the table. The last
  // two members are what the window should show after the length limit has been applied.
  const struct {
    const char* name;
    const std::string& local;
    const std::string& server;
    std::string server_seen, local_seen;
  } cases[] = {
      {"64 bytes", longest, longest, longest, longest},
      {"65 bytes from the service", longest, too_long, "", longest},
      {"15 MB from the service", longest, huge, "", longest},
      {"65 bytes stored", too_long, longest, longest, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt::Window* w = load_update_window(c.local, c.server);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->unit("版本").text(), c.server_seen);
    EXPECT_EQ(w->unit("标签1").text(), "最新版本:" + c.server_seen);
    EXPECT_EQ(w->unit("标签2").text(), "本地版本:" + c.local_seen);
    // A stored value that is too long reads as empty, and the served version is greater than that,
    // so this row downloads.
    if (c.local_seen.empty()) {
      ASSERT_TRUE(download_over());  // no local version: the update runs
      EXPECT_EQ(requests_for("Data/Tv.dll"), 1);
      continue;
    }
    // An overlong reply reads as empty and is not greater than the local version, so nothing is
    // requested and the stored version stays.
    EXPECT_EQ(requests_for("Data/Tv.dll"), 0);
    EXPECT_EQ(local_version(), longest);
    // A second guard on the store: the 15 MB reply must not have ended up in the file in any form.
    EXPECT_LT(fs::file_size(version_file()), 1024u);
  }
}

// Follows one update from start to finish: the window opens at sign-in, the bar moves, the file
// and the version are replaced, and the main window appears with the new categories.
TEST_F(DatabaseUpdateTest, ACompleteDownloadReplacesTvDllRecordsTheVersionAndTheTreeShowsIt) {
  set_local_version("20261130");
  service.set_value("TxT", "20261202");
  standin::updates(service).set_transfer("Data/Tv.dll", served_database.string(),
                                         {.bytes_per_second = static_cast<int64_t>(fs::file_size(served_database))});
  std::vector<std::int64_t> bars;
  rt::Window* w = open_update_window();
  ASSERT_NE(w, nullptr);
  // Start-up waits for the update window, so the main window already exists but is not yet shown.
  EXPECT_EQ(d().window("main_window")->visible(), false);
  while (running(updates::state().db_download_object)) {
    d().gui([&] {
      if (rt::Window* u = rt::find_window("database_update_window")) bars.push_back(u->unit("进度条2").position());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The transfer can stop running before its end notification has been handled. Waiting for idle
  // lets the new file and version be in place before they are read.
  d().wait_idle();
  ASSERT_NE(d().window("database_update_window"), nullptr) << "closes on its next tick";
  EXPECT_EQ(d().unit("database_update_window", "进度条2").position(), 100);
  // Equal neighbours are allowed, since samples may fall between two notifications, but the bar
  // may not go back.
  EXPECT_TRUE(std::is_sorted(bars.begin(), bars.end()));
  EXPECT_TRUE(std::any_of(bars.begin(), bars.end(), [](auto p) { return p > 0 && p < 100; })) << "the bar moved";
  EXPECT_EQ(read_file(folder.path() / "Tv.dll"), read_file(served_database));
  EXPECT_EQ(local_version(), "20261202");
  // The name used while the download is under way; it must be gone once the new database has taken
  // its place.
  EXPECT_FALSE(fs::exists(folder.path() / "Tv.dll.download"));

  d().advance(1000);
  EXPECT_EQ(d().window("database_update_window"), nullptr);
  ASSERT_NE(d().window("main_window"), nullptr);
  EXPECT_TRUE(d().window("main_window")->visible());
  const auto items = tree();
  EXPECT_NE(std::find(items.begin(), items.end(), "高清频道"), items.end()) << "the served database's category";
}

// The service's Tv.dll as another Access writer leaves it (empty memos in
// its catalog) is a channel database: it replaces the old one and fills the tree.
TEST_F(DatabaseUpdateTest, AnotherWritersDatabaseIsTakenAndTheTreeShowsIt) {
  set_local_version("20261130");
  service.set_value("TxT", "20261202");
  standin::updates(service).set_transfer("Data/Tv.dll", OTHER_WRITER_FIXTURE);
  ASSERT_NE(open_update_window(), nullptr);
  ASSERT_TRUE(download_over());
  d().wait_idle();
  EXPECT_EQ(read_file(folder.path() / "Tv.dll"), read_file(OTHER_WRITER_FIXTURE));
  EXPECT_EQ(local_version(), "20261202");
  d().advance(1000);
  ASSERT_NE(d().window("main_window"), nullptr);
  // The whole list is compared in order, with its repeated captions and the empty one at the end,
  // so a category lost or moved shows up.
  EXPECT_EQ(tree(),
            (std::vector<std::string>{"直播频道", "CCTV-1 综合", "凤凰卫视", "重名", "100%_纯", "cctv-5 体育",
                                      "体育'频道", "O'Neil体育", "空类", "电影%频道", "重名", "龘龘电影", "直播频道",
                                      "CCTV-1 综合", "凤凰卫视", "重名", "100%_纯", "cctv-5 体育", ""}));
}

// A failed or foreign download closes the window by itself, and the start-up goes on
// with the old database.
TEST_F(DatabaseUpdateTest, FailedDownloadsKeepTheOldDatabaseAndVersionCloseTheWindowAndTheNextStartTriesAgain) {
  const auto size = static_cast<int64_t>(fs::file_size(served_database));
  // A complete transfer of 4096 bytes that are no database, so only a look at the content can
  // refuse it.
  const std::string not_jet = payload("page.html", 4096);
  const struct {
    const char* name;
    std::function<void()> serve;
  } cases[] = {
      {"cut",
       [&] {
         standin::updates(service).set_transfer("Data/Tv.dll", served_database.string(), {.cut_after = size / 2});
       }},
      {"stalled",
       [&] {
         // The connection stays open and silent after half the file. The transfer fails through
         // the 800 ms stall limit from SetUp.
         standin::updates(service).set_transfer("Data/Tv.dll", served_database.string(), {.stall_after = size / 2});
       }},
      {"404",
       [&] {
         // The stalled transfer of the case before is taken away first, or it would still answer
         // in place of the 404.
         standin::updates(service).remove_transfer("Data/Tv.dll");
         service.set_tv_db_file("");
       }},
      {"not a Jet file", [&] { standin::updates(service).set_transfer("Data/Tv.dll", not_jet); }},
  };
  service.set_value("TxT", "20261202");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_local_version("20261130");
    c.serve();
    service.clear_log();
    open_update_window();  // a quick failure may have closed it already
    ASSERT_TRUE(download_over());
    // Exactly one request: a failed download is not repeated within the same start.
    EXPECT_EQ(requests_for("Data/Tv.dll"), 1);
    // Nothing moves the clock by hand here, so the window must close because of the failure
    // itself.
    ASSERT_TRUE(d().wait_until([&] { return !rt::find_window("database_update_window"); }))
        << "the window stays open and the start-up waits";
    EXPECT_EQ(read_file(folder.path() / "Tv.dll"), old_database) << "byte for byte";
    EXPECT_EQ(local_version(), "20261130");
    EXPECT_FALSE(fs::exists(folder.path() / "Tv.dll.download"));
    ASSERT_NE(d().window("main_window"), nullptr);
    EXPECT_TRUE(d().window("main_window")->visible());
    const auto items = tree();
    EXPECT_EQ(std::find(items.begin(), items.end(), "高清频道"), items.end()) << "the old database";

    // The log is not cleared before this second start, so the count goes from 1 to 2. The old
    // version is still stored, and that is why the program asks again.
    open_update_window();
    EXPECT_TRUE(download_over());
    EXPECT_EQ(requests_for("Data/Tv.dll"), 2) << "the next start asks again";
  }
}

// ---- Notifications of every download ----

TEST_F(UpdateTest, AKindOtherThanThreeFourAndSixteenChangesNothing) {
  start_program();
  d().gui([] {
    // Different values that are not zero, so that a handler writing any field of the event below,
    // 999 or 1, into them would be noticed.
    updates::State& s = updates::state();
    s.download_total_size = 77;
    s.db_download_total_size = 55;
    s.db_download_done = 11;
  });
  // The list takes the neighbours of 3, 4 and 16 on both sides, along with 0, 1 and a negative
  // kind. Each handler must return 0 for them and leave the sizes alone.
  for (int kind : {0, 1, 2, 5, 15, 17, -1}) {
    SCOPED_TRACE(kind);
    d().gui([&] {
      const platform::TransferEvent other{static_cast<platform::TransferEventKind>(kind), 1, 999, 1, 1};
      EXPECT_EQ(updates::on_upgrade_transfer_event(other), 0);
      EXPECT_EQ(updates::on_plugin_transfer_event(other), 0);
      EXPECT_EQ(updates::on_database_transfer_event(other), 0);
      const updates::State& s = updates::state();
      EXPECT_EQ(s.download_total_size, 77);
      EXPECT_EQ(s.db_download_total_size, 55);
      EXPECT_EQ(s.db_download_done, 11);
    });
  }
  EXPECT_FALSE(d().ended());
}

// ---- Plugin download ----

class PluginTest : public UpdateTest {
 protected:
  // Loads the window directly, without signing in. Opening it starts the download at once, so a
  // test sets up the served file before calling this.
  rt::Window* open_plugin_window() {
    start_program();
    d().gui([] { rt::load_modeless("plugin_download_window"); });
    return d().window("plugin_download_window");
  }
  // Looked up afresh on each call, so it does not hold on to a unit of a window that has since
  // been closed and opened again.
  rt::Unit& unit(const char* name) { return d().unit("plugin_download_window", name); }
  std::string target() { return (desktop / "QvodSetup3.exe").string(); }
};

TEST(PluginTexts, StatusTextsAtKnownCountsAndRates) {
  // The bar runs to 1000, so 317 gives 31%, rounded down. Speed is whole kilobytes: 1023 bytes
  // give 0, 1024 give 1. The time left is the missing bytes over the overall rate: 524288 / 1023
  // gives 512 seconds. It is left out when that comes to 0 seconds or the rate is 0.
  const struct {
    std::int32_t done;
    std::int64_t total, bar;
    std::int32_t rate, overall;
    const char *progress, *size, *speed;
    std::optional<std::string> time;
  } cases[] = {
      {0, 1048576, 0, 0, 0, "已下载:0%", "进度：0M/1M", "速度：0KB/秒 ", std::nullopt},
      {524288, 1048576, 500, 1023, 1023, "已下载:50%", "进度：0.5M/1M", "速度：0KB/秒 ", "剩余时间:512秒"},
      {1000000, 3145728, 317, 1024, 2048000, "已下载:31%", "进度：0.95M/3M", "速度：1KB/秒 ", "剩余时间:1秒"},
      {1048000, 1048576, 999, 204800, 1000, "已下载:99%", "进度：1M/1M", "速度：200KB/秒 ", std::nullopt},  // 0 s
      {5000, 15728640, 0, 307200, 0, "已下载:0%", "进度：0M/15M", "速度：300KB/秒 ", std::nullopt},         // rate 0
      {7654321, 12345678, 620, 99999, 100000, "已下载:62%", "进度：7.3M/11.77M", "速度：97KB/秒 ", "剩余时间:46秒"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress);
    const auto t = updates::plugin_status_texts(c.done, c.total, c.bar, c.rate, c.overall);
    EXPECT_EQ(t.progress, c.progress);
    EXPECT_EQ(t.size, c.size);
    EXPECT_EQ(t.speed, c.speed);
    EXPECT_EQ(t.time, c.time);
  }
  // Rounds to the nearest hundredth and drops zeros at the end, so 2.999 becomes "3" and not
  // "3.00".
  EXPECT_EQ(updates::hundredths(0.004), "0");
  EXPECT_EQ(updates::hundredths(0.005), "0.01");
  EXPECT_EQ(updates::hundredths(2.999), "3");
  EXPECT_EQ(updates::hundredths(12.345), "12.35");
}

TEST_F(PluginTest, DownloadVerifiesCompletesAndInstallsOnlyAVerifiedFile) {
  const struct {
    fs::path file;
    bool started;
  } cases[] = {{installers / "signed.exe", true}, {installers / "tampered.exe", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    standin::updates(service).set_vendor_file(c.file.string());
    rt::Window* w = open_plugin_window();
    ASSERT_NE(w, nullptr);
    // The button stays off until the download has ended, so nothing can be installed before then.
    EXPECT_FALSE(unit("按钮1").enabled());
    EXPECT_EQ(unit("标签大小").text(), "正在连接下载服务器...");
    EXPECT_EQ(updates::state().download_params.speed_choice, 200) << "the first speed choice";
    EXPECT_EQ(updates::state().download_params.local_file, target());
    ASSERT_TRUE(d().wait_until([&] { return unit("按钮1").enabled(); }));
    EXPECT_EQ(unit("按钮1").text(), "安装");
    // The first tick after the end shows the checking stage, with the bar full at 1000 and the
    // size text empty. The finished texts follow with the tick a second later, so the two advances
    // must stay in this order.
    d().advance(50);
    EXPECT_EQ(unit("标签速度").text(), "正在效验版本!");
    EXPECT_EQ(unit("进度条1").position(), 1000);
    EXPECT_EQ(unit("标签大小").text(), "");
    d().advance(1000);
    const double mb = static_cast<double>(fs::file_size(c.file)) / 1048576;
    EXPECT_EQ(unit("标签大小").text(), "文件大小:" + updates::hundredths(mb) + "M");
    EXPECT_EQ(unit("标签进度1").text(), "已完成:100%");
    EXPECT_EQ(unit("标签时间").text().rfind("总耗时:", 0), 0u);
    // Both clocks are stopped once the finished texts are up, so no later tick can write over
    // them.
    EXPECT_EQ(unit("时钟").interval(), 0);
    EXPECT_EQ(unit("时钟1").interval(), 0);
    EXPECT_TRUE(d().opened_urls().empty());
    const auto boxes = d().messages().size();
    if (!c.started) {
      // The answers are queued before the clicks, one for each, because every refused start raises
      // a box that must be answered for the click to finish.
      d().script_message_answer(rt::IDOK);
      d().script_message_answer(rt::IDOK);
    }
    // Clicked twice on purpose: a verified file may be started again, and a refused one must be
    // refused again.
    ASSERT_TRUE(d().click("plugin_download_window", "按钮1"));
    ASSERT_TRUE(d().click("plugin_download_window", "按钮1"));
    const auto urls = d().opened_urls();
    const auto messages = d().messages();
    if (c.started) {
      ASSERT_EQ(urls.size(), 2u);
      for (const auto& u : urls) expect_private_copy(u, "QvodSetup3.exe", read_file(c.file));
      EXPECT_NE(urls[0], urls[1]) << "each start checks a copy of its own";
      EXPECT_EQ(messages.size(), boxes);
    } else {
      EXPECT_TRUE(urls.empty());
      ASSERT_EQ(messages.size(), boxes + 2);
      EXPECT_EQ(messages.back().text, "安装程序未通过数字签名验证,没有启动。");
    }
    EXPECT_NE(d().window("plugin_download_window"), nullptr) << "installing leaves the window open";
    // The download is over and the bar stands at 1000, so the window closes without asking.
    ASSERT_TRUE(d().click("plugin_download_window", "按钮2"));
    EXPECT_FALSE(d().message_pending()) << "no question at 1000";
    EXPECT_EQ(d().window("plugin_download_window"), nullptr);
  }
}

// Three ways to close the window: before any progress, in the middle with the question declined,
// and in the middle with it accepted.
TEST_F(PluginTest, CancelAsksOnlyInTheMiddleAndOkStopsWhileCancelRunsOn) {
  // Before the size is known (bar 0): gone at once, the transfer is not stopped.
  service.set_hang(standin::kVendorPath);
  ASSERT_NE(open_plugin_window(), nullptr);
  ASSERT_TRUE(d().click("plugin_download_window", "按钮2"));
  EXPECT_FALSE(d().message_pending());
  EXPECT_EQ(d().window("plugin_download_window"), nullptr);
  EXPECT_TRUE(running(updates::state().download_object));
  // Released so that the next window's request for the same path is answered.
  service.remove_hang(standin::kVendorPath);

  const std::string big = payload("big.exe", 400 * 1024);
  // 400 KB at 40 KB a second lasts about ten seconds, which leaves time to ask, decline and ask
  // again while it runs.
  standin::updates(service).set_transfer(standin::kVendorPath, big, {.bytes_per_second = 40 * 1024});
  ASSERT_NE(open_plugin_window(), nullptr);
  // More than 20000 of 409600 bytes is nearly 5 percent, so the next tick puts the bar near 48 of
  // 1000, well clear of 0.
  ASSERT_TRUE(d().wait_until([&] { return updates::state().download_object->bytes_done() > 20000; }));
  d().advance(50);
  const auto position = unit("进度条1").position();
  EXPECT_GT(position, 0);
  EXPECT_LT(position, 1000);
  // The size and speed texts are refreshed by the slower clock, so a full second is needed after
  // the bar has moved.
  d().advance(1000);
  EXPECT_EQ(unit("标签大小").text().rfind("进度：", 0), 0u);
  EXPECT_EQ(unit("标签速度").text().rfind("速度：", 0), 0u);

  d().script_message_answer(rt::IDCANCEL);
  ASSERT_TRUE(d().click("plugin_download_window", "按钮2"));
  ASSERT_FALSE(d().messages().empty());
  EXPECT_EQ(d().messages().back().text, "任务下载中...是否强行结束当前下载?");
  EXPECT_EQ(d().messages().back().title, "提示:");
  EXPECT_EQ(d().messages().back().flags, 1);
  EXPECT_NE(d().window("plugin_download_window"), nullptr);
  EXPECT_TRUE(running(updates::state().download_object)) << "Cancel: runs on";

  d().script_message_answer(rt::IDOK);
  ASSERT_TRUE(d().click("plugin_download_window", "按钮2"));
  // One question for each of the two clicks, and no further box when the download is stopped.
  EXPECT_EQ(d().messages().size(), 2u);
  EXPECT_EQ(d().window("plugin_download_window"), nullptr);
  EXPECT_FALSE(running(updates::state().download_object)) << "OK: stopped";
  EXPECT_TRUE(names_in(desktop).empty()) << "a stopped download leaves nothing on the desktop";
}

TEST_F(PluginTest, TheProgramsEndEndsARunningDownload) {
  service.set_hang(standin::kVendorPath);
  ASSERT_NE(open_plugin_window(), nullptr);
  // A weak pointer, because a shared one held by the test would keep the object alive and the
  // check at the end could not succeed. The lock below lasts for its own statement only.
  std::weak_ptr<platform::DownloadObject> object;
  d().gui([&] { object = updates::state().download_object; });
  ASSERT_TRUE(running(object.lock()));
  // Nobody has signed in, so closing the login window ends the program while the download still
  // hangs.
  d().close("login_window");
  ASSERT_TRUE(d().ended());
  EXPECT_EQ(app::globals_release_count(), 1);
  EXPECT_TRUE(object.expired()) << "the download went with the program's state";
  service.remove_hang(standin::kVendorPath);
}

// A 404 or a cut connection offers nothing to install: the window is back where a
// person starts again, closing it asks nothing, and a retry in the same window works.
TEST_F(PluginTest, AFailedDownloadGoesBackToTheStartAndARetryWorks) {
  const std::string signed_file = (installers / "signed.exe").string();
  const auto size = static_cast<std::int64_t>(fs::file_size(signed_file));
  const struct {
    const char* name;
    std::function<void()> serve;
  } failures[] = {
      {"404", [&] { standin::updates(service).set_vendor_file(""); }},
      {"cut",
       [&] { standin::updates(service).set_transfer(standin::kVendorPath, signed_file, {.cut_after = size / 2}); }},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    // Clears what the case before left on this path, so that each failure is served on its own.
    standin::updates(service).remove_transfer(standin::kVendorPath);
    f.serve();
    ASSERT_NE(open_plugin_window(), nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt);
      // The first attempt starts with the window itself, the second with the button. Both must end
      // in the same state, so a retry that fails can be tried again.
      if (attempt == 1) {
        ASSERT_TRUE(d().click("plugin_download_window", "按钮1")) << "no retry possible";
      }
      ASSERT_TRUE(
          d().wait_until([&] { return !running(updates::state().download_object) && unit("按钮1").enabled(); }));
      // Lets any tick still due run, so the checks see texts that will stay and not ones about to
      // be overwritten.
      d().advance(1000);
      EXPECT_EQ(unit("按钮1").text(), "下载插件");
      EXPECT_EQ(unit("标签大小").text(), "下载失败,请重试");
      EXPECT_EQ(unit("进度条1").position(), 0);
      EXPECT_EQ(unit("时钟").interval(), 0);
      EXPECT_TRUE(names_in(desktop).empty());
    }
    // The retry after the server is back.
    standin::updates(service).remove_transfer(standin::kVendorPath);
    // Set after the failing transfer has been removed, so the retry in the same window now gets
    // the whole signed file.
    standin::updates(service).set_vendor_file(signed_file);
    ASSERT_TRUE(d().click("plugin_download_window", "按钮1"));
    ASSERT_TRUE(d().wait_until([&] { return unit("按钮1").text() == "安装"; }));
    EXPECT_EQ(read_file(target()), read_file(signed_file));
    // Two steps as in a normal run: the first tick shows the checking stage, the second the
    // finished texts.
    d().advance(50);
    d().advance(1000);
    EXPECT_EQ(unit("标签进度1").text(), "已完成:100%");
    const auto boxes = d().messages().size();
    ASSERT_TRUE(d().click("plugin_download_window", "按钮2"));
    EXPECT_EQ(d().messages().size(), boxes) << "no question once the download is over";
    EXPECT_EQ(d().window("plugin_download_window"), nullptr);
    // The next failure case expects an empty desktop folder, so the finished download is taken
    // away here.
    fs::remove(target());
  }
}

}  // namespace
