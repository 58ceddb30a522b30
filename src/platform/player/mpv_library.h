#pragma once
// libmpv reached through a table of its entry points, loaded on first use: the
// executable does not link it, so the login window never waits for the loader
// to bind libmpv and the ~170 libraries it brings.
#include <mpv/client.h>
#include <mpv/render.h>

namespace platform {

struct MpvLibrary {
  decltype(&::mpv_create) create;
  decltype(&::mpv_initialize) initialize;
  decltype(&::mpv_terminate_destroy) terminate_destroy;
  decltype(&::mpv_set_option_string) set_option_string;
  decltype(&::mpv_observe_property) observe_property;
  decltype(&::mpv_set_wakeup_callback) set_wakeup_callback;
  decltype(&::mpv_wait_event) wait_event;
  decltype(&::mpv_command) command;
  decltype(&::mpv_command_ret) command_ret;
  decltype(&::mpv_command_string) command_string;
  decltype(&::mpv_free_node_contents) free_node_contents;
  decltype(&::mpv_get_property) get_property;
  decltype(&::mpv_set_property) set_property;
  decltype(&::mpv_render_context_create) render_context_create;
  decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback;
  decltype(&::mpv_render_context_update) render_context_update;
  decltype(&::mpv_render_context_render) render_context_render;
  decltype(&::mpv_render_context_free) render_context_free;
};

// Loads libmpv once (later callers wait for the first); null when it cannot be
// loaded or lacks an entry point.
const MpvLibrary* mpv_library();

// Starts loading libmpv on a worker thread and returns at once, so that the
// first player finds it ready.
void preload_mpv_library();

}  // namespace platform
