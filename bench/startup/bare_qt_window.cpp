// A bare Qt window of the login window's size: the process ends just after its
// first paint, as the client does under ZOLVA_EXIT_AT_FIRST_PAINT.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstdlib>

namespace {

class ExitAfterFirstPaint : public QObject {
 public:
  bool eventFilter(QObject* target, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(target);
    if (event->type() == QEvent::Paint && widget && widget->window()->isVisible() && !seen_) {
      seen_ = true;
      QTimer::singleShot(0, [] { std::_Exit(0); });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ExitAfterFirstPaint filter;
  app.installEventFilter(&filter);
  QWidget w;
  w.resize(243, 360);
  QLabel label("ZOLVA", &w);
  w.show();
  return app.exec();
}
