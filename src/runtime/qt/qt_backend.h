#pragma once
// The Qt 6 Widgets back end: each rt::Window becomes a top-level widget whose
// units are child widgets at the layout's pixels. Model changes update the
// widgets; a person's input reaches the model only through rt::user.
//
// This header includes no Qt header, so the program's main can install the
// back end without seeing Qt.
//
// What the widgets deliver to the model:
// - mouse button down (left 1, right 2) on any visible unit -> rt::user::press;
//   a left click (press and release inside) on buttons, check and radio boxes,
//   labels, pictures, frames and links -> rt::user::click;
// - typing in an edit box -> rt::user::type with the whole new content;
//   a key with text -> rt::user::char_input; focus coming in -> rt::user::focus;
// - a click on an item of a tree or list, or the keyboard moving its selection ->
//   rt::user::click_item with the flat item number (a click on the current item
//   chooses nothing); a double click or Enter on an item -> rt::user::choose_item,
//   also for the current item, so a channel stopped or ended plays again (a double
//   click on an item that was not current is chosen once, by its first press);
//   a pick from a combo box's list -> rt::user::choose_item;
// - a tab -> rt::user::select_tab; a scroll bar move -> rt::user::scroll_to;
// - a menu choice or a menu item's "shortcut" (Qt's portable form, "Ctrl+K")
//   pressed while its window is active -> rt::user::choose_menu_item;
// - the close box -> rt::user::close (the widget never closes itself);
// - the tray icon -> rt::user::tray_event with the codes below.
// Windows that do not accept input (a modal window is up) get no mouse or key
// input; their widgets stay as they are and are not greyed.
//
// Unit properties read besides the common ones: "password" + "mask", "multiline",
// "read_only", "scroll_bar" (edit boxes; true or 2 vertical, 1 horizontal, 3 both),
// "hint" (tooltip), "tabs" and "page" (tab controls and their units), "min"/"max"
// (scroll and progress bars, max 100 unless given), "picture" and for picture
// buttons "picture2" (mouse over), "picture3" (pressed), "picture4" (disabled),
// "font_family", "font_size" (pixels), "font_bold", "font_color" ("#rrggbb").
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "runtime/runtime.h"
#include "runtime/services.h"

class QFont;
class QWidget;

namespace rt::qt {

// Codes of the tray event (Event::value of a window's "tray_event").
inline constexpr int tray_left_click = 1;
inline constexpr int tray_double_click = 2;
inline constexpr int tray_right_click = 3;

class QtBackend : public Backend {
 public:
  QtBackend();  // a QApplication must exist
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  // The widgets that mirror a window or a unit; null when there are none
  // (non-visual units, destroyed windows).
  QWidget* window_widget(const Window& w) const;
  QWidget* unit_widget(const Unit& u) const;

  // Shows a video frame in a media player unit (GUI thread). Pixels are 32 bits,
  // bytes B, G, R, unused (mpv's "bgr0", Qt's RGB32); the data is copied.
  // A width or height of 0 removes the frame, so the player shows its picture or black.
  void set_player_frame(Unit& player, int width, int height, int stride, const std::uint8_t* pixels);

  // Drops every widget, timer, shortcut and tray icon, as if no window had been
  // created (a test fixture that keeps one back end across tests calls it at its end).
  void forget_all();

  // Backend.
  void window_created(Window& w) override;
  void window_changed(Window& w, const std::string& prop) override;
  void window_destroyed(Window& w) override;
  void unit_changed(Unit& u, const std::string& prop) override;
  void text_appended(Unit& u, const std::string& tail) override;
  void text_dropped(Unit& u, std::size_t bytes) override;
  void items_changed(Unit& u) override;
  void timer_changed(Unit& timer) override;
  void modal_changed() override;
  void run_until(const std::function<bool()>& done) override;
  void post(std::function<void()> fn) override;
  std::int64_t now_ms() override;
  void delay(int ms) override;
  void do_events() override;
  void sleep_without_input(int ms) override;
  int message_box(const std::string& text, int flags, const std::string& title) override;
  std::optional<std::string> input_box(const std::string& prompt, const std::string& title,
                                       const std::string& initial) override;
  std::optional<std::string> file_dialog(const FileDialogRequest& request) override;
  void popup_menu(Unit& menu, int screen_x, int screen_y) override;
  void cursor_position(int& screen_x, int& screen_y) override;
  void tray_set(Window& owner, const Bytes& icon, const std::string& tip) override;
  void tray_remove(Window& owner) override;
  void open_url(const std::string& url) override;
  bool run_program(const std::string& path, const std::vector<std::string>& args, bool quiet) override;
  void apply_style_sheet(const std::string& css) override;
  void begin_window_move(Window& w) override;
  [[noreturn]] void terminate(int code) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> d_;
};

// Creates the QApplication (once; argc and argv must outlive it), sets the
// default font (12 pixels, as the layouts expect) and installs a QtBackend as
// the back end of the run-time object. The QtBackend is made once and lasts the
// process; a later call installs the same one.
QtBackend& install(Services& runtime, int& argc, char** argv);
// The back end that install() made, or null.
QtBackend* installed();

// The interface font the layouts' places assume: a 12-pixel Chinese face.
QFont interface_font();

// Writes a PNG picture of the window's client area; false when the window has
// no widgets or the file could not be written.
bool save_screenshot(Window& w, const std::string& png_path);

// Makes the widgets of one unit kind in place of the back end's own (the web views,
// whose engine lives in a library of their own); geometry, visibility and input
// stay the back end's, while the text, pictures and items the kind's own widget
// would show are the new widget's to show. An empty maker gives the kind back to
// the back end.
using UnitWidgetMaker = std::function<QWidget*(QWidget* parent, Unit& unit)>;
void set_unit_widget_maker(Kind kind, UnitWidgetMaker maker);

// Width and height of the primary screen in pixels.
std::pair<int, int> primary_screen_size();

}  // namespace rt::qt
