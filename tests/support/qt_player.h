#pragma once
// The Qt back end with real players for a real-window test: libmpv without sound
// output, its pictures painted by the Qt view. Tests using it link zolva_runtime_mpv.
#include <cstdint>

#include "platform/player/media_player.h"
#include "runtime/mpv_engine.h"
#include "runtime/player_units.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/screen.h"
#include "runtime/services.h"

namespace qt_steps {

inline void install_qt_with_players(rt::Services& runtime, int& argc, char** argv) {
  rt::qt::install(runtime, argc, argv);
  runtime.set_screen_size_source(rt::qt::primary_screen_size);
  platform::MediaPlayerOptions options;
  options.audio_output = "null";
  rt::install_mpv_player_engine(runtime, options);
  runtime.set_player_frame_sink([](rt::Unit& u, int w, int h, int stride, const std::uint8_t* px) {
    rt::qt::installed()->set_player_frame(u, w, h, stride, px);
  });
}

}  // namespace qt_steps
