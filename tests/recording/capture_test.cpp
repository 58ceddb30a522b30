// Window capture over the GDI stand-in: the frame file's bytes, row order and
// padding per screen depth, and every GDI object released on every path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/gdi/gdi.h"
#include "recording/capture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::u16;
using testing_support::u32;

namespace fs = std::filesystem;
namespace gdi = platform::gdi;
using recording::capture_window_as_bmp;

// A pixel that tells its place: blue = x, green = y, red = a frame tag.
gdi::Picture test_picture(int w, int h, std::uint8_t tag) {
  // Rows are stored from the top down, 4 bytes a pixel, which is the reverse of the order in the
  // captured file.
  gdi::Picture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* px = &p.bgrx[(static_cast<std::size_t>(y) * w + x) * 4];
      // Coordinates wrap at 256. Row 434 therefore holds green 178, which is why the tests compare
      // with 434 % 256.
      px[0] = static_cast<std::uint8_t>(x);
      px[1] = static_cast<std::uint8_t>(y);
      px[2] = tag;
      px[3] = 0xFF;
    }
  return p;
}

// A registered window whose picture and drawing success the test controls.
struct TestWindow {
  gdi::RECT rect;
  gdi::Picture picture;
  bool draws = true;
  gdi::HWND hwnd = nullptr;

  TestWindow(int left, int top, int w, int h, std::uint8_t tag = 7)
      : rect{left, top, left + w, top + h}, picture(test_picture(w, h, tag)) {
    // Both callbacks hold this object's address and read its fields when called, so a test can
    // change picture or draws between captures. The object must stay where it was built until the
    // destructor unregisters it.
    hwnd = gdi::register_window({[this] { return rect; },
                                 [this](gdi::Picture& out) {
                                   if (!draws) return false;
                                   out = picture;
                                   return true;
                                 }});
  }
  ~TestWindow() { gdi::unregister_window(hwnd); }
};

// The depth is one setting shared by the whole program. The destructor puts back 32, so a test
// that ends early doesn't pass its depth on to the next.
struct ScreenDepth {
  explicit ScreenDepth(int bits) { gdi::set_screen_bits_per_pixel(bits); }
  ~ScreenDepth() { gdi::set_screen_bits_per_pixel(32); }
};

TEST(Capture, PlayerSizedWindowOn32BitScreenGivesWholeBottomUpFrameFileTwice) {
  TestWindow w(100, 50, 621, 435);
  for (const std::uint8_t tag : {7, 9}) {  // a second capture shows the new picture
    w.picture = test_picture(621, 435, tag);
    const auto f = capture_window_as_bmp(w.hwnd);
    // 14 bytes of file header, 40 of bitmap header and 2484 * 435 bytes of pixels: 54 + 1,080,540.
    ASSERT_EQ(f.size(), 1'080'594u);
    // The letters "BM" read as a little-endian 16-bit number.
    EXPECT_EQ(u16(f, 0), 0x4D42);
    EXPECT_EQ(u32(f, 2), f.size());  // bfSize
    EXPECT_EQ(u32(f, 10), 54u);      // bfOffBits
    EXPECT_EQ(u32(f, 14), 40u);
    EXPECT_EQ(static_cast<std::int32_t>(u32(f, 18)), 621);
    EXPECT_EQ(static_cast<std::int32_t>(u32(f, 22)), 435);
    EXPECT_EQ(u16(f, 26), 1);
    EXPECT_EQ(u16(f, 28), 32);
    EXPECT_EQ(u32(f, 30), 0u);
    EXPECT_EQ(u32(f, 34), 1'080'540u);
    // First row in the file is the window's bottom row (y 434), last the top.
    const std::size_t row = 621 * 4;
    const auto* first = &f[54];
    const auto* last = &f[54 + 434 * row];
    EXPECT_EQ(first[1], 434 % 256);
    EXPECT_EQ(last[1], 0);
    EXPECT_EQ(first[2], tag);
    EXPECT_EQ(first[10 * 4], 10);  // x 10
    // Checked after each capture, so an object left over by the first can't hide behind the
    // second.
    EXPECT_EQ(gdi::live_handles(), 0);
  }
}

TEST(Capture, RowsArePaddedPerDepthAndLowDepthsGiveNoFile) {
  struct Case {
    int bits;
    std::size_t file_size;  // 0: empty bytes
  };
  const Case cases[] = {
      {24, 810'894}, {16, 54 + 1244 * 435}, {8, 0}, {4, 0}, {1, 0},
  };
  TestWindow w(0, 0, 621, 435);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    ScreenDepth depth(c.bits);
    const auto f = capture_window_as_bmp(w.hwnd);
    ASSERT_EQ(f.size(), c.file_size);
    EXPECT_EQ(gdi::live_handles(), 0);
    if (f.empty()) continue;
    EXPECT_EQ(u32(f, 2), f.size());
    EXPECT_EQ(u16(f, 28), c.bits);
    if (c.bits == 24) {
      // Bottom row, then its pad byte, then the next row up.
      EXPECT_EQ(f[54 + 1], 434 % 256);
      EXPECT_EQ(f[54 + 1863], 0);
      EXPECT_EQ(f[54 + 1864 + 1], 433 % 256);
      EXPECT_EQ(f[54 + 3 * 5], 5);  // blue of x 5
    }
  }
}

