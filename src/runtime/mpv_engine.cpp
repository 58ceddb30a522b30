#include "runtime/mpv_engine.h"

#include <stdexcept>

#include "runtime/player_units.h"
#include "runtime/runtime.h"

namespace rt {
namespace {

class MpvEngine : public PlayerEngine {
 public:
  MpvEngine(const platform::MediaPlayerOptions& options, PlayerReports reports)
      : player_([](std::function<void()> fn) { post_to_gui(std::move(fn)); }, options) {
    player_.on_play_state_change(std::move(reports.play_state));
    player_.on_frame_ready(std::move(reports.frame_ready));
    player_.on_full_screen_change(std::move(reports.full_screen));
  }
  void set_url(const std::string& url) override { player_.set_url(url); }
  void stop() override { player_.controls().stop(); }
  void play() override { player_.controls().play(); }
  void set_volume(int v) override { player_.settings().set_volume(v); }
  void set_full_screen(bool on) override { player_.set_full_screen(on); }
  void set_size(int w, int h) override { player_.set_size(w, h); }
  Bytes latest_frame(int& w, int& h, int& stride) const override {
    platform::VideoFrame f = player_.latest_frame();
    w = f.width;
    h = f.height;
    stride = f.stride;
    return std::move(f.bytes);
  }

 private:
  platform::MediaPlayer player_;
};

}  // namespace

void install_mpv_player_engine(platform::MediaPlayerOptions options) {
  set_player_engine_factory([options](Unit&, PlayerReports reports) -> std::unique_ptr<PlayerEngine> {
    try {
      return std::make_unique<MpvEngine>(options, std::move(reports));
    } catch (const std::runtime_error&) {
      return nullptr;
    }
  });
}

}  // namespace rt
