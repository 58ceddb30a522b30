/*
 * Connects media_player units to their player engines in both directions. Property writes on a
 * unit become calls on its engine, while play state, frames and full-screen changes come back
 * through callbacks that share one PlayerLink. The factory wrapper builds that link before the
 * engine, since the callbacks need it, and completes it once the engine exists.
 */
#include "runtime/player_units.h"

#include "runtime/services.h"

namespace rt {

// Shared by an engine and its reports; the reports hold it weakly, so those that
// arrive after the engine has gone (with its window) are dropped.
struct PlayerLink {
  PlayerEngine* engine = nullptr;
  Unit* unit = nullptr;
  bool reporting = false;  // a write that comes from the engine is not sent back to it
  static bool reporting_of(const PlayerEngine& e) { return e.link_ && e.link_->reporting; }
  static void bind(PlayerEngine& e, std::shared_ptr<PlayerLink> link) { e.link_ = std::move(link); }
};

namespace {

// The property is written before the event fires, so a handler that reads play_state finds the new
// number.
void report_state(Unit& u, int state) {
  u.report(prop::play_state, std::int64_t{state});
  Event e;
  e.name = "play_state_changed";
  e.value = state;
  u.fire(e);
}

void report_frame(Unit& u, const PlayerEngine& engine) {
  const PlayerFrameSink& frame_sink = Services::current().player_frame_sink();
  if (!frame_sink) return;
  int w = 0, h = 0, stride = 0;
  Bytes pixels = engine.latest_frame(w, h, stride);
  // An empty picture goes to the sink as zero sizes and a null pointer, which clears the view.
  if (pixels.empty()) w = h = stride = 0;
  frame_sink(u, w, h, stride, pixels.empty() ? nullptr : pixels.data());
}

bool starts_player(const std::string& name) {
  return name == prop::url || name == prop::volume || name == prop::full_screen;
}

}  // namespace

void PlayerEngine::property_written(Unit& u, const std::string& name) {
  if (name == prop::url) {
    set_url(u.str(prop::url));
  } else if (name == prop::volume) {
    set_volume(static_cast<int>(u.num(prop::volume)));
  } else if (name == prop::full_screen) {
    if (!PlayerLink::reporting_of(*this)) set_full_screen(u.flag(prop::full_screen));
  } else if (name == prop::width || name == prop::height) {
    set_size(u.width(), u.height());
  }
}

bool PlayerEngine::picture(Picture& out) const {
  out.pixels = latest_frame(out.width, out.height, out.stride);
  return !out.pixels.empty() && out.width > 0 && out.height > 0;
}

void Services::set_player_engine_factory(PlayerEngineFactory f) {
  // Wrapping an empty factory would throw std::bad_function_call when called, so it clears the
  // registration instead.
  if (!f) {
    set_engine_factory(Kind::media_player, nullptr);
    return;
  }
  set_engine_factory(
      Kind::media_player,
      [f = std::move(f)](Unit& u) -> std::unique_ptr<Engine> {
        auto link = std::make_shared<PlayerLink>();
        link->unit = &u;
        std::weak_ptr<PlayerLink> weak = link;
        PlayerReports reports;
        reports.play_state = [weak](int s) {
          if (auto l = weak.lock(); l && l->engine) report_state(*l->unit, s);
        };
        reports.frame_ready = [weak] {
          if (auto l = weak.lock(); l && l->engine) report_frame(*l->unit, *l->engine);
        };
        reports.full_screen = [weak](bool on) {
          auto l = weak.lock();
          if (!l || !l->engine) return;
          // Set around the write so that property_written, reached from inside it, does not send
          // the value back to the engine.
          l->reporting = true;
          l->unit->set(prop::full_screen, on);
          l->reporting = false;
        };
        std::unique_ptr<PlayerEngine> e = f(u, std::move(reports));
        if (!e) return nullptr;
        // Until this line the engine pointer is null, so reports made while the factory runs are
        // dropped.
        link->engine = e.get();
        PlayerLink::bind(*e, std::move(link));
        e->set_size(u.width(), u.height());
        // An unset volume starts at 100, but a stored 0 stays 0.
        e->set_volume(static_cast<int>(u.has(prop::volume) ? u.num(prop::volume) : 100));
        return e;
      },
      starts_player);
}

PlayerEngine* player_engine(Unit& u) { return make_engine_of<PlayerEngine>(u); }

void player_stop(Unit& u) {
  if (auto* e = player_engine(u)) e->stop();
}

void player_play(Unit& u) {
  if (auto* e = player_engine(u)) e->play();
}

}  // namespace rt
