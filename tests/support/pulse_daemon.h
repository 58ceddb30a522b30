#pragma once
// A private PulseAudio daemon for one test: a null sink, its monitor as the default
// source, tones played into it; and the tone measure the sound tests share.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/sound_recorder.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Power of one frequency in 16-bit mono samples (Goertzel), per sample.
inline double tone_power(const std::vector<std::int16_t>& s, double hz, double rate) {
  const double k = 2 * std::cos(2 * M_PI * hz / rate);
  double a = 0, b = 0;
  for (const std::int16_t x : s) {
    const double c = x + k * a - b;
    b = a;
    a = c;
  }
  return (a * a + b * b - k * a * b) / static_cast<double>(s.size()) / s.size();
}

inline std::vector<std::int16_t> as_samples(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  std::vector<std::int16_t> s((bytes.size() - from) / 2);
  std::memcpy(s.data(), bytes.data() + from, s.size() * 2);
  return s;
}

class PulseDaemon {
 public:
  PulseDaemon() {
    fs::create_directories(dir_.path() / "runtime");
    std::ofstream(dir_.path() / "default.pa")
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket()
        << "\nload-module module-null-sink sink_name=speaker\n"
           "load-module module-remap-source source_name=microphone master=speaker.monitor\n"
           "set-default-sink speaker\nset-default-source microphone\n";
    setenv("PULSE_RUNTIME_PATH", (dir_.path() / "runtime").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket()).c_str(), 1);
    const std::string script = (dir_.path() / "default.pa").string();
    const std::string log = (dir_.path() / "log").string();
    const char* argv[] = {"pulseaudio",
                          "-n",
                          "-F",
                          script.c_str(),
                          "--daemonize=no",
                          "--system=false",
                          "--exit-idle-time=-1",
                          "--disable-shm=yes",
                          "--use-pid-file=no",
                          "--log-target=file:",
                          nullptr};
    std::string log_target = "--log-target=file:" + log;
    argv[9] = log_target.c_str();
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    for (int i = 0; i < 100 && pid_ > 0 && !fs::exists(socket()); ++i) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(100ms);
  }
  ~PulseDaemon() { kill_now(); }  // before its folder goes
  bool up() const { return pid_ > 0 && fs::exists(socket()); }
  void kill_now() {
    if (pid_ > 0) {
      ::kill(pid_, SIGCONT);
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  void freeze() { ::kill(pid_, SIGSTOP); }
  std::string socket() const { return (dir_.path() / "native").string(); }
  const fs::path& dir() const { return dir_.path(); }

  // Plays a sine tone of `seconds` into the null sink and waits until it ends.
  bool play_tone(double hz, double seconds) const {
    std::vector<std::uint8_t> pcm;
    const int rate = 8000;
    for (int i = 0; i < static_cast<int>(seconds * rate); ++i) {
      const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * hz * i / rate));
      pcm.push_back(static_cast<std::uint8_t>(v));
      pcm.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    const fs::path wav = dir_.path() / "tone.wav";
    const auto bytes = platform::wav_file_bytes(1, rate, 16, pcm);
    std::ofstream(wav, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return std::system(("paplay --device=speaker '" + wav.string() + "'").c_str()) == 0;
  }

 private:
  TempDir dir_{"zolva-pulse"};
  pid_t pid_ = -1;
};

}  // namespace testing_support
