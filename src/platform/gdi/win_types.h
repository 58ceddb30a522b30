#pragma once
// The few Windows base types that the GDI and AVI stand-ins share, with
// Windows' widths, so that code written against those calls reads the same.
#include <cstdint>

namespace platform::win {

using BOOL = std::int32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using ULONG = std::uint32_t;
using HRESULT = std::int32_t;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
static_assert(sizeof(RECT) == 16);

}  // namespace platform::win
