#pragma once
// The update windows: online upgrade and version check, the channel-database update
// and the plugin download, with their download notifications.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/download/download.h"
#include "runtime/model.h"

namespace updates {

// Binds the update windows' routines to their names.
void register_routines();

// The object in a holder, made on first use; its notifications run on the GUI thread.
platform::DownloadObject& download_object_in(std::shared_ptr<platform::DownloadObject>& holder);
// The bytes a download object has received; 0 when there is no object yet.
std::int64_t bytes_done(const std::shared_ptr<platform::DownloadObject>& object);
// The size of the file at `path`, or `missing` when it cannot be read.
std::int64_t file_size_or(const std::string& path, std::int64_t missing);
// `folder` (ending in the separator) + the last "/" piece of `url`, unless the folder's
// own name (its last piece at the separator) holds a ".".
std::string target_path_in(const std::string& folder, const std::string& url);
// Starts a private copy of the installer with the shell's open action when that copy's
// signature verifies (platform::verified_installer_copy); false when nothing started.
bool start_verified_installer(const std::string& path);

// Online upgrade and version check.
void start_online_upgrade(rt::Event& e);
void poll_upgrade_download(rt::Event& e);
std::int32_t on_upgrade_transfer_event(const platform::TransferEvent& e);
std::int32_t on_upgrade_transfer_message(std::int32_t word1, const std::string& text2, const std::string& text3,
                                         std::int32_t word4, std::int32_t word5);
void show_next_upgrade_message(rt::Event& e);
void slide_upgrade_ticker(rt::Event& e);
void resume_upgrade_ticker_slide(rt::Event& e);
void drag_upgrade_window(rt::Event& e);
void exit_on_version_caption_click(rt::Event& e);
void exit_from_upgrade_window(rt::Event& e);
void check_latest_version(rt::Event& e);

// Channel-database update.
void check_channel_database_version(rt::Event& e);
void download_channel_database(rt::Event& e);
void download_file_with_progress(const std::string& url, const std::string& path, rt::Unit& bar);
std::int32_t on_database_transfer_event(const platform::TransferEvent& e);
void close_when_database_downloaded(rt::Event& e);
void end_program_from_update_window(rt::Event& e);
// True for a file that opens as a Jet 4 database holding both channel tables.
bool is_channel_database(const std::string& path);

// Plugin download.
void prepare_plugin_download(rt::Event& e);
void start_or_install_plugin(rt::Event& e);
std::int32_t on_plugin_transfer_event(const platform::TransferEvent& e);
std::int32_t on_plugin_transfer_message(std::int32_t word1, const std::string& text2, const std::string& text3,
                                        std::int32_t word4, std::int32_t word5);
void update_plugin_progress(rt::Event& e);
void show_plugin_download_status(rt::Event& e);
void cancel_plugin_download(rt::Event& e);
// What a status tick shows while downloading; no time text when it would say 0 s or
// the overall rate is 0.
struct PluginStatusTexts {
  std::string progress, size, speed;
  std::optional<std::string> time;
};
PluginStatusTexts plugin_status_texts(std::int64_t done, std::int64_t total, std::int64_t bar_position,
                                      std::int32_t rate, std::int32_t overall_rate);
// A number to the nearest hundredth in its shortest form ("1.5", "2", "0.01").
std::string hundredths(double x);

}  // namespace updates
