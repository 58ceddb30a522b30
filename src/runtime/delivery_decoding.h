#pragma once
// Decodes a connection's deliveries on a few worker threads of its own, so that reading
// the socket and decoding overlap and a flood decodes on more than one core, and hands
// each decoded delivery on in the order it was read.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rt {

class DeliveryDecoding {
 public:
  // Makes a delivery's task (its decoding is done here, on any of the threads)...
  using Prepare = std::function<std::function<void()>(std::string bytes)>;
  // ...which is handed on in reading order, never two at once.
  using Post = std::function<void(std::function<void()> task)>;

  DeliveryDecoding(Prepare prepare, Post post, unsigned workers = default_workers());
  // Decodes and delivers everything pushed before, then lets the workers go.
  ~DeliveryDecoding();
  DeliveryDecoding(const DeliveryDecoding&) = delete;
  DeliveryDecoding& operator=(const DeliveryDecoding&) = delete;

  // From the one reading thread.
  void push(std::string bytes);

  static unsigned default_workers();

 private:
  struct Job {
    std::string bytes;
    std::function<void()> task;
    bool done = false;
  };
  void work();
  // Delivers the finished jobs at the front; under the lock.
  void deliver_ready();

  const Prepare prepare_;
  const Post post_;
  const unsigned max_workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;   // in reading order; the front is delivered next
  std::size_t taken_ = 0;  // jobs at the front taken by a worker
  bool stopping_ = false;
  std::chrono::steady_clock::time_point last_push_{};  // the reading thread's own
  std::vector<std::thread> workers_;                   // started with the first delivery that is worth it
};

}  // namespace rt
