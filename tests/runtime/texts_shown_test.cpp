// Texts as a person reads them in real windows under Xvfb: every character of a caption
// shows whole and readable, in the place and colours its layout gives, and a long text
// costs a paint no more than the lines that show. Screenshots go into the folder given
// as the first argument.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <string>

#include "program.h"
#include "runtime/layout.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/qt/qt_widgets.h"
#include "runtime/runtime.h"

namespace {

std::string out_dir = ".";

class TextsShown : public ::testing::Test {
 protected:
  void SetUp() override {
    program::register_routines();
    // The windows are built as laid out; their created handlers (service requests) stay out.
    rt::set_layout_source([](const std::string& name) -> std::optional<std::string> {
      const rt::Bytes* bytes = rt::resource("layouts/" + name + ".json");
      if (!bytes) return std::nullopt;
      auto doc = nlohmann::json::parse(std::string(bytes->begin(), bytes->end()));
      doc.erase("events");
      doc["visible"] = false;
      return doc.dump();
    });
  }
  void TearDown() override {
    for (auto& w : rt::live_windows()) rt::destroy_window(*w);
    rt::qt::installed()->forget_all();
    rt::reset_runtime();
  }
  // The window on screen, exposed and painted.
  static std::shared_ptr<rt::Window> shown(const char* name) {
    auto w = rt::create_window(name);
    w->show();
    QWidget* top = top_of(*w);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(top));
    QApplication::processEvents();
    return w;
  }
  static QWidget* top_of(rt::Window& w) { return rt::qt::installed()->window_widget(w); }
  static QWidget* widget(rt::Window& w, const char* unit) { return rt::qt::installed()->unit_widget(w.unit(unit)); }
  // What the screen shows of the window (the X server's own pixels, not a grab of the widget).
  static QImage on_screen(rt::Window& w) {
    QWidget* top = top_of(w);
    QApplication::processEvents();
    return top->screen()->grabWindow(top->winId()).toImage();
  }
  static void save(rt::Window& w, const std::string& name) { on_screen(w).save(QString::fromStdString(out_dir + "/" + name)); }
};

TEST_F(TextsShown, Screenshots) {
  for (const char* name : {"main_window", "profile_window", "feedback_window", "about_window", "plugin_download_window",
                           "login_window", "upgrade_window"}) {
    auto w = shown(name);
    if (std::string(name) == "main_window") w->unit("显示_标签").set_text("正在播放:城市生活台");
    save(*w, std::string(name) + ".png");
    rt::destroy_window(*w);
  }
}

// A text of megabytes in a label (release notes, a version from the service) shows its
// first lines at once; a repaint lays nothing out again.
TEST_F(TextsShown, AHugeTextShowsItsFirstLinesAndRepaintsWithoutALayout) {
  auto w = shown("upgrade_window");
  auto* label = dynamic_cast<rt::qt::PictureLabel*>(widget(*w, "透明标签10"));
  ASSERT_TRUE(label);
  std::string notes;
  for (int i = 0; notes.size() < 15u << 20; ++i) notes += "第" + std::to_string(i) + "行: 修正了播放器的问题 fixed\r\n";
  w->unit("透明标签10").set_text(notes);
  QImage huge = on_screen(*w);
  save(*w, "upgrade_window_15MB_notes.png");
  const int made = label->layouts_made();
  EXPECT_LT(label->laid_out_characters(), 100000);
  // Repaints of the same text and room reuse the layout.
  for (int i = 0; i < 3; ++i) {
    label->repaint();
    on_screen(*w);
  }
  EXPECT_EQ(label->layouts_made(), made);
  // The same as the first lines alone show.
  std::size_t thirty_lines = 0;
  for (int i = 0; i < 30; ++i) thirty_lines = notes.find("\r\n", thirty_lines) + 2;
  w->unit("透明标签10").set_text(notes.substr(0, thirty_lines));
  EXPECT_EQ(on_screen(*w), huge);
  EXPECT_EQ(label->layouts_made(), made + 1);
  // A new width lays it out again, once.
  w->unit("透明标签10").set_width(200);
  on_screen(*w);
  label->repaint();
  on_screen(*w);
  EXPECT_EQ(label->layouts_made(), made + 2);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) out_dir = argv[1];
  rt::qt::install(argc, argv);
  return RUN_ALL_TESTS();
}
