// The recorder in real widgets with the libmpv player and a private PulseAudio daemon:
// signs in, plays the test stream, records it through the hidden buttons' handlers,
// saves it by typing a name into the save dialog (or under the default name, with the
// name box emptied), opens the saved file through the open dialog and watches it play
// to its end. Screenshots go into the folder given.
// Exit code 0 when every step held.
#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/globals.h"
#include "platform/config.h"
#include "program.h"
#include "recording/sound_units.h"
#include "recording/state.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/input.h"
#include "runtime/mpv_engine.h"
#include "runtime/player_units.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"
#include "runtime/screen.h"
#include "runtime/services.h"
#include "standin/service.h"
#include "tests/support/mounts.h"
#include "tests/support/peers.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/qt_player.h"
#include "tests/support/qt_steps.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
std::string out_dir;
testing_support::PulseDaemon* pulse_daemon = nullptr;
// A folder no save can write into, for the first round's failed save.
std::unique_ptr<testing_support::TempDir> read_only_temp;
std::unique_ptr<testing_support::ReadOnlyFolder> read_only;
fs::path read_only_dir;

// A failure ends the process at once: the sound daemon and the mount go with it.
[[noreturn]] void fail(const std::string& what) {
  if (pulse_daemon) pulse_daemon->kill_now();
  read_only.reset();
  qt_steps::fail(what);
}
using qt_steps::shown;
using qt_steps::widget;
auto& steps = qt_steps::steps();

