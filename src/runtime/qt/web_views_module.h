#pragma once
// What the web views module (zolva_web_views.so, on Qt WebEngine) gives the
// executable, which loads it when the first web unit is made: WebEngine and
// Chromium cost the loader more than the whole login window. No Qt header.
#include <memory>

#include "runtime/engine.h"
#include "runtime/model.h"

class QWidget;

namespace rt::qt {

struct WebViewsModule {
  QWidget* (*make_view)(QWidget* parent, Unit& unit);  // a WebView playing film pages with libmpv
  std::unique_ptr<Engine> (*make_engine)(Unit& unit);  // navigations load the unit's view
};

// The module's one entry point, looked up by this name.
inline constexpr const char* web_views_module_entry = "zolva_web_views_module";
using WebViewsModuleEntry = const WebViewsModule* (*)();

}  // namespace rt::qt
