// The recorder of the main window, headless: the record, stop, open and save handlers
// driven through their units on the scripted player and sound, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "platform/gdi/gdi.h"
#include "recording/recording.h"
#include "recording/state.h"
#include "tests/support/peers.h"
#include "tests/recording/scripted_sound.h"
#include "tests/support/files.h"
#include "tests/support/mounts.h"
#include "tests/support/program_fixture.h"

namespace {

using testing_support::u32;

namespace fs = std::filesystem;
namespace gdi = platform::gdi;
using testing_support::AviShape;
using testing_support::probe;
using testing_support::read_file;
using testing_support::shape;
using testing_support::write_file;

constexpr const char* record = "录制节目_图形按钮";
constexpr const char* stop = "停止录制_图形按钮";
constexpr const char* save = "保存录像_图形按钮";
constexpr const char* open = "打开录像_图形按钮";
constexpr const char* timer = "时钟_生成图片";
// Start of the frame names and default file names; it matches the local time SetUp sets, so change
// both together.
constexpr const char* day = "2009年4月27日";

// Enabled flags of record, stop, save and open, and the frame timer's interval.
struct States {
  // The tests fill this by position, so the order matters. An interval of 0 means the timer is
  // off.
  bool record, stop, save, open;
  std::int64_t timer;
  bool operator==(const States&) const = default;
};

class RecordingTest : public testing_support::PlayerUiTest {
 protected:
  void SetUp() override {
    PlayerUiTest::SetUp();
    sound.take.assign(1600, 0x11);  // 0.1 s of sound
    open_main();
    d().set_local_time(2009, 4, 27, 12, 0, 0);
    // The player shows a picture whose top half is red and bottom half blue.
    testing_support::ScriptedPlayer& p = engine("播放器1");
    d().gui([&] {
      // Four bytes a pixel in blue, green, red, alpha order: offset 2 is red for the upper 217
      // rows, offset 0 blue for the 218 below. Alpha stays 0 here, which lets a later test see
      // that the recorder writes opaque frames.
      p.frame.width = 621, p.frame.height = 435, p.frame.stride = 621 * 4;
      p.frame.pixels.assign(static_cast<std::size_t>(p.frame.stride) * 435, 0);
      for (int y = 0; y < 435; ++y)
        for (int x = 0; x < 621; ++x)
          p.frame.pixels[static_cast<std::size_t>(y) * p.frame.stride + x * 4 + (y < 217 ? 2 : 0)] = 0xFF;
    });
  }
  void TearDown() override { PlayerUiTest::TearDown(); }

  void press_button(const char* name) {
    d().gui([&] { unit(name).fire("clicked"); });
  }
  fs::path folder_path() { return folder.path() / "录像"; }
  // Compared as whole sets, so a leftover file fails a test just as a missing one does.
  std::set<std::string> files() {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(folder_path())) names.insert(e.path().filename().string());
    return names;
  }
  std::string frame(int n) { return (folder_path() / (std::string(day) + std::to_string(n) + ".bmp")).string(); }
  // Records `frames` ticks' worth of frames, then stops.
  void record_frames(int frames) {
    press_button(record);
    // The frame timer ticks each 200 ms, so this gives exactly `frames` ticks, numbered 0 to
    // frames - 1.
    d().advance(200LL * frames);
    press_button(stop);
  }
  // Presses save with the dialog answering `name`.
  void save_as(const std::string& name) {
    // The answer is set first because the handler asks for it while the click is still running.
    d().script_file_dialog_answer(name);
    press_button(save);
  }
  States states() {
    States s{};
    d().gui([&] {
      s = {unit(record).enabled(), unit(stop).enabled(), unit(save).enabled(), unit(open).enabled(),
           unit(timer).interval()};
    });
    return s;
  }

  testing_support::ScriptedSound sound{runtime};
};

std::ostream& operator<<(std::ostream& o, const States& s) {
  return o << "record " << s.record << " stop " << s.stop << " save " << s.save << " open " << s.open << " timer "
           << s.timer;
}

