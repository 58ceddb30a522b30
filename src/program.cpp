/*
 * Joins the subsystems to the run time and carries the program from the login window to its exit.
 * start first calls register_routines, which hands the hooks to the current run time and binds the
 * routines, and only then builds the globals and loads the window.
 */
#include "program.h"

#include "account/account.h"
#include "account/welcome.h"
#include "app/globals.h"
#include "app/windows.h"
#include "live_tv/live_tv.h"
#include "platform/config.h"
#include "platform/skin.h"
#include "platform/text.h"
#include "recording/recording.h"
#include "runtime/layout.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "runtime/units.h"
#include "vod/vod.h"
#include "updates/updates.h"

namespace program {

// The title of a message box that is given none.
constexpr const char* product_caption = "ZOLVA网络电视";

void register_routines() {
  // Stands before the guard so that a later call still gives a newly made Services its hooks,
  // although the routines are bound once.
  hand_down(rt::Services::current());
  static bool done = false;
  if (done) return;
  done = true;
  app::register_routines();
  live_tv::register_routines();
  account::register_routines();
  account::register_welcome_routines();
  vod::register_routines();
  recording::register_routines();
  updates::register_routines();
}

void hand_down(rt::Services& runtime) {
  runtime.set_default_caption(product_caption);
  runtime.set_setting_resolver([](const std::string& name) { return platform::setting(name); });
  runtime.set_delivery_decoder([](std::string_view bytes) { return platform::reply_text(bytes); });  // chat speaks GBK
  platform::set_skin_sink([](const std::string& css) { rt::backend().apply_style_sheet(css); });
}

void start() {
  register_routines();
  app::init_globals();
  // Registered before the loop runs, so the handler is in place if an event ends the program.
  rt::register_exit_handler(app::release_globals);
  auto login = rt::load_modeless("login_window");
  rt::run_until_destroyed(*login);
  rt::end_program(0);
}

}  // namespace program
