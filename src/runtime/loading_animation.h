#pragma once
// The stand-in for the Flash control's loading animation: libmpv cannot draw Flash,
// so an address of a Flash movie shows the program's own moving animation instead
// (twelve dots going round), drawn at the player's size.
#include <cstdint>
#include <string>

#include "runtime/model.h"

namespace rt {

// True for an address whose path names a Flash movie (".swf", any letter case).
bool is_flash_address(const std::string& url);

// One picture of the animation, 32-bit B, G, R, unused; `step` counts the animation's
// steps (it moves one dot every step and repeats every twelve).
Bytes loading_animation_frame(int width, int height, int step);

// Milliseconds from one step to the next.
inline constexpr int loading_animation_step_ms = 80;

}  // namespace rt
