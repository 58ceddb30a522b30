/*
 * Runs a program on a GUI thread of its own with no screen, while a test on another thread plays
 * the user and the clock. The test posts tasks or sets a target time, then blocks until the
 * program is idle again; the program works these off in run_until, which also serves as the nested
 * loop of delays and boxes. Time is virtual and moves only towards a target set by advance. What
 * the program would show or launch is recorded for the test to read. One mutex guards the queue,
 * timers, clock and records, with one condition variable to wake each side.
 */
#include "runtime/headless/headless.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <exception>
#include <stdexcept>

#include "runtime/headless/web_recorder.h"
#include "runtime/input.h"
#include "runtime/services.h"

namespace rt::headless {

Driver::Driver(Services& runtime) : runtime_(runtime) {
  reset_runtime();
  runtime_.set_backend(this);
  install_web_recorder(runtime_);
}

Driver::~Driver() {
  if (gui_thread_.joinable()) {
    bool running;
    {
      std::lock_guard l(m_);
      // A program that has ended has no loop left to run the task, so it is posted only to a
      // running one.
      running = !ended_;
    }
    // Unwind whatever the program is doing; its exit handlers do not run.
    if (running) post([] { throw ProgramEnd{-99}; });
    gui_thread_.join();
  }
  // Comes after the join: until then the program can still call this backend.
  runtime_.set_backend(nullptr);
  reset_runtime();
}

void Driver::start(std::function<int()> program) {
  {
    std::lock_guard l(m_);
    // Must be set before wait_idle below: with started_ false its condition holds at once, and
    // start would return while the program is still coming up.
    started_ = true;
  }
  gui_thread_ = std::thread([this, program = std::move(program)] {
    gui_id_ = std::this_thread::get_id();
    int code = 0;
    std::string failure;
    try {
      code = program();
    } catch (const ProgramEnd& e) {
      code = e.code;
    } catch (const std::exception& e) {
      // A failure ends the program with -1 and leaves its text for failure(); a ProgramEnd gives
      // its own code and no text.
      failure = e.what();
      code = -1;
    }
    std::lock_guard l(m_);
    ended_ = true;
    exit_code_ = code;
    failure_ = failure;
    timers_.clear();
    cv_test_.notify_all();
  });
  // Returns at the program's first wait for something to do, or at its end.
  wait_idle();
}

// Idle means that the program can do nothing more without the test. A queued task counts as work
// except during sleep_without_input, which leaves the queue alone; a target still set means that
// time has yet to move.
bool Driver::idle_locked() const { return ended_ || (gui_waiting_ && (tasks_.empty() || sleeping_) && !target_); }

void Driver::wait_idle() {
  std::unique_lock l(m_);
  cv_test_.wait(l, [&] { return !started_ || idle_locked(); });
}

void Driver::advance(std::int64_t ms) {
  {
    std::lock_guard l(m_);
    if (ended_) return;
    // The GUI thread clears the target once the clock has reached it, and that lets wait_idle
    // return. Example: at 0 with a 100 ms timer, advance(250) ticks at 100 and 200 and then sets
    // the clock to 250. advance(0) still fires ticks due at the current time.
    target_ = now_ + ms;
    cv_gui_.notify_all();
  }
  wait_idle();
}

std::int64_t Driver::now() {
  std::lock_guard l(m_);
  return now_;
}

bool Driver::ended() {
  std::lock_guard l(m_);
  return ended_;
}

int Driver::exit_code() {
  std::lock_guard l(m_);
  return exit_code_;
}

std::string Driver::failure() {
  std::lock_guard l(m_);
  return failure_;
}

// For the test thread only: on the GUI thread wait_idle would block the very loop it waits for. It
// returns when the program is idle, which can be before fn has returned, as when fn opens a box
// that waits for an answer.
void Driver::gui(const std::function<void()>& fn) {
  if (ended()) {
    fn();  // nothing runs on the GUI thread any more
    return;
  }
  post(fn);
  wait_idle();
}

// The timeout is real time, for results that come from other threads; polling does not advance the
// virtual clock. The condition is tested before the timeout, so even a timeout of 0 tests it once.
bool Driver::wait_until(const std::function<bool()>& pred, int timeout_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    bool ok = false;
    gui([&] { ok = pred(); });
    if (ok) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Window* Driver::window(const std::string& name) { return find_window(name); }

Unit& Driver::unit(const std::string& window_name, const std::string& unit_name) {
  Window* w = find_window(window_name);
  // The type matters: act catches runtime_error to tell the test about a wrong name.
  if (!w) throw std::runtime_error("no window " + window_name);
  return w->unit(unit_name);
}

bool Driver::act(const std::function<bool()>& action) {
  // The action's handlers may not return (a modal window): the answer is whether it was taken.
  // While the program waits without input the action runs later, after this returns:
  // it owns what it uses.
  auto taken = std::make_shared<std::atomic<bool>>(false);
  // Carries an exception from the GUI thread to the test thread, where it is rethrown below; null
  // when there is none.
  auto error = std::make_shared<std::exception_ptr>();
  gui([this, action, taken, error] {
    // While a box is open the action is dropped and act answers false.
    if (box_open()) return;
    user::set_accept_hook([taken] { *taken = true; });
    try {
      // The action's own result is not used: only the accept hook sets the answer, so it is
      // already known while a handler is still running.
      action();
    } catch (const std::runtime_error&) {
      // A unit the test named does not exist: the test's fault, not the program's.
      if (!*taken)
        *error = std::current_exception();
      else
        throw;
    }
    user::set_accept_hook(nullptr);
  });
  if (*error) std::rethrow_exception(*error);
  return *taken;
}

// The names are captured by value and looked up on the GUI thread when the action runs, so a unit
// is sought in the windows that exist then.
bool Driver::click(const std::string& w, const std::string& u) {
  return act([=, this] { return user::click(unit(w, u)); });
}
bool Driver::press(const std::string& w, const std::string& u, int button, int x, int y) {
  return act([=, this] { return user::press(unit(w, u), button, x, y); });
}
bool Driver::type(const std::string& w, const std::string& u, const std::string& text) {
  return act([=, this] { return user::type(unit(w, u), text); });
}
bool Driver::focus(const std::string& w, const std::string& u) {
  return act([=, this] { return user::focus(unit(w, u)); });
}
bool Driver::choose(const std::string& w, const std::string& u, int index) {
  return act([=, this] { return user::choose_item(unit(w, u), index); });
}
bool Driver::click_item(const std::string& w, const std::string& u, int index) {
  return act([=, this] { return user::click_item(unit(w, u), index); });
}
bool Driver::double_click_item(const std::string& w, const std::string& u, int index) {
  return act([=, this] {
    Unit& target = unit(w, u);
    // Read before the click, to tell an item that was already current from one the click makes
    // current; only the former gets the extra choose_item.
    const bool was_current = target.current() == index;
    if (!user::click_item(target, index)) return false;
    if (was_current) user::choose_item(target, index);
    user::double_click(target);  // refused when the choice's handlers closed the window
    return true;
  });
}
bool Driver::double_click(const std::string& w, const std::string& u) {
  return act([=, this] { return user::double_click(unit(w, u)); });
}
bool Driver::resize(const std::string& w, int width, int height) {
  return act([=, this] {
    // A missing window gives false here, whereas a missing unit throws.
    Window* win = find_window(w);
    return win && user::resize(*win, width, height);
  });
}
bool Driver::select_tab(const std::string& w, const std::string& u, int index) {
  return act([=, this] { return user::select_tab(unit(w, u), index); });
}
bool Driver::scroll(const std::string& w, const std::string& u, std::int64_t position) {
  return act([=, this] { return user::scroll_to(unit(w, u), position); });
}
bool Driver::choose_menu(const std::string& w, const std::string& item) {
  return act([=, this] { return user::choose_menu_item(unit(w, item)); });
}
bool Driver::close(const std::string& w) {
  return act([=, this] {
    Window* win = find_window(w);
    return win && user::close(*win);
  });
}
void Driver::tray(const std::string& w, int kind) {
  act([=, this] {
    Window* win = find_window(w);
    if (win) user::tray_event(*win, kind);
    return true;
  });
}
void Driver::set_cursor(int x, int y) {
  std::lock_guard l(m_);
  cursor_x_ = x;
  cursor_y_ = y;
}

bool Driver::message_pending() {
  std::lock_guard l(m_);
  return pending_ == BoxKind::message && !pending_answered_;
}
bool Driver::input_pending() {
  std::lock_guard l(m_);
  return pending_ == BoxKind::input && !pending_answered_;
}
bool Driver::file_dialog_pending() {
  std::lock_guard l(m_);
  return pending_ == BoxKind::file && !pending_answered_;
}

// Throws unless a message box is the box now waiting. The answer goes in as a task because the box
// waits in run_until, which tests its condition again after each task.
void Driver::answer_message(int answer) {
  if (!message_pending()) throw std::logic_error("no message box is open");
  post([this, answer] {
    pending_message_answer_ = answer;
    pending_answered_ = true;
  });
  wait_idle();
}

void Driver::answer_input(std::optional<std::string> text) {
  if (!input_pending()) throw std::logic_error("no input box is open");
  post([this, text] {
    pending_text_answer_ = text;
    pending_answered_ = true;
  });
  wait_idle();
}

void Driver::answer_file_dialog(std::optional<std::string> path) {
  if (!file_dialog_pending()) throw std::logic_error("no file dialog is open");
  post([this, path] {
    pending_text_answer_ = path;
    pending_answered_ = true;
  });
  wait_idle();
}

// Scripted answers are used up in order, one per box. A box that finds one returns at once and
// never becomes pending, so script it before the program opens the box.
void Driver::script_message_answer(int answer) {
  std::lock_guard l(m_);
  scripted_messages_.push_back(answer);
}
void Driver::script_input_answer(std::optional<std::string> text) {
  std::lock_guard l(m_);
  scripted_inputs_.push_back(std::move(text));
}
void Driver::script_file_dialog_answer(std::optional<std::string> path) {
  std::lock_guard l(m_);
  scripted_files_.push_back(std::move(path));
}

std::vector<MessageRecord> Driver::messages() {
  std::lock_guard l(m_);
  return messages_;
}
std::vector<InputRecord> Driver::inputs() {
  std::lock_guard l(m_);
  return inputs_;
}
std::vector<FileDialogRequest> Driver::file_dialogs() {
  std::lock_guard l(m_);
  return file_dialogs_;
}
std::vector<std::string> Driver::opened_urls() {
  std::lock_guard l(m_);
  return urls_;
}
std::vector<ProgramRecord> Driver::started_programs() {
  std::lock_guard l(m_);
  return programs_;
}
std::vector<PopupRecord> Driver::popups() {
  std::lock_guard l(m_);
  return popups_;
}
std::vector<TrayRecord> Driver::trays() {
  std::lock_guard l(m_);
  return trays_;
}
std::vector<std::string> Driver::style_sheets() {
  std::lock_guard l(m_);
  return styles_;
}
std::vector<std::string> Driver::window_moves() {
  std::lock_guard l(m_);
  return moves_;
}
// Forgets only what was recorded; scripted answers, timers and the clock stay as they are.
void Driver::clear_effects() {
  std::lock_guard l(m_);
  moves_.clear();
  messages_.clear();
  inputs_.clear();
  file_dialogs_.clear();
  urls_.clear();
  programs_.clear();
  popups_.clear();
  trays_.clear();
  styles_.clear();
}

// ---- Backend ----

void Driver::window_created(Window& w) {
  // Timers laid out with an interval run from the window's creation.
  for (auto& u : w.units())
    if (u->kind() == Kind::timer && u->interval() > 0) timer_changed(*u);
}
// Nothing is painted here, so the change notices need no work.
void Driver::window_changed(Window&, const std::string&) {}
void Driver::unit_changed(Unit&, const std::string&) {}
void Driver::items_changed(Unit&) {}
void Driver::modal_changed() {}

// The timer map is keyed by unit pointers, so a window's entries must go with it, or a later tick
// would reach a unit that is gone.
void Driver::window_destroyed(Window& w) {
  std::lock_guard l(m_);
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (&it->first->window() == &w)
      it = timers_.erase(it);
    else
      ++it;
  }
}

void Driver::timer_changed(Unit& timer) {
  std::lock_guard l(m_);
  // Only positive intervals get into the map; the loops that add the interval to a due time rely
  // on this to move forward.
  if (timer.interval() <= 0 || timer.window().destroyed()) {
    timers_.erase(&timer);
  } else {
    // Each change restarts the countdown: at 500 an interval of 200 is due at 700. The fresh
    // sequence number breaks ties between equal due times and lets do_events notice a restart.
    timers_[&timer] = Timer{now_ + timer.interval(), timer.interval(), ++timer_seq_};
  }
}

void Driver::run_until(const std::function<bool()>& done) {
  while (!done()) {
    std::function<void()> task;
    {
      std::unique_lock l(m_);
      for (;;) {
        // Tasks go before ticks, so whatever is queued runs before time moves on.
        if (!tasks_.empty()) {
          task = std::move(tasks_.front());
          tasks_.pop_front();
          break;
        }
        if (target_) {
          Unit* due_unit = nullptr;
          Timer* due = nullptr;
          for (auto& [u, t] : timers_) {
            // Picks the earliest tick up to the target; of two due at 200, the one with the lower
            // sequence number fires first.
            if (t.due <= *target_ && (!due || t.due < due->due || (t.due == due->due && t.seq < due->seq))) {
              due = &t;
              due_unit = u;
            }
          }
          if (due) {
            now_ = due->due;
            // Moved on before the tick runs, so a handler that stops or restarts the timer has the
            // last word.
            due->due += due->interval;
            task = [due_unit] { due_unit->fire("tick"); };
            break;
          }
          now_ = *target_;
          target_.reset();
          break;  // lets the caller's condition see the new time
        }
        // Set under the lock that the wait releases, so the test sees the program as idle only
        // once it is really waiting.
        gui_waiting_ = true;
        cv_test_.notify_all();
        cv_gui_.wait(l);
        gui_waiting_ = false;
      }
    }
    // Runs without the lock, since handlers call back into methods that take it. The task is empty
    // when only the clock moved.
    if (task) task();
  }
}

void Driver::post(std::function<void()> fn) {
  std::lock_guard l(m_);
  tasks_.push_back(std::move(fn));
  cv_gui_.notify_all();
}

std::int64_t Driver::now_ms() {
  std::lock_guard l(m_);
  return now_;
}

// Tasks and ticks go on running during the wait, and the clock needs the test's advance to move. A
// delay of 0 or less returns at once.
void Driver::delay(int ms) {
  std::int64_t until = now_ms() + ms;
  run_until([&] { return now_ms() >= until; });
}

void Driver::do_events() {
  std::deque<std::function<void()>> waiting;
  {
    std::lock_guard l(m_);
    // Takes only what is queued now: tasks posted by these tasks stay for a later round, so the
    // loop ends.
    waiting.swap(tasks_);
  }
  while (!waiting.empty()) {
    auto task = std::move(waiting.front());
    waiting.pop_front();
    task();
  }
  // Then the timers due by now, each once, earliest first.
  std::vector<std::pair<Timer, Unit*>> due;
  {
    std::lock_guard l(m_);
    for (auto& [u, t] : timers_)
      if (t.due <= now_) due.push_back({t, u});
  }
  std::sort(due.begin(), due.end(), [](auto& a, auto& b) {
    return a.first.due != b.first.due ? a.first.due < b.first.due : a.first.seq < b.first.seq;
  });
  // Works on a copy of the due timers, as handlers may change the map. Missed ticks shrink to one:
  // with an interval of 100, due at 300 and the clock at 550, it fires once and is next due at
  // 600.
  for (auto& [was, u] : due) {
    {
      std::lock_guard l(m_);
      auto it = timers_.find(u);
      // A handler before it may have stopped or restarted it.
      if (it == timers_.end() || it->second.seq != was.seq || it->second.due > now_) continue;
      while (it->second.due <= now_) it->second.due += it->second.interval;
    }
    u->fire("tick");
  }
}

void Driver::sleep_without_input(int ms) {
  std::unique_lock l(m_);
  const std::int64_t until = now_ + std::max(0, ms);
  // From here queued tasks no longer keep wait_idle waiting; they run once the sleep is over and
  // the program returns to its loop.
  sleeping_ = true;
  while (now_ < until) {
    if (target_) {
      // Sleeping 300 from 0, an advance(100) stops at 100 and sleeps on; an advance(500) ends the
      // sleep at 300 and leaves the target for the program's next loop.
      if (*target_ > until) {
        now_ = until;  // the rest of the test's advance goes on after the wait
      } else {
        now_ = *target_;
        target_.reset();
      }
      continue;
    }
    gui_waiting_ = true;
    cv_test_.notify_all();
    cv_gui_.wait(l);
    gui_waiting_ = false;
  }
  sleeping_ = false;
  // Ticks missed meanwhile come as one, at once.
  for (auto& [u, t] : timers_)
    if (t.due < now_) t.due = now_;
}

// Ties a wall-clock time to the present virtual time. Set to 12:00 at 5000, clock_now gives 12:01
// when the virtual clock reads 65000.
void Driver::set_clock(std::chrono::system_clock::time_point at) {
  std::lock_guard l(m_);
  clock_base_ = at;
  clock_base_ms_ = now_;
}

void Driver::set_local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0; the -1 below lets mktime work out whether
  // daylight saving applies.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  set_clock(std::chrono::system_clock::from_time_t(std::mktime(&t)));
}

