/*
 * Holds the state of windows and their units as named property values, runs the routines bound to
 * events and tells one observer about changes. Setting a unit's property stores the value, informs
 * the observer and then, for the one property its kind watches, fires an event, so handlers run
 * after the observer has been told. Events are bound to routine names, which are looked up in a
 * shared table each time one fires. A unit's items are stored by id in the order they were added,
 * and their order in the tree is worked out when asked for. Nothing here takes a lock.
 */
#include "runtime/model.h"

#include <stdexcept>
#include <string_view>

namespace rt {
namespace {

// Each kind's name in layouts and whether it has no widget of its own.
struct KindInfo {
  Kind kind;
  const char* name;
  bool non_visual;
};
// clang-format off
constexpr KindInfo kinds[] = {
    {Kind::label, "label", false},
    {Kind::transparent_label, "transparent_label", false},
    {Kind::edit_box, "edit_box", false},
    {Kind::picture_box, "picture_box", false},
    {Kind::frame, "frame", false},
    {Kind::canvas, "canvas", false},
    {Kind::panel, "panel", false},
    {Kind::button, "button", false},
    {Kind::super_button, "super_button", false},
    {Kind::picture_button, "picture_button", false},
    {Kind::check_box, "check_box", false},
    {Kind::radio_button, "radio_button", false},
    {Kind::combo_box, "combo_box", false},
    {Kind::list_box, "list_box", false},
    {Kind::tree_list, "tree_list", false},
    {Kind::list_view, "list_view", false},
    {Kind::tab_control, "tab_control", false},
    {Kind::scroll_bar, "scroll_bar", false},
    {Kind::progress_bar, "progress_bar", false},
    {Kind::hyperlink_box, "hyperlink_box", false},
    {Kind::media_player, "media_player", false},
    {Kind::web_browser, "web_browser", false},
    {Kind::hypertext_view, "hypertext_view", false},
    {Kind::timer, "timer", true},
    {Kind::tcp_client, "tcp_client", true},
    {Kind::database, "database", true},
    {Kind::common_dialog, "common_dialog", true},
    {Kind::sound_recorder, "sound_recorder", true},
    {Kind::wave_display, "wave_display", false},
    {Kind::system_volume, "system_volume", true},
    {Kind::super_menu, "super_menu", true},
    {Kind::menu_item, "menu_item", true},
};
// clang-format on

std::map<std::string, Routine>& routines() {
  // Made on first use, so it exists even for a registration that runs during static
  // initialisation.
  static std::map<std::string, Routine> r;
  return r;
}

// The property whose change raises an event, per kind.
const char* watched_property(Kind k, const char** event) {
  switch (k) {
    case Kind::edit_box:
      *event = "content_changed";
      return prop::text;
    case Kind::scroll_bar:
      *event = "position_changed";
      return prop::position;
    case Kind::tab_control:
      *event = "tab_changed";
      return prop::current;
    case Kind::combo_box:
    case Kind::list_box:
      *event = "selection_changed";
      return prop::current;
    case Kind::media_player:
      *event = "play_state_changed";
      return prop::play_state;
    default:
      // The event is left unset here, so callers test the returned property before using it.
      return nullptr;
  }
}

const Value& empty_value() {
  // Lets get() return a reference for a property that is not there.
  static const Value v;
  return v;
}

// Only counts up, so a window's id is not given out again after it has gone.
int next_window_id = 1;

// Null means nobody is told; values are still stored and events still fire.
ModelObserver* the_observer = nullptr;

}  // namespace

const char* kind_name(Kind k) {
  for (auto& kn : kinds)
    if (kn.kind == k) return kn.name;
  return "?";
}

std::optional<Kind> kind_from_name(const std::string& name) {
  for (auto& kn : kinds)
    if (name == kn.name) return kn.kind;
  return std::nullopt;
}

bool is_non_visual(Kind k) {
  for (auto& kn : kinds)
    if (kn.kind == k) return kn.non_visual;
  return false;
}

// The observer is not owned. It has to be unset before it is destroyed, because later writes call
// through this pointer.
void set_model_observer(ModelObserver* observer) { the_observer = observer; }

// A name registered again replaces the earlier routine, also for events bound already, since those
// hold the name and not the routine.
void register_routine(const std::string& name, Routine routine) { routines()[name] = std::move(routine); }

void register_routines(std::initializer_list<NamedRoutine> table) {
  for (const auto& r : table) register_routine(r.name, r.fn);
}

// The pointer stays good while other routines are registered, as a std::map does not move its
// entries.
const Routine* find_routine(const std::string& name) {
  auto it = routines().find(name);
  return it == routines().end() ? nullptr : &it->second;
}

// ---- Unit ----

Unit::Unit(Window& window, std::string name, Kind kind) : window_(&window), name_(std::move(name)), kind_(kind) {
  // These properties exist from the start, so has() is true for them and says nothing about
  // whether a layout or the program gave them a value.
  props_[prop::visible] = true;
  props_[prop::enabled] = true;
  props_[prop::text] = std::string();
  for (const char* p : {prop::left, prop::top, prop::width, prop::height, prop::interval, prop::position})
    props_[p] = std::int64_t{0};
  props_[prop::checked] = false;
  bool listy = kind == Kind::tree_list || kind == Kind::list_box || kind == Kind::combo_box || kind == Kind::list_view;
  // -1 means no current item in the list kinds; for the others 0 is the start, which on a tab
  // control is the first page.
  props_[prop::current] = std::int64_t{listy ? -1 : 0};
}

Unit::~Unit() = default;

const Value& Unit::get(const std::string& prop) const {
  auto it = props_.find(prop);
  return it == props_.end() ? empty_value() : it->second;
}

bool Unit::has(const std::string& prop) const { return props_.count(prop) != 0; }

void Unit::set(const std::string& prop, Value value) {
  auto& slot = props_[prop];
  // Compared before the value is moved in. A value of another type counts as a change, so writing
  // the integer 1 over true is one.
  bool changed = slot != value;
  slot = std::move(value);
  if (the_observer) {
    if (kind_ == Kind::timer && prop == prop::interval)
      the_observer->timer_changed(*this);  // every write restarts or stops it
    else if (changed)
      the_observer->unit_changed(*this, prop);
    // Every write reaches the engine behind the unit (the same URL again restarts a player).
    the_observer->unit_written(*this, prop);
  }
  const char* event = nullptr;
  const char* watched = watched_property(kind_, &event);
  // Only a real change fires, so a handler that writes the same value back does not set itself off
  // again. Units of a destroyed window still take values but fire nothing.
  if (changed && watched && prop == watched && !window_->destroyed()) {
    Event e;
    e.name = event;
    // Text reads as 0 here, so a content_changed handler has to get the text from the unit.
    e.value = num(prop);
    fire(e);
  }
}

// Stores a value and tells the observer, but leaves out unit_written, so the value is not passed
// on to the engine behind the unit, and fires no event. The observer is told even when the value
// is the same.
void Unit::report(const std::string& prop, Value value) {
  props_[prop] = std::move(value);
  if (the_observer) the_observer->unit_changed(*this, prop);
}

// Bounds the text by dropping its beginning, in bytes, without firing an event. It cuts down to
// about half the limit, not just below it, so a growing text is not cut again at every append.
// With a limit of 1000 and 1001 bytes, the cut is planned at 501; if the next newline is at 520,
// the text starts at 521 and 480 bytes stay.
void Unit::cap_text(std::size_t limit) {
  auto* s = std::get_if<std::string>(&props_[prop::text]);
  if (!s) return;
  // Room for the whole bound at once, and a few deliveries over it: grown by doubling, a
  // transcript would be copied and fresh pages touched again at every step on its way up.
  // Pages are taken only as the text fills them.
  if (const std::size_t room = limit + limit / 4; s->capacity() < room && s->size() > limit / 16) s->reserve(room);
  if (s->size() <= limit) return;
  const std::size_t keep = limit / 2;
  // The search below starts one byte earlier, so that a line beginning exactly at the cut is kept
  // whole.
  std::size_t cut = s->size() - keep;
  // From the first line that starts in the kept part, else from the first whole character.
  std::size_t line = s->find('\n', cut == 0 ? 0 : cut - 1);
  // A newline in the last byte does not count: cutting after it would leave nothing.
  if (line != std::string::npos && line + 1 < s->size()) {
    cut = line + 1;
  } else {
    while (cut < s->size() && (static_cast<unsigned char>((*s)[cut]) & 0xC0) == 0x80) ++cut;
  }
  s->erase(0, cut);
  // Sent after the erase, with the number of bytes that went from the front.
  if (the_observer) the_observer->text_dropped(*this, cut);
}

// Adds to the text and hands the observer only the new part, so the cost does not grow with the
// text already there. unit_changed and unit_written are not called. An empty tail does nothing and
// fires nothing.
void Unit::append_text(const std::string& tail) {
  if (tail.empty()) return;
  // Text stored as a whole number is turned into digits first; a value str() cannot turn into text
  // is replaced by the tail alone.
  auto& slot = props_[prop::text];
  if (auto s = std::get_if<std::string>(&slot))
    *s += tail;
  else
    slot = str(prop::text) + tail;
  if (the_observer) the_observer->text_appended(*this, tail);
  const char* event = nullptr;
  const char* watched = watched_property(kind_, &event);
  // Compares the characters, not the pointers. Of the kinds, only the edit box watches its text.
  if (watched && std::string_view(watched) == prop::text && !window_->destroyed()) {
    Event e;
    e.name = event;
    fire(e);
  }
}

// Text and whole numbers only; a bool, a double, a list or a missing property gives an empty
// string.
std::string Unit::str(const std::string& prop) const {
  const Value& v = get(prop);
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return {};
}

std::int64_t Unit::num(const std::string& prop) const {
  const Value& v = get(prop);
  if (auto i = std::get_if<std::int64_t>(&v)) return *i;
  // Cut towards zero: 2.9 gives 2 and -2.9 gives -2.
  if (auto d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (auto b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  return 0;
}

// A double reads as false here, even when num() would give 1 for it.
bool Unit::flag(const std::string& prop) const {
  const Value& v = get(prop);
  if (auto b = std::get_if<bool>(&v)) return *b;
  if (auto i = std::get_if<std::int64_t>(&v)) return *i != 0;
  return false;
}

Bytes Unit::bytes(const std::string& prop) const {
  const Value& v = get(prop);
  if (auto b = std::get_if<Bytes>(&v)) return *b;
  return {};
}

Strings Unit::strings(const std::string& prop) const {
  const Value& v = get(prop);
  if (auto s = std::get_if<Strings>(&v)) return *s;
  return {};
}

// Each container up the chain must show as well; whether the window itself is visible is not
// asked. A unit with no page property counts as being on page 0, since num() gives 0 for it.
bool Unit::shown() const {
  if (!visible()) return false;
  if (container_) {
    if (!container_->shown()) return false;
    // Units on a tab control's page show only while that page is current.
    if (container_->kind() == Kind::tab_control && num(prop::page) != container_->current()) return false;
  }
  return true;
}

// Offsets add up through the containers: a unit at 10 in a frame at 20 is at 30 in the window.
int Unit::window_left() const { return left() + (container_ ? container_->window_left() : 0); }
int Unit::window_top() const { return top() + (container_ ? container_->window_top() : 0); }

// Turns a row, counted from the top of the fully opened tree, into the id the item got when it was
// added; -1 when there is no such row. flat_ remembers the ids by row, but only its first
// flat_valid_ entries can be relied on. Asking for a row beyond them rebuilds the whole list.
int Unit::item_id(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= item_total_) return -1;
  if (static_cast<std::size_t>(i) >= flat_valid_) {
    flat_.clear();
    flat_.reserve(item_total_);
    // Filled in reverse, so the first root is popped first. Children go on the stack the same way,
    // which puts each item's whole subtree before its next sibling.
    std::vector<int> stack(item_roots_.rbegin(), item_roots_.rend());
    while (!stack.empty()) {
      const int id = stack.back();
      stack.pop_back();
      flat_.push_back(id);
      const int c = item_children_[static_cast<std::size_t>(id)];
      if (c >= 0) {
        const std::vector<int>& ids = children_lists_[static_cast<std::size_t>(c)].ids;
        stack.insert(stack.end(), ids.rbegin(), ids.rend());
      }
    }
    // The walk reaches every item, so this equals item_total_ and the row asked for is covered.
    flat_valid_ = flat_.size();
  }
  return flat_[static_cast<std::size_t>(i)];
}

// The id must be a valid one. A parent is added before its children and so has a smaller id, which
// means the walk always ends; a top-level item has level 0.
int Unit::item_level(int id) const {
  int level = 0;
  for (int p = item_parent_[static_cast<std::size_t>(id)]; p >= 0; p = item_parent_[static_cast<std::size_t>(p)])
    ++level;
  return level;
}

// The texts lie end to end in one string, with only their ends noted: "ab" and "cde" end at 2 and
// 5, so id 1 covers bytes 2 up to 5. The view holds only until items are added or cleared.
std::string_view Unit::item_text_of(int id) const {
  const std::size_t end = item_text_end_[static_cast<std::size_t>(id)];
  const std::size_t begin = id == 0 ? 0 : item_text_end_[static_cast<std::size_t>(id) - 1];
  return std::string_view(item_texts_).substr(begin, end - begin);
}

// Takes the parent as a row, not as an id, and returns the new item's row. A parent row that does
// not exist, such as -1, makes a top-level item. Rows returned earlier can shift when an item is
// later put in above them.
int Unit::add_item(const std::string& text, int parent, std::int64_t data) {
  const int p = item_id(parent);
  const int id = static_cast<int>(item_total_);
  item_texts_ += text;
  item_text_end_.push_back(item_texts_.size());
  item_data_.push_back(data);
  item_parent_.push_back(p);
  // No list of children yet; one is made with the first child, so leaves cost only this index.
  item_children_.push_back(-1);
  std::size_t at;
  if (p >= 0) {
    int& c = item_children_[static_cast<std::size_t>(p)];
    if (c < 0) {
      c = static_cast<int>(children_lists_.size());
      children_lists_.emplace_back();
    }
    // The last child: after the parent and everything below it.
    at = static_cast<std::size_t>(parent) + 1 + children_lists_[static_cast<std::size_t>(c)].descendants;
    children_lists_[static_cast<std::size_t>(c)].ids.push_back(id);
    // Every ancestor's subtree has grown by one, and the row computed above depends on these
    // counts. Each ancestor already has a list: the parent's was made above if missing, and the
    // others have a child on this path.
    for (int a = p; a >= 0; a = item_parent_[static_cast<std::size_t>(a)])
      ++children_lists_[static_cast<std::size_t>(item_children_[static_cast<std::size_t>(a)])].descendants;
    // Rows from here on move down by one, so only those before it still hold.
    if (flat_valid_ > at) flat_valid_ = at;
  } else {
    at = item_total_;
    item_roots_.push_back(id);
  }
  // When the valid rows end right where the new item goes, it is added in place without a rebuild.
  // With rows A and B, a child C of A goes to row 1: flat_ becomes A, C with two valid rows, and B
  // is found again by the rebuild when row 2 is asked for.
  if (flat_valid_ == at && flat_.size() >= at) {
    flat_.resize(at);
    flat_.push_back(id);
    flat_valid_ = at + 1;
  }
  ++item_total_;
  items_view_ok_ = false;
  if (the_observer) the_observer->items_changed(*this);
  return static_cast<int>(at);
}

void Unit::clear_items() {
  item_texts_.clear();
  item_texts_.shrink_to_fit();
  item_text_end_ = {};
  item_data_ = {};
  item_parent_ = {};
  item_children_ = {};
  children_lists_ = {};
  item_roots_ = {};
  item_total_ = 0;
  flat_ = {};
  flat_valid_ = 0;
  items_view_ = {};
  // An empty view is the right one for no items.
  items_view_ok_ = true;
  // Written straight into the map, so no selection_changed fires; the observer hears only of the
  // items.
  props_[prop::current] = std::int64_t{-1};
  if (the_observer) the_observer->items_changed(*this);
}

// Builds a copy with text, level and data on demand and keeps it until the items change. The
// reference should not be held across add_item, clear_items or take_items, which make the contents
// stale or empty.
const std::vector<Item>& Unit::items() const {
  if (!items_view_ok_) {
    items_view_.clear();
    items_view_.reserve(item_total_);
    for (std::size_t i = 0; i < item_total_; ++i) {
      // At most the first call past the valid rows rebuilds flat_; the rest are plain lookups.
      const int id = item_id(static_cast<int>(i));
      items_view_.push_back(
          Item{std::string(item_text_of(id)), item_level(id), item_data_[static_cast<std::size_t>(id)]});
    }
    items_view_ok_ = true;
  }
  return items_view_;
}

// Gives the caller the built copy without copying it again. The unit keeps its items, and the next
// items() builds a new view.
std::vector<Item> Unit::take_items() const {
  items();
  std::vector<Item> out = std::move(items_view_);
  items_view_.clear();
  // The view is empty now, which is right only when there are no items.
  items_view_ok_ = item_total_ == 0;
  return out;
}

std::string Unit::item_text(int i) const {
  const int id = item_id(i);
  return id < 0 ? std::string() : std::string(item_text_of(id));
}

std::string Unit::routine_for(const std::string& event) const {
  auto it = events_.find(event);
  return it == events_.end() ? std::string() : it->second;
}

bool Unit::fire(const std::string& event) {
  Event e;
  e.name = event;
  return fire(e);
}

namespace {
// The windows whose handlers are on the stack, innermost last.
std::vector<Window*>& handling() {
  // One stack per thread, so a handler running on one thread is not seen from another.
  thread_local std::vector<Window*> windows;
  return windows;
}
// Keeps a window on the stack while its routine runs. The destructor takes it off even when the
// routine throws, so nested handlers stay matched; a copy would take off one too many.
struct Handling {
  explicit Handling(Window* w) { handling().push_back(w); }
  ~Handling() { handling().pop_back(); }
  Handling(const Handling&) = delete;
  Handling& operator=(const Handling&) = delete;
};
}  // namespace

// The innermost window when handlers are nested, null when none is running on this thread.
Window* window_handling_event() { return handling().empty() ? nullptr : handling().back(); }

// True means that a routine ran, not that it succeeded. A destroyed window, an event with no
// routine and a name that is not registered all give false.
bool Unit::fire(Event& e) {
  if (window_->destroyed()) return false;
  std::string r = routine_for(e.name);
  if (r.empty()) return false;
  const Routine* fn = find_routine(r);
  if (!fn) return false;
  e.window = window_;
  e.unit = this;
  Handling during(window_);
  (*fn)(e);
  return true;
}

// Links both ways: shown() and the window offsets go up through container_, while a clicked radio
// button finds its neighbours through children_.
void Unit::set_container(Unit* c) {
  container_ = c;
  if (c) c->children_.push_back(this);
}

// ---- Window ----

Window::Window(std::string layout_name) : name_(std::move(layout_name)), id_(next_window_id++) {
  props_[prop::title] = std::string();
  for (const char* p : {prop::left, prop::top, prop::width, prop::height}) props_[p] = std::int64_t{0};
  props_[prop::visible] = false;
  props_[prop::topmost] = false;
}

Window::~Window() = default;

// For units that must exist, as a missing one throws; find() gives null instead.
Unit& Window::unit(const std::string& name) {
  Unit* u = find(name);
  if (!u) throw std::runtime_error("window " + name_ + " has no unit " + name);
  return *u;
}

Unit* Window::find(const std::string& name) {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

Unit& Window::add_unit(const std::string& name, Kind kind) {
  if (by_name_.count(name)) throw std::runtime_error("window " + name_ + ": unit " + name + " twice");
  // Each unit has its own allocation, so references and the pointers in by_name_ stay good as more
  // are added.
  units_.push_back(std::make_unique<Unit>(*this, name, kind));
  by_name_[name] = units_.back().get();
  return *units_.back();
}

const Value& Window::get(const std::string& prop) const {
  auto it = props_.find(prop);
  return it == props_.end() ? empty_value() : it->second;
}

void Window::set(const std::string& prop, Value value) {
  auto& slot = props_[prop];
  bool changed = slot != value;
  slot = std::move(value);
  // Noted for every write, even one that leaves the value as it was.
  if (prop == prop::visible) visibility_set_ = true;
  // Unlike a unit's set(), this fires no event, and a write that changes nothing goes unreported.
  if (changed && the_observer && !destroyed_) the_observer->window_changed(*this, prop);
}

namespace {
std::int64_t as_int(const Value& v) {
  if (auto i = std::get_if<std::int64_t>(&v)) return *i;
  if (auto b = std::get_if<bool>(&v)) return *b;
  // A double or a text reads as 0, whereas Unit::num() cuts a double to a whole number.
  return 0;
}
}  // namespace

std::string Window::title() const {
  auto s = std::get_if<std::string>(&get(prop::title));
  return s ? *s : std::string();
}
int Window::left() const { return static_cast<int>(as_int(get(prop::left))); }
int Window::top() const { return static_cast<int>(as_int(get(prop::top))); }
int Window::width() const { return static_cast<int>(as_int(get(prop::width))); }
int Window::height() const { return static_cast<int>(as_int(get(prop::height))); }
bool Window::visible() const { return as_int(get(prop::visible)) != 0; }
void Window::show() {
  bool was_visible = visible();
  set(prop::visible, true);
  // Showing a window that shows already restores it and brings it to the front.
  if (was_visible && the_observer && !destroyed_) the_observer->window_changed(*this, prop::visible);
}
void Window::hide() { set(prop::visible, false); }

std::string Window::routine_for(const std::string& event) const {
  auto it = events_.find(event);
  return it == events_.end() ? std::string() : it->second;
}

bool Window::fire(const std::string& event) {
  Event e;
  e.name = event;
  return fire(e);
}

// Takes the event by reference so that a handler can answer through it: closing a window reads
// allow after this returns. The unit field is left as the caller set it.
bool Window::fire(Event& e) {
  if (destroyed_) return false;
  std::string r = routine_for(e.name);
  if (r.empty()) return false;
  const Routine* fn = find_routine(r);
  if (!fn) return false;
  e.window = this;
  Handling during(this);
  (*fn)(e);
  return true;
}

}  // namespace rt
