#include "runtime/engine.h"

#include <algorithm>
#include <cstring>

#include "runtime/services.h"

namespace rt {
namespace {

// A window's face colour, for units that draw nothing of their own.
constexpr std::uint8_t face = 0xF0;

void fill(Picture& p, int w, int h, std::uint8_t value) {
  p.width = w;
  p.height = h;
  p.stride = w * 4;
  p.pixels.assign(static_cast<std::size_t>(p.stride) * static_cast<std::size_t>(h), value);
  for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 0;
}

// Nearest-neighbour scaling: what the view shows of a frame drawn at another size.
void scale_into(const Picture& src, Picture& dst, int w, int h) {
  fill(dst, w, h, 0);
  if (src.width <= 0 || src.height <= 0 || src.stride < src.width * 4 ||
      src.pixels.size() < static_cast<std::size_t>(src.stride) * static_cast<std::size_t>(src.height - 1) +
                              static_cast<std::size_t>(src.width) * 4)
    return;  // a malformed frame shows as black
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = src.pixels.data() + static_cast<std::size_t>(y * src.height / h) * src.stride;
    std::uint8_t* out = dst.pixels.data() + static_cast<std::size_t>(y) * dst.stride;
    for (int x = 0; x < w; ++x) {
      std::memcpy(out + x * 4, row + static_cast<std::size_t>(x * src.width / w) * 4, 3);
      out[x * 4 + 3] = 0;
    }
  }
}

}  // namespace

void Unit::EngineDeleter::operator()(Engine* e) const { delete e; }

Engine* engine(Unit& u) { return u.engine_.get(); }

bool attach_engine(Unit& u, std::unique_ptr<Engine> e) {
  if (e && e->kind() != u.kind()) return false;
  // The old engine goes before the new one is seen, so it can no longer report.
  u.engine_.reset();
  u.engine_.reset(e.release());
  return true;
}

void release_engine(Unit& u) { attach_engine(u, nullptr); }

Engine* make_engine(Unit& u) {
  if (u.engine_) return u.engine_.get();
  const Services::EngineEntry* entry = Services::current().engine_factory(u.kind());
  if (!entry || u.window().destroyed()) return nullptr;
  EngineFactory make = entry->make;  // the factory may replace itself while it runs
  auto e = make(u);
  if (!e || !attach_engine(u, std::move(e))) return nullptr;
  return u.engine_.get();
}

void engine_property_written(Unit& u, const std::string& prop) {
  Engine* e = engine(u);
  if (!e) {
    const Services::EngineEntry* entry = Services::current().engine_factory(u.kind());
    if (!entry || !entry->starts_on || !entry->starts_on(prop)) return;
    e = make_engine(u);
    if (!e) return;
  }
  e->property_written(u, prop);
}

bool unit_picture(Unit& u, Picture& out) {
  out = Picture{};
  int w = u.width(), h = u.height();
  if (w <= 0 || h <= 0) return false;
  Engine* e = engine(u);
  if (!e) {
    fill(out, w, h, u.kind() == Kind::media_player ? 0 : face);  // a player with nothing to play is black
    return true;
  }
  Picture frame;
  if (!e->picture(frame)) {
    fill(out, w, h, 0);
    return true;
  }
  scale_into(frame, out, w, h);
  return true;
}

}  // namespace rt
