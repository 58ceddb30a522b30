#pragma once
// libcurl is loaded at run time, not linked: its chain of TLS, Kerberos and
// LDAP libraries costs the loader more than Qt itself. The curl_* entry points
// the program calls are defined in curl_library.cpp and forward to it.
// The first curl call loads it (platform::prepare_http_session starts that early).