TEST_F(RecordingTest, StartThenStopBeforeTheFirstTickWritesNoFrameAndSavesTheSound) {
  press_button(record);
  d().advance(150);
  press_button(stop);
  EXPECT_EQ(recording::state().frame_count, 0);
  EXPECT_EQ(files(), std::set<std::string>{"temp.wav"});
  ASSERT_NE(sound.recorder, nullptr);
  EXPECT_EQ(sound.recorder->formats, (std::vector<std::vector<int>>{{1, 8000, 16}}));
  EXPECT_EQ(sound.recorder->stops, 1);
  EXPECT_EQ(sound.recorder->options, std::vector<int>{1});
  EXPECT_EQ(read_file(folder_path() / "temp.wav").size(), 44u + 1600u);
  ASSERT_NE(sound.display, nullptr);
  EXPECT_FALSE(sound.display->on);
}

TEST_F(RecordingTest, FramesAreThePlayersPictureNamedByTheFirstDateAndPlainNumbers) {
  d().set_local_time(2009, 4, 27, 23, 59, 59);
  press_button(record);
  EXPECT_TRUE(sound.display->on);
  d().advance(200 * 11);  // frames 0 to 10, the clock past midnight from the sixth on
  press_button(stop);
  std::set<std::string> expected{"temp.wav"};
  for (int i = 0; i <= 10; ++i) expected.insert(std::string(day) + std::to_string(i) + ".bmp");
  EXPECT_EQ(files(), expected);
  EXPECT_EQ(recording::state().date_text, day);

  // A 621 x 435 player on the 32-bit screen, bottom row first.
  const std::string f = read_file(frame(10));
  ASSERT_EQ(f.size(), 1080594u);
  EXPECT_EQ(f.substr(0, 2), "BM");
  EXPECT_EQ(u32(f, 2), f.size());
  EXPECT_EQ(u32(f, 10), 54u);
  EXPECT_EQ(static_cast<unsigned char>(f[54]), 0xFF) << "first row stored is the blue bottom";
  EXPECT_EQ(static_cast<unsigned char>(f[56]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(f[57]), 0xFF) << "opaque, or players show the frames black";
  EXPECT_EQ(static_cast<unsigned char>(f[f.size() - 2]), 0xFF) << "last row stored is the red top";
  EXPECT_EQ(gdi::live_handles(), 0);
}

TEST_F(RecordingTest, AFailedRecorderStartShowsItsMessageOnceAndFramesGoOn) {
  sound.start_result = false;
  d().script_message_answer(rt::IDOK);
  press_button(record);
  d().advance(400);
  ASSERT_EQ(d().messages().size(), 1u);
  EXPECT_EQ(d().messages()[0].text, "音频录制失败！");
  EXPECT_EQ(d().messages()[0].flags, 0);
  EXPECT_EQ(recording::state().frame_count, 2);
  EXPECT_EQ(states(), (States{false, true, false, true, 200}));
  EXPECT_TRUE(fs::exists(frame(1)));
}

TEST_F(RecordingTest, ButtonsAndTimerFollowEachHandler) {
  const std::string movie = (folder.path() / "film.avi").string();
  struct Step {
    const char* press;
    std::optional<std::string> dialog;  // the open dialog's answer, when it shows
    States after;
    int count_after;  // frames after 400 ms more
  };
  const Step steps[] = {
      {record, {}, {false, true, false, true, 200}, 2},
      {stop, {}, {true, false, true, true, 0}, 2},
      {open, std::nullopt, {true, false, true, true, 0}, 2},  // cancelled: nothing changes
      {record, {}, {false, true, false, true, 200}, 2},
      {open, movie, {true, true, false, true, 200}, 4},   // record enabled while recording
      {record, {}, {false, false, false, true, 200}, 2},  // count back to 0, stop inverted to off
      {open, movie, {true, false, false, true, 200}, 4},
      {record, {}, {false, true, false, true, 200}, 2},
      {stop, {}, {true, false, true, true, 0}, 2},
  };
  EXPECT_EQ(states(), (States{true, false, true, true, 0}));
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.press) + (s.dialog ? " " + *s.dialog : ""));
    if (std::string(s.press) == open) d().script_file_dialog_answer(s.dialog);
    press_button(s.press);
    EXPECT_EQ(states(), s.after);
    d().advance(400);
    EXPECT_EQ(recording::state().frame_count, s.count_after);
  }
  testing_support::ScriptedPlayer& p = engine("播放器1");
  EXPECT_EQ(unit("播放器1").str("url"), movie);
  EXPECT_EQ(std::count(p.urls.begin(), p.urls.end(), movie), 2);  // each confirmed open
  EXPECT_GE(p.plays, 2);
  EXPECT_EQ(sound.recorder->starts, 4);
}

