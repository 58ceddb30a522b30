// Every caption of every window fits where its layout gives it room, in the interface
// font the Qt back end chooses: one line within the unit's width, or wrapped lines
// within its height. The layouts were drawn for a 12-pixel Chinese face; a font that
// is wider or taller cuts texts off where a person reads them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "program.h"
#include "runtime/layout.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/qt/qt_widgets.h"
#include "runtime/runtime.h"
#include "runtime/services.h"
#include "tests/support/laid_out_windows.h"

namespace {

std::vector<std::string> layout_names() {
  std::vector<std::string> names;
  for (const std::string& path : rt::resource_names())
    if (path.rfind("layouts/", 0) == 0 && path.size() > 13 && path.substr(path.size() - 5) == ".json")
      names.push_back(path.substr(8, path.size() - 13));
  return names;
}

// Texts that units get at run time, longer than their laid-out ones.
const std::map<std::pair<std::string, std::string>, std::string> run_time_texts = {
    {{"main_window", "标签5"}, "当前在线:230人"},
    {{"main_window", "标签6"}, "今日在线:230人"},
    {{"main_window", "标签1"}, "abcdefghijklmn"},
};

// Laid out hidden with nothing that shows it; its caption was cut in the original too.
const std::set<std::pair<std::string, std::string>> never_shown = {{"main_window", "按钮2"}};

// A caption as a button shows it: "&" marks the mnemonic, "&&" shows one.
QString shown_text(const QString& caption) {
  QString shown;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && ++i == caption.size()) break;
    shown += caption[i];
  }
  return shown;
}

class LabelsFit : public testing_support::LaidOutWindowsTest {};

TEST_F(LabelsFit, TheInterfaceFontIsAChinese12PixelFace) {
  QFontInfo info(QApplication::font());
  EXPECT_EQ(info.pixelSize(), 12);
  EXPECT_TRUE(info.family().startsWith("WenQuanYi"))
      << info.family().toStdString() << ": install xfonts-wqy and fonts-wqy-zenhei";
  // The width the layouts were drawn for: a Chinese character 12 pixels, a digit 6.
  QFontMetrics m(QApplication::font());
  EXPECT_EQ(m.horizontalAdvance(QString::fromUtf8("今日在线:230人")), 80);
}

