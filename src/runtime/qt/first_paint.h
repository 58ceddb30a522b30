#pragma once
// A hook on the first window the Qt view paints. Includes no Qt header.
#include <functional>

namespace rt::qt {

// Runs `fn` once on the GUI thread, just after the first top-level window has
// been painted. Call after install().
void on_first_paint(std::function<void()> fn);

}  // namespace rt::qt
