#include "runtime/qt/qt_backend.h"

#include <QKeyEvent>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <algorithm>
#include <map>
#include <chrono>
#include <future>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <fontconfig/fontconfig.h>

#include "platform/shell.h"
#include "runtime/input.h"
#include "runtime/qt/qt_impl.h"
#include "runtime/qt/qt_widgets.h"

namespace rt::qt {
namespace {

QtBackend* the_installed = nullptr;

bool is_song_face(const std::string& family) {
  for (const char* name : {"宋体", "新宋体", "SimSun", "NSimSun", "Song"})
    if (family == name) return true;
  return false;
}

// The window's own widget. Its close box asks the model, which destroys the window or not.
class WindowWidget : public QWidget {
 public:
  explicit WindowWidget(QtBackend::Impl* impl) : impl_(impl) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    impl_->close_requested(this);
  }

 private:
  QtBackend::Impl* impl_;
};

bool window_flag(const Window& w, const std::string& prop) {
  const Value& v = w.get(prop);
  if (auto b = std::get_if<bool>(&v)) return *b;
  if (auto i = std::get_if<std::int64_t>(&v)) return *i != 0;
  return false;
}

// The flat number of a tree's or list's item at a point of its widget (its current
// item without a point); -1 for none, and for widgets that hold no items.
int item_at(UnitView& v, std::optional<QPoint> at) {
  auto item = v.adapter->widget.item_at;
  return item ? item(v, at) : -1;
}

}  // namespace

// ---- Impl ----

QtBackend::Impl::Impl(QtBackend* owner) : owner(owner) { qApp->installEventFilter(this); }

QtBackend::Impl::~Impl() {
  if (qApp) qApp->removeEventFilter(this);
}

void QtBackend::Impl::call(const std::function<void()>& fn) {
  ++depth;
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zolva: an event handler failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "zolva: an event handler failed\n");
  }
  --depth;
}

UnitView* QtBackend::Impl::view(const Unit* u) {
  auto it = units.find(u);
  return it == units.end() ? nullptr : &it->second;
}

WindowView* QtBackend::Impl::view(const Window* w) {
  auto it = windows.find(w);
  return it == windows.end() ? nullptr : &it->second;
}

void QtBackend::Impl::build_window(Window& w) {
  if (windows.count(&w)) drop_window(w, depth == 0);
  std::shared_ptr<Window> keep;
  for (auto& live : live_windows())
    if (live.get() == &w) keep = live;
  if (!keep) keep = std::shared_ptr<Window>(&w, [](Window*) {});  // not the model's own: never freed here

  WindowView& wv = windows[&w];
  wv.window = keep;
  auto* top = new WindowWidget(this);
  wv.widget = top;
  tops[top] = &w;
  top->setObjectName(q(w.name()));
  // A window without border draws its own title bar; only its layout says so.
  if (window_flag(w, prop::borderless)) top->setWindowFlag(Qt::FramelessWindowHint);
  // Qt's X11 plug-in writes WM_TRANSIENT_FOR only for dialog windows.
  if (w.opener()) top->setWindowFlag(Qt::Dialog);
  for (const char* name : {prop::title, prop::topmost, prop::icon, prop::width, prop::left, prop::background})
    apply_window(wv, name);

  for (auto& u : w.units()) build_unit(wv, *u);

  for (auto& up : w.units()) {
    Unit* u = up.get();
    // A timer laid out with an interval runs from the window's creation.
    if (u->kind() == Kind::timer && u->interval() > 0) start_timer(*u);
    if (u->kind() == Kind::menu_item && !u->str(prop::shortcut).empty()) {
      QKeySequence keys(q(u->str(prop::shortcut)), QKeySequence::PortableText);
      if (keys.isEmpty()) continue;
      auto* shortcut = new QShortcut(keys, top);
      shortcut->setContext(Qt::WindowShortcut);
      Window* win = &w;
      connect(shortcut, &QShortcut::activated, this, [this, win, u] {
        if (!view(win)) return;
        call([&] {
          if (win->accepts_input()) user::choose_menu_item(*u);
        });
      });
      wv.shortcuts.push_back(shortcut);
    }
  }
}

