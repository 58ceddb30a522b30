#pragma once
// Units backed by an engine (media player, TCP client, database, and the kinds that
// follow them): one factory per unit kind makes the engine, the unit holds it in a
// slot that only takes an engine of its own kind, and every property write reaches
// it through one hook. The factories are handed to the run-time object
// (rt::Services::set_engine_factory); tests give theirs scripted engines.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/model.h"

namespace rt {

// A picture as the platform layer reads it: 32-bit B, G, R, unused per pixel,
// top row first, `stride` bytes from one row to the next.
struct Picture {
  int width = 0, height = 0, stride = 0;
  Bytes pixels;
};

class Engine {
 public:
  explicit Engine(Kind kind) : kind_(kind) {}
  virtual ~Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The unit kind this engine serves; a unit of another kind refuses it.
  Kind kind() const { return kind_; }
  // Every write to the unit's properties, after the value is stored (GUI thread).
  virtual void property_written(Unit&, const std::string& /*prop*/) {}
  // The picture the engine shows now, at its own size; false when it shows none.
  virtual bool picture(Picture&) const { return false; }
  // Expires when the engine goes: work handed to other threads checks it before it
  // reports back to the unit.
  std::weak_ptr<const void> liveness() const { return alive_; }

 private:
  Kind kind_;
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

using EngineFactory = std::function<std::unique_ptr<Engine>(Unit& unit)>;
// Which property writes bring a unit's engine up when it has none yet (none by default:
// the unit's own operations make it).
using EngineStartsOn = std::function<bool(const std::string& prop)>;

// The unit's engine, or null.
Engine* engine(Unit& unit);
// The unit's engine, made now by its kind's factory when it has none; null without a
// factory, when the factory gives none, or once the unit's window has gone.
Engine* make_engine(Unit& unit);
// Puts an engine into the unit's slot, replacing (and so closing) the one before; an
// engine of another kind is refused (false, and it is dropped). Null empties the slot.
bool attach_engine(Unit& unit, std::unique_ptr<Engine> engine);
void release_engine(Unit& unit);

// The unit's engine as its kind's interface E (E::unit_kind names the kind); null when
// the unit is of another kind or has no engine of that interface.
template <class E>
E* engine_of(Unit& unit) {
  if (unit.kind() != E::unit_kind) return nullptr;
  return dynamic_cast<E*>(engine(unit));
}
template <class E>
E* make_engine_of(Unit& unit) {
  if (unit.kind() != E::unit_kind) return nullptr;
  return dynamic_cast<E*>(make_engine(unit));
}

// Unit::set calls this for every write.
void engine_property_written(Unit& unit, const std::string& prop);

// The frame the unit shows, at the unit's width and height: its engine's picture scaled
// to fit, black for an engine that shows nothing, a plain fill for a unit without one.
// False (and an empty picture) for a unit of no size. GUI thread.
bool unit_picture(Unit& unit, Picture& out);

}  // namespace rt
