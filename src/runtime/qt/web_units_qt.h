#pragma once
// The web views of the Qt back end, as the program's main installs them; this
// header includes no Qt header (web_view.h holds the view itself).
namespace rt::qt {

// WebEngine's process-wide switches: call before the QApplication is made.
void prepare_web_engine();
// Shows web-browser and hypertext-view units in web views whose film pages play
// with the program's player (libmpv); after install(), before any window.
void install_web_views();

}  // namespace rt::qt
