#include "app/globals.h"

#include <algorithm>
#include <stdexcept>

#include "app/owned_state.h"

namespace app {
namespace {
std::unique_ptr<Globals> state;
int release_count = 0;
std::vector<void (*)()> releases;

void run_releases() {
  for (auto it = releases.rbegin(); it != releases.rend(); ++it) (*it)();
}
}  // namespace

void register_release(void (*release)()) {
  if (std::find(releases.begin(), releases.end(), release) == releases.end()) releases.push_back(release);
}

void require_live() {
  if (!state) throw std::logic_error("global state used before init_globals or after release_globals");
}

void init_globals() {
  run_releases();
  state = std::make_unique<Globals>();
}

Globals& globals() {
  require_live();
  return *state;
}

bool globals_live() { return state != nullptr; }

void release_globals() {
  if (!state) return;
  // The subsystems go first: their state may hold on to what the shared state serves.
  run_releases();
  state.reset();
  ++release_count;
}

std::string version_text(std::string text) {
  if (text.size() > version_text_max_bytes) text.clear();
  return text;
}

int globals_release_count() { return release_count; }
void reset_globals_release_count() { release_count = 0; }

service::RequestHolders request_holders() {
  auto& g = globals();
  return {g.http_request_object, g.http_reply_body, g.http_reply_bytes};
}

}  // namespace app
