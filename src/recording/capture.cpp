/*
 * Paints a window into an off-screen bitmap and turns that into the bytes of a BMP file. The size
 * comes from the window rectangle, PrintWindow does the painting, and GetDIBits is asked twice,
 * first for the header and then for the rows. Once the GDI objects exist, each way out passes
 * through release.
 */
#include "recording/capture.h"

#include <cstring>
#include <string_view>

#include "platform/files.h"

namespace recording {

using namespace platform::gdi;

namespace {

// The old object goes back first, because GDI does not delete a bitmap that is still selected into
// a DC.
void release(HDC memory, HGDIOBJ previous, HBITMAP bitmap, HDC screen) {
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

}  // namespace

std::vector<std::uint8_t> capture_window_as_bmp(HWND window) {
  if ((IsWindow(window) & 1) == 0) return {};
  RECT rect{};
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Made from the screen DC: a new memory DC holds a 1-bit bitmap, so one compatible with it would
  // be monochrome.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  if ((PrintWindow(window, memory, 0) & 1) == 0) {
    release(memory, previous, bitmap, screen);
    return {};
  }
  BITMAP bm{};
  GetObjectA(bitmap, static_cast<int>(sizeof bm), &bm);
  // At 8 bits or fewer (a zero-sized window gives a 1-bit bitmap) GetDIBits
  // would write a colour table of up to 256 entries behind the header, which
  // the info block has no room for: such a capture is a failed one.
  if (bm.bmBitsPixel <= 8 || width <= 0 || height <= 0) {
    release(memory, previous, bitmap, screen);
    return {};
  }
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // With no buffer and a zero bit count this call only fills in the header, including biSizeImage.
  GetDIBits(memory, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS);
  const DWORD image_size = info.bmiHeader.biSizeImage;
  std::vector<std::uint8_t> pixels(image_size, 0);
  // The query can report BI_BITFIELDS, which would put three colour masks behind the header where
  // info has room for one entry.
  info.bmiHeader.biCompression = BI_RGB;
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(bm.bmHeight), pixels.data(), &info, DIB_RGB_COLORS);
  std::uint8_t head[sizeof(BITMAPINFOHEADER)];
  std::memcpy(head, &info.bmiHeader, sizeof head);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = info.bmiHeader.biSize + 14;
  // For 100 by 50 pixels at 32 bits: 54 + 20000 = 20054.
  file.bfSize = file.bfOffBits + info.bmiHeader.biSizeImage;
  file.bfReserved1 = 0;
  file.bfReserved2 = 0;
  release(memory, previous, bitmap, screen);
  std::vector<std::uint8_t> out(sizeof file + sizeof head + pixels.size());
  std::memcpy(out.data(), &file, sizeof file);
  std::memcpy(out.data() + sizeof file, head, sizeof head);
  std::memcpy(out.data() + sizeof file + sizeof head, pixels.data(), pixels.size());
  return out;
}

bool capture_window_to_file(HWND window, const std::string& path) {
  const std::vector<std::uint8_t> bytes = capture_window_as_bmp(window);
  return platform::write_whole_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace recording
