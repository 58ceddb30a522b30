// The libcurl entry points the program uses (http.cpp, the download objects), forwarding to libcurl.so.4 loaded
// on first use. A curl function used anywhere else needs its line here (the
// link fails until it has one).
#include "platform/curl_library.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/shared_library.h"

namespace platform {
namespace {

// Holds the real libcurl addresses. The global curl_ names are defined below as forwarders, so the
// library's own functions are reached only through these pointers. Taking each type from curl's
// header keeps a pointer and its forwarder in step. A new function needs a field here, a binding
// in load() and a forwarder.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
};

const CurlLibrary* load() {
  // RTLD_NOW makes an unresolved symbol fail the load here instead of at some later call, and
  // RTLD_LOCAL keeps the library's symbols from serving lookups by other modules.
  void* handle = open_first_library({"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"},
                                    RTLD_NOW | RTLD_LOCAL | own_dependencies_first);
  if (!handle) return nullptr;
  static CurlLibrary lib;
  // The chain stops at the first entry that can't be bound. The table may then be partly filled,
  // but it is never handed out, so a library lacking one function counts as no library at all.
  const bool ok = bind_entry(handle, "curl_global_init", lib.global_init) &&
                  bind_entry(handle, "curl_easy_init", lib.easy_init) &&
                  bind_entry(handle, "curl_easy_setopt", lib.easy_setopt) &&
                  bind_entry(handle, "curl_easy_perform", lib.easy_perform) &&
                  bind_entry(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
                  bind_entry(handle, "curl_easy_cleanup", lib.easy_cleanup) &&
                  bind_entry(handle, "curl_share_init", lib.share_init) &&
                  bind_entry(handle, "curl_share_setopt", lib.share_setopt) &&
                  bind_entry(handle, "curl_easy_strerror", lib.easy_strerror) &&
                  bind_entry(handle, "curl_multi_init", lib.multi_init) &&
                  bind_entry(handle, "curl_multi_add_handle", lib.multi_add_handle) &&
                  bind_entry(handle, "curl_multi_remove_handle", lib.multi_remove_handle) &&
                  bind_entry(handle, "curl_multi_perform", lib.multi_perform) &&
                  bind_entry(handle, "curl_multi_poll", lib.multi_poll) &&
                  bind_entry(handle, "curl_multi_wakeup", lib.multi_wakeup) &&
                  bind_entry(handle, "curl_multi_info_read", lib.multi_info_read) &&
                  bind_entry(handle, "curl_multi_cleanup", lib.multi_cleanup);
  return ok ? &lib : nullptr;  // the handle stays open for the whole run
}

std::once_flag g_once;
const CurlLibrary* g_lib = nullptr;

const CurlLibrary* curl() {
  // The result of the first attempt is final: after a failed load g_lib stays null and later calls
  // don't try again. Threads arriving during the load wait for it, so the plain pointer can be
  // read without a lock.
  std::call_once(g_once, [] { g_lib = load(); });
  return g_lib;
}

constexpr const char gnutls_switch[] = "GNUTLS_NO_IMPLICIT_INIT";
constexpr const char gnutls_switch_entry[] = "GNUTLS_NO_IMPLICIT_INIT=1";
std::atomic<bool> g_gnutls_deferred{false};

}  // namespace

void defer_gnutls_start() {
  if (g_gnutls_deferred || std::getenv(gnutls_switch)) return;
  g_gnutls_deferred = setenv(gnutls_switch, "1", 0) == 0;
}

void start_deferred_gnutls() {
  if (!g_gnutls_deferred) return;
  std::thread([] {
    curl();  // its loading brings GnuTLS in, or not at all
    void* handle = dlopen("libgnutls.so.30", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle) return;
    int (*global_init)() = nullptr;
    if (bind_entry(handle, "gnutls_global_init", global_init)) global_init();
    dlclose(handle);  // libcurl's chain holds it
  }).detach();
}

bool is_own_environment_entry(const char* entry) {
  return g_gnutls_deferred && std::strcmp(entry, gnutls_switch_entry) == 0;
}

}  // namespace platform

using platform::curl;

extern "C" {

// Without the library, this and the other forwarders return an error code or null in curl's own
// types, so callers handle it like an ordinary curl failure.
CURLcode curl_global_init(long flags) { return curl() ? curl()->global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return curl() ? curl()->easy_init() : nullptr; }

// The variable argument is read by the option's type, as curl's own headers
// number them: longs, then pointers (objects and functions), then curl_off_t,
// then blob pointers.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (!curl()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  // Option numbers are grouped by type in steps of 10000. CURLOPT_TIMEOUT_MS (155) is read as a
  // long, CURLOPT_URL (10002) and CURLOPT_WRITEFUNCTION (20011) as pointers, and
  // CURLOPT_INFILESIZE_LARGE (30115) as curl_off_t.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    // The caller must pass a real long, such as 1L; reading a plain int as long is undefined.
    rc = curl()->easy_setopt(handle, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    rc = curl()->easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    // Function pointers pass through void* as well, which works because both have the same form on
    // Linux.
    rc = curl()->easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

CURLcode curl_easy_perform(CURL* handle) { return curl() ? curl()->easy_perform(handle) : CURLE_FAILED_INIT; }

// Every kind of information is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (!curl()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  const CURLcode rc = curl()->easy_getinfo(handle, info, va_arg(args, void*));
  va_end(args);
  return rc;
}

void curl_easy_cleanup(CURL* handle) {
  // With no library there can be no handle from curl_easy_init, so there is nothing to free.
  if (curl()) curl()->easy_cleanup(handle);
}

CURLSH* curl_share_init() { return curl() ? curl()->share_init() : nullptr; }

// SHARE and UNSHARE take an int; the others a pointer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  if (!curl()) return CURLSHE_NOT_BUILT_IN;
  va_list args;
  va_start(args, option);
  CURLSHcode rc;
  // These two carry a curl_lock_data value, an enum that travels as an int; the lock callbacks and
  // their user data are pointers.
  if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
    rc = curl()->share_setopt(share, option, va_arg(args, int));
  } else {
    rc = curl()->share_setopt(share, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

// Gives a text even without the library, so code that reports a CURLE_FAILED_INIT from above still
// has a message to show.
const char* curl_easy_strerror(CURLcode code) { return curl() ? curl()->easy_strerror(code) : "libcurl not loaded"; }

CURLM* curl_multi_init() { return curl() ? curl()->multi_init() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  return curl() ? curl()->multi_add_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  return curl() ? curl()->multi_remove_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  // When the library is missing, running is left unwritten, so the return code has to be checked
  // before the count is used.
  return curl() ? curl()->multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms,
                          int* numfds) {
  // The error comes back at once, without waiting for timeout_ms; a loop that ignores it would
  // spin.
  return curl() ? curl()->multi_poll(multi, extra_fds, extra_nfds, timeout_ms, numfds) : CURLM_INTERNAL_ERROR;
}

// This may be called from a different thread than the one waiting in curl_multi_poll; the one-time
// load in curl() allows for that.
CURLMcode curl_multi_wakeup(CURLM* multi) { return curl() ? curl()->multi_wakeup(multi) : CURLM_INTERNAL_ERROR; }

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  // Null also means that no message is waiting, so a draining loop simply ends when the library is
  // missing; queued is then not written.
  return curl() ? curl()->multi_info_read(multi, queued) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) { return curl() ? curl()->multi_cleanup(multi) : CURLM_INTERNAL_ERROR; }

}  // extern "C"