TEST(Capture, FailuresGiveEmptyBytesAndLeaveNoGdiObject) {
  TestWindow drawing_fails(0, 0, 64, 48);
  drawing_fails.draws = false;
  TestWindow zero_wide(10, 10, 0, 48);
  TestWindow zero_high(10, 10, 64, 0);
  gdi::HWND gone;
  {
    TestWindow w(0, 0, 8, 8);
    // The handle value outlives its window: w is unregistered at the closing brace, which leaves a
    // number that once was valid.
    gone = w.hwnd;
  }
  const struct {
    const char* name;
    gdi::HWND hwnd;
  } cases[] = {
      {"PrintWindow fails", drawing_fails.hwnd},
      {"zero width", zero_wide.hwnd},
      {"zero height", zero_high.hwnd},
      {"null handle", nullptr},
      {"window gone", gone},
      {"not a handle", reinterpret_cast<gdi::HWND>(0x1234567)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(capture_window_as_bmp(c.hwnd).empty());
    // The cases give up at different stages, some without a usable window and one only when
    // drawing, so the count is checked after each.
    EXPECT_EQ(gdi::live_handles(), 0);
  }
}

TEST(Capture, AWindowDrawsEvenWhenItsPictureIsSmallerThanItsRectangle) {
  TestWindow w(0, 0, 40, 30);
  // The picture covers 20 by 10 of a window that is 40 by 30. The file takes its size from the
  // rectangle, not from the picture.
  w.picture = test_picture(20, 10, 3);  // the rest stays black
  const auto f = capture_window_as_bmp(w.hwnd);
  ASSERT_EQ(f.size(), 54u + 40 * 30 * 4);
  const std::size_t row = 40 * 4;
  // The file runs from the bottom up, so the window's top row is the last of 30, number 29.
  const auto* top = &f[54 + 29 * row];
  EXPECT_EQ(top[2], 3);
  // Column 25 lies right of the 20 drawn columns, so its red stays 0 although the row itself was
  // drawn.
  EXPECT_EQ(top[25 * 4 + 2], 0);
  EXPECT_EQ(f[54 + 2], 0);  // bottom row: not drawn
}

TEST(Capture, FileWriteReplacesTheFileAndAFailedCaptureLeavesItEmpty) {
  const testing_support::TempDir temp("zolva-capture");
  const fs::path& dir = temp.path();
  const std::string path = (dir / "frame.bmp").string();
  TestWindow w(0, 0, 16, 8);
  ASSERT_TRUE(recording::capture_window_to_file(w.hwnd, path));
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> got{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(got, capture_window_as_bmp(w.hwnd));
  w.draws = false;
  ASSERT_TRUE(recording::capture_window_to_file(w.hwnd, path));
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_FALSE(recording::capture_window_to_file(w.hwnd, (dir / "missing" / "f.bmp").string()));
}

// The counter only catches leaks if the tables hold on to what is still in use.
TEST(GdiStandIn, SelectedBitmapCannotBeDeletedAndLowDepthQueriesWriteAColourTable) {
  gdi::HDC screen = gdi::GetDC(nullptr);
  gdi::HDC mem = gdi::CreateCompatibleDC(screen);
  gdi::HBITMAP bmp = gdi::CreateCompatibleBitmap(screen, 4, 4);
  gdi::HGDIOBJ old = gdi::SelectObject(mem, bmp);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(gdi::DeleteObject(bmp), 0);
  EXPECT_EQ(gdi::live_handles(), 3);
  EXPECT_EQ(gdi::SelectObject(mem, old), bmp);
  EXPECT_EQ(gdi::DeleteObject(bmp), 1);
  EXPECT_EQ(gdi::DeleteDC(mem), 1);
  EXPECT_EQ(gdi::ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(gdi::ReleaseDC(nullptr, screen), 0);
  EXPECT_EQ(gdi::live_handles(), 0);

  ScreenDepth depth(8);
  screen = gdi::GetDC(nullptr);
  bmp = gdi::CreateCompatibleBitmap(screen, 4, 4);
  struct {
    gdi::BITMAPINFOHEADER h;
    gdi::RGBQUAD colours[256];
  } info{};
  info.h.biSize = 40;
  std::vector<std::uint8_t> px(64);
  ASSERT_EQ(gdi::GetDIBits(screen, bmp, 0, 0, nullptr, reinterpret_cast<gdi::BITMAPINFO*>(&info), gdi::DIB_RGB_COLORS),
            4);
  EXPECT_EQ(info.h.biBitCount, 8);
  EXPECT_EQ(info.colours[255].rgbRed, 0);  // the header query writes no table
  EXPECT_EQ(
      gdi::GetDIBits(screen, bmp, 0, 4, px.data(), reinterpret_cast<gdi::BITMAPINFO*>(&info), gdi::DIB_RGB_COLORS), 4);
  EXPECT_EQ(info.colours[255].rgbRed, 255);
  gdi::DeleteObject(bmp);
  gdi::ReleaseDC(nullptr, screen);
  EXPECT_EQ(gdi::live_handles(), 0);
}

}  // namespace
