// The run-time model through the headless back end: layouts, change events,
// timers in virtual time, modal windows, boxes and the end of the program.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/engine.h"
#include "runtime/headless/headless.h"
#include "runtime/input.h"
#include "runtime/layout.h"
#include "runtime/runtime.h"
#include "runtime/screen.h"
#include "runtime/services.h"
#include "tests/runtime/item_choice_case.h"

namespace {

using rt::headless::Driver;

// Layout JSON by window name. The source set in use_layouts reads this map at the moment a layout
// is asked for, so a test may add entries while its program is already running.
std::map<std::string, std::string> layouts;
// What happened, in order. It is global so that routines without captures can write to it, and it
// outlives each test, hence the clear in SetUp.
std::vector<std::string> trace;

void use_layouts(rt::Services& runtime) {
  runtime.set_layout_source([](const std::string& name) -> std::optional<std::string> {
    // A lookup with operator[] would insert an empty layout for an unknown name, and a missing
    // layout could no longer be told from an empty one.
    auto it = layouts.find(name);
    if (it == layouts.end()) return std::nullopt;
    return it->second;
  });
}

// Layouts refer to a routine by this exact string. Several routines capture locals of their test
// by reference, so those locals are declared before the Driver and outlive it.
void on(const std::string& name, std::function<void(rt::Event&)> fn) { rt::register_routine(name, std::move(fn)); }

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trace.clear();
    layouts.clear();
    use_layouts(runtime);
  }
  // Runs a program that opens `first` and waits for it to go, then ends with 0.
  void run(Driver& d, const std::string& first) {
    // `first` is copied because run returns while the program is still waiting on its window, and
    // the string a caller passes is often a temporary that ends with the call.
    d.start([first] {
      rt::register_exit_handler([] { trace.push_back("exit handlers"); });
      auto w = rt::load_modeless(first);
      rt::run_until_destroyed(*w);
      // The value returned below is 1, not 0, so a program that got past this call would not look
      // like one that ended here.
      rt::end_program(0);
      return 1;
    });
  }
  // Built before SetUp and destroyed after the test body, so it outlives the Driver that each test
  // makes on it as a local.
  rt::Services runtime;
};

TEST_F(RuntimeTest, LayoutNamingUnknownRoutineFailsToLoad) {
  // Each of the three layouts has one fault: an event naming a routine that was not registered, a
  // kind that does not exist, and a unit placed in a container that is listed only after it. A
  // container has to come before its contents.
  layouts["bad"] = R"({"name":"bad","units":[{"name":"b","kind":"button","events":{"clicked":"no_such_routine"}}]})";
  layouts["kind"] = R"({"name":"kind","units":[{"name":"b","kind":"gadget"}]})";
  layouts["order"] =
      R"({"name":"order","units":[{"name":"a","kind":"label","in":"later"},{"name":"later","kind":"frame"}]})";
  Driver d{runtime};
  std::vector<std::string> errors;
  d.start([&] {
    for (const char* name : {"bad", "kind", "order"}) {
      try {
        rt::create_window(name);
        // An empty entry marks a load that did not throw. It keeps the indexes in step with the
        // names and makes the check for non-empty messages fail for that layout.
        errors.push_back("");
      } catch (const std::runtime_error& e) {
        errors.push_back(e.what());
      }
    }
    return 0;
  });
  // The program body fills `errors`, so it has to finish before the vector is read.
  d.wait_idle();
  ASSERT_EQ(errors.size(), 3u);
  for (auto& e : errors) EXPECT_FALSE(e.empty());
  EXPECT_NE(errors[0].find("no_such_routine"), std::string::npos);
}

