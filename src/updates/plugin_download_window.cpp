// The plugin download window: the outside player's installer with sizes, speed and
// remaining time, then an install button.
#include <charconv>
#include <cmath>
#include <string>

#include "platform/config.h"
#include "platform/paths.h"
#include "runtime/runtime.h"
#include "updates/state.h"
#include "updates/updates.h"

namespace updates {
namespace {

constexpr std::int64_t bar_full = 1000;
constexpr std::int64_t verify_above = 990;
constexpr double mega = 1048576.0;
constexpr const char* verifying_text = "正在效验版本!";
constexpr const char* install_caption = "安装";
constexpr const char* download_caption = "下载插件";
constexpr const char* failed_text = "下载失败,请重试";
constexpr const char* unverified_text = "安装程序未通过数字签名验证,没有启动。";

}  // namespace

// Rounds to two decimals, then trims: 1.5 goes through "1.50" to "1.5", and 100 through "100.00"
// to "100". The decimal point stops the zero loop, so zeros of the whole part survive.
std::string hundredths(double x) {
  const double r = std::round(x * 100) / 100;
  char buf[64];
  // to_chars ignores the locale, so the decimal mark is the point that the trimming looks for.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "0";
  std::string s(buf, end);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // -0.001 rounds to negative zero, which prints as "-0.00" and trims to "-0".
  return s == "-0" ? "0" : s;
}

void prepare_plugin_download(rt::Event& e) {
  State& s = state();
  s.download_url = platform::setting("vendor_download_url");
  s.download_target_path = target_path_in(platform::desktop_folder(), s.download_url);
  start_or_install_plugin(e);
}

void start_or_install_plugin(rt::Event& e) {
  rt::Window& w = *e.window;
  State& s = state();
  rt::Unit& button = w.unit("按钮1");
  if (button.text() == install_caption) {
    if (!start_verified_installer(s.download_target_path))
      rt::message_box(unverified_text, rt::MB_ICONWARNING, "提示:");
    return;
  }
  rt::Unit& speed = w.unit("组合框");
  const int current = speed.current();
  const auto speed_number =
      current >= 0 && current < speed.item_count() ? static_cast<std::int32_t>(speed.items()[current].data) : 0;
  platform::store_plugin_fields(s.download_params, s.download_url, s.download_target_path, speed_number,
                                on_plugin_transfer_event, on_plugin_transfer_message);
  download_object_in(s.download_object).start(s.download_params);
  button.set_enabled(false);
  w.unit("标签大小").set_text("正在连接下载服务器...");
  w.unit("时钟1").set_interval(1000);
  w.unit("时钟").set_interval(50);
  s.plugin_download_start_ms = rt::backend().now_ms();
}

std::int32_t on_plugin_transfer_event(const platform::TransferEvent& e) {
  State& s = state();
  if (e.kind == platform::TransferEventKind::size_known) {
    s.download_total_size = e.total_size();
  } else if (e.kind == platform::TransferEventKind::ended) {
    rt::Window* w = rt::find_window("plugin_download_window");
    if (!w) return 0;
    rt::Unit& button = w->unit("按钮1");
    button.set_enabled(true);
    if (e.complete()) {
      button.set_text(install_caption);
      return 0;
    }
    // A failed download offers nothing to install: the window is back where a new
    // download starts, and closing it asks nothing.
    button.set_text(download_caption);
    w->unit("时钟").set_interval(0);
    w->unit("时钟1").set_interval(0);
    w->unit("进度条1").set_position(0);
    w->unit("标签进度").set_text("下载进度:");
    w->unit("标签大小").set_text(failed_text);
    w->unit("标签进度1").set_text("已下载:");
    w->unit("标签速度").set_text("速度：");
    w->unit("标签时间").set_text("总耗时:");
  }
  return 0;
}

std::int32_t on_plugin_transfer_message(std::int32_t, const std::string&, const std::string&, std::int32_t,
                                        std::int32_t) {
  return 0;
}

void update_plugin_progress(rt::Event& e) {
  rt::Window& w = *e.window;
  const State& s = state();
  rt::Unit& bar = w.unit("进度条1");
  if (s.download_total_size != 0) bar.set_position(bytes_done(s.download_object) * bar_full / s.download_total_size);
  if (bar.position() > verify_above) {
    w.unit("标签进度").set_text("");
    w.unit("标签大小").set_text("");
    w.unit("标签速度").set_text(verifying_text);
    bar.set_position(bar_full);
  }
}

void show_plugin_download_status(rt::Event& e) {
  rt::Window& w = *e.window;
  const State& s = state();
  if (w.unit("标签速度").text() == verifying_text) {
    // An earlier file of the same size stays in place until the new one is whole.
    if ((s.download_object && s.download_object->running()) ||
        file_size_or(s.download_target_path, -1) != s.download_total_size)
      return;
    w.unit("标签大小").set_text("文件大小:" + hundredths(s.download_total_size / mega) + "M");
    const double seconds = static_cast<double>(rt::backend().now_ms() - s.plugin_download_start_ms) / 1000;
    w.unit("标签时间").set_text("总耗时:" + hundredths(seconds) + "秒");
    w.unit("标签进度1").set_text("已完成:100%");
    w.unit("时钟").set_interval(0);
    w.unit("时钟1").set_interval(0);
    return;
  }
  if (s.download_total_size == 0) return;
  const auto texts =
      plugin_status_texts(bytes_done(s.download_object), s.download_total_size, w.unit("进度条1").position(),
                          s.download_object ? s.download_object->transfer_rate() : 0, platform::overall_rate());
  w.unit("标签进度1").set_text(texts.progress);
  w.unit("标签大小").set_text(texts.size);
  w.unit("标签速度").set_text(texts.speed);
  if (texts.time) w.unit("标签时间").set_text(*texts.time);
}

PluginStatusTexts plugin_status_texts(std::int64_t done, std::int64_t total, std::int64_t bar_position,
                                      std::int32_t rate, std::int32_t overall_rate) {
  PluginStatusTexts t;
  t.progress = "已下载:" + std::to_string(bar_position / 10) + "%";
  t.size = "进度：" + hundredths(done / mega) + "M/" + hundredths(total / mega) + "M";
  t.speed = "速度：" + std::to_string(rate / 1024) + "KB/秒 ";
  if (overall_rate > 0) {
    const auto seconds = static_cast<std::int64_t>(static_cast<double>(total - done) / overall_rate);
    if (seconds != 0) t.time = "剩余时间:" + std::to_string(seconds) + "秒";
  }
  return t;
}

void cancel_plugin_download(rt::Event& e) {
  rt::Window& w = *e.window;
  State& s = state();
  const std::int64_t position = w.unit("进度条1").position();
  if (position != 0 && position != bar_full) {
    if (rt::message_box("任务下载中...是否强行结束当前下载?", rt::MB_OKCANCEL, "提示:") != rt::IDOK) return;
    if (s.download_object) s.download_object->stop();
  }
  rt::destroy_window(w);
}

}  // namespace updates
