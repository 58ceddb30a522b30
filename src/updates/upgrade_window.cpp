// The online upgrade window and the version check.
#include <string>

#include "app/globals.h"
#include "platform/config.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "runtime/layout.h"
#include "runtime/runtime.h"
#include "service/service.h"
#include "ui/ticker.h"
#include "updates/state.h"
#include "updates/updates.h"

namespace updates {
namespace {

// The number is what gets compared and the text below is what the window shows, so both must
// change together for a new release.
constexpr float own_version = 1.7f;
constexpr const char* own_version_text = "1.7";
constexpr int poll_interval_ms = 50;

const app::Texts upgrade_tips = {
    "ZOLVA网络电视.",
    "当前正在进行ZOLVA网络电视在线升级,请您耐心等待.",
    "下面为您提供一些小提示:",
    "1.补丁下载完毕后请直接解压到ZOLVA网络电视目录内.",
    "2.为了防止程序冲突您在下载补丁时不要关闭窗口.",
    "3.当补丁下载完毕后程序将自我关闭.",
    "4.下载补丁时不会占用您的带宽.",
    "5.如果补丁下载到99%停住请关闭窗口重新下载.",
    "提示:补丁较大,请耐心等待下载.",
};

constexpr const char* unverified_text = "安装程序未通过数字签名验证,没有启动。请关闭窗口后重新升级。";
constexpr const char* failed_text = "升级程序下载失败,请关闭窗口后重新升级。";

// The installer is started only when its signature verifies, and then the program ends;
// one that fails the check is not started, the person is told, and the window stays.
void complete_upgrade(rt::Window& w) {
  State& s = state();
  if (!start_verified_installer(s.download_target_path)) {
    rt::message_box(unverified_text, rt::MB_ICONWARNING, "提示");
    return;
  }
  w.unit("消息标签").set_text("下载完毕正在安装");
  rt::end_program(0);
}

bool download_complete(std::int64_t done) {
  const State& s = state();
  return s.download_total_size > 0 && done == s.download_total_size;
}

void show_progress(rt::Window& w, std::int64_t done) {
  const State& s = state();
  rt::Unit& bar = w.unit("进度条1");
  w.unit("透明标签7").set_text(std::to_string(bar.position()) + "%");
  if (s.download_total_size > 0) bar.set_position(done * 100 / s.download_total_size);
  w.unit("透明标签2").set_text(std::to_string(done / 1000) + "K");
  // The new file takes its name only when whole: the total stands for its size on disk.
  const std::int64_t total =
      s.download_total_size > 0 ? s.download_total_size : file_size_or(s.download_target_path, 0);
  w.unit("透明标签8").set_text(std::to_string(total / 1000) + "K");
}

rt::Window* upgrade_window() { return rt::find_window("upgrade_window"); }

}  // namespace

void start_online_upgrade(rt::Event& e) {
  rt::Window& w = *e.window;
  app::Globals& g = app::globals();
  State& s = state();
  const std::string b = service::base_url_setting();
  if (const rt::Bytes* icon = rt::resource("layouts/pictures/upgrade_tray_icon.ico"))
    rt::backend().tray_set(w, *icon, "ZOLVA网络电视在线升级");
  s.upgrade_ticker_messages = upgrade_tips;
  ui::start_ticker(w);
  w.unit("图片框3").set_picture(service::read_url(b + "LOGO/up.gif"));
  g.program_version = own_version;
  g.latest_program_version = static_cast<float>(platform::leading_number(service::read_text(b + "LOGO/info.txt")));
  w.unit("透明标签13").set_text(own_version_text);
  s.download_url = platform::setting("product_site_root") + "be/setup.exe";
  w.unit("透明标签10").set_text(service::read_text(b + "logo/更新内容.txt"));
  w.unit("透明标签11").set_text(service::read_text(b + "LOGO/info.txt"));
  const std::string temp = platform::temporary_folder();
  s.download_target_path = target_path_in(temp, s.download_url);
  if (g.latest_program_version > g.program_version) {
    platform::store_upgrade_fields(s.download_params, s.download_url, s.download_target_path, on_upgrade_transfer_event,
                                   on_upgrade_transfer_message);
    download_object_in(s.download_object).start(s.download_params);
    w.unit("时钟1").set_interval(poll_interval_ms);
  } else {
    rt::destroy_window(w);
    return;
  }
  w.unit("进度条1").set_position(0);
}

// The installer takes its name only at the end notification, so the completion waits
// for that notification instead of running at the tick that sees every byte.
void poll_upgrade_download(rt::Event& e) { show_progress(*e.window, bytes_done(state().download_object)); }

std::int32_t on_upgrade_transfer_event(const platform::TransferEvent& e) {
  State& s = state();
  if (e.kind == platform::TransferEventKind::size_known) {
    s.download_total_size = e.total_size();
  } else if (e.kind == platform::TransferEventKind::ended) {
    // Once the window is gone the end changes nothing: the person has left the upgrade.
    rt::Window* w = upgrade_window();
    if (!w) return 0;
    w->unit("时钟1").set_interval(0);
    const std::int64_t done = bytes_done(s.download_object);
    show_progress(*w, done);
    w->unit("透明标签7").set_text(std::to_string(w->unit("进度条1").position()) + "%");  // where it ended
    if (e.complete() && download_complete(done))
      complete_upgrade(*w);
    else
      rt::message_box(failed_text, rt::MB_ICONWARNING, "提示");
  }
  return 0;
}

// Ignores its input; it exists because store_upgrade_fields is given a message callback beside the
// event callback.
std::int32_t on_upgrade_transfer_message(std::int32_t, const std::string&, const std::string&, std::int32_t,
                                         std::int32_t) {
  return 0;
}

void show_next_upgrade_message(rt::Event& e) {
  State& s = state();
  ui::ticker_show_step(*e.window, s.upgrade_ticker_messages, s.upgrade_ticker_index);
}
void slide_upgrade_ticker(rt::Event& e) { ui::ticker_slide_step(*e.window); }
void resume_upgrade_ticker_slide(rt::Event& e) { ui::ticker_wait_step(*e.window); }

void drag_upgrade_window(rt::Event& e) { rt::backend().begin_window_move(*e.window); }

void exit_on_version_caption_click(rt::Event&) { rt::end_program(0); }
void exit_from_upgrade_window(rt::Event&) { rt::end_program(0); }

// Compares the versions already in the globals and makes no request of its own. Equal versions, or
// a lower published one, give the message; the asking window is destroyed on both paths.
void check_latest_version(rt::Event& e) {
  const app::Globals& g = app::globals();
  if (!(g.program_version < g.latest_program_version))
    rt::message_box("当前您已经使用最新版本的ZOLVA网络电视了！无需在更新", 0, "提示");
  else
    rt::load_modal("upgrade_window");
  rt::destroy_window(*e.window);
}

}  // namespace updates
