#pragma once
// The channel player's settings and controls objects, held in the globals.
#include "runtime/model.h"

namespace app {

class PlayerSettings {
 public:
  explicit PlayerSettings(rt::Unit& player) : player_(&player) {}
  int volume() const;
  void set_volume(int v);
  rt::Unit& player() const { return *player_; }

 private:
  rt::Unit* player_;
};

class PlayerControls {
 public:
  explicit PlayerControls(rt::Unit& player) : player_(&player) {}
  void play();
  void stop();

 private:
  rt::Unit* player_;
};

}  // namespace app
