// Units as GDI windows, so that a window capture draws what a unit shows.
#include <algorithm>
#include <map>
#include <utility>

#include "recording/recording.h"
#include "runtime/engine.h"
#include "runtime/runtime.h"

namespace recording {

namespace gdi = platform::gdi;

namespace {

using Key = std::pair<int, std::string>;  // window id, unit name

// The unit while its window lives; null once it has gone (the handle then draws nothing).
rt::Unit* find_unit(const Key& key) {
  for (auto& w : rt::live_windows())
    if (w->id() == key.first && !w->destroyed()) return w->find(key.second);
  return nullptr;
}

}  // namespace

gdi::HWND unit_window_handle(rt::Unit& unit) {
  static std::map<Key, gdi::HWND> handles;
  const Key key{unit.window().id(), unit.name()};
  if (auto it = handles.find(key); it != handles.end()) return it->second;
  gdi::WindowSource source;
  source.rect = [key] {
    gdi::RECT r{0, 0, 0, 0};
    if (rt::Unit* u = find_unit(key)) {
      r.left = u->window().left() + u->window_left();
      r.top = u->window().top() + u->window_top();
      r.right = r.left + u->width();
      r.bottom = r.top + u->height();
    }
    return r;
  };
  source.draw = [key](gdi::Picture& out) {
    rt::Unit* u = find_unit(key);
    rt::Picture p;
    if (!u || !rt::unit_picture(*u, p)) return false;
    out.width = p.width;
    out.height = p.height;
    const std::size_t row = static_cast<std::size_t>(p.width) * 4;
    out.bgrx.resize(row * p.height);
    for (int y = 0; y < p.height; ++y)
      std::copy_n(p.pixels.begin() + static_cast<std::ptrdiff_t>(y) * p.stride, row,
                  out.bgrx.begin() + static_cast<std::ptrdiff_t>(y * row));
    return true;
  };
  gdi::HWND h = gdi::register_window(std::move(source));
  handles[key] = h;
  return h;
}

}  // namespace recording
