#pragma once
// The video-on-demand window's own state.
#include <string>
#include <vector>

namespace vod {

struct State {
  std::vector<std::string> part_addresses;  // the chosen film's parts, in order
};

// The one instance, made at first use while the program's state is live.
State& state();
// Drops it; register_routines registers this with app for the end of the program.
void release_state();

}  // namespace vod
