#include <atomic>
#include <cstdlib>

#include "live_tv/live_tv.h"
#include "live_tv/state.h"
#include "runtime/runtime.h"
#include "service/service.h"
#include "ui/ticker.h"

namespace live_tv {
namespace {

// Set by start_online_stats_thread and cleared by the worker, so it is shared between threads and
// must stay atomic.
std::atomic<bool> refresh_running{false};

// Writes a caption on the GUI thread, unless that main window has gone meanwhile.
void hand_over(int window_id, const char* unit, std::string text) {
  // The unit name is held as a bare pointer until the GUI thread runs this, so callers must pass
  // string literals. The text is moved into the closure and needs no such care.
  rt::post_to_gui([window_id, unit, text = std::move(text)] {
    rt::Window* w = rt::find_window("main_window");
    // The id check keeps an old result out of a newer window of the same name.
    if (w && w->id() == window_id) w->unit(unit).set_text(text);
  });
}

void refresh_online_stats(int window_id) {
  const std::string b = service::base_url_setting();
  const std::string s = service::site_root();
  constexpr auto bg = service::Wait::background;  // no window waits for this thread
  hand_over(window_id, "透明标签7", service::read_text(b + "User.Asp?QPvx=Ds", bg) + "点");
  hand_over(window_id, "透明标签10", service::read_text(b + "User.Asp?QPvx=DJ", bg));
  // The answer is dropped; only the request itself is made, ahead of the two counts.
  service::read_text(s + "ok/count.asp?id=3", bg);
  std::string now = parse_counter_page(service::read_text(s + "ok/count.asp?id=1", bg));
  std::string today = parse_counter_page(service::read_text(s + "ok/count.asp?id=2", bg));
  // One post carries both counts, so the two captions change together.
  rt::post_to_gui([window_id, now, today] {
    rt::Window* w = rt::find_window("main_window");
    if (!w || w->id() != window_id) return;
    w->unit("标签5").set_text("当前在线:" + now + "人");
    w->unit("标签6").set_text("今日在线:" + today + "人");
  });
  // Must remain the last step: until it runs, every new start returns at once.
  refresh_running = false;
}

}  // namespace

void show_next_notice_message(rt::Event& e) {
  State& s = state();
  ui::ticker_show_step(*e.window, s.notice_ticker_messages, s.notice_ticker_index);
}

void slide_notice_ticker(rt::Event& e) { ui::ticker_slide_step(*e.window); }

void resume_notice_ticker_slide(rt::Event& e) { ui::ticker_wait_step(*e.window); }

void refresh_online_stats_tick(rt::Event& e) { start_online_stats_thread(e); }

void start_online_stats_thread(rt::Event& e) {
  bool expected = false;
  if (!refresh_running.compare_exchange_strong(expected, true)) return;  // one at a time
  int id = e.window->id();
  rt::start_thread([id] { refresh_online_stats(id); });
}

bool online_stats_running() { return refresh_running; }

// Takes the number between "none>" and the next '<'. For "none>12<br>", L is 11 and p is 1, so
// count is 6, r is "12<br>", q is 3 and the result is "12".
std::string parse_counter_page(const std::string& t) {
  // Positions 1-based, -1 when not found, as the page's counter rule counts them.
  const long long L = static_cast<long long>(t.size());
  auto at = t.find("none>");
  const long long p = at == std::string::npos ? -1 : static_cast<long long>(at) + 1;
  // The marker has five characters, so L - p - 4 are left after it. When it is missing, p is -1
  // and only the first three characters are dropped.
  long long count = L - p - 4;
  std::string r = count <= 0 ? std::string() : count > L ? t : t.substr(static_cast<size_t>(L - count));
  auto lt = r.find('<');
  const long long q = lt == std::string::npos ? -1 : static_cast<long long>(lt) + 1;
  // Without a '<' q is -1, the text becomes empty and the result is "0".
  std::string s = q - 1 <= 0 ? std::string() : r.substr(0, static_cast<size_t>(q - 1));
  // Leading blanks, an optional sign, then digits up to the first other character.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long value = 0;
  bool any = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Below 10^17 one more digit still fits in 64 bits; further digits are skipped rather than
    // overflowing.
    if (value < 100000000000000000LL) value = value * 10 + (s[i] - '0');
    any = true;
    ++i;
  }
  if (!any) return "0";
  return std::to_string(negative ? -value : value);
}

}  // namespace live_tv