TEST_F(RecordingTest, TheOpenDialogOffersEveryFileOnceTheLocalFileDialogHasShown) {
  d().script_file_dialog_answer(std::nullopt);
  press_button(open);
  d().script_file_dialog_answer(std::nullopt);
  ASSERT_TRUE(d().click("main_window", "图形按钮1"));  // the bar's open-file button
  d().script_file_dialog_answer(std::nullopt);
  press_button(open);
  d().script_file_dialog_answer(std::nullopt);
  press_button(open);
  const auto asked = d().file_dialogs();
  // asked[1] is the bar's own dialog; from then on the recording's open dialog carries the wide
  // filter, and two checks show that it stays.
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].title, "打开录像");
  EXPECT_EQ(asked[0].filter, "AVI媒体(*.avi)|*.avi");
  EXPECT_EQ(asked[2].filter, "所有文件|*.*");
  EXPECT_EQ(asked[3].filter, "所有文件|*.*");
  EXPECT_EQ(asked[3].title, "打开录像");
}

// The label's text each time waiting events run during a save.
struct LabelWatch {
  std::vector<std::string> seen;
  rt::Unit* label = nullptr;
  bool on = true;
  // Each posted call posts the next, which gives one entry per round of waiting events until `on`
  // is cleared. The calls hold `this`, so the watch must outlive the last one.
  void arm() {
    rt::post_to_gui([this] {
      if (!on) return;
      seen.push_back(label->text());
      arm();
    });
  }
};

TEST_F(RecordingTest, SavingTenFramesShowsProgressThenTheOldTextAndLeavesOnlyTheFile) {
  record_frames(10);
  d().gui([&] { unit("显示_标签").set_text("正在播放:CCTV"); });
  const std::string out = (folder_path() / "节目.avi").string();
  LabelWatch watch;
  d().script_file_dialog_answer(out);
  d().gui([&] {
    watch.label = &unit("显示_标签");
    watch.arm();
    unit(save).fire("clicked");
    watch.on = false;
  });
  ASSERT_EQ(watch.seen.size(), 10u);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(watch.seen[k - 1], "完成进度: " + std::to_string(k * 10) + "%");
  EXPECT_EQ(unit("显示_标签").text(), "正在播放:CCTV");
  EXPECT_EQ(files(), std::set<std::string>{"节目.avi"});
  EXPECT_EQ(recording::state().frame_count, 10);

  EXPECT_EQ(shape(probe(out)), (AviShape{"621", "435", "5/1", "10", "8000", "1"}));
  EXPECT_EQ(testing_support::full_decode_errors(out), "");

  // The progress routine's calls, through the writer alone.
  static std::vector<std::pair<std::intptr_t, unsigned>> calls;
  calls.clear();
  std::vector<std::string> list(10, frame(0));
  recording::build_avi_from_frames((folder_path() / "x.avi").string(), list, "", 0, 5,
                                   [](gdi::HWND total, gdi::UINT done, gdi::WPARAM w, gdi::LPARAM l) -> gdi::LRESULT {
                                     EXPECT_EQ(w, 0u);
                                     EXPECT_EQ(l, 0);
                                     calls.emplace_back(reinterpret_cast<std::intptr_t>(total), done);
                                     return 0;
                                   },
                                   1);
  ASSERT_EQ(calls.size(), 10u);
  for (unsigned k = 1; k <= 10; ++k) EXPECT_EQ(calls[k - 1], std::make_pair(std::intptr_t{10}, k));
}

