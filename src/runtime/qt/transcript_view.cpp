/*
 * Paints, scrolls and selects in a text that belongs to the unit, with byte offsets into that text
 * as the common measure. appended() and dropped() must be called after the text has changed: they
 * check their byte count against its real size and fall back to reset() on a mismatch. They only
 * adjust offsets and ask for a paint through changed(). paintEvent() does the postponed work: it
 * indexes new bytes, sets the scroll range, lays out what is in view and records it in shown_. The
 * mouse handlers read shown_, so a click is resolved against the last paint.
 */
#include "runtime/qt/transcript_view.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>
#include <QTextOption>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <variant>

namespace rt::qt {
namespace {

// A line longer than this is laid out in pieces, so no paint lays out more than a
// screenful or so, whatever one line without breaks holds.
constexpr std::size_t max_segment_bytes = 4096;
// Space between the frame and the text, as a plain text edit leaves it.
constexpr int margin = 4;
// Laid-out lines kept; more are dropped at once and laid out again when shown.
constexpr std::size_t max_cached_layouts = 2048;
// The shortest time between two paints while text arrives (a screen's frame).
constexpr qint64 frame_ms = 16;
// A width no line without wrapping reaches.
constexpr qreal unwrapped_width = 1e6;

// Bytes after the first of a UTF-8 character have 10 as their top bits: for C3 A9, C3 & C0 is C0
// (a first byte) and A9 & C0 is 80 (a continuation).
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// The unit is held by reference and must outlive the view.
TranscriptView::TranscriptView(QWidget* parent, const Unit& unit) : QAbstractScrollArea(parent), unit_(unit) {
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  setFocusPolicy(Qt::StrongFocus);
  // The vertical bar counts segments, not pixels, so one step is one segment.
  verticalScrollBar()->setSingleStep(1);
  repaint_later_.setSingleShot(true);
  connect(&repaint_later_, &QTimer::timeout, viewport(), [this] { viewport()->update(); });
  reset();
}

// The reference is to the unit's own string, or to a shared empty one when the property holds
// another type.
const std::string& TranscriptView::text() const {
  static const std::string none;
  auto s = std::get_if<std::string>(&unit_.get(prop::text));
  return s ? *s : none;
}

std::size_t TranscriptView::segment_end(std::size_t i) const {
  const std::string& t = text();
  if (i + 1 >= starts_.size()) return known_size_;  // what came after is not indexed yet
  std::size_t end = starts_[i + 1];
  // A piece cut from a long line has no break before the next start and keeps all its bytes. For
  // "ab\r\ncd" the starts are 0 and 4, and the end of the first segment goes from 4 to 3 to 2. The
  // comparison with the start keeps an empty line from reaching back into the line before.
  if (end > 0 && t[end - 1] == '\n') {
    --end;
    if (end > starts_[i] && t[end - 1] == '\r') --end;
  }
  return end;
}

// Carries on where the last run stopped. starts_.back() is the start of the line still open and
// may lie before `from`: after "ab", the arrival of "c\nd" is scanned from 2, finds the break at 3
// and makes the starts 0 and 4.
void TranscriptView::index_from(std::size_t from) {
  const std::string& t = text();
  const std::size_t size = t.size();
  std::size_t segment = starts_.back();
  auto end_line_at = [&](std::size_t line_end) {
    // A line of 10000 ASCII bytes from 0 is cut at 4096 and 8192, leaving 1808; one of exactly
    // 4096 stays whole.
    while (line_end - segment > max_segment_bytes) {
      std::size_t cut = segment + max_segment_bytes;
      while (cut > segment && continuation_byte(t[cut])) --cut;  // whole characters only
      // Nothing but continuation bytes back to the segment's start: cut at the limit all the same,
      // or the loop would never advance.
      if (cut == segment) cut = segment + max_segment_bytes;
      starts_.push_back(cut);
      segment = cut;
    }
  };
  // The next segment starts right after the break, so a text that ends in a line break has an
  // empty last segment.
  auto line_break_at = [&](std::size_t at) {
    end_line_at(at);
    segment = at + 1;
    starts_.push_back(segment);
  };
  std::size_t i = from;
#ifdef __SSE2__
  // Sixteen bytes at a time: a paint after a flood indexes the megabytes kept.
  const __m128i breaks = _mm_set1_epi8('\n');
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i));
    // Bit k of the mask stands for byte k. Breaks at bytes 3 and 9 give 0x208; the lowest bit is
    // taken and cleared each time, so 3 comes before 9. That order matters, as each break closes
    // the segment the one before it opened.
    auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, breaks)));
    for (; found; found &= found - 1) line_break_at(i + static_cast<std::size_t>(__builtin_ctz(found)));
  }
