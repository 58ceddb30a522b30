#include "platform/sound/sound_recorder.h"

#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/shared_library.h"

namespace platform {
namespace {

void put16(std::vector<std::uint8_t>& v, unsigned x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}
void put4cc(std::vector<std::uint8_t>& v, const char* s) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(s[i]));
}

float block_peak(const std::uint8_t* p, std::size_t n, int bits) {
  int peak = 0;
  if (bits == 16) {
    for (std::size_t i = 0; i + 1 < n; i += 2) {
      const auto s = static_cast<std::int16_t>(p[i] | (p[i + 1] << 8));
      peak = std::max(peak, s < 0 ? -static_cast<int>(s) : static_cast<int>(s));
    }
    return std::min(1.0f, static_cast<float>(peak) / 32768.0f);
  }
  for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(static_cast<int>(p[i]) - 128));
  return std::min(1.0f, static_cast<float>(peak) / 128.0f);
}

// libpulse-simple is loaded when the first recording opens, not linked: the
// login window would otherwise wait for it and libpulse's own chain.
struct PulseSimple {
  decltype(&::pa_simple_new) simple_new = nullptr;
  decltype(&::pa_simple_read) simple_read = nullptr;
  decltype(&::pa_simple_free) simple_free = nullptr;
};

// Null when the library or one of its entry points is missing: no recording opens.
const PulseSimple* pulse() {
  static std::once_flag once;
  static PulseSimple lib;
  static const PulseSimple* loaded = nullptr;
  std::call_once(once, [] {
    void* handle = open_first_library({"libpulse-simple.so.0"});
    if (handle && bind_entry(handle, "pa_simple_new", lib.simple_new) &&
        bind_entry(handle, "pa_simple_read", lib.simple_read) && bind_entry(handle, "pa_simple_free", lib.simple_free))
      loaded = &lib;  // the handle stays open for the whole run
  });
  return loaded;
}

}  // namespace

std::vector<std::uint8_t> wav_file_bytes(int channels, int samples_per_second, int bits_per_sample,
                                         const std::vector<std::uint8_t>& samples) {
  const unsigned block = static_cast<unsigned>(channels * bits_per_sample / 8);
  std::vector<std::uint8_t> v;
  v.reserve(44 + samples.size());
  put4cc(v, "RIFF");
  put32(v, static_cast<std::uint32_t>(36 + samples.size()));
  put4cc(v, "WAVE");
  put4cc(v, "fmt ");
  put32(v, 16);
  put16(v, 1);  // PCM
  put16(v, static_cast<unsigned>(channels));
  put32(v, static_cast<std::uint32_t>(samples_per_second));
  put32(v, static_cast<std::uint32_t>(samples_per_second) * block);
  put16(v, block);
  put16(v, static_cast<unsigned>(bits_per_sample));
  put4cc(v, "data");
  put32(v, static_cast<std::uint32_t>(samples.size()));
  v.insert(v.end(), samples.begin(), samples.end());
  return v;
}

struct SoundRecorder::Take {
  int channels, rate, bits;
  std::mutex mu;
  std::condition_variable ended_cv;
  bool stopping = false;  // under mu: no more samples are kept
  bool ended = false;     // under mu: the thread has let go of the stream
  bool answered = false;  // under mu: the server answered the open
  bool opened = false;    // under mu: ... with a stream
  std::vector<std::uint8_t> bytes;
};

SoundRecorder::SoundRecorder() = default;

SoundRecorder::~SoundRecorder() { stop(); }

void SoundRecorder::set_format(int channels, int samples_per_second, int bits_per_sample) {
  channels_ = channels;
  rate_ = samples_per_second;
  bits_ = bits_per_sample;
}

bool SoundRecorder::recording() const {
  if (!take_) return false;
  std::lock_guard lk(take_->mu);
  return !take_->ended && !take_->stopping;
}

bool SoundRecorder::start() {
  stop();
  if ((channels_ != 1 && channels_ != 2) || (bits_ != 8 && bits_ != 16) || rate_ < 1000 || rate_ > 192000) return false;
  pa_sample_spec spec{};
  spec.format = bits_ == 16 ? PA_SAMPLE_S16LE : PA_SAMPLE_U8;
  spec.channels = static_cast<std::uint8_t>(channels_);
  spec.rate = static_cast<std::uint32_t>(rate_);
  // Blocks of 20 ms: stop() normally waits at most one of them.
  const std::size_t block = static_cast<std::size_t>(rate_ / 50 * channels_ * bits_ / 8);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(block);
  auto take = std::make_shared<Take>();
  take->channels = channels_;
  take->rate = rate_;
  take->bits = bits_;
  level_->store(0.0f);
  // Opening and reading run on a detached thread: a server that stops
  // answering must hold up neither start() nor stop() nor the destructor;
  // the thread keeps only shared state alive.
  std::thread([take, level = level_, spec, attr, block] {
    int error = 0;
    const PulseSimple* pa = pulse();
    pa_simple* s =
        pa ? pa->simple_new(nullptr, "zolva", PA_STREAM_RECORD, nullptr, "recording", &spec, nullptr, &attr, &error)
           : nullptr;
    {
      std::lock_guard lk(take->mu);
      take->opened = s != nullptr;
      take->answered = true;
      take->ended = !s;
      take->ended_cv.notify_all();
      if (s && take->stopping) {  // start() gave up waiting
        take->ended = true;
        take->opened = false;
      }
      if (!take->opened) {
        if (s) pa->simple_free(s);
        return;
      }
    }
    std::vector<std::uint8_t> buf(block);
    for (;;) {
      if (pa->simple_read(s, buf.data(), buf.size(), &error) < 0) break;  // server gone
      std::lock_guard lk(take->mu);
      if (take->stopping) break;
      level->store(block_peak(buf.data(), buf.size(), take->bits), std::memory_order_relaxed);
      take->bytes.insert(take->bytes.end(), buf.begin(), buf.end());
    }
    pa->simple_free(s);
    level->store(0.0f);
    std::lock_guard lk(take->mu);
    take->ended = true;
    take->ended_cv.notify_all();
  }).detach();
  std::unique_lock lk(take->mu);
  take->ended_cv.wait_for(lk, std::chrono::seconds(2), [&] { return take->answered; });
  take_ = take;
  if (!take->opened) {
    take->stopping = true;  // a late answer is let go at once
    return false;
  }
  return true;
}

void SoundRecorder::stop() {
  if (!take_) return;
  std::unique_lock lk(take_->mu);
  take_->stopping = true;
  take_->ended_cv.wait_for(lk, std::chrono::seconds(1), [&] { return take_->ended; });
  level_->store(0.0f);
}

std::vector<std::uint8_t> SoundRecorder::samples() const {
  if (!take_) return {};
  std::lock_guard lk(take_->mu);
  return take_->bytes;
}

bool SoundRecorder::save(const std::string& path, int /*option*/) const {
  std::vector<std::uint8_t> bytes;
  if (take_) {
    std::lock_guard lk(take_->mu);
    bytes = wav_file_bytes(take_->channels, take_->rate, take_->bits, take_->bytes);
  } else {
    bytes = wav_file_bytes(channels_, rate_, bits_, {});
  }
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::remove(part.c_str());
      return false;
    }
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
