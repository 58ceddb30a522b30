#pragma once
// Libraries the program loads when it first needs them instead of linking them, so
// that the login window does not wait for their loading. Handles stay open for the run.
#include <dlfcn.h>

#include <initializer_list>

namespace platform {

// Resolves a library's references in its own dependencies first. A library with a
// long chain of its own (libcurl: TLS, Kerberos, LDAP) otherwise looks up every
// symbol through all of Qt first, which doubles its loading time. The sanitizers'
// run times must see every call, and refuse such libraries.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int own_dependencies_first = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int own_dependencies_first = 0;
#else
constexpr int own_dependencies_first = RTLD_DEEPBIND;
#endif
#else
constexpr int own_dependencies_first = RTLD_DEEPBIND;
#endif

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
