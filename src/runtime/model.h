#pragma once
// The run time's model: windows built from layouts, their units and properties,
// events bound to routines by name. Toolkit-free; a back end (headless or Qt)
// mirrors it and feeds a person's input back through rt::user (input.h).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/properties.h"

namespace rt {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

// clang-format off
enum class Kind {
  label, transparent_label, edit_box, picture_box, frame, canvas, panel,
  button, super_button, picture_button, check_box, radio_button, combo_box,
  list_box, tree_list, list_view, tab_control, scroll_bar, progress_bar,
  hyperlink_box, media_player, web_browser, hypertext_view, timer, tcp_client,
  database, common_dialog, sound_recorder, wave_display, system_volume,
  super_menu, menu_item,
};
// clang-format on
const char* kind_name(Kind k);
std::optional<Kind> kind_from_name(const std::string& name);
// Units with no place on screen (timers, sockets, dialogs, ...).
bool is_non_visual(Kind k);

using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, Strings>;

class Window;
class Unit;
class Engine;

// What an event carries; handlers read what their event sets.
struct Event {
  std::string name;
  Window* window = nullptr;
  Unit* unit = nullptr;
  int button = 0;  // 1 left, 2 right
  int x = 0, y = 0;
  int key = 0;  // key code or character
  std::int64_t value = 0;
  std::string text;
  Bytes data;
  bool data_as_text = false;  // a delivery: text holds data as the delivery decoder read it
  bool allow = true;          // a query event's answer (may-close)
};

using Routine = std::function<void(Event&)>;
// Routines are bound to events by their names; a layout naming an unknown routine fails to load.
void register_routine(const std::string& name, Routine routine);
const Routine* find_routine(const std::string& name);
// Binds a table of plain handlers by name.
struct NamedRoutine {
  const char* name;
  void (*fn)(Event&);
};
void register_routines(std::initializer_list<NamedRoutine> table);

// What the model tells of its changes, for whoever mirrors it: the run time, which hands
// them to its view and to the engines behind the units. The model declares it and calls
// nothing above it; all calls come on the GUI thread.
class ModelObserver {
 public:
  virtual ~ModelObserver() = default;
  // A window property took a new value (not on a destroyed window).
  virtual void window_changed(Window& w, const std::string& prop) = 0;
  // A unit property took a new value.
  virtual void unit_changed(Unit& u, const std::string& prop) = 0;
  // Every write to a unit property, changed or not, after the view heard of it.
  virtual void unit_written(Unit& u, const std::string& prop) = 0;
  // The unit's "text" grew by tail at its end.
  virtual void text_appended(Unit& u, const std::string& tail) = 0;
  // The unit's "text" lost its first `bytes` bytes.
  virtual void text_dropped(Unit& u, std::size_t bytes) = 0;
  // The unit's items were added to or cleared.
  virtual void items_changed(Unit& u) = 0;
  // A timer's interval was written: every write restarts or stops it.
  virtual void timer_changed(Unit& timer) = 0;
};
// The one observer of every window and unit; null (the default) tells no one. The
// run-time object (rt::Services) sets it.
void set_model_observer(ModelObserver* observer);

// One item of a tree list or list: flat, 0-based, in display order; a parent's children follow it.
struct Item {
  std::string text;
  int level = 0;
  std::int64_t data = 0;
};

class Unit {
 public:
  Unit(Window& window, std::string name, Kind kind);
  ~Unit();
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  const std::string& name() const { return name_; }
  Kind kind() const { return kind_; }
  Window& window() const { return *window_; }
  Unit* container() const { return container_; }
  const std::vector<Unit*>& children() const { return children_; }

  // Generic properties. set() tells the view, and fires the kind's change event
  // for its watched property when the value changes (before returning).
  const Value& get(const std::string& prop) const;
  bool has(const std::string& prop) const;
  void set(const std::string& prop, Value value);
  std::string str(const std::string& prop) const;
  std::int64_t num(const std::string& prop) const;
  bool flag(const std::string& prop) const;
  Bytes bytes(const std::string& prop) const;
  Strings strings(const std::string& prop) const;
  const std::map<std::string, Value>& properties() const { return props_; }