void QtBackend::Impl::drop_window(Window& w, bool now) {
  auto it = windows.find(&w);
  if (it == windows.end()) return;
  WindowView wv = std::move(it->second);
  windows.erase(it);
  for (auto& up : w.units()) {
    Unit* u = up.get();
    units.erase(u);
    person_focus.erase(u);
    if (pressed == u) pressed = nullptr;
    auto t = timers.find(u);
    if (t != timers.end()) {
      t->second->timer->stop();
      if (now)
        delete t->second->timer;
      else
        t->second->timer->deleteLater();
      timers.erase(t);
    }
  }
  auto of_window = [&](auto& entry) { return &entry.second->window() == &w; };
  std::erase_if(mouse_targets, of_window);
  std::erase_if(key_targets, of_window);
  tops.erase(wv.widget);
  if (wv.tray) {
    wv.tray->hide();
    if (now)
      delete wv.tray;
    else
      wv.tray->deleteLater();
  }
  wv.widget->hide();
  // A widget whose own code may be on the stack goes once control is back in the loop.
  if (now)
    delete wv.widget;
  else
    wv.widget->deleteLater();
}

QWidget* QtBackend::Impl::parent_for(WindowView& wv, Unit& u) {
  for (Unit* c = u.container(); c; c = c->container())
    if (UnitView* v = view(c)) return v->widget;
  return wv.widget;
}

void QtBackend::Impl::build_unit(WindowView& wv, Unit& u) {
  if (is_non_visual(u.kind())) return;
  QWidget* parent = parent_for(wv, u);
  MadeWidget made = make_unit_widget(parent, u);
  if (!made.widget) return;
  QWidget* widget = made.widget;
  QWidget* mouse = made.mouse;
  if (made.also_mouse) mouse_targets[made.also_mouse] = &u;
  widget->setObjectName(q(u.name()));
  // A click on a unit is that unit's, never also its container's.
  widget->setAttribute(Qt::WA_NoMousePropagation);
  UnitView& v = units[&u];
  v.unit = &u;
  v.widget = widget;
  v.mouse_target = mouse ? mouse : widget;
  v.adapter = made.adapter;
  mouse_targets[v.mouse_target] = &u;
  key_targets[widget] = &u;
  apply_all(v);
  connect_signals(v);
}

// ---- model -> widgets ----

void QtBackend::Impl::apply_all(UnitView& v) {
  Sync sync(this);
  apply_font(v);
  apply_geometry(v);
  apply_text(v);
  apply_pictures(v);
  apply_items(v);
  apply_state(v);
  apply_visibility(v);
}

void QtBackend::Impl::apply(UnitView& v, const std::string& prop) {
  Sync sync(this);
  if (prop == prop::left || prop == prop::top || prop == prop::width || prop == prop::height) {
    apply_geometry(v);
  } else if (prop == prop::visible || prop == prop::page) {
    apply_visibility(v);
  } else if (prop == prop::text) {
    apply_text(v);
    if (v.adapter->least_size) apply_geometry(v);  // its size follows its text
  } else if (prop.rfind(prop::picture, 0) == 0) {
    apply_pictures(v);
  } else if (prop.rfind("font_", 0) == 0) {
    apply_font(v);
    apply_geometry(v);
  } else if (prop == prop::full_screen && v.adapter->apply_full_screen) {
    v.adapter->apply_full_screen(*this, v);
  } else {
    apply_state(v);
  }
}

void QtBackend::Impl::apply_geometry(UnitView& v) {
  Unit& u = *v.unit;
  QSize size(std::max(0, u.width()), std::max(0, u.height()));
  if (v.adapter->least_size) size = size.expandedTo(v.adapter->least_size(v));
  v.widget->setGeometry(u.left(), u.top(), size.width(), size.height());
  if (v.adapter->widget.after_geometry) v.adapter->widget.after_geometry(v);
}

void QtBackend::Impl::apply_visibility(UnitView& v) {
  Unit& u = *v.unit;
  bool shown = u.visible();
  Unit* c = u.container();
  // Units on a page (of a tab control) show only while that page is current.
  const UnitAdapter* pages = c ? unit_adapter(c->kind()) : nullptr;
  if (pages && pages->shows_pages && u.num(prop::page) != c->current()) shown = false;
  v.widget->setVisible(shown);
}

void QtBackend::Impl::apply_text(UnitView& v) {
  if (v.adapter->widget.apply_text) v.adapter->widget.apply_text(v);
}

