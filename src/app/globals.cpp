#include "app/globals.h"

#include <stdexcept>

#include "platform/config.h"

namespace app {
namespace {
std::unique_ptr<Globals> state;
int release_count = 0;

void release_params(TransferParams& p) {
  p.url.clear();
  p.local_file.clear();
  p.user_name.clear();
  p.password.clear();
  p.proxy.clear();
  p.file_types.clear();
  p.headers.reset();
  p.message_routine = nullptr;
  p.event_routine = nullptr;
}
}  // namespace

TransferParams default_transfer_params() { return TransferParams(); }

void init_globals() {
  state = std::make_unique<Globals>();
  state->download_params = default_transfer_params();
  state->db_download_params = default_transfer_params();
}

Globals& globals() {
  if (!state) throw std::logic_error("global state used before init_globals or after release_globals");
  return *state;
}

bool globals_live() { return state != nullptr; }

void release_globals() {
  if (!state) return;
  Globals& g = *state;
  // The table's order: texts, lists, records and objects each in their turn.
  g.login_ticker_messages.clear();
  g.upgrade_ticker_messages.clear();
  g.download_url.clear();
  g.download_target_path.clear();
  g.download_path_parts.clear();
  release_params(g.download_params);
  g.download_object.reset();  // a running transfer ends with its object
  g.service_base_url.clear();
  g.http_request_object.reset();
  g.last_reply_text.clear();
  g.current_tree_item_text.clear();
  g.player_settings.reset();
  g.notice_ticker_messages.clear();
  g.recording_date_text.clear();
  g.player_controls.reset();
  g.run_directory.clear();
  g.server_db_version.clear();
  g.local_db_version.clear();
  g.db_download_path.clear();
  release_params(g.db_download_params);
  g.db_download_object.reset();
  g.profile_account_name.clear();
  g.http_reply_body = std::int32_t{0};
  g.http_reply_bytes.clear();
  g.saved_password_text.clear();
  g.member_type.clear();
  g.renewal_reply.clear();
  g.vod_part_addresses.clear();
  g.process_entry = ProcessEntry{};
  g.process_name.clear();
  g.password_window_account.clear();
  state.reset();
  ++release_count;
}

std::string version_text(std::string text) {
  if (text.size() > version_text_max_bytes) text.clear();
  return text;
}

int globals_release_count() { return release_count; }
void reset_globals_release_count() { release_count = 0; }

service::RequestHolders request_holders() {
  auto& g = globals();
  return {g.http_request_object, g.http_reply_body, g.http_reply_bytes};
}

}  // namespace app
