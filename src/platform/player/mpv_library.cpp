#include "platform/player/mpv_library.h"

#include <dlfcn.h>

#include <mutex>
#include <thread>

namespace platform {
namespace {

bool bind(void* handle, const char* name, auto& slot) {
  slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
  return slot != nullptr;
}

const MpvLibrary* load() {
  // The soname of libmpv 0.35, then the development link for other versions.
  void* handle = nullptr;
  for (const char* name : {"libmpv.so.2", "libmpv.so"}) {
    if ((handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL))) break;
  }
  if (!handle) return nullptr;
  static MpvLibrary lib;
  const bool ok = bind(handle, "mpv_create", lib.create) && bind(handle, "mpv_initialize", lib.initialize) &&
                  bind(handle, "mpv_terminate_destroy", lib.terminate_destroy) &&
                  bind(handle, "mpv_set_option_string", lib.set_option_string) &&
                  bind(handle, "mpv_observe_property", lib.observe_property) &&
                  bind(handle, "mpv_set_wakeup_callback", lib.set_wakeup_callback) &&
                  bind(handle, "mpv_wait_event", lib.wait_event) && bind(handle, "mpv_command", lib.command) &&
                  bind(handle, "mpv_command_ret", lib.command_ret) &&
                  bind(handle, "mpv_command_string", lib.command_string) &&
                  bind(handle, "mpv_free_node_contents", lib.free_node_contents) &&
                  bind(handle, "mpv_get_property", lib.get_property) &&
                  bind(handle, "mpv_set_property", lib.set_property) &&
                  bind(handle, "mpv_render_context_create", lib.render_context_create) &&
                  bind(handle, "mpv_render_context_set_update_callback", lib.render_context_set_update_callback) &&
                  bind(handle, "mpv_render_context_update", lib.render_context_update) &&
                  bind(handle, "mpv_render_context_render", lib.render_context_render) &&
                  bind(handle, "mpv_render_context_free", lib.render_context_free);
  // The handle stays open: players may come and go for the whole run.
  return ok ? &lib : nullptr;
}

std::once_flag g_once;
const MpvLibrary* g_lib = nullptr;

}  // namespace

const MpvLibrary* mpv_library() {
  std::call_once(g_once, [] { g_lib = load(); });
  return g_lib;
}

void preload_mpv_library() {
  std::thread([] { mpv_library(); }).detach();
}

}  // namespace platform
