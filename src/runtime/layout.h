#pragma once
// Layouts are JSON documents embedded in the executable (layouts/*.json).
//
// { "name": "...", "title": "...", "left": 0, "top": 0, "width": 243, "height": 360,
//   "visible": true, "events": { "created": "routine" },
//   "units": [ { "name": "...", "kind": "edit_box", "in": "container", "place": [l, t, w, h],
//                "text": "...", "visible": true, "enabled": true, "picture": "file.png",
//                "font": { "family": "宋体", "size": 12, "bold": true, "color": "#808080" },
//                "events": { "clicked": "routine" }, ...any further property } ] }
//
// Text properties may hold "${setting}", replaced from the program's settings.
#include <functional>
#include <string>
#include "runtime/model.h"

namespace rt {

// What "${name}" reads, handed to the run-time object (rt::Services).
using SettingResolver = std::function<std::string(const std::string& name)>;

// Builds the window's units with their presets. Throws std::runtime_error on a
// malformed layout, an unknown kind or container, or a routine that is not registered.
void build_window_from_layout(Window& w, const std::string& json_text);

// Embedded files (layouts, pictures, data), by path relative to the source tree.
const Bytes* resource(const std::string& path);
std::vector<std::string> resource_names();

}  // namespace rt
