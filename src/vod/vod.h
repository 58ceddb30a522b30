#pragma once
// The video-on-demand window: its film database, the parts of a film and the page
// that plays a part in the window's browser.
#include "runtime/model.h"

namespace vod {

// Binds the window's routines to their names.
void register_routines();

void open_vod_database(rt::Event& e);
void fill_film_categories(rt::Window& w);
void list_films_of_category(rt::Event& e);
void load_film_parts(rt::Event& e);
void play_selected_part(rt::Event& e);
void play_address_in_browser(rt::Window& w, const std::string& address);
void close_vod_database(rt::Event& e);
void minimise_vod_window(rt::Event& e);
void end_program_from_vod_window(rt::Event& e);
void open_plugin_download_window(rt::Event& e);
void vod_background_click_noop(rt::Event& e);

}  // namespace vod
