// The AVI writer driven the way a save drives it (video frames one by one, then
// the whole sound in one write), checked by its header bytes and by real peers:
// ffprobe, a full ffmpeg decode, libmpv playing it to the end, and a file past
// 1 GB that goes on in OpenDML form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/avi/avifile.h"
#include "platform/player/media_player.h"
#include "platform/sound/sound_recorder.h"
#include "tests/support/peers.h"
#include "tests/support/files.h"
#include "tests/support/gui_queue.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::u16;
using testing_support::u32;

namespace fs = std::filesystem;
using testing_support::AviShape;
using testing_support::decoded_frames;
using testing_support::decoded_sound;
using testing_support::full_decode_errors;
using testing_support::probe;
using testing_support::Probe;
using testing_support::TempDir;
using namespace std::chrono_literals;
using namespace platform::avi;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One frame as a capture gives it: a 40-byte header and bottom-up rows. The
// red channel carries the frame's tag; blue/green mark the top-left corner.
struct Frame {
  std::vector<std::uint8_t> header = std::vector<std::uint8_t>(40, 0);
  std::vector<std::uint8_t> pixels;
};

Frame make_frame(int w, int h, int bits, std::uint8_t tag) {
  Frame f;
  const std::uint32_t stride = ((w * bits + 31) / 32) * 4;
  const std::uint32_t size = stride * h;
  const std::uint32_t bi_size = 40;
  const std::uint16_t planes = 1, bit_count = static_cast<std::uint16_t>(bits);
  std::memcpy(&f.header[0], &bi_size, 4);
  std::memcpy(&f.header[4], &w, 4);
  std::memcpy(&f.header[8], &h, 4);
  std::memcpy(&f.header[12], &planes, 2);
  std::memcpy(&f.header[14], &bit_count, 2);
  std::memcpy(&f.header[20], &size, 4);
  f.pixels.assign(size, 0);
  if (bits >= 24) {
    const int bpp = bits / 8;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f.pixels[y * stride + x * bpp + 2] = tag;
    // top-left pixel: the last row of a bottom-up picture
    f.pixels[(h - 1) * stride] = 200;
    f.pixels[(h - 1) * stride + 1] = 100;
  }
  return f;
}

std::vector<std::uint8_t> tone_samples(double seconds) {
  std::vector<std::uint8_t> pcm;
  for (int i = 0; i < static_cast<int>(seconds * 8000); ++i) {
    const auto v = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 440 * i / 8000.0) + (i % 7));
    pcm.push_back(static_cast<std::uint8_t>(v));
    pcm.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return pcm;
}