void QtBackend::Impl::apply_pictures(UnitView& v) {
  if (v.adapter->widget.apply_pictures) v.adapter->widget.apply_pictures(v);
}

void QtBackend::Impl::apply_font(UnitView& v) {
  Unit& u = *v.unit;
  auto own_font = v.adapter->own_font;
  if (!own_font && !u.has(prop::font_family) && !u.has(prop::font_size) && !u.has(prop::font_bold) &&
      !u.has(prop::font_color))
    return;
  QFont font = QApplication::font();
  const std::string family = u.str(prop::font_family);
  if (!family.empty() && !is_song_face(family)) {
    QStringList families = QApplication::font().families();
    families.prepend(q(family));
    font.setFamilies(families);
  }
  if (u.num(prop::font_size) > 0) font.setPixelSize(static_cast<int>(u.num(prop::font_size)));
  if (u.has(prop::font_bold)) font.setBold(u.flag(prop::font_bold));
  // The bitmap Song face has no bold strike and Qt cannot thicken it: bold text takes the
  // hinted face of the same size.
  if (font.bold() && font.family() == QApplication::font().family()) font.setFamilies(scalable_families());
  QColor color(q(u.str(prop::font_color)));
  if (own_font) own_font(font, color);
  v.widget->setFont(font);
  if (color.isValid()) {
    QPalette pal = v.widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) pal.setColor(role, color);
    v.widget->setPalette(pal);
  }
}

void QtBackend::Impl::apply_state(UnitView& v) {
  Unit& u = *v.unit;
  QWidget* w = v.widget;
  w->setEnabled(u.enabled());
  if (u.has(prop::hint)) w->setToolTip(q(u.str(prop::hint)));
  if (v.adapter->widget.apply_state) v.adapter->widget.apply_state(*this, v);
}

void QtBackend::Impl::apply_items(UnitView& v) {
  if (v.adapter->widget.apply_items) v.adapter->widget.apply_items(*this, v);
}

void QtBackend::Impl::apply_window(WindowView& wv, const std::string& prop) {
  Window& w = *wv.window;
  QWidget* top = wv.widget;
  if (prop == prop::title) {
    top->setWindowTitle(q(w.title()));
  } else if (prop == prop::background) {
    // The layout's window colour, under every unit that draws no background of its own.
    const auto* name = std::get_if<std::string>(&w.get(prop::background));
    QColor color(name ? q(*name) : QString());
    if (color.isValid()) {
      QPalette pal = top->palette();
      pal.setColor(QPalette::Window, color);
      top->setPalette(pal);
    }
  } else if (prop == prop::left || prop == prop::top) {
    top->move(w.left(), w.top());
  } else if (prop == prop::width || prop == prop::height) {
    QSize size(std::max(0, w.width()), std::max(0, w.height()));
    if (window_flag(w, prop::resizable)) {
      top->setMinimumSize(0, 0);
      top->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      top->resize(size);
    } else {
      top->setFixedSize(size);
    }
  } else if (prop == prop::minimised) {
    if (window_flag(w, prop::minimised))
      top->showMinimized();
    else if (top->isMinimized())
      top->showNormal();
  } else if (prop == prop::visible) {
    if (w.visible()) {
      // Shown also means restored from the task bar and brought to the front.
      if (top->windowState() & Qt::WindowMinimized) top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
      keep_above_opener(wv);
      top->show();
      top->raise();
      top->activateWindow();
    } else {
      top->hide();
    }
  } else if (prop == prop::topmost) {
    bool was_visible = top->isVisible();
    top->setWindowFlag(Qt::WindowStaysOnTopHint, window_flag(w, prop::topmost));
    if (was_visible) top->show();  // changing a window's flags hides it
  } else if (prop == prop::icon) {
    auto icon = std::get_if<Bytes>(&w.get(prop::icon));
    top->setWindowIcon(icon ? decode_icon(*icon) : QIcon());
  }
}

// A window opened from another stays above it: the opener is its transient parent,
// which a window manager keeps it over.
void QtBackend::Impl::keep_above_opener(WindowView& wv) {
  std::shared_ptr<Window> opener = wv.window->opener();
  WindowView* ov = opener ? view(opener.get()) : nullptr;
  if (!ov || !ov->widget->windowHandle()) return;
  wv.widget->winId();  // the native window, made before it shows
  if (QWindow* handle = wv.widget->windowHandle()) handle->setTransientParent(ov->widget->windowHandle());
}

