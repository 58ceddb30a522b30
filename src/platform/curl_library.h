#pragma once
// libcurl is loaded at run time, not linked: its chain of TLS, Kerberos and
// LDAP libraries costs the loader more than Qt itself. The curl_* entry points
// the program calls are defined in curl_library.cpp and forward to it.
// The first curl call loads it (platform::prepare_http_session starts that early).

namespace platform {

// GnuTLS comes with libcurl's own dependencies (librtmp, libldap) but serves none
// of the protocols we allow, and starts itself in its constructor: close to 1 MB
// before the login window's first paint. defer_gnutls_start, called before any
// thread exists, sets GNUTLS_NO_IMPLICIT_INIT for this process (not when the user
// set it already); start_deferred_gnutls, once the first window is on the screen,
// starts it on a thread of its own, so that every later user finds it started as
// before. Programs we start do not inherit the variable.
void defer_gnutls_start();
void start_deferred_gnutls();
// Whether `entry` ("NAME=value") is the environment entry defer_gnutls_start added.
bool is_own_environment_entry(const char* entry);

}  // namespace platform