// The calls in the order a save makes them; frames come from `frame_at`.
void write_avi(const fs::path& out, int frames, const std::function<const Frame&(int)>& frame_at,
               const std::vector<std::uint8_t>* sound) {
  AVIFileInit();
  PAVIFILE file = nullptr;
  PAVISTREAM video = nullptr, audio = nullptr;
  LONG pos = 0;
  for (int k = 0; k < frames; ++k) {
    const Frame& f = frame_at(k);
    if (!file) {
      ASSERT_EQ(AVIFileOpen(&file, out.c_str(), OF_CREATE | OF_WRITE, nullptr), AVIERR_OK);
      AVISTREAMINFOA si{};
      si.fccType = streamtypeVIDEO;
      si.dwScale = 1;
      si.dwRate = 5;
      si.dwSuggestedBufferSize = static_cast<DWORD>(f.pixels.size());
      std::memcpy(&si.rcFrame.right, &f.header[4], 4);
      std::memcpy(&si.rcFrame.bottom, &f.header[8], 4);
      ASSERT_EQ(AVIFileCreateStream(file, &video, &si), AVIERR_OK);
    }
    ASSERT_EQ(AVIStreamSetFormat(video, pos, f.header.data(), 40), AVIERR_OK);
    ASSERT_EQ(AVIStreamWrite(video, pos, 1, f.pixels.data(), static_cast<LONG>(f.pixels.size()), AVIIF_KEYFRAME,
                             nullptr, nullptr),
              AVIERR_OK);
    ++pos;
  }
  if (sound && file) {
    const auto wav = platform::wav_file_bytes(1, 8000, 16, *sound);
    AVISTREAMINFOA si{};
    si.fccType = streamtypeAUDIO;
    si.dwScale = 1;
    si.dwRate = 8000;
    si.dwSuggestedBufferSize = static_cast<DWORD>(sound->size());
    si.dwSampleSize = 2;
    ASSERT_EQ(AVIFileCreateStream(file, &audio, &si), AVIERR_OK);
    ASSERT_EQ(AVIStreamSetFormat(audio, 0, wav.data() + 20, 16), AVIERR_OK);
    ASSERT_EQ(AVIStreamWrite(audio, 0, static_cast<LONG>(sound->size() / 2), sound->data(),
                             static_cast<LONG>(sound->size()), AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_OK);
    AVIStreamRelease(audio);
  }
  if (video) AVIStreamRelease(video);
  if (file) AVIFileRelease(file);
  AVIFileExit();
}

// Chunks of the file by path, e.g. "RIFF:AVI /LIST:hdrl/LIST:strl/strh"; a
// path seen again gets "#2", "#3"... Values are offsets of the chunk data.
std::multimap<std::string, std::size_t> walk(const std::string& b) {
  std::multimap<std::string, std::size_t> out;
  std::function<void(std::size_t, std::size_t, const std::string&)> go = [&](std::size_t at, std::size_t end,
                                                                             const std::string& prefix) {
    while (at + 8 <= end) {
      const std::string id = b.substr(at, 4);
      const std::uint32_t size = u32(b, at + 4);
      std::string name = prefix + id;
      if (id == "RIFF" || id == "LIST") {
        name += ":" + b.substr(at + 8, 4);
        if (name.find("movi") == std::string::npos || prefix.empty()) go(at + 12, at + 8 + size, name + "/");
      }
      out.emplace(name, at + 8);
      at += 8 + size + (size & 1);
    }
  };
  go(0, b.size(), "");
  return out;
}

TEST(AviWriter, TenFramesWithSoundHaveTheGivenHeadersAndDecodeWhole) {
  const TempDir d("zolva-avi");
  const fs::path f = d.path() / "rec.avi";
  std::vector<Frame> frames;
  for (int k = 0; k < 10; ++k) frames.push_back(make_frame(621, 435, 32, static_cast<std::uint8_t>(k * 20)));
  const auto sound = tone_samples(2.0);
  write_avi(
      f, 10, [&](int k) -> const Frame& { return frames[k]; }, &sound);

  const std::string b = slurp(f);
  const auto chunks = walk(b);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(b, 4), b.size() - 8);
  ASSERT_EQ(chunks.count("RIFF:AVI /LIST:hdrl/LIST:strl/strh"), 2u);
  auto strh = chunks.equal_range("RIFF:AVI /LIST:hdrl/LIST:strl/strh").first;
  const std::size_t vs = strh->second, as = std::next(strh)->second;
  EXPECT_EQ(b.substr(vs, 4), "vids");
  EXPECT_EQ(u32(b, vs + 4), 0u);           // fccHandler
  EXPECT_EQ(u32(b, vs + 20), 1u);          // dwScale
  EXPECT_EQ(u32(b, vs + 24), 5u);          // dwRate
  EXPECT_EQ(u32(b, vs + 32), 10u);         // dwLength
  EXPECT_EQ(u32(b, vs + 36), 1'080'540u);  // dwSuggestedBufferSize
  EXPECT_EQ(u32(b, vs + 44), 0u);          // dwSampleSize
  EXPECT_EQ(u16(b, vs + 52), 621);         // rcFrame right
  EXPECT_EQ(u16(b, vs + 54), 435);         // rcFrame bottom
  EXPECT_EQ(b.substr(as, 4), "auds");
  EXPECT_EQ(u32(b, as + 20), 1u);
  EXPECT_EQ(u32(b, as + 24), 8000u);
  EXPECT_EQ(u32(b, as + 32), sound.size() / 2);  // dwLength in samples
  EXPECT_EQ(u32(b, as + 36), sound.size());
  EXPECT_EQ(u32(b, as + 44), 2u);
  EXPECT_EQ(u32(b, as + 48), 0u);  // rcFrame all 0
  EXPECT_EQ(u32(b, as + 52), 0u);
  // The formats as set; a plain AVI has no OpenDML parts.
  auto strf = chunks.equal_range("RIFF:AVI /LIST:hdrl/LIST:strl/strf").first;
  EXPECT_EQ(b.substr(strf->second, 40), std::string(frames[0].header.begin(), frames[0].header.end()));
  EXPECT_EQ(u32(b, strf->second - 4), 40u);
  EXPECT_EQ(u32(b, std::next(strf)->second - 4), 16u);
  EXPECT_EQ(chunks.count("RIFF:AVIX"), 0u);
  // idx1: every chunk a key frame, offsets from the movi list.
  ASSERT_EQ(chunks.count("RIFF:AVI /idx1"), 1u);
  const std::size_t idx = chunks.find("RIFF:AVI /idx1")->second;
  ASSERT_EQ(u32(b, idx - 4), 11u * 16);
  const std::size_t movi = chunks.find("RIFF:AVI /LIST:movi")->second;
  for (int i = 0; i < 11; ++i) {
    const std::size_t e = idx + i * 16;
    EXPECT_EQ(b.substr(e, 4), i < 10 ? "00db" : "01wb");
    EXPECT_EQ(u32(b, e + 4), 0x10u);
    EXPECT_EQ(b.substr(movi + u32(b, e + 8), 4), b.substr(e, 4));
  }

  const Probe p = probe(f);
  EXPECT_EQ(p.video.at("codec_name"), "rawvideo");
  EXPECT_EQ(p.audio.at("codec_name"), "pcm_s16le");
  EXPECT_EQ(shape(p), (AviShape{"621", "435", "5/1", "10", "8000", "1"}));
  EXPECT_EQ(full_decode_errors(f), "");

  // The sound decodes to the very samples; frames in order, top-left up.
  EXPECT_EQ(decoded_sound(f), std::string(sound.begin(), sound.end()));
  const std::string pix = decoded_frames(f);
  ASSERT_EQ(pix.size(), 10u * 621 * 435 * 4);
  for (int k = 0; k < 10; ++k) {
    const std::size_t at = static_cast<std::size_t>(k) * 621 * 435 * 4;
    EXPECT_EQ(static_cast<std::uint8_t>(pix[at]), 200) << k;
    EXPECT_EQ(static_cast<std::uint8_t>(pix[at + 2]), k * 20) << k;
  }
}

