// The URL dialog, the about window and the official chat-room window.
#include "live_tv/live_tv.h"
#include "runtime/runtime.h"
#include "service/service.h"

namespace live_tv {
namespace {

// Gives null when the main window is not open, so callers must test the result before using it.
rt::Unit* channel_player() {
  rt::Window* w = rt::find_window("main_window");
  return w ? &w->unit("播放器1") : nullptr;
}

}  // namespace

// OK stays disabled until enable_url_dialog_ok runs.
void init_url_dialog(rt::Event& e) { e.window->unit("按钮_确定").set_enabled(false); }

void enable_url_dialog_ok(rt::Event& e) { e.window->unit("按钮_确定").set_enabled(true); }

void play_entered_url(rt::Event& e) {
  rt::Window& w = *e.window;
  if (rt::Unit* p = channel_player()) p->set(rt::prop::url, w.unit("地址编辑框").text());
  rt::destroy_window(w);
}

void close_url_dialog(rt::Event& e) { rt::destroy_window(*e.window); }

void browse_media_file(rt::Event& e) {
  rt::Window& w = *e.window;
  rt::Unit& dialog = w.unit("打开文件通用对话框");
  rt::open_file_dialog(dialog, false);  // a cancel keeps the earlier name
  const std::string f = dialog.str(rt::prop::file);
  rt::Unit* p = channel_player();
  if (!p || f.empty() || f == p->str(rt::prop::url)) return;
  p->set(rt::prop::url, f);
  rt::destroy_window(w);
}

// Takes the service address from the setting, not from the globals, which receive it only when a
// login is submitted.
void load_about_banner(rt::Event& e) {
  e.window->unit("图片框3").set_picture(service::read_url(service::base_url_setting() + "LOGO/主页.gif", service::Wait::picture));
}

void close_about_window(rt::Event& e) { rt::destroy_window(*e.window); }

// Called from outside this namespace block's handlers so that the names are bound before a
// dialog's layout asks for them.
void register_dialog_routines() {
  rt::register_routines({
      {"init_url_dialog", init_url_dialog},
      {"enable_url_dialog_ok", enable_url_dialog_ok},
      {"play_entered_url", play_entered_url},
      {"close_url_dialog", close_url_dialog},
      {"browse_media_file", browse_media_file},
      {"load_about_banner", load_about_banner},
      {"close_about_window", close_about_window},
  });
}

}  // namespace live_tv
