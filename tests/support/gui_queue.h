#pragma once
// The test thread standing for the GUI thread: what an object posts waits here until
// the test pumps, and then runs on the test thread in posting order.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/poster.h"

namespace testing_support {

class GuiQueue {
 public:
  platform::Poster poster() {
    return [this](std::function<void()> fn) {
      {
        std::lock_guard lk(mu_);
        queue_.push_back(std::move(fn));
      }
      cv_.notify_one();
    };
  }

  // Runs posted callables until `done` holds; false when `limit` passes first.
  // `done` is also checked every 20 ms, for state that changes outside the queue.
  template <class Pred>
  bool pump_until(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) return done();
      std::function<void()> fn;
      {
        std::unique_lock lk(mu_);
        if (cv_.wait_until(lk, std::min(now + std::chrono::milliseconds(20), until), [&] { return !queue_.empty(); })) {
          fn = std::move(queue_.front());
          queue_.pop_front();
        }
      }
      if (fn) fn();
    }
    return true;
  }
  // Runs what is posted for `span`.
  void pump_for(std::chrono::milliseconds span) {
    pump_until([] { return false; }, span);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace testing_support
