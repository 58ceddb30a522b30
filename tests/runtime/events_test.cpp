// Letting waiting events run, waiting without input, and the clock, in virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/headless/headless.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "tests/runtime/do_events_case.h"

namespace {

using rt::headless::Driver;

// GoogleTest builds a new fixture for each test, so each one gets its own Services. Layouts come
// from the strings here, and an unknown name gives nullopt.
class WaitingEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime.set_layout_source([](const std::string& name) -> std::optional<std::string> {
      if (name == "do_events") return std::string(do_events_case::layout);
      if (name == "sleeper")
        return std::string(R"({"events": {"tray_event": "sleeper_tray"}, "units": [
          {"name": "t", "kind": "timer", "interval": 100, "events": {"tick": "sleeper_tick"}}]})");
      return std::nullopt;
    });
  }
  rt::Services runtime;
};

TEST_F(WaitingEvents, DoEventsRunsTheTasksAndTheTimerThatWaitInOrder) {
  do_events_case::register_routines();
  Driver d{runtime};
  d.start([] {
    auto w = rt::create_window("do_events");
    do_events_case::steps(*w);
    rt::run_until_destroyed(*w);
    return 0;
  });
  EXPECT_EQ(do_events_case::trace(), (std::vector<std::string>{"start"})) << "waiting without input";
  // The steps ran up to their first wait inside start, so the trace holds one entry. The rest
  // needs virtual time to move.
  d.advance(40);
  EXPECT_EQ(do_events_case::trace(), do_events_case::expected);
  d.advance(100);
  EXPECT_EQ(do_events_case::trace(), do_events_case::expected) << "the stopped timer stays still";
}

TEST_F(WaitingEvents, AWaitWithoutInputHoldsInputTasksAndTicksUntilItEnds) {
  std::vector<std::string> trace;
  rt::register_routine("sleeper_tray", [&](rt::Event& e) { trace.push_back("tray " + std::to_string(e.value)); });
  rt::register_routine("sleeper_tick",
                       [&](rt::Event&) { trace.push_back("tick@" + std::to_string(rt::backend().now_ms())); });
  Driver d{runtime};
  d.start([&] {
    auto w = rt::create_window("sleeper");
    rt::sleep_without_input(1000);
    trace.push_back("woke@" + std::to_string(rt::backend().now_ms()));
    rt::run_until_destroyed(*w);
    return 0;
  });
  // start has returned while the program is still inside its 1000 ms wait, so the tray event and
  // the task arrive during it.
  d.tray("sleeper", 1);
  d.gui([&] { trace.push_back("task"); });
  d.advance(500);
  EXPECT_TRUE(trace.empty()) << "nothing runs during the wait";
  // Afterwards what came runs in order, and the ticks missed meanwhile come as one.
  d.advance(600);
  // Time stands at 1100. The ticks due from 100 to 1000 give a single tick at 1000, behind the
  // tray event and the task that were already waiting. The next comes at its usual 1100.
  EXPECT_EQ(trace, (std::vector<std::string>{"woke@1000", "tray 1", "task", "tick@1000", "tick@1100"}));
}

TEST_F(WaitingEvents, TheClockIsSetByTheTestAndMovesWithVirtualTime) {
  Driver d{runtime};
  d.start([] {
    // The condition is never true, which keeps the program running while the test moves the clock.
    rt::backend().run_until([] { return false; });
    return 0;
  });
  d.set_local_time(2009, 4, 27, 23, 59, 59);
  std::tm t = rt::local_now();
  EXPECT_EQ(t.tm_mday, 27);
  EXPECT_EQ(t.tm_sec, 59);
  // Two seconds after 23:59:59 is 00:00:01 on the 28th, a Tuesday, so tm_wday is 2.
  d.advance(2000);
  t = rt::local_now();
  EXPECT_EQ((std::vector<int>{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday}),
            (std::vector<int>{2009, 4, 28, 0, 0, 1, 2}));
}

}  // namespace
