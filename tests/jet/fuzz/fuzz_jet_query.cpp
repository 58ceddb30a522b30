// libFuzzer target: the SQL subset's parser and LIKE patterns (search texts
// come from the user) on arbitrary text.
#include <cstdint>
#include <string>

#include "platform/jet/sql.h"

using namespace platform::jet::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t cut = in.find('\n');
  std::string first = in.substr(0, cut), second = cut == std::string::npos ? "" : in.substr(cut + 1);
  Select sel;
  parse_select(first, sel);
  LikePattern p;
  if (p.compile(fold(first))) p.matches(to_u32(fold(second)));
  return 0;
}
