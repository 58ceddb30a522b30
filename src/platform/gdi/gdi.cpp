/*
 * Carries out a small set of Windows GDI calls in memory, with handles that are ids into one table
 * under one mutex. For a capture, register_window supplies a window's callbacks, a memory DC and a
 * bitmap are created and joined by SelectObject, PrintWindow copies the window's picture into the
 * selected bitmap, and GetDIBits converts those pixels to the depth the caller asks for. The
 * window callbacks run with the mutex released, so code around them must look its objects up
 * again.
 */
#include "platform/gdi/gdi.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace platform::gdi {
namespace {

enum class Kind { window, screen_dc, memory_dc, bitmap };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  Kind kind;
  // window
  WindowSource source;
  // DCs: the window a GetDC DC belongs to, the bitmap selected into a memory DC
  std::uintptr_t window = 0;
  // Id of the bitmap this memory DC holds. It is never 0 there: a new DC starts with the stock
  // bitmap, and SelectObject only swaps one bitmap for another.
  std::uintptr_t selected = 0;
  // bitmap: pixels kept as BGRX rows top first whatever the depth
  int width = 0;
  int height = 0;
  int bits = 0;
  // Id of the memory DC that holds this bitmap, or 0 when none does. It mirrors `selected` and
  // must change together with it; the stock bitmap keeps 0 because many DCs share it.
  std::uintptr_t selected_in = 0;
  std::vector<std::uint8_t> bgrx;
};

struct Tables {
  std::mutex mu;
  std::unordered_map<std::uintptr_t, Object> objects;
  // Ids start above 0, so a valid handle is never null, and they only count up, so the handle of a
  // deleted object does not come to mean a newer one.
  std::uintptr_t next = 0x1000;
  int screen_bits = 32;
  // DCs and bitmaps handed out and not yet released. Windows and the stock bitmap are not counted.
  int live = 0;
  std::uintptr_t stock_bitmap = 0;

  std::uintptr_t add(Object o) {
    const std::uintptr_t id = next;
    next += 4;
    objects.emplace(id, std::move(o));
    return id;
  }
  // Null for an unknown id and also for an object of another kind, so callers need no separate
  // kind check. The pointer holds until that object is erased, even when the map grows, but may be
  // used only under the mutex.
  Object* find(const void* handle, Kind kind) {
    auto it = objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it != objects.end() && it->second.kind == kind ? &it->second : nullptr;
  }
  Object* find_dc(const void* handle) {
    auto it = objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == objects.end()) return nullptr;
    return it->second.kind == Kind::screen_dc || it->second.kind == Kind::memory_dc ? &it->second : nullptr;
  }
  // The monochrome 1x1 bitmap every new memory DC holds; never counted or freed.
  std::uintptr_t stock() {
    if (!stock_bitmap) stock_bitmap = add(make_bitmap(1, 1, 1));
    return stock_bitmap;
  }
  static Object make_bitmap(int w, int h, int bits) {
    Object b(Kind::bitmap);
    b.width = w;
    b.height = h;
    b.bits = bits;
    b.bgrx.assign(static_cast<std::size_t>(w) * h * 4, 0);
    return b;
  }
};

Tables& tables() {
  static Tables t;
  return t;
}

template <class H>
H handle(std::uintptr_t id) {
  return reinterpret_cast<H>(id);
}

// Bytes in a DIB row, rounded up to a multiple of four: 3 pixels at 24 bits are 72 bits, (72 + 31)
// / 32 = 3 words, so 12 bytes.
int stride_of(int width, int bits) { return ((width * bits + 31) / 32) * 4; }

