#pragma once
// A player engine that the test drives: it records what the program asks of it
// and reports the play states the test pushes.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/player_units.h"
#include "runtime/services.h"

namespace testing_support {

class ScriptedPlayer : public rt::PlayerEngine {
 public:
  explicit ScriptedPlayer(rt::PlayerReports reports) : reports_(std::move(reports)) {}
  void set_url(const std::string& url) override { urls.push_back(url); }
  void stop() override { ++stops; }
  void play() override { ++plays; }
  void set_volume(int v) override { volumes.push_back(v); }
  void set_full_screen(bool on) override { full_screen = on; }
  void set_size(int w, int h) override { width = w, height = h; }
  rt::Bytes latest_frame(int& w, int& h, int& stride) const override {
    w = frame.width, h = frame.height, stride = frame.stride;
    return frame.pixels;
  }
  // GUI thread only.
  void push(int state) { reports_.play_state(state); }

  std::vector<std::string> urls;
  std::vector<int> volumes;
  int stops = 0, plays = 0, width = 0, height = 0;
  bool full_screen = false;
  rt::Picture frame;  // what latest_frame gives: none until a test sets one

 private:
  rt::PlayerReports reports_;
};

// Installs the factory into the run-time object, which must outlive it; players by
// unit name, the latest one made for each.
class ScriptedPlayers {
 public:
  explicit ScriptedPlayers(rt::Services& runtime) : runtime_(runtime) {
    runtime_.set_player_engine_factory([this](rt::Unit& u, rt::PlayerReports r) -> std::unique_ptr<rt::PlayerEngine> {
      auto p = std::make_unique<ScriptedPlayer>(std::move(r));
      by_name_[u.name()] = p.get();
      return p;
    });
  }
  // Its factory goes with it: no engine is made for a player it no longer serves.
  ~ScriptedPlayers() { runtime_.set_player_engine_factory(nullptr); }
  ScriptedPlayer* operator[](const std::string& unit) {
    auto it = by_name_.find(unit);
    return it == by_name_.end() ? nullptr : it->second;
  }

 private:
  rt::Services& runtime_;
  std::map<std::string, ScriptedPlayer*> by_name_;
};

}  // namespace testing_support
