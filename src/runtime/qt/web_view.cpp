#include "runtime/qt/web_view.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "runtime/qt/qt_backend.h"
#include "runtime/qt/qt_widgets.h"
#include "runtime/services.h"
#include "runtime/web_units.h"

// Qt's process-wide share context (exported by QtGui, declared in its private headers).
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace rt::qt {

namespace {

// The class id of the P2P player control this view stands in for.
constexpr char kPlayerClassId[] = "clsid:f3d0d36f-23f8-4682-a195-74c92b03d4af";

// Installed before any page script runs: holds back the error event that
// Chromium fires at the player object, unless the view itself reports that
// the control cannot be provided.
QString hold_back_error_script() {
  // The final true registers the listener for the capture phase. Error events do not bubble, so
  // only capture lets window see them, and it does so ahead of the object's own handler. The class
  // id constant must stay lower case, because the scripts lower-case the page's attribute before
  // comparing.
  return QStringLiteral(
             "window.addEventListener('error', function (e) {"
             "  var t = e.target;"
             "  if (t && t.tagName === 'OBJECT' && !window.__zolvaControlFailed &&"
             "      String(t.getAttribute('classid') || '').toLowerCase() === '%1')"
             "    e.stopImmediatePropagation();"
             "}, true);")
      .arg(QLatin1String(kPlayerClassId));
}

// Answers for the first matching object in document order, or null, which arrives in C++ as an
// empty map. Of repeated parameters the first counts. A missing autoplay becomes '1', while one
// present but empty stays empty. The rectangle is in CSS pixels relative to the viewport, not yet
// zoomed.
QString find_object_script() {
  return QStringLiteral(
             "(function () {"
             "  var os = document.getElementsByTagName('object');"
             "  for (var i = 0; i < os.length; i++) {"
             "    var o = os[i];"
             "    if (String(o.getAttribute('classid') || '').toLowerCase() !== '%1') continue;"
             "    var r = o.getBoundingClientRect(), url = null, autoplay = null;"
             "    var ps = o.getElementsByTagName('param');"
             "    for (var k = 0; k < ps.length; k++) {"
             "      var n = String(ps[k].getAttribute('name') || '').toLowerCase();"
             "      var v = ps[k].getAttribute('value') || '';"
             "      if (n === 'url' && url === null) url = v;"
             "      if (n === 'autoplay' && autoplay === null) autoplay = v;"
             "    }"
             "    return {left: r.left, top: r.top, width: r.width, height: r.height,"
             "            url: url || '', autoplay: autoplay === null ? '1' : autoplay};"
             "  }"
             "  return null;"
             "})()")
      .arg(QLatin1String(kPlayerClassId));
}

// The flag must be set before the events are dispatched, or the hold-back listener would swallow
// these too.
QString report_failure_script() {
  return QStringLiteral(
             "(function () {"
             "  window.__zolvaControlFailed = true;"
             "  var os = document.getElementsByTagName('object');"
             "  for (var i = 0; i < os.length; i++)"
             "    if (String(os[i].getAttribute('classid') || '').toLowerCase() === '%1')"
             "      os[i].dispatchEvent(new Event('error'));"
             "})()")
      .arg(QLatin1String(kPlayerClassId));
}

// A page for window.open() that hands its first address to the hook and
// loads nothing.
class AddressCatcher : public QWebEnginePage {
 public:
  AddressCatcher(QWebEngineProfile* profile, std::function<void(const QUrl&)> hook)
      : QWebEnginePage(profile), hook_(std::move(hook)) {}

 protected:
  // Every request is refused, so the page never loads anything. The hook is moved out before the
  // call, so a second request finds it empty and it runs at most once. Deletion is deferred
  // because the page is still inside its own member function here.
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool main_frame) override {
    if (main_frame && hook_) {
      auto hook = std::move(hook_);
      hook_ = nullptr;
      hook(url);
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void(const QUrl&)> hook_;
};

}  // namespace

struct WebView::Impl {
  // Reads the view's hooks at the time of each call, so they may be set or replaced after the view
  // is made.
  class Page : public QWebEnginePage {
   public:
    Page(WebView* view) : QWebEnginePage(view), view_(view) {}

   protected:
    bool javaScriptConfirm(const QUrl& origin, const QString& question) override {
      if (view_->on_confirm) return view_->on_confirm(question);
      return QWebEnginePage::javaScriptConfirm(origin, question);
    }
    QWebEnginePage* createWindow(WebWindowType) override {
      if (view_->on_new_window) return new AddressCatcher(profile(), view_->on_new_window);
      // The new view gets the same player factory but none of this view's hooks. It has no parent
      // and deletes itself when closed.
      auto* w = new WebView(nullptr, view_->d_->factory);
      w->setAttribute(Qt::WA_DeleteOnClose);
      w->resize(view_->size());
      w->show();
      return w->page();
    }

   private:
    WebView* view_;
  };

  WebView* view;
  PlayerFactory factory;
  bool player_failed = false;  // the factory gave none: no further tries
  bool has_object = false;     // the current page holds the player object
  int load_serial = 0;         // results of an earlier page's script are dropped
  QObject context;             // receives the player's posts; goes after the player
  PlayerWidget* surface = nullptr;
  std::unique_ptr<platform::MediaPlayer> player;

  explicit Impl(WebView* v, PlayerFactory f) : view(v), factory(std::move(f)) {}

  // Callable from any thread: the queued call runs fn on the thread of context. Calls still
  // waiting when context is destroyed are dropped by Qt, so none reaches a view that has gone.
  platform::Poster poster() {
    return [ctx = &context](std::function<void()> fn) {
      QMetaObject::invokeMethod(ctx, std::move(fn), Qt::QueuedConnection);
    };
  }

  bool ensure_player() {
    if (player) return true;
    if (player_failed || !factory) return false;
    try {
      player = factory(poster());
    } catch (const std::exception&) {
      player = nullptr;
    }
    if (!player) {
      player_failed = true;
      return false;
    }
    surface = new PlayerWidget(view);
    surface->hide();
    player->on_frame_ready([this] {
      const platform::VideoFrame f = player->latest_frame();
      if (f.width <= 0 || f.height <= 0 || f.bytes.empty()) {
        surface->set_frame(QImage());
        return;
      }
      surface->set_frame(QImage(f.bytes.data(), f.width, f.height, f.stride, QImage::Format_RGB32).copy());
    });
    return true;
  }

  // Keeps the player and its surface for the next film page. With has_object cleared, player()
  // gives null and a resize has no effect.
  void stop() {
    has_object = false;
    if (player) player->set_url("");
    if (surface) surface->hide();
  }

  // After a load: look for the player object and play it, or run the page's
  // error path when no player can be had.
  void handle_load(bool ok) {
    // The script answers asynchronously. If load 3 ends and load 4 starts before the answer comes,
    // 3 != 4 and the answer is dropped: no object is placed and on_load_finished is not called for
    // load 3.
    const int serial = load_serial;
    view->page()->runJavaScript(find_object_script(), [this, serial, ok](const QVariant& v) {
      if (serial != load_serial) return;
      const QVariantMap m = v.toMap();
      if (!m.isEmpty()) place_object(m, true);
      if (view->on_load_finished) view->on_load_finished(ok);
    });
  }

  void place_object(const QVariantMap& m, bool start) {
    const double zoom = view->zoomFactor();
    PlayerObject o;
    o.rect = QRect(qRound(m["left"].toDouble() * zoom), qRound(m["top"].toDouble() * zoom),
                   qRound(m["width"].toDouble() * zoom), qRound(m["height"].toDouble() * zoom));
    o.url = m["url"].toString();
    const QString autoplay = m["autoplay"].toString().trimmed().toLower();
    o.autoplay = autoplay != "0" && autoplay != "false";
    if (start) {
      if (view->on_player_object) view->on_player_object(o);
      // Without a factory Chromium's own error event has run the page's path.
      if (!factory) return;
      if (!ensure_player()) {
        view->page()->runJavaScript(report_failure_script());
        return;
      }
      has_object = true;
    }
    if (!has_object) return;
    surface->setGeometry(o.rect);
    surface->show();
    surface->raise();
    player->set_size(o.rect.width(), o.rect.height());
    // The address is the page's, outside input: only a network stream plays.
    if (start && o.autoplay && platform::is_network_address(o.url.toStdString())) player->set_url(o.url.toStdString());
  }
};

namespace {
// Web views draw without OpenGL, so that no GL library is loaded for them, at start-up
// or later: Chromium renders in software (--disable-gpu) and Qt Quick, which shows its
// frames, uses its software renderer. That is set before the first view's Qt Quick
// window exists. WebEngine still reads the format of Qt's share context when it
// starts, which Qt makes at QApplication's start only where WebEngine is linked into
// the executable; the client loads it later, so a context that describes the default
// format stands in. It is never created: nothing draws through it.
QWidget* prepare_rendering(QWidget* parent) {
  static const bool prepared = [] {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (!qt_gl_global_share_context()) qt_gl_set_global_share_context(new QOpenGLContext);
    return true;
  }();
  static_cast<void>(prepared);
  return parent;
}
}  // namespace

WebView::WebView(QWidget* parent, PlayerFactory player_factory)
    : QWebEngineView(prepare_rendering(parent)), d_(std::make_unique<Impl>(this, std::move(player_factory))) {
  auto* page = new Impl::Page(this);
  setPage(page);
  // Film pages are written in GBK and name no character set.
  page->settings()->setDefaultTextEncoding("GBK");
  if (d_->factory) {
    QWebEngineScript hold_back;
    hold_back.setName("player-control");
    hold_back.setInjectionPoint(QWebEngineScript::DocumentCreation);
    hold_back.setWorldId(QWebEngineScript::MainWorld);
    hold_back.setRunsOnSubFrames(false);
    hold_back.setSourceCode(hold_back_error_script());
    page->scripts().insert(hold_back);
  }
  connect(this, &QWebEngineView::loadStarted, this, [this] {
    ++d_->load_serial;
    d_->stop();
  });
  connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) { d_->handle_load(ok); });
}

