#pragma once
// One HTTP session for the whole program: both request forms and every thread
// share its cookies (in memory only) and DNS cache; each request has its own connection.
#include <cstddef>
#include <string>
#include "platform/text.h"

namespace platform {

struct HttpLimits {
  long connect_timeout_ms = 5000;
  long total_timeout_ms = 15000;
  std::size_t max_reply_bytes = 16 * 1024 * 1024;
};

// Set before the first request (tests lower them); thread-safe.
void set_http_limits(const HttpLimits& limits);
HttpLimits http_limits();

// A GET of the whole resource in the shared session. Redirects are followed.
// Any failure (no connection, time-out, reply over the cap) gives empty bytes.
// `url` is UTF-8; non-ASCII bytes and blanks are sent percent-encoded from GBK.
Bytes http_get(const std::string& url);

// The address as http_get sends it: GBK, with bytes >= 0x80, blanks and control
// bytes percent-encoded (upper-case hex); every other byte left as written.
std::string request_url(const std::string& url);

// Forgets every cookie of the shared session (tests start each case afresh).
void reset_http_session();

}  // namespace platform
