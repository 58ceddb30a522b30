#pragma once
// The program's player engine: the libmpv media player behind every media_player unit.
#include "platform/player/media_player.h"

namespace rt {

class Services;

// Installs into the run-time object a factory that gives each media_player unit its
// own MediaPlayer, reporting through the GUI thread. A player that cannot start leaves
// its unit without engine.
void install_mpv_player_engine(Services& runtime, platform::MediaPlayerOptions options = {});

// Loads libmpv and makes the first player's mpv instance on a worker thread, with
// the installed options, so that the first channel finds it ready.
void prepare_mpv_player_engine();

}  // namespace rt