TEST_F(RuntimeTest, ChangeEventsFireForCodeWritesButNotForPresets) {
  on("rt_created", [](rt::Event& e) {
    trace.push_back("created");
    e.window->unit("box").set_text("by code");  // fires before set_text returns
    trace.push_back("after write");
    e.window->unit("box").set_text("by code");  // unchanged: no event
    e.window->unit("bar").set_position(40);
  });
  on("rt_changed", [](rt::Event& e) { trace.push_back("changed:" + e.unit->text()); });
  on("rt_pos", [](rt::Event& e) { trace.push_back("pos:" + std::to_string(e.value)); });
  // Both units have a preset and a change routine, so an event raised while loading would show up
  // in the trace before or beside the expected entries.
  layouts["w"] = R"({"name":"w","events":{"created":"rt_created"},"units":[
    {"name":"box","kind":"edit_box","text":"preset","events":{"content_changed":"rt_changed"}},
    {"name":"bar","kind":"scroll_bar","position":100,"max":100,"events":{"position_changed":"rt_pos"}}]})";
  Driver d{runtime};
  run(d, "w");
  EXPECT_EQ(trace, (std::vector<std::string>{"created", "changed:by code", "after write", "pos:40"}));
  EXPECT_TRUE(d.type("w", "box", "typed"));
  // Typing raises the same event as a write from code, and the typed text replaces the old
  // content: "typed", not "by codetyped".
  EXPECT_EQ(trace.back(), "changed:typed");
}

TEST_F(RuntimeTest, TimersTickInVirtualTimeAndRestartOnEveryWrite) {
  std::vector<std::pair<std::string, std::int64_t>> ticks;
  on("rt_a", [&](rt::Event& e) { ticks.push_back({"a", rt::backend().now_ms()}); });
  // Also the tick routine of "laid". It then stops unit "b", not the timer that ticked, so "laid"
  // keeps running.
  on("rt_b", [&](rt::Event& e) {
    ticks.push_back({"b", rt::backend().now_ms()});
    e.window->unit("b").set_interval(0);  // one-shot
  });
  on("rt_start", [](rt::Event& e) {
    e.window->unit("a").set_interval(100);
    e.window->unit("b").set_interval(250);
  });
  layouts["w"] = R"({"name":"w","events":{"created":"rt_start"},"units":[
    {"name":"a","kind":"timer","events":{"tick":"rt_a"}},
    {"name":"b","kind":"timer","events":{"tick":"rt_b"}},
    {"name":"laid","kind":"timer","interval":1000,"events":{"tick":"rt_b"}}]})";
  Driver d{runtime};
  run(d, "w");
  d.advance(99);
  EXPECT_TRUE(ticks.empty());
  d.advance(1);
  d.advance(200);
  // The clock stands at 99 + 1 + 200 = 300. "a" has ticked at 100, 200 and 300; "b" ticked at 250
  // and stopped itself by setting its interval to 0.
  EXPECT_EQ(ticks, (std::vector<std::pair<std::string, std::int64_t>>{{"a", 100}, {"a", 200}, {"b", 250}, {"a", 300}}));
  d.advance(700);
  // At 1000 both "laid" and "a" are due. "laid" started while the window was built, before the
  // created event started "a", so its entry comes second to last and that of "a" comes last.
  EXPECT_EQ(ticks[ticks.size() - 2], (std::pair<std::string, std::int64_t>{"b", 1000}))
      << "a laid-out interval runs from creation, and ties go in starting order";
  // Rewriting the same interval restarts the period from now.
  d.gui([&] { d.window("w")->unit("a").set_interval(100); });
  d.advance(50);
  d.gui([&] { d.window("w")->unit("a").set_interval(100); });
  ticks.clear();
  d.advance(120);
  // The first rewrite at 1000 makes the tick due at 1100, and the second at 1050 moves it to 1150.
  // The clock then runs to 1170, so a period that had not restarted would show here as a tick at
  // 1100.
  EXPECT_EQ(ticks, (std::vector<std::pair<std::string, std::int64_t>>{{"a", 1150}}));
}

