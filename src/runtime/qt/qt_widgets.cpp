#include "runtime/qt/qt_widgets.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QBuffer>
#include <QComboBox>
#include <QFontInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QProxyStyle>
#include <QApplication>
#include <QRegion>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace rt::qt {

namespace {

// The format from the file's first bytes. Named, Qt decodes with the one handler;
// unnamed, it loads every image plugin to ask each whether it can read the data.
const char* picture_format(const Bytes& bytes) {
  auto starts = [&](std::string_view magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin(), [](char m, auto b) {
             return static_cast<unsigned char>(m) == static_cast<unsigned char>(b);
           });
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "png";
  if (starts("GIF87a") || starts("GIF89a")) return "gif";
  if (starts("\xff\xd8\xff")) return "jpeg";
  if (starts("BM")) return "bmp";
  if (starts(std::string_view("\0\0\1\0", 4))) return "ico";
  return nullptr;
}

}  // namespace

QImage decode_picture(const Bytes& bytes) {
  if (bytes.empty()) return {};
  const auto* data = reinterpret_cast<const uchar*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  if (const char* format = picture_format(bytes)) {
    QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char*>(data), size);
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);  // else every plugin is still asked
    QImage image = reader.read();
    if (!image.isNull()) return image;
  }
  return QImage::fromData(data, size);  // whatever else Qt can read
}

QIcon decode_icon(const Bytes& bytes) {
  QIcon icon;
  if (bytes.empty()) return icon;
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  // An icon file holds several sizes; keep them all so each use picks the best.
  auto read_all = [&](const char* format) {
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(format == nullptr);
    do {
      QImage image = reader.read();
      if (image.isNull()) break;
      icon.addPixmap(QPixmap::fromImage(image));
    } while (reader.jumpToNextImage());
  };
  if (const char* format = picture_format(bytes)) read_all(format);
  if (icon.isNull()) read_all(nullptr);
  return icon;
}

void PictureWidget::set_image(QImage image) {
  image_ = std::move(image);
  update();
}

void PictureWidget::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

namespace {

struct Caption {
  QString text;
  int underline = -1;  // the character after the first single "&"
};

Caption read_caption(const QString& raw) {
  Caption c;
  for (qsizetype i = 0; i < raw.size(); ++i) {
    if (raw[i] == '&') {
      if (++i == raw.size()) break;  // a trailing "&" shows nothing
      if (raw[i] != '&' && c.underline < 0) c.underline = static_cast<int>(c.text.size());
    }
    c.text += raw[i];
  }
  c.text.replace("\r\n", QString(QChar::LineSeparator));
  c.text.replace('\n', QChar::LineSeparator);
  c.text.replace('\r', QChar::LineSeparator);
  return c;
}

// The bitmap Song face draws some Latin letters up to 10 pixels wide, where the layouts
// were made for a face whose Latin characters take half a Chinese one (6 pixels at 12):
// a Latin word wider than that takes a half-width face of the same size. That face is
// smoothed: without it its hinted strokes break up ("Q" and "O" lose parts of their
// rings). Narrower words (the bitmap's thin "i", "l", ":") keep their own width.
constexpr const char* bitmap_song_face = "WenQuanYi Bitmap Song";
constexpr const char* half_width_latin_face = "WenQuanYi Zen Hei Mono";

QList<QTextLayout::FormatRange> latin_runs(const QFont& font, const QString& text) {
  QList<QTextLayout::FormatRange> runs;
  const QFontInfo info(font);
  if (info.family() != bitmap_song_face) return runs;
  const int pixel_size = info.pixelSize();
  QFontMetrics own(font);
  // Made only for a word wider than half the size a letter: most captions have none,
  // and the window then never loads the second face.
  std::optional<QFont> half_width;
  std::optional<QFontMetrics> half;
  auto latin = [](QChar ch) { return ch.unicode() > 0x20 && ch.unicode() < 0x7f; };
  for (qsizetype i = 0; i < text.size();) {
    if (!latin(text[i])) {
      ++i;
      continue;
    }
    qsizetype start = i;
    while (i < text.size() && latin(text[i])) ++i;
    QString word = text.mid(start, i - start);
    const int own_width = own.horizontalAdvance(word);
    // The half-width face gives every letter at least half the size.
    if (own_width <= word.size() * (pixel_size / 2)) continue;
    if (!half) {
      static const bool installed = QFontInfo(QFont(half_width_latin_face)).family() == half_width_latin_face;
      if (!installed) return runs;
      half_width.emplace(half_width_latin_face);
      half_width->setPixelSize(pixel_size);
      half_width->setStyleStrategy(QFont::PreferAntialias);
      half.emplace(*half_width);
    }
    if (own_width <= half->horizontalAdvance(word)) continue;
    QTextLayout::FormatRange r;
    r.start = static_cast<int>(start);
    r.length = static_cast<int>(i - start);
    r.format.setFont(*half_width, QTextCharFormat::FontPropertiesSpecifiedOnly);
    runs.push_back(r);
  }
  return runs;
}

// Lays the caption out in lines of `width`, at most `max_lines` of them; each line is
// handed to `place`, which sets its position.
template <class Place>
int lay_out(QTextLayout& layout, const QFont& font, const Caption& c, int width, Place&& place,
            int max_lines = std::numeric_limits<int>::max()) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QList<QTextLayout::FormatRange> formats = latin_runs(font, c.text);
  if (c.underline >= 0) {
    QTextLayout::FormatRange r;
    r.start = c.underline;
    r.length = 1;
    r.format.setFontUnderline(true);
    formats.push_back(r);
  }
  layout.setFormats(formats);
  CaptionLayout cl = caption_layout(font);
  int lines = 0;
  layout.beginLayout();
  while (lines < max_lines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1, width));
    place(line, lines * cl.line_step - cl.lift);
    ++lines;
  }
  layout.endLayout();
  return lines;
}

