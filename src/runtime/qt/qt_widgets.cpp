#include "runtime/qt/qt_widgets.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionButton>

namespace rt::qt {

QImage decode_picture(const Bytes& bytes) {
  if (bytes.empty()) return {};
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
}

QIcon decode_icon(const Bytes& bytes) {
  QIcon icon;
  if (bytes.empty()) return icon;
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // An icon file holds several sizes; keep them all so each use picks the best.
  do {
    QImage image = reader.read();
    if (image.isNull()) break;
    icon.addPixmap(QPixmap::fromImage(image));
  } while (reader.jumpToNextImage());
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

void PictureLabel::set_image(QImage image) {
  image_ = std::move(image);
  update();
}

void PictureLabel::paintEvent(QPaintEvent* e) {
  if (!image_.isNull()) {
    QPainter p(this);
    p.drawImage(0, 0, image_);
  }
  QLabel::paintEvent(e);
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
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
  }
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