TEST_F(RuntimeTest, ModalWindowBlocksOpenerAndOpenerContinuesAfterItCloses) {
  on("rt_open", [](rt::Event&) {
    trace.push_back("open");
    rt::load_modal("dialog");
    trace.push_back("back");
  });
  on("rt_close", [](rt::Event& e) { rt::destroy_window(*e.window); });
  on("rt_tick", [](rt::Event&) { trace.push_back("tick"); });
  layouts["main"] = R"({"name":"main","units":[
    {"name":"open","kind":"button","events":{"clicked":"rt_open"}},
    {"name":"t","kind":"timer","events":{"tick":"rt_tick"}}]})";
  layouts["dialog"] = R"({"name":"dialog","units":[{"name":"ok","kind":"button","events":{"clicked":"rt_close"}}]})";
  Driver d{runtime};
  run(d, "main");
  d.gui([&] { d.window("main")->unit("t").set_interval(10); });
  EXPECT_TRUE(d.click("main", "open"));
  // click has returned although the routine is still inside load_modal; "back" is added only once
  // the dialog has gone.
  EXPECT_EQ(trace, (std::vector<std::string>{"open"}));
  EXPECT_FALSE(d.click("main", "open")) << "the opener takes no input while the modal window is up";
  d.advance(10);
  EXPECT_EQ(trace.back(), "tick") << "timers go on while a modal window is up";
  EXPECT_TRUE(d.click("dialog", "ok"));
  EXPECT_EQ(trace.back(), "back");
  EXPECT_TRUE(d.click("main", "open"));
}

TEST_F(RuntimeTest, ClicksDoubleClicksAndEnterOnItemsGiveTheirChoices) {
  item_choice_case::register_routines();
  layouts["items"] = item_choice_case::layout;
  Driver d{runtime};
  run(d, "items");
  d.gui([&] { item_choice_case::fill(*d.window("items")); });
  for (const auto& step : item_choice_case::steps) {
    SCOPED_TRACE(item_choice_case::name(step.input) + " on " + step.unit + " " + std::to_string(step.item));
    // The shared case keeps a trace of its own, apart from the one in this file. Clearing it for
    // each step lets the events be compared with that step alone.
    item_choice_case::trace().clear();
    using item_choice_case::Input;
    bool taken = step.input == Input::click          ? d.click_item("items", step.unit, step.item)
                 : step.input == Input::double_click ? d.double_click_item("items", step.unit, step.item)
                                                     : d.choose("items", step.unit, step.item);
    EXPECT_TRUE(taken);
    EXPECT_EQ(item_choice_case::trace(), step.events);
  }
}

// A window opened from an event of a window on screen stays above that one; a window
// opened from no event, or from a hidden or minimised window, has no opener.
TEST_F(RuntimeTest, AWindowOpenedFromAnotherOnScreenHasItAsOpener) {
  on("rt_open_child", [](rt::Event&) { rt::load_modeless("child"); });
  on("rt_open_modal", [](rt::Event&) { rt::load_modal("child"); });
  on("rt_close", [](rt::Event& e) { rt::destroy_window(*e.window); });
  layouts["main"] = R"({"units":[
    {"name":"open","kind":"button","events":{"clicked":"rt_open_child"}},
    {"name":"modal","kind":"button","events":{"clicked":"rt_open_modal"}},
    {"name":"t","kind":"timer","events":{"tick":"rt_open_child"}}]})";
  layouts["child"] = R"({"units":[{"name":"ok","kind":"button","events":{"clicked":"rt_close"}}]})";
  Driver d{runtime};
  run(d, "main");
  // Gives the opener's name, or "none" for a null opener. The window is read through gui, and the
  // child must be open when this is called.
  auto opener_of_child = [&] {
    std::string name = "none";
    d.gui([&] {
      if (auto o = d.window("child")->opener()) name = o->name();
    });
    return name;
  };
  // The program body opened "main" outside any event, so there is no opener to record.
  d.gui([&] { EXPECT_EQ(d.window("main")->opener(), nullptr); });
  // Each round closes the child again, so the name "child" stands for one window at a time. The
  // modeless way is tried once more after the modal one.
  for (const char* button : {"open", "modal", "open"}) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(d.click("main", button));
    EXPECT_EQ(opener_of_child(), "main");
    ASSERT_TRUE(d.click("child", "ok"));
  }
  // An opener that has gone is none.
  ASSERT_TRUE(d.click("main", "open"));
  // The layout carries no name of its own, so the same text can serve a second window, which is
  // called by the name it is loaded under.
  layouts["other"] = layouts["main"];
  d.gui([&] {
    auto other = rt::load_modeless("other");
    rt::Window* child = d.window("child");
    child->set_opener(other);
    rt::destroy_window(*other);
    // `other` is still in scope here, so the opener becomes null because the window was destroyed,
    // not because the last handle to it went away.
    EXPECT_EQ(child->opener(), nullptr);
  });
  ASSERT_TRUE(d.click("child", "ok"));
  struct Case {
    const char* state;
    std::function<void(rt::Window&)> set;
  };
  for (const Case& c : {Case{"hidden", [](rt::Window& w) { w.hide(); }},
                        Case{"minimised", [](rt::Window& w) { w.set("minimised", true); }}}) {
    SCOPED_TRACE(c.state);
    d.gui([&] {
      c.set(*d.window("main"));
      // A timer opens the child because it ticks without any input to the window, which is hidden
      // or minimised by now. Advancing by 10 gives exactly one tick.
      d.window("main")->unit("t").set_interval(10);
    });
    d.advance(10);
    d.gui([&] {
      // The timer stops first, so that no second child opens later. The window is back on screen
      // before the opener is read, which shows that the opener is settled when the child opens and
      // not worked out afterwards. Both states are undone whichever case ran.
      d.window("main")->unit("t").set_interval(0);
      d.window("main")->show();
      d.window("main")->set("minimised", false);
    });
    EXPECT_EQ(opener_of_child(), "none");
    ASSERT_TRUE(d.click("child", "ok"));
  }
}

