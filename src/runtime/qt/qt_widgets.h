#pragma once
// Widgets of the Qt back end that draw what the layouts give: pictures under
// text, picture buttons with a picture per state, a tab row over a page area,
// a player surface.
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QWidget>
#include <QTextLayout>
#include <functional>
#include <memory>

#include "runtime/model.h"

namespace rt::qt {

// Decodes GIF, JPEG, PNG, BMP or ICO bytes; a null image when they are none of these.
QImage decode_picture(const Bytes& bytes);
// Every image of an icon file (or a single picture) as one icon.
QIcon decode_icon(const Bytes& bytes);

// A container that draws its picture at its top-left corner (picture box, canvas, panel, frame).
class PictureWidget : public QWidget {
 public:
  explicit PictureWidget(QWidget* parent) : QWidget(parent) {}
  void set_image(QImage image);
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage image_;
};

// How a caption is laid out: a "&" underlines the next character ("&&" shows one "&"),
// words wrap at the box's width, and lines follow each other at the font's pixel size,
// as with the 12-pixel interface font the layouts were made for.
struct CaptionLayout {
  int line_step = 0;  // pixels from one line to the next
  int lift = 0;       // the first line starts this far above the top
};
CaptionLayout caption_layout(const QFont& font);
// Width of the caption on one line (mnemonic markers left out) and the height its
// lines take when wrapped at `width`.
int caption_width(const QFont& font, const QString& text);
int caption_height(const QFont& font, const QString& text, int width);

// A label with an optional background picture. A transparent label draws no
// background: the pictures, players and views beneath it show through, while a control
// beneath it (a button, a box, a list) stays covered by what that control lies on.
//
// The caption is laid out once for its text, font, size and alignment, and only as far
// as the label shows it: a text of megabytes costs a paint no more than its first lines.
class PictureLabel : public QLabel {
 public:
  PictureLabel(QWidget* parent, bool transparent);
  ~PictureLabel() override;
  void set_image(QImage image);
  // How often the caption has been laid out since the label was made.
  int layouts_made() const { return layouts_made_; }
  // The characters of the caption that the last layout holds.
  int laid_out_characters() const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  const QTextLayout* caption();

  bool transparent_;
  QImage image_;
  // What the layout was made for: the text (kept, so its storage identifies it), font,
  // room and alignment.
  QString laid_text_;
  QFont laid_font_;
  QSize laid_size_;
  Qt::Alignment laid_alignment_;
  std::unique_ptr<QTextLayout> layout_;
  int layouts_made_ = 0;
};

// A push button drawn from pictures: normal, mouse over, pressed, disabled.
// Without any picture it is drawn as a plain push button.
class PictureButton : public QPushButton {
 public:
  PictureButton(QWidget* parent, bool draws_caption) : QPushButton(parent), draws_caption_(draws_caption) {
    setAttribute(Qt::WA_Hover);  // repaint when the mouse comes and goes
  }
  void set_images(QImage normal, QImage hover, QImage pressed, QImage disabled);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  bool draws_caption_;
  QImage normal_, hover_, pressed_, disabled_;
};

// The style of a scroll bar unit: the application's, with a handle as short as the
// arrow buttons are long, as a scroll bar without a page size draws it, where the
// default style draws it at least 26 pixels long (half a short volume bar).
QStyle* scroll_bar_style();

// A tab control: a row of tabs at the top; the units on its pages are its children,
// placed relative to its top-left corner like any container's.
class TabArea : public QWidget {
 public:
  explicit TabArea(QWidget* parent);
  QTabBar* bar() const { return bar_; }
  // Tabs along the left edge, reading top to bottom, or along the top.
  void set_tabs_on_left(bool left);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QTabBar* bar_;
};

// A media player's surface: black, or the unit's picture, or the last video frame,
// scaled to fit with its proportions kept.
class PlayerWidget : public QWidget {
 public:
  explicit PlayerWidget(QWidget* parent);
  void set_image(QImage image);
  void set_frame(QImage frame);
  const QImage& frame() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage image_, frame_;
};

}  // namespace rt::qt
