#pragma once
// The program's settings: one plain file "zolva.conf" in the program folder,
// "key = value" lines (UTF-8, '#' starts a comment). Missing keys take built-in
// defaults that point at the local stand-in service, so no file is needed.
#include <cstdint>
#include <map>
#include <string>

namespace platform {

// Known keys:
//   service_base_url, product_site_root, chat_host, settings_file_password,
//   admin_contact, chat_group_number, vendor_download_url, vendor_download_page,
//   web_popup_page, trusted_signer_cert, windows_directory,
//   http_connect_timeout_ms, http_total_timeout_ms, http_max_reply_bytes,
//   download_password, download_stall_timeout_ms
// A line whose first non-blank is '#' is a comment; a '#' inside a value is kept.
std::string setting(const std::string& key);

// A positive whole number from a setting, read the same in every locale: the
// fallback when the setting is missing, not a plain decimal number, or not
// positive; at most `max` (a longer number is clamped, never an error).
std::int64_t positive_setting(const std::string& key, std::int64_t fallback, std::int64_t max);

// Reads program folder + "/zolva.conf" again (called lazily on first use).
void reload_settings();
// Tests: override one value for this process.
void set_setting(const std::string& key, const std::string& value);
std::map<std::string, std::string> setting_defaults();

}  // namespace platform