// ---- widgets -> model ----

void QtBackend::Impl::after_input(Unit* u) {
  UnitView* v = view(u);
  if (!v) return;  // its window went
  Sync sync(this);
  apply_text(*v);
  apply_state(*v);
}

void QtBackend::Impl::connect_signals(UnitView& v) {
  if (v.adapter->widget.connect_signals) v.adapter->widget.connect_signals(*this, v);
}

Window* QtBackend::Impl::blocked_window_of(QObject* object) {
  auto it = tops.find(static_cast<QWidget*>(object)->window());
  if (it == tops.end() || it->second->accepts_input()) return nullptr;
  return it->second;
}

void QtBackend::Impl::raise_modal() {
  WindowView* best = nullptr;
  for (auto& [w, wv] : windows)
    if (w->is_modal() && w->visible() && (!best || w->modal_depth() > best->window->modal_depth())) best = &wv;
  if (best) {
    best->widget->raise();
    best->widget->activateWindow();
  }
}

void QtBackend::Impl::close_requested(QWidget* top) {
  auto it = tops.find(top);
  if (it == tops.end()) return;
  Window* w = it->second;
  call([&] { user::close(*w); });
}

// Input may be refused; the changes a window or box goes through are only followed,
// never consumed.
bool QtBackend::Impl::eventFilter(QObject* object, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return filter_input(object, event);
    case QEvent::FocusIn:
      focus_entered(object, static_cast<QFocusEvent*>(event));
      return false;
    case QEvent::FocusOut:
      focus_left(object, static_cast<QFocusEvent*>(event));
      return false;
    case QEvent::Resize:
      window_resized(object, static_cast<QResizeEvent*>(event));
      return false;
    case QEvent::WindowStateChange:
      window_state_changed(object);
      return false;
    case QEvent::Move:
      window_moved(object, event);
      return false;
    default:
      return false;
  }
}

bool QtBackend::Impl::filter_input(QObject* object, QEvent* event) {
  if (!object->isWidgetType()) return false;
  if (blocked_window_of(object)) {
    // The window waits for a modal one: no input, and the modal one comes forward.
    if (event->type() == QEvent::MouseButtonPress) raise_modal();
    return true;
  }
  return handle_input_event(object, event);
}

void QtBackend::Impl::focus_entered(QObject* object, QFocusEvent* event) {
  auto it = key_targets.find(object);
  auto reason = event->reason();
  // Only a person's move of the focus counts: not the model's own writes (a widget
  // hidden or disabled), nor the focus a window hands its first box when it shows.
  bool by_person = reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                   reason == Qt::ShortcutFocusReason;
  if (it == key_targets.end() || syncing || !by_person) return;
  Unit* u = it->second;
  person_focus.insert(u);
  call([&] { user::focus(*u); });
}

// Leaving the window and coming back is no new focus; a move inside it ends this one.
void QtBackend::Impl::focus_left(QObject* object, QFocusEvent* event) {
  auto reason = event->reason();
  auto it = key_targets.find(object);
  if (it != key_targets.end() && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
      reason != Qt::MenuBarFocusReason)
    person_focus.erase(it->second);
}

// A size the model did not set (the person, the window manager): the model follows.
void QtBackend::Impl::window_resized(QObject* object, QResizeEvent* event) {
  auto it = tops.find(object);
  if (it == tops.end() || syncing) return;
  Window* w = it->second;
  QSize size = event->size();
  if (size.width() == w->width() && size.height() == w->height()) return;
  call([&] {
    Sync sync(this);
    user::resize(*w, size.width(), size.height());
  });
}

// Restored from the task bar: the next minimise is a change again.
void QtBackend::Impl::window_state_changed(QObject* object) {
  auto it = tops.find(object);
  if (it == tops.end() || syncing) return;
  Window* w = it->second;
  bool minimised = static_cast<QWidget*>(object)->isMinimized();
  if (window_flag(*w, prop::minimised) == minimised) return;
  call([&] {
    Sync sync(this);
    w->set(prop::minimised, minimised);
  });
}

// The person moved the window: the model's left and top follow.
void QtBackend::Impl::window_moved(QObject* object, QEvent* event) {
  auto it = tops.find(object);
  if (it == tops.end() || !event->spontaneous()) return;
  Window* w = it->second;
  QPoint pos = static_cast<QWidget*>(object)->pos();
  call([&] {
    Sync sync(this);
    w->set_left(pos.x());
    w->set_top(pos.y());
  });
}