// A control takes a person's input: a label laid over one covers it, where pictures,
// players and views beneath a label show through.
bool is_control(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractScrollArea*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QProgressBar*>(w);
}

PictureWidget* surface_unit(QObject* o) {
  auto* w = dynamic_cast<PictureWidget*>(o);
  return w && !w->isWindow() && !w->isHidden() ? w : nullptr;
}

// The controls shown under `area` in `w` and in the surface units on it, whose top-left lies at `at`.
void add_controls(QRegion& region, QWidget* w, QPoint at, const QRect& area, QObject* stop) {
  for (QObject* o : w->children()) {
    if (o == stop) break;
    auto* child = qobject_cast<QWidget*>(o);
    if (!child || child->isWindow() || child->isHidden()) continue;
    QRect r(at + child->pos(), child->size());
    if (!r.intersects(area)) continue;
    if (is_control(child))
      region += r & area;
    else if (surface_unit(child))
      add_controls(region, child, r.topLeft(), area, nullptr);
  }
}

// Draws a surface unit whose top-left lies at `at`: its fill, its picture and the
// surface units on it, clipped to it.
void paint_surface_unit(QPainter& p, PictureWidget* w, QPoint at, const QRect& area) {
  QRect r(at, w->size());
  if (!r.intersects(area)) return;
  p.save();
  p.setClipRect(r, Qt::IntersectClip);
  if (w->autoFillBackground()) p.fillRect(r, w->palette().brush(w->backgroundRole()));
  if (!w->image().isNull()) p.drawImage(at, w->image());
  for (QObject* child : w->children())
    if (PictureWidget* c = surface_unit(child)) paint_surface_unit(p, c, at + c->pos(), area);
  p.restore();
}

// A transparent label draws no background: what lies beneath shows through, except the
// controls beneath it, which it covers with what they lie on (its containers' fill and
// pictures and the surface units beneath it).
void cover_controls_beneath(QPainter& p, QWidget* self) {
  std::vector<QWidget*> chain;
  for (QWidget* a = self->parentWidget(); a; a = a->parentWidget()) {
    chain.push_back(a);
    if (a->autoFillBackground() || a->isWindow()) break;
  }
  QRegion controls;
  for (std::size_t i = 0; i < chain.size(); ++i)
    add_controls(controls, chain[i], -self->mapTo(chain[i], QPoint(0, 0)), self->rect(), i == 0 ? self : chain[i - 1]);
  if (controls.isEmpty()) return;
  p.save();
  p.setClipRegion(controls);
  bool filled = false;
  for (std::size_t i = chain.size(); i-- > 0;) {
    QWidget* a = chain[i];
    QWidget* on_path = i == 0 ? self : chain[i - 1];
    QPoint at = -self->mapTo(a, QPoint(0, 0));
    if (!filled && (a->autoFillBackground() || a->isWindow())) {
      p.fillRect(self->rect(), a->palette().brush(a->backgroundRole()));
      filled = true;
    }
    if (auto* box = dynamic_cast<PictureWidget*>(a); box && !box->image().isNull()) p.drawImage(at, box->image());
    // Children are in stacking order: those before the path lie beneath it.
    for (QObject* child : a->children()) {
      if (child == on_path) break;
      if (PictureWidget* c = surface_unit(child)) paint_surface_unit(p, c, at + c->pos(), self->rect());
    }
  }
  p.restore();
}

}  // namespace