  // Common properties. "text" is the caption or the content, by kind.
  std::string text() const { return str(prop::text); }
  void set_text(const std::string& t) { set(prop::text, t); }
  // Adds to the end of the text in place: a growing transcript costs only what is added.
  void append_text(const std::string& tail);
  // Once the text holds more than `limit` bytes, drops its oldest part, keeping about
  // the newest half of `limit` from a line start (from a whole character when that half
  // has no line break): a transcript that grows for ever stays bounded.
  void cap_text(std::size_t limit);
  bool visible() const { return flag(prop::visible); }
  void set_visible(bool v) { set(prop::visible, v); }
  bool enabled() const { return flag(prop::enabled); }
  void set_enabled(bool v) { set(prop::enabled, v); }
  int left() const { return static_cast<int>(num(prop::left)); }
  int top() const { return static_cast<int>(num(prop::top)); }
  int width() const { return static_cast<int>(num(prop::width)); }
  int height() const { return static_cast<int>(num(prop::height)); }
  void set_left(int v) { set(prop::left, std::int64_t{v}); }
  void set_top(int v) { set(prop::top, std::int64_t{v}); }
  void set_width(int v) { set(prop::width, std::int64_t{v}); }
  void set_height(int v) { set(prop::height, std::int64_t{v}); }
  Bytes picture() const { return bytes(prop::picture); }
  void set_picture(Bytes b) { set(prop::picture, std::move(b)); }
  bool checked() const { return flag(prop::checked); }
  void set_checked(bool v) { set(prop::checked, v); }
  std::int64_t interval() const { return num(prop::interval); }
  void set_interval(std::int64_t ms) { set(prop::interval, ms); }  // timers: 0 stops, else (re)starts
  std::int64_t position() const { return num(prop::position); }
  void set_position(std::int64_t p) { set(prop::position, p); }
  int current() const { return static_cast<int>(num(prop::current)); }  // tab, list or tree: -1 none
  void set_current(int i) { set(prop::current, std::int64_t{i}); }
  // Visible on screen: itself and every container visible.
  bool shown() const;
  // Place in the window's client area (containers' places added up).
  int window_left() const;
  int window_top() const;

  // Items of tree lists, lists, combo boxes, list views, numbered flat in display order.
  const std::vector<Item>& items() const;
  // items(), handed over: the unit keeps no flat copy of them then. For a view
  // that keeps its own copy of what it shows (a tree of 200,000 items would
  // otherwise be held three times at once).
  std::vector<Item> take_items() const;
  int add_item(const std::string& text, int parent = -1, std::int64_t data = 0);  // returns its number
  void clear_items();
  int item_count() const { return static_cast<int>(item_total_); }
  std::string item_text(int i) const;

  // Event bindings.
  std::string routine_for(const std::string& event) const;
  void bind(const std::string& event, const std::string& routine) { events_[event] = routine; }
  const std::map<std::string, std::string>& bindings() const { return events_; }
  // Runs the bound routine, if any. True when a routine ran.
  bool fire(const std::string& event);
  bool fire(Event& e);

  // Layout loading only: sets without notifying or firing.
  void preset(const std::string& prop, Value value) { props_[prop] = std::move(value); }
  // A value the engine behind the unit reports: stored and shown, even when it is the
  // same again, without reaching the engine or firing the kind's change event.
  void report(const std::string& prop, Value value);
  void set_container(Unit* c);

