// The recorder's handlers with the real sound recorder, on a private PulseAudio
// daemon playing a known tone: the WAV holds it and the saved AVI carries the same samples.
#include <gtest/gtest.h>

#include "recording/sound_units.h"
#include "recording/state.h"
#include "tests/support/peers.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/files.h"
#include "tests/support/program_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

class RecordingSoundTest : public testing_support::PlayerUiTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse.up());
    PlayerUiTest::SetUp();
    recording::install_sound_engines(runtime);
    open_main();
    d().set_local_time(2009, 4, 27, 12, 0, 0);
  }
  void press_button(const char* name) {
    d().gui([&] { unit(name).fire("clicked"); });
  }
  fs::path recordings() { return folder.path() / "录像"; }

  // Built before SetUp and destroyed after TearDown, so the daemon outlives the program that
  // records from it.
  testing_support::PulseDaemon pulse;
};

TEST_F(RecordingSoundTest, TheToneIsInTheWaveFileAndTheAvisAudioDecodesToTheSameSamples) {
  press_button("录制节目_图形按钮");
  ASSERT_TRUE(d().messages().empty());
  ASSERT_TRUE(pulse.play_tone(1000, 1.0));
  d().advance(1000);
  press_button("停止录制_图形按钮");

  const std::string wav = read_file(recordings() / "temp.wav");
  ASSERT_GT(wav.size(), 44u + 8000u);  // more than half a second of 16-bit mono
  const std::vector<std::uint8_t> bytes(wav.begin(), wav.end());
  const auto s = testing_support::as_samples(bytes, 44);
  const double at_tone = testing_support::tone_power(s, 1000, 8000);
  EXPECT_GT(at_tone, 100 * testing_support::tone_power(s, 1500, 8000));
  EXPECT_GT(at_tone, 100 * testing_support::tone_power(s, 600, 8000));

  const std::string out = (recordings() / "sound.avi").string();
  d().script_file_dialog_answer(out);
  press_button("保存录像_图形按钮");
  const auto p = testing_support::probe(out);
  EXPECT_EQ(p.video.at("nb_read_frames"), "5");
  EXPECT_EQ(p.audio.at("codec_name"), "pcm_s16le");
  EXPECT_EQ(p.audio.at("sample_rate"), "8000");
  const std::string decoded = testing_support::decoded_sound(out);
  EXPECT_TRUE(decoded == wav.substr(44)) << "decoded " << decoded.size() << " bytes of " << wav.size() - 44;
  EXPECT_FALSE(fs::exists(recordings() / "temp.wav"));
}

TEST_F(RecordingSoundTest, WithoutASoundServerTheMessageShowsOnceAndFramesGoOn) {
  pulse.kill_now();
  d().script_message_answer(rt::IDOK);
  press_button("录制节目_图形按钮");
  d().advance(600);
  press_button("停止录制_图形按钮");
  ASSERT_EQ(d().messages().size(), 1u);
  EXPECT_EQ(d().messages()[0].text, "音频录制失败！");
  EXPECT_EQ(recording::state().frame_count, 3);
  EXPECT_TRUE(fs::exists(recordings() / "2009年4月27日2.bmp"));
}

}  // namespace
