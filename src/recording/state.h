#pragma once
// The recording's own state: what names its frame files and its default AVI files.
#include <cstdint>
#include <string>

namespace recording {

struct State {
  std::string date_text;  // the day of the first frame, in every frame file's name
  std::int32_t frame_count = 0;
  std::int32_t default_avi_name_counter = 0;
};

// The one instance, made at first use while the program's state is live.
State& state();
// Drops it; register_routines registers this with app for the end of the program.
void release_state();

}  // namespace recording
