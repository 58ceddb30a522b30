#pragma once
// The run time's commands, as the system calls them, and the back-end interface
// that the headless and the Qt back ends implement.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/model.h"

namespace rt {

// Message box flags and answers.
inline constexpr int MB_OK = 0;
inline constexpr int MB_OKCANCEL = 1;
inline constexpr int MB_ICONERROR = 16;
inline constexpr int MB_ICONQUESTION = 32;
inline constexpr int MB_ICONWARNING = 48;
inline constexpr int MB_ICONINFORMATION = 64;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Title shown by a message box that is given none: the program's name, which the
// program hands to its run-time object at start (empty until then).
std::string default_caption();

struct FileDialogRequest {
  bool save = false;
  std::string title;
  std::string filter;    // "描述|*.avi|..." pairs
  int filter_index = 0;  // 0-based pair chosen first
  std::string folder;
  std::string default_extension;
  std::string file;
  // A save dialog whose routine takes an empty name (for a default of its own): the
  // dialog can be confirmed with its name box empty, and gives "".
  bool empty_name = false;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Model notifications (GUI thread).
  virtual void window_created(Window& w) = 0;  // units built, before its created event
  virtual void window_changed(Window& w, const std::string& prop) = 0;
  virtual void window_destroyed(Window& w) = 0;
  virtual void unit_changed(Unit& u, const std::string& prop) = 0;
  // The unit's "text" grew by tail at its end; a view may add just the tail.
  virtual void text_appended(Unit& u, const std::string& tail) { unit_changed(u, prop::text); }
  // The unit's "text" lost its first `bytes` bytes; a view may drop just those.
  virtual void text_dropped(Unit& u, std::size_t /*bytes*/) { unit_changed(u, prop::text); }
  virtual void items_changed(Unit& u) = 0;
  virtual void timer_changed(Unit& timer) = 0;  // interval written
  virtual void modal_changed() = 0;             // a modal window came or went

  // Runs events on the GUI thread until done() holds (a nested loop when called from a handler).
  virtual void run_until(const std::function<bool()>& done) = 0;
  // From any thread: runs fn on the GUI thread, in posting order.
  virtual void post(std::function<void()> fn) = 0;
  // Milliseconds since an arbitrary start (virtual in the headless back end).
  virtual std::int64_t now_ms() = 0;
  // Waits ms milliseconds on the GUI thread while events go on being handled.
  virtual void delay(int ms) = 0;
  // Lets waiting events run: the posted tasks, due timers and input waiting now run
  // (tasks first, in posting order, then timers), then it returns; what they post
  // waits for the next turn. Never waits for an event to come.
  virtual void do_events() = 0;
  // Waits ms milliseconds on the GUI thread taking no input and running nothing:
  // tasks, input and ticks that come meanwhile wait until after (a timer that came
  // due ticks once).
  virtual void sleep_without_input(int ms) = 0;
  // The wall clock the program reads (virtual in the headless back end).
  virtual std::chrono::system_clock::time_point clock_now() { return std::chrono::system_clock::now(); }

  virtual int message_box(const std::string& text, int flags, const std::string& title) = 0;
  virtual std::optional<std::string> input_box(const std::string& prompt, const std::string& title,
                                               const std::string& initial) = 0;
  virtual std::optional<std::string> file_dialog(const FileDialogRequest& request) = 0;
  // Shows a menu (a menu_item unit of level 0) at client x, y of its window; returns at once.
  virtual void popup_menu(Unit& menu, int screen_x, int screen_y) = 0;
  virtual void cursor_position(int& screen_x, int& screen_y) = 0;
  virtual void tray_set(Window& owner, const Bytes& icon, const std::string& tip) = 0;
  virtual void tray_remove(Window& owner) = 0;
  virtual void open_url(const std::string& url) = 0;
  // quiet: what the program prints goes nowhere, not to the person's terminal.
  virtual bool run_program(const std::string& path, const std::vector<std::string>& args, bool quiet = false) = 0;
  virtual void apply_style_sheet(const std::string& css) = 0;
  // The left button is down on a unit of w: the window follows the mouse until it is
  // released, as if its caption were held.
  virtual void begin_window_move(Window& w) {}

  // Ends the process (after the exit handlers ran); never returns.
  [[noreturn]] virtual void terminate(int code) = 0;
};

// The current run-time object's back end (rt::Services); backend() throws without one.
Backend& backend();
bool has_backend();

// Windows.
// Where layouts are read first (rt::Services); the embedded ones serve what it does not give.
using LayoutSource = std::function<std::optional<std::string>(const std::string& layout_name)>;
std::shared_ptr<Window> create_window(const std::string& layout_name);  // built, created event run
// Loads a window modally: the opener waits until it is destroyed; other windows take no input.
void load_modal(const std::string& layout_name);
// Loads a window modelessly and returns it at once.
std::shared_ptr<Window> load_modeless(const std::string& layout_name);
// Shows a modeless window: one that is open already is shown and comes to the front
// instead of opening twice.
void open_modeless(const std::string& layout_name);
void destroy_window(Window& w);
// The most recently loaded live window of that layout, or null.
Window* find_window(const std::string& layout_name);
std::vector<std::shared_ptr<Window>> live_windows();
// Runs the message loop until the window has been destroyed.
void run_until_destroyed(Window& w);

// Boxes and dialogs.
int message_box(const std::string& text, int flags = 0, const std::string& title = "");
std::optional<std::string> input_box(const std::string& prompt, const std::string& title = "",
                                     const std::string& initial = "");
// Opens the common dialog unit; its "file" property receives the chosen path. False on cancel.
bool open_file_dialog(Unit& dialog, bool save);
void popup_menu(Window& w, const std::string& menu_name, int screen_x, int screen_y);

// Waiting and time.
void do_events();
void sleep_without_input(int ms);
std::chrono::system_clock::time_point clock_now();
// The local date and time of clock_now().
std::tm local_now();

// Threads.
void start_thread(std::function<void()> fn);
void post_to_gui(std::function<void()> fn);

// Program end: every orderly end runs the exit handlers once, then exits.
void register_exit_handler(std::function<void()> fn);
[[noreturn]] void end_program(int code = 0);
// Runs the exit handlers that have not run yet (also used by end_program).
void run_exit_handlers();
// Forget windows, handlers and routines' state between headless runs.
void reset_runtime();

// Thrown by the headless back end's terminate(): unwinds every nested loop.
struct ProgramEnd {
  int code;
};

}  // namespace rt
