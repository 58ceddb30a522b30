#pragma once
// A stand-in for the part of Windows' GDI and User calls that a window capture
// uses: windows, device contexts and bitmaps live in handle tables of ours.
// Windows are registered by whoever owns a picture (a unit of the run time);
// PrintWindow asks the window's source to draw its current picture, so it
// works whether or not the window is shown or covered, headless too.
//
// Behaviour follows Windows where a caller can tell: a memory DC starts with a
// 1x1 monochrome stock bitmap selected; a zero-sized compatible bitmap is that
// monochrome 1x1 bitmap; GetDIBits with a positive biHeight gives bottom-up
// rows padded to 4 bytes and, for 8 bits per pixel or fewer, writes a colour
// table of 2^bits entries behind the header (the caller must have room); a
// bitmap still selected into a DC cannot be deleted.
//
// All calls are safe from any thread (one lock).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gdi/win_types.h"

namespace platform::gdi {

using namespace win;

struct HWND__;
struct HDC__;
struct HBITMAP__;
using HWND = HWND__*;
using HDC = HDC__*;
using HBITMAP = HBITMAP__*;
using HGDIOBJ = void*;

inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFO) == 44);

// --- the calls -------------------------------------------------------------

BOOL IsWindow(HWND window);
BOOL GetWindowRect(HWND window, RECT* rect);
// A null window gives the screen's DC.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Returns the object that was selected before, or null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
// Draws the window's picture into the bitmap selected into dc, at its top left.
BOOL PrintWindow(HWND window, HDC dc, UINT flags);
// For a bitmap: fills a BITMAP (at most size bytes); returns the bytes written.
int GetObjectA(HGDIOBJ object, int size, void* out);
// bits null and biBitCount 0: fills the header only. Otherwise copies up to
// lines scan lines from start at the header's bit count; returns the lines.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);

// The window-procedure shape and its call: a routine handed over as a window
// procedure is always reached through CallWindowProcA.
using LRESULT = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Calls procedure with the four arguments; 0 for a null procedure.
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// --- the registration side -------------------------------------------------

// One picture: 32-bit pixels B, G, R, X, rows top first, width * 4 bytes a row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgrx;
};

struct WindowSource {
  // The window's rectangle in screen coordinates.
  std::function<RECT()> rect;
  // The window's current picture; false when the window cannot draw itself.
  std::function<bool(Picture&)> draw;
};

HWND register_window(WindowSource source);
void unregister_window(HWND window);

// Bits per pixel of the screen and so of compatible bitmaps: 32 (default),
// 24, 16, 8, 4 or 1.
void set_screen_bits_per_pixel(int bits);
int screen_bits_per_pixel();

// DCs obtained or created and bitmaps created that are not yet released.
int live_handles();

}  // namespace platform::gdi