TEST_F(LabelsFit, EveryCaptionOfEveryWindowFits) {
  int checked = 0;
  for (const std::string& name : layout_names()) {
    SCOPED_TRACE(name);
    auto w = rt::create_window(name);
    for (auto& up : w->units()) {
      rt::Unit& u = *up;
      QWidget* widget = rt::qt::installed()->unit_widget(u);
      if (!widget) continue;
      auto label = qobject_cast<QLabel*>(widget);
      auto button = qobject_cast<QAbstractButton*>(widget);
      if (!label && !button) continue;
      std::string text = u.text();
      if (auto it = run_time_texts.find({name, u.name()}); it != run_time_texts.end()) text = it->second;
      if (text.empty() || never_shown.count({name, u.name()})) continue;
      QString caption = QString::fromStdString(text);
      QFont font = widget->font();
      int line = rt::qt::caption_layout(font).line_step;
      // A label lays its caption out itself; a button draws it in its own font.
      int width =
          button ? QFontMetrics(font).horizontalAdvance(shown_text(caption)) : rt::qt::caption_width(font, caption);
      // A button's frame takes a few pixels of each side.
      int room = button ? widget->width() - 4 : widget->width();
      bool one_line = widget->height() < 2 * line || button;
      if (one_line) {
        EXPECT_LE(width, room) << u.name() << " \"" << text << "\" is " << width << " px wide in " << room;
        EXPECT_GE(widget->height(), line) << u.name() << " \"" << text << "\"";
      } else {
        int height = rt::qt::caption_height(font, caption, room);
        EXPECT_LE(height, widget->height())
            << u.name() << " \"" << text << "\" needs " << height << " px in " << widget->height();
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);
}

TEST_F(LabelsFit, EveryTextBoxShowsItsFirstLineWhole) {
  for (const std::string& name : layout_names()) {
    SCOPED_TRACE(name);
    auto w = rt::create_window(name);
    for (auto& up : w->units()) {
      auto* edit = qobject_cast<QPlainTextEdit*>(rt::qt::installed()->unit_widget(*up));
      if (!edit) continue;
      int room = edit->contentsRect().height() - 2 * static_cast<int>(edit->document()->documentMargin());
      // A line's ink (Chinese, digits, Latin without descenders) ends a pixel below its baseline.
      EXPECT_GE(room, QFontMetrics(edit->font()).ascent() + 1) << up->name() << " is " << up->height() << " px high";
    }
  }
}

TEST_F(LabelsFit, AnAmpersandMarksTheMnemonicAndTwoShowOne) {
  QFont font = QApplication::font();
  // A Latin word takes at most half a Chinese character a letter, as in the face the
  // layouts were drawn for; one narrower in the bitmap face keeps its own width.
  QFontMetrics m(font);
  struct Case {
    const char* caption;
    int width;
  };
  const Case cases[] = {{"打开(&O):", m.horizontalAdvance(QString::fromUtf8("打开(O):"))},
                        {"&&&x", m.horizontalAdvance("&x")},
                        {"end&", m.horizontalAdvance("end")},
                        {"A&&B", 3 * 6},
                        {"使用ZOLVA网络", 4 * 12 + 5 * 6},
                        {"WMAV", 4 * 6}};
  for (const Case& c : cases)
    EXPECT_EQ(rt::qt::caption_width(font, QString::fromUtf8(c.caption)), c.width) << c.caption;
  // Lines wrap at the box's width and follow each other at 12 pixels.
  QString intro = QString::fromUtf8("输入Internet、计算机或网络上您要播放的媒体文件的 URL 或路径。");
  EXPECT_EQ(rt::qt::caption_height(font, intro, 264), 24);
  EXPECT_EQ(rt::qt::caption_height(font, "one\r\ntwo\nthree", 200), 36);
}

// Where a transparent label lies over a picture box or a view, that shows through it (the
// video window's empty status label over the cover and the film's page); over a control
// the label covers it (the URL dialog's intro over its caption-less button).
TEST_F(LabelsFit, TransparentLabelsShowPicturesBeneathAndCoverControls) {
  {
    auto w = rt::create_window("vod_window");
    w->show();
    QWidget* top = rt::qt::installed()->window_widget(*w);
    rt::Unit& cover = w->unit("图片框9");
    QImage picture = rt::qt::decode_picture(cover.picture());
    QWidget* label = rt::qt::installed()->unit_widget(w->unit("显示_标签"));
    QImage shot = top->grab().toImage();
    QWidget* cover_widget = rt::qt::installed()->unit_widget(cover);
    int differing = 0, compared = 0;
    for (int y = 0; y < label->height(); y += 3)
      for (int x = 0; x < label->width(); x += 5) {
        QPoint at = label->mapTo(top, QPoint(x, y));
        QPoint in_cover = cover_widget->mapFrom(top, at);
        if (!cover_widget->rect().contains(in_cover) || !picture.rect().contains(in_cover)) continue;
        ++compared;
        differing += shot.pixelColor(at).rgb() != picture.pixelColor(in_cover).rgb();
      }
    EXPECT_GT(compared, 100);
    EXPECT_EQ(differing, 0);
    // The cover gone (a film plays): the empty label shows the view beneath as if it were not there.
    cover.set_visible(false);
    QRect area(label->mapTo(top, QPoint(0, 0)), label->size());
    QImage over_view = top->grab(area).toImage();
    w->unit("显示_标签").set_visible(false);
    EXPECT_EQ(top->grab(area).toImage(), over_view);
    rt::destroy_window(*w);
  }
  {
    auto w = rt::create_window("url_dialog");
    w->show();
    QWidget* top = rt::qt::installed()->window_widget(*w);
    QWidget* intro = rt::qt::installed()->unit_widget(w->unit("介绍标签"));
    QRect area(intro->mapTo(top, QPoint(0, 0)), intro->size());
    QImage with_button = top->grab(area).toImage();
    w->unit("按钮2").set_visible(false);
    EXPECT_EQ(top->grab(area).toImage(), with_button);
    rt::destroy_window(*w);
  }
}

// Captions skip the half-width face for words no wider than half the size a
// letter, which holds only while that face gives no letter less.
TEST_F(LabelsFit, TheHalfWidthFaceGivesEveryLetterAtLeastHalfItsSize) {
  for (int size = 9; size <= 16; ++size) {
    QFont half("WenQuanYi Zen Hei Mono");
    half.setPixelSize(size);
    half.setStyleStrategy(QFont::PreferAntialias);
    QFontMetricsF m(half);
    for (char16_t ch = 0x21; ch < 0x7f; ++ch)
      EXPECT_GE(m.horizontalAdvance(QChar(ch)), size / 2) << size << " px, letter " << static_cast<char>(ch);
  }
}

TEST_F(LabelsFit, TheSpeakerIconsKeepClearOfTheirRightEdge) {
  // 12 pixels wide: a wave drawn up to the last column shows cropped.
  for (const char* unit : {"图形按钮3", "图形按钮4"}) {
    SCOPED_TRACE(unit);
    auto w = rt::create_window("main_window");
    QImage picture = rt::qt::decode_picture(w->unit(unit).picture());
    ASSERT_EQ(picture.width(), w->unit(unit).width());
    for (int y = 0; y < picture.height(); ++y)
      EXPECT_LT(picture.pixelColor(picture.width() - 1, y).lightness(), 120) << "ink in the last column at y " << y;
    rt::destroy_window(*w);
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  rt::Services process;
  rt::qt::install(process, argc, argv);
  return RUN_ALL_TESTS();
}
