#pragma once

#include <set>
// Inside of the Qt back end, shared by its source files.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/qt/qt_backend.h"

class QFocusEvent;
class QImage;
class QKeyEvent;
class QMouseEvent;
class QResizeEvent;
class QShortcut;
class QSystemTrayIcon;
class QTimer;

namespace rt::qt {

// The model's texts are UTF-8.
inline QString q(const std::string& s) { return QString::fromStdString(s); }

struct UnitView;
struct MadeWidget;

// What a kind's own widget does with the model's state and a person's input. Every
// entry is optional, and each is called only with the widget its adapter's maker made,
// so it may take that widget's class for granted.
struct WidgetEntries {
  void (*apply_text)(UnitView& v) = nullptr;
  void (*apply_pictures)(UnitView& v) = nullptr;
  void (*apply_items)(QtBackend::Impl& d, UnitView& v) = nullptr;  // and the current item
  void (*apply_state)(QtBackend::Impl& d, UnitView& v) = nullptr;  // the properties only this kind has
  void (*after_geometry)(UnitView& v) = nullptr;                   // fits what it shows to a new size
  void (*connect_signals)(QtBackend::Impl& d, UnitView& v) = nullptr;
  // The unit's text grew by `tail` at its end, or lost its first `bytes`: shown without
  // setting the whole text again. A widget without them gets the whole text.
  void (*append_text)(QtBackend::Impl& d, UnitView& v, const std::string& tail) = nullptr;
  void (*drop_text)(UnitView& v, std::size_t bytes) = nullptr;
  // The flat number of the item at a point of the widget (its current item without a
  // point); -1 for none.
  int (*item_at)(UnitView& v, std::optional<QPoint> at) = nullptr;
  // A right press is the unit's only: the widget does not also select the item under it.
  bool takes_right_press = false;
  void (*show_frame)(UnitView& v, const QImage& frame) = nullptr;  // a player's video frame
};

// How one unit kind is shown (qt_units.cpp): its widget and what that widget does,
// and what the kind does whichever widget shows it. A new kind is an adapter and a
// row of the table there; the back end (qt_backend.cpp) only calls the entries.
struct UnitAdapter {
  MadeWidget (*make)(QWidget* parent, Unit& u) = nullptr;
  WidgetEntries widget = {};      // none for a widget another maker made (set_unit_widget_maker)
  bool click_on_release = false;  // clicked without being a button
  bool shows_pages = false;       // its units on a page other than the current one are hidden
  // Changes the font and colour the unit's own properties give; with it the unit never
  // keeps the application's font as it is.
  void (*own_font)(QFont& font, QColor& color) = nullptr;
  // The least size of the unit, whatever its laid-out size; it is placed again when its
  // text changes.
  QSize (*least_size)(UnitView& v) = nullptr;
  void (*apply_full_screen)(QtBackend::Impl& d, UnitView& v) = nullptr;
};
const UnitAdapter* unit_adapter(Kind k);

struct UnitView {
  const UnitAdapter* adapter = nullptr;  // never null; for another maker's widget it has no widget entries
  Unit* unit = nullptr;
  QWidget* widget = nullptr;        // placed at the unit's place in its container
  QWidget* mouse_target = nullptr;  // gets the unit's mouse events (a scroll area's viewport)
  std::vector<Item> shown_items;    // what the item widget holds now
  int current_at_press = -1;        // a tree's or list's current item when the left button went down
};

// The widget a unit kind's maker made for one unit (qt_units.cpp).
struct MadeWidget {
  QWidget* widget = nullptr;      // none: the kind has no widget
  QWidget* mouse = nullptr;       // gets the unit's mouse events where not the widget itself
  QWidget* also_mouse = nullptr;  // a further part whose mouse events are the unit's (a tab bar)
  // What shows the unit: a maker that makes one of several widgets gives the one's own
  // (with its kind's entries); make_unit_widget sets the kind's otherwise.
  const UnitAdapter* adapter = nullptr;
};
MadeWidget make_unit_widget(QWidget* parent, Unit& u);
// Hinted faces for what the bitmap face cannot draw (bold, turned text).
QStringList scalable_families();

struct TimerSlot {
  QTimer* timer = nullptr;
  bool running = false;  // its tick handler is on the stack
};

struct WindowView {
  std::shared_ptr<Window> window;  // keeps units alive while widgets can still call them
  QWidget* widget = nullptr;
  QSystemTrayIcon* tray = nullptr;
  std::vector<QShortcut*> shortcuts;
};

struct QtBackend::Impl : QObject {
  explicit Impl(QtBackend* owner);
  ~Impl() override;

