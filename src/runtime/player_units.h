#pragma once
// Media-player units and the engine that plays behind each of them.
//
// A media_player unit keeps its control's properties: "url" (every write starts
// playing it, autoStart being on; "" only stops), "play_state" (0..12, written by
// the engine on the GUI thread; each reported change raises "play_state_changed",
// also when the same number is reported twice), "volume" (0..100), "full_screen".
// The engine is made on first use (or the first write of "url", "volume" or
// "full_screen") by the installed factory; without one a unit only keeps its
// properties (tests that do not care about playing).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/engine.h"
#include "runtime/model.h"

namespace rt {

struct PlayerLink;

class PlayerEngine : public Engine {
 public:
  static constexpr Kind unit_kind = Kind::media_player;
  PlayerEngine() : Engine(unit_kind) {}
  virtual void set_url(const std::string& url) = 0;
  virtual void stop() = 0;
  virtual void play() = 0;
  virtual void set_volume(int volume) = 0;
  virtual void set_full_screen(bool on) = 0;
  virtual void set_size(int width, int height) = 0;
  // The picture shown now (32-bit B, G, R, unused); empty when nothing plays.
  virtual Bytes latest_frame(int& width, int& height, int& stride) const = 0;

  // The unit's "url", "volume", "full_screen", "width" and "height" reach the calls above.
  void property_written(Unit& player, const std::string& prop) override;
  bool picture(Picture& out) const override;

 private:
  friend struct PlayerLink;
  std::shared_ptr<PlayerLink> link_;  // what the engine's reports reach it through
};

// What an engine reports to its unit; every call on the GUI thread.
struct PlayerReports {
  std::function<void(int state)> play_state;
  std::function<void()> frame_ready;
  std::function<void(bool on)> full_screen;
};

// The media players' entry in the engine registry (rt::Services); reports stop when
// the engine goes.
using PlayerEngineFactory = std::function<std::unique_ptr<PlayerEngine>(Unit& player, PlayerReports reports)>;

// Where new pictures go (the view), handed to the run-time object; called on the GUI
// thread. A width of 0 clears.
using PlayerFrameSink =
    std::function<void(Unit& player, int width, int height, int stride, const std::uint8_t* pixels)>;

// The control's controls object.
void player_stop(Unit& player);
void player_play(Unit& player);
// The engine behind a unit, made now when there is a factory; null otherwise.
PlayerEngine* player_engine(Unit& player);

}  // namespace rt
