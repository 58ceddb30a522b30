// Recording costs on this machine:
//  - one capture of a 621x435 window against the 200 ms frame budget;
//  - assembling 300 frame files plus their sound into an AVI, against a plain
//    `cp` of the same files in the same run (medians of interleaved pairs).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/avi/avifile.h"
#include "platform/sound/sound_recorder.h"
#include "recording/capture.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
void write_file(const fs::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                           static_cast<std::streamsize>(b.size()));
}

// The assembly as a save does it: each frame file read (head, then pixels) and
// written, then the sound file's payload in one write.
void assemble(const std::vector<std::string>& frames, const std::string& wav, const std::string& out) {
  using namespace avi;
  AVIFileInit();
  PAVIFILE file = nullptr;
  PAVISTREAM video = nullptr;
  LONG pos = 0;
  std::vector<char> pixels;
  for (const std::string& name : frames) {
    std::ifstream in(name, std::ios::binary);
    char head[54];
    if (!in.read(head, 54)) continue;
    std::uint32_t bf_size;
    std::memcpy(&bf_size, head + 2, 4);
    const std::uint32_t size = bf_size - 54;
    pixels.resize(size);
    if (!in.read(pixels.data(), size)) continue;
    if (!file) {
      AVIFileOpen(&file, out.c_str(), OF_CREATE | OF_WRITE, nullptr);
      AVISTREAMINFOA si{};
      si.fccType = streamtypeVIDEO;
      si.dwScale = 1;
      si.dwRate = 5;
      si.dwSuggestedBufferSize = size;
      std::memcpy(&si.rcFrame.right, head + 18, 4);
      std::memcpy(&si.rcFrame.bottom, head + 22, 4);
      AVIFileCreateStream(file, &video, &si);
    }
    AVIStreamSetFormat(video, pos, head + 14, 40);
    AVIStreamWrite(video, pos, 1, pixels.data(), static_cast<LONG>(size), AVIIF_KEYFRAME, nullptr, nullptr);
    ++pos;
  }
  if (file) {
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> w{std::istreambuf_iterator<char>(in), {}};
    std::uint32_t n;
    std::memcpy(&n, &w[40], 4);
    AVISTREAMINFOA si{};
    si.fccType = streamtypeAUDIO;
    si.dwScale = 1;
    si.dwRate = 8000;
    si.dwSuggestedBufferSize = n;
    si.dwSampleSize = 2;
    PAVISTREAM audio = nullptr;
    AVIFileCreateStream(file, &audio, &si);
    AVIStreamSetFormat(audio, 0, &w[20], 16);
    AVIStreamWrite(audio, 0, static_cast<LONG>(n / 2), &w[44], static_cast<LONG>(n), AVIIF_KEYFRAME, nullptr, nullptr);
    AVIStreamRelease(audio);
    AVIStreamRelease(video);
    AVIFileRelease(file);
  }
  AVIFileExit();
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/zolva-bench-rec-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;

  // A 621x435 window whose picture changes with every call, as a playing player's does.
  gdi::Picture pic{621, 435, std::vector<std::uint8_t>(621 * 435 * 4, 0x40)};
  std::uint8_t tick = 0;
  gdi::HWND hwnd = gdi::register_window({[] { return gdi::RECT{0, 0, 621, 435}; },
                                         [&](gdi::Picture& out) {
                                           pic.bgrx[0] = ++tick;
                                           out = pic;
                                           return true;
                                         }});
  std::vector<double> capture;
  for (int i = 0; i < 60; ++i) {
    const auto t0 = Clock::now();
    const auto bytes = recording::capture_window_as_bmp(hwnd);
    capture.push_back(ms_since(t0));
    if (bytes.size() != 1'080'594) return 1;
  }
  std::printf("capture_window_as_bmp 621x435: median %.2f ms = %.1f%% of the 200 ms budget (60 calls)\n",
              median(capture), median(capture) / 2.0);

  // 300 frame files (60 s of recording) and its sound.
  fs::create_directories(dir / "src");
  std::vector<std::string> frames;
  for (int i = 0; i < 300; ++i) {
    const auto bytes = recording::capture_window_as_bmp(hwnd);
    frames.push_back((dir / "src" / ("frame" + std::to_string(i) + ".bmp")).string());
    write_file(frames.back(), bytes);
  }
  std::vector<std::uint8_t> pcm(60 * 16000);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 7);
  const std::string wav = (dir / "src" / "temp.wav").string();
  write_file(wav, platform::wav_file_bytes(1, 8000, 16, pcm));

  std::vector<double> avi_ms, cp_ms;
  const std::string cp = "cp -r '" + (dir / "src").string() + "' '" + (dir / "copy").string() + "'";
  for (int pair = 0; pair < 7; ++pair) {
    for (int half = 0; half < 2; ++half) {
      const bool avi_first = pair % 2 == 0;
      if ((half == 0) == avi_first) {
        const auto t0 = Clock::now();
        assemble(frames, wav, (dir / "out.avi").string());
        avi_ms.push_back(ms_since(t0));
        fs::remove(dir / "out.avi");
      } else {
        const auto t0 = Clock::now();
        if (std::system(cp.c_str()) != 0) return 1;
        cp_ms.push_back(ms_since(t0));
        fs::remove_all(dir / "copy");
      }
    }
  }
  std::printf("assemble 300 frames + 60 s sound (%.0f MB): median %.1f ms; cp of the same files: "
              "median %.1f ms; ratio %.2f (7 interleaved pairs)\n",
              300 * 1'080'594 / 1e6, median(avi_ms), median(cp_ms), median(avi_ms) / median(cp_ms));
  gdi::unregister_window(hwnd);
  fs::remove_all(dir);
  return 0;
}
