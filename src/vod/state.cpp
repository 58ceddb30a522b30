#include "vod/state.h"

#include "app/owned_state.h"

namespace vod {
namespace {
app::OwnedState<State> owned;
}  // namespace

State& state() { return owned.get(); }
void release_state() { owned.release(); }

}  // namespace vod