  bool eventFilter(QObject* object, QEvent* event) override;

  // Tasks posted from any thread, handed over under a mutex of our own (Qt's
  // queue locks are invisible to ThreadSanitizer); one event per task runs one.
  std::mutex posted_mutex;
  std::deque<std::function<void()>> posted;
  bool event(QEvent* event) override;

  // Runs model code called from Qt: counts the depth (so a widget is deleted at once only
  // when none of its code is on the stack) and keeps an escaping exception out of Qt.
  void call(const std::function<void()>& fn);

  void build_window(Window& w);
  void drop_window(Window& w, bool now);
  void build_unit(WindowView& wv, Unit& u);
  QWidget* parent_for(WindowView& wv, Unit& u);
  void close_requested(QWidget* top);

  // Model -> widget.
  void apply(UnitView& v, const std::string& prop);
  void apply_all(UnitView& v);
  void apply_geometry(UnitView& v);
  void apply_visibility(UnitView& v);
  void apply_text(UnitView& v);
  void apply_pictures(UnitView& v);
  void apply_font(UnitView& v);
  void apply_state(UnitView& v);
  void apply_items(UnitView& v);
  // Item lists change one item at a time (a tree of thousands is built so): the
  // widgets catch up once per turn of the loop, or at once before anything else
  // of that unit is shown.
  std::set<const Unit*> pending_items;
  bool items_flush_posted = false;
  void items_changed_later(Unit& u);
  void flush_items();
  void flush_items_of(const Unit* u);
  void apply_window(WindowView& wv, const std::string& prop);
  void keep_above_opener(WindowView& wv);

  // Widget -> model.
  void connect_signals(UnitView& v);
  void after_input(Unit* u);  // widgets show the model's state again (a refusal undoes the widget's change)
  // Refused while its window waits for a modal one; true: the widget does not get it.
  bool filter_input(QObject* object, QEvent* event);
  bool handle_input_event(QObject* object, QEvent* event);  // true: the widget does not get it
  bool mouse_pressed(QObject* object, QMouseEvent* event);
  bool mouse_released(QObject* object, QMouseEvent* event);
  bool key_pressed(QObject* object, QKeyEvent* event);
  Window* blocked_window_of(QObject* object);
  void raise_modal();
  // Changes the model follows; the event goes on to the widget.
  void focus_entered(QObject* object, QFocusEvent* event);
  void focus_left(QObject* object, QFocusEvent* event);
  void window_resized(QObject* object, QResizeEvent* event);
  void window_state_changed(QObject* object);
  void window_moved(QObject* object, QEvent* event);

  void start_timer(Unit& u);
  void stop_timer(Unit& u);

  UnitView* view(const Unit* u);
  WindowView* view(const Window* w);

  QtBackend* owner;
  std::unordered_map<const Window*, WindowView> windows;
  std::unordered_map<const Unit*, UnitView> units;
  std::unordered_map<const QObject*, Unit*> mouse_targets, key_targets;
  std::unordered_map<const QObject*, Window*> tops;
  std::unordered_map<const Unit*, std::shared_ptr<TimerSlot>> timers;
  Unit* pressed = nullptr;             // unit under the left button, for clicks on release
  std::set<const Unit*> person_focus;  // boxes the person gave the focus to, and still have it
  int syncing = 0;                     // >0 while widgets are written from the model
  int depth = 0;                       // >0 while model code called from Qt runs
};

// Marks widget writes that come from the model, so their signals are not taken for input.
struct Sync {
  explicit Sync(QtBackend::Impl* d) : d(d) { ++d->syncing; }
  ~Sync() { --d->syncing; }
  QtBackend::Impl* d;
};

// Dialogs (qt_dialogs.cpp).
// "desc|*.avi|desc2|*.*" -> {"desc (*.avi)", "desc2 (*.*)"}.
QStringList file_dialog_filters(const std::string& filter);
int run_message_box(const std::string& text, int flags, const std::string& title);
std::optional<std::string> run_input_box(const std::string& prompt, const std::string& title,
                                         const std::string& initial);
std::optional<std::string> run_file_dialog(const FileDialogRequest& request);
// Pops up the menu made of the menu items that follow `menu`; a choice is delivered
// later from the event loop through `deliver` (never from inside the menu's own code).
void show_popup_menu(Unit& menu, int screen_x, int screen_y, const std::function<void(Unit*)>& deliver);

}  // namespace rt::qt
