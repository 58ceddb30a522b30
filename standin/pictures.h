#pragma once
// Picture bytes drawn at build time (see CMakeLists.txt), looked up by file name.
#include <cstddef>
#include <string_view>

namespace standin::pictures {

struct Picture {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

// Ends with an entry whose name is nullptr.
extern const Picture all[];

inline std::string_view find(std::string_view name) {
  for (const Picture* p = all; p->name; ++p)
    if (name == p->name) return {reinterpret_cast<const char*>(p->data), p->size};
  return {};
}

}  // namespace standin::pictures
