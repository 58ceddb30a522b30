#include <string>

#include "account/welcome.h"
#include "platform/config.h"
#include "runtime/runtime.h"
#include "runtime/web_units.h"
#include "service/service.h"

namespace account {
namespace {

constexpr const char* welcome_window = "welcome_window";
// The name of a setting, not an address; open_web_popup_page looks the page up under it.
constexpr const char* web_popup_page_setting = "web_popup_page";

// Every page is set in this order, whichever page the switch shows.
constexpr const char* page_order[] = {"D", "K", "Z", "Y", "X"};

// Showing one page and hiding the rest happen in the same pass, so at most one stays visible. A
// target missing from page_order would hide them all.
void show_page(rt::Window& w, const std::string& target) {
  for (const char* page : page_order) w.unit(page).set_visible(page == target);
}

// Makes a separate plain function for each target page, so the routine table can hold it like any
// other handler.
template <const char* Target>
void switch_to(rt::Event& e) {
  show_page(*e.window, Target);
}

// Named arrays are needed because a string literal can't be a template argument.
constexpr char page_k[] = "K", page_d[] = "D", page_z[] = "Z", page_x[] = "X", page_y[] = "Y";

// The launchers: the welcome window goes out of sight (it stays loaded), then the target opens.
void hide_welcome(rt::Event& e) { e.window->hide(); }

void open_vod_window_from_welcome(rt::Event& e) {
  hide_welcome(e);
  rt::load_modal("vod_window");
}
void open_feedback_window_from_welcome(rt::Event& e) {
  hide_welcome(e);
  rt::load_modeless("feedback_window");
}
void open_web_popup_from_welcome(rt::Event& e) {
  hide_welcome(e);
  rt::load_modal("web_popup_window");
}
void open_cinema_window_from_welcome(rt::Event& e) {
  hide_welcome(e);
  rt::load_modeless("cinema_window");
}

}  // namespace

void load_welcome_picture(rt::Event& e) {
  e.window->unit("图片框3").set_picture(service::read_url(service::base_url_setting() + "LOGO/网络选择.gif"));
}

void close_welcome_window(rt::Event& e) { rt::destroy_window(*e.window); }

void open_vod_window_from_offscreen_button(rt::Event&) { rt::load_modal("vod_window"); }

void cinema_window_created_noop(rt::Event&) {}

void open_web_popup_page(rt::Event& e) {
  rt::Unit& view = e.window->unit("超文本浏览框1");
  rt::web_navigate(view, platform::setting(web_popup_page_setting));
  view.set_visible(true);
}

// Copies the window's current size, so it has to run again after each resize to keep the view
// filling the window.
void fit_web_view_to_popup(rt::Event& e) {
  rt::Unit& view = e.window->unit("超文本浏览框1");
  view.set_width(e.window->width());
  view.set_height(e.window->height());
}

// Only brings the welcome window back; if that was destroyed in the meantime, nothing happens.
void close_web_popup(rt::Event&) {
  if (rt::Window* welcome = rt::find_window(welcome_window)) welcome->show();
}

void web_popup_view_event_noop(rt::Event&) {}

// In the tour entries the name tells which page is being left, and the template argument is the
// page to show next. Adding a page means changing both neighbours here as well as page_order.
void register_welcome_routines() {
  rt::register_routines({
      {"load_welcome_picture", load_welcome_picture},
      {"close_welcome_window", close_welcome_window},
      {"tour_prev_from_tv_page", switch_to<page_y>},
      {"tour_next_from_tv_page", switch_to<page_d>},
      {"tour_prev_from_movies_page", switch_to<page_k>},
      {"tour_next_from_movies_page", switch_to<page_z>},
      {"tour_prev_from_feedback_page", switch_to<page_d>},
      {"tour_next_from_feedback_page", switch_to<page_x>},
      {"tour_prev_from_games_page", switch_to<page_z>},
      {"tour_next_from_games_page", switch_to<page_y>},
      {"tour_prev_from_cinema_page", switch_to<page_x>},
      {"tour_next_from_cinema_page", switch_to<page_k>},
      {"open_vod_window_from_welcome", open_vod_window_from_welcome},
      {"open_feedback_window_from_welcome", open_feedback_window_from_welcome},
      {"open_web_popup_from_welcome", open_web_popup_from_welcome},
      {"open_cinema_window_from_welcome", open_cinema_window_from_welcome},
      {"open_vod_window_from_offscreen_button", open_vod_window_from_offscreen_button},
      {"cinema_window_created_noop", cinema_window_created_noop},
      {"open_web_popup_page", open_web_popup_page},
      {"fit_web_view_to_popup", fit_web_view_to_popup},
      {"close_web_popup", close_web_popup},
      {"web_popup_view_event_noop", web_popup_view_event_noop},
  });
}

}  // namespace account