CaptionLayout caption_layout(const QFont& font) {
  QFontMetrics m(font);
  int pixels = QFontInfo(font).pixelSize();
  CaptionLayout l;
  l.line_step = std::min(m.lineSpacing(), std::max(pixels, m.ascent()));
  l.lift = std::max(0, m.ascent() - l.line_step + 1);
  return l;
}

int caption_width(const QFont& font, const QString& text) {
  Caption c = read_caption(text);
  if (c.text.isEmpty()) return 0;
  QTextLayout layout(c.text, font);
  int widest = 0;
  lay_out(layout, font, c, std::numeric_limits<int>::max() / 2, [&](QTextLine& line, int y) {
    line.setPosition(QPointF(0, y));
    widest = std::max(widest, static_cast<int>(std::ceil(line.naturalTextWidth())));
  });
  return widest;
}

int caption_height(const QFont& font, const QString& text, int width) {
  Caption c = read_caption(text);
  if (c.text.isEmpty()) return 0;
  QTextLayout layout(c.text, font);
  int lines = lay_out(layout, font, c, width, [](QTextLine& line, int y) { line.setPosition(QPointF(0, y)); });
  return lines * caption_layout(font).line_step;
}

namespace {

bool is_latin(QChar ch) { return ch.unicode() > 0x20 && ch.unicode() < 0x7f; }

// The lines of `raw` that a box of `room` shows, laid out from a beginning of the text
// just long enough for each of them to break as in the whole text: the last line shown
// must end before that beginning does.
std::unique_ptr<QTextLayout> lay_out_shown(const QFont& font, const QString& raw, QSize room, Qt::Alignment align) {
  const CaptionLayout cl = caption_layout(font);
  const int step = std::max(1, cl.line_step);
  const int shown = std::max(1, (room.height() + cl.lift + step - 1) / step);
  const qsizetype width = std::max(1, room.width());
  // No line shows more than about two characters a pixel; characters of no width (which
  // would hold a line open for ever) are cut there.
  const qsizetype most = shown * (width * 2 + 64);
  qsizetype take = shown * (width / 4 + 16) + 64;
  for (;;) {
    take = std::min(take, raw.size());
    // A Latin word is taken whole: its width decides its face.
    while (take < raw.size() && take < most && is_latin(raw[take])) ++take;
    const bool whole = take == raw.size();
    Caption c = read_caption(whole ? raw : raw.left(take));
    auto layout = std::make_unique<QTextLayout>(c.text, font);
    qsizetype end = 0;
    lay_out(
        *layout, font, c, room.width(),
        [&](QTextLine& line, int y) {
          qreal x = 0;
          if (align & Qt::AlignHCenter)
            x = (room.width() - line.naturalTextWidth()) / 2;
          else if (align & Qt::AlignRight)
            x = room.width() - line.naturalTextWidth();
          line.setPosition(QPointF(x, y));
          end = line.textStart() + line.textLength();
        },
        shown);
    // A few characters of slack: a cut between CR and LF, or inside a pair of surrogates.
    if (whole || take >= most || (layout->lineCount() == shown && end + 4 <= c.text.size())) return layout;
    take *= 4;
  }
}

}  // namespace

PictureLabel::PictureLabel(QWidget* parent, bool transparent) : QLabel(parent), transparent_(transparent) {}

PictureLabel::~PictureLabel() = default;

void PictureLabel::set_image(QImage image) {
  image_ = std::move(image);
  update();
}

int PictureLabel::laid_out_characters() const { return layout_ ? static_cast<int>(layout_->text().size()) : 0; }

