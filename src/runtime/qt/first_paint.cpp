#include "runtime/qt/first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace rt::qt {
namespace {

class FirstPaint : public QObject {
 public:
  explicit FirstPaint(std::function<void()> fn) : fn_(std::move(fn)) {}

  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      // Any widget of a shown window: a window covered by its children gets no paint of its own.
      auto* widget = qobject_cast<QWidget*>(target);
      if (widget && widget->window()->isVisible()) {
        seen_ = true;
        // Queued: runs once this paint has been flushed to the screen.
        QTimer::singleShot(0, this, [this] {
          qApp->removeEventFilter(this);
          auto fn = std::move(fn_);
          deleteLater();
          fn();
        });
      }
    }
    return false;
  }

 private:
  std::function<void()> fn_;
  bool seen_ = false;
};

}  // namespace

void on_first_paint(std::function<void()> fn) { qApp->installEventFilter(new FirstPaint(std::move(fn))); }

}  // namespace rt::qt
