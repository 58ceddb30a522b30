// The main window's pop-up menus, header buttons, tray icon and window openers.
#include <stdexcept>

#include "live_tv/live_tv.h"
#include "platform/shell.h"
#include "runtime/runtime.h"
#include "runtime/screen.h"
#include "service/service.h"

namespace live_tv {
namespace {

// Header menus open at a fixed offset from the window's corner, not under their buttons.
void popup_under_header(rt::Event& e, const char* menu, int offset) {
  // The offsets are added to the window's own position, so the menu follows the window. At left
  // 200 and top 100, offset 300 opens the menu at 500,154.
  rt::Window& w = main_of(e);
  rt::popup_menu(w, menu, w.left() + offset, w.top() + 54);
}

// All page openers below go through here, so the way an address is opened can be changed in one
// place.
void open_page(const std::string& address) { rt::backend().open_url(address); }
std::string base() { return service::base_url_setting(); }

}  // namespace

// The five header menus share the same height and differ only in menu name and horizontal offset,
// from 300 here to 515 for the last. A header button that moves needs its offset changed here too.
void popup_file_menu(rt::Event& e) { popup_under_header(e, "菜单", 300); }
void popup_play_menu(rt::Event& e) { popup_under_header(e, "播放", 355); }
void popup_tools_menu(rt::Event& e) { popup_under_header(e, "频道管理", 410); }
void popup_service_menu(rt::Event& e) { popup_under_header(e, "服务", 460); }
void popup_info_menu(rt::Event& e) { popup_under_header(e, "信息", 515); }
// Opens the same menu as popup_file_menu, but at the mouse position instead of the header offset.
void popup_file_menu_at_mouse(rt::Event& e) {
  int x = 0, y = 0;
  rt::backend().cursor_position(x, y);
  rt::popup_menu(main_of(e), "菜单", x, y);
}

void open_url_dialog(rt::Event&) { rt::open_modeless("url_dialog"); }
// The notice comes first and the form is loaded after it; the two openers below go to the same
// form without the notice.
void open_feedback_window_with_notice(rt::Event&) {
  rt::message_box("注意:为了大家的方便请大家不要乱提交问题,提交问题请认真填写内容和联系方式以便我们能在第一时间内联系到您.", 0);
  rt::load_modal("feedback_window");
}
// The feedback, chat room, recharge and about windows each have two openers, one using load_modal
// and one using open_modeless. They are registered under separate names, so merging a pair would
// change how one of its callers opens the window.
void open_feedback_window_from_button(rt::Event&) { rt::load_modal("feedback_window"); }
void open_feedback_window_from_menu(rt::Event&) { rt::open_modeless("feedback_window"); }
void open_upgrade_window_from_menu(rt::Event&) { rt::load_modal("upgrade_window"); }
void open_version_check_window(rt::Event&) { rt::load_modal("version_check_window"); }
void open_official_chat_room_from_menu(rt::Event&) { rt::open_modeless("official_chat_room_window"); }
void open_official_chat_room_from_button(rt::Event&) { rt::load_modal("official_chat_room_window"); }
void open_recharge_window_from_service_menu(rt::Event&) { rt::load_modal("recharge_window"); }
void open_recharge_window_from_info_menu(rt::Event&) { rt::open_modeless("recharge_window"); }
void open_about_window_from_menu(rt::Event&) { rt::open_modeless("about_window"); }
void open_about_window_from_tray(rt::Event&) { rt::load_modal("about_window"); }
void open_profile_window(rt::Event&) { rt::open_modeless("profile_window"); }
void open_renewal_window_from_menu(rt::Event&) { rt::open_modeless("renewal_window"); }

void open_cinema_page(rt::Event&) { open_page(base()); }
// Uses the site root, while the other page openers build on the base address setting.
void open_official_site_from_menu(rt::Event&) { open_page(service::site_root()); }
void open_community_page(rt::Event&) { open_page(base() + "BBS"); }
// Differs from the community page only in letter case, which matters on a server whose paths are
// case-sensitive.
void open_games_page(rt::Event&) { open_page(base() + "bbs"); }
void open_registration_page(rt::Event&) { open_page(base() + "User.Asp?QPvx=Index&ID=6"); }
void open_change_password_page(rt::Event&) { open_page(base() + "chagepwd.asp"); }
void open_recharge_page(rt::Event&) { open_page(base() + "czpt.asp"); }

void exit_from_menu(rt::Event&) { rt::end_program(0); }
void exit_from_button(rt::Event&) { rt::end_program(0); }
// Goes through the close handler, so leaving by the tray menu and closing the window stay the same
// if that handler changes.
void exit_from_tray_menu(rt::Event& e) { quit_on_main_window_close(e); }

// Replaces the running program with a fresh copy: hide the window, pause, launch the executable
// again, then destroy the window.
void restart_for_login(rt::Event& e) {
  rt::Window& w = main_of(e);
  // Hidden before the pause, so the user does not face a window that ignores input for that
  // second.
  w.hide();
  rt::sleep_without_input(1000);  // the program takes no input meanwhile
  // Launched while this window still exists, so the launch does not depend on what follows from
  // its destruction. The empty list means no arguments are passed on.
  rt::backend().run_program(platform::own_executable_path(), {});
  rt::destroy_window(w);
}

void set_always_on_top(rt::Event& e) { main_of(e).set(rt::prop::topmost, true); }
void clear_always_on_top(rt::Event& e) { main_of(e).set(rt::prop::topmost, false); }

// Value 3 opens the tray menu at the mouse, value 1 brings the window back to the centre of the
// screen, and other values are ignored.
void handle_tray_event(rt::Event& e) {
  rt::Window& w = main_of(e);
  if (e.value == 3) {
    int x = 0, y = 0;
    rt::backend().cursor_position(x, y);
    rt::popup_menu(w, "托盘菜单", x, y);
  } else if (e.value == 1) {
    // Also brings back a hidden window; centring overrides whatever position it had before.
    w.show();
    rt::centre_window(w);
  }
}

// These four do nothing but are still registered below, so their names resolve to a routine.
void upgrade_member_menu_noop(rt::Event&) {}
void change_password_menu_noop(rt::Event&) {}
void corner_button_noop(rt::Event&) {}
void file_button_char_input_noop(rt::Event&) {}

// The text in each pair is the key under which the routine is found, so renaming a function here
// does not rename its key. A new handler must take an rt::Event& and needs its own row.
void register_menu_routines() {
  rt::register_routines({
      {"popup_file_menu", popup_file_menu},
      {"popup_play_menu", popup_play_menu},
      {"popup_tools_menu", popup_tools_menu},
      {"popup_service_menu", popup_service_menu},
      {"popup_info_menu", popup_info_menu},
      {"popup_file_menu_at_mouse", popup_file_menu_at_mouse},
      {"open_url_dialog", open_url_dialog},
      {"open_feedback_window_with_notice", open_feedback_window_with_notice},
      {"open_feedback_window_from_button", open_feedback_window_from_button},
      {"open_feedback_window_from_menu", open_feedback_window_from_menu},
      {"open_upgrade_window_from_menu", open_upgrade_window_from_menu},
      {"open_version_check_window", open_version_check_window},
      {"open_official_chat_room_from_menu", open_official_chat_room_from_menu},
      {"open_official_chat_room_from_button", open_official_chat_room_from_button},
      {"open_recharge_window_from_service_menu", open_recharge_window_from_service_menu},
      {"open_recharge_window_from_info_menu", open_recharge_window_from_info_menu},
      {"open_about_window_from_menu", open_about_window_from_menu},
      {"open_about_window_from_tray", open_about_window_from_tray},
      {"open_profile_window", open_profile_window},
      {"open_renewal_window_from_menu", open_renewal_window_from_menu},
      {"open_cinema_page", open_cinema_page},
      {"open_official_site_from_menu", open_official_site_from_menu},
      {"open_community_page", open_community_page},
      {"open_games_page", open_games_page},
      {"open_registration_page", open_registration_page},
      {"open_change_password_page", open_change_password_page},
      {"open_recharge_page", open_recharge_page},
      {"exit_from_menu", exit_from_menu},
      {"exit_from_button", exit_from_button},
      {"exit_from_tray_menu", exit_from_tray_menu},
      {"restart_for_login", restart_for_login},
      {"set_always_on_top", set_always_on_top},
      {"clear_always_on_top", clear_always_on_top},
      {"handle_tray_event", handle_tray_event},
      {"upgrade_member_menu_noop", upgrade_member_menu_noop},
      {"change_password_menu_noop", change_password_menu_noop},
      {"corner_button_noop", corner_button_noop},
      {"file_button_char_input_noop", file_button_char_input_noop},
  });
  // The dialog routines are chained from here; register_routines in register.cpp does not call
  // them itself.
  register_dialog_routines();
}

}  // namespace live_tv
