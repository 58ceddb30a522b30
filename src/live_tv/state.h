#pragma once
// The main window's own state: its player objects, notice ticker and tree choice.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/player_objects.h"

namespace live_tv {

struct State {
  std::string current_tree_item_text;
  std::shared_ptr<app::PlayerSettings> player_settings;
  std::shared_ptr<app::PlayerControls> player_controls;
  std::int32_t notice_ticker_index = 0;
  std::vector<std::string> notice_ticker_messages{""};
};

// The one instance, made at first use while the program's state is live.
State& state();
// Drops it; register_routines registers this with app for the end of the program.
void release_state();

}  // namespace live_tv
