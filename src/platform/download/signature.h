#pragma once
// Installers are started only when their Authenticode signature verifies against the
// trusted signer certificate (setting trusted_signer_cert, a PEM file). With no such
// file configured nothing verifies.
#include <optional>
#include <string>

namespace platform {

// Runs `osslsigncode verify -in <path> -CAfile <cert>` (by argument vector, never
// through a shell; at most 20 s) and trusts its exit status alone.
bool installer_signature_ok(const std::string& path);

// Copies the installer at `path` (a regular file, not followed through a link) into a
// new folder of its own (0700) in the temporary-files folder and checks that copy: its
// path when the signature verifies, else nothing (and the copy is gone). What is
// checked is what is started: nobody else can reach the copy in between.
std::optional<std::string> verified_installer_copy(const std::string& path);

}  // namespace platform
