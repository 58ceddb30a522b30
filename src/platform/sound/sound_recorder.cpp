#include "platform/sound/sound_recorder.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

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
void put4cc(std::vector<std::uint8_t>& v, const char* s) { v.insert(v.end(), s, s + 4); }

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

}  // namespace

std::vector<std::uint8_t> wav_file_bytes(int channels, int samples_per_second,
                                         int bits_per_sample,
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

SoundRecorder::SoundRecorder() = default;

SoundRecorder::~SoundRecorder() { stop(); }

void SoundRecorder::set_format(int channels, int samples_per_second, int bits_per_sample) {
  channels_ = channels;
  rate_ = samples_per_second;
  bits_ = bits_per_sample;
}

bool SoundRecorder::start() {
  stop();
  if ((channels_ != 1 && channels_ != 2) || (bits_ != 8 && bits_ != 16) || rate_ < 1000 ||
      rate_ > 192000)
    return false;
  pa_sample_spec spec{};
  spec.format = bits_ == 16 ? PA_SAMPLE_S16LE : PA_SAMPLE_U8;
  spec.channels = static_cast<std::uint8_t>(channels_);
  spec.rate = static_cast<std::uint32_t>(rate_);
  // Blocks of 20 ms: stop() waits at most one of them.
  const std::uint32_t block = static_cast<std::uint32_t>(rate_ / 50 * channels_ * bits_ / 8);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = block;
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "zolva", PA_STREAM_RECORD, nullptr, "recording", &spec,
                               nullptr, &attr, &error);
  if (!s) return false;
  {
    std::lock_guard lk(mu_);
    take_.clear();
    take_channels_ = channels_;
    take_rate_ = rate_;
    take_bits_ = bits_;
  }
  level_ = 0.0f;
  stop_ = false;
  running_ = true;
  thread_ = std::thread([this, s] { run(s); });
  return true;
}

void SoundRecorder::run(void* stream) {
  auto* s = static_cast<pa_simple*>(stream);
  const std::size_t block = static_cast<std::size_t>(take_rate_ / 50 * take_channels_ * take_bits_ / 8);
  std::vector<std::uint8_t> buf(block);
  while (!stop_.load()) {
    int error = 0;
    if (pa_simple_read(s, buf.data(), buf.size(), &error) < 0) break;  // server gone
    level_.store(block_peak(buf.data(), buf.size(), take_bits_), std::memory_order_relaxed);
    std::lock_guard lk(mu_);
    take_.insert(take_.end(), buf.begin(), buf.end());
  }
  pa_simple_free(s);
  level_ = 0.0f;
  running_ = false;
}

void SoundRecorder::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<std::uint8_t> SoundRecorder::samples() const {
  std::lock_guard lk(mu_);
  return take_;
}

bool SoundRecorder::save(const std::string& path, int /*option*/) const {
  std::vector<std::uint8_t> bytes;
  {
    std::lock_guard lk(mu_);
    bytes = wav_file_bytes(take_channels_, take_rate_, take_bits_, take_);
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
