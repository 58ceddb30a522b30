// WebEngine's process-wide switches (QtCore only) and the web units' widgets and
// engines taken from the web views module, loaded on the first web unit.
#include <dlfcn.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdio>
#include <mutex>
#include <string>

#include "runtime/qt/qt_backend.h"
#include "runtime/services.h"
#include "runtime/qt/web_units_qt.h"
#include "runtime/qt/web_views_module.h"

namespace rt::qt {

void prepare_web_engine() {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.contains("--disable-gpu")) flags += flags.isEmpty() ? "--disable-gpu" : " --disable-gpu";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  // Chromium will not start as root with its sandbox; other users keep it.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

namespace {

std::string g_module_path;
std::once_flag g_once;
const WebViewsModule* g_module = nullptr;

// Loaded once, on the GUI thread (units are made there). A module that cannot be
// loaded leaves the back end's own widgets and no engine: the window still opens.
const WebViewsModule* module() {
  std::call_once(g_once, [] {
    void* handle = dlopen(g_module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = handle ? reinterpret_cast<WebViewsModuleEntry>(dlsym(handle, web_views_module_entry)) : nullptr;
    g_module = entry ? entry() : nullptr;
    if (!g_module) {
      const char* why = dlerror();
      std::fprintf(stderr, "zolva: no web views (%s): %s\n", g_module_path.c_str(), why ? why : "no entry point");
    }
  });
  return g_module;
}

}  // namespace

void install_web_views_from(Services& runtime, const std::string& module_path) {
  g_module_path = module_path;
  for (Kind k : {Kind::web_browser, Kind::hypertext_view}) {
    set_unit_widget_maker(k, [](QWidget* parent, Unit& u) -> QWidget* {
      const WebViewsModule* m = module();
      return m ? m->make_view(parent, u) : nullptr;
    });
    runtime.set_engine_factory(k, [](Unit& u) -> std::unique_ptr<Engine> {
      const WebViewsModule* m = module();
      return m ? m->make_engine(u) : nullptr;
    });
  }
}

}  // namespace rt::qt
