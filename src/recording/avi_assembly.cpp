// A recording's frame files and sound file assembled into one AVI file, with the
// save's progress in the main window's status label.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

#include "platform/avi/avifile.h"
#include "platform/files.h"
#include "recording/recording.h"
#include "runtime/runtime.h"

namespace recording {

namespace avi = platform::avi;
namespace gdi = platform::gdi;

namespace {

constexpr std::size_t bmp_file_head = 14;
constexpr std::size_t bmp_info_head = 40;
constexpr std::size_t bmp_head = bmp_file_head + bmp_info_head;
// 12 bytes of RIFF head plus 8 of chunk head; the fmt length is the last field, at offset 16.
constexpr std::size_t wav_head = 20;  // RIFF head and the fmt chunk's head
constexpr std::size_t chunk_head = 8;
constexpr std::uint32_t fmt_needed = 14;  // through nBlockAlign
constexpr gdi::UINT avi_create_write = avi::OF_CREATE | avi::OF_WRITE;

// Builds the value from little-endian bytes, whatever the host's byte order or alignment: 28 00 00
// 00 (hex) gives 40.
std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// True only when all n bytes arrived. A short read leaves the stream failed, so later reads on it
// fail too.
bool read_at(std::ifstream& in, std::uint64_t offset, void* out, std::size_t n) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
  return static_cast<std::size_t>(in.gcount()) == n;
}

std::uint64_t length_of(std::ifstream& in) {
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  in.seekg(0);
  return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

// Whole digits as they are, a fraction to two places without trailing zeros.
std::string percent_text(double percent) {
  // The decimal point stops the stripping of zeros, so 100 becomes "100.00", then "100." and
  // "100"; 37.5 becomes "37.5".
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", percent);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// False only when a write into the AVI failed; a sound file that is missing or not
// whole adds no audio and leaves the video as it is.
bool add_sound(avi::PAVIFILE file, const std::string& sound_file) {
  std::ifstream in(sound_file, std::ios::binary);
  if (!in) return true;
  const std::uint64_t length = length_of(in);
  std::uint8_t head[wav_head];
  if (!read_at(in, 0, head, sizeof head)) return true;
  const std::uint32_t fmt_length = u32(head + 16);
  if (fmt_length < fmt_needed || wav_head + std::uint64_t{fmt_length} + chunk_head > length) return true;
  std::vector<std::uint8_t> fmt(fmt_length);
  if (!read_at(in, wav_head, fmt.data(), fmt.size())) return true;
  const std::uint16_t channels = u16(fmt.data() + 2);
  const std::uint32_t rate = u32(fmt.data() + 4);
  const std::uint16_t block_align = u16(fmt.data() + 12);
  std::uint8_t data_head[chunk_head];
  if (!read_at(in, wav_head + fmt_length, data_head, sizeof data_head)) return true;
  const std::uint32_t payload = u32(data_head + 4);
  const std::uint64_t samples_at = wav_head + std::uint64_t{fmt_length} + chunk_head;
  if (samples_at + payload > length || block_align == 0 ||
      payload > static_cast<std::uint32_t>(std::numeric_limits<avi::LONG>::max()))
    return true;
  std::vector<std::uint8_t> samples(payload);
  if (!read_at(in, samples_at, samples.data(), samples.size())) return true;
  in.close();
  avi::AVISTREAMINFOA info{};
  info.fccType = avi::streamtypeAUDIO;
  info.dwScale = channels;
  info.dwRate = rate;
  info.dwSuggestedBufferSize = payload;
  info.dwSampleSize = block_align;
  avi::PAVISTREAM audio = nullptr;
  bool ok =
      avi::AVIFileCreateStream(file, &audio, &info) == avi::AVIERR_OK &&
      avi::AVIStreamSetFormat(audio, 0, fmt.data(), static_cast<avi::LONG>(fmt.size())) == avi::AVIERR_OK &&
      avi::AVIStreamWrite(audio, 0, static_cast<avi::LONG>(payload / block_align), samples.data(),
                          static_cast<avi::LONG>(payload), avi::AVIIF_KEYFRAME, nullptr, nullptr) == avi::AVIERR_OK;
  avi::AVIStreamRelease(audio);
  return ok;
}

}  // namespace

AviResult build_avi_from_frames(const std::string& output, const std::vector<std::string>& frames,
                                const std::string& sound_file, std::int32_t with_sound, std::int32_t frames_per_second,
                                gdi::WNDPROC progress, std::int32_t report) {
  avi::AVIFileInit();
  avi::PAVIFILE file = nullptr;
  avi::PAVISTREAM video = nullptr;
  std::string temp;
  bool failed = false;
  avi::LONG position = 0;
  const auto n = static_cast<std::int32_t>(frames.size());
  for (std::int32_t k = 1; k <= n && !failed; ++k) {
    std::ifstream in(frames[k - 1], std::ios::binary);
    std::uint8_t head[bmp_head];
    const std::uint64_t length = in ? length_of(in) : 0;
    const bool headed = in && read_at(in, 0, head, sizeof head);
    const std::uint32_t file_size = headed ? u32(head + 2) : 0;
    // A frame is whole when its file holds the head and every pixel byte its head announces.
    if (headed && file_size >= bmp_head && length >= file_size) {
      const std::uint32_t size = file_size - static_cast<std::uint32_t>(bmp_head);
      const auto width = static_cast<avi::LONG>(u32(head + bmp_file_head + 4));
      const auto height = static_cast<avi::LONG>(u32(head + bmp_file_head + 8));
      std::vector<std::uint8_t> pixels(size);
      if (read_at(in, bmp_head, pixels.data(), pixels.size())) {
        if (!file) {
          avi::AVISTREAMINFOA info{};
          info.fccType = avi::streamtypeVIDEO;
          info.dwScale = 1;
          info.dwRate = static_cast<avi::DWORD>(frames_per_second);
          info.dwSuggestedBufferSize = size;
          info.rcFrame = {0, 0, width, height};
          // The AVI is written under a temporary name beside the output and takes the
          // output's name only once it is whole on disk: a failed save leaves no half
          // file and an earlier file of that name stays until the new one is complete.
          // A recording is an ordinary 0644 file, as AVIFileOpen would have made it.
          const platform::TemporaryFile t = platform::make_temporary_beside(output);
          if (t.fd >= 0) ::close(t.fd);
          temp = t.path;
          failed = temp.empty() || avi::AVIFileOpen(&file, temp.c_str(), avi_create_write, nullptr) != avi::AVIERR_OK ||
                   avi::AVIFileCreateStream(file, &video, &info) != avi::AVIERR_OK;
        }
        failed = failed ||
                 avi::AVIStreamSetFormat(video, position, head + bmp_file_head, bmp_info_head) != avi::AVIERR_OK ||
                 avi::AVIStreamWrite(video, position, 1, pixels.data(), static_cast<avi::LONG>(size),
                                     avi::AVIIF_KEYFRAME, nullptr, nullptr) != avi::AVIERR_OK;
        ++position;
      }
    }
    in.close();
    if (report != 0)
      gdi::CallWindowProcA(progress, reinterpret_cast<gdi::HWND>(static_cast<std::intptr_t>(n)),
                           static_cast<gdi::UINT>(k), 0, 0);
  }
  if (!failed && with_sound != 0 && file) failed = !add_sound(file, sound_file);
  if (video) avi::AVIStreamRelease(video);
  if (file && avi::AVIFileClose(file) != avi::AVIERR_OK) failed = true;
  avi::AVIFileExit();
  if (temp.empty() && !failed) return AviResult::nothing_written;
  if (!failed) return platform::replace_from_temporary(temp, output) ? AviResult::written : AviResult::failed;
  if (!temp.empty()) ::unlink(temp.c_str());
  return AviResult::failed;
}

// Undoes the casts of the frame loop: total is a count in a handle's type, not a window.
gdi::LRESULT avi_progress_callback(gdi::HWND total, gdi::UINT done, gdi::WPARAM, gdi::LPARAM) {
  show_avi_progress(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(total)), static_cast<std::int32_t>(done));
  return 0;
}

void show_avi_progress(std::int32_t total, std::int32_t done) {
  const double percent = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  if (rt::Window* w = rt::find_window("main_window"))
    w->unit("显示_标签").set_text("完成进度: " + percent_text(percent) + "%");
  rt::do_events();
}

}  // namespace recording
