#include "runtime/delivery_decoding.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace rt {
namespace {

// A delivery this small is decoded at once when nothing waits before it: a hand-over
// would cost more than the decoding.
constexpr std::size_t small_delivery_bytes = 4096;
// So is the first after a quiet spell, whatever its size: waking a worker (or starting
// one) takes longer than decoding a read, and the next read is not there yet anyway.
constexpr auto quiet_spell = std::chrono::milliseconds(2);

}  // namespace

unsigned DeliveryDecoding::default_workers() {
  // Three keep up with a loopback flood; a machine with fewer cores gets fewer.
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 3u);
}

DeliveryDecoding::DeliveryDecoding(Prepare prepare, Post post, unsigned workers)
    : prepare_(std::move(prepare)), post_(std::move(post)), max_workers_(std::max(1u, workers)) {}

DeliveryDecoding::~DeliveryDecoding() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void DeliveryDecoding::push(std::string bytes) {
  const auto now = std::chrono::steady_clock::now();
  const bool after_quiet = now - last_push_ >= quiet_spell;
  last_push_ = now;
  std::unique_lock lock(mutex_);
  if (jobs_.empty() && (bytes.size() <= small_delivery_bytes || after_quiet)) {
    // Nothing is before it and only this thread adds jobs: its turn is now.
    lock.unlock();
    std::function<void()> task = prepare_(std::move(bytes));
    lock.lock();
    post_(std::move(task));
    return;
  }
  jobs_.push_back(Job{std::move(bytes), {}, false});
  if (workers_.size() < std::min<std::size_t>(max_workers_, jobs_.size())) {
    try {
      workers_.emplace_back(&DeliveryDecoding::work, this);
    } catch (const std::system_error&) {
      if (workers_.empty()) {  // no thread to be had: this one decodes, as without workers
        Job job = std::move(jobs_.back());
        jobs_.pop_back();  // the only one: every job before it had a worker
        lock.unlock();
        std::function<void()> task = prepare_(std::move(job.bytes));
        lock.lock();
        post_(std::move(task));
        return;
      }
    }
  }
  lock.unlock();
  wake_.notify_one();
}

void DeliveryDecoding::deliver_ready() {
  while (!jobs_.empty() && jobs_.front().done) {
    Job& j = jobs_.front();
    post_(std::move(j.task));
    jobs_.pop_front();
    --taken_;
  }
}

void DeliveryDecoding::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || taken_ < jobs_.size(); });
    if (taken_ == jobs_.size()) return;  // stopping, and nothing is left to decode
    // A deque keeps its elements in place as others are added or taken from the front,
    // and this one stays until it is done.
    Job& job = jobs_[taken_++];
    lock.unlock();
    std::function<void()> task = prepare_(std::move(job.bytes));
    lock.lock();
    job.task = std::move(task);
    job.done = true;
    deliver_ready();
  }
}

}  // namespace rt
