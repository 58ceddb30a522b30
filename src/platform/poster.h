#pragma once
#include <functional>

namespace platform {

// Runs a callable on the owner's GUI thread (later, never inside the call). Given
// to facilities whose own threads report back: the player, the sound recorder, downloads.
using Poster = std::function<void(std::function<void()>)>;

}  // namespace platform