// Defined here because unique_ptr needs the complete Impl to delete it.
WebView::~WebView() = default;

// "C:/film/a.htm" parses with the scheme "c", one letter, and is loaded as a file. "about:blank"
// has a scheme of five letters and is loaded as a URL. No scheme at all also means a file.
void WebView::navigate(const QString& address) {
  const QUrl u(address);
  const QString scheme = u.scheme().toLower();
  // A one-letter "scheme" is a drive letter of a path, not a scheme.
  if (scheme.size() > 1) {
    load(u);
  } else {
    load_file(address);
  }
}

// A relative path is resolved against the process's working directory.
void WebView::load_file(const QString& path) { load(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())); }

void WebView::run_js(const QString& script, std::function<void(const QVariant&)> done) {
  if (done)
    page()->runJavaScript(script, [done = std::move(done)](const QVariant& v) { done(v); });
  else
    page()->runJavaScript(script);
}

platform::MediaPlayer* WebView::player() const { return d_->has_object ? d_->player.get() : nullptr; }

// Null until a first player has been made; after that the same surface is returned, hidden or not.
PlayerWidget* WebView::player_surface() const { return d_->surface; }

void WebView::resizeEvent(QResizeEvent* e) {
  QWebEngineView::resizeEvent(e);
  if (!d_->has_object) return;
  // The new width may have moved the object in the page, so its rectangle is asked for again. The
  // answer counts only if no other load has started meanwhile.
  const int serial = d_->load_serial;
  page()->runJavaScript(find_object_script(), [this, serial](const QVariant& v) {
    if (serial == d_->load_serial && !v.toMap().isEmpty()) d_->place_object(v.toMap(), false);
  });
}