std::chrono::system_clock::time_point Driver::clock_now() {
  std::lock_guard l(m_);
  return clock_base_ + std::chrono::milliseconds(now_ - clock_base_ms_);
}

int Driver::message_box(const std::string& text, int flags, const std::string& title) {
  std::size_t index;
  {
    std::lock_guard l(m_);
    messages_.push_back(MessageRecord{text, flags, title, 0});
    // An index, because a box opened while this one waits appends to the list and may move its
    // elements.
    index = messages_.size() - 1;
    if (!scripted_messages_.empty()) {
      int a = scripted_messages_.front();
      scripted_messages_.pop_front();
      messages_[index].answer = a;
      return a;
    }
  }
  // Boxes nest like modal windows: remember the outer box while this one is up.
  auto outer = pending_;
  bool outer_answered = pending_answered_;
  {
    std::lock_guard l(m_);
    pending_ = BoxKind::message;
    pending_answered_ = false;
  }
  ++box_depth_;
  run_until([&] { return pending_answered_; });
  --box_depth_;
  int answer = pending_message_answer_;
  std::lock_guard l(m_);
  messages_[index].answer = answer;
  // Puts the outer box back: if a tick opened this box over another message box, message_pending
  // is true again for the outer one, which still needs its answer.
  pending_ = outer;
  pending_answered_ = outer_answered;
  return answer;
}

