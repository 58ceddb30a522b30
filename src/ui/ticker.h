#pragma once
// The slide-up ticker shared by the login, main and upgrade windows: a transparent
// label 消息标签 in a thin clipping strip and three timers 消息显示时钟 (show),
// 消息滑动时钟 (slide) and 消息等待时钟 (wait).
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/model.h"

namespace ui {

// Starts the ticker: the owner has filled its list.
void start_ticker(rt::Window& w);
// Show step: the next text of the list (text 1 again after the last).
void ticker_show_step(rt::Window& w, const std::vector<std::string>& texts, std::int32_t& index);
// Slide step: one pixel up; rest at 0, leave past -15.
void ticker_slide_step(rt::Window& w);
// Wait step: the rest is over, slide on.
void ticker_wait_step(rt::Window& w);

}  // namespace ui
