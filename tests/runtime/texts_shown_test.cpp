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
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "program.h"
#include "runtime/layout.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/qt/qt_widgets.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "tests/support/laid_out_windows.h"

extern char** environ;

namespace {

std::string out_dir = ".";

class TextsShown : public testing_support::LaidOutWindowsTest {
 protected:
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
  static void save(rt::Window& w, const std::string& name) {
    on_screen(w).save(QString::fromStdString(out_dir + "/" + name));
  }
};

// The windows concerned as they first show, to look at (the cases below save theirs).
TEST_F(TextsShown, Screenshots) {
  for (const char* name : {"main_window", "profile_window", "feedback_window", "about_window", "plugin_download_window",
                           "login_window", "upgrade_window", "welcome_window", "vod_window"}) {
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

// The darkest pixel of an image, as a lightness 0..255.
int darkest(const QImage& image) {
  int least = 255;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) least = std::min(least, image.pixelColor(x, y).lightness());
  return least;
}

// The rows of `image` that hold ink (pixels darker than `ink`).
std::pair<int, int> ink_rows(const QImage& image, int ink) {
  int top = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).lightness() < ink) {
        if (top < 0) top = y;
        bottom = y;
      }
  return {top, bottom};
}

// A message box is wide enough for its title beside the title bar's icon and buttons
// (it was cut to "登…败" in a box sized for its short text).
TEST_F(TextsShown, AMessageBoxIsAsWideAsItsTitle) {
  QFont bold = QApplication::font();
  bold.setBold(true);
  for (const char* title : {"登陆失败", "验证码错误", "反馈成功！"}) {
    SCOPED_TRACE(title);
    int width = 0;
    QTimer::singleShot(300, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      width = box->width();
      QRect frame = box->frameGeometry();
      box->screen()
          ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
          .save(QString::fromStdString(out_dir + "/box_" + title + ".png"));
      box->close();
    });
    rt::message_box("成功", 0, title);
    EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(title)) + 96);
  }
}

TEST_F(TextsShown, ALinkShowsItsWholeAddress) {
  auto w = shown("about_window");
  rt::Unit& link = w->unit("超级链接框1");
  for (const char* address : {"http://127.0.0.1:8610/site/", "http://192.168.100.200:8610/site/"}) {
    SCOPED_TRACE(address);
    link.set_text(address);
    QWidget* label = widget(*w, "超级链接框1");
    EXPECT_GE(label->width(), rt::qt::caption_width(label->font(), QString::fromUtf8(address)));
    EXPECT_LE(label->geometry().right(), top_of(*w)->width());
  }
  save(*w, "about_window_long_address.png");
}

// A Latin word in the half-width face ("QQ" in "联系 QQ") is drawn whole: the rings of
// "Q" and "O" close, where the face drawn unsmoothed broke them up.
TEST_F(TextsShown, LatinLettersInTheHalfWidthFaceAreWhole) {
  auto w = shown("profile_window");
  QWidget* label = widget(*w, "联系QQ标签");
  for (const char* word : {"QQ", "OO"}) {
    SCOPED_TRACE(word);
    w->unit("联系QQ标签").set_text(word);
    QImage shot = on_screen(*w).copy(QRect(label->mapTo(top_of(*w), QPoint(0, 0)), QSize(6, label->height())));
    // A fill through the paper from the middle of the first letter stays inside it.
    auto [top, bottom] = ink_rows(shot, 160);
    ASSERT_GE(bottom - top, 6) << "a letter as tall as a capital";
    std::vector<QPoint> todo{{3, (top + bottom) / 2}};
    std::vector<bool> seen(shot.width() * shot.height());
    bool escaped = false;
    while (!todo.empty() && !escaped) {
      QPoint at = todo.back();
      todo.pop_back();
      if (!shot.rect().contains(at)) {
        escaped = true;
        break;
      }
      if (seen[at.y() * shot.width() + at.x()] || shot.pixelColor(at).lightness() < 160) continue;
      seen[at.y() * shot.width() + at.x()] = true;
      for (QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) todo.push_back(at + step);
    }
    EXPECT_FALSE(escaped) << "the letter's ring is open";
  }
  w->unit("联系QQ标签").set_text("联系 QQ ：");
  save(*w, "profile_window_qq.png");
}

