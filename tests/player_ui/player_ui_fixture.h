#pragma once
// A signed-in program run whose players are scripted.
#include <stdexcept>
#include <string>

#include "fixture.h"
#include "scripted_player.h"

namespace testing_support {

class PlayerUiTest : public ProgramTest {
 protected:
  rt::Window& main() {
    rt::Window* w = d().window("main_window");
    if (!w) throw std::runtime_error("no main window");
    return *w;
  }
  rt::Unit& unit(const std::string& name) { return main().unit(name); }
  void open_main() {
    start_program();
    sign_in("abc", "secret", false);
    ASSERT_NE(d().window("main_window"), nullptr);
  }
  // The engine behind a unit, made now if the program has not used it yet.
  ScriptedPlayer& engine(const std::string& player) {
    d().gui([&] { rt::player_engine(unit(player)); });
    ScriptedPlayer* p = players[player];
    if (!p) throw std::runtime_error("no engine for " + player);
    return *p;
  }
  void push(int state) {
    ScriptedPlayer& p = engine("播放器1");
    d().gui([&] { p.push(state); });
  }

  ScriptedPlayers players;
};

}  // namespace testing_support
