#include "runtime/services.h"

#include <utility>

namespace rt {
namespace {
Services* live = nullptr;
}  // namespace

Services::Services() : before_(live) {
  live = this;
  reset();
}

Services::~Services() {
  reset();
  live = before_;
}

Services& Services::current() {
  // Made as the hooks stand, so a back end installed before it stays.
  static Services& lasting = *new Services(Lasting{});
  return live ? *live : lasting;
}

void Services::reset() {
  rt::set_backend(nullptr);
  reset_runtime();
  rt::set_default_caption({});
  rt::set_setting_resolver(nullptr);
  rt::set_delivery_decoder(nullptr);
  rt::set_screen_size_source(nullptr);
  rt::set_player_frame_sink(nullptr);
  rt::set_layout_source(nullptr);
}

void Services::set_backend(Backend* backend) { rt::set_backend(backend); }
void Services::set_default_caption(std::string caption) { rt::set_default_caption(std::move(caption)); }
void Services::set_setting_resolver(SettingResolver resolver) { rt::set_setting_resolver(std::move(resolver)); }
void Services::set_delivery_decoder(DeliveryDecoder decoder) { rt::set_delivery_decoder(decoder); }
void Services::set_screen_size_source(ScreenSizeSource source) { rt::set_screen_size_source(std::move(source)); }
void Services::set_player_frame_sink(PlayerFrameSink sink) { rt::set_player_frame_sink(std::move(sink)); }
void Services::set_layout_source(LayoutSource source) { rt::set_layout_source(std::move(source)); }

}  // namespace rt
