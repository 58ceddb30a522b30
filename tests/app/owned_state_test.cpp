// The registry through which the program's end releases each subsystem's own state.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/owned_state.h"

namespace {

std::vector<std::string> released;

struct Counter {
  int value = 0;
};
app::OwnedState<Counter> first_state, second_state;

void release_first() {
  released.push_back("first");
  first_state.release();
}
void release_second() {
  released.push_back("second");
  second_state.release();
}

TEST(OwnedState, TheEndReleasesEachSubsystemOnceTheLastRegisteredFirst) {
  app::register_release(release_first);
  app::register_release(release_second);
  app::register_release(release_first);  // a second registration adds nothing

  EXPECT_THROW(first_state.get(), std::logic_error) << "before init_globals";
  app::init_globals();
  released.clear();
  first_state.get().value = 7;
  second_state.get().value = 9;
  app::globals().service_base_url = "http://service/";

  app::release_globals();
  EXPECT_EQ(released, (std::vector<std::string>{"second", "first"}));
  EXPECT_FALSE(app::globals_live());
  EXPECT_THROW(first_state.get(), std::logic_error) << "after release_globals";
  app::release_globals();
  EXPECT_EQ(released.size(), 2u) << "nothing left to release";

  // A new run starts from fresh state, the subsystems' and the shared.
  app::init_globals();
  EXPECT_EQ(first_state.get().value, 0);
  EXPECT_EQ(app::globals().service_base_url, "");
  first_state.get().value = 3;
  app::init_globals();
  EXPECT_EQ(first_state.get().value, 0) << "init_globals drops what a run left";
  app::release_globals();
}

}  // namespace