// A label on a face of its own (the chat header's "我的昵称：") has its caption in the
// middle of the face's height, as a button has, not on its top edge.
TEST_F(TextsShown, ACaptionOnALabelsOwnFaceSitsInItsMiddle) {
  auto w = shown("main_window");
  w->unit("聊天").set_visible(true);
  w->unit("直播").set_visible(false);
  w->unit("交流角色名2").set_text("abc");
  for (const char* name : {"交流角色名1", "交流角色名2"}) {
    SCOPED_TRACE(name);
    QWidget* label = widget(*w, name);
    // The face alone, then with its caption: the rows that changed are the caption's ink.
    QString text = label->property("text").toString();
    QImage with_text = on_screen(*w).copy(QRect(label->mapTo(top_of(*w), QPoint(0, 0)), label->size()));
    w->unit(name).set_text("");
    QImage face = on_screen(*w).copy(QRect(label->mapTo(top_of(*w), QPoint(0, 0)), label->size()));
    w->unit(name).set_text(text.toStdString());
    int top = -1, bottom = -1;
    for (int y = 0; y < face.height(); ++y)
      for (int x = 0; x < face.width(); ++x)
        if (face.pixel(x, y) != with_text.pixel(x, y)) {
          if (top < 0) top = y;
          bottom = y;
        }
    ASSERT_GE(top, 0) << "a caption shows";
    EXPECT_LE(std::abs(top - (label->height() - 1 - bottom)), 2)
        << "ink rows " << top << " to " << bottom << " of " << label->height();
  }
  save(*w, "main_window_chat_header.png");
}

// A picture-face button draws its caption black on its pale face and greyed when disabled,
// whatever the desktop's button text colour (white on a dark theme).
TEST_F(TextsShown, PictureFaceCaptionsShowEnabledAndDisabledApart) {
  const QPalette desktop = QApplication::palette();
  QPalette dark = desktop;
  dark.setColor(QPalette::ButtonText, Qt::white);
  dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(190, 190, 190));
  QApplication::setPalette(dark);
  auto w = shown("plugin_download_window");
  QWidget* button = widget(*w, "按钮1");
  auto caption = [&] {
    return on_screen(*w).copy(QRect(button->mapTo(top_of(*w), QPoint(4, 4)), button->size() - QSize(8, 8)));
  };
  QImage enabled = caption();
  w->unit("按钮1").set_enabled(false);
  QImage disabled = caption();
  save(*w, "plugin_download_window_disabled_dark_theme.png");
  QApplication::setPalette(desktop);
  EXPECT_LT(darkest(enabled), 60) << "a black caption";
  EXPECT_LT(darkest(disabled), 160) << "a grey caption that shows on the pale face";
  EXPECT_GT(darkest(disabled), darkest(enabled) + 40) << "disabled is lighter than enabled";
}

TEST_F(TextsShown, AWindowShowsItsLayoutsBackgroundColour) {
  auto w = shown("plugin_download_window");
  QImage shot = on_screen(*w);
  // Below the frame, where no unit lies.
  EXPECT_EQ(shot.pixelColor(4, shot.height() - 4).name(), "#d0ebf2");
  EXPECT_EQ(shot.pixelColor(shot.width() - 4, 200).name(), "#d0ebf2");
}

// A volume bar's handle is as short as its arrow buttons, as on a scroll bar without a
// page size, not half the 80-pixel bar.
TEST_F(TextsShown, AScrollBarsHandleIsAsShortAsItsArrows) {
  auto w = shown("main_window");
  auto* bar = qobject_cast<QScrollBar*>(widget(*w, "音量滚动条"));
  ASSERT_TRUE(bar);
  for (int position : {0, 50, 100}) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = option.sliderValue = position;
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    QRect arrow = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar);
    EXPECT_LE(handle.width(), std::max(arrow.width(), bar->height())) << "at " << position;
  }
  save(*w, "main_window_volume_bar.png");
}
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) out_dir = argv[1];
  // A window manager, so message boxes get the title bar a person sees.
  pid_t wm = 0;
  char openbox[] = "openbox", sm[] = "--sm-disable";
  char* wm_argv[] = {openbox, sm, nullptr};
  if (posix_spawnp(&wm, "openbox", nullptr, nullptr, wm_argv, environ) == 0)
    for (int i = 0; i < 100 && std::system("wmctrl -m >/dev/null 2>&1") != 0; ++i) usleep(50000);
  rt::Services process;
  rt::qt::install(process, argc, argv);
  int result = RUN_ALL_TESTS();
  if (wm > 0) {
    kill(wm, SIGTERM);
    waitpid(wm, nullptr, 0);
  }
  return result;
}