const QTextLayout* PictureLabel::caption() {
  const QString raw = text();
  const QSize room = contentsRect().size();
  // The label keeps its text's storage until the text changes, and so does laid_text_.
  const bool same_text = raw.constData() == laid_text_.constData() && raw.size() == laid_text_.size();
  if (!layout_ || !same_text || room != laid_size_ || alignment() != laid_alignment_ || font() != laid_font_) {
    laid_text_ = raw;
    laid_font_ = font();
    laid_size_ = room;
    laid_alignment_ = alignment();
    layout_ = lay_out_shown(laid_font_, raw, room, laid_alignment_);
    ++layouts_made_;
  }
  return layout_.get();
}

void PictureLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (transparent_) cover_controls_beneath(p, this);
  if (!image_.isNull()) p.drawImage(0, 0, image_);
  if (text().isEmpty()) return;
  const QTextLayout* layout = caption();
  QPoint at = contentsRect().topLeft();
  // On a face of its own (a header button's), the caption's lines sit in the middle of
  // the face's height, as on a button.
  if (!image_.isNull() && layout->lineCount() > 0) {
    const CaptionLayout cl = caption_layout(font());
    const int lines_height = (layout->lineCount() - 1) * cl.line_step + QFontMetrics(font()).ascent() + 1;
    at.ry() += std::max(0, (contentsRect().height() - lines_height) / 2) + cl.lift;
  }
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  layout->draw(&p, at);
}

void PictureButton::set_images(QImage normal, QImage hover, QImage pressed, QImage disabled) {
  normal_ = std::move(normal);
  hover_ = std::move(hover);
  pressed_ = std::move(pressed);
  disabled_ = std::move(disabled);
  update();
}

void PictureButton::paintEvent(QPaintEvent* e) {
  const QImage* image = &normal_;
  if (!isEnabled() && !disabled_.isNull())
    image = &disabled_;
  else if (isDown() && !pressed_.isNull())
    image = &pressed_;
  else if (underMouse() && !hover_.isNull())
    image = &hover_;
  if (image->isNull()) {
    QPushButton::paintEvent(e);
    return;
  }
  QPainter p(this);
  p.drawImage(0, 0, *image);
  if (draws_caption_ && !text().isEmpty()) {
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    if (isEnabled()) {
      // The face is a picture, the same on every desktop: black, unless the unit has a
      // colour of its own, not the desktop's button text (white on a dark theme).
      const QColor color = palette().color(QPalette::Active, QPalette::ButtonText);
      const bool own = color != QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
      p.setPen(own ? color : QColor(Qt::black));
      p.drawText(rect(), flags, text());
    } else {
      // Greyed and embossed, as a disabled caption is drawn on a button face: the light
      // disabled colour alone barely shows on a pale face.
      p.setPen(Qt::white);
      p.drawText(rect().translated(1, 1), flags, text());
      p.setPen(QColor(128, 128, 128));
      p.drawText(rect(), flags, text());
    }
  }
}

namespace {

class ScrollBarStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_ScrollBarSliderMin) return QProxyStyle::pixelMetric(PM_ScrollBarExtent, option, widget);
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

QStyle* scroll_bar_style() {
  static ScrollBarStyle* style = [] {
    auto* s = new ScrollBarStyle;
    s->setParent(qApp);  // goes with the application
    return s;
  }();
  return style;
}

TabArea::TabArea(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
  bar_->setDrawBase(true);
  bar_->setExpanding(false);
  bar_->setFocusPolicy(Qt::NoFocus);
}

void TabArea::set_tabs_on_left(bool left) {
  bar_->setShape(left ? QTabBar::RoundedWest : QTabBar::RoundedNorth);
  resizeEvent(nullptr);
}

void TabArea::resizeEvent(QResizeEvent*) {
  if (bar_->shape() == QTabBar::RoundedWest)
    bar_->setGeometry(0, 0, bar_->sizeHint().width(), height());
  else
    bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
}

PlayerWidget::PlayerWidget(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void PlayerWidget::set_image(QImage image) {
  image_ = std::move(image);
  update();
}

void PlayerWidget::set_frame(QImage frame) {
  frame_ = std::move(frame);
  update();
}

void PlayerWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  const QImage& shown = frame_.isNull() ? image_ : frame_;
  if (shown.isNull()) return;
  QSize size = shown.size().scaled(this->size(), Qt::KeepAspectRatio);
  QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, shown);
}

}  // namespace rt::qt
