#pragma once
// Waiting in real time for what another thread or process brings about.
#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Asks `done` every 10 ms for up to `ms` milliseconds; its last answer.
inline bool wait_until(const std::function<bool()>& done, int ms = 10000) {
  for (int i = 0; i < ms / 10; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace testing_support
