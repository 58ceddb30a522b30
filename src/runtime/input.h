#pragma once
// A person's input, as both back ends deliver it to the model. Each call returns
// false (and does nothing) when the unit's window takes no input (a modal window
// is up), or the unit is hidden or disabled.
#include <cstddef>
#include <functional>
#include <string>
#include "runtime/model.h"

namespace rt::user {

bool can_use(const Unit& u);
bool click(Unit& u);                                    // buttons, check boxes, links, pictures
bool press(Unit& u, int button, int x = 0, int y = 0);  // mouse button down (1 left, 2 right)
// Replaces an edit box's content. What a person puts in an edit box with "max_length"
// (characters) or "integer_entry" (digits only) is cut to fit, as the box refuses the
// rest; the program's own writes are not limited.
bool type(Unit& u, const std::string& text);
// The text an edit box holds after a person changed `before` into `after`: of what was
// put in, the characters that are refused (non-digits, beyond the limit) are left out.
std::string typed_text(const std::string& before, const std::string& after, std::size_t max_length, bool digits_only);
bool focus(Unit& u);
// A click on an item of a tree or list (or the keyboard moving its selection): the item
// becomes the current one, and "item chosen" fires only when it was not current already.
bool click_item(Unit& u, int index);
// An item chosen: a double click or Enter on an item of a tree or list, a pick from a
// combo box's list. "item chosen" fires, also for the item that is current already.
bool choose_item(Unit& u, int index);
bool double_click(Unit& u);  // left double click: "double_clicked"
bool select_tab(Unit& u, int index);
bool scroll_to(Unit& u, std::int64_t position);
bool char_input(Unit& u, int ch);
bool choose_menu_item(Unit& item);
// The close box: the may-close query runs first; true when the window went.
bool close(Window& w);
void tray_event(Window& w, int kind);
// The person gave the window a new client size: the model's width and height, then
// the window's "resized" event. False for a window that has gone.
bool resize(Window& w, int width, int height);

// Called when an action has been accepted, before its events run (their handlers
// may open modal windows and not return for a long time).
void set_accept_hook(std::function<void()> hook);

}  // namespace rt::user