TEST(AviWriter, FramesOfAnotherSizeAreScaledAndUnusableOnesRepeatThePrevious) {
  const TempDir d("zolva-avi");
  const fs::path f = d.path() / "resized.avi";
  // 0-3 as the first, 4-5 larger, 6 smaller at 24 bits, 7 an 8-bit frame, 8 truncated, 9 as the first.
  std::vector<Frame> frames;
  for (int k = 0; k < 4; ++k) frames.push_back(make_frame(320, 240, 32, static_cast<std::uint8_t>(k * 10)));
  frames.push_back(make_frame(640, 480, 32, 40));
  frames.push_back(make_frame(641, 481, 32, 50));
  frames.push_back(make_frame(161, 121, 24, 60));
  frames.push_back(make_frame(320, 240, 8, 70));
  frames.push_back(make_frame(320, 240, 32, 80));
  frames.back().pixels.resize(1000);
  frames.push_back(make_frame(320, 240, 32, 90));
  write_avi(
      f, 10, [&](int k) -> const Frame& { return frames[k]; }, nullptr);

  const Probe p = probe(f);
  EXPECT_EQ(p.video.at("width"), "320");
  EXPECT_EQ(p.video.at("height"), "240");
  EXPECT_EQ(p.video.at("nb_read_frames"), "10");
  EXPECT_EQ(full_decode_errors(f), "");
  const std::string pix = decoded_frames(f);
  ASSERT_EQ(pix.size(), 10u * 320 * 240 * 4);
  const int want_tag[] = {0, 10, 20, 30, 40, 50, 60, 60, 60, 90};
  for (int k = 0; k < 10; ++k) {
    const std::size_t frame = static_cast<std::size_t>(k) * 320 * 240 * 4;
    EXPECT_EQ(static_cast<std::uint8_t>(pix[frame]), 200) << k;  // top left stays top left
    EXPECT_EQ(static_cast<std::uint8_t>(pix[frame + (120 * 320 + 160) * 4 + 2]), want_tag[k]) << k;
  }
}

