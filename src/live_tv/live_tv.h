#pragma once
// Routines of the live-TV main window.
#include <string>

#include "runtime/model.h"

namespace app {

// The channel player's settings and controls objects.
class PlayerSettings {
 public:
  explicit PlayerSettings(rt::Unit& player) : player_(&player) {}
  int volume() const;
  void set_volume(int v);
  rt::Unit& player() const { return *player_; }

 private:
  rt::Unit* player_;
};

class PlayerControls {
 public:
  explicit PlayerControls(rt::Unit& player) : player_(&player) {}
  void play();
  void stop();

 private:
  rt::Unit* player_;
};

}  // namespace app

namespace live_tv {

void register_routines();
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
// Level 1..10 reached by a login count, 0 when no threshold is passed.
int level_for_login_count(float login_count);
void connect_chat(rt::Window& w);

// Channel tree, search and choice.
void build_channel_tree(rt::Window& w);
void play_chosen_tree_channel(rt::Event& e);
void play_chosen_search_result(rt::Event& e);
void search_text_changed(rt::Event& e);
void search_channels(rt::Window& w);
void reset_search_on_focus(rt::Event& e);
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

// Window ends and the clock.
void quit_on_main_window_close(rt::Event& e);
void destroy_main_window_from_button(rt::Event& e);
void update_clock_label(rt::Event& e);

}  // namespace live_tv

namespace app {
// The session watchdog's tick.
void check_login_still_valid(rt::Event& e);
}  // namespace app
