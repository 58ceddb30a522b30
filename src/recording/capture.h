#pragma once
// The picture of one window as the complete bytes of a BMP frame file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace recording {

// The whole frame file (14-byte file head, 40-byte info head, bottom-up rows
// at the screen's depth), or empty bytes when the capture fails. Screens of 8
// bits or fewer and zero-sized windows also give empty bytes: the frame file
// has no room for a colour table.
std::vector<std::uint8_t> capture_window_as_bmp(platform::gdi::HWND window);

// Captures the window and writes the bytes to path, replacing the file; a
// failed capture writes an empty file. False when the write fails.
bool capture_window_to_file(platform::gdi::HWND window, const std::string& path);

}  // namespace recording
