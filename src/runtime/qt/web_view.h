#pragma once
// The web view of the Qt back end, on Qt WebEngine: navigate to an address or
// a local file, run script in the page, report the end of a load.
//
// It also stands in for the outside P2P player control that film pages host
// (an <object> of the player's class id with URL and Autoplay parameters):
// when a loaded page holds that object, the view plays its URL parameter with
// a MediaPlayer drawn over the object's rectangle. When no player can be
// made, the page's own error handler of the object runs, as it does where the
// control is not installed. Chromium itself fires that error for every
// unknown class id, so the view holds it back while it can provide the player.
//
// Call prepare_web_engine() before the QApplication is made.
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEngineView>
#include <functional>
#include <memory>

#include "platform/player/media_player.h"
#include "runtime/engine.h"
#include "runtime/model.h"
#include "runtime/qt/web_units_qt.h"

namespace rt::qt {

class PlayerWidget;

// prepare_web_engine() (web_units_qt.h) sets WebEngine's process-wide switches,
// from the environment before Chromium starts: no GPU (Xvfb and most test machines have none; pages render in
// software), and Chromium's sandbox turned off only when running as root,
// where Chromium refuses to start with it. Flags already in
// QTWEBENGINE_CHROMIUM_FLAGS are kept. It asks for no OpenGL share context: the
// first view sets Qt Quick's software renderer instead, so that no GL library is
// loaded before a web view opens, nor after.

// The player object found in a page: its rectangle in view pixels and its
// parameters as the page's script reads them.
struct PlayerObject {
  QRect rect;
  QString url;
  bool autoplay = false;
};

class WebView : public QWebEngineView {
 public:
  // Makes the stand-in player, or returns null / throws when there is none.
  using PlayerFactory = std::function<std::unique_ptr<platform::MediaPlayer>(platform::Poster)>;

  explicit WebView(QWidget* parent = nullptr, PlayerFactory player_factory = {});
  ~WebView() override;

  // An address with a scheme (http:, https:, file:, about:) is loaded as it
  // is; anything else is taken as a local file path.
  void navigate(const QString& address);
  void load_file(const QString& path);
  QString address() const { return url().toString(); }

  // Runs `script` in the page's main world; `done` gets its result.
  void run_js(const QString& script, std::function<void(const QVariant&)> done = {});

  // Every load's end, after the player object (if any) has been handled.
  std::function<void(bool ok)> on_load_finished;
  // The page's window.confirm(); unset: Qt's question dialog.
  std::function<bool(const QString& question)> on_confirm;
  // The page's window.open(); unset: the address opens in a new top-level view.
  std::function<void(const QUrl& address)> on_new_window;
  // A page holding the player object was loaded (before it starts playing).
  std::function<void(const PlayerObject&)> on_player_object;

  // The stand-in's player and its surface while a page holds the object.
  platform::MediaPlayer* player() const;
  PlayerWidget* player_surface() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// Shows the run time's web-browser and hypertext-view units in WebViews whose
// film pages play with players from `players`, and installs both kinds' engines
// (a navigation loads the unit's view). After install(), before any window.
void install_web_views(Services& runtime, WebView::PlayerFactory players);
// A web unit's engine: its navigations load the unit's view.
std::unique_ptr<Engine> make_web_view_engine(Unit& unit);
// The view of a web unit in real windows, or null.
WebView* web_view_of(const rt::Unit& unit);

}  // namespace rt::qt
