#pragma once
// The update windows' own state: the upgrade and plugin downloads (one shared record)
// and the channel-database download.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/download/download.h"

namespace updates {

struct State {
  // A running transfer ends with its object, and members go in reverse order: the
  // upgrade or plugin download ends before the database download, as it always has.
  std::int32_t db_progress_window_id = 0;
  std::int32_t db_progress_bar_id = 0;
  std::string db_download_path;
  platform::TransferParams db_download_params;
  std::shared_ptr<platform::DownloadObject> db_download_object;
  std::int64_t db_download_total_size = 0;
  std::int64_t db_download_done = 0;
  std::int32_t upgrade_ticker_index = 0;
  std::vector<std::string> upgrade_ticker_messages{""};
  std::string download_url;
  std::string download_target_path;
  platform::TransferParams download_params;  // the upgrade's and the plugin download's
  std::shared_ptr<platform::DownloadObject> download_object;
  std::int64_t download_total_size = 0;
  std::int64_t plugin_download_start_ms = 0;
};

// The one instance, made at first use while the program's state is live.
State& state();
// Drops it; register_routines registers this with app for the end of the program.
void release_state();

}  // namespace updates
