#include "live_tv/state.h"

#include "app/owned_state.h"

namespace live_tv {
namespace {
app::OwnedState<State> owned;
}  // namespace

State& state() { return owned.get(); }
void release_state() { owned.release(); }

}  // namespace live_tv
