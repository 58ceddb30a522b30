#pragma once
// The headless web views: every navigation of a web-browser or hypertext-view unit
// is recorded with the page text it loads, so tests see what a person would.
#include <string>
#include <vector>

#include "runtime/model.h"

namespace rt {
class Services;
}

namespace rt::headless {

struct WebLoad {
  std::string address;
  // A local page's bytes as they lie in the file when it is loaded; empty for
  // other addresses (nothing is fetched) and for a file that cannot be read.
  std::string text;
  bool found = false;  // the local file could be read
};

// Installs the recorder as both kinds' engine (the driver does it when it is made).
void install_web_recorder(Services& runtime);
// The unit's loads in order (GUI thread); empty when it has not navigated.
std::vector<WebLoad> web_loads(Unit& view);

}  // namespace rt::headless
