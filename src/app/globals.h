#pragma once
// The program's global state, in the fixed order that init_globals builds and
// release_globals releases it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/download/download.h"
#include "platform/xmlhttp.h"
#include "service/service.h"

namespace app {

using Texts = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Objects of later subsystems; held, never owned twice.
class PlayerSettings;
class PlayerControls;

// The download records and objects (the record's defaults come with its constructor).
using TransferParams = platform::TransferParams;
using DownloadObject = platform::DownloadObject;

TransferParams default_transfer_params();

using service::ReplyVariant;

struct ProcessEntry {
  std::uint32_t dwSize = 0, cntUsage = 0, th32ProcessID = 0, th32DefaultHeapID = 0, th32ModuleID = 0,
                cntThreads = 0, th32ParentProcessID = 0, pcPriClassBase = 0, dwFlags = 0;
  std::array<char, 260> szExeFile{};
};

struct Globals {
  float latest_program_version = 0;
  float program_version = 1.7f;
  Texts login_ticker_messages{""};
  std::int32_t upgrade_ticker_index = 0;
  Texts upgrade_ticker_messages{""};
  std::string download_url;
  std::string download_target_path;
  Texts download_path_parts;
  TransferParams download_params;
  std::shared_ptr<DownloadObject> download_object;
  std::int64_t download_total_size = 0;
  std::int32_t login_ticker_index = 0;
  std::string service_base_url;
  std::unique_ptr<platform::XmlHttpRequest> http_request_object;
  std::string last_reply_text;
  std::string current_tree_item_text;
  std::shared_ptr<PlayerSettings> player_settings;
  std::int32_t renewal_days = 0;
  std::int32_t notice_ticker_index = 0;
  Texts notice_ticker_messages{""};
  std::string recording_date_text;
  std::int32_t recording_frame_count = 0;
  std::shared_ptr<PlayerControls> player_controls;
  std::string run_directory;
  std::int32_t default_avi_name_counter = 0;
  std::string server_db_version;
  std::string local_db_version;
  float login_count = 0;
  std::int32_t db_progress_window_id = 0;
  std::int32_t db_progress_bar_id = 0;
  std::string db_download_path;
  TransferParams db_download_params;
  std::shared_ptr<DownloadObject> db_download_object;
  std::int64_t db_download_total_size = 0;
  std::int64_t db_download_done = 0;
  std::string profile_account_name;
  ReplyVariant http_reply_body{std::int32_t{0}};
  Bytes http_reply_bytes;
  std::string saved_password_text;
  std::string member_type;
  std::int32_t renewal_pay_method = 0;
  std::string renewal_reply;
  Texts vod_part_addresses;
  std::int64_t plugin_download_start_ms = 0;
  ProcessEntry process_entry;
  std::int32_t process_snapshot = 0;
  std::string process_name;
  std::int32_t process_handle = 0;
  std::string password_window_account;
};

// The request object's and last reply's holders in the globals.
service::RequestHolders request_holders();

void init_globals();
void release_globals();
Globals& globals();
bool globals_live();
// How many times release_globals has freed the state in this process (tests).
int globals_release_count();
void reset_globals_release_count();

}  // namespace app
