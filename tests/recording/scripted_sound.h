#pragma once
// Sound recorder and wave display engines that the test drives: they record what
// the program asks and save the take the test gives as a real WAV file.
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/sound/sound_recorder.h"
#include "recording/sound_units.h"
#include "runtime/services.h"

namespace testing_support {

class ScriptedSoundRecorder : public recording::SoundRecorderEngine {
 public:
  void set_format(int c, int r, int b) override { formats.push_back({c, r, b}); }
  bool start() override {
    ++starts;
    recording = start_result;
    return start_result;
  }
  void stop() override {
    ++stops;
    recording = false;
  }
  bool save(const std::string& path, int option) override {
    saves.push_back(path);
    options.push_back(option);
    const auto bytes = platform::wav_file_bytes(1, 8000, 16, take);
    return platform::write_whole_file(path, std::string(bytes.begin(), bytes.end()));
  }

  bool start_result = true;
  bool recording = false;
  std::vector<std::uint8_t> take;  // sample bytes saved
  std::vector<std::vector<int>> formats;
  std::vector<std::string> saves;
  std::vector<int> options;
  int starts = 0, stops = 0;
};

class ScriptedWaveDisplay : public recording::WaveDisplayEngine {
 public:
  void start() override { on = true; }
  void stop() override { on = false; }
  bool running() const override { return on; }
  bool on = false;
};

// Installs both factories into the run-time object for as long as it lives; the
// latest engines made.
struct ScriptedSound {
  explicit ScriptedSound(rt::Services& runtime) : runtime(runtime) {
    runtime.set_engine_factory(rt::Kind::sound_recorder, [this](rt::Unit&) -> std::unique_ptr<rt::Engine> {
      auto r = std::make_unique<ScriptedSoundRecorder>();
      r->start_result = start_result;
      r->take = take;
      recorder = r.get();
      return r;
    });
    runtime.set_engine_factory(rt::Kind::wave_display, [this](rt::Unit&) -> std::unique_ptr<rt::Engine> {
      auto d = std::make_unique<ScriptedWaveDisplay>();
      display = d.get();
      return d;
    });
  }
  ~ScriptedSound() {
    runtime.set_engine_factory(rt::Kind::sound_recorder, nullptr);
    runtime.set_engine_factory(rt::Kind::wave_display, nullptr);
  }
  rt::Services& runtime;
  bool start_result = true;        // for recorders made from now on
  std::vector<std::uint8_t> take;  // likewise
  ScriptedSoundRecorder* recorder = nullptr;
  ScriptedWaveDisplay* display = nullptr;
};

}  // namespace testing_support
