#include "runtime/services.h"

#include <utility>

namespace rt {
namespace {

std::atomic<Services*> live{nullptr};

// What the model tells goes to the current back end's view, and every write to the
// engine behind its unit.
class ModelForwarder final : public ModelObserver {
 public:
  void window_changed(Window& w, const std::string& prop) override {
    if (Backend* b = Services::current().backend()) b->window_changed(w, prop);
  }
  void unit_changed(Unit& u, const std::string& prop) override {
    if (Backend* b = Services::current().backend()) b->unit_changed(u, prop);
  }
  void unit_written(Unit& u, const std::string& prop) override { engine_property_written(u, prop); }
  void text_appended(Unit& u, const std::string& tail) override {
    if (Backend* b = Services::current().backend()) b->text_appended(u, tail);
  }
  void text_dropped(Unit& u, std::size_t bytes) override {
    if (Backend* b = Services::current().backend()) b->text_dropped(u, bytes);
  }
  void items_changed(Unit& u) override {
    if (Backend* b = Services::current().backend()) b->items_changed(u);
  }
  void timer_changed(Unit& timer) override {
    if (Backend* b = Services::current().backend()) b->timer_changed(timer);
  }
};

// Never destroyed: a unit written during the process's end still finds it.
ModelForwarder& model_forwarder() {
  static ModelForwarder& f = *new ModelForwarder;
  return f;
}

}  // namespace

std::mutex& Services::backend_mutex() {
  static std::mutex m;
  return m;
}

Services::Services() {
  set_model_observer(&model_forwarder());
  reset_runtime();
  std::lock_guard lock(backend_mutex());
  before_ = live.exchange(this);
}

Services::Services(Lasting) : before_(nullptr) { set_model_observer(&model_forwarder()); }

Services::~Services() {
  reset_runtime();
  std::lock_guard lock(backend_mutex());
  live = before_;
}

Services& Services::current() {
  static Services& lasting = *new Services(Lasting{});
  Services* s = live.load();
  return s ? *s : lasting;
}

void Services::set_backend(Backend* backend) {
  std::lock_guard lock(backend_mutex());
  backend_ = backend;
}

void Services::set_default_caption(std::string caption) {
  std::lock_guard lock(caption_mutex_);
  default_caption_ = std::move(caption);
}

std::string Services::default_caption() const {
  std::lock_guard lock(caption_mutex_);
  return default_caption_;
}

void Services::set_setting_resolver(SettingResolver resolver) { setting_resolver_ = std::move(resolver); }
void Services::set_delivery_decoder(DeliveryDecoder decoder) { delivery_decoder_ = decoder; }
void Services::set_screen_size_source(ScreenSizeSource source) { screen_size_source_ = std::move(source); }
void Services::set_player_frame_sink(PlayerFrameSink sink) { player_frame_sink_ = std::move(sink); }
void Services::set_layout_source(LayoutSource source) { layout_source_ = std::move(source); }

void Services::set_engine_factory(Kind kind, EngineFactory factory, EngineStartsOn starts_on) {
  if (!factory)
    engine_factories_.erase(kind);
  else
    engine_factories_[kind] = EngineEntry{std::move(factory), std::move(starts_on)};
}

const Services::EngineEntry* Services::engine_factory(Kind kind) const {
  auto it = engine_factories_.find(kind);
  return it == engine_factories_.end() ? nullptr : &it->second;
}

}  // namespace rt
