#include "platform/browser.h"

#include "platform/processes.h"

namespace platform {

void open_in_system_browser(const std::string& url) {
  // A leading '-' would reach xdg-open as an option, not as an address.
  if (url.empty() || url[0] == '-') return;
  spawn_detached("xdg-open", {"xdg-open", url}, true);
}

}  // namespace platform
