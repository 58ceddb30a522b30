#include "app/owned_state.h"
#include "runtime/model.h"
#include "updates/state.h"
#include "updates/updates.h"

namespace updates {

void register_routines() {
  rt::register_routines({
      {"start_online_upgrade", start_online_upgrade},
      {"poll_upgrade_download", poll_upgrade_download},
      {"show_next_upgrade_message", show_next_upgrade_message},
      {"slide_upgrade_ticker", slide_upgrade_ticker},
      {"resume_upgrade_ticker_slide", resume_upgrade_ticker_slide},
      {"drag_upgrade_window", drag_upgrade_window},
      {"exit_on_version_caption_click", exit_on_version_caption_click},
      {"exit_from_upgrade_window", exit_from_upgrade_window},
      {"check_latest_version", check_latest_version},
      {"check_channel_database_version", check_channel_database_version},
      {"download_channel_database", download_channel_database},
      {"close_when_database_downloaded", close_when_database_downloaded},
      {"end_program_from_update_window", end_program_from_update_window},
      {"prepare_plugin_download", prepare_plugin_download},
      {"start_or_install_plugin", start_or_install_plugin},
      {"update_plugin_progress", update_plugin_progress},
      {"show_plugin_download_status", show_plugin_download_status},
      {"cancel_plugin_download", cancel_plugin_download},
  });
  app::register_release(release_state);
}

}  // namespace updates
