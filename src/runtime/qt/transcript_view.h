#pragma once
// The view of a read-only multi-line edit box (a transcript that may grow to megabytes):
// it reads the unit's own UTF-8 text, keeps only an index of where its lines start, and
// lays out just the lines it shows, so an append costs what was appended.
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTimer>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/model.h"

namespace rt::qt {

class TranscriptView : public QAbstractScrollArea {
 public:
  TranscriptView(QWidget* parent, const Unit& unit);

  // The unit's text was replaced, grew by `bytes` at its end, or lost its first `bytes`.
  void reset();
  void appended(std::size_t bytes);
  void dropped(std::size_t bytes);
  void set_wrap(bool wrap);

  // What a person has selected (UTF-8, line breaks as in the text); empty when nothing.
  std::string selected_text() const;
  // The lines (or pieces of a long line) drawn at the last paint, top to bottom, and
  // whether the view shows the end of the text.
  QStringList shown_lines() const;
  bool at_end() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  struct Laid {
    std::size_t length = 0;
    std::unique_ptr<QTextLayout> layout;
    qreal height = 0;
    qreal width = 0;
  };
  struct Shown {
    std::size_t segment;
    QPointF at;
  };

  const std::string& text() const;
  // Segments: lines, and pieces of a very long line, each laid out on its own.
  std::size_t segments() const { return starts_.size(); }
  std::size_t segment_end(std::size_t i) const;  // its end, line break left out
  void index_from(std::size_t from);
  void index_pending();  // what arrived since the index was last brought up to date
  Laid& laid(std::size_t i);
  void forget_layouts();
  // The scroll bars' ranges (and the end followed) after a change; drawn views only.
  void sync_scroll_bars();
  void changed();
  std::size_t offset_at(QPointF pos);
  void copy_selection() const;
  void select_all();

  const Unit& unit_;
  std::vector<std::size_t> starts_{0};
  std::size_t known_size_ = 0;                     // the text indexed
  std::size_t size_ = 0;                           // the text the view was told of
  std::unordered_map<std::size_t, Laid> layouts_;  // by segment start
  bool wrap_ = true;
  bool dirty_ = true;
  bool follow_ = true;  // the view keeps to the end as text arrives
  bool fits_ = true;    // the whole text fits: it is drawn from the top
  qreal layout_width_ = -1;
  std::vector<Shown> shown_;
  // The selection as byte offsets of the text; none while they are equal.
  std::size_t anchor_ = 0, caret_ = 0;
  bool selecting_ = false;
  QElapsedTimer painted_;  // since the last paint
  QTimer repaint_later_;
};

}  // namespace rt::qt
