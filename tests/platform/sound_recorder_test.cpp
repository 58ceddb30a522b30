// The sound recorder against a private PulseAudio daemon started here: a null
// sink whose monitor, remapped, is the default source, so a tone played into
// the sink is what the recorder hears.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/sound/sound_recorder.h"
#include "tests/support/files.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using testing_support::u16;
using testing_support::u32;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::SoundRecorder;
using testing_support::as_samples;
using testing_support::PulseDaemon;
using testing_support::tone_power;

std::vector<std::uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SoundRecorder, RecordsAToneFromTheDefaultSourceAndSavesItAsWave) {
  PulseDaemon pulse;
  ASSERT_TRUE(pulse.up());
  SoundRecorder rec;
  rec.set_format(1, 8000, 16);
  ASSERT_TRUE(rec.start());
  EXPECT_TRUE(rec.recording());
  float loudest = 0;
  std::atomic<bool> done{false};
  std::thread watch([&] {  // the level is read while the tone plays
    while (!done) {
      loudest = std::max(loudest, rec.level());
      std::this_thread::sleep_for(5ms);
    }
  });
  const bool played = pulse.play_tone(1000, 1.5);
  std::this_thread::sleep_for(300ms);  // the source's latency
  done = true;
  watch.join();
  ASSERT_TRUE(played);
  rec.stop();
  EXPECT_FALSE(rec.recording());
  EXPECT_GT(loudest, 0.1f);

  const fs::path path = pulse.dir() / "temp.wav";
  ASSERT_TRUE(rec.save(path.string(), 1));
  const auto f = read_all(path);
  ASSERT_GT(f.size(), 44u + 16000);  // more than a second of sound
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
  EXPECT_EQ(u32(f, 4), f.size() - 8);
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(f, 16), 16u);
  EXPECT_EQ(u16(f, 20), 1);      // PCM
  EXPECT_EQ(u16(f, 22), 1);      // channels
  EXPECT_EQ(u32(f, 24), 8000u);  // samples per second
  EXPECT_EQ(u32(f, 28), 16000u);
  EXPECT_EQ(u16(f, 32), 2);  // block align
  EXPECT_EQ(u16(f, 34), 16);
  EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
  EXPECT_EQ(u32(f, 40), f.size() - 44);

  const auto s = as_samples(f, 44);
  const double at_tone = tone_power(s, 1000, 8000);
  EXPECT_GT(at_tone, 100 * tone_power(s, 1500, 8000));
  EXPECT_GT(at_tone, 100 * tone_power(s, 600, 8000));
  EXPECT_GT(at_tone, 1e5);  // loud, not just the strongest of noise

  // A second take starts empty.
  ASSERT_TRUE(rec.start());
  std::this_thread::sleep_for(200ms);
  rec.stop();
  EXPECT_LT(rec.samples().size(), f.size() - 44);
}

TEST(SoundRecorder, ServerGoneWhileRecordingEndsTheTakeWithoutHanging) {
  PulseDaemon pulse;
  ASSERT_TRUE(pulse.up());
  SoundRecorder rec;
  rec.set_format(1, 8000, 16);
  ASSERT_TRUE(rec.start());
  std::this_thread::sleep_for(300ms);
  pulse.kill_now();
  for (int i = 0; i < 200 && rec.recording(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(rec.recording());
  rec.stop();
  const fs::path path = pulse.dir() / "temp.wav";
  ASSERT_TRUE(rec.save(path.string()));
  EXPECT_EQ(read_all(path).size(), 44 + rec.samples().size());
  EXPECT_FALSE(rec.start());  // nothing to open now
}

TEST(SoundRecorder, AServerThatStopsAnsweringHoldsUpNeitherStartNorStopNorTheRecordersEnd) {
  PulseDaemon pulse;
  ASSERT_TRUE(pulse.up());
  {
    SoundRecorder rec;
    rec.set_format(1, 8000, 16);
    ASSERT_TRUE(rec.start());
    // The source delivers its first block about a second after the start.
    for (int i = 0; i < 500 && rec.samples().empty(); ++i) std::this_thread::sleep_for(10ms);
    pulse.freeze();
    std::this_thread::sleep_for(100ms);
    const auto t0 = std::chrono::steady_clock::now();
    rec.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);  // a bound on a hang
    EXPECT_FALSE(rec.recording());
    const std::size_t kept = rec.samples().size();
    EXPECT_GT(kept, 0u);
    const fs::path path = pulse.dir() / "temp.wav";
    ASSERT_TRUE(rec.save(path.string()));
    EXPECT_EQ(read_all(path).size(), 44 + kept);
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_FALSE(rec.start());  // no answer to the open
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 5s);
    EXPECT_EQ(rec.samples().size(), 0u);
  }  // the recorder goes while its thread may still wait on the server
  pulse.kill_now();
}

TEST(SoundRecorder, WithoutServerOrWithABadFormatStartFails) {
  const testing_support::TempDir temp("zolva-nopulse");
  const std::string tmpl = temp.path().string();
  setenv("PULSE_SERVER", ("unix:" + tmpl + "/none").c_str(), 1);
  setenv("PULSE_RUNTIME_PATH", tmpl.c_str(), 1);
  SoundRecorder rec;
  rec.set_format(1, 8000, 16);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(rec.start());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);  // a bound on a hang, not a timing
  EXPECT_FALSE(rec.recording());
  rec.stop();  // harmless when idle
  // Stopped without a take: the file still has the layout, with no samples.
  const std::string path = tmpl + "/temp.wav";
  ASSERT_TRUE(rec.save(path));
  EXPECT_EQ(read_all(path).size(), 44u);
  EXPECT_FALSE(rec.save(tmpl + "/missing/temp.wav"));
  EXPECT_FALSE(fs::exists(tmpl + "/missing"));

  for (const auto& [ch, rate, bits] : {std::tuple{0, 8000, 16}, {1, 8000, 12}, {3, 8000, 8}, {1, 0, 16}}) {
    rec.set_format(ch, rate, bits);
    EXPECT_FALSE(rec.start());
  }
}

}  // namespace
