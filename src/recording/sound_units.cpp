/*
 * Supplies the engines behind the sound recorder and wave display units. install_sound_engines
 * registers a factory for each kind; the recorder engine forwards to platform::SoundRecorder, and
 * the display finds a recorder in its own window whenever a picture is asked for, so the two hold
 * no pointer to each other.
 */
#include "recording/sound_units.h"

#include <algorithm>
#include <memory>

#include "platform/sound/sound_recorder.h"
#include "runtime/model.h"
#include "runtime/services.h"

namespace recording {
namespace {

class PulseSoundRecorder : public SoundRecorderEngine {
 public:
  void set_format(int channels, int rate, int bits) override { recorder_.set_format(channels, rate, bits); }
  bool start() override { return recorder_.start(); }
  void stop() override { recorder_.stop(); }
  bool save(const std::string& path, int option) override { return recorder_.save(path, option); }
  float level() const override { return recorder_.level(); }

 private:
  platform::SoundRecorder recorder_;
};

// Shows the level of the window's sound recorder as a bar while it runs. It reads
// the recorder's level only, which never waits for the capture thread.
class LevelDisplay : public WaveDisplayEngine {
 public:
  explicit LevelDisplay(rt::Unit& unit) : unit_(&unit) {}
  void start() override { running_ = true; }
  void stop() override { running_ = false; }
  bool running() const override { return running_; }

  // Pixels take four bytes and start as zero; only byte 1 of the lit columns is set. A level of
  // 0.5 lights 32 of the 64 columns.
  bool picture(rt::Picture& out) const override {
    constexpr int width = 64, height = 16;
    out.width = width, out.height = height, out.stride = width * 4;
    out.pixels.assign(static_cast<std::size_t>(out.stride) * height, 0);
    // The clamp keeps lit within 0 to 64, so the loop below cannot write past a row.
    const int lit = running_ ? static_cast<int>(std::clamp(source_level(), 0.0f, 1.0f) * width) : 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < lit; ++x) out.pixels[static_cast<std::size_t>(y) * out.stride + x * 4 + 1] = 0xC0;
    return true;
  }

 private:
  // Takes the first recorder unit that has an engine; without one the level is 0 and the bar stays
  // empty.
  float source_level() const {
    for (auto& u : unit_->window().units())
      if (u->kind() == rt::Kind::sound_recorder)
        if (auto* r = rt::engine_of<SoundRecorderEngine>(*u)) return r->level();
    return 0.0f;
  }

  // Not owned; the unit must outlive this engine.
  rt::Unit* unit_;
  bool running_ = false;
};

}  // namespace

void install_sound_engines(rt::Services& runtime) {
  runtime.set_engine_factory(rt::Kind::sound_recorder, [](rt::Unit&) -> std::unique_ptr<rt::Engine> {
    return std::make_unique<PulseSoundRecorder>();
  });
  runtime.set_engine_factory(rt::Kind::wave_display, [](rt::Unit& u) -> std::unique_ptr<rt::Engine> {
    return std::make_unique<LevelDisplay>(u);
  });
}

}  // namespace recording
