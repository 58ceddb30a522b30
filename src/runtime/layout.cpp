/*
 * Turns a JSON layout into a window's properties, event bindings and units, and looks up the files
 * embedded in the executable. The window's own keys are read first, then the units in list order,
 * since a unit can only name a container built before it. Strings for general properties, list
 * entries and item texts go through the setting resolver; names, picture files and fonts are taken
 * as written. An error throws at once and leaves the window with what was built so far.
 */
#include "runtime/layout.h"

#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "runtime/services.h"

namespace rt {
namespace embedded {
// One embedded file. An entry with a null path ends the table, and the loops over it rely on that,
// as no count is kept.
struct File {
  const char* path;
  const std::uint8_t* data;
  std::size_t size;
};
extern const File files[];
}  // namespace embedded

namespace {

std::string expand(const std::string& s) {
  const SettingResolver& resolver = Services::current().setting_resolver();
  // With no resolver set, the placeholders stay in the text as written.
  if (s.find("${") == std::string::npos || !resolver) return s;
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t b = s.find("${", i);
    if (b == std::string::npos) {
      out.append(s, i, std::string::npos);
      break;
    }
    size_t e = s.find('}', b);
    // A "${" that is never closed is copied as it stands, with all that follows.
    if (e == std::string::npos) {
      out.append(s, i, std::string::npos);
      break;
    }
    out.append(s, i, b - i);
    // For "a${n}b", b is 1 and e is 4: "a" is copied, "n" is looked up and the scan goes on at
    // "b". The resolver's answer is not scanned again, so a "${" inside it stays.
    out += resolver(s.substr(b + 2, e - b - 2));
    i = e + 1;
  }
  return out;
}

[[noreturn]] void fail(const Window& w, const std::string& what) {
  throw std::runtime_error("layout " + w.name() + ": " + what);
}

Bytes picture_bytes(const Window& w, const std::string& file) {
  const Bytes* b = resource("layouts/pictures/" + file);
  if (!b) fail(w, "no picture " + file);
  return *b;
}

// A JSON value as a property value; nullopt for shapes properties never take.
std::optional<Value> to_value(const nlohmann::json& j) {
  if (j.is_boolean()) return Value(j.get<bool>());
  if (j.is_number_integer()) return Value(j.get<std::int64_t>());
  if (j.is_number_float()) return Value(j.get<double>());
  if (j.is_string()) return Value(expand(j.get<std::string>()));
  if (j.is_array()) {
    Strings list;
    for (auto& e : j) {
      // One entry that is not a string rejects the whole list; an empty array gives an empty list.
      if (!e.is_string()) return std::nullopt;
      list.push_back(expand(e.get<std::string>()));
    }
    return Value(list);
  }
  return std::nullopt;
}

void bind_events(Window& w, const nlohmann::json& events,
                 const std::function<void(const std::string&, const std::string&)>& bind) {
  if (!events.is_object()) fail(w, "events must be an object");
  for (auto& [event, routine] : events.items()) {
    if (!routine.is_string()) fail(w, "routine of " + event + " must be a name");
    std::string r = routine.get<std::string>();
    // Checked while building, because fire() just returns false for an unknown name. The routines
    // a layout names must therefore be registered before it is built.
    if (!find_routine(r)) fail(w, "routine " + r + " is not known");
    bind(event, r);
  }
}

void build_unit(Window& w, const nlohmann::json& j) {
  if (!j.is_object() || !j.contains("name") || !j.contains("kind")) fail(w, "a unit needs a name and a kind");
  std::string name = j["name"].get<std::string>();
  auto kind = kind_from_name(j["kind"].get<std::string>());
  if (!kind) fail(w, "unit " + name + ": unknown kind " + j["kind"].get<std::string>());
  // Throws when the window already has a unit of this name.
  Unit& u = w.add_unit(name, *kind);
  // The JSON library hands out object keys in sorted order, not in the order of the file, so no
  // branch here may count on another key having been read.
  for (auto& [key, v] : j.items()) {
    if (key == "name" || key == "kind") continue;
    if (key == "in") {
      Unit* c = w.find(v.get<std::string>());
      if (!c) fail(w, "unit " + name + ": container " + v.get<std::string>() + " must come before it");
      u.set_container(c);
    } else if (key == "place") {
      // Two numbers set left and top only.
      if (!v.is_array() || (v.size() != 4 && v.size() != 2))
        fail(w, "unit " + name + ": place is [left, top, width, height]");
      const char* names[] = {prop::left, prop::top, prop::width, prop::height};
      for (size_t i = 0; i < v.size(); ++i) u.preset(names[i], v[i].get<std::int64_t>());
    } else if (key == "picture") {
      u.preset(prop::picture, picture_bytes(w, v.get<std::string>()));
      u.preset(prop::picture_file, v.get<std::string>());
    } else if (key == "pictures") {
      int n = 0;
      // Numbered from 1 in list order.
      for (auto& f : v) u.preset(prop::picture + std::to_string(++n), picture_bytes(w, f.get<std::string>()));
      // The first picture is also the one shown under the plain name. When a unit has both keys,
      // "picture" sorts first and this write replaces it.
      if (!v.empty()) u.preset(prop::picture, picture_bytes(w, v[0].get<std::string>()));
    } else if (key == "font") {
      if (v.contains("family")) u.preset(prop::font_family, v["family"].get<std::string>());
      if (v.contains("size")) u.preset(prop::font_size, v["size"].get<std::int64_t>());
      if (v.contains("bold")) u.preset(prop::font_bold, v["bold"].get<bool>());
      if (v.contains("color")) u.preset(prop::font_color, v["color"].get<std::string>());
    } else if (key == "events") {
      bind_events(w, v, [&](const std::string& e, const std::string& r) { u.bind(e, r); });
    } else if (key == "items") {
      // A plain string is a top-level item. An object's parent is a row as the tree stands at that
      // moment, not a position in this list: after A, B and a child of row 0, B is at row 2.
      for (auto& it : v) {
        if (it.is_string()) {
          u.add_item(expand(it.get<std::string>()));
        } else {
          int parent = it.value("parent", -1);
          u.add_item(expand(it.value("text", std::string())), parent, it.value("data", std::int64_t{0}));
        }
      }
    } else {
      auto value = to_value(v);
      if (!value) fail(w, "unit " + name + ": property " + key + " has an unsupported value");
      u.preset(key, *value);
    }
  }
}

}  // namespace