std::optional<std::string> Driver::input_box(const std::string& prompt, const std::string& title,
                                             const std::string& initial) {
  std::size_t index;
  {
    std::lock_guard l(m_);
    inputs_.push_back(InputRecord{prompt, title, initial, std::nullopt});
    index = inputs_.size() - 1;
    if (!scripted_inputs_.empty()) {
      auto a = scripted_inputs_.front();
      scripted_inputs_.pop_front();
      inputs_[index].answer = a;
      return a;
    }
    pending_ = BoxKind::input;
    pending_answered_ = false;
  }
  ++box_depth_;
  run_until([&] { return pending_answered_; });
  --box_depth_;
  std::lock_guard l(m_);
  pending_ = BoxKind::none;
  inputs_[index].answer = pending_text_answer_;
  return pending_text_answer_;
}

std::optional<std::string> Driver::file_dialog(const FileDialogRequest& request) {
  {
    std::lock_guard l(m_);
    file_dialogs_.push_back(request);
    // The request is recorded either way, but unlike the other boxes its answer is not.
    if (!scripted_files_.empty()) {
      auto a = scripted_files_.front();
      scripted_files_.pop_front();
      return a;
    }
    pending_ = BoxKind::file;
    pending_answered_ = false;
  }
  ++box_depth_;
  run_until([&] { return pending_answered_; });
  --box_depth_;
  std::lock_guard l(m_);
  pending_ = BoxKind::none;
  return pending_text_answer_;
}