#endif
  // The tail of fewer than sixteen bytes, or the whole range without SSE2.
  for (; i < size; ++i)
    if (t[i] == '\n') line_break_at(i);
  // The open last line is cut too, so a long line that never breaks stays in bounded pieces.
  end_line_at(size);
  known_size_ = size;
}

// Layouts are keyed by segment start, so a shift of offsets makes the keys wrong, and a new font,
// wrap mode or wrapping width makes the contents wrong. References returned by laid() end here.
void TranscriptView::forget_layouts() { layouts_.clear(); }

// The length test catches a last segment that has grown: laid out with 5 bytes, it has 8 after 3
// more arrive and is laid out anew. Later insertions into the map leave the returned reference
// valid; forget_layouts() does not.
TranscriptView::Laid& TranscriptView::laid(std::size_t i) {
  const std::size_t start = starts_[i], length = segment_end(i) - start;
  Laid& l = layouts_[start];
  if (l.layout && l.length == length) return l;
  QString line = QString::fromUtf8(text().data() + start, static_cast<qsizetype>(length));
  line.replace(QLatin1Char('\r'), QLatin1Char(' '));  // one byte for one unit: offsets stay in step
  l.length = length;
  l.layout = std::make_unique<QTextLayout>(line, font(), viewport());
  QTextOption option;
  option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  l.layout->setTextOption(option);
  l.layout->setCacheEnabled(true);
  qreal height = 0, width = 0;
  l.layout->beginLayout();
  for (QTextLine row = l.layout->createLine(); row.isValid(); row = l.layout->createLine()) {
    // sync_scroll_bars() sets layout_width_, so it has to run before anything is laid out with
    // wrapping.
    row.setLineWidth(wrap_ ? layout_width_ : unwrapped_width);
    row.setPosition(QPointF(0, height));
    height += row.height();
    width = std::max(width, row.naturalTextWidth());
  }
  l.layout->endLayout();
  // At least one line's height, so that loops adding up heights always advance.
  l.height = std::max<qreal>(height, fontMetrics().lineSpacing());
  l.width = width;
  return l;
}

void TranscriptView::reset() {
  // starts_ is never left empty: even an empty text has one segment at 0.
  starts_.assign(1, 0);
  known_size_ = 0;
  size_ = text().size();
  forget_layouts();
  anchor_ = caret_ = 0;
  follow_ = true;
  changed();
}

void TranscriptView::appended(std::size_t bytes) {
  // With 100 bytes known and 20 appended the text must now hold 120; otherwise the index can't be
  // trusted and is started over. The selection stays, since offsets before the new bytes don't
  // move.
  if (size_ + bytes != text().size()) return reset();
  size_ += bytes;  // indexed when next drawn: in a flood most of it is dropped before then
  follow_ = true;  // new lines are always brought into view
  changed();
}

