#pragma once
// The sound recorder unit (录音控件) and its wave display (录音音波控件): what the
// recording routines ask of them, and the engines on the PulseAudio recorder.
#include <string>

#include "runtime/engine.h"

namespace rt {
class Services;
}

namespace recording {

class SoundRecorderEngine : public rt::Engine {
 public:
  static constexpr rt::Kind unit_kind = rt::Kind::sound_recorder;
  SoundRecorderEngine() : Engine(unit_kind) {}
  // Applies to the next start.
  virtual void set_format(int channels, int samples_per_second, int bits_per_sample) = 0;
  // True when recording has started.
  virtual bool start() = 0;
  // Harmless when idle.
  virtual void stop() = 0;
  // Writes the take as a RIFF/WAVE file, replacing path; false when it cannot be written.
  virtual bool save(const std::string& path, int option) = 0;
  // Peak of the latest sound, 0..1; never blocks.
  virtual float level() const { return 0.0f; }
};

class WaveDisplayEngine : public rt::Engine {
 public:
  static constexpr rt::Kind unit_kind = rt::Kind::wave_display;
  WaveDisplayEngine() : Engine(unit_kind) {}
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool running() const = 0;
};

// Factories for both kinds on the PulseAudio recorder: what the program installs at start.
void install_sound_engines(rt::Services& runtime);

}  // namespace recording
