#pragma once
// The welcome window with its hint and feature tour, and the cinema and web pop-up
// windows that the tour opens.
#include "runtime/model.h"

namespace account {

// Binds the welcome, cinema and web pop-up windows' routines to their names.
void register_welcome_routines();

void load_welcome_picture(rt::Event& e);
void close_welcome_window(rt::Event& e);
void open_vod_window_from_offscreen_button(rt::Event& e);
void cinema_window_created_noop(rt::Event& e);
void open_web_popup_page(rt::Event& e);
void fit_web_view_to_popup(rt::Event& e);
void close_web_popup(rt::Event& e);
void web_popup_view_event_noop(rt::Event& e);

}  // namespace account