void TranscriptView::dropped(std::size_t bytes) {
  if (bytes == 0) return;
  // The first test keeps the unsigned subtraction from wrapping round.
  if (bytes > size_ || size_ - bytes != text().size()) return reset();
  size_ -= bytes;
  // Offset 50 becomes 20 after a drop of 30, and 0 after a drop of 80; a selection wholly inside
  // the dropped part ends up empty.
  anchor_ = anchor_ > bytes ? anchor_ - bytes : 0;
  caret_ = caret_ > bytes ? caret_ - bytes : 0;
  forget_layouts();
  if (bytes >= known_size_) {  // nothing indexed is kept: what is left is indexed when drawn
    const auto gone = static_cast<int>(starts_.size());
    starts_.assign(1, 0);
    known_size_ = 0;
    if (!follow_) verticalScrollBar()->setValue(std::max(0, verticalScrollBar()->value() - gone));
    return changed();
  }
  // With starts 0, 10, 25, 40 and 18 bytes dropped, the first kept start is 25 and two entries go.
  // As 18 is inside a line, it is put back as a start, so only one segment is gone, and after the
  // subtraction the starts are 0, 7, 22.
  auto first_kept = std::lower_bound(starts_.begin(), starts_.end(), bytes);
  std::ptrdiff_t gone = first_kept - starts_.begin();
  starts_.erase(starts_.begin(), first_kept);
  if (starts_.empty() || starts_.front() != bytes) {
    starts_.insert(starts_.begin(), bytes);  // the cut fell inside a line: its rest starts the text
    --gone;
  }
  for (auto& s : starts_) s -= bytes;
  known_size_ -= bytes;
  // When the reader has scrolled away from the end, the bar moves back by the segments lost, so
  // that the same line stays at the top.
  if (!follow_) {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(std::max(0, bar->value() - static_cast<int>(gone)));
  }
  changed();
}

void TranscriptView::set_wrap(bool wrap) {
  if (wrap == wrap_) return;
  wrap_ = wrap;
  forget_layouts();
  changed();
}

void TranscriptView::changed() {
  dirty_ = true;
  // A flood changes the text a thousand times a second: it is painted once a frame at most.
  const qint64 since = painted_.isValid() ? painted_.elapsed() : frame_ms;
  // If the last paint was 5 ms ago the timer is set for 11 ms, and further changes until then find
  // it running and add nothing. A view never painted is updated at once.
  if (since >= frame_ms)
    viewport()->update();
  else if (!repaint_later_.isActive())
    repaint_later_.start(static_cast<int>(frame_ms - since));
}

void TranscriptView::index_pending() {
  if (known_size_ < size_) index_from(known_size_);
}

void TranscriptView::sync_scroll_bars() {
  index_pending();
  dirty_ = false;
  const qreal width = std::max(1, viewport()->width() - 2 * margin);
  if (width != layout_width_) {
    layout_width_ = width;
    // Without wrapping, a layout doesn't depend on the view's width and is kept.
    if (wrap_) forget_layouts();
  }
  if (layouts_.size() > max_cached_layouts) forget_layouts();
  // The first segment from which the rest fills the view: the top when at the end.
  const qreal room = viewport()->height() - 2 * margin;
  std::size_t last_top = segments() - 1;
  qreal filled = 0;
  fits_ = true;
  // Adds heights from the last segment upwards and stops once they exceed the room, so the cost
  // depends on the view and not on the text. With 100 segments of 20 pixels and room for 90, four
  // fit and last_top is 96. A last segment taller than the room is itself last_top.
  for (std::size_t i = segments(); i-- > 0;) {
    filled += laid(i).height;
    if (filled > room) {
      fits_ = false;
      break;
    }
    last_top = i;
  }
  QScrollBar* bar = verticalScrollBar();
  // With its signals blocked the bar doesn't call scrollContentsBy(), which would work out follow_
  // again from a half-set range and ask for another paint.
  const QSignalBlocker quiet(bar);
  bar->setRange(0, static_cast<int>(last_top));
  bar->setPageStep(std::max(1, static_cast<int>(room / fontMetrics().lineSpacing())));
  if (follow_) bar->setValue(bar->maximum());
}

