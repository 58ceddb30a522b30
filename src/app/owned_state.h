#pragma once
// State a subsystem owns in its own folder, and the registry through which the end of
// the program releases it without app knowing the subsystem.
#include <memory>

namespace app {

// Adds the routine that drops one subsystem's state; registering it again adds nothing.
// release_globals runs every routine, the last registered first, before it drops the
// shared state; init_globals runs them too, so that a new run starts from fresh state.
void register_release(void (*release)());

// Throws unless the program's state is live: after init_globals, before release_globals.
void require_live();

// One subsystem's state: made at its first use while the program's state is live,
// dropped by the subsystem's registered release routine.
template <class T>
class OwnedState {
 public:
  T& get() {
    require_live();
    if (!value_) value_ = std::make_unique<T>();
    return *value_;
  }
  void release() { value_.reset(); }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace app