TEST(AviWriter, BadCallsAreRefusedAndNoFrameMeansNoFile) {
  const TempDir d("zolva-avi");
  PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
  EXPECT_NE(AVIFileOpen(&file, (d.path() / "no" / "x.avi").c_str(), OF_CREATE | OF_WRITE, nullptr), AVIERR_OK);
  EXPECT_EQ(file, nullptr);
  EXPECT_NE(AVIFileOpen(&file, (d.path() / "r.avi").c_str(), 0, nullptr), AVIERR_OK);
  EXPECT_FALSE(fs::exists(d.path() / "r.avi"));
  EXPECT_NE(AVIStreamWrite(nullptr, 0, 1, "x", 1, 0, nullptr, nullptr), AVIERR_OK);
  write_avi(
      d.path() / "empty.avi", 0, [&](int) -> const Frame& { std::abort(); }, nullptr);
  EXPECT_FALSE(fs::exists(d.path() / "empty.avi"));
  // A file replaced by a new recording holds only the new one.
  const Frame one = make_frame(64, 48, 32, 1);
  write_avi(
      d.path() / "again.avi", 30, [&](int) -> const Frame& { return one; }, nullptr);
  write_avi(
      d.path() / "again.avi", 3, [&](int) -> const Frame& { return one; }, nullptr);
  EXPECT_EQ(probe(d.path() / "again.avi").video.at("nb_read_frames"), "3");
  EXPECT_EQ(full_decode_errors(d.path() / "again.avi"), "");
}

using testing_support::GuiQueue;

TEST(AviWriter, TheMediaPlayerPlaysARecordingToItsEnd) {
  const TempDir d("zolva-avi");
  const fs::path f = d.path() / "play.avi";
  std::vector<Frame> frames;
  for (int k = 0; k < 10; ++k) frames.push_back(make_frame(621, 435, 32, static_cast<std::uint8_t>(k * 20)));
  const auto sound = tone_samples(2.0);
  write_avi(
      f, 10, [&](int k) -> const Frame& { return frames[k]; }, &sound);

  GuiQueue gui;
  std::vector<int> states;
  platform::MediaPlayerOptions o;
  o.audio_output = "null";
  platform::MediaPlayer player(gui.poster(), o);
  player.on_play_state_change([&](int s) { states.push_back(s); });
  player.set_size(621, 435);
  player.set_url(f.string());
  ASSERT_TRUE(gui.pump_until([&] { return !states.empty() && states.back() == platform::play_state::playing; }, 15s));
  ASSERT_TRUE(gui.pump_until([&] { return player.latest_frame().width == 621; }, 5s));
  ASSERT_TRUE(gui.pump_until([&] { return states.back() == platform::play_state::media_ended; }, 15s));
}

TEST(AviWriter, ARecordingPastOneGigabyteGoesOnInOpenDmlFormAndDecodesWhole) {
  const TempDir d("zolva-avi");
  const fs::path f = d.path() / "long.avi";
  constexpr int kFrames = 1100;  // 220 s at 5 frames a second, about 1.19 GB
  Frame frame = make_frame(621, 435, 32, 0);
  const auto sound = tone_samples(kFrames / 5.0);
  write_avi(
      f, kFrames,
      [&](int k) -> const Frame& {
        frame.pixels[2] = static_cast<std::uint8_t>(k);  // bottom-left pixel's red: the frame number
        return frame;
      },
      &sound);
  ASSERT_GT(fs::file_size(f), 1ull << 30);

  {
    // Headers and the part layout, read without loading the whole file.
    std::ifstream in(f, std::ios::binary);
    std::string head(32768, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head.substr(8, 4), "AVI ");
    EXPECT_LT(u32(head, 4), 1u << 30);
    EXPECT_NE(head.find("indx"), std::string::npos);
    const std::size_t dmlh = head.find("dmlh");
    ASSERT_NE(dmlh, std::string::npos);
    EXPECT_EQ(u32(head, dmlh + 8), static_cast<std::uint32_t>(kFrames));
    in.seekg(8 + u32(head, 4));
    std::string next(12, '\0');
    in.read(next.data(), 12);
    EXPECT_EQ(next.substr(0, 4), "RIFF");
    EXPECT_EQ(next.substr(8, 4), "AVIX");
  }
  const Probe p = probe(f);
  EXPECT_EQ(p.video.at("nb_read_frames"), std::to_string(kFrames));
  EXPECT_NEAR(std::stod(p.video.at("duration")), kFrames / 5.0, 0.01);
  EXPECT_EQ(p.audio.at("nb_frames"), std::to_string(sound.size() / 2));  // samples
  EXPECT_EQ(full_decode_errors(f), "");
  // The last frame is the last one written.
  const std::string last = decoded_frames(f, "select='eq(n\\," + std::to_string(kFrames - 1) + ")'");
  ASSERT_EQ(last.size(), 621u * 435 * 4);
  EXPECT_EQ(static_cast<std::uint8_t>(last[434u * 621 * 4 + 2]), (kFrames - 1) % 256);
  EXPECT_EQ(decoded_sound(f).size(), sound.size());
}

}  // namespace
