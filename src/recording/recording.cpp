// The record, stop, open and save handlers and the frame timer of the main window.
#include "recording/recording.h"

#include <stdexcept>

#include "app/globals.h"
#include "app/owned_state.h"
#include "app/player_objects.h"
#include "platform/files.h"
#include "recording/capture.h"
#include "recording/sound_units.h"
#include "recording/state.h"
#include "runtime/runtime.h"

namespace recording {
namespace {

constexpr const char* record_button = "录制节目_图形按钮";
constexpr const char* stop_button = "停止录制_图形按钮";
constexpr const char* save_button = "保存录像_图形按钮";
constexpr const char* frame_timer = "时钟_生成图片";
constexpr const char* sound_recorder = "录音控件";
constexpr const char* wave_display = "录音音波控件";
constexpr const char* open_dialog = "打开对话框";
constexpr const char* save_dialog = "通用对话框_录像";
constexpr const char* channel_player = "播放器1";
constexpr const char* status_label = "显示_标签";

// Tied to the AVI rate below: 1000 / 200 = 5 frames per second. Changing one alone makes the film
// play too fast or too slow.
constexpr std::int64_t frame_interval_ms = 200;
constexpr std::int32_t avi_frames_per_second = 5;
constexpr const char* sound_file_name = "temp.wav";
constexpr int wav_save_option = 1;

// What the person is told when frames or a save could not be written; nothing of
// the recording is deleted then.
constexpr const char* frame_not_written = "录像画面无法写入磁盘,请检查磁盘空间!";
constexpr const char* save_failed = "录像保存失败,录制的画面和声音已保留!";

// A failed frame write is told once per recording, not at every tick.
bool frame_failure_told = false;
// A save lets events run between frames; a second click then is ignored.
bool saving = false;

// Recordings begun and ended so far: a save that lets events run can tell whether a
// recording started or stopped in the middle of it.
int recordings_started = 0;
int recordings_stopped = 0;

// Falls back to a lookup by name when the event comes from another window, and throws if there is
// none, so handlers can use the reference unchecked.
rt::Window& main_of(rt::Event& e) {
  if (e.window && e.window->name() == "main_window") return *e.window;
  if (rt::Window* w = rt::find_window("main_window")) return *w;
  throw std::runtime_error("no main window");
}

SoundRecorderEngine* recorder_of(rt::Window& w) {
  return rt::make_engine_of<SoundRecorderEngine>(w.unit(sound_recorder));
}
WaveDisplayEngine* wave_display_of(rt::Window& w) {
  return rt::make_engine_of<WaveDisplayEngine>(w.unit(wave_display));
}

std::string frame_file(int number) { return recording_folder() + state().date_text + std::to_string(number) + ".bmp"; }

// Disabled flags, as the handlers state them.
bool disabled(rt::Unit& u) { return !u.enabled(); }
void set_disabled(rt::Unit& u, bool d) { u.set_enabled(!d); }

}  // namespace

// tm counts years from 1900 and months from 0, so 109, 3, 27 gives 2009年4月27日.
std::string date_text(const std::tm& t) {
  return std::to_string(t.tm_year + 1900) + "年" + std::to_string(t.tm_mon + 1) + "月" + std::to_string(t.tm_mday) +
         "日";
}

std::string recording_folder() { return app::globals().run_directory + "/录像/"; }

void start_recording(rt::Event& e) {
  rt::Window& w = main_of(e);
  State& s = state();
  rt::Unit& stop = w.unit(stop_button);
  set_disabled(w.unit(record_button), true);
  set_disabled(w.unit(save_button), true);
  set_disabled(stop, !disabled(stop));
  s.frame_count = 0;
  ++recordings_started;
  frame_failure_told = false;
  w.unit(frame_timer).set_interval(frame_interval_ms);
  if (!start_sound_recorder(w, 1, 8000, 16)) rt::message_box("音频录制失败！", 0);
}

bool start_sound_recorder(rt::Window& w, std::int32_t channels, std::int32_t samples_per_second,
                          std::int32_t bits_per_sample) {
  if (auto* d = wave_display_of(w)) d->start();
  SoundRecorderEngine* r = recorder_of(w);
  if (!r) return false;
  r->set_format(channels, samples_per_second, bits_per_sample);
  return r->start();
}

void capture_recording_frame(rt::Event& e) {
  rt::Window& w = main_of(e);
  State& s = state();
  platform::gdi::HWND player = unit_window_handle(w.unit(channel_player));
  // One reading of the clock: separate readings for year, month and day could
  // straddle midnight and name a day that never was.
  if (s.frame_count == 0) s.date_text = date_text(rt::local_now());
  const bool written = capture_window_to_file(player, frame_file(s.frame_count));
  ++s.frame_count;
  if (!written && !frame_failure_told) {
    frame_failure_told = true;  // before the box: ticks go on while it is up
    rt::message_box(frame_not_written, 16, "错误");
  }
}

void stop_recording(rt::Event& e) {
  rt::Window& w = main_of(e);
  rt::Unit& record = w.unit(record_button);
  set_disabled(record, false);
  set_disabled(w.unit(save_button), false);
  set_disabled(w.unit(stop_button), !disabled(record));
  w.unit(frame_timer).set_interval(0);
  ++recordings_stopped;
  SoundRecorderEngine* r = recorder_of(w);
  if (r) r->stop();
  if (auto* d = wave_display_of(w)) d->stop();
  if (r) r->save(recording_folder() + sound_file_name, wav_save_option);
}

void open_recording_file(rt::Event& e) {
  rt::Window& w = main_of(e);
  rt::Unit& dialog = w.unit(open_dialog);
  if (!rt::open_file_dialog(dialog, false)) return;
  rt::Unit& player = w.unit(channel_player);
  player.set(rt::prop::url, dialog.str(rt::prop::file));
  app::PlayerControls(player).play();
  set_disabled(w.unit(record_button), false);
}

void save_recording(rt::Event& e) {
  if (saving) return;
  saving = true;
  struct Done {
    ~Done() { saving = false; }
  } done;
  rt::Window& w = main_of(e);
  State& s = state();
  rt::Unit& dialog = w.unit(save_dialog);
  if (!rt::open_file_dialog(dialog, true)) return;
  std::string name = dialog.str(rt::prop::file);
  if (name.empty()) {
    name = recording_folder() + s.date_text + std::to_string(s.default_avi_name_counter) + ".avi";
    ++s.default_avi_name_counter;
  }
  std::vector<std::string> frames;
  for (int i = 0; i < s.frame_count; ++i) frames.push_back(frame_file(i));
  rt::Unit& label = w.unit(status_label);
  const std::string saved = label.text();
  const int started = recordings_started, stopped = recordings_stopped;
  const AviResult result = build_avi_from_frames(name, frames, recording_folder() + sound_file_name, 1,
                                                 avi_frames_per_second, avi_progress_callback, 1);
  label.set_text(saved);
  if (result == AviResult::failed) {
    rt::message_box(save_failed, 16, "错误");
    return;
  }
  // A recording begun while the save let events run has written its own frames
  // under the same names (and, once stopped, its own sound): those are kept.
  const bool restarted = recordings_started != started;
  for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
    if (restarted && i < s.frame_count && frames[i] == frame_file(i)) continue;
    platform::delete_file(frames[i]);
  }
  if (recordings_stopped == stopped) platform::delete_file(recording_folder() + sound_file_name);
}

void register_routines() {
  rt::register_routines({
      {"start_recording", start_recording},
      {"capture_recording_frame", capture_recording_frame},
      {"stop_recording", stop_recording},
      {"open_recording_file", open_recording_file},
      {"save_recording", save_recording},
  });
  app::register_release(release_state);
}

}  // namespace recording
