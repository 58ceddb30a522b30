#pragma once
// The media player of the main window, on libmpv. One MediaPlayer owns one mpv
// instance; nothing else touches mpv. Writing the URL starts playing (autoStart),
// mpv's file events become the play states 0..12 of the Windows Media Player
// control, and video is rendered in software into a frame buffer of the unit's
// size so that a view can paint it and a capture of the window holds it.
//
// Threads: the public calls are made on the owner's GUI thread. Inside, one
// thread makes every mpv_handle call, one renders. Every callback reaches the
// owner through the poster it gives, which runs a callable on the GUI thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/player/play_state.h"
#include "platform/poster.h"

namespace platform {

// One picture: 32-bit pixels, bytes B, G, R, 255 (so also opaque BGRA).
// Empty (0 x 0, no bytes) when nothing plays.
struct VideoFrame {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per line
  std::vector<std::uint8_t> bytes;
  std::uint64_t counter = 0;  // grows with every new picture, clearing included
};

struct MediaPlayerOptions {
  // mpv's audio output list ("null" in tests); when none opens, play without sound.
  std::string audio_output = "pulse";
  // A load that has not opened its address by then is stopped and ends in ready (10).
  std::chrono::milliseconds open_timeout{10000};
  // mpv's own bound on a network read that gets no data.
  std::chrono::seconds network_timeout{10};
};

// Runs a callable on the owner's GUI thread (later, never inside the call).
// Without a poster, callables run at once on the player's own threads.
using Poster = platform::Poster;

// Makes and warms up, on a worker thread, the mpv instance the first player with
// these options takes (that player waits for it while it is being made), so that
// the first channel does not wait for mpv's set-up. Once per run; the future is
// ready when the instance is (or when it could not be made).
std::shared_future<void> prepare_media_player(MediaPlayerOptions options = {});

// An address of a network stream (http, https, mms, rtsp, rtmp and their
// variants). An address that a web page gives is played only when it is one:
// a page must not make the player read local files or our own descriptors.
bool is_network_address(const std::string& url);

class MediaPlayer {
 public:
  // The control's settings object: volume 0..100.
  class Settings {
   public:
    int volume() const;
    void set_volume(int volume);

   private:
    friend class MediaPlayer;
    explicit Settings(MediaPlayer& player) : player_(player) {}
    MediaPlayer& player_;
  };

  // The control's controls object.
  class Controls {
   public:
    void stop();
    void play();

   private:
    friend class MediaPlayer;
    explicit Controls(MediaPlayer& player) : player_(player) {}
    MediaPlayer& player_;
  };

  // Throws std::runtime_error when mpv cannot be started.
  explicit MediaPlayer(Poster poster, MediaPlayerOptions options = {});
  ~MediaPlayer();  // bounded: never waits for a stream
  MediaPlayer(const MediaPlayer&) = delete;
  MediaPlayer& operator=(const MediaPlayer&) = delete;

  // Writing the URL stops what plays and opens the new address; "" only stops.
  // A folder, "-" and schemes other than network streams and files are not
  // opened: they end in ready (10) like any address that cannot be played.
  void set_url(const std::string& url);
  std::string url() const;

  // The state of the latest play-state change delivered on the GUI thread, so
  // that it stays the same while a handler reads it several times.
  int play_state() const;

  // Only kept and reported: the view decides how full screen looks.
  bool full_screen() const;
  void set_full_screen(bool on);

  Settings& settings() { return settings_; }
  Controls& controls() { return controls_; }

  // The size of the unit the video is rendered for; 0 x 0 renders nothing.
  void set_size(int width, int height);
  VideoFrame latest_frame() const;

  // Set these before the first URL. Each runs on the GUI thread via the poster.
  void on_play_state_change(std::function<void(int state)> callback);
  void on_frame_ready(std::function<void()> callback);
  void on_full_screen_change(std::function<void(bool on)> callback);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Settings settings_{*this};
  Controls controls_{*this};
};

}  // namespace platform
