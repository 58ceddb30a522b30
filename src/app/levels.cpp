/*
 * Finds the highest threshold that a login count strictly exceeds and returns its position counted
 * from 1.
 */
#include "app/levels.h"

namespace app {
namespace {

constexpr double level_thresholds[] = {0, 50, 100, 200, 400, 800, 1600, 3200, 6400, 12800};

}  // namespace

int level_for_login_count(float login_count) {
  int level = 0;
  // Equality does not count: 50 stays at level 1, while 51 gives 2.
  for (int i = 0; i < 10; ++i)
    if (static_cast<double>(login_count) - level_thresholds[i] > 1e-7) level = i + 1;
  return level;
}

}  // namespace app
