/*
 * Formats the runtime's local time; the 19 characters fit the 32-byte buffer.
 */
#include "ui/date_time.h"

#include <ctime>

#include "runtime/runtime.h"

namespace ui {
std::string date_time_text() {
  std::tm local = rt::local_now();
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}
}  // namespace ui
