#include "runtime/web_units.h"

namespace rt {

bool is_web_kind(Kind kind) { return kind == Kind::web_browser || kind == Kind::hypertext_view; }

WebEngine* web_engine(Unit& view) {
  if (!is_web_kind(view.kind())) return nullptr;
  // Also null when the factory's engine is not a WebEngine.
  return dynamic_cast<WebEngine*>(make_engine(view));
}

void web_navigate(Unit& view, const std::string& address) {
  if (!is_web_kind(view.kind())) return;
  view.set(prop::address, address);
  if (WebEngine* e = web_engine(view)) e->navigate(address);
}

}  // namespace rt
