#include "runtime/screen.h"

#include "runtime/model.h"
#include "runtime/services.h"

namespace rt {
std::pair<int, int> screen_size() {
  if (const ScreenSizeSource& source = Services::current().screen_size_source()) return source();
  return {1024, 768};
}

void centre_window(Window& w) {
  auto [sw, sh] = screen_size();
  // A window wider than the screen gets a negative left: (1024 - 1200) / 2 = -88.
  w.set_left((sw - w.width()) / 2);
  w.set_top((sh - w.height()) / 2);
}

}  // namespace rt