TEST_F(RecordingTest, SavesWithoutFramesCreateNothingAndDeleteOnlyTheSound) {
  // Save pressed before any recording.
  write_file(folder_path() / "temp.wav", "RIFF");
  write_file(folder_path() / "keep.txt", "x");
  save_as((folder_path() / "a.avi").string());
  EXPECT_EQ(files(), std::set<std::string>{"keep.txt"});
  // A second save right after a save.
  record_frames(3);
  save_as((folder_path() / "b.avi").string());
  EXPECT_TRUE(fs::exists(folder_path() / "b.avi"));
  d().gui([&] { unit("显示_标签").set_text("old"); });
  save_as((folder_path() / "c.avi").string());
  EXPECT_EQ(files(), (std::set<std::string>{"keep.txt", "b.avi"}));
  EXPECT_EQ(unit("显示_标签").text(), "old");
  // Cancelled: nothing is written, deleted or counted.
  record_frames(1);
  d().script_file_dialog_answer(std::nullopt);
  press_button(save);
  EXPECT_EQ(files(), (std::set<std::string>{"keep.txt", "b.avi", std::string(day) + "0.bmp", "temp.wav"}));
  EXPECT_EQ(recording::state().default_avi_name_counter, 0);
}

TEST_F(RecordingTest, AnEmptyFrameIsLeftOutWithoutAGap) {
  record_frames(5);
  write_file(frame(2), "");
  // The cut falls after the headers, at 1000 of 1080594 bytes, so the head alone still reads as
  // valid. Of five frames three remain, and at 5 a second they last 3 / 5 = 0.6 s: the video
  // closes up instead of holding a pause.
  write_file(frame(3), read_file(frame(3)).substr(0, 1000));  // shorter than its head says
  const std::string out = (folder_path() / "gap.avi").string();
  save_as(out);
  const auto p = probe(out);
  EXPECT_EQ(p.video.at("nb_read_frames"), "3");
  EXPECT_EQ(p.video.at("duration"), "0.600000");
  EXPECT_EQ(testing_support::full_decode_errors(out), "");
  EXPECT_EQ(files(), std::set<std::string>{"gap.avi"});
}

TEST_F(RecordingTest, DefaultNamesCountUpWithinOneRun) {
  for (int i = 0; i < 3; ++i) {
    record_frames(1);
    save_as("");
  }
  EXPECT_EQ(files(), (std::set<std::string>{std::string(day) + "0.avi", std::string(day) + "1.avi",
                                            std::string(day) + "2.avi"}));
  start_program();  // a new run starts again at 0
  sign_in("abc", "secret", false);
  EXPECT_EQ(recording::state().default_avi_name_counter, 0);
}

TEST_F(RecordingTest, ARecordClickDuringASaveRunsBetweenFramesAndKeepsItsOwnFiles) {
  record_frames(10);
  const std::string out = (folder_path() / "first.avi").string();
  std::string label_when_clicked;
  States during{};
  d().script_file_dialog_answer(out);
  d().gui([&] {
    // Posted before the save starts, so it runs at the save's first pass over waiting events,
    // after one frame of ten: 10%.
    rt::post_to_gui([&] {
      label_when_clicked = unit("显示_标签").text();
      unit(record).fire("clicked");
      // These write frames 0 and 1 of the new recording, under names the running save also uses.
      // The save must still yield its ten frames and must not delete the new files afterwards.
      unit(timer).fire("tick");  // two ticks of the new recording arrive as well
      unit(timer).fire("tick");
      during = {unit(record).enabled(), unit(stop).enabled(), unit(save).enabled(), unit(open).enabled(),
                unit(timer).interval()};
    });
    unit(save).fire("clicked");
  });
  EXPECT_EQ(label_when_clicked, "完成进度: 10%");
  EXPECT_EQ(during, (States{false, true, false, true, 200}));
  EXPECT_EQ(probe(out).video.at("nb_read_frames"), "10");
  // The new recording goes on and stops with its own frames and sound.
  d().advance(400);
  press_button(stop);
  std::set<std::string> expected{"first.avi", "temp.wav"};
  // Frames 0 and 1 came from the two ticks during the save, 2 and 3 from the 400 ms after it.
  for (int i = 0; i < 4; ++i) expected.insert(std::string(day) + std::to_string(i) + ".bmp");
  EXPECT_EQ(files(), expected);
}

