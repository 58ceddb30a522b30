#include "app/owned_state.h"
#include "live_tv/live_tv.h"
#include "live_tv/state.h"
#include "runtime/model.h"

namespace live_tv {

void register_routines() {
  rt::register_routines({
      {"init_main_window", init_main_window},
      {"show_main_window", show_main_window},
      {"play_chosen_tree_channel", play_chosen_tree_channel},
      {"play_chosen_search_result", play_chosen_search_result},
      {"search_text_changed", search_text_changed},
      {"reset_search_on_focus", reset_search_on_focus},
      {"switch_left_tab", switch_left_tab},
      {"open_feedback_window_from_tree", open_feedback_window_from_tree},
      {"show_next_notice_message", show_next_notice_message},
      {"slide_notice_ticker", slide_notice_ticker},
      {"resume_notice_ticker_slide", resume_notice_ticker_slide},
      {"refresh_online_stats_tick", refresh_online_stats_tick},
      {"start_online_stats_thread", start_online_stats_thread},
      {"quit_on_main_window_close", quit_on_main_window_close},
      {"restore_normal_layout", restore_normal_layout},
      {"destroy_main_window_from_button", destroy_main_window_from_button},
      {"update_clock_label", update_clock_label},
  });
  app::register_release(release_state);
  register_chat_routines();
  register_player_routines();
  register_menu_routines();
}

}  // namespace live_tv
