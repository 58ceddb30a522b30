/*
 * Keeps the default caption behind a mutex and hands out copies, so no caller reads it unlocked.
 */
#include <mutex>
#include <string>

#include "runtime/runtime.h"

namespace rt {
namespace {

std::mutex caption_mutex;
std::string caption;

}  // namespace

std::string default_caption() {
  std::lock_guard lock(caption_mutex);
  return caption;
}

void set_default_caption(std::string text) {
  std::lock_guard lock(caption_mutex);
  caption = std::move(text);
}

}  // namespace rt
