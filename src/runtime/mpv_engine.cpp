/*
 * Plays media for player units by passing calls on to a platform media player, and draws a loading
 * animation instead when the address is a Flash one. Setting the address picks the source, and the
 * frame getter reads the animation for as long as its ticker thread runs. Both sources announce
 * new pictures through the same callback, which the ticker posts to the GUI thread. A factory
 * given to the run time builds one engine per request.
 */
#include "runtime/mpv_engine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "runtime/loading_animation.h"
#include "runtime/player_units.h"
#include "runtime/runtime.h"
#include "runtime/services.h"

namespace rt {
namespace {

// A movie of the Flash control is the loading animation (mpv cannot draw Flash):
// a thread asks for a new picture every step while it shows.
class LoadingAnimationTicker {
 public:
  explicit LoadingAnimationTicker(std::function<void()> frame_ready) : frame_ready_(std::move(frame_ready)) {}
  ~LoadingAnimationTicker() { stop(); }
  bool running() const { return thread_.joinable(); }
  // A second start while running changes nothing, so the animation goes on from its step instead
  // of beginning again.
  void start() {
    if (running()) return;
    started_ = std::chrono::steady_clock::now();
    quit_ = false;
    thread_ = std::thread([this] {
      std::unique_lock lock(m_);
      while (!quit_) {
        post_to_gui(frame_ready_);
        // The wait releases the mutex, which lets stop() set quit_, and ends early once it is set.
        cv_.wait_for(lock, std::chrono::milliseconds(loading_animation_step_ms), [this] { return quit_; });
      }
    });
  }
  void stop() {
    if (!running()) return;
    {
      // Setting quit_ under the mutex keeps the wake-up from falling between the thread's check
      // and its sleep. The join comes after the lock is released, since the thread must retake it
      // to leave.
      std::lock_guard lock(m_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
    post_to_gui(frame_ready_);  // the view drops the animation's last picture
  }
  // Counted from elapsed time, not from ticks, so a late tick skips steps: after 2.5 step lengths
  // this gives 2.
  int step() const {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    return static_cast<int>(ms.count() / loading_animation_step_ms);
  }

 private:
  std::function<void()> frame_ready_;
  std::chrono::steady_clock::time_point started_;
  std::mutex m_;
  std::condition_variable cv_;
  bool quit_ = false;
  std::thread thread_;
};

class MpvEngine : public PlayerEngine {
 public:
  // animation_ copies frame_ready in the initializer list, before the body moves the original into
  // the player.
  MpvEngine(const platform::MediaPlayerOptions& options, PlayerReports reports)
      : player_([](std::function<void()> fn) { post_to_gui(std::move(fn)); }, options),
        animation_(reports.frame_ready) {
    player_.on_play_state_change(std::move(reports.play_state));
    player_.on_frame_ready(std::move(reports.frame_ready));
    player_.on_full_screen_change(std::move(reports.full_screen));
  }
  void set_url(const std::string& url) override {
    if (is_flash_address(url)) {
      player_.set_url("");
      animation_.start();
      return;
    }
    animation_.stop();
    player_.set_url(url);
  }
  void stop() override {
    animation_.stop();
    player_.controls().stop();
  }
  void play() override { player_.controls().play(); }
  void set_volume(int v) override { player_.settings().set_volume(v); }
  void set_full_screen(bool on) override { player_.set_full_screen(on); }
  void set_size(int w, int h) override {
    width_ = w;
    height_ = h;
    player_.set_size(w, h);
  }
  Bytes latest_frame(int& w, int& h, int& stride) const override {
    if (animation_.running()) {
      w = width_;
      h = height_;
      // Four bytes a pixel without row padding: a width of 320 gives 1280.
      stride = w * 4;
      return loading_animation_frame(w, h, animation_.step());
    }
    platform::VideoFrame f = player_.latest_frame();
    w = f.width;
    h = f.height;
    stride = f.stride;
    return std::move(f.bytes);
  }

 private:
  platform::MediaPlayer player_;
  LoadingAnimationTicker animation_;
  int width_ = 0, height_ = 0;
};

// Holds default options until an install stores its own; preparing earlier works on those
// defaults.
platform::MediaPlayerOptions& installed_options() {
  static platform::MediaPlayerOptions options;
  return options;
}

}  // namespace

void prepare_mpv_player_engine() { platform::prepare_media_player(installed_options()); }

void install_mpv_player_engine(Services& runtime, platform::MediaPlayerOptions options) {
  installed_options() = options;
  runtime.set_player_engine_factory([options](Unit&, PlayerReports reports) -> std::unique_ptr<PlayerEngine> {
    try {
      return std::make_unique<MpvEngine>(options, std::move(reports));
    } catch (const std::runtime_error&) {
      return nullptr;
    }
  });
}

}  // namespace rt
