#include "runtime/player_units.h"

#include "runtime/runtime.h"

namespace rt {
namespace {

PlayerEngineFactory& factory() {
  static PlayerEngineFactory f;
  return f;
}
PlayerFrameSink& frame_sink() {
  static PlayerFrameSink s;
  return s;
}

// Held in the unit's attachment, so the engine goes with its window.
struct Attached {
  std::unique_ptr<PlayerEngine> engine;
  bool reporting = false;  // a write that comes from the engine is not sent back to it
};

void report_state(Unit& u, int state) {
  u.preset("play_state", std::int64_t{state});
  if (has_backend()) backend().unit_changed(u, "play_state");
  Event e;
  e.name = "play_state_changed";
  e.value = state;
  u.fire(e);
}

void report_frame(Unit& u, const Attached& a) {
  if (!frame_sink()) return;
  int w = 0, h = 0, stride = 0;
  Bytes pixels = a.engine->latest_frame(w, h, stride);
  if (pixels.empty()) w = h = stride = 0;
  frame_sink()(u, w, h, stride, pixels.empty() ? nullptr : pixels.data());
}

Attached* attached(Unit& u, bool make) {
  if (u.kind() != Kind::media_player) return nullptr;
  if (auto a = std::static_pointer_cast<Attached>(u.attachment())) return a.get();
  if (!make || !factory() || u.window().destroyed()) return nullptr;
  auto a = std::make_shared<Attached>();
  std::weak_ptr<Attached> weak = a;
  Unit* unit = &u;
  PlayerReports reports;
  // Reports are dropped once the unit's window (and so the engine) has gone.
  reports.play_state = [weak, unit](int s) {
    if (weak.lock()) report_state(*unit, s);
  };
  reports.frame_ready = [weak, unit] {
    if (auto a = weak.lock()) report_frame(*unit, *a);
  };
  reports.full_screen = [weak, unit](bool on) {
    auto a = weak.lock();
    if (!a) return;
    a->reporting = true;
    unit->set("full_screen", on);
    a->reporting = false;
  };
  a->engine = factory()(u, std::move(reports));
  if (!a->engine) return nullptr;
  u.attachment() = a;
  a->engine->set_size(u.width(), u.height());
  a->engine->set_volume(static_cast<int>(u.has("volume") ? u.num("volume") : 100));
  return a.get();
}

}  // namespace

void set_player_engine_factory(PlayerEngineFactory f) { factory() = std::move(f); }
void set_player_frame_sink(PlayerFrameSink s) { frame_sink() = std::move(s); }

PlayerEngine* player_engine(Unit& u) {
  Attached* a = attached(u, true);
  return a ? a->engine.get() : nullptr;
}

void player_stop(Unit& u) {
  if (auto* e = player_engine(u)) e->stop();
}

void player_play(Unit& u) {
  if (auto* e = player_engine(u)) e->play();
}

void player_property_written(Unit& u, const std::string& prop) {
  if (prop == "url") {
    if (auto* e = player_engine(u)) e->set_url(u.str("url"));
  } else if (prop == "volume") {
    if (auto* e = player_engine(u)) e->set_volume(static_cast<int>(u.num("volume")));
  } else if (prop == "full_screen") {
    Attached* a = attached(u, true);
    if (a && !a->reporting) a->engine->set_full_screen(u.flag("full_screen"));
  } else if (prop == "width" || prop == "height") {
    if (Attached* a = attached(u, false)) a->engine->set_size(u.width(), u.height());
  }
}

}  // namespace rt
