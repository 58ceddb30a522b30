// The channel-database update window. The download goes to a file beside Tv.dll; only
// a complete download that opens as a channel database replaces Tv.dll (by a rename),
// and only then is its version recorded, so a failed, cut or foreign download keeps
// the old database and version and the next start tries again.
#include <cstdio>
#include <optional>
#include <string>

#include "app/globals.h"
#include "app/settings_store.h"
#include "platform/files.h"
#include "platform/jet/jet.h"
#include "runtime/runtime.h"
#include "service/service.h"
#include "updates/state.h"
#include "updates/updates.h"

namespace updates {
namespace {

constexpr const char* download_suffix = ".download";
constexpr int full_bar = 100;

// The version that the running download brings, recorded once Tv.dll is replaced.
std::optional<std::string> pending_version;

std::string local_version_file() { return app::program_path("Configuration file", "Local version.ini"); }
std::string channel_database_path() { return app::program_path("Tv.dll"); }

rt::Window* progress_window() {
  for (auto& w : rt::live_windows())
    if (w->id() == state().db_progress_window_id) return w.get();
  return nullptr;
}

rt::Unit* progress_bar() {
  const State& s = state();
  rt::Window* w = progress_window();
  if (!w) return nullptr;
  const auto& units = w->units();
  if (s.db_progress_bar_id >= 0 && static_cast<size_t>(s.db_progress_bar_id) < units.size())
    return units[static_cast<size_t>(s.db_progress_bar_id)].get();
  return nullptr;
}

// The end of the download: a complete, valid file takes Tv.dll's place; anything else
// is removed and leaves Tv.dll and its version as they were, and the window closes so
// that the start-up goes on with the old file.
void finish_database_download(bool complete) {
  State& s = state();
  const std::string& part = s.db_download_path;
  const bool whole = complete && s.db_download_total_size > 0 && file_size_or(part, 0) == s.db_download_total_size;
  if (!whole || !is_channel_database(part) || std::rename(part.c_str(), channel_database_path().c_str()) != 0) {
    platform::delete_file(part);
    pending_version.reset();
    if (rt::Window* w = progress_window()) {
      w->unit("时钟1").set_interval(0);
      rt::destroy_window(*w);
    }
    return;
  }
  if (pending_version)
    app::write_settings_value(local_version_file(), app::settings_password(), "xingxi", "版本", *pending_version);
  pending_version.reset();
  if (rt::Unit* bar = progress_bar()) bar->set_position(full_bar);
}

}  // namespace

bool is_channel_database(const std::string& path) {
  // A Jet 4 file names its engine at byte 4 and its version (1) at byte 20.
  std::string head;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[32] = {};
    head.assign(buf, std::fread(buf, 1, sizeof buf, f));
    std::fclose(f);
  }
  if (head.size() < 21 || head.compare(4, 15, "Standard Jet DB") != 0 || head[20] != 1) return false;
  platform::jet::Database db;
  if (!db.open(path)) return false;
  const auto categories = db.query("select * from 电视分类");
  const auto channels = db.query("select * from 电视列表");
  return categories.ok() && categories.column_count() >= 2 && channels.ok() && channels.column_count() >= 5;
}

void check_channel_database_version(rt::Event& e) {
  rt::Window& w = *e.window;
  app::Globals& g = app::globals();
  const std::string b = service::base_url_setting();
  w.unit("图片框3").set_picture(service::read_url(b + "LOGO/主页.gif"));
  // Tv.dll stays until a valid download replaces it.
  g.server_db_version = app::version_text(service::read_text(b + "User.Asp?QPvx=TxT"));
  g.local_db_version =
      app::version_text(app::read_settings_value(local_version_file(), app::settings_password(), "xingxi", "版本"));
  w.unit("版本").set_text(g.server_db_version);
  w.unit("标签1").set_text("最新版本:" + g.server_db_version);
  w.unit("标签2").set_text("本地版本:" + g.local_db_version);
  pending_version.reset();
  if (g.local_db_version < g.server_db_version) download_channel_database(e);
  if (!pending_version)  // a started download records its version once Tv.dll is replaced
    app::write_settings_value(local_version_file(), app::settings_password(), "xingxi", "版本", w.unit("版本").text());
  w.unit("图片框9").set_picture(service::read_url(b + "LOGO/网络选择.gif"));
  w.unit("标签5").set_text(service::read_text(b + "LOGO/gg.txt"));
}

void download_channel_database(rt::Event& e) {
  rt::Window& w = *e.window;
  pending_version = w.unit("版本").text();
  download_file_with_progress(service::base_url_setting() + "Data/Tv.dll", channel_database_path() + download_suffix,
                              w.unit("进度条2"));
  close_when_database_downloaded(e);
}

void download_file_with_progress(const std::string& url, const std::string& path, rt::Unit& bar) {
  State& s = state();
  s.db_progress_window_id = bar.window().id();
  s.db_progress_bar_id = 0;
  const auto& units = bar.window().units();
  for (size_t i = 0; i < units.size(); ++i)
    if (units[i].get() == &bar) s.db_progress_bar_id = static_cast<std::int32_t>(i);
  s.db_download_path = path;
  if (platform::file_exists(path)) platform::delete_file(path);
  platform::store_database_fields(s.db_download_params, url, s.db_download_path, on_database_transfer_event);
  download_object_in(s.db_download_object).start(s.db_download_params);
}

std::int32_t on_database_transfer_event(const platform::TransferEvent& e) {
  State& s = state();
  if (e.kind == platform::TransferEventKind::size_known) {
    // The download takes its file's name only when it is complete: the total comes
    // with the notification.
    s.db_download_total_size = e.total_size();
  } else if (e.kind == platform::TransferEventKind::progress) {
    s.db_download_done = bytes_done(s.db_download_object);
    if (s.db_download_total_size > 0) {
      auto percent =
          static_cast<std::int64_t>(static_cast<double>(s.db_download_done) / s.db_download_total_size * 100);
      // The window closes at 100: that waits until the new file has replaced Tv.dll.
      if (percent >= full_bar) percent = full_bar - 1;
      if (rt::Unit* bar = progress_bar()) bar->set_position(percent);
    }
  } else if (e.kind == platform::TransferEventKind::ended) {
    finish_database_download(e.complete());
  }
  return 0;
}

void close_when_database_downloaded(rt::Event& e) {
  rt::Window& w = *e.window;
  if (w.unit("进度条2").position() == full_bar) {
    w.unit("时钟1").set_interval(0);
    rt::destroy_window(w);
  }
}

// The process-terminator window ends the program at once, without the exit clean-up.
void end_program_from_update_window(rt::Event&) { rt::load_modal("process_window"); }

}  // namespace updates
