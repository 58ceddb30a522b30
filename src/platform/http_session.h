#pragma once
// For facilities of our own that drive libcurl themselves (the download objects):
// an easy handle that belongs to the one shared session, so the signed-in cookies and
// the kept connections go with it.
#include <curl/curl.h>

namespace platform {

// A new easy handle joined to the shared session, cookie engine on, no signals.
// The caller sets its own options and cleans it up; nullptr when curl has no memory.
CURL* new_session_handle();

}  // namespace platform