bool QtBackend::Impl::handle_input_event(QObject* object, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      return mouse_pressed(object, static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
      return mouse_released(object, static_cast<QMouseEvent*>(event));
    case QEvent::KeyPress:
      return key_pressed(object, static_cast<QKeyEvent*>(event));
    default:
      return false;
  }
}

bool QtBackend::Impl::mouse_pressed(QObject* object, QMouseEvent* me) {
  auto it = mouse_targets.find(object);
  if (it == mouse_targets.end()) return false;
  Unit* u = it->second;
  int button = me->button() == Qt::LeftButton ? 1 : me->button() == Qt::RightButton ? 2 : 0;
  if (!button) return false;
  if (button == 1) pressed = u;
  QPoint at = me->position().toPoint();
  UnitView* v = view(u);
  if (v && object != v->widget) at = static_cast<QWidget*>(object)->mapTo(v->widget, at);
  // A box that got the focus when its window showed gets no focus-in from this click,
  // yet it is the person's first: raise "gets focus" now.
  if (v && me->type() == QEvent::MouseButtonPress && v->widget->hasFocus() &&
      (v->widget->focusPolicy() & Qt::ClickFocus) && !person_focus.count(u)) {
    person_focus.insert(u);
    call([&] { user::focus(*u); });
    v = view(u);
    if (!v) return true;  // its window went
  }
  if (v && button == 1 && me->type() == QEvent::MouseButtonPress) v->current_at_press = u->current();
  call([&] { user::press(*u, button, at.x(), at.y()); });
  if (button == 1 && me->type() == QEvent::MouseButtonDblClick && view(u)) {
    // The first press chose an item that was not current; one that was is chosen now.
    UnitView& shown = *view(u);
    int item = item_at(shown, static_cast<QWidget*>(object)->mapTo(shown.widget, me->position().toPoint()));
    if (item >= 0 && item == shown.current_at_press) call([&] { user::choose_item(*u, item); });
    if (view(u)) call([&] { user::double_click(*u); });
  }
  // A right press is the unit's event only: a list or tree does not also select
  // (and so choose) the item under it once the press's handler has returned.
  if (button == 2) {
    v = view(u);  // the press's handler may have closed the unit's window
    if (v && v->adapter->widget.takes_right_press) return true;
  }
  return false;
}

bool QtBackend::Impl::mouse_released(QObject* object, QMouseEvent* me) {
  auto it = mouse_targets.find(object);
  if (it == mouse_targets.end() || me->button() != Qt::LeftButton) return false;
  Unit* u = it->second;
  bool was_pressed = pressed == u;
  pressed = nullptr;
  UnitView* v = view(u);
  if (!v || !v->adapter->click_on_release || !was_pressed) return false;
  if (!static_cast<QWidget*>(object)->rect().contains(me->position().toPoint())) return false;
  call([&] { user::click(*u); });
  after_input(u);
  return false;
}

bool QtBackend::Impl::key_pressed(QObject* object, QKeyEvent* key) {
  auto it = key_targets.find(object);
  if (it == key_targets.end()) return false;
  Unit* u = it->second;
  UnitView* v = view(u);
  // Enter on a tree's or list's current item chooses it again.
  if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat() && v &&
      item_at(*v, std::nullopt) >= 0 && u->current() >= 0) {
    call([&] { user::choose_item(*u, u->current()); });
    return false;
  }
  QString text = key->text();
  if (text.isEmpty() || !text[0].isPrint()) return false;
  int ch = static_cast<int>(text.toUcs4().value(0));
  call([&] { user::char_input(*u, ch); });
  return false;
}

void QtBackend::Impl::start_timer(Unit& u) {
  auto& slot = timers[&u];
  if (!slot) {
    slot = std::make_shared<TimerSlot>();
    slot->timer = new QTimer(this);
    slot->timer->setTimerType(Qt::PreciseTimer);
    std::weak_ptr<TimerSlot> weak = slot;
    Unit* unit = &u;
    connect(slot->timer, &QTimer::timeout, this, [this, weak, unit] {
      auto held = weak.lock();
      // A tick whose handler still runs (in a nested loop) is skipped, never re-entered.
      if (!held || held->running) return;
      held->running = true;
      call([&] { unit->fire("tick"); });
      held->running = false;
    });
  }
  slot->timer->start(static_cast<int>(std::min<std::int64_t>(u.interval(), INT32_MAX)));
}