// Every file of the recording folder with its bytes.
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = read_file(e.path());
  return out;
}

// A save that cannot be written whole (a folder that takes no file, a disk that fills
// up half-way) keeps every frame and the sound, leaves nothing of the AVI, keeps an
// earlier file of that name, and says so; a later save elsewhere makes the whole file.
TEST_F(RecordingTest, AFailedSaveKeepsEveryFrameAndTheSoundAndSaysSo) {
  record_frames(10);
  const auto before = contents(folder_path());
  ASSERT_EQ(before.size(), 11u);
  d().gui([&] { unit("显示_标签").set_text("正在播放:CCTV"); });
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full tmpfs" : "read-only folder");
    const fs::path dir = folder.path() / (full ? "full" : "ro");
    std::unique_ptr<testing_support::ReadOnlyFolder> ro;
    std::unique_ptr<testing_support::TmpfsMount> small;
    if (full) {
      small = std::make_unique<testing_support::TmpfsMount>(dir, "size=2m");  // the AVI needs 10.8 MB
      if (!small->mounted()) {
        std::printf("full-disk case skipped: %s\n", small->why_not().c_str());
        continue;
      }
      write_file(dir / "x.avi", "an earlier file");
    } else {
      ro = std::make_unique<testing_support::ReadOnlyFolder>(dir);
      if (!ro->ok()) {
        std::printf("read-only case skipped: %s\n", ro->why_not().c_str());
        continue;
      }
    }
    d().script_message_answer(rt::IDOK);
    save_as((dir / "x.avi").string());
    const auto m = d().messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "录像保存失败,录制的画面和声音已保留!");
    EXPECT_EQ(m[0].flags, 16);
    EXPECT_EQ(m[0].title, "错误");
    d().clear_effects();
    EXPECT_EQ(contents(folder_path()), before) << "every frame and the sound, byte for byte";
    using Files = std::map<std::string, std::string>;
    const Files left = full ? Files{{"x.avi", "an earlier file"}} : Files{};
    EXPECT_EQ(contents(dir), left);
    EXPECT_EQ(unit("显示_标签").text(), "正在播放:CCTV");
  }
  const std::string out = (folder_path() / "kept.avi").string();
  save_as(out);
  EXPECT_TRUE(d().messages().empty());
  EXPECT_EQ(files(), std::set<std::string>{"kept.avi"});
  const auto p = probe(out);
  EXPECT_EQ(p.video.at("nb_read_frames"), "10");
  EXPECT_EQ(p.audio.at("sample_rate"), "8000");
  EXPECT_EQ(testing_support::full_decode_errors(out), "");
}

// The recording folder fills up after three frames: the person is told once, the
// recording goes on, and the save makes an AVI of the frames that were written.
TEST_F(RecordingTest, FrameWritesThatFailAreToldOnceAndTheSaveKeepsWhatWasWritten) {
  testing_support::TmpfsMount small(folder_path(), "size=3300k");  // three frames of 1,080,594 bytes
  if (!small.mounted()) GTEST_SKIP() << small.why_not();
  d().script_message_answer(rt::IDOK);
  record_frames(10);
  const auto m = d().messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].text, "录像画面无法写入磁盘,请检查磁盘空间!");
  EXPECT_EQ(m[0].flags, 16);
  d().clear_effects();
  std::set<std::string> expected{"temp.wav"};
  for (int i = 0; i < 3; ++i) expected.insert(std::string(day) + std::to_string(i) + ".bmp");
  EXPECT_EQ(files(), expected);
  const std::string out = (folder.path() / "three.avi").string();
  save_as(out);
  EXPECT_TRUE(d().messages().empty());
  EXPECT_EQ(probe(out).video.at("nb_read_frames"), "3");
  EXPECT_EQ(testing_support::full_decode_errors(out), "");
  EXPECT_TRUE(files().empty());
}

