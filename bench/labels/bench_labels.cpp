// The upgrade window's release-notes label given a long text (1 MB, and just under the
// 16 MB reply cap), in the real Qt view: the time from the text's arrival to the label
// painted (and the first paint's share of it), and a repaint, against the same label
// given one line.
//   bench_labels [PAIRS]   prints "ROW label_<what> <ours ms> <one line ms> <ratio> <pairs>"
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "program.h"
#include "runtime/layout.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"
#include "runtime/services.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string notes(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) text += "第" + std::to_string(i) + "行: 修正了播放器的问题 fixed\r\n";
  text.resize(bytes - bytes % 4);  // whole lines are not needed, whole characters are
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xc0) == 0x80) text.pop_back();
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xc0) text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  rt::Services process;
  rt::qt::install(process, argc, argv);
  program::register_routines();
  process.set_layout_source([](const std::string& name) -> std::optional<std::string> {
    const rt::Bytes* bytes = rt::resource("layouts/" + name + ".json");
    if (!bytes) return std::nullopt;
    auto doc = nlohmann::json::parse(std::string(bytes->begin(), bytes->end()));
    doc.erase("events");  // the window alone, without its service requests
    return doc.dump();
  });
  auto w = rt::create_window("upgrade_window");
  w->show();
  QWidget* top = rt::qt::installed()->window_widget(*w);
  QApplication::processEvents();
  rt::Unit& label = w->unit("透明标签10");
  const std::string one_line = "修正了播放器的问题";

  // From the text's arrival to the window painted; `paint` gets the first paint's share.
  double paint = 0;
  auto show = [&](const std::string& text) {
    auto start = Clock::now();
    label.set_text(text);
    auto painting = Clock::now();
    top->repaint();
    auto end = Clock::now();
    paint = std::chrono::duration<double, std::milli>(end - painting).count();
    return std::chrono::duration<double, std::milli>(end - start).count();
  };
  auto repaint = [&] {
    auto start = Clock::now();
    top->repaint();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  for (std::size_t size : {std::size_t{1} << 20, (std::size_t{16} << 20) - 1}) {
    const std::string text = notes(size);
    const std::string name = size < (2u << 20) ? "1MB" : "16MB";
    std::vector<double> ours, anchor, ratio, ours_paint, anchor_paint, paint_ratio, ours_repaint, anchor_repaint,
        repaint_ratio;
    for (int i = 0; i < pairs; ++i) {
      ours.push_back(show(text));
      ours_paint.push_back(paint);
      ours_repaint.push_back(repaint());
      anchor.push_back(show(one_line));
      anchor_paint.push_back(paint);
      anchor_repaint.push_back(repaint());
      ratio.push_back(ours.back() / anchor.back());
      paint_ratio.push_back(ours_paint.back() / anchor_paint.back());
      repaint_ratio.push_back(ours_repaint.back() / anchor_repaint.back());
    }
    std::printf("ROW label_text_%s_shown %.2f %.2f %.3f %d\n", name.c_str(), median(ours), median(anchor),
                median(ratio), pairs);
    std::printf("ROW label_text_%s_first_paint %.2f %.2f %.3f %d\n", name.c_str(), median(ours_paint),
                median(anchor_paint), median(paint_ratio), pairs);
    std::printf("ROW label_text_%s_repaint %.2f %.2f %.3f %d\n", name.c_str(), median(ours_repaint),
                median(anchor_repaint), median(repaint_ratio), pairs);
  }
  rt::destroy_window(*w);
  return 0;
}
