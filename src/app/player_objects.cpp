#include "app/player_objects.h"

#include "runtime/player_units.h"

namespace app {

int PlayerSettings::volume() const { return static_cast<int>(player_->num(rt::prop::volume)); }
void PlayerSettings::set_volume(int v) { player_->set(rt::prop::volume, std::int64_t{v < 0 ? 0 : v > 100 ? 100 : v}); }
void PlayerControls::play() { rt::player_play(*player_); }
void PlayerControls::stop() { rt::player_stop(*player_); }

}  // namespace app
