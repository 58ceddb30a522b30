#pragma once
// WinINet's connection-state query, on Linux: connected when the routing table
// has a default route that is up (IPv4 or IPv6).
#include <cstdint>

namespace platform {
// Returns 1 when connected, 0 otherwise; flags and name are cleared, as nothing reads them.
int InternetGetConnectedStateEx(std::uint32_t* flags, char* connection_name, std::uint32_t name_length,
                                std::uint32_t reserved);
}  // namespace platform