void QtBackend::Impl::stop_timer(Unit& u) {
  auto it = timers.find(&u);
  if (it != timers.end()) it->second->timer->stop();
}

// ---- QtBackend ----

QtBackend::QtBackend() : d_(std::make_unique<Impl>(this)) {}

QtBackend::~QtBackend() { forget_all(); }

QWidget* QtBackend::window_widget(const Window& w) const {
  auto it = d_->windows.find(&w);
  return it == d_->windows.end() ? nullptr : it->second.widget;
}

QWidget* QtBackend::unit_widget(const Unit& u) const {
  auto it = d_->units.find(&u);
  return it == d_->units.end() ? nullptr : it->second.widget;
}

void QtBackend::set_player_frame(Unit& player, int width, int height, int stride, const std::uint8_t* pixels) {
  UnitView* v = d_->view(&player);
  auto show_frame = v ? v->adapter->widget.show_frame : nullptr;
  if (!show_frame) return;
  if (width <= 0 || height <= 0 || !pixels || stride < width * 4) {
    show_frame(*v, QImage());
    return;
  }
  show_frame(*v, QImage(pixels, width, height, stride, QImage::Format_RGB32).copy());
}

void QtBackend::forget_all() {
  std::vector<Window*> all;
  for (auto& [w, wv] : d_->windows) all.push_back(const_cast<Window*>(w));
  for (Window* w : all) d_->drop_window(*w, d_->depth == 0);
  for (auto& [u, slot] : d_->timers) delete slot->timer;
  d_->timers.clear();
  d_->pressed = nullptr;
}

void QtBackend::window_created(Window& w) { d_->build_window(w); }

void QtBackend::window_changed(Window& w, const std::string& prop) {
  WindowView* wv = d_->view(&w);
  if (!wv) return;
  // Left and top written back from a move the person made: the widget is already there.
  if ((prop == prop::left || prop == prop::top) && d_->syncing) return;
  d_->apply_window(*wv, prop);
}

void QtBackend::window_destroyed(Window& w) { d_->drop_window(w, d_->depth == 0); }

void QtBackend::unit_changed(Unit& u, const std::string& prop) {
  d_->flush_items_of(&u);  // the current item, say, needs the items there first
  if (UnitView* v = d_->view(&u)) d_->apply(*v, prop);
}

void QtBackend::text_appended(Unit& u, const std::string& tail) {
  UnitView* v = d_->view(&u);
  if (!v) return;
  // A transcript grows at its end: its widget adds the tail instead of taking the whole text again.
  if (auto append = v->adapter->widget.append_text)
    append(*d_, *v, tail);
  else
    d_->apply(*v, prop::text);
}

void QtBackend::text_dropped(Unit& u, std::size_t bytes) {
  UnitView* v = d_->view(&u);
  if (!v) return;
  if (auto drop = v->adapter->widget.drop_text)
    drop(*v, bytes);
  else
    d_->apply(*v, prop::text);
}

void QtBackend::items_changed(Unit& u) { d_->items_changed_later(u); }

void QtBackend::Impl::items_changed_later(Unit& u) {
  if (!view(&u)) return;
  pending_items.insert(&u);
  if (items_flush_posted) return;
  items_flush_posted = true;
  QTimer::singleShot(0, qApp, [this] { flush_items(); });
}

void QtBackend::Impl::flush_items() {
  items_flush_posted = false;
  auto units = std::move(pending_items);
  pending_items.clear();
  for (const Unit* u : units)
    if (UnitView* v = view(u)) {
      Sync sync(this);
      apply_items(*v);
    }
}

void QtBackend::Impl::flush_items_of(const Unit* u) {
  if (!pending_items.erase(u)) return;
  if (UnitView* v = view(u)) {
    Sync sync(this);
    apply_items(*v);
  }
}

void QtBackend::timer_changed(Unit& timer) {
  if (timer.interval() <= 0 || timer.window().destroyed() || !d_->view(&timer.window()))
    d_->stop_timer(timer);
  else
    d_->start_timer(timer);
}

void QtBackend::modal_changed() {
  // Input to blocked windows is refused as it comes (eventFilter); nothing to change here.
}

