#pragma once
// The play states of the Windows Media Player control, as a media-player unit's
// "play_state" property holds them. A header of its own, so that the windows that
// read the states need none of the player.
namespace platform {

// The control's playState numbers; a plain enum, so that a state is still the
// number the property holds.
namespace play_state {
enum value : int {
  undefined = 0,
  stopped = 1,
  paused = 2,
  playing = 3,
  scan_forward = 4,
  scan_reverse = 5,
  buffering = 6,
  waiting = 7,
  media_ended = 8,
  transitioning = 9,
  ready = 10,
  reconnecting = 11,
  last = 12,
};
}  // namespace play_state

}  // namespace platform