void TranscriptView::paintEvent(QPaintEvent*) {
  painted_.start();
  index_pending();
  if (dirty_) sync_scroll_bars();
  // Scrolling adds layouts without making the view dirty, so the limit is checked here as well,
  // before any reference is taken.
  if (layouts_.size() > max_cached_layouts) forget_layouts();
  QPainter painter(viewport());
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  painter.setPen(palette().color(group, QPalette::Text));
  const qreal height = viewport()->height();
  const qreal x = margin - horizontalScrollBar()->value();
  shown_.clear();
  if (at_end() && !fits_) {
    // The end at the bottom, even when its last line alone is taller than the view.
    qreal y = height - margin;
    // Works upwards until the top edge is passed: in a view 100 high, y goes from 96 through 76,
    // 56, 36 and 16 to -4, so five segments of 20 are shown, the top one partly.
    for (std::size_t i = segments(); i-- > 0 && y > 0;) {
      y -= laid(i).height;
      shown_.push_back({i, QPointF(x, y)});
    }
    // offset_at() and shown_lines() rely on the order from top to bottom.
    std::reverse(shown_.begin(), shown_.end());
  } else {
    qreal y = margin;
    for (auto i = static_cast<std::size_t>(verticalScrollBar()->value()); i < segments() && y < height; ++i) {
      shown_.push_back({i, QPointF(x, y)});
      y += laid(i).height;
    }
  }
  const std::size_t from = std::min(anchor_, caret_), to = std::max(anchor_, caret_);
  const std::string& t = text();
  qreal widest = 0;
  for (const Shown& s : shown_) {
    Laid& l = laid(s.segment);
    widest = std::max(widest, l.width);
    QList<QTextLayout::FormatRange> marks;
    const std::size_t start = starts_[s.segment], end = start + l.length;
    if (from < to && from < end && to > start) {
      // The layout counts UTF-16 units and the selection counts bytes, so the text before each
      // edge is decoded and measured. In "aéb", bytes 1 to 3 become start 1 and length 1, as é is
      // two bytes but one unit.
      auto units = [&](std::size_t bytes) {
        return static_cast<int>(QString::fromUtf8(t.data() + start, static_cast<qsizetype>(bytes - start)).size());
      };
      QTextLayout::FormatRange mark;
      mark.start = units(std::max(from, start));
      mark.length = units(std::min(to, end)) - mark.start;
      mark.format.setBackground(palette().brush(group, QPalette::Highlight));
      mark.format.setForeground(palette().brush(group, QPalette::HighlightedText));
      marks.push_back(mark);
    }
    l.layout->draw(&painter, s.at, marks);
  }
  if (!wrap_) {
    QScrollBar* bar = horizontalScrollBar();
    // Only the segments just drawn are measured, so the range follows what is in view and not the
    // longest line of the text.
    bar->setRange(0, std::max(0, static_cast<int>(widest) + 2 * margin - viewport()->width()));
    bar->setPageStep(viewport()->width());
  }
}

// While the view is dirty the bar's range is out of date, so the answer is no until the next
// paint.
bool TranscriptView::at_end() const {
  const QScrollBar* bar = verticalScrollBar();
  return !dirty_ && bar->value() >= bar->maximum();
}

QStringList TranscriptView::shown_lines() const {
  QStringList lines;
  for (const Shown& s : shown_) {
    const std::size_t start = starts_[s.segment];
    lines << QString::fromUtf8(text().data() + start, static_cast<qsizetype>(segment_end(s.segment) - start));
  }
  return lines;
}

void TranscriptView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  changed();
}

void TranscriptView::showEvent(QShowEvent* e) {
  QAbstractScrollArea::showEvent(e);
  changed();
}

void TranscriptView::scrollContentsBy(int, int) {
  // Moving away from the end stops the following of new text, and coming back to it resumes it.
  follow_ = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
  viewport()->update();
}

