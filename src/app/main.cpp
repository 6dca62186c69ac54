#include <QApplication>

#include "model/telemetry.h"
#include "ui/main_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  qz7rv::Session session;
  qz7rv::MainWindow window(session);
  window.show();
  return app.exec();
}
