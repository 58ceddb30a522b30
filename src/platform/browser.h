#pragma once
#include <string>

namespace platform {

// Hands an address to the system's web browser (xdg-open, argument vector, no shell).
void open_in_system_browser(const std::string& url);

}  // namespace platform
