#pragma once
#include <string>
namespace ui {
// The one text form of the current local date and time, shared by the clock
// label and the chat lines: "2026-12-19 08:30:05".
std::string date_time_text();
}  // namespace ui
