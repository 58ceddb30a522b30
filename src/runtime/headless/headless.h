#pragma once
// The headless back end: the program's GUI thread runs in a thread of its own,
// the test thread sends one action at a time and waits until the GUI thread is
// idle; virtual time moves only when the test advances it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/services.h"

namespace rt::headless {

struct MessageRecord {
  std::string text;
  int flags = 0;
  std::string title;
  int answer = 0;
};
struct InputRecord {
  std::string prompt, title, initial;
  std::optional<std::string> answer;
};
struct PopupRecord {
  std::string window, menu;
  int x = 0, y = 0;
};
struct ProgramRecord {
  std::string path;
  std::vector<std::string> args;
  bool quiet = false;
};
struct TrayRecord {
  std::string window, tip;
  std::size_t icon_size = 0;
  bool removed = false;
};

class Driver : public Backend {
 public:
  // Installs itself, with the recording web views, into the run-time object, which
  // must outlive it; it leaves it without a back end when it goes.
  explicit Driver(Services& runtime);
  ~Driver() override;
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Runs `program` on the GUI thread (it must end through end_program or return)
  // and returns when the GUI thread is first idle.
  void start(std::function<int()> program);
  void wait_idle();
  // Advances virtual time, firing due timers in order, and waits until idle.
  void advance(std::int64_t ms);
  std::int64_t now();
  // The wall clock the program reads: starts at the real time when the driver is made
  // and moves with virtual time from the moment it is set.
  void set_clock(std::chrono::system_clock::time_point at);
  void set_local_time(int year, int month, int day, int hour, int minute, int second);
  bool ended();
  int exit_code();
  std::string failure();  // what escaped the program, if anything

  // Runs fn on the GUI thread and waits until the GUI thread is idle again.
  void gui(const std::function<void()>& fn);
  // Waits (real time) until pred, evaluated on the GUI thread, holds; false on time-out.
  bool wait_until(const std::function<bool()>& pred, int timeout_ms = 5000);

  // Live windows by layout name (read them only while the GUI thread is idle).
  Window* window(const std::string& name);
  Unit& unit(const std::string& window, const std::string& unit);

  // A person's actions; false when refused (hidden, disabled, blocked by a modal window or box).
  // An action's handlers may still be running (a modal window they opened) when it returns.
  bool click(const std::string& window, const std::string& unit);
  bool press(const std::string& window, const std::string& unit, int button, int x = 0, int y = 0);
  bool type(const std::string& window, const std::string& unit, const std::string& text);
  bool focus(const std::string& window, const std::string& unit);
  // What the Qt view makes of the same input: a click on an item (a new current item is
  // chosen, the current one again is not); a double click or Enter on an item, or a pick
  // from a combo box (chosen, also when current); a double click on an item (its first
  // press clicks it, then an item that was current already is chosen, then "double_clicked").
  bool click_item(const std::string& window, const std::string& unit, int index);
  bool choose(const std::string& window, const std::string& unit, int index);
  bool double_click_item(const std::string& window, const std::string& unit, int index);
  bool double_click(const std::string& window, const std::string& unit);
  bool resize(const std::string& window, int width, int height);  // the window's frame dragged
  bool select_tab(const std::string& window, const std::string& unit, int index);
  bool scroll(const std::string& window, const std::string& unit, std::int64_t position);
  bool choose_menu(const std::string& window, const std::string& item);
  bool close(const std::string& window);  // the close box; the window may refuse to go
  void tray(const std::string& window, int kind);
  void set_cursor(int x, int y);

  // Boxes: a box with no scripted answer waits (in a nested loop) for answer_*.
  bool message_pending();
  bool input_pending();
  bool file_dialog_pending();
  void answer_message(int answer = IDOK);
  void answer_input(std::optional<std::string> text);
  void answer_file_dialog(std::optional<std::string> path);
  void script_message_answer(int answer);
  void script_input_answer(std::optional<std::string> text);
  void script_file_dialog_answer(std::optional<std::string> path);

