#pragma once
// The run time's sound recorder on PulseAudio (libpulse's simple API): records
// the default source on a thread of its own, keeps the samples in memory and
// saves them as a RIFF/WAVE file (12-byte head, fmt chunk, data chunk).
//
// The public calls are made on one thread (the GUI thread); level() may be
// read from any thread and never blocks.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class SoundRecorder {
 public:
  SoundRecorder();
  ~SoundRecorder();  // stops a recording that still runs
  SoundRecorder(const SoundRecorder&) = delete;
  SoundRecorder& operator=(const SoundRecorder&) = delete;

  // Channels 1 or 2, 8 or 16 bits; applies to the next start.
  void set_format(int channels, int samples_per_second, int bits_per_sample);

  // Opens the default source and starts recording into a new, empty take;
  // a recording that runs is stopped first. False when no sound server or
  // source can be opened or the format is unusable.
  bool start();
  // Ends the recording; the take stays until the next start. Harmless when
  // idle. Waits at most about a second for a server that stopped answering;
  // the take then ends where it was.
  void stop();
  bool recording() const;

  // Writes the take as a WAV file, replacing path (written beside it, then
  // renamed, so a failed save leaves no half file). option is accepted for the
  // unit's call and changes nothing. False when the file cannot be written.
  bool save(const std::string& path, int option = 1) const;

  // The take's sample bytes so far (little-endian PCM).
  std::vector<std::uint8_t> samples() const;

  // Peak of the latest block, 0..1, for a wave display.
  float level() const { return level_->load(std::memory_order_relaxed); }

 private:
  struct Take;  // shared with the capture thread, which may outlive a stop

  int channels_ = 1;
  int rate_ = 8000;
  int bits_ = 16;
  std::shared_ptr<Take> take_;
  std::shared_ptr<std::atomic<float>> level_ = std::make_shared<std::atomic<float>>(0.0f);
};

// The WAV bytes for PCM samples.
std::vector<std::uint8_t> wav_file_bytes(int channels, int samples_per_second, int bits_per_sample,
                                         const std::vector<std::uint8_t>& samples);

}  // namespace platform
