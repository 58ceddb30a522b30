/*
 * Turns a person's actions into model changes and events. Most actions first check that the unit
 * or window can be used, then run the accept hook, then write the new state and last fire their
 * event, so that a handler reads the state after the action. The hook is shared by all actions and
 * is used up by the first one accepted.
 */
#include "runtime/input.h"

#include "runtime/runtime.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rt::user {
namespace {
std::function<void()> accept_hook;
void accepted() {
  // Moved out and cleared before the call, so a hook that sets another hook or starts another
  // action does not run a second time.
  auto hook = std::move(accept_hook);  // once per action
  accept_hook = nullptr;
  if (hook) hook();
}
}  // namespace

namespace {

// UTF-8 code points, each kept whole.
std::vector<std::string_view> characters(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = 1;
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xE5 starts three bytes. A stray continuation byte (0x80 to
    // 0xBF) counts as a character of its own.
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    // A sequence cut short by the end of the string is taken as whatever is left.
    n = std::min(n, s.size() - i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

std::string typed_text(const std::string& before, const std::string& after, std::size_t max_length,
                       bool digits_only) {
  if (!max_length && !digits_only) return after;
  auto old_chars = characters(before), new_chars = characters(after);
  // What the person put in is what lies between the common start and the common end.
  std::size_t head = 0;
  while (head < old_chars.size() && head < new_chars.size() && old_chars[head] == new_chars[head]) ++head;
  std::size_t tail = 0;
  // The tail may not overlap the head: from "aa" to "aaa" the head is 2 and the tail 0, so the
  // added character counts as put in.
  while (tail < old_chars.size() - head && tail < new_chars.size() - head &&
         old_chars[old_chars.size() - 1 - tail] == new_chars[new_chars.size() - 1 - tail])
    ++tail;
  std::size_t kept = head + tail;  // characters of the old text that stay
  std::string out;
  for (std::size_t i = 0; i < head; ++i) out += new_chars[i];
  // With a limit of 5, "abcd" changed to "abXYcd" keeps 4 characters and has room for one more,
  // giving "abXcd". An old text already at or over the limit leaves no room, but what stays of it
  // is not cut.
  std::size_t room = max_length ? (kept < max_length ? max_length - kept : 0) : SIZE_MAX;
  for (std::size_t i = head; i < new_chars.size() - tail && room > 0; ++i) {
    std::string_view c = new_chars[i];
    // A refused character uses up no room, so digits after it can still fit.
    if (digits_only && !(c.size() == 1 && c[0] >= '0' && c[0] <= '9')) continue;
    out += c;
    --room;
  }
  for (std::size_t i = new_chars.size() - tail; i < new_chars.size(); ++i) out += new_chars[i];
  return out;
}

void set_accept_hook(std::function<void()> hook) { accept_hook = std::move(hook); }

bool can_use(const Unit& u) { return u.window().accepts_input() && u.shown() && u.enabled(); }

bool click(Unit& u) {
  if (!can_use(u)) return false;
  accepted();
  switch (u.kind()) {
    case Kind::check_box:
      u.set_checked(!u.checked());
      break;
    case Kind::radio_button:
      // One radio button of a container is checked at a time.
      if (u.container())
        for (Unit* s : u.container()->children())
          if (s != &u && s->kind() == Kind::radio_button) s->set_checked(false);
      u.set_checked(true);
      break;
    case Kind::hyperlink_box:
      if (!u.str(prop::target).empty()) backend().open_url(u.str(prop::target));
      break;
    default:
      break;
  }
  // The checked states are written by now, so the handler reads the new ones.
  u.fire("clicked");
  return true;
}

bool press(Unit& u, int button, int x, int y) {
  if (!can_use(u)) return false;
  accepted();
  Event e;
  e.name = button == 2 ? "right_button_down" : "left_button_down";
  e.button = button;
  e.x = x;
  e.y = y;
  u.fire(e);
  return true;
}

bool type(Unit& u, const std::string& text) {
  if (!can_use(u) || u.flag(prop::read_only)) return false;
  accepted();
  // A negative max_length becomes 0, which typed_text takes as no limit.
  u.set_text(typed_text(u.text(), text, static_cast<std::size_t>(std::max<std::int64_t>(0, u.num(prop::max_length))),
                        u.flag(prop::integer_entry)));
  return true;
}

bool focus(Unit& u) {
  if (!can_use(u)) return false;
  accepted();
  u.fire("got_focus");
  return true;
}

bool choose_item(Unit& u, int index) {
  if (!can_use(u) || index < 0 || index >= u.item_count()) return false;
  accepted();
  u.set_current(index);
  Event e;
  e.name = "item_chosen";
  e.value = index;
  e.text = u.item_text(index);
  u.fire(e);
  return true;
}

bool click_item(Unit& u, int index) {
  if (!can_use(u) || index < 0 || index >= u.item_count()) return false;
  // Accepted, so the hook runs, but nothing changes and no event fires.
  if (index == u.current()) {
    accepted();
    return true;
  }
  return choose_item(u, index);
}

bool double_click(Unit& u) {
  if (!can_use(u)) return false;
  accepted();
  u.fire("double_clicked");
  return true;
}

bool select_tab(Unit& u, int index) {
  if (!can_use(u) || u.kind() != Kind::tab_control) return false;
  if (index < 0 || index >= static_cast<int>(u.strings(prop::tabs).size())) return false;
  accepted();
  u.set_current(index);
  return true;
}

bool scroll_to(Unit& u, std::int64_t position) {
  if (!can_use(u)) return false;
  accepted();
  // A missing min reads as 0 and a missing max as 100, so 150 then becomes 100.
  std::int64_t lo = u.num(prop::min), hi = u.has(prop::max) ? u.num(prop::max) : 100;
  if (position < lo) position = lo;
  if (position > hi) position = hi;
  u.set_position(position);
  return true;
}

bool char_input(Unit& u, int ch) {
  if (!can_use(u)) return false;
  accepted();
  Event e;
  e.name = "char_input";
  e.key = ch;
  u.fire(e);
  return true;
}

bool choose_menu_item(Unit& item) {
  // A menu item is judged by its own flags and its window's existence instead of can_use.
  if (item.kind() != Kind::menu_item || item.window().destroyed()) return false;
  if (!item.enabled() || !item.visible() || item.flag(prop::separator)) return false;
  accepted();
  item.fire("clicked");
  return true;
}

bool close(Window& w) {
  if (w.destroyed() || !w.accepts_input()) return false;
  accepted();
  Event e;
  e.name = "close_query";
  w.fire(e);
  // The handler may refuse by clearing allow, or destroy the window itself. In the second case the
  // window has gone, so the answer is true and it is not destroyed twice.
  if (!e.allow || w.destroyed()) return w.destroyed();
  destroy_window(w);
  return true;
}

bool resize(Window& w, int width, int height) {
  // Only a destroyed window refuses; one that takes no input because of a modal window can still
  // be resized.
  if (w.destroyed()) return false;
  accepted();
  w.set_width(width);
  w.set_height(height);
  w.fire("resized");
  return true;
}

// Does not run the accept hook, so a hook that is set stays for the next action.
void tray_event(Window& w, int kind) {
  Event e;
  e.name = "tray_event";
  e.value = kind;
  w.fire(e);
}

}  // namespace rt::user
