#pragma once
// libcurl is loaded at run time, not linked: its chain of TLS, Kerberos and
// LDAP libraries costs the loader more than Qt itself. The curl_* entry points
// the program calls are defined in curl_library.cpp and forward to it.

namespace platform {

// Starts loading libcurl on a worker thread and returns at once; the first
// curl call waits for that load (or loads it itself when none was started).
void preload_curl_library();

}  // namespace platform