 private:
  Window* window_;
  std::string name_;
  Kind kind_;
  Unit* container_ = nullptr;
  std::vector<Unit*> children_;
  std::map<std::string, Value> props_;
  std::map<std::string, std::string> events_;
  // Items are kept as a tree, so that adding a child moves no other item; the flat
  // order is derived when asked for. flat_[0, flat_valid_) is always right: an
  // insertion only moves the items after it. Each item is a number of its own (the
  // order it was added in), its fields in arrays by that number: a tree of 200,000
  // channels holds no object per item.
  struct ItemChildren {
    std::vector<int> ids;         // in order
    std::size_t descendants = 0;  // all items below
  };
  int item_id(int i) const;  // flat number -> id; -1 for none
  int item_level(int id) const;
  std::string_view item_text_of(int id) const;
  std::string item_texts_;                  // every item's text, one after another
  std::vector<std::size_t> item_text_end_;  // by id: where its text ends in item_texts_
  std::vector<std::int64_t> item_data_;     // by id
  std::vector<int> item_parent_;            // by id: the parent's id, -1 at the top
  std::vector<int> item_children_;          // by id: its entry in children_lists_, -1 for none
  std::vector<ItemChildren> children_lists_;
  std::vector<int> item_roots_;
  std::size_t item_total_ = 0;
  mutable std::vector<int> flat_;  // flat number -> id
  mutable std::size_t flat_valid_ = 0;
  mutable std::vector<Item> items_view_;
  mutable bool items_view_ok_ = true;
  // What the unit runs on (its player, socket, open database): only through engine.h,
  // which checks the engine's kind against the unit's (and so knows how to end one).
  struct EngineDeleter {
    void operator()(Engine* e) const;
  };
  std::unique_ptr<Engine, EngineDeleter> engine_;
  friend Engine* engine(Unit&);
  friend bool attach_engine(Unit&, std::unique_ptr<Engine>);
  friend Engine* make_engine(Unit&);
};

class Window {
 public:
  explicit Window(std::string layout_name);
  ~Window();

  const std::string& name() const { return name_; }
  int id() const { return id_; }

  Unit& unit(const std::string& name);  // throws when the layout has no such unit
  Unit* find(const std::string& name);
  const std::vector<std::unique_ptr<Unit>>& units() const { return units_; }
  Unit& add_unit(const std::string& name, Kind kind);

  // Window properties: "title", "left", "top", "width", "height", "visible", "topmost", "icon".
  const Value& get(const std::string& prop) const;
  void set(const std::string& prop, Value value);
  void preset(const std::string& prop, Value value) { props_[prop] = std::move(value); }
  std::string title() const;
  void set_title(const std::string& t) { set(prop::title, t); }
  int left() const;
  int top() const;
  int width() const;
  int height() const;
  void set_left(int v) { set(prop::left, std::int64_t{v}); }
  void set_top(int v) { set(prop::top, std::int64_t{v}); }
  void set_width(int v) { set(prop::width, std::int64_t{v}); }
  void set_height(int v) { set(prop::height, std::int64_t{v}); }
  bool visible() const;
  void show();
  void hide();
  bool visibility_set() const { return visibility_set_; }

  std::string routine_for(const std::string& event) const;
  void bind(const std::string& event, const std::string& routine) { events_[event] = routine; }
  bool fire(const std::string& event);
  bool fire(Event& e);

  bool destroyed() const { return destroyed_; }
  void mark_destroyed() { destroyed_ = true; }
  // Set while a modal window opened after this one is up: this one takes no input.
  bool accepts_input() const;
  int modal_depth() const { return modal_depth_; }
  void set_modal_depth(int d) { modal_depth_ = d; }
  bool is_modal() const { return is_modal_; }
  void set_is_modal(bool m) { is_modal_ = m; }
  // The window whose event opened this one, when it was on screen then: this one stays
  // above it. Null for a window opened otherwise, or whose opener has gone.
  std::shared_ptr<Window> opener() const {
    auto w = opener_.lock();
    return w && !w->destroyed() ? w : nullptr;
  }
  void set_opener(std::weak_ptr<Window> w) { opener_ = std::move(w); }

 private:
  std::string name_;
  int id_;
  std::map<std::string, Value> props_;
  std::map<std::string, std::string> events_;
  std::vector<std::unique_ptr<Unit>> units_;
  std::map<std::string, Unit*> by_name_;
  bool destroyed_ = false;
  bool visibility_set_ = false;
  int modal_depth_ = 0;
  bool is_modal_ = false;
  std::weak_ptr<Window> opener_;
};

// The window whose event handler runs now (the innermost one), or null.
Window* window_handling_event();

}  // namespace rt
