#pragma once
// Libraries the program loads when it first needs them instead of linking them, so
// that the login window does not wait for their loading. Handles stay open for the run.
#include <dlfcn.h>

#include <initializer_list>

namespace platform {

// The first of `names` that opens, or null.
inline void* open_first_library(std::initializer_list<const char*> names, int mode = RTLD_NOW | RTLD_LOCAL) {
  for (const char* name : names)
    if (void* handle = dlopen(name, mode)) return handle;
  return nullptr;
}

// Points `slot` at the library's entry point `name`; false when it has none.
template <class Fn>
bool bind_entry(void* handle, const char* name, Fn*& slot) {
  slot = reinterpret_cast<Fn*>(dlsym(handle, name));
  return slot != nullptr;
}

}  // namespace platform
