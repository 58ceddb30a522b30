#pragma once
// The state that several subsystems share, built by init_globals and released by
// release_globals. Each subsystem's own state lives in its own folder (app/owned_state.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/xmlhttp.h"
#include "service/service.h"

namespace app {

using Texts = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

using service::ReplyVariant;

struct Globals {
  float latest_program_version = 0;  // the login and upgrade windows
  float program_version = 1.7f;
  std::string service_base_url;  // set at sign-in, read by every window that asks the service
  std::unique_ptr<platform::XmlHttpRequest> http_request_object;
  std::string last_reply_text;
  std::string run_directory;      // the main window, its player and the recording
  std::string server_db_version;  // the main window and the database update
  std::string local_db_version;
  float login_count = 0;  // the main window's level badge and the profile
  ReplyVariant http_reply_body{std::int32_t{0}};
  Bytes http_reply_bytes;
};

// The request object's and last reply's holders in the globals.
service::RequestHolders request_holders();

// A channel-database version, from the service or the settings store: a short text.
// One longer than a version can be is no version (the empty text).
constexpr std::size_t version_text_max_bytes = 64;
std::string version_text(std::string text);

// Builds fresh state, dropping what an earlier run left (each subsystem's too).
void init_globals();
// Releases each subsystem's state (the last registered first), then the shared state.
void release_globals();
Globals& globals();
bool globals_live();
// How many times release_globals has freed the state in this process (tests).
int globals_release_count();
void reset_globals_release_count();

// The channel database's columns that its queries compare (tree, search, click):
// their comparison helps are built with the read, ahead of the first use.
inline const std::vector<std::string> channel_db_compared_columns{"分类", "列表"};

}  // namespace app