void QtBackend::run_until(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

namespace {
const QEvent::Type posted_task = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

void QtBackend::post(std::function<void()> fn) {
  Impl* d = d_.get();
  {
    std::lock_guard lock(d->posted_mutex);
    d->posted.push_back(std::move(fn));
  }
  QCoreApplication::postEvent(d, new QEvent(posted_task));
}

bool QtBackend::Impl::event(QEvent* e) {
  if (e->type() != posted_task) return QObject::event(e);
  std::function<void()> fn;
  {
    std::lock_guard lock(posted_mutex);
    if (posted.empty()) return true;
    fn = std::move(posted.front());
    posted.pop_front();
  }
  call(fn);
  return true;
}

std::int64_t QtBackend::now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void QtBackend::delay(int ms) {
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  wake.start(std::max(0, ms));
  run_until([&] { return !wake.isActive(); });
}

void QtBackend::do_events() {
  // Qt runs the events posted before this call and holds back those they post.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtBackend::sleep_without_input(int ms) {
  // The event loop is not entered: input, posted tasks and ticks wait in their queues.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int QtBackend::message_box(const std::string& text, int flags, const std::string& title) {
  return run_message_box(text, flags, title);
}

std::optional<std::string> QtBackend::input_box(const std::string& prompt, const std::string& title,
                                                const std::string& initial) {
  return run_input_box(prompt, title, initial);
}

std::optional<std::string> QtBackend::file_dialog(const FileDialogRequest& request) { return run_file_dialog(request); }

void QtBackend::popup_menu(Unit& menu, int screen_x, int screen_y) {
  WindowView* wv = d_->view(&menu.window());
  if (!wv) return;
  std::shared_ptr<Window> win = wv->window;
  Impl* d = d_.get();
  show_popup_menu(menu, screen_x, screen_y, [d, win](Unit* item) {
    // Delivered from the loop, after the menu's own code has finished with the click.
    QMetaObject::invokeMethod(
        qApp,
        [d, win, item] {
          d->call([&] {
            if (!win->destroyed()) user::choose_menu_item(*item);
          });
        },
        Qt::QueuedConnection);
  });
}

void QtBackend::cursor_position(int& screen_x, int& screen_y) {
  QPoint p = QCursor::pos();
  screen_x = p.x();
  screen_y = p.y();
}

void QtBackend::tray_set(Window& owner, const Bytes& icon, const std::string& tip) {
  WindowView* wv = d_->view(&owner);
  if (!wv) return;
  if (!wv->tray) {
    wv->tray = new QSystemTrayIcon(d_.get());
    std::shared_ptr<Window> win = wv->window;
    Impl* d = d_.get();
    QObject::connect(wv->tray, &QSystemTrayIcon::activated, d, [d, win](QSystemTrayIcon::ActivationReason reason) {
      int kind = reason == QSystemTrayIcon::Trigger       ? tray_left_click
                 : reason == QSystemTrayIcon::DoubleClick ? tray_double_click
                 : reason == QSystemTrayIcon::Context     ? tray_right_click
                                                          : 0;
      if (!kind) return;
      d->call([&] {
        if (!win->destroyed()) user::tray_event(*win, kind);
      });
    });
  }
  wv->tray->setIcon(decode_icon(icon));
  wv->tray->setToolTip(q(tip));
  wv->tray->show();  // harmless where no tray host runs
}

void QtBackend::tray_remove(Window& owner) {
  WindowView* wv = d_->view(&owner);
  if (!wv || !wv->tray) return;
  wv->tray->hide();
  if (d_->depth == 0)
    delete wv->tray;
  else
    wv->tray->deleteLater();
  wv->tray = nullptr;
}

void QtBackend::open_url(const std::string& url) { platform::open_in_system_browser(url); }

bool QtBackend::run_program(const std::string& path, const std::vector<std::string>& args, bool quiet) {
  return platform::start_program_process(path, args, quiet);
}

void QtBackend::apply_style_sheet(const std::string& css) { qApp->setStyleSheet(q(css)); }

namespace {
// Moves a window by the mouse's travel while the left button stays down: where the
// window system offers no move of its own (no window manager, as under Xvfb).
class WindowMover : public QObject {
 public:
  explicit WindowMover(QWidget* top) : QObject(top), top_(top) { qApp->installEventFilter(this); }

  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonRelease) {
      deleteLater();
    } else if (e->type() == QEvent::MouseMove) {
      auto* m = static_cast<QMouseEvent*>(e);
      const QPoint at = m->globalPosition().toPoint();
      if (!(m->buttons() & Qt::LeftButton)) {
        deleteLater();
      } else if (seen_ && at != last_) {
        top_->move(top_->pos() + (at - last_));
      }
      last_ = at;
      seen_ = true;
    }
    return false;
  }

 private:
  QWidget* top_;
  QPoint last_;
  bool seen_ = false;
};
}  // namespace

