#include "app/globals.h"
#include "live_tv/live_tv.h"
#include "live_tv/state.h"
#include "platform/jet/jet.h"
#include "platform/text.h"
#include "runtime/runtime.h"
#include "runtime/units.h"
#include "service/request.h"

namespace live_tv {
namespace {

constexpr const char* category_query = "select * from 电视分类 ";
// The ? takes its value as a parameter, so a quote inside a name cannot break the statement.
constexpr const char* channels_of_category = "select * from 电视列表 where 分类 = ?";
constexpr const char* channel_by_name = "select * from 电视列表 where 列表 = ?";
// Two placeholders need two values, so the caller passes the same pattern twice.
constexpr const char* channel_search = "select * from 电视列表 where 列表 like ? or 分类 like ?";

rt::Unit& database(rt::Window& w) { return w.unit("外部数据库1"); }

// Sets the address and name from every row of that name: the last row wins.
void play_by_name(rt::Window& w, const std::string& name, bool from_tree) {
  auto rows = rt::db_query(database(w), channel_by_name, {name});
  for (rows.first(); !rows.eof(); rows.next()) {
    w.unit("电视地址").set_text(rows.field(4));
    w.unit("标签2").set_text(rows.field(3));
    const std::string& base = app::globals().service_base_url;
    const std::string address = w.unit("电视地址").text();
    w.unit("播放器1").set(rt::prop::url,
                          from_tree ? service::Request("url.asp").add("ID", address).url(base) : base + address);
  }
  rows.close();
}

}  // namespace

void build_channel_tree(rt::Window& w) {
  rt::Unit& tree = w.unit("列表1");
  tree.clear_items();
  auto categories = rt::db_query(database(w), category_query);
  for (categories.first(); !categories.eof(); categories.next()) tree.add_item(categories.field(2));
  categories.close();
  // From the last category to the first: children go in after their category,
  // so the numbers of the categories still to fill do not move.
  for (int i = tree.item_count() - 1; i >= 0; --i) {
    state().current_tree_item_text = tree.item_text(i);
    auto channels = rt::db_query(database(w), channels_of_category, {state().current_tree_item_text});
    for (channels.first(); !channels.eof(); channels.next()) tree.add_item(channels.field(3), i);
    channels.close();
  }
}

void play_chosen_tree_channel(rt::Event& e) {
  rt::Window& w = *e.window;
  rt::Unit& tree = w.unit("列表1");
  const std::string t = tree.item_text(tree.current());
  state().current_tree_item_text = t;
  play_by_name(w, t, true);
}

// Unlike the tree handler, this leaves current_tree_item_text as it was.
void play_chosen_search_result(rt::Event& e) {
  rt::Window& w = *e.window;
  rt::Unit& list = w.unit("读取搜索列表框");
  play_by_name(w, list.item_text(list.current()), false);
}

void search_text_changed(rt::Event& e) { search_channels(*e.window); }

void search_channels(rt::Window& w) {
  rt::Unit& box = w.unit("搜索框");
  rt::Unit& results = w.unit("读取搜索列表框");
  // An empty box would give the pattern %%, which matches any text, so no query runs.
  if (!box.text().empty()) {
    const std::string pattern = "%" + box.text() + "%";
    auto rows = rt::db_query(database(w), channel_search, {pattern, pattern});
    for (rows.first(); !rows.eof(); rows.next()) results.add_item(rows.field(3));
    rows.close();
  }
  // Exactly one of the two lists is visible afterwards: typed text shows the results, an empty box
  // the tree.
  bool empty = box.text().empty();
  results.set_visible(!empty);
  w.unit("列表1").set_visible(empty);
}

// Emptying the results as well keeps rows of the previous search out of the next one.
void reset_search_on_focus(rt::Event& e) {
  e.window->unit("搜索框").set_text("");  // raises content-changed: the search runs and shows the tree
  e.window->unit("读取搜索列表框").clear_items();
}

// Tab 0 shows the live page and tab 1 the chat page; another index changes nothing.
void switch_left_tab(rt::Event& e) {
  rt::Window& w = *e.window;
  rt::Unit& tabs = w.unit("高级选择夹1");
  if (tabs.current() == 0) {
    w.unit("直播").set_visible(true);
    w.unit("聊天").set_visible(false);
  }
  if (tabs.current() == 1) {
    w.unit("直播").set_visible(false);
    w.unit("聊天").set_visible(true);
  }
}

void open_feedback_window_from_tree(rt::Event&) { rt::load_modal("feedback_window"); }

}  // namespace live_tv
