/*
 * Declares the handlers and helpers of the live-TV main window and its dialogs. Functions taking
 * an rt::Event are handlers that the runtime can call by their registered name; those taking an
 * rt::Window can also be called directly by code with no event at hand. The handlers find their
 * controls by unit name in the event's window, and the channel code shares the service address and
 * the current tree text through the app globals.
 */
#pragma once
// Routines of the live-TV main window.
#include <string>

#include "runtime/model.h"

namespace live_tv {

// Called by app::register_routines, which runs it once per process and before the first window
// loads.
void register_routines();
// The main window an event belongs to (menu items and tray events come from it too).
rt::Window& main_of(rt::Event& e);
// Each feature file binds its own routines.
void register_chat_routines();
void register_player_routines();
void register_menu_routines();

// Start-up.
void init_main_window(rt::Event& e);
bool detect_internet_connection();
void show_main_window(rt::Event& e);
// Byte-wise, unsigned: true when a sorts before b.
bool version_older(const std::string& a, const std::string& b);
void connect_chat(rt::Window& w);

// Channel tree, search and choice.
void build_channel_tree(rt::Window& w);
// Also records the chosen text in the globals before looking the channel up.
void play_chosen_tree_channel(rt::Event& e);
void play_chosen_search_result(rt::Event& e);
// Runs on changes made by code too, which reset_search_on_focus relies on to bring the tree back.
void search_text_changed(rt::Event& e);
// Works on the text now in the search box and sets which of the two lists is visible.
void search_channels(rt::Window& w);
void reset_search_on_focus(rt::Event& e);
// Only swaps the visibility of the two pages; it neither connects nor disconnects the chat.
void switch_left_tab(rt::Event& e);
void open_feedback_window_from_tree(rt::Event& e);

// Notices and online statistics.
void show_next_notice_message(rt::Event& e);
void slide_notice_ticker(rt::Event& e);
void resume_notice_ticker_slide(rt::Event& e);
void refresh_online_stats_tick(rt::Event& e);
void start_online_stats_thread(rt::Event& e);
std::string parse_counter_page(const std::string& page);
// True while a statistics refresh runs (tests).
bool online_stats_running();

// Chat page.
void send_chat_message(rt::Event& e);
// Adds the delivery and a line break, then caps the display at 4 MiB by dropping the oldest lines.
// The cap must follow the append, or the display could stay over the limit until the next
// delivery.
void append_received_chat_text(rt::Event& e);
// The whole delivery is taken as the count without parsing: 12 is shown as 当前在线：12人.
void show_online_count(rt::Event& e);
// Empties the display only; the connection stays and later deliveries are appended as before.
void clear_chat_display(rt::Event& e);
// Disables the display and swaps the two toggle buttons. unlock_chat_display reverses all three
// changes, so a change to one needs the same change in the other.
void lock_chat_display(rt::Event& e);
void unlock_chat_display(rt::Event& e);
// The address comes from the product_site_root setting at the time of the click.
void open_official_site_from_chat(rt::Event& e);

// Window ends and the clock.
void quit_on_main_window_close(rt::Event& e);
void restore_normal_layout(rt::Event& e);
void destroy_main_window_from_button(rt::Event& e);
void update_clock_label(rt::Event& e);

// The channel player (play-state display, bar, panel, play menu).
void show_player_state(rt::Event& e);
void player_event_noop(rt::Event& e);
void enter_full_screen(rt::Event& e);
void full_screen_from_small_button(rt::Event& e);
void full_screen_from_menu(rt::Event& e);
void stop_from_bar_button(rt::Event& e);
void stop_from_menu(rt::Event& e);
void stop_from_secondary_panel(rt::Event& e);
void open_cd_tray(rt::Event& e);
void close_cd_tray(rt::Event& e);
void choose_and_play_local_file(rt::Window& w);
void play_file_from_menu(rt::Event& e);
void play_file_from_bar(rt::Event& e);
void play_file_from_bottom_button(rt::Event& e);
void apply_volume_bar(rt::Event& e);
void mute_from_bar_button(rt::Event& e);
void unmute_from_bar_button(rt::Event& e);
void mute_from_menu(rt::Event& e);
void apply_secondary_volume_bar(rt::Event& e);
void mute_from_secondary_panel(rt::Event& e);
void unmute_from_secondary_panel(rt::Event& e);

// Menus, header buttons, tray, openers and exits.
void popup_file_menu(rt::Event& e);
void popup_play_menu(rt::Event& e);
void popup_tools_menu(rt::Event& e);
void popup_service_menu(rt::Event& e);
void popup_info_menu(rt::Event& e);
void popup_file_menu_at_mouse(rt::Event& e);
void open_url_dialog(rt::Event& e);
void open_feedback_window_with_notice(rt::Event& e);
void open_feedback_window_from_button(rt::Event& e);
void open_feedback_window_from_menu(rt::Event& e);
void open_upgrade_window_from_menu(rt::Event& e);
void open_version_check_window(rt::Event& e);
void open_official_chat_room_from_menu(rt::Event& e);
void open_official_chat_room_from_button(rt::Event& e);
void open_recharge_window_from_service_menu(rt::Event& e);
void open_recharge_window_from_info_menu(rt::Event& e);
void open_about_window_from_menu(rt::Event& e);
void open_about_window_from_tray(rt::Event& e);
void open_profile_window(rt::Event& e);
void open_renewal_window_from_menu(rt::Event& e);
void open_cinema_page(rt::Event& e);
void open_official_site_from_menu(rt::Event& e);
void open_community_page(rt::Event& e);
void open_games_page(rt::Event& e);
void open_registration_page(rt::Event& e);
void open_change_password_page(rt::Event& e);
void open_recharge_page(rt::Event& e);
void exit_from_menu(rt::Event& e);
void exit_from_button(rt::Event& e);
void exit_from_tray_menu(rt::Event& e);
void restart_for_login(rt::Event& e);
void set_always_on_top(rt::Event& e);
void clear_always_on_top(rt::Event& e);
void handle_tray_event(rt::Event& e);
void upgrade_member_menu_noop(rt::Event& e);
void change_password_menu_noop(rt::Event& e);
void corner_button_noop(rt::Event& e);
void file_button_char_input_noop(rt::Event& e);

// URL dialog, about window (registered with the menus).
void register_dialog_routines();
// Must run when the dialog is created, since it puts the OK button in its disabled starting state.
void init_url_dialog(rt::Event& e);
void enable_url_dialog_ok(rt::Event& e);
// Closes the dialog whether or not there is a player to take the address, whereas
// browse_media_file closes it only after setting a new file.
void play_entered_url(rt::Event& e);
void close_url_dialog(rt::Event& e);
void browse_media_file(rt::Event& e);
// Fetches the same picture that the login window shows, again from the service.
void load_about_banner(rt::Event& e);
void close_about_window(rt::Event& e);

}  // namespace live_tv
