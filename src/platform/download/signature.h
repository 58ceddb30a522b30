#pragma once
// Installers are started only when their Authenticode signature verifies against the
// trusted signer certificate (setting trusted_signer_cert, a PEM file). With no such
// file configured nothing verifies.
#include <string>

namespace platform {

// Runs `osslsigncode verify -in <path> -CAfile <cert>` (by argument vector, never
// through a shell; at most 20 s) and trusts its exit status alone.
bool installer_signature_ok(const std::string& path);

}  // namespace platform
