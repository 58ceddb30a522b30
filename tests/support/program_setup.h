#pragma once
// The set-up every whole-program run shares, headless or in real windows.
#include <filesystem>
#include <string>

#include "app/settings_store.h"
#include "platform/config.h"
#include "platform/shell.h"
#include "standin/service.h"

namespace testing_support {

namespace fs = std::filesystem;

// The installation's folders in `folder`, made the program folder.
inline void prepare_program_folder(const fs::path& folder) {
  fs::create_directories(folder / "Information");
  fs::create_directories(folder / "Configuration file");
  fs::create_directories(folder / "录像");
  platform::set_program_folder(folder.string());
}

// The program's service and site settings pointed at `service`, which is started on
// a loopback port of its own with the account abc / secret. Nothing listens at
// `chat_host` unless a test starts a chat server there.
inline void use_standin_service(standin::Service& service, const std::string& chat_host) {
  service.start("127.0.0.1", 0);
  service.set_account("abc", "secret");
  platform::set_setting("service_base_url", service.base_url());
  platform::set_setting("product_site_root", service.site_url());
  platform::set_setting("chat_host", chat_host);
  // The local channel database counts as the service's own version (its default
  // "TxT"), so the start-up opens the database update only where a test asks for it.
  app::write_settings_value(platform::program_folder() + "/Configuration file/Local version.ini",
                            app::settings_password(), "xingxi", "版本", "20261201");
}

}  // namespace testing_support