rt::Window* main_window() { return rt::find_window("main_window"); }
rt::Unit& player() { return main_window()->unit("播放器1"); }
int play_state() { return static_cast<int>(player().num("play_state")); }
fs::path recordings() { return fs::path(app::globals().run_directory) / "录像"; }
// Clicks a hidden button's handler from the loop (its dialog runs a loop of its own).
void press_later(const char* button) {
  QTimer::singleShot(0, [button] { main_window()->unit(button).fire("clicked"); });
}
QFileDialog* shown_file_dialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}
// Types the path into the dialog's name box and presses Enter, as a person would.
void type_into_dialog(QFileDialog* d, const std::string& path) {
  auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
  if (!edit) fail("no file name box in the dialog");
  edit->clear();
  // The recording folder's name is not ASCII: typed key by key as an input method does.
  qt_steps::type_keys(edit, QString::fromStdString(path));
  if (edit->text() != QString::fromStdString(path)) fail("typed " + edit->text().toStdString());
  QTest::keyClick(edit, Qt::Key_Return);
}
// A condition that holds once `ms` have passed since it was first asked.
std::function<bool()> after_ms(qint64 ms) {
  auto since = std::make_shared<qint64>(0);
  return [since, ms] {
    if (!*since) *since = QDateTime::currentMSecsSinceEpoch();
    return QDateTime::currentMSecsSinceEpoch() - *since > ms;
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: qt_recording_flow OUTPUT_DIR CLIP");
  out_dir = argv[1];
  testing_support::PulseDaemon pulse;
  pulse_daemon = &pulse;
  if (!pulse.up()) fail("no PulseAudio daemon");
  standin::Service svc;
  qt_steps::set_up_program("zolva-qt-recording-", svc);
  svc.set_media_file(argv[2]);
  platform::set_setting("chat_connect_timeout_ms", "300");

  rt::Services process;
  qt_steps::install_qt_with_players(process, argc, argv);
  recording::install_sound_engines(process);

  read_only_temp = std::make_unique<testing_support::TempDir>("zolva-qt-recording-ro");
  read_only_dir = read_only_temp->path();
  read_only = std::make_unique<testing_support::ReadOnlyFolder>(read_only_dir);
  if (!read_only->ok()) std::printf("failed save skipped: %s\n", read_only->why_not().c_str());

  steps = {
      qt_steps::sign_in_step(),
      {"main window shown", [] { return shown("main_window"); }, [] {}},
  };
  // Three times over: each recording starts from the state the last one's open left. The
  // first is saved under a typed name, the others with the name box emptied (confirmed by
  // the Save button, then by Enter), which gives the numbered default names.
  for (int round = 1; round <= 3; ++round) {
    const std::string r = " (" + std::to_string(round) + ")";
    auto saved = std::make_shared<std::string>((fs::temp_directory_path() / "unused").string());
    const std::vector<qt_steps::Step> round_steps = {
        {"choose a channel" + r, [] { return true; },
         [] {
           rt::Unit& tree = main_window()->unit("列表1");
           int channel = -1;
           for (int i = 0; i < tree.item_count() && channel < 0; ++i)
             if (tree.items()[i].level == 1) channel = i;
           if (channel < 0) fail("no channel in the tree");
           rt::user::choose_item(tree, channel);
         }},
        {"stream playing" + r,
         [] { return player().str("url").find("录像") == std::string::npos && play_state() == 3; }, [] {}},
        {"pictures arriving: record" + r, after_ms(800), [] { press_later("录制节目_图形按钮"); }},
        // Two seconds and eight frames: on a busy machine the frame timer's ticks come late,
        // so the frames are waited for (the flow's time-out catches none coming).
        {"recording for two seconds, eight frames" + r,
         [two_seconds = after_ms(2100)] { return two_seconds() && recording::state().frame_count >= 8; },
         [] {
           if (QApplication::activeModalWidget()) fail("a box came up at the record click");
           if (!main_window()->unit("停止录制_图形按钮").enabled()) fail("stop button not enabled");
           press_later("停止录制_图形按钮");
         }},
        {"stopped: save" + r, [] { return fs::exists(recordings() / "temp.wav"); },
         [saved, round] {
           std::printf("frames recorded: %d\n", recording::state().frame_count);
           const bool fails_first = round == 1 && read_only->ok();
           const std::string name = round == 1 ? "录像测试1" : recording::state().date_text + std::to_string(round - 2);
           *saved = ((fails_first ? read_only_dir : recordings()) / (name + ".avi")).string();
           if (fs::exists(*saved)) fail("a recording of that name is there already: " + *saved);
           press_later("保存录像_图形按钮");
         }},
        {"save dialog: name the file" + r, [] { return shown_file_dialog() != nullptr; },
         [saved, round] {
           QFileDialog* d = shown_file_dialog();
           if (d->windowTitle() != "保存录像") fail("save dialog titled " + d->windowTitle().toStdString());
           if (round == 1) return type_into_dialog(d, *saved);
           auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
           edit->selectAll();
           QTest::keyClick(edit, Qt::Key_Delete);
           if (!edit->text().isEmpty()) fail("the name box holds " + edit->text().toStdString());
           QPushButton* save = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save);
           if (!save->isEnabled()) fail("Save is disabled with the name box empty");
           if (!d->grab().save(QString::fromStdString(out_dir + "/save_dialog_empty_name.png"))) fail("no dialog shot");
           if (round == 2)
             QTest::mouseClick(save, Qt::LeftButton);
           else
             QTest::keyClick(edit, Qt::Key_Return);
         }},
    };
    // The first save goes into a folder that takes no file: the person is told, and the
    // frames and the sound wait for the next save.
    const std::vector<qt_steps::Step> failed_save = {
        {"save failed: told" + r, [] { return qt_steps::message_box() != nullptr; },
         [] {
           QMessageBox* box = qt_steps::message_box();
           box->grab().save(QString::fromStdString(out_dir + "/recording_save_failed.png"));
           if (box->text() != "录像保存失败,录制的画面和声音已保留!" || box->windowTitle() != "错误")
             fail("box \"" + box->text().toStdString() + "\" titled " + box->windowTitle().toStdString());
           QTimer::singleShot(0, [box] { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); });
         }},
        {"frames kept: save again" + r, [] { return !QApplication::activeModalWidget(); },
         [saved, round] {
           const int frames = recording::state().frame_count;
           int kept = 0;
           for (auto& e : fs::directory_iterator(recordings())) kept += e.path().extension() == ".bmp";
           if (kept != frames || !fs::exists(recordings() / "temp.wav"))
             fail("after the failed save " + std::to_string(kept) + " of " + std::to_string(frames) + " frames");
           if (!fs::is_empty(read_only_dir)) fail("something was left in the read-only folder");
           *saved = (recordings() / ("录像测试" + std::to_string(round) + ".avi")).string();
           press_later("保存录像_图形按钮");
         }},
        {"save dialog again: type the name" + r, [] { return shown_file_dialog() != nullptr; },
         [saved] { type_into_dialog(shown_file_dialog(), *saved); }},
    };
    const std::vector<qt_steps::Step> rest = {
        {"saved: open it" + r, [saved] { return fs::exists(*saved) && !fs::exists(recordings() / "temp.wav"); },
         [saved] {
           const auto p = testing_support::probe(*saved);
           std::printf("saved %s: %s frames at %s, audio %s Hz\n", saved->c_str(), p.video.at("nb_read_frames").c_str(),
                       p.video.at("r_frame_rate").c_str(), p.audio.at("sample_rate").c_str());
           if (testing_support::full_decode_errors(*saved) != "") fail("the saved recording does not decode");
           if (main_window()->unit("显示_标签").text().rfind("完成进度", 0) == 0)
             fail("progress text left in the label");
           for (auto& e : fs::directory_iterator(recordings()))
             if (e.path().extension() == ".bmp") fail("frame left after the save: " + e.path().string());
           press_later("打开录像_图形按钮");
         }},
        {"open dialog: type the name" + r, [] { return shown_file_dialog() != nullptr; },
         [saved] {
           QFileDialog* d = shown_file_dialog();
           if (d->windowTitle() != "打开录像") fail("open dialog titled " + d->windowTitle().toStdString());
           const QStringList f = d->nameFilters();
           if (f.size() != 1 || !f[0].startsWith("AVI媒体")) fail("open dialog filters " + f.join(";").toStdString());
           type_into_dialog(d, *saved);
         }},
        {"recording playing" + r, [saved] { return player().str("url") == *saved && play_state() == 3; }, [] {}},
        {"recording shown" + r, after_ms(500),
         [round] {
           rt::Window& w = *main_window();
           qt_steps::screenshot(w, out_dir, "recording_playing_" + std::to_string(round) + ".png");
           QImage img = rt::qt::installed()->unit_widget(player())->grab().toImage();
           QColor c = img.pixelColor(img.width() / 4, img.height() / 3);
           std::printf("player colour %s\n", c.name().toStdString().c_str());
           if (c == QColor(Qt::black)) fail("no picture of the recording in the player");
           if (!w.unit("录制节目_图形按钮").enabled()) fail("record button not enabled after the open");
         }},
        {"recording ended" + r, [] { return play_state() == 8; }, [] {}},
    };
    steps.insert(steps.end(), round_steps.begin(), round_steps.end());
    if (round == 1 && read_only->ok()) steps.insert(steps.end(), failed_save.begin(), failed_save.end());
    steps.insert(steps.end(), rest.begin(), rest.end());
  }
  steps.push_back({"close", [] { return true; },
                   [] {
                     std::printf("screenshots in %s\n", out_dir.c_str());
                     std::error_code ec;
                     fs::remove_all(recordings(), ec);  // three recordings of some 10 MB each
                     QWidget* close = widget("main_window", "图形按钮9");
                     QTimer::singleShot(0, [close] { QTest::mouseClick(close, Qt::LeftButton); });
                   }});
  // The program ends through its exit handlers (exit code 0), past this frame.
  rt::register_exit_handler([] {
    pulse_daemon->kill_now();
    read_only.reset();
    read_only_temp.reset();
  });
  QTimer::singleShot(qt_steps::scaled_ms(100000), [] { fail("timed out at step " + qt_steps::waiting_for()); });
  QTimer::singleShot(0, qt_steps::poll);
  rt::register_standard_engines(process);
  program::start();
}
