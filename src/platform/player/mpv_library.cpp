#include "platform/player/mpv_library.h"

#include <mutex>
#include <thread>

#include "platform/shared_library.h"

namespace platform {
namespace {

const MpvLibrary* load() {
  // The soname of libmpv 0.35, then the development link for other versions.
  void* handle = open_first_library({"libmpv.so.2", "libmpv.so"}, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return nullptr;
  static MpvLibrary lib;
  const bool ok =
      bind_entry(handle, "mpv_create", lib.create) && bind_entry(handle, "mpv_initialize", lib.initialize) &&
      bind_entry(handle, "mpv_terminate_destroy", lib.terminate_destroy) &&
      bind_entry(handle, "mpv_set_option_string", lib.set_option_string) &&
      bind_entry(handle, "mpv_observe_property", lib.observe_property) &&
      bind_entry(handle, "mpv_set_wakeup_callback", lib.set_wakeup_callback) &&
      bind_entry(handle, "mpv_wait_event", lib.wait_event) && bind_entry(handle, "mpv_command", lib.command) &&
      bind_entry(handle, "mpv_command_ret", lib.command_ret) &&
      bind_entry(handle, "mpv_command_string", lib.command_string) &&
      bind_entry(handle, "mpv_free_node_contents", lib.free_node_contents) &&
      bind_entry(handle, "mpv_get_property", lib.get_property) &&
      bind_entry(handle, "mpv_set_property", lib.set_property) &&
      bind_entry(handle, "mpv_render_context_create", lib.render_context_create) &&
      bind_entry(handle, "mpv_render_context_set_update_callback", lib.render_context_set_update_callback) &&
      bind_entry(handle, "mpv_render_context_update", lib.render_context_update) &&
      bind_entry(handle, "mpv_render_context_render", lib.render_context_render) &&
      bind_entry(handle, "mpv_render_context_free", lib.render_context_free);
  // The handle stays open: players may come and go for the whole run.
  return ok ? &lib : nullptr;
}

std::once_flag g_once;
const MpvLibrary* g_lib = nullptr;

}  // namespace

const MpvLibrary* mpv_library() {
  // call_once makes the write to g_lib visible to each caller that returns from it, so the plain
  // pointer needs no lock.
  std::call_once(g_once, [] { g_lib = load(); });
  return g_lib;
}

void preload_mpv_library() {
  std::thread([] { mpv_library(); }).detach();
}

}  // namespace platform
