#include "platform/http.h"

#include <curl/curl.h>

#include "platform/curl_library.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "platform/config.h"
#include "platform/http_session.h"

namespace platform {
namespace {

// The one session: a share that every easy handle joins. Never destroyed, so a
// thread still running at exit cannot touch a released share.
struct Session {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<Session*>(user)->locks[data].lock();
}
void unlock_cb(CURL*, curl_lock_data data, void* user) { static_cast<Session*>(user)->locks[data].unlock(); }

Session* session() {
  static Session* s = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto* session = new Session;
    session->share = curl_share_init();
    curl_share_setopt(session->share, CURLSHOPT_LOCKFUNC, lock_cb);
    curl_share_setopt(session->share, CURLSHOPT_UNLOCKFUNC, unlock_cb);
    curl_share_setopt(session->share, CURLSHOPT_USERDATA, session);
    curl_share_setopt(session->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(session->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    // Cookies and DNS only: libcurl documents a shared connection cache (and TLS
    // sessions with it) as unsafe across threads.
    return session;
  }();
  return s;
}

constexpr long stall_bytes_per_second = 100;

std::mutex limits_mutex;
bool limits_set = false;
HttpLimits limits_value;

// Servers that timed out lately, by "scheme://host:port" as written in the address.
// A read never waits on a server that has just timed out: every read of the
// program is synchronous, and most block the GUI thread.
using Clock = std::chrono::steady_clock;
struct Server {
  bool down = false;
  bool probing = false;  // one read is finding out whether it is back
  Clock::time_point quiet_until;
};
// Never destroyed, like the session: a worker thread may still read at exit.
struct Servers {
  std::mutex mutex;
  std::map<std::string, Server> by_name;
};
Servers& servers() {
  static auto* s = new Servers;
  return *s;
}

std::string server_of(const std::string& url) {
  std::size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::size_t end = url.find_first_of("/?#", start);
  std::string key = url.substr(0, end);
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  return key;
}

enum class Admit { go, probe, refuse };

Admit admit(const std::string& server) {
  Servers& all = servers();
  std::lock_guard lock(all.mutex);
  auto it = all.by_name.find(server);
  if (it == all.by_name.end() || !it->second.down) return Admit::go;
  Server& s = it->second;
  if (s.probing || Clock::now() < s.quiet_until) return Admit::refuse;
  s.probing = true;
  return Admit::probe;
}

// `answered`: a whole HTTP reply came (of any status), or one over the cap;
// `timed_out`: connect, stall or total time-out.
void settle(const std::string& server, Admit how, bool answered, bool timed_out, long backoff_ms) {
  Servers& all = servers();
  std::lock_guard lock(all.mutex);
  if (answered) {
    all.by_name.erase(server);
    return;
  }
  auto it = all.by_name.find(server);
  if (it == all.by_name.end()) {
    if (!timed_out) return;
    it = all.by_name.emplace(server, Server{}).first;
  }
  Server& s = it->second;
  if (how == Admit::probe) s.probing = false;
  // A probe that failed in any way, or any read that timed out, starts a back-off.
  if (timed_out || how == Admit::probe) {
    s.down = true;
    s.quiet_until = Clock::now() + std::chrono::milliseconds(backoff_ms);
  }
}

struct Reply {
  Bytes data;
  std::size_t cap = 0;
};

size_t on_data(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* r = static_cast<Reply*>(user);
  size_t n = size * nmemb;
  if (n > r->cap - r->data.size()) return 0;  // over the cap: abort the transfer
  size_t need = r->data.size() + n;
  if (need > r->data.capacity()) r->data.reserve(std::min(r->cap, std::max(need, r->data.capacity() * 2)));
  r->data.insert(r->data.end(), ptr, ptr + n);
  return n;
}

}  // namespace

CURL* new_session_handle() {
  CURL* h = curl_easy_init();
  if (!h) return nullptr;
  curl_easy_setopt(h, CURLOPT_SHARE, session()->share);
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  return h;
}

void set_http_limits(const HttpLimits& limits) {
  std::lock_guard lock(limits_mutex);
  limits_value = limits;
  limits_set = true;
}

HttpLimits http_limits() {
  std::lock_guard lock(limits_mutex);
  if (!limits_set) {
    HttpLimits d;
    constexpr std::int64_t longest_ms = std::numeric_limits<std::int32_t>::max();
    limits_value.connect_timeout_ms =
        static_cast<long>(positive_setting("http_connect_timeout_ms", d.connect_timeout_ms, longest_ms));
    limits_value.total_timeout_ms =
        static_cast<long>(positive_setting("http_total_timeout_ms", d.total_timeout_ms, longest_ms));
    limits_value.max_reply_bytes = static_cast<std::size_t>(positive_setting(
        "http_max_reply_bytes", static_cast<std::int64_t>(d.max_reply_bytes), std::int64_t{1} << 40));
    limits_value.backoff_ms = static_cast<long>(positive_setting("http_backoff_ms", d.backoff_ms, longest_ms));
    limits_set = true;
  }
  return limits_value;
}

std::string request_url(const std::string& url) {
  static const char hex[] = "0123456789ABCDEF";
  std::string gbk = gbk_from_utf8(url);
  std::string out;
  out.reserve(gbk.size() * 3);
  for (unsigned char c : gbk) {
    if (c >= 0x80 || c <= 0x20 || c == 0x7F) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

Bytes http_get(const std::string& url, const HttpWait& wait) {
  if (url.empty()) return {};
  HttpLimits lim = http_limits();
  std::string target = request_url(url);
  const std::string server = server_of(target);
  Admit how = admit(server);
  if (how == Admit::refuse) {
    if (!wait.past_backoff) return {};
    how = Admit::go;
  }
  CURL* h = new_session_handle();
  if (!h) {
    settle(server, how, false, false, lim.backoff_ms);
    return {};
  }
  const long total_ms =
      wait.timeout_ms > 0 ? std::min(wait.timeout_ms, lim.total_timeout_ms) : lim.total_timeout_ms;
  Reply reply;
  reply.cap = lim.max_reply_bytes;

  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);  // paths go out as written ("//User.Asp")
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(lim.connect_timeout_ms, total_ms));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, total_ms);
  if (wait.stall_check) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, stall_bytes_per_second);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (lim.stall_ms + 999) / 1000));
  }
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(lim.max_reply_bytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);
  // A status line that came before a time-out (a trickle) is no answer.
  const bool timed_out = rc == CURLE_OPERATION_TIMEDOUT;
  settle(server, how, !timed_out && status > 0, timed_out, lim.backoff_ms);
  // An error page is no reply: its text must never pass a phrase test or reach a label.
  if (rc != CURLE_OK || status < 200 || status > 299) return {};
  return std::move(reply.data);
}

void prepare_http_session() {
  defer_gnutls_start();
  std::thread([] {
    if (CURL* h = new_session_handle()) curl_easy_cleanup(h);
    request_url("\xe4\xb8\xad");  // and the converter for addresses that are not ASCII
  }).detach();
}

void reset_http_session() {
  {
    std::lock_guard lock(servers().mutex);
    servers().by_name.clear();
  }
  CURL* h = new_session_handle();
  if (!h) return;
  curl_easy_setopt(h, CURLOPT_COOKIELIST, "ALL");
  curl_easy_cleanup(h);
}

}  // namespace platform
