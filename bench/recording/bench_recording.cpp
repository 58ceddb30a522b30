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

#include "app/globals.h"
#include "platform/sound/sound_recorder.h"
#include "recording/capture.h"
#include "recording/recording.h"
#include "recording/state.h"
#include "runtime/headless/headless.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "tests/support/scripted_player.h"

namespace fs = std::filesystem;
namespace gdi = platform::gdi;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }
// Takes its samples by value, so sorting leaves the caller's order alone. The list must not be
// empty. An even count gives the upper of the two middle values: 60 samples return the 31st
// smallest, 7 return the 4th.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
// The stream is a temporary, so the file is flushed and closed when the statement ends, before the
// assembly or `cp` reads it. Nothing is synced to disk here.
void write_file(const fs::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A window with the recorder's player and frame timer, the player showing a
// picture that changes with every frame, as a playing stream's does.
constexpr const char* bench_layout = R"J({"title": "main", "width": 640, "height": 480, "units": [
    {"name": "播放器1", "kind": "media_player", "place": [1, 24, 621, 435]},
    {"name": "时钟_生成图片", "kind": "timer", "interval": 0, "events": {"tick": "capture_recording_frame"}}]})J";

class ChangingPlayer : public testing_support::ScriptedPlayer {
 public:
  using ScriptedPlayer::ScriptedPlayer;
  // Builds a fresh buffer of 2484 * 435 = 1,080,540 bytes on each call and changes only its first
  // byte, so successive pictures differ at little cost. The counter is a byte and wraps from 255
  // to 0.
  rt::Bytes latest_frame(int& w, int& h, int& stride) const override {
    w = 621, h = 435, stride = 621 * 4;
    rt::Bytes b(static_cast<std::size_t>(stride) * h, 0x40);
    b[0] = ++tick_;
    return b;
  }

 private:
  // Mutable because latest_frame is const yet has to advance it.
  mutable std::uint8_t tick_ = 0;
};

}  // namespace

int main() {
  // A writable array, since mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/zolva-bench-rec-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;

  // A 621x435 window whose picture changes with every call, as a playing player's does.
  gdi::Picture pic{621, 435, std::vector<std::uint8_t>(621 * 435 * 4, 0x40)};
  std::uint8_t tick = 0;
  // The picture callback holds `pic` and `tick` by reference, so both must outlive the
  // registration; it is dropped at the end of main.
  gdi::HWND hwnd = gdi::register_window({[] {
                                           return gdi::RECT{0, 0, 621, 435};
                                         },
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
    // A 54-byte BMP header plus 621 * 4 * 435 bytes of pixels. Any other size ends the run, so an
    // empty or partial capture is never reported as a fast one.
    if (bytes.size() != 1'080'594) return 1;
  }
  // Percent of 200 ms is ms / 200 * 100, hence the division by 2: 3 ms prints as 1.5%.
  std::printf("capture_window_as_bmp 621x435: median %.2f ms = %.1f%% of the 200 ms budget (60 calls)\n",
              median(capture), median(capture) / 2.0);

  // One tick of the frame timer as the recorder handles it: the player's picture
  // captured and written as its frame file (written whole and synced).
  {
    rt::Services runtime;
    runtime.set_layout_source([](const std::string& name) -> std::optional<std::string> {
      if (name == "main_window") return std::string(bench_layout);
      return std::nullopt;
    });
    runtime.set_player_engine_factory([](rt::Unit&, rt::PlayerReports r) -> std::unique_ptr<rt::PlayerEngine> {
      return std::make_unique<ChangingPlayer>(std::move(r));
    });
    recording::register_routines();
    fs::create_directories(dir / "录像");
    rt::headless::Driver d{runtime};
    d.start([&] {
      app::init_globals();
      // Set before the window is loaded; the frame files are later looked for in 录像 under this
      // folder.
      app::globals().run_directory = dir.string();
      auto w = rt::load_modeless("main_window");
      rt::player_engine(w->unit("播放器1"));
      rt::run_until_destroyed(*w);
      return 0;
    });
    if (!d.window("main_window")) {
      std::fprintf(stderr, "no window: %s\n", d.failure().c_str());
      return 1;
    }
    std::vector<double> tick_ms;
    for (int i = 0; i < 60; ++i) {
      // The clock starts and stops inside the GUI call, so handing the work over to it is not
      // counted. The tick is fired by hand, 60 times in a row.
      d.gui([&] {
        rt::Unit& t = d.unit("main_window", "时钟_生成图片");
        const auto t0 = Clock::now();
        t.fire("tick");
        tick_ms.push_back(ms_since(t0));
      });
    }
    // Frames are numbered from 0, so 60 ticks must end with a file named 59, and it must have the
    // full BMP size.
    if (recording::state().frame_count != 60) return 1;
    const fs::path last = dir / "录像" / (recording::state().date_text + "59.bmp");
    if (fs::file_size(last) != 1'080'594) return 1;
    std::printf(
        "capture_recording_frame (capture and frame file write): median %.2f ms = %.1f%% of the budget "
        "(60 ticks)\n",
        median(tick_ms), median(tick_ms) / 2.0);
    // Ends the run_until_destroyed wait in the start routine.
    d.gui([&] { rt::destroy_window(*d.window("main_window")); });
  }

  // 300 frame files (60 s of recording) and its sound.
  fs::create_directories(dir / "src");
  std::vector<std::string> frames;
  for (int i = 0; i < 300; ++i) {
    const auto bytes = recording::capture_window_as_bmp(hwnd);
    frames.push_back((dir / "src" / ("frame" + std::to_string(i) + ".bmp")).string());
    write_file(frames.back(), bytes);
  }
  // 60 s of 8000 samples of 2 bytes, one channel: 960,000 bytes. It matches 300 frames at 200 ms
  // each.
  std::vector<std::uint8_t> pcm(60 * 16000);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 7);
  const std::string wav = (dir / "src" / "temp.wav").string();
  write_file(wav, platform::wav_file_bytes(1, 8000, 16, pcm));

  std::vector<double> avi_ms, cp_ms;
  const std::string cp = "cp -r '" + (dir / "src").string() + "' '" + (dir / "copy").string() + "'";
  for (int pair = 0; pair < 7; ++pair) {
    for (int half = 0; half < 2; ++half) {
      const bool avi_first = pair % 2 == 0;
      // Even pairs run the assembly first and odd pairs `cp` first, so neither always gains from
      // files the other has just read.
      if ((half == 0) == avi_first) {
        const auto t0 = Clock::now();
        recording::build_avi_from_frames((dir / "out.avi").string(), frames, wav, 1, 5, nullptr, 0);
        avi_ms.push_back(ms_since(t0));
        // Removed after the time is taken, so deletion is not counted.
        fs::remove(dir / "out.avi");
      } else {
        const auto t0 = Clock::now();
        if (std::system(cp.c_str()) != 0) return 1;
        cp_ms.push_back(ms_since(t0));
        // Needed for the next round too: with `copy` still there, `cp -r` would write into
        // `copy/src` instead.
        fs::remove_all(dir / "copy");
      }
    }
  }
  // The size counts the frames only, about 324 MB, and the ratio is that of the two medians, not a
  // median of per-pair ratios.
  std::printf(
      "assemble 300 frames + 60 s sound (%.0f MB): median %.1f ms; cp of the same files: "
      "median %.1f ms; ratio %.2f (7 interleaved pairs)\n",
      300 * 1'080'594 / 1e6, median(avi_ms), median(cp_ms), median(avi_ms) / median(cp_ms));
  gdi::unregister_window(hwnd);
  fs::remove_all(dir);
  return 0;
}
