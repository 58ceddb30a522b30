#pragma once
// One HTTP session for the whole program: both request forms and every thread
// share its cookies (in memory only) and DNS cache; each request has its own connection.
#include <cstddef>
#include <string>
#include "platform/text.h"

namespace platform {

struct HttpLimits {
  long connect_timeout_ms = 5000;
  long total_timeout_ms = 15000;  // the longest any read may take
  std::size_t max_reply_bytes = 16 * 1024 * 1024;
  // After a read to a server timed out, reads to it fail at once for this long;
  // then one read at a time probes it, and any reply ends the back-off.
  long backoff_ms = 20000;
  // A read that gets fewer than 100 bytes a second for this long has stalled
  // (whole seconds; a silent or trickling server counts as timed out).
  long stall_ms = 2000;
};

// How long one read may keep its caller waiting.
struct HttpWait {
  long timeout_ms = 0;      // the whole read; 0 or more than the limits' total: their total
  bool stall_check = true;  // end a stalled read (limits' stall_ms) as timed out
  // Sent even to a server in its back-off: a request a person's press sends. The
  // back-off spares the program's own repeated reads; a person's action is never
  // dropped unsent. A reply ends the back-off, a time-out renews it.
  bool past_backoff = false;
};

// Set before the first request (tests lower them); thread-safe.
void set_http_limits(const HttpLimits& limits);
HttpLimits http_limits();

// A GET of the whole resource in the shared session. Redirects are followed.
// Any failure (no connection, time-out, a status other than 2xx, reply over the
// cap, a server in its back-off unless `wait.past_backoff`) gives empty bytes.
// `url` is UTF-8; non-ASCII bytes and blanks are sent percent-encoded from GBK.
Bytes http_get(const std::string& url, const HttpWait& wait = {});

// The address as http_get sends it: GBK, with bytes >= 0x80, blanks and control
// bytes percent-encoded (upper-case hex); every other byte left as written.
std::string request_url(const std::string& url);

// Loads and sets up libcurl and its TLS library on a worker thread and returns
// at once; the first request waits for what of it is still running.
void prepare_http_session();

// Forgets every cookie of the shared session and every server's back-off (tests
// start each case afresh).
void reset_http_session();

}  // namespace platform
