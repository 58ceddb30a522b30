#pragma once
// The main window's recorder: record, stop and open handlers with the frame timer,
// the save handler and the AVI writer it drives.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "runtime/model.h"

namespace recording {

void register_routines();

// Handlers bound by the main window's layout.
void start_recording(rt::Event& e);
void capture_recording_frame(rt::Event& e);
void stop_recording(rt::Event& e);
void open_recording_file(rt::Event& e);
void save_recording(rt::Event& e);

// Starts the wave display and the sound recorder of w at the format given; true when
// the recorder started.
bool start_sound_recorder(rt::Window& w, std::int32_t channels, std::int32_t samples_per_second,
                          std::int32_t bits_per_sample);

// "2009年4月27日" for 27 April 2009.
std::string date_text(const std::tm& t);

// The folder of all recording files under the program folder, with its trailing separator.
std::string recording_folder();

// What a save made of a recording.
enum class AviResult {
  written,          // the AVI file is whole on disk under its name
  nothing_written,  // no frame file was whole: no file was made
  failed,           // the file could not be made whole (a full disk, a folder that takes
                    // no file); nothing of it is left and an earlier file of the name stays
};

// The frames' BMP files, in order, and the WAV file assembled into one AVI file:
// video stream 0 at `frames_per_second`, the sound as stream 1 when with_sound is not 0.
// After each entry, when report is not 0, `progress` is called (through
// CallWindowProcA) with the number of entries as the window and the entries done as
// the message; after a failed write no further entry is handled.
AviResult build_avi_from_frames(const std::string& output, const std::vector<std::string>& frames,
                                const std::string& sound_file, std::int32_t with_sound, std::int32_t frames_per_second,
                                platform::gdi::WNDPROC progress, std::int32_t report);
platform::gdi::LRESULT avi_progress_callback(platform::gdi::HWND total, platform::gdi::UINT done, platform::gdi::WPARAM,
                                             platform::gdi::LPARAM);
// The save's percentage in the main window's status label, then waiting events run.
void show_avi_progress(std::int32_t total, std::int32_t done);

// The GDI window of a unit: it draws the picture the unit shows, at the unit's size.
// One handle per unit of a window, made on first use; GUI thread.
platform::gdi::HWND unit_window_handle(rt::Unit& unit);

}  // namespace recording
