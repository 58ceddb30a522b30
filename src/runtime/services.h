#pragma once
// The process's run time as one object: its back end and every hook the layers above
// hand down to it. main makes one and so does each test's fixture; what one was given
// goes with it, so the next starts as the first did.
#include <string>

#include "runtime/layout.h"
#include "runtime/player_units.h"
#include "runtime/runtime.h"
#include "runtime/screen.h"
#include "runtime/units.h"

namespace rt {

class Services {
 public:
  // Starts from no windows, no exit handlers and every hook at its default.
  Services();
  // Its windows and exit handlers go, its back end is let go, its hooks return to
  // their defaults.
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // The live one; while none lives, one made on first use that lasts the process.
  static Services& current();

  void set_backend(Backend* backend);
  // A message box's title where it is given none.
  void set_default_caption(std::string caption);
  // What "${name}" in a layout's texts reads.
  void set_setting_resolver(SettingResolver resolver);
  // How a socket's deliveries are read into text.
  void set_delivery_decoder(DeliveryDecoder decoder);
  void set_screen_size_source(ScreenSizeSource source);
  // Where a player's frames are shown.
  void set_player_frame_sink(PlayerFrameSink sink);
  // Where layouts are read; the embedded ones serve what it does not give.
  void set_layout_source(LayoutSource source);

 private:
  struct Lasting {};
  explicit Services(Lasting) : before_(nullptr) {}
  void reset();
  Services* before_;
};

}  // namespace rt
