// A bare Qt window of the login window's size: shown, then the process ends.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstdlib>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.resize(243, 360);
  QLabel label("ZOLVA", &w);
  w.show();
  QTimer::singleShot(0, [] { std::_Exit(0); });
  return app.exec();
}
