/*
 * Stands in for a real web view: a navigation reads a local page from disk, or nothing for other
 * addresses, and appends the outcome to a list. The installer gives units of both web kinds such
 * an engine, and web_loads finds it again through the unit and returns a copy of its list.
 */
#include "runtime/headless/web_recorder.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include "runtime/services.h"
#include "runtime/web_units.h"

namespace rt::headless {
namespace {

// A local path: no scheme, or file:. A one-letter scheme is a drive letter.
std::string local_path(const std::string& address) {
  auto colon = address.find(':');
  if (colon == std::string::npos || colon < 2) return address;
  std::string scheme = address.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // An empty path tells navigate there is nothing to open; the load is still recorded, with found
  // false.
  if (scheme != "file") return {};
  std::string rest = address.substr(colon + 1);
  if (rest.rfind("//", 0) == 0) rest = rest.substr(2);
  return rest;
}

class Recorder : public WebEngine {
 public:
  explicit Recorder(Kind kind) : WebEngine(kind) {}
  void navigate(const std::string& address) override {
    WebLoad load;
    load.address = address;
    std::string path = local_path(address);
    if (!path.empty()) {
      std::ifstream in(path, std::ios::binary);
      if (in) {
        load.text.assign(std::istreambuf_iterator<char>(in), {});
        load.found = true;
      }
    }
    loads.push_back(std::move(load));
  }
  std::vector<WebLoad> loads;
};

}  // namespace

void install_web_recorder(Services& runtime) {
  for (Kind k : {Kind::web_browser, Kind::hypertext_view})
    runtime.set_engine_factory(k, [](Unit& u) { return std::make_unique<Recorder>(u.kind()); });
}

std::vector<WebLoad> web_loads(Unit& view) {
  // The kind is tested first, so engine() is asked for web units only.
  auto* r = is_web_kind(view.kind()) ? dynamic_cast<Recorder*>(engine(view)) : nullptr;
  return r ? r->loads : std::vector<WebLoad>{};
}

}  // namespace rt::headless