void Driver::popup_menu(Unit& menu, int x, int y) {
  std::lock_guard l(m_);
  popups_.push_back(PopupRecord{menu.window().name(), menu.name(), x, y});
}

void Driver::cursor_position(int& x, int& y) {
  std::lock_guard l(m_);
  x = cursor_x_;
  y = cursor_y_;
}

void Driver::tray_set(Window& owner, const Bytes& icon, const std::string& tip) {
  std::lock_guard l(m_);
  trays_.push_back(TrayRecord{owner.name(), tip, icon.size(), false});
}

void Driver::tray_remove(Window& owner) {
  std::lock_guard l(m_);
  // A removal is recorded as an entry of its own, so the list keeps the order of the tray calls.
  trays_.push_back(TrayRecord{owner.name(), "", 0, true});
}

void Driver::open_url(const std::string& url) {
  std::lock_guard l(m_);
  urls_.push_back(url);
}

bool Driver::run_program(const std::string& path, const std::vector<std::string>& args, bool quiet) {
  std::lock_guard l(m_);
  programs_.push_back(ProgramRecord{path, args, quiet});
  // Nothing is launched, yet the program is told that the start succeeded.
  return true;
}

void Driver::begin_window_move(Window& w) {
  std::lock_guard l(m_);
  moves_.push_back(w.name());
}

void Driver::apply_style_sheet(const std::string& css) {
  std::lock_guard l(m_);
  styles_.push_back(css);
}

// Unwinds the program's stack up to the catch in start, which makes the code the exit code; it
// therefore has to be called on the GUI thread.
void Driver::terminate(int code) { throw ProgramEnd{code}; }

}  // namespace rt::headless
