// The channel player, its bar, the play menu's player items and the hidden panel.
#include <stdexcept>

#include "app/globals.h"
#include "app/player_objects.h"
#include "live_tv/live_tv.h"
#include "live_tv/state.h"
#include "platform/player/play_state.h"
#include "runtime/player_units.h"
#include "runtime/runtime.h"
#include "service/service.h"

namespace live_tv {
namespace {

rt::Unit& channel_player(rt::Window& w) { return w.unit("播放器1"); }

namespace play_state = platform::play_state;

play_state::value state_of(rt::Window& w) {
  return static_cast<play_state::value>(channel_player(w).num(rt::prop::play_state));
}

void set_volume(int v) {
  if (auto& s = state().player_settings) s->set_volume(v);
}

void stop_channel_player() {
  if (auto& c = state().player_controls) c->stop();
}

// These two work on the main bar 音量滚动条 only; the secondary panel's bar is 音量滚动条1 and is read
// directly.
void set_bar_position(rt::Window& w, int p) { w.unit("音量滚动条").set_position(p); }
int bar_position(rt::Window& w) { return static_cast<int>(w.unit("音量滚动条").position()); }

}  // namespace

void show_player_state(rt::Event& e) {
  rt::Window& w = main_of(e);
  rt::Unit& p = channel_player(w);
  rt::Unit& l = w.unit("显示_标签");
  rt::Unit& l1 = w.unit("显示_标签1");
  rt::Unit& f = w.unit("FLASH播放器");
  rt::Unit& idle = w.unit("图片框9");
  const std::string folder = app::globals().run_directory;
  auto texts = [&](const std::string& t) {
    l.set_text(t);
    l1.set_text(t);
  };
  idle.set_visible(false);
  // Each row reads the state again: a handler of an earlier row may have changed it.
  if (state_of(w) == play_state::undefined) texts(" 未知状态...");
  if (state_of(w) == play_state::stopped) {
    texts("");
    f.set(rt::prop::url, folder);
    idle.set_visible(true);
    f.set_visible(true);
  }
  if (state_of(w) == play_state::paused) {
    texts(" 播放暂停...");
    f.set(rt::prop::url, folder);
    idle.set_visible(true);
    f.set_visible(true);
  }
  if (state_of(w) == play_state::playing) {
    l.set_text("正在播放:" + w.unit("标签2").text());
    l1.set_text("正在播放:" + w.unit("标签2").text());
    f.set_visible(false);
    f.set(rt::prop::url, std::string());
    idle.set_visible(false);
  }
  if (state_of(w) == play_state::scan_forward) texts(" 向前搜索...");
  if (state_of(w) == play_state::scan_reverse) l.set_text(" 向后搜索...");
  if (state_of(w) == play_state::buffering) {
    p.set_visible(true);
    texts("正在缓存频道,请稍等.");
    f.set_visible(true);
    f.set(rt::prop::url, service::site_root() + "zolva.swf");
    idle.set_visible(false);
  }
  if (state_of(w) == play_state::waiting) texts(" 等待加载...");
  if (state_of(w) == play_state::media_ended) {
    p.set_visible(true);
    texts("");
  }
  if (state_of(w) == play_state::transitioning) {
    f.set_visible(true);
    f.set(rt::prop::url, std::string());
    texts("开始认证频道资源");
    idle.set_visible(true);
  }
  if (state_of(w) == play_state::ready) {
    texts("该频道失效请联系管理员修复");
    f.set(rt::prop::url, folder);
    idle.set_visible(true);
  }
  if (state_of(w) == play_state::reconnecting) l.set_text(" 尝试重新连接...");
  if (state_of(w) == play_state::last) l.set_text(" 上一次状态");
}

void player_event_noop(rt::Event&) {}

void enter_full_screen(rt::Event& e) { channel_player(main_of(e)).set(rt::prop::full_screen, true); }
void full_screen_from_small_button(rt::Event& e) { enter_full_screen(e); }
void full_screen_from_menu(rt::Event& e) { channel_player(main_of(e)).set(rt::prop::full_screen, true); }

// Unlike the other two stop routines, this one also makes the player visible, because a handler
// may have left it hidden.
void stop_from_bar_button(rt::Event& e) {
  channel_player(main_of(e)).set_visible(true);
  stop_channel_player();
}
void stop_from_menu(rt::Event&) { stop_channel_player(); }
void stop_from_secondary_panel(rt::Event&) { stop_channel_player(); }

// The default drive's tray through the system's eject tool; no drive is named and
// nothing is reported: without a drive the tool just fails, silently, as the
// platform's own call would.
void open_cd_tray(rt::Event&) { rt::backend().run_program("eject", {}, true); }
void close_cd_tray(rt::Event&) { rt::backend().run_program("eject", {"-t"}, true); }

void choose_and_play_local_file(rt::Window& w) {
  rt::Unit& dialog = w.unit("打开对话框");
  // A cancelled dialog gives no file name, whatever was chosen the time before.
  const bool chosen = rt::open_file_dialog(dialog, false);
  dialog.set(rt::prop::filter, std::string("所有文件|*.*"));
  const std::string f = chosen ? dialog.str(rt::prop::file) : std::string();
  rt::Unit& p = channel_player(w);
  if (f != p.str(rt::prop::url) && !f.empty()) p.set(rt::prop::url, f);
}

void play_file_from_menu(rt::Event& e) { choose_and_play_local_file(main_of(e)); }
void play_file_from_bar(rt::Event& e) { choose_and_play_local_file(main_of(e)); }
void play_file_from_bottom_button(rt::Event& e) { choose_and_play_local_file(main_of(e)); }

// Passes the bar's position on as the volume. Buttons 3 and 4 are a pair with one visible at a
// time: 3 while sound is on, 4 while muted.
void apply_volume_bar(rt::Event& e) {
  rt::Window& w = main_of(e);
  set_volume(bar_position(w));
  w.unit("图形按钮4").set_visible(false);
  w.unit("图形按钮3").set_visible(true);
}

void mute_from_bar_button(rt::Event& e) {
  rt::Window& w = main_of(e);
  set_volume(bar_position(w));
  set_bar_position(w, 0);
  w.unit("图形按钮4").set_visible(true);
  w.unit("图形按钮3").set_visible(false);
}

void unmute_from_bar_button(rt::Event& e) {
  rt::Window& w = main_of(e);
  set_volume(bar_position(w));
  // Goes to 100, not to the position before muting, which is not remembered anywhere.
  set_bar_position(w, 100);
  w.unit("图形按钮4").set_visible(false);
  w.unit("图形按钮3").set_visible(true);
}

// Uses the same pair of buttons as the bar's own mute, so the bar shows the muted state however it
// was reached.
void mute_from_menu(rt::Event& e) {
  rt::Window& w = main_of(e);
  set_bar_position(w, 0);
  w.unit("图形按钮4").set_visible(true);
  w.unit("图形按钮3").set_visible(false);
}

// The secondary panel has its own bar and its own pair, buttons 12 and 13; the main pair 3 and 4
// is not updated from here.
void apply_secondary_volume_bar(rt::Event& e) {
  rt::Window& w = main_of(e);
  set_volume(static_cast<int>(w.unit("音量滚动条1").position()));
  w.unit("图形按钮12").set_visible(false);
  w.unit("图形按钮13").set_visible(true);
}

void mute_from_secondary_panel(rt::Event& e) {
  rt::Window& w = main_of(e);
  set_volume(bar_position(w));
  set_bar_position(w, 0);
  w.unit("图形按钮12").set_visible(true);
  w.unit("图形按钮13").set_visible(false);
}

void unmute_from_secondary_panel(rt::Event& e) {
  rt::Window& w = main_of(e);
  set_volume(bar_position(w));
  set_bar_position(w, 100);
  w.unit("图形按钮12").set_visible(false);
  w.unit("图形按钮13").set_visible(true);
}

// Keys must match the names by which the routines are looked up. choose_and_play_local_file is
// left out because it takes a window, not an event, and is reached through its three wrappers.
void register_player_routines() {
  rt::register_routines({
      {"show_player_state", show_player_state},
      {"player_event_noop", player_event_noop},
      {"enter_full_screen", enter_full_screen},
      {"full_screen_from_small_button", full_screen_from_small_button},
      {"full_screen_from_menu", full_screen_from_menu},
      {"stop_from_bar_button", stop_from_bar_button},
      {"stop_from_menu", stop_from_menu},
      {"stop_from_secondary_panel", stop_from_secondary_panel},
      {"open_cd_tray", open_cd_tray},
      {"close_cd_tray", close_cd_tray},
      {"play_file_from_menu", play_file_from_menu},
      {"play_file_from_bar", play_file_from_bar},
      {"play_file_from_bottom_button", play_file_from_bottom_button},
      {"apply_volume_bar", apply_volume_bar},
      {"mute_from_bar_button", mute_from_bar_button},
      {"unmute_from_bar_button", unmute_from_bar_button},
      {"mute_from_menu", mute_from_menu},
      {"apply_secondary_volume_bar", apply_secondary_volume_bar},
      {"mute_from_secondary_panel", mute_from_secondary_panel},
      {"unmute_from_secondary_panel", unmute_from_secondary_panel},
  });
}

}  // namespace live_tv
