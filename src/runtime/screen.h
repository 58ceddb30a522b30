#pragma once
// The size of the screen that windows are placed on (centring); the view tells it.
#include <functional>
#include <utility>

namespace rt {

// What the view tells, handed to the run-time object (rt::Services).
using ScreenSizeSource = std::function<std::pair<int, int>()>;
// Width and height in pixels; 1024 x 768 when no view has told it.
std::pair<int, int> screen_size();
// Places the window in the middle of the screen.
class Window;
void centre_window(Window& w);

}  // namespace rt
