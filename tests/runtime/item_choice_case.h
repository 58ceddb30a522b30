#pragma once
// Clicks, double clicks and Enter on the items of a tree and of a list, and the events
// they must give in every back end: a click chooses an item that is not current, a
// double click or Enter chooses the item also when it is current (a channel that was
// stopped plays again), and a double click on an item that was not current chooses it
// once.
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace item_choice_case {

inline constexpr const char* layout = R"({"width": 240, "height": 260, "units": [
  {"name": "tree", "kind": "tree_list", "place": [0, 0, 240, 120],
   "events": {"item_chosen": "item_case_chosen", "double_clicked": "item_case_double"}},
  {"name": "list", "kind": "list_box", "place": [0, 130, 240, 120],
   "events": {"item_chosen": "item_case_chosen", "double_clicked": "item_case_double"}}]})";

inline std::vector<std::string>& trace() {
  static std::vector<std::string> t;
  return t;
}

inline void register_routines() {
  trace().clear();
  rt::register_routine("item_case_chosen", [](rt::Event& e) {
    trace().push_back(e.unit->name() + " chosen " + std::to_string(e.value) + " " + e.text);
  });
  rt::register_routine("item_case_double", [](rt::Event& e) { trace().push_back(e.unit->name() + " double"); });
}

// A category with two channels and a second category; the list holds three names.
inline void fill(rt::Window& w) {
  rt::Unit& tree = w.unit("tree");
  int category = tree.add_item("分类");
  tree.add_item("城市生活台", category);
  tree.add_item("新闻台", category);
  tree.add_item("分类二");
  for (const char* name : {"甲", "乙", "丙"}) w.unit("list").add_item(name);
}

enum class Input { click, double_click, enter };

struct Step {
  Input input;
  const char* unit;
  int item;
  std::vector<std::string> events;
};

inline const std::vector<Step> steps = {
    {Input::click, "tree", 1, {"tree chosen 1 城市生活台"}},
    {Input::click, "tree", 1, {}},  // the current item again
    {Input::double_click, "tree", 1, {"tree chosen 1 城市生活台", "tree double"}},
    {Input::double_click, "tree", 1, {"tree chosen 1 城市生活台", "tree double"}},
    {Input::enter, "tree", 1, {"tree chosen 1 城市生活台"}},
    {Input::enter, "tree", 1, {"tree chosen 1 城市生活台"}},
    {Input::double_click, "tree", 2, {"tree chosen 2 新闻台", "tree double"}},  // not current: once
    {Input::click, "tree", 1, {"tree chosen 1 城市生活台"}},
    {Input::click, "list", 0, {"list chosen 0 甲"}},
    {Input::click, "list", 0, {}},
    {Input::double_click, "list", 0, {"list chosen 0 甲", "list double"}},
    {Input::enter, "list", 0, {"list chosen 0 甲"}},
    {Input::double_click, "list", 2, {"list chosen 2 丙", "list double"}},
    {Input::enter, "list", 2, {"list chosen 2 丙"}},
};

inline std::string name(Input input) {
  return input == Input::click ? "click" : input == Input::double_click ? "double click" : "Enter";
}

}  // namespace item_choice_case
