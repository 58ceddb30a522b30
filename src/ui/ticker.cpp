/*
 * Cycles a label through a list of texts with three timers that hand over to each other. The show
 * step sets a text and starts the slide; the slide rests at top 0 by starting the wait, whose step
 * resumes it until the label has left and the show timer runs again.
 */
#include "ui/ticker.h"

namespace ui {
namespace {
rt::Unit& label(rt::Window& w) { return w.unit("消息标签"); }
rt::Unit& show_timer(rt::Window& w) { return w.unit("消息显示时钟"); }
rt::Unit& slide_timer(rt::Window& w) { return w.unit("消息滑动时钟"); }
rt::Unit& wait_timer(rt::Window& w) { return w.unit("消息等待时钟"); }
}  // namespace

void start_ticker(rt::Window& w) { show_timer(w).set_interval(1); }

void ticker_show_step(rt::Window& w, const std::vector<std::string>& texts, std::int32_t& index) {
  show_timer(w).set_interval(3000);
  const auto n = static_cast<std::int32_t>(texts.size());
  if (index < n) {
    label(w).set_text(texts[static_cast<size_t>(index)]);
    index = index + 1;
  } else {
    index = 0;
    label(w).set_text(texts.empty() ? std::string() : texts[0]);
  }
  slide_timer(w).set_interval(100);
}

void ticker_slide_step(rt::Window& w) {
  show_timer(w).set_interval(0);
  rt::Unit& l = label(w);
  l.set_top(l.top() - 1);
  // From 16 the label reaches 0 after 16 steps and -16, where this branch resets it, after 16
  // more.
  if (l.top() < -15) {
    l.set_top(16);
    show_timer(w).set_interval(1);
    slide_timer(w).set_interval(0);
  } else if (l.top() == 0) {
    slide_timer(w).set_interval(0);
    wait_timer(w).set_interval(3000);
  }
}

void ticker_wait_step(rt::Window& w) {
  wait_timer(w).set_interval(0);
  slide_timer(w).set_interval(100);
}

}  // namespace ui