namespace {

// A web unit's engine in real windows: its navigations go to the unit's view.
class ViewEngine : public WebEngine {
 public:
  // Keeps a reference, so the unit must outlive its engine. A navigation while the unit has no web
  // view does nothing.
  ViewEngine(Unit& unit) : WebEngine(unit.kind()), unit_(unit) {}
  void navigate(const std::string& address) override {
    if (WebView* v = web_view_of(unit_)) v->navigate(QString::fromStdString(address));
  }

 private:
  Unit& unit_;
};

}  // namespace

std::unique_ptr<Engine> make_web_view_engine(Unit& unit) { return std::make_unique<ViewEngine>(unit); }

void install_web_views(Services& runtime, WebView::PlayerFactory players) {
  for (Kind k : {Kind::web_browser, Kind::hypertext_view}) {
    set_unit_widget_maker(k, [players](QWidget* parent, Unit&) -> QWidget* { return new WebView(parent, players); });
    runtime.set_engine_factory(k, make_web_view_engine);
  }
}

// Null when no Qt back end is installed, when the unit has no widget, or when its widget is of
// another type.
WebView* web_view_of(const Unit& unit) {
  QtBackend* b = installed();
  return b ? dynamic_cast<WebView*>(b->unit_widget(unit)) : nullptr;
}

}  // namespace rt::qt
