#include "runtime/runtime.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "runtime/engine.h"
#include "runtime/layout.h"
#include "runtime/services.h"

namespace rt {
namespace {

struct State {
  std::vector<std::shared_ptr<Window>> live;
  std::vector<std::shared_ptr<Window>> gone;  // kept so references held by handlers stay valid
  int modal_depth = 0;
  std::vector<std::function<void()>> exit_handlers;
  bool exit_handlers_ran = false;
};

State& state() {
  static State s;
  return s;
}

std::optional<std::string> embedded_layout(const std::string& name) {
  const Bytes* b = resource("layouts/" + name + ".json");
  if (!b) return std::nullopt;
  return std::string(b->begin(), b->end());
}

}  // namespace

bool has_backend() { return Services::current().backend() != nullptr; }
Backend& backend() {
  Backend* b = Services::current().backend();
  if (!b) throw std::logic_error("no run-time back end");
  return *b;
}

bool Window::accepts_input() const { return !destroyed_ && visible() && modal_depth_ >= state().modal_depth; }

namespace {

std::shared_ptr<Window> build(const std::string& layout_name, bool modal) {
  auto& st = state();
  // A layout source of a test may give only some layouts; the embedded ones serve the rest.
  std::optional<std::string> text;
  if (const LayoutSource& source = Services::current().layout_source()) text = source(layout_name);
  if (!text) text = embedded_layout(layout_name);
  if (!text) throw std::runtime_error("no layout " + layout_name);
  auto w = std::make_shared<Window>(layout_name);
  build_window_from_layout(*w, *text);
  // A window opened from another that is on screen stays above it, as an owned window does.
  if (Window* from = window_handling_event(); from && from->visible() && !from->destroyed()) {
    const Value& minimised = from->get(prop::minimised);
    bool down = std::get_if<bool>(&minimised) && std::get<bool>(minimised);
    for (auto& live : st.live)
      if (live.get() == from && !down) w->set_opener(live);
  }
  if (modal) {
    ++st.modal_depth;
    w->set_is_modal(true);
    backend().modal_changed();
  }
  w->set_modal_depth(st.modal_depth);
  st.live.push_back(w);
  backend().window_created(*w);
  w->fire("created");
  bool laid_out_visible =
      std::get_if<bool>(&w->get(prop::layout_visible)) ? std::get<bool>(w->get(prop::layout_visible)) : true;
  if (!w->destroyed() && laid_out_visible && !w->visibility_set()) w->show();
  return w;
}

// Clearing the modal flag makes a second call harmless: a modal window passes here from
// destroy_window() and again when load_modal() returns from its loop.
void end_modal(Window& w) {
  auto& st = state();
  if (w.is_modal()) {
    w.set_is_modal(false);
    --st.modal_depth;
    backend().modal_changed();
  }
}

}  // namespace

std::shared_ptr<Window> create_window(const std::string& layout_name) { return build(layout_name, false); }

void load_modal(const std::string& layout_name) {
  auto w = build(layout_name, true);
  // The created handler may have destroyed the window already, and then there is nothing to wait
  // for. The shared pointer keeps it readable throughout the loop.
  if (!w->destroyed()) backend().run_until([&] { return w->destroyed(); });
  end_modal(*w);
}

std::shared_ptr<Window> load_modeless(const std::string& layout_name) { return build(layout_name, false); }

void open_modeless(const std::string& layout_name) {
  if (Window* open = find_window(layout_name)) {
    open->show();
    return;
  }
  load_modeless(layout_name);
}

void destroy_window(Window& w) {
  if (w.destroyed()) return;
  // Fired while the window is still live and not yet marked, so the handler can still find it and
  // its units.
  w.fire("destroyed");
  w.mark_destroyed();
  auto& st = state();
  auto it = std::find_if(st.live.begin(), st.live.end(), [&](auto& p) { return p.get() == &w; });
  if (it != st.live.end()) {
    // Copied to gone before it leaves live; otherwise the last reference could drop here and w
    // would dangle in the lines below.
    st.gone.push_back(*it);
    st.live.erase(it);
  }
  // A modal window that goes gives input back at once, before its loop returns.
  end_modal(w);
  // Sockets close and databases go with their window.
  for (auto& u : w.units()) release_engine(*u);
  backend().window_destroyed(w);
}

Window* find_window(const std::string& layout_name) {
  // Searched from the newest end, so of several windows with one layout the latest wins.
  auto& live = state().live;
  for (auto it = live.rbegin(); it != live.rend(); ++it)
    if ((*it)->name() == layout_name) return it->get();
  return nullptr;
}

// Returns a copy, so a caller may destroy windows while going through it.
std::vector<std::shared_ptr<Window>> live_windows() { return state().live; }

void run_until_destroyed(Window& w) {
  if (!w.destroyed()) backend().run_until([&] { return w.destroyed(); });
}

int message_box(const std::string& text, int flags, const std::string& title) {
  return backend().message_box(text, flags, title);
}

std::optional<std::string> input_box(const std::string& prompt, const std::string& title, const std::string& initial) {
  return backend().input_box(prompt, title, initial);
}

bool open_file_dialog(Unit& dialog, bool save) {
  FileDialogRequest r;
  r.save = save;
  r.title = dialog.str(prop::title);
  r.filter = dialog.str(prop::filter);
  r.filter_index = static_cast<int>(dialog.num(prop::filter_index));
  r.folder = dialog.str(prop::folder);
  r.default_extension = dialog.str(prop::default_extension);
  r.file = dialog.str(prop::file);
  r.empty_name = save && dialog.flag(prop::accepts_empty_name);
  auto chosen = backend().file_dialog(r);
  if (!chosen) return false;
  dialog.set(prop::file, *chosen);
  return true;
}

void popup_menu(Window& w, const std::string& menu_name, int screen_x, int screen_y) {
  backend().popup_menu(w.unit(menu_name), screen_x, screen_y);
}

void do_events() { backend().do_events(); }
void sleep_without_input(int ms) { backend().sleep_without_input(ms); }

std::chrono::system_clock::time_point clock_now() {
  // Falls back to the system clock, so the time can be read before a back end is set.
  return has_backend() ? backend().clock_now() : std::chrono::system_clock::now();
}

std::tm local_now() {
  std::time_t t = std::chrono::system_clock::to_time_t(clock_now());
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

void start_thread(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }
void post_to_gui(std::function<void()> fn) {
  std::lock_guard lock(Services::backend_mutex());
  // After the end nothing runs any more.
  if (Backend* b = Services::current().backend()) b->post(std::move(fn));
}

void register_exit_handler(std::function<void()> fn) { state().exit_handlers.push_back(std::move(fn)); }

void run_exit_handlers() {
  auto& st = state();
  if (st.exit_handlers_ran) return;
  // Set before the loop, so a handler that itself ends the program does not start the handlers
  // again. They run in the order of registration.
  st.exit_handlers_ran = true;
  for (auto& fn : st.exit_handlers) fn();
}

void end_program(int code) {
  run_exit_handlers();
  backend().terminate(code);
  std::abort();  // a back end whose terminate returned broke its promise
}

// The layout source and the back end stay as they are. Clearing gone ends the guarantee for
// references to destroyed windows, so none may be used after this.
void reset_runtime() {
  auto& st = state();
  st.live.clear();
  st.gone.clear();
  st.modal_depth = 0;
  st.exit_handlers.clear();
  st.exit_handlers_ran = false;
}

}  // namespace rt
