#pragma once
// The web views of the Qt back end, as the program's main installs them; this
// header includes no Qt header (web_view.h holds the view itself).
#include <string>

namespace rt {
class Services;
}

namespace rt::qt {

// WebEngine's process-wide switches: call before the QApplication is made.
// Needs QtCore only (zolva_runtime_qt).
void prepare_web_engine();
// Web-browser and hypertext-view units get their widgets and engines from the
// web views module at module_path (zolva_web_views.so), loaded when the first
// such unit is made; after install(), before any window. Without the module
// they keep the back end's own widgets and have no engine.
void install_web_views_from(Services& runtime, const std::string& module_path);

}  // namespace rt::qt