bool valid_bits(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// The weights add up to 256, so white keeps a brightness of 255. Adding 127 rounds to the nearest
// step: at 4 bits a grey of 128 gives (128 * 15 + 127) / 255 = 8.
std::uint8_t grey_index(const std::uint8_t* p, int bits) {
  const int lum = (p[2] * 77 + p[1] * 150 + p[0] * 29) >> 8;
  const int n = 1 << bits;
  return static_cast<std::uint8_t>((lum * (n - 1) + 127) / 255);
}

// One scan line of the bitmap (BGRX) at `bits` per pixel into `out`.
void convert_row(const std::uint8_t* src, int src_width, int width, int bits, std::uint8_t* out) {
  // Columns beyond the source width are written as black. `out` must be zeroed beforehand, since
  // the packed depths only OR their bits in.
  for (int x = 0; x < width; ++x) {
    static const std::uint8_t black[4] = {0, 0, 0, 0};
    const std::uint8_t* p = x < src_width ? src + x * 4 : black;
    switch (bits) {
      case 32:
        out[x * 4] = p[0];
        out[x * 4 + 1] = p[1];
        out[x * 4 + 2] = p[2];
        // Opaque: readers of 32-bit frames (ffmpeg, mpv) take this byte as alpha, and a
        // 0 there would make every recorded picture transparent, shown black.
        out[x * 4 + 3] = 0xFF;
        break;
      case 24:
        out[x * 3] = p[0];
        out[x * 3 + 1] = p[1];
        out[x * 3 + 2] = p[2];
        break;
      case 16: {
        // Five bits per colour with red on top, stored low byte first: pure red gives 31 << 10 =
        // 0x7C00, written as 00 7C.
        const unsigned v = ((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3);
        out[x * 2] = static_cast<std::uint8_t>(v);
        out[x * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
        break;
      }
      default: {  // 8, 4, 1: index into a grey ramp, packed from the high bit
        const int per_byte = 8 / bits;
        // At 4 bits, pixel 0 is shifted by 4 and pixel 1 by 0, so the left pixel takes the high
        // half. At 1 bit, pixel 0 is shifted by 7.
        const int shift = (per_byte - 1 - x % per_byte) * bits;
        out[x / per_byte] |= static_cast<std::uint8_t>(grey_index(p, bits) << shift);
        break;
      }
    }
  }
}

}  // namespace

BOOL IsWindow(HWND window) {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  return t.find(window, Kind::window) ? 1 : 0;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  std::function<RECT()> source;
  {
    auto& t = tables();
    std::lock_guard lk(t.mu);
    Object* w = t.find(window, Kind::window);
    if (!w || !rect || !w->source.rect) return 0;
    // The callback is copied out and called after the lock ends: the mutex is not recursive, so a
    // callback that used this API would otherwise block on it.
    source = w->source.rect;
  }
  *rect = source();
  return 1;
}

HDC GetDC(HWND window) {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  // A null window is accepted and stored as 0; ReleaseDC must then be given null as well, because
  // it compares the two.
  if (window && !t.find(window, Kind::window)) return nullptr;
  Object dc(Kind::screen_dc);
  dc.window = reinterpret_cast<std::uintptr_t>(window);
  ++t.live;
  return handle<HDC>(t.add(std::move(dc)));
}

int ReleaseDC(HWND window, HDC dc) {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  Object* o = t.find(dc, Kind::screen_dc);
  if (!o || o->window != reinterpret_cast<std::uintptr_t>(window)) return 0;
  t.objects.erase(reinterpret_cast<std::uintptr_t>(dc));
  --t.live;
  return 1;
}

HDC CreateCompatibleDC(HDC dc) {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  if (dc && !t.find_dc(dc)) return nullptr;
  Object m(Kind::memory_dc);
  m.selected = t.stock();
  ++t.live;
  return handle<HDC>(t.add(std::move(m)));
}

BOOL DeleteDC(HDC dc) {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  Object* m = t.find(dc, Kind::memory_dc);
  if (!m) return 0;
  if (m->selected != t.stock_bitmap) {
    // A bitmap still selected stays alive and becomes free to delete.
    auto it = t.objects.find(m->selected);
    if (it != t.objects.end()) it->second.selected_in = 0;
  }
  t.objects.erase(reinterpret_cast<std::uintptr_t>(dc));
  --t.live;
  return 1;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  // Unlike CreateCompatibleDC, this refuses a null DC. The DC is only checked for existence; the
  // depth comes from the screen setting.
  if (!t.find_dc(dc) || width < 0 || height < 0) return nullptr;
  // As Windows does: nothing to draw gives a monochrome 1x1 bitmap.
  Object b =
      width == 0 || height == 0 ? Tables::make_bitmap(1, 1, 1) : Tables::make_bitmap(width, height, t.screen_bits);
  ++t.live;
  return handle<HBITMAP>(t.add(std::move(b)));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  Object* m = t.find(dc, Kind::memory_dc);
  Object* b = t.find(object, Kind::bitmap);
  if (!m || !b) return nullptr;
  const auto id = reinterpret_cast<std::uintptr_t>(object);
  if (id != t.stock_bitmap && b->selected_in && b->selected_in != reinterpret_cast<std::uintptr_t>(dc))
    return nullptr;  // a bitmap lives in one DC at a time
  const std::uintptr_t previous = m->selected;
  // The old bitmap is let go before the new one is marked. Selecting the bitmap already held thus
  // clears selected_in and sets it again, and returns that same bitmap.
  if (previous != t.stock_bitmap) t.objects.at(previous).selected_in = 0;
  m->selected = id;
  if (id != t.stock_bitmap) b->selected_in = reinterpret_cast<std::uintptr_t>(dc);
  return handle<HGDIOBJ>(previous);
}

BOOL DeleteObject(HGDIOBJ object) {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  Object* b = t.find(object, Kind::bitmap);
  if (!b) return 0;
  const auto id = reinterpret_cast<std::uintptr_t>(object);
  if (id == t.stock_bitmap) return 1;
  // Deleting a selected bitmap would leave the DC with an id that is no longer in the table, and
  // the at() lookups in SelectObject and PrintWindow would throw.
  if (b->selected_in) return 0;
  t.objects.erase(id);
  --t.live;
  return 1;
}

BOOL PrintWindow(HWND window, HDC dc, UINT flags) {
  std::function<bool(Picture&)> draw;
  {
    auto& t = tables();
    std::lock_guard lk(t.mu);
    Object* w = t.find(window, Kind::window);
    Object* m = t.find(dc, Kind::memory_dc);
    if (!w || !m || !w->source.draw) return 0;
    draw = w->source.draw;
  }
  Picture pic;
  if (!draw(pic)) return 0;
  // The memcpy below relies on this check: a picture of 10 by 5 must bring at least 200 bytes.
  if (pic.width < 0 || pic.height < 0 || pic.bgrx.size() < static_cast<std::size_t>(pic.width) * pic.height * 4)
    return 0;
  auto& t = tables();
  std::lock_guard lk(t.mu);
  // The DC may have been deleted or given another bitmap while draw ran without the lock, so
  // nothing found earlier is reused.
  Object* m = t.find(dc, Kind::memory_dc);
  if (!m) return 0;
  Object& b = t.objects.at(m->selected);
  // Only the overlap is copied, row by row because the two widths may differ. Pixels of the bitmap
  // outside it keep their old values.
  const int w = std::min(b.width, pic.width);
  const int h = std::min(b.height, pic.height);
  for (int y = 0; w > 0 && y < h; ++y)  // a picture with no pixels copies nothing
    std::memcpy(&b.bgrx[static_cast<std::size_t>(y) * b.width * 4],
                &pic.bgrx[static_cast<std::size_t>(y) * pic.width * 4], static_cast<std::size_t>(w) * 4);
  return 1;
}

int GetObjectA(HGDIOBJ object, int size, void* out) {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  Object* b = t.find(object, Kind::bitmap);
  if (!b) return 0;
  if (!out) return static_cast<int>(sizeof(BITMAP));
  BITMAP bm{};
  bm.bmType = 0;
  bm.bmWidth = b->width;
  bm.bmHeight = b->height;
  // Rows here round up to 2 bytes, not to 4 as in stride_of: 3 pixels at 24 bits give (72 + 15) /
  // 16 * 2 = 10.
  bm.bmWidthBytes = ((b->width * b->bits + 15) / 16) * 2;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = static_cast<WORD>(b->bits);
  bm.bmBits = nullptr;
  // A smaller buffer gets just the leading part of the structure, and the return value says how
  // many bytes were written.
  const int n = std::clamp(size, 0, static_cast<int>(sizeof bm));
  std::memcpy(out, &bm, static_cast<std::size_t>(n));
  return n;
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  Object* b = t.find(bitmap, Kind::bitmap);
  if (!t.find_dc(dc) || !b || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS)
    return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  // No buffer and a zero depth ask for the bitmap's own format: only the header is filled in, and
  // no colour table is written.
  if (!bits && h.biBitCount == 0) {
    h.biWidth = b->width;
    h.biHeight = b->height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(b->bits);
    h.biCompression = b->bits == 16 || b->bits == 32 ? BI_BITFIELDS : BI_RGB;
    h.biSizeImage = static_cast<DWORD>(stride_of(b->width, b->bits)) * b->height;
    return b->height;
  }
  if (!valid_bits(h.biBitCount) || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0) return 0;
  const int width = h.biWidth;
  // A negative height asks for rows from the top down; its size is the number of rows.
  const int height = h.biHeight > 0 ? h.biHeight : -h.biHeight;
  const int stride = stride_of(width, h.biBitCount);
  h.biSizeImage = static_cast<DWORD>(stride) * height;
  if (h.biBitCount <= 8) {
    // Windows writes the colour table behind the header: 2^bits entries.
    const int n = 1 << h.biBitCount;
    for (int i = 0; i < n; ++i) {
      // The ramp matches the indexes from grey_index: at 4 bits entry i is i * 17, so a grey of
      // 128 becomes index 8 and reads back as 136. At 1 bit the entries are 0 and 255.
      const auto g = static_cast<BYTE>(i * 255 / (n - 1));
      info->bmiColors[i] = RGBQUAD{g, g, g, 0};
    }
  }
  // With a depth given but no buffer, the image size and any colour table are already filled in by
  // now.
  if (!bits) return height;
  int copied = 0;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (UINT s = start; s < start + lines && s < static_cast<UINT>(height); ++s) {
    // Scan 0 is the bottom row of a bottom-up DIB.
    const int y = h.biHeight > 0 ? height - 1 - static_cast<int>(s) : static_cast<int>(s);
    // Output rows count from `start`, so the first scan asked for lands at the beginning of the
    // buffer.
    std::uint8_t* row = out + static_cast<std::size_t>(s - start) * stride;
    std::memset(row, 0, static_cast<std::size_t>(stride));
    if (y < b->height)
      convert_row(&b->bgrx[static_cast<std::size_t>(y) * b->width * 4], b->width, width, h.biBitCount, row);
    // Rows outside the bitmap stay zero but still count as copied.
    ++copied;
  }
  return copied;
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return procedure ? procedure(window, message, wparam, lparam) : 0;
}

HWND register_window(WindowSource source) {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  Object w(Kind::window);
  w.source = std::move(source);
  return handle<HWND>(t.add(std::move(w)));
}

void unregister_window(HWND window) {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  // DCs obtained for the window stay in the table and can still be released, since ReleaseDC only
  // compares the stored id.
  if (t.find(window, Kind::window)) t.objects.erase(reinterpret_cast<std::uintptr_t>(window));
}

void set_screen_bits_per_pixel(int bits) {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  // An unsupported depth is ignored. Bitmaps that already exist keep the depth they were created
  // with.
  if (valid_bits(bits)) t.screen_bits = bits;
}

int screen_bits_per_pixel() {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  return t.screen_bits;
}

int live_handles() {
  auto& t = tables();
  std::lock_guard lk(t.mu);
  return t.live;
}

}  // namespace platform::gdi
