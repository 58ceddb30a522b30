#pragma once
// Real peers reading what the recording writes: commands run, ffprobe's view of a file,
// a full ffmpeg decode.
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

namespace testing_support {

namespace fs = std::filesystem;

// Runs a command; its standard output, or "<failed>" on a non-zero exit.
inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "<failed>";
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return pclose(p) == 0 ? out : "<failed>" + out;
}

struct Probe {
  std::map<std::string, std::string> video, audio;
};

// ffprobe's view with every frame and packet counted.
inline Probe probe(const fs::path& f) {
  Probe p;
  const std::string out =
      run("ffprobe -v error -count_frames -count_packets -show_entries "
          "stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,channels,"
          "nb_frames,nb_read_frames,nb_read_packets,duration -of flat '" +
          f.string() + "'");
  std::istringstream in(out);
  std::string line;
  std::map<int, std::map<std::string, std::string>> streams;
  while (std::getline(in, line)) {
    int idx, used = 0;
    if (std::sscanf(line.c_str(), "streams.stream.%d.%n", &idx, &used) < 1 || used == 0) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    streams[idx][line.substr(static_cast<std::size_t>(used), eq - static_cast<std::size_t>(used))] = value;
  }
  for (auto& [i, s] : streams) (s["codec_type"] == "video" ? p.video : p.audio) = s;
  return p;
}

// A recording's layout as ffprobe reads it, compared whole; what it lacks stays empty.
struct AviShape {
  std::string width, height, frame_rate, frames;  // frames as decoded
  std::string sample_rate, channels;
  bool operator==(const AviShape&) const = default;
};

inline AviShape shape(const Probe& p) {
  auto get = [](const std::map<std::string, std::string>& m, const char* key) {
    const auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
  };
  return {get(p.video, "width"),          get(p.video, "height"),      get(p.video, "r_frame_rate"),
          get(p.video, "nb_read_frames"), get(p.audio, "sample_rate"), get(p.audio, "channels")};
}

inline std::ostream& operator<<(std::ostream& o, const AviShape& s) {
  return o << s.width << "x" << s.height << " at " << s.frame_rate << ", " << s.frames << " frames; sound "
           << s.sample_rate << " Hz, " << s.channels << " channel(s)";
}

inline std::string full_decode_errors(const fs::path& f) {
  return run("ffmpeg -nostdin -v error -i '" + f.string() + "' -f null - 2>&1");
}

// The sound decoded to 16-bit little-endian samples.
inline std::string decoded_sound(const fs::path& f) {
  return run("ffmpeg -nostdin -v error -i '" + f.string() + "' -map 0:a -f s16le -");
}

// Every video frame decoded to 32-bit BGRx pixels, top row first; `filter` (an ffmpeg
// -vf chain, e.g. a select) picks or changes frames.
inline std::string decoded_frames(const fs::path& f, const std::string& filter = "") {
  const std::string vf = filter.empty() ? "" : " -vf " + filter + " -vsync 0";
  return run("ffmpeg -nostdin -v error -i '" + f.string() + "' -map 0:v" + vf + " -f rawvideo -pix_fmt bgr0 -");
}

}  // namespace testing_support
