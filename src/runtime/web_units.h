#pragma once
// Web-browser and hypertext-view units and the engine that shows pages behind each.
//
// A navigation writes the unit's "address" (what was asked for last) and hands it to
// the unit's engine, made on first use by the kind's factory: Qt WebEngine in real
// windows, a recorder in the headless back end. Without a factory a unit only keeps
// its address. Visibility and size are the unit's own, as with every unit.
#include <string>

#include "runtime/engine.h"
#include "runtime/model.h"

namespace rt {

class WebEngine : public Engine {
 public:
  explicit WebEngine(Kind kind) : Engine(kind) {}
  // An address with a scheme (http:, file:, about:) as it is; anything else a local file.
  virtual void navigate(const std::string& address) = 0;
};

bool is_web_kind(Kind kind);
// The unit's engine, made now when there is a factory; null otherwise or for another kind.
WebEngine* web_engine(Unit& view);
void web_navigate(Unit& view, const std::string& address);

}  // namespace rt