TEST_F(RuntimeTest, MessageBoxWaitsForItsAnswerAndRecordsIt) {
  std::vector<int> answers;
  on("rt_ask",
     [&](rt::Event&) { answers.push_back(rt::message_box("继续吗?", rt::MB_OKCANCEL | rt::MB_ICONQUESTION, "提问")); });
  layouts["w"] = R"({"name":"w","units":[{"name":"b","kind":"button","events":{"clicked":"rt_ask"}}]})";
  Driver d{runtime};
  run(d, "w");
  // The click counts as taken although its routine is still waiting inside message_box for an
  // answer.
  EXPECT_TRUE(d.click("w", "b"));
  ASSERT_TRUE(d.message_pending());
  EXPECT_FALSE(d.click("w", "b")) << "no input while a box is open";
  d.answer_message(rt::IDCANCEL);
  // An answer given in advance: the next box takes it at once, so the second click runs through to
  // the end and its answer is already recorded when click returns.
  d.script_message_answer(rt::IDOK);
  EXPECT_TRUE(d.click("w", "b"));
  EXPECT_EQ(answers, (std::vector<int>{rt::IDCANCEL, rt::IDOK}));
  auto m = d.messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].text, "继续吗?");
  // MB_OKCANCEL is 1 and MB_ICONQUESTION is 32, so the flags arrive together as 33.
  EXPECT_EQ(m[0].flags, 33);
  EXPECT_EQ(m[0].title, "提问");
}

TEST_F(RuntimeTest, EndFromNestedModalRunsExitHandlersOnceWithCode0) {
  on("rt_open", [](rt::Event&) {
    rt::load_modal("dialog");
    trace.push_back("must not continue");
  });
  on("rt_end", [](rt::Event&) { rt::end_program(0); });
  layouts["main"] = R"({"name":"main","units":[{"name":"open","kind":"button","events":{"clicked":"rt_open"}}]})";
  layouts["dialog"] = R"({"name":"dialog","units":[{"name":"open","kind":"button","events":{"clicked":"rt_open"}},
    {"name":"end","kind":"button","events":{"clicked":"rt_end"}}]})";
  Driver d{runtime};
  run(d, "main");
  d.click("main", "open");
  d.click("dialog", "open");  // a second dialog over the first
  // At this point two load_modal calls are unfinished, one inside the other. Ending the program
  // must leave both without running the lines after them.
  d.click("dialog", "end");
  EXPECT_TRUE(d.ended());
  EXPECT_EQ(d.exit_code(), 0);
  // The single entry shows both things: the handlers ran once, and neither rt_open routine went on
  // after its dialog.
  EXPECT_EQ(trace, (std::vector<std::string>{"exit handlers"}));
}

