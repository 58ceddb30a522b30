#include <string>
#include <string_view>

#include "app/owned_state.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "runtime/runtime.h"
#include "runtime/units.h"
#include "runtime/web_units.h"
#include "vod/page.h"
#include "vod/state.h"
#include "vod/vod.h"

namespace vod {
namespace {

// Opened by its relative name: the file is looked up in the current directory.
constexpr const char* film_database = "heepm.dll";
constexpr const char* films_of_category = "select 影片名称, 影片类型 from 影片 where 影片类型 like ?";
// Callers read columns by position, counted from 1: field(2) is the address list here, and
// field(1) is the film name in the query above. Reordering a select breaks them.
constexpr const char* parts_of_film = "select id, 地址列表, 影片名称 from 影片 where 影片名称 = ?";
constexpr const char* category_prompt = "选择节目类别";
// The twelve names as stored, each followed by an ideographic space and a blank.
constexpr std::string_view film_categories =
    "喜剧　 动作　 爱情　 恐怖　 战争　 教育　 综艺　 科幻　 动画　 其他　 连续剧　 连载区";
constexpr std::string_view category_separator = "　 ";
constexpr const char* page_file = "1.htm";

rt::Unit& database(rt::Window& w) { return w.unit("外部数据库1"); }

// Gives one piece more than there are separators, so "a||b" split at "|" yields "a", "", "b" and
// empty text yields one empty piece. The separator must not be empty, or the search would never
// advance.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(separator, from)) != std::string_view::npos; from = at + separator.size())
    parts.emplace_back(text.substr(from, at - from));
  parts.emplace_back(text.substr(from));
  return parts;
}

// The text after the last "/": the whole address without one, empty when it ends in one.
std::string part_caption(const std::string& address) {
  auto slash = address.rfind('/');
  return slash == std::string::npos ? address : address.substr(slash + 1);
}

}  // namespace

void open_vod_database(rt::Event& e) {
  rt::Window& w = *e.window;
  if (rt::db_open(database(w), film_database))
    fill_film_categories(w);
  else
    rt::message_box("没有找到数据库,不能保存数据!", rt::MB_OK);
}

void fill_film_categories(rt::Window& w) {
  rt::Unit& combo = w.unit("组合框1");
  combo.clear_items();
  combo.add_item(category_prompt, -1, 0);
  std::int64_t number = 0;
  for (const std::string& name : split(film_categories, category_separator))
    combo.add_item(name, -1, ++number);
  combo.set_current(0);
}

void list_films_of_category(rt::Event& e) {
  rt::Window& w = *e.window;
  rt::Unit& list = w.unit("超级列表框1");
  list.clear_items();
  rt::Unit& combo = w.unit("组合框1");
  const std::string category = combo.item_text(combo.current());
  auto rows = rt::db_query(database(w), films_of_category, {"%" + category + "%"});
  for (rows.first(); !rows.eof(); rows.next()) {
    const std::string name = rows.field(1);
    if (!name.empty()) list.add_item(name);
  }
  rows.close();
}

void load_film_parts(rt::Event& e) {
  rt::Window& w = *e.window;
  w.unit("图片框9").set_visible(false);
  rt::Unit& list = w.unit("超级列表框1");
  if (list.current() < 0 || list.current() >= list.item_count()) return;
  auto& addresses = state().part_addresses;
  rt::Unit& parts = w.unit("组合框2");
  addresses.clear();
  parts.clear_items();
  auto rows = rt::db_query(database(w), parts_of_film, {list.item_text(list.current())});
  rows.first();
  // An empty piece ("||", a trailing "|") is no part: it would show an empty entry
  // that plays nothing, and a trailing bar would make it the part that plays first.
  if (!rows.eof()) {
    for (const std::string& address : split(rows.field(2), "|")) {
      if (address.empty()) continue;
      addresses.push_back(address);
      parts.add_item(part_caption(address), -1, static_cast<std::int64_t>(addresses.size()));
    }
  }
  if (parts.item_count() > 0) {
    parts.set_current(parts.item_count() - 1);
    play_selected_part(e);
  }
  rows.close();
}

void play_selected_part(rt::Event& e) {
  rt::Window& w = *e.window;
  rt::Unit& parts = w.unit("组合框2");
  const int current = parts.current();
  if (current < 0 || current >= parts.item_count()) return;
  const std::int64_t k = parts.items()[current].data;
  const auto& addresses = state().part_addresses;
  if (k >= 1 && k <= static_cast<std::int64_t>(addresses.size()))
    play_address_in_browser(w, addresses[static_cast<std::size_t>(k - 1)]);
}

void play_address_in_browser(rt::Window& w, const std::string& address) {
  rt::Unit& browser = w.unit("WebBrowser1");
  rt::web_navigate(browser, "about:blank");
  const std::string page = vod_page_bytes(w.unit("编辑框1").text(), address);
  const std::string path = platform::program_folder() + "/" + page_file;
  platform::write_whole_file(path, page);
  rt::web_navigate(browser, path);
}

void close_vod_database(rt::Event& e) { rt::db_close(database(*e.window)); }

void minimise_vod_window(rt::Event& e) { e.window->set(rt::prop::minimised, true); }

// Opens process_window; the program is not ended by this routine itself.
void end_program_from_vod_window(rt::Event&) { rt::load_modal("process_window"); }

void open_plugin_download_window(rt::Event&) { rt::load_modal("plugin_download_window"); }

void vod_background_click_noop(rt::Event&) {}

void register_routines() {
  rt::register_routines({
      {"open_vod_database", open_vod_database},
      {"list_films_of_category", list_films_of_category},
      {"load_film_parts", load_film_parts},
      {"play_selected_part", play_selected_part},
      {"close_vod_database", close_vod_database},
      {"minimise_vod_window", minimise_vod_window},
      {"end_program_from_vod_window", end_program_from_vod_window},
      {"open_plugin_download_window", open_plugin_download_window},
      {"vod_background_click_noop", vod_background_click_noop},
  });
  app::register_release(release_state);
}

}  // namespace vod
