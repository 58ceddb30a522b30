// Deliveries decoded on worker threads: handed on in the order they were read, one at a
// time, each decoded once, and everything read before the end still handed on.
#include "runtime/delivery_decoding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"

namespace {

struct Recorder {
  std::vector<std::function<void()>> tasks;  // as posted
  std::vector<std::string> texts;            // as the tasks ran
  std::atomic<int> posting{0}, overlaps{0}, decoded{0};

  rt::DeliveryDecoding::Prepare prepare() {
    return [this](std::string bytes) -> std::function<void()> {
      ++decoded;
      // Later deliveries often finish first: the large ones take longer.
      if (bytes.size() > 4096) std::this_thread::sleep_for(std::chrono::microseconds(bytes.size() % 7 * 100));
      return [this, text = platform::reply_text(bytes)] { texts.push_back(text); };
    };
  }
  rt::DeliveryDecoding::Post post() {
    return [this](std::function<void()> task) {
      if (posting++ != 0) ++overlaps;
      tasks.push_back(std::move(task));
      --posting;
    };
  }
};

// Small deliveries (decoded at once) and large ones (on the workers) mixed, GBK throughout.
std::vector<std::string> deliveries() {
  std::vector<std::string> out;
  for (int i = 0; i < 300; ++i) {
    std::string line = "第" + std::to_string(i) + "条：大家好 hello ";
    std::string utf8;
    const std::size_t repeat = i % 5 == 0 ? 1 : i % 3 == 0 ? 2000 : 300;
    for (std::size_t k = 0; k < repeat; ++k) utf8 += line;
    out.push_back(platform::gbk_from_utf8(utf8));
  }
  return out;
}

TEST(DeliveryDecoding, HandsOnInReadingOrderOneAtATimeAndDrainsAtTheEnd) {
  for (unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    Recorder r;
    const std::vector<std::string> in = deliveries();
    {
      rt::DeliveryDecoding decoding(r.prepare(), r.post(), workers);
      std::thread reader([&] {
        for (const std::string& bytes : in) decoding.push(bytes);
      });
      reader.join();
    }  // gone right after the last read: what was read is still handed on
    for (auto& task : r.tasks) task();
    ASSERT_EQ(r.texts.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(r.texts[i], platform::reply_text(in[i])) << i;
    EXPECT_EQ(r.decoded.load(), static_cast<int>(in.size()));
    EXPECT_EQ(r.overlaps.load(), 0);
  }
}

TEST(DeliveryDecoding, ASecondFloodAfterAQuietSpellKeepsItsOrder) {
  Recorder r;
  const std::vector<std::string> in = deliveries();
  {
    rt::DeliveryDecoding decoding(r.prepare(), r.post(), 3);
    for (int round = 0; round < 2; ++round) {
      for (const std::string& bytes : in) decoding.push(bytes);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the workers wait idle
    }
  }
  for (auto& task : r.tasks) task();
  ASSERT_EQ(r.texts.size(), 2 * in.size());
  for (std::size_t i = 0; i < r.texts.size(); ++i) ASSERT_EQ(r.texts[i], platform::reply_text(in[i % in.size()])) << i;
}

}  // namespace
