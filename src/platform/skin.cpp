#include "platform/skin.h"

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace platform {
namespace {

// Atomic, so one thread may replace the sink while another attaches a skin; a later registration
// replaces the earlier one.
std::atomic<void (*)(const std::string&)> skin_sink{nullptr};

// A style sheet is small; anything bigger is not one.
constexpr off_t max_skin_bytes = 4 * 1024 * 1024;

}  // namespace

void set_skin_sink(void (*sink)(const std::string& style_sheet)) { skin_sink.store(sink); }

int SkinH_Attach_Ex(const std::string& skin_file, const std::string& /*skin_password*/) {
  struct stat st {};
  if (skin_file.empty() || stat(skin_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > max_skin_bytes)
    return 0;
  std::ifstream in(skin_file, std::ios::binary);
  if (!in) return 0;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return 0;
  auto sink = skin_sink.load();
  if (!sink) return 0;
  sink(text);
  return 1;
}

}  // namespace platform