void QtBackend::begin_window_move(Window& w) {
  WindowView* wv = d_->view(&w);
  if (!wv) return;
  QWidget* top = wv->widget->window();
  if (QWindow* handle = top->windowHandle(); handle && handle->startSystemMove()) return;
  // Not from inside the press's own dispatch, which runs through the filters being added to.
  QTimer::singleShot(0, top, [top] { new WindowMover(top); });
}

void QtBackend::terminate(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

// ---- set-up ----

QFont interface_font() {
  QFont font;
  // A 12-pixel bitmap Song face first, like the system font the layouts were made for;
  // the others have the same advances for Chinese text.
  font.setFamilies({"WenQuanYi Bitmap Song", "WenQuanYi Zen Hei Sharp", "WenQuanYi Zen Hei", "WenQuanYi Micro Hei"});
  font.setPixelSize(12);
  return font;
}

namespace {

// What Qt and Qt WebEngine print on every start that tells a person nothing to act
// on: Qt picks a runtime folder of its own when XDG_RUNTIME_DIR is unset, the sandbox
// is off because we turn it off (as root), and the web views draw in software by
// choice, not for want of a share context or a GPU.
constexpr const char* unhelpful_messages[] = {
    "QStandardPaths: XDG_RUNTIME_DIR not set",
    "Sandboxing disabled by user.",
    "Qt WebEngine seems to be initialized from a plugin.",
    "No suitable graphics backend found",
};

QtMessageHandler g_next_message_handler = nullptr;

void print_helpful_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg && type != QtCriticalMsg)
    for (const char* unhelpful : unhelpful_messages)
      if (message.startsWith(QLatin1String(unhelpful))) return;
  g_next_message_handler(type, context, message);
}

void keep_the_terminal_quiet() {
  if (g_next_message_handler) return;
  g_next_message_handler = qInstallMessageHandler(print_helpful_messages);
  // WebEngine's settings dump; QT_LOGGING_RULES still turns it on.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}

}  // namespace

namespace {
// Qt's own texts (the file dialogs, the boxes' standard buttons) in the program's
// language. Loading takes about 0.1 ms: the first paint need not wait for it.
void use_program_language() {
  auto* translator = new QTranslator(qApp);
  if (translator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;  // not installed: Qt's texts stay in English
}

}  // namespace

QtBackend& install(Services& runtime, int& argc, char** argv) {
  keep_the_terminal_quiet();
  if (!QApplication::instance()) {
    // fontconfig reads its configuration (some forty XML files) at its first use. It
    // reads it on a worker while QApplication starts, which does not use fontconfig,
    // and the read is over before anything else runs: fontconfig is not safe to call
    // from a second thread while it reads, and from here on anything may lay out text.
    // Taking a reference makes the lock fontconfig creates on first use, so that it
    // exists before any other thread does: where WebEngine's threads start before
    // the first text, the GUI thread would otherwise create it while they run.
    auto font_config = std::async(std::launch::async, [] {
      FcInit();
      FcConfigDestroy(FcConfigReference(nullptr));
    });
    new QApplication(argc, argv);
    font_config.wait();
  }
  static bool language_set = false;  // once, whoever made the application
  if (!language_set) {
    use_program_language();
    language_set = true;
  }
  // The program ends through end_program, never because its last window closed.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setFont(interface_font());
  if (!the_installed) the_installed = new QtBackend();
  runtime.set_backend(the_installed);
  return *the_installed;
}

QtBackend* installed() { return the_installed; }

bool save_screenshot(Window& w, const std::string& png_path) {
  QWidget* top = the_installed ? the_installed->window_widget(w) : nullptr;
  if (!top) return false;
  return top->grab().save(q(png_path), "PNG");
}

}  // namespace rt::qt
