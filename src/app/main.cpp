#include <QApplication>

#include "ui/placeholder_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  qz7rv::PlaceholderWindow window;
  window.show();
  return app.exec();
}
