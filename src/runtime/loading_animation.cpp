/*
 * Recognises Flash addresses by their ending and paints single frames of a ring of dots into a
 * 32-bit pixel buffer. A frame depends only on its size and step, so no state is kept between
 * calls.
 */
#include "runtime/loading_animation.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace rt {

bool is_flash_address(const std::string& url) {
  // Query and fragment go first: "a.SWF?x=1" passes, "a.php?f=b.swf" does not.
  std::string path = url.substr(0, url.find_first_of("?#"));
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".swf";
}

Bytes loading_animation_frame(int width, int height, int step) {
  if (width <= 0 || height <= 0) return {};
  // The cast comes before the product, so that large sizes are not multiplied as int.
  Bytes px(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = 0x30;  // B
    px[i + 1] = 0x22;
    px[i + 2] = 0x1c;
    px[i + 3] = 0;
  }
  constexpr int dots = 12;
  const double pi = std::acos(-1.0);
  const double ring = std::min(width, height) / 8.0;
  const double dot = std::max(2.0, ring / 4.5);
  const double cx = width / 2.0, cy = height / 2.0;
  // The second remainder brings negative steps into range: -1 gives 11.
  const int head = ((step % dots) + dots) % dots;
  for (int i = 0; i < dots; ++i) {
    // The dot at the head is brightest; those behind it fade.
    int behind = (head - i + dots) % dots;
    // The head gets 1.0, the dot eleven behind it 1/12.
    double light = 1.0 - behind / static_cast<double>(dots);
    // The quarter turn back puts dot 0 at the top; y grows downwards, so the ring runs clockwise.
    double angle = 2 * pi * i / dots - pi / 2;
    double x0 = cx + ring * std::cos(angle), y0 = cy + ring * std::sin(angle);
    // Clamped to the picture, so the writes below stay inside px at small sizes.
    int left = std::max(0, static_cast<int>(x0 - dot - 1)), right = std::min(width - 1, static_cast<int>(x0 + dot + 1));
    int top = std::max(0, static_cast<int>(y0 - dot - 1)),
        bottom = std::min(height - 1, static_cast<int>(y0 + dot + 1));
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) {
        double dx = x + 0.5 - x0, dy = y + 0.5 - y0;
        if (dx * dx + dy * dy > dot * dot) continue;
        std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 4];
        p[0] = static_cast<std::uint8_t>(0x30 + (0xff - 0x30) * light);
        p[1] = static_cast<std::uint8_t>(0x22 + (0xc0 - 0x22) * light);
        p[2] = static_cast<std::uint8_t>(0x1c + (0x40 - 0x1c) * light);
      }
  }
  return px;
}

}  // namespace rt