// A click on save while a save lets events run between frames is ignored: the first
// save takes all ten frames and no second dialog is shown.
TEST_F(RecordingTest, ASecondSaveClickDuringASaveIsIgnored) {
  record_frames(10);
  const std::string out = (folder_path() / "first.avi").string();
  const std::string second = (folder_path() / "second.avi").string();
  d().script_file_dialog_answer(out);
  d().script_file_dialog_answer(second);  // what a nested save would be given
  d().gui([&] {
    rt::post_to_gui([&] { unit(save).fire("clicked"); });
    unit(save).fire("clicked");
  });
  EXPECT_EQ(d().file_dialogs().size(), 1u);
  EXPECT_EQ(probe(out).video.at("nb_read_frames"), "10");
  EXPECT_EQ(testing_support::full_decode_errors(out), "");
  EXPECT_EQ(files(), std::set<std::string>{"first.avi"});
}

}  // namespace

namespace {

TEST_F(RecordingTest, TheProgressTextGivesWholePercentagesPlainAndFractionsToTwoPlaces) {
  // Fractions are rounded, not cut, and drop trailing zeros: 2 of 3 is 66.67, and 1 of 8 is 12.5,
  // not 12.50.
  const struct {
    int total, done;
    const char* text;
  } cases[] = {{2, 1, "完成进度: 50%"},
               {3, 1, "完成进度: 33.33%"},
               {3, 2, "完成进度: 66.67%"},
               {10, 10, "完成进度: 100%"},
               {8, 1, "完成进度: 12.5%"}};
  for (const auto& c : cases) {
    d().gui([&] { recording::show_avi_progress(c.total, c.done); });
    EXPECT_EQ(unit("显示_标签").text(), c.text) << c.total << "," << c.done;
  }
}

TEST_F(RecordingTest, ASoundFileThatIsNotWholeAddsNoAudioAndKeepsTheVideo) {
  record_frames(2);
  const std::string good = read_file(folder_path() / "temp.wav");
  ASSERT_EQ(good.size(), 44u + 1600u);
  std::string zero_align = good;
  // Bytes 32 and 33 hold the block align in a plain 44-byte WAV header, and byte 16 is the low
  // byte of the fmt chunk's size, normally 16.
  zero_align[32] = zero_align[33] = 0;
  std::string short_fmt = good;
  short_fmt[16] = 12;  // too short to hold the block align
  const struct {
    const char* name;
    std::optional<std::string> bytes;  // none: no file
  } cases[] = {{"missing", std::nullopt},
               {"empty", std::string()},
               {"head only", good.substr(0, 20)},
               {"payload cut short", good.substr(0, good.size() - 1)},
               {"block align 0", zero_align},
               {"fmt too short", short_fmt},
               {"whole", good}};
  // The same two frames serve all seven cases: the writer itself leaves its inputs in place, and
  // the deleting belongs to the save handler.
  const std::vector<std::string> list{frame(0), frame(1)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path wav = folder_path() / "sound.wav";
    fs::remove(wav);
    if (c.bytes) write_file(wav, *c.bytes);
    const std::string out = (folder_path() / "s.avi").string();
    recording::build_avi_from_frames(out, list, wav.string(), 1, 5, nullptr, 0);
    const auto p = probe(out);
    EXPECT_EQ(p.video.at("nb_read_frames"), "2");
    // The whole file is the control: it shows that the writer does add audio when it can. The cut
    // payload is just one byte short of the 1600 its head declares, and that already drops the
    // sound.
    EXPECT_EQ(p.audio.empty(), std::string(c.name) != "whole");
    EXPECT_EQ(testing_support::full_decode_errors(out), "");
  }
}

}  // namespace
