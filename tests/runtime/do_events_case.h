#pragma once
// Steps whose order "let waiting events run" must give the same in every back end:
// inside a routine two tasks are posted (the first posts a third) and a timer comes
// due while the routine waits without input; do_events then runs what was waiting,
// tasks first, and what they post waits for the loop.
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace do_events_case {

inline constexpr const char* layout =
    R"({"width": 60, "height": 40, "units": [{"name": "t", "kind": "timer", "events": {"tick": "do_events_tick"}}]})";

inline std::vector<std::string>& trace() {
  static std::vector<std::string> t;
  return t;
}

inline void register_routines() {
  trace().clear();
  rt::register_routine("do_events_tick", [](rt::Event&) { trace().push_back("tick"); });
}

// Runs on the GUI thread; the window is one built from `layout`.
inline void steps(rt::Window& w) {
  trace().push_back("start");
  w.unit("t").set_interval(10);
  rt::post_to_gui([] {
    trace().push_back("A");
    rt::post_to_gui([] { trace().push_back("C"); });
  });
  rt::post_to_gui([] { trace().push_back("B"); });
  rt::sleep_without_input(40);  // the timer comes due meanwhile; nothing runs
  trace().push_back("slept");
  rt::do_events();
  trace().push_back("returned");
  w.unit("t").set_interval(0);
}

// What the trace holds once the loop has run again after steps().
inline const std::vector<std::string> expected = {"start", "slept", "A", "B", "tick", "returned", "C"};

}  // namespace do_events_case
