#pragma once
// The process's run time as one object: its back end and every hook the layers above
// hand down to it. main makes one and so does each test's fixture; what one was given
// goes with it, so the next starts as the first did. The run time reads the current
// one; nothing else sets what it holds.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "runtime/engine.h"
#include "runtime/layout.h"
#include "runtime/player_units.h"
#include "runtime/runtime.h"
#include "runtime/screen.h"
#include "runtime/units.h"

namespace rt {

class Services {
 public:
  // Starts from no back end, no windows, no exit handlers and every hook at its default.
  Services();
  // Its windows and exit handlers go; the one made before it is current again.
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // The live one made last; while none lives, one made on first use that lasts the process.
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
  // One factory per unit kind; an empty factory removes it. Engines made earlier stay.
  void set_engine_factory(Kind kind, EngineFactory factory, EngineStartsOn starts_on = {});
  // The media players' factory, as the entry of their kind.
  void set_player_engine_factory(PlayerEngineFactory factory);

  // What the run time reads.
  Backend* backend() const { return backend_; }
  std::string default_caption() const;
  const SettingResolver& setting_resolver() const { return setting_resolver_; }
  DeliveryDecoder delivery_decoder() const { return delivery_decoder_.load(); }
  const ScreenSizeSource& screen_size_source() const { return screen_size_source_; }
  const PlayerFrameSink& player_frame_sink() const { return player_frame_sink_; }
  const LayoutSource& layout_source() const { return layout_source_; }
  struct EngineEntry {
    EngineFactory make;
    EngineStartsOn starts_on;
  };
  // The kind's factory, or null.
  const EngineEntry* engine_factory(Kind kind) const;

 private:
  friend void post_to_gui(std::function<void()> fn);
  // Held while the back end, or which object is current, changes: workers post meanwhile.
  static std::mutex& backend_mutex();
  struct Lasting {};
  explicit Services(Lasting);
  Services* before_;
  Backend* backend_ = nullptr;
  mutable std::mutex caption_mutex_;
  std::string default_caption_;
  SettingResolver setting_resolver_;
  std::atomic<DeliveryDecoder> delivery_decoder_{nullptr};
  ScreenSizeSource screen_size_source_;
  PlayerFrameSink player_frame_sink_;
  LayoutSource layout_source_;
  std::map<Kind, EngineEntry> engine_factories_;
};

}  // namespace rt