  // Recorded effects.
  std::vector<MessageRecord> messages();
  std::vector<InputRecord> inputs();
  std::vector<FileDialogRequest> file_dialogs();
  std::vector<std::string> opened_urls();
  std::vector<ProgramRecord> started_programs();
  std::vector<PopupRecord> popups();
  std::vector<TrayRecord> trays();
  std::vector<std::string> style_sheets();
  std::vector<std::string> window_moves();  // layout names, one per begin_window_move
  void clear_effects();

  // Backend.
  void window_created(Window& w) override;
  void window_changed(Window& w, const std::string& prop) override;
  void window_destroyed(Window& w) override;
  void unit_changed(Unit& u, const std::string& prop) override;
  void items_changed(Unit& u) override;
  void timer_changed(Unit& timer) override;
  void modal_changed() override;
  void run_until(const std::function<bool()>& done) override;
  void post(std::function<void()> fn) override;
  std::int64_t now_ms() override;
  void delay(int ms) override;
  void do_events() override;
  void sleep_without_input(int ms) override;
  std::chrono::system_clock::time_point clock_now() override;
  int message_box(const std::string& text, int flags, const std::string& title) override;
  std::optional<std::string> input_box(const std::string& prompt, const std::string& title,
                                       const std::string& initial) override;
  std::optional<std::string> file_dialog(const FileDialogRequest& request) override;
  void popup_menu(Unit& menu, int screen_x, int screen_y) override;
  void cursor_position(int& x, int& y) override;
  void tray_set(Window& owner, const Bytes& icon, const std::string& tip) override;
  void tray_remove(Window& owner) override;
  void open_url(const std::string& url) override;
  bool run_program(const std::string& path, const std::vector<std::string>& args, bool quiet) override;
  void apply_style_sheet(const std::string& css) override;
  void begin_window_move(Window& w) override;
  [[noreturn]] void terminate(int code) override;

 private:
  struct Timer {
    std::int64_t due;
    std::int64_t interval;
    std::uint64_t seq;
  };
  bool idle_locked() const;
  bool act(const std::function<bool()>& action);
  bool box_open() const { return box_depth_ > 0; }

  Services& runtime_;
  std::mutex m_;
  std::condition_variable cv_gui_, cv_test_;
  std::deque<std::function<void()>> tasks_;
  bool gui_waiting_ = false;
  bool started_ = false, ended_ = false;
  int exit_code_ = 0;
  std::string failure_;
  std::int64_t now_ = 0;
  std::optional<std::int64_t> target_;
  bool sleeping_ = false;  // in sleep_without_input: idle for the test, though tasks wait
  std::chrono::system_clock::time_point clock_base_ = std::chrono::system_clock::now();
  std::int64_t clock_base_ms_ = 0;
  std::map<Unit*, Timer> timers_;
  std::uint64_t timer_seq_ = 0;
  std::thread gui_thread_;
  std::thread::id gui_id_;

  int box_depth_ = 0;
  enum class BoxKind { none, message, input, file };
  BoxKind pending_ = BoxKind::none;
  bool pending_answered_ = false;
  int pending_message_answer_ = 0;
  std::optional<std::string> pending_text_answer_;
  std::deque<int> scripted_messages_;
  std::deque<std::optional<std::string>> scripted_inputs_, scripted_files_;

  std::vector<MessageRecord> messages_;
  std::vector<InputRecord> inputs_;
  std::vector<FileDialogRequest> file_dialogs_;
  std::vector<std::string> urls_;
  std::vector<ProgramRecord> programs_;
  std::vector<PopupRecord> popups_;
  std::vector<TrayRecord> trays_;
  std::vector<std::string> styles_;
  std::vector<std::string> moves_;
  int cursor_x_ = 0, cursor_y_ = 0;
};

}  // namespace rt::headless
