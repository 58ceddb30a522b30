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

class QShortcut;
class QSystemTrayIcon;
class QTimer;

namespace rt::qt {

struct UnitView;
struct MadeWidget;

// How one unit kind is shown (qt_units.cpp): its widget, the properties only that
// kind has, and the signals by which its widget's input reaches the model.
struct UnitAdapter {
  MadeWidget (*make)(QWidget* parent, Unit& u) = nullptr;
  void (*apply_state)(QtBackend::Impl& d, UnitView& v) = nullptr;
  void (*connect_signals)(QtBackend::Impl& d, UnitView& v) = nullptr;
  bool click_on_release = false;  // clicked without being a button
};
const UnitAdapter* unit_adapter(Kind k);

struct UnitView {
  const UnitAdapter* adapter = nullptr;  // none for a widget another maker made
  Unit* unit = nullptr;
  QWidget* widget = nullptr;        // placed at the unit's place in its container
  QWidget* mouse_target = nullptr;  // gets the unit's mouse events (a scroll area's viewport)
  bool click_on_release = false;    // kinds that are clicked without being buttons
  std::vector<Item> shown_items;    // what the item widget holds now
  int current_at_press = -1;        // a tree's or list's current item when the left button went down
};

// The widget a unit kind's maker made for one unit (qt_units.cpp).
struct MadeWidget {
  QWidget* widget = nullptr;             // none: the kind has no widget
  QWidget* mouse = nullptr;              // gets the unit's mouse events where not the widget itself
  QWidget* also_mouse = nullptr;         // a further part whose mouse events are the unit's (a tab bar)
  const UnitAdapter* adapter = nullptr;  // set when the kind's own adapter made it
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
  void apply_full_screen(UnitView& v);
  void apply_items(UnitView& v);
  // Item lists change one item at a time (a tree of thousands is built so): the
  // widgets catch up once per turn of the loop, or at once before anything else
  // of that unit is shown.
  std::set<const Unit*> pending_items;
  bool items_flush_posted = false;
  void items_changed_later(Unit& u);
  void flush_items();
  void flush_items_of(const Unit* u);
  void apply_current(UnitView& v);
  void apply_window(WindowView& wv, const std::string& prop);
  void keep_above_opener(WindowView& wv);

  // Widget -> model.
  void connect_signals(UnitView& v);
  void after_input(Unit* u);  // widgets show the model's state again (a refusal undoes the widget's change)
  bool handle_input_event(QObject* object, QEvent* event);
  Window* blocked_window_of(QObject* object);
  void raise_modal();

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
