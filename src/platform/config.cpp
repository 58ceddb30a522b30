#include "platform/config.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {
namespace {

const std::map<std::string, std::string>& defaults() {
  static const auto& d = *new const std::map<std::string, std::string>{
      {"service_base_url", "http://127.0.0.1:8610/"},
      {"product_site_root", "http://127.0.0.1:8610/site/"},
      {"chat_host", "127.0.0.1"},
      // 16 double-byte characters, 32 GBK bytes. A well-known default: an
      // installation that wants its settings files private sets its own.
      {"settings_file_password", "岚禾网络电视设置文件专用加密密码"},
      {"admin_contact", "10000"},
      {"chat_group_number", "12345678"},
      {"vendor_download_url", "http://127.0.0.1:8610/vendor/QvodSetup3.exe"},
      {"vendor_download_page", "http://127.0.0.1:8610/vendor/"},
      {"web_popup_page", "http://127.0.0.1:8610/popup.html"},
      {"trusted_signer_cert", ""},
      {"windows_directory", ""},
      {"temp_directory", ""},     // empty: $TMPDIR, $XDG_RUNTIME_DIR or /tmp
      {"desktop_directory", ""},  // empty: the XDG desktop folder
      {"http_connect_timeout_ms", "5000"},
      {"http_total_timeout_ms", "15000"},
      {"http_max_reply_bytes", "16777216"},
      {"http_backoff_ms", "20000"},
      {"download_password", "anonymous@example.com"},
      {"download_stall_timeout_ms", "30000"},  // a download that receives nothing this long fails
      // A download that receives less than this many bytes a second over this many seconds fails.
      {"download_low_speed_bytes_per_second", "100"},
      {"download_low_speed_seconds", "30"},
      {"download_max_bytes", "4294967296"},  // a larger download (announced or received) fails
      {"chat_connect_timeout_ms", "3000"},
      {"route_table_file", ""},
      {"route6_table_file", ""},
  };
  return d;
}

// The flag and both maps are read or changed only while the mutex is held.
struct Store {
  std::shared_mutex mutex;
  bool loaded = false;
  std::map<std::string, std::string> from_file;
  std::map<std::string, std::string> overrides;
};

// Never destroyed: a worker thread still running at exit may read a setting.
Store& store() {
  static auto* s = new Store;
  return *s;
}

// Carriage returns are trimmed too, so a file with CRLF line ends yields the same keys and values.
std::string trim_ws(const std::string& s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// "key = value" lines; a line whose first non-blank is '#' is a comment. A '#'
// later in a line belongs to the value (addresses and passwords may hold one).
std::map<std::string, std::string> parse(std::istream& in) {
  std::map<std::string, std::string> out;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // A UTF-8 byte order mark would otherwise become part of the first key, and lookups of that
    // key would miss it.
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    std::string t = trim_ws(line);
    if (t.empty() || t[0] == '#') continue;
    auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim_ws(t.substr(0, eq));
    if (key.empty()) continue;
    // Only the first '=' splits the line: "a = b=c" gives key "a" and value "b=c". A repeated key
    // keeps its last value, and "a =" stores an empty value that hides the default.
    out[key] = trim_ws(t.substr(eq + 1));
  }
  return out;
}

// The caller holds the mutex exclusively. An unreadable file counts as an empty one, and loaded is
// set even then, so lookups don't try the file again until a reload.
void load_locked(Store& s) {
  std::string text;
  if (read_whole_file(program_folder() + path_separator + "zolva.conf", text) == ReadStatus::ok) {
    std::istringstream in(text);
    s.from_file = parse(in);
  } else {
    s.from_file.clear();
  }
  s.loaded = true;
}

}  // namespace

std::string setting(const std::string& key) {
  Store& s = store();
  {
    std::shared_lock lock(s.mutex);
    if (s.loaded) {
      if (auto it = s.overrides.find(key); it != s.overrides.end()) return it->second;
      if (auto it = s.from_file.find(key); it != s.from_file.end()) return it->second;
      auto& d = defaults();
      auto it = d.find(key);
      return it == d.end() ? std::string() : it->second;
    }
  }
  {
    // A shared lock can't be upgraded, so it was released above; another thread may have loaded
    // the file in between, hence the second check.
    std::unique_lock lock(s.mutex);
    if (!s.loaded) load_locked(s);
  }
  // Goes one level deep at most, because loaded never returns to false.
  return setting(key);
}

void reload_settings() {
  Store& s = store();
  std::unique_lock lock(s.mutex);
  load_locked(s);
}

void set_setting(const std::string& key, const std::string& value) {
  Store& s = store();
  std::unique_lock lock(s.mutex);
  s.overrides[key] = value;
}

std::map<std::string, std::string> setting_defaults() { return defaults(); }

std::int64_t positive_setting(const std::string& key, std::int64_t fallback, std::int64_t max) {
  const std::string v = setting(key);
  // Signs, inner spaces and letters are refused here, so "-5" and "10s" give the fallback.
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) return fallback;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Only digits reach this point, so a number too big for 64 bits becomes max, while "0" gives the
  // fallback. The fallback itself is not limited to max.
  if (ec == std::errc::result_out_of_range) return max;
  if (ec != std::errc() || end != v.data() + v.size() || n <= 0) return fallback;
  return std::min(n, max);
}

}  // namespace platform