void TranscriptView::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange || e->type() == QEvent::EnabledChange) {
    forget_layouts();
    changed();
  }
  QAbstractScrollArea::changeEvent(e);
}

// Gives the byte offset nearest to a point of the viewport. A point above the shown segments gives
// the start of the first, one below them the end of the last; before anything is painted it is 0.
std::size_t TranscriptView::offset_at(QPointF pos) {
  index_pending();
  if (shown_.empty()) return 0;
  const Shown* hit = &shown_.front();
  if (pos.y() < hit->at.y()) return starts_[hit->segment];
  for (const Shown& s : shown_)
    if (pos.y() >= s.at.y()) hit = &s;
  Laid& l = laid(hit->segment);
  const std::size_t start = starts_[hit->segment];
  if (pos.y() >= hit->at.y() + l.height) return start + l.length;
  QTextLine row = l.layout->lineAt(0);
  for (int r = 0; r < l.layout->lineCount(); ++r)
    if (pos.y() - hit->at.y() >= l.layout->lineAt(r).y()) row = l.layout->lineAt(r);
  const int unit = row.xToCursor(pos.x() - hit->at.x());
  // xToCursor() counts UTF-16 units, so the text before the cursor is encoded again to count
  // bytes: in "aéb", cursor 2 is byte offset 3.
  return start + static_cast<std::size_t>(l.layout->text().left(unit).toUtf8().size());
}

void TranscriptView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
  // The anchor stays where the press was and the caret follows the mouse; while both are equal
  // nothing is selected.
  anchor_ = caret_ = offset_at(e->position());
  selecting_ = true;
  viewport()->update();
}

void TranscriptView::mouseMoveEvent(QMouseEvent* e) {
  if (!selecting_) return QAbstractScrollArea::mouseMoveEvent(e);
  caret_ = offset_at(e->position());
  viewport()->update();
}

void TranscriptView::mouseReleaseEvent(QMouseEvent* e) {
  if (selecting_ && e->button() == Qt::LeftButton) {
    caret_ = offset_at(e->position());
    selecting_ = false;
    viewport()->update();
    return;
  }
  QAbstractScrollArea::mouseReleaseEvent(e);
}

void TranscriptView::keyPressEvent(QKeyEvent* e) {
  if (e->matches(QKeySequence::Copy)) {
    copy_selection();
  } else if (e->matches(QKeySequence::SelectAll)) {
    select_all();
  } else if (e->matches(QKeySequence::MoveToStartOfDocument)) {
    // A move of the bar comes back through scrollContentsBy(), so going to the start also ends the
    // following and going to the end resumes it.
    verticalScrollBar()->setValue(0);
  } else if (e->matches(QKeySequence::MoveToEndOfDocument)) {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  } else {
    QAbstractScrollArea::keyPressEvent(e);
  }
}

void TranscriptView::select_all() {
  anchor_ = 0;
  // size_ includes bytes not indexed yet, so text that arrived since the last paint is selected
  // too.
  caret_ = size_;
  viewport()->update();
}

// The menu a read-only text box offers: copy what is selected, select everything.
void TranscriptView::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  QAction* copy = menu.addAction(tr("&Copy"), this, [this] { copy_selection(); });
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(anchor_ != caret_);
  menu.addSeparator();
  menu.addAction(tr("Select All"), this, [this] { select_all(); })->setShortcut(QKeySequence::SelectAll);
  // Returns only when the menu has closed, which is why the menu can live on the stack.
  menu.exec(e->globalPos());
}

std::string TranscriptView::selected_text() const {
  // The end is limited to the text's present size, since the unit may have shortened it before
  // telling the view.
  const std::size_t from = std::min(anchor_, caret_), to = std::min(std::max(anchor_, caret_), text().size());
  return from < to ? text().substr(from, to - from) : std::string();
}

void TranscriptView::copy_selection() const {
  std::string selected = selected_text();
  // An empty selection leaves the clipboard as it was.
  if (!selected.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(selected));
}

}  // namespace rt::qt