TEST_F(RuntimeTest, CloseBoxAsksTheWindowFirst) {
  on("rt_query", [](rt::Event& e) {
    trace.push_back("query");
    e.allow = false;
  });
  layouts["w"] = R"({"name":"w","events":{"close_query":"rt_query"},"units":[]})";
  layouts["plain"] = R"({"name":"plain","units":[]})";
  Driver d{runtime};
  run(d, "w");
  // True means that the request reached the window, not that the window closed; the routine
  // refuses by setting `allow` to false.
  EXPECT_TRUE(d.close("w"));
  EXPECT_EQ(trace, (std::vector<std::string>{"query"}));
  EXPECT_NE(d.window("w"), nullptr) << "the query kept it open";
  d.gui([] { rt::load_modeless("plain"); });
  EXPECT_TRUE(d.close("plain"));
  EXPECT_EQ(d.window("plain"), nullptr);
}

TEST_F(RuntimeTest, UnitsShowOnlyWithTheirContainersAndTabPage) {
  // "inner" is itself visible and enabled, so only its hidden frame can keep it from being
  // clicked. "on0" lies on page 0, the page that is current until another tab is selected.
  layouts["w"] = R"({"name":"w","units":[
    {"name":"frame","kind":"frame","visible":false},
    {"name":"inner","kind":"button","in":"frame"},
    {"name":"tabs","kind":"tab_control","tabs":["一","二"]},
    {"name":"on0","kind":"button","in":"tabs","page":0},
    {"name":"link","kind":"hyperlink_box","target":"http://example.invalid/a?b=1"},
    {"name":"off","kind":"button","enabled":false}]})";
  Driver d{runtime};
  run(d, "w");
  EXPECT_FALSE(d.click("w", "inner")) << "hidden container";
  EXPECT_FALSE(d.click("w", "off")) << "disabled";
  EXPECT_TRUE(d.click("w", "on0"));
  EXPECT_TRUE(d.select_tab("w", "tabs", 1));
  EXPECT_FALSE(d.click("w", "on0")) << "its page is not current";
  EXPECT_TRUE(d.click("w", "link"));
  EXPECT_EQ(d.opened_urls(), (std::vector<std::string>{"http://example.invalid/a?b=1"}));
}

TEST_F(RuntimeTest, TreeItemsAddAsLastChildInDisplayOrder) {
  layouts["w"] = R"({"name":"w","units":[{"name":"tree","kind":"tree_list"}]})";
  Driver d{runtime};
  run(d, "w");
  d.gui([&] {
    auto& t = d.window("w")->unit("tree");
    int a = t.add_item("A");
    int b = t.add_item("B");
    t.add_item("a1", a);
    t.add_item("a2", a);
    // add_item returns a flat index that holds only until something is added above it. B was 1
    // when added; a1 and a2 went in before it, so it is now 3, which is b + 2.
    t.add_item("b1", b + 2);
  });
  auto& items = d.unit("w", "tree").items();
  std::vector<std::string> texts;
  // The level is appended to the text, so "a11" is item "a1" at level 1.
  for (auto& i : items) texts.push_back(i.text + std::to_string(i.level));
  EXPECT_EQ(texts, (std::vector<std::string>{"A0", "a11", "a21", "B0", "b11"}));
}

