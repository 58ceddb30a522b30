#pragma once
// Account levels by login count, shared by the main window's badge and the profile window.

namespace app {

// Level 1..10 reached by a login count, 0 when no threshold is passed.
int level_for_login_count(float login_count);

}  // namespace app