void build_window_from_layout(Window& w, const std::string& json_text) {
  // Exceptions are turned off for parsing; bad JSON comes back as a discarded value, tested next.
  nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) fail(w, "not a JSON object");
  for (auto& [key, v] : doc.items()) {
    if (key == "name" || key == "units") continue;
    if (key == "events") {
      bind_events(w, v, [&](const std::string& e, const std::string& r) { w.bind(e, r); });
    } else if (key == "visible") {
      // Kept under a property of its own instead of prop::visible.
      w.preset(prop::layout_visible, v.get<bool>());
    } else if (key == "icon") {
      w.preset(prop::icon, picture_bytes(w, v.get<std::string>()));
    } else {
      auto value = to_value(v);
      if (!value) fail(w, "window property " + key + " has an unsupported value");
      w.preset(key, *value);
    }
  }
  // Done after the loop, so the window's own properties and events are in place whatever the order
  // of the keys.
  if (doc.contains("units")) {
    if (!doc["units"].is_array()) fail(w, "units must be a list");
    for (auto& u : doc["units"]) build_unit(w, u);
  }
}

// Copies a file out of the table on first request and returns the same pointer from then on.
// Entries are never removed and a std::map does not move them, so the pointer stays good while the
// cache grows. The lock covers lookup and filling. An unknown path gives null and is not
// remembered.
const Bytes* resource(const std::string& path) {
  static std::map<std::string, Bytes> cache;
  static std::mutex m;
  std::lock_guard lock(m);
  auto it = cache.find(path);
  if (it != cache.end()) return &it->second;
  for (const embedded::File* f = embedded::files; f->path; ++f) {
    if (path == f->path) return &(cache[path] = Bytes(f->data, f->data + f->size));
  }
  return nullptr;
}

std::vector<std::string> resource_names() {
  std::vector<std::string> names;
  for (const embedded::File* f = embedded::files; f->path; ++f) names.emplace_back(f->path);
  return names;
}

}  // namespace rt