// The tree keeps its flat numbering however additions and reads interleave:
// checked against a plain list that inserts by shifting.
TEST_F(RuntimeTest, TreeNumberingMatchesAPlainListUnderRandomAdditions) {
  rt::Window w("w");
  rt::Unit& tree = w.add_unit("tree", rt::Kind::tree_list);
  std::vector<rt::Item> plain;
  unsigned seed = 12345;
  // A fixed seed makes every run add the same items. The shift drops the low bits, which repeat
  // with a short period in a generator of this form.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
  for (int step = 0; step < 2000; ++step) {
    // The empty check comes first and keeps the modulo by plain.size() from dividing by zero.
    // After that, a draw divisible by 4 adds at the top level.
    int parent = plain.empty() || next() % 4 == 0 ? -1 : static_cast<int>(next() % plain.size());
    // Empty texts and negative data among them: each item's fields stay its own.
    std::string text = step % 7 == 0 ? "" : "t" + std::to_string(step);
    const std::int64_t data = std::int64_t(step) * 3 - 1000;
    size_t at = plain.size();
    int level = 0;
    if (parent >= 0) {
      level = plain[parent].level + 1;
      // The new item goes after the parent's whole subtree, which is the run of deeper items
      // following it. With levels 0, 1, 0 and parent 0, the search starts at 1, passes the level 1
      // item and stops at 2. Without a parent the item goes at the end.
      at = parent + 1;
      while (at < plain.size() && plain[at].level > plain[parent].level) ++at;
    }
    plain.insert(plain.begin() + at, rt::Item{text, level, data});
    ASSERT_EQ(tree.add_item(text, parent, data), static_cast<int>(at));
    // Reading between additions checks the numbering in half-built states too, not only once all
    // the items are in.
    if (next() % 3 == 0) {
      int probe = static_cast<int>(next() % plain.size());
      ASSERT_EQ(tree.item_text(probe), plain[probe].text) << step;
    }
  }
  ASSERT_EQ(tree.item_count(), static_cast<int>(plain.size()));
  for (size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(tree.items()[i].text, plain[i].text);
    ASSERT_EQ(tree.items()[i].level, plain[i].level);
    ASSERT_EQ(tree.items()[i].data, plain[i].data);
  }
  tree.clear_items();
  EXPECT_EQ(tree.item_count(), 0);
  // An index outside the list gives an empty text.
  EXPECT_EQ(tree.item_text(0), "");
  // Filled again after clearing: nothing of the old items is left in the new ones.
  int a = tree.add_item("a", -1, 7);
  tree.add_item("a1", a, 8);
  tree.add_item("b");
  ASSERT_EQ(tree.items().size(), 3u);
  EXPECT_EQ(tree.items()[1].text, "a1");
  EXPECT_EQ(tree.items()[1].level, 1);
  EXPECT_EQ(tree.items()[1].data, 8);
  EXPECT_EQ(tree.item_text(2), "b");
}

// A run-time object's hooks, windows and exit handlers go with it: the next one
// starts from the defaults, as a fresh process does.
TEST(RunTimeObject, WhatItWasGivenGoesWithIt) {
  const std::string layout = R"({"units": [{"name": "l", "kind": "label", "text": "${site}"},
                                           {"name": "db", "kind": "database"}]})";
  // Declared outside the inner block because the handler captures it by reference and it is read
  // after that block has ended.
  bool exited = false;
  {
    rt::Services runtime;
    runtime.set_default_caption("程序名");
    runtime.set_setting_resolver([](const std::string& name) { return name == "site" ? "http://x/" : ""; });
    runtime.set_screen_size_source([] { return std::pair{1920, 1080}; });
    runtime.set_engine_factory(rt::Kind::database,
                               [](rt::Unit&) { return std::make_unique<rt::Engine>(rt::Kind::database); });
    rt::register_exit_handler([&] { exited = true; });
    // Declared after the run time, so the window is destroyed first when the block ends.
    rt::Window w("w");
    rt::build_window_from_layout(w, layout);
    EXPECT_EQ(w.unit("l").text(), "http://x/");
    EXPECT_EQ(rt::default_caption(), "程序名");
    EXPECT_EQ(rt::screen_size(), (std::pair{1920, 1080}));
    EXPECT_NE(rt::make_engine(w.unit("db")), nullptr);
  }
  // Made only after the first one is gone. The free functions below take no run-time object, so
  // what they return shows what is in force now.
  rt::Services next;
  rt::Window w("w");
  rt::build_window_from_layout(w, layout);
  // With no resolver set, the placeholder stays in the text as written.
  EXPECT_EQ(w.unit("l").text(), "${site}");
  EXPECT_EQ(rt::default_caption(), "");
  EXPECT_EQ(rt::screen_size(), (std::pair{1024, 768}));
  EXPECT_EQ(rt::make_engine(w.unit("db")), nullptr) << "the factory went with its run time";
  // Run by hand, since a handler left over from the first run time would set `exited` now.
  rt::run_exit_handlers();
  EXPECT_FALSE(exited) << "the handler went with its run time";
}

}  // namespace
