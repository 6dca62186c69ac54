// Renders the PNG icons that are installed beside the drawing, from the same
// drawing the window uses: `cmake --build build --target icon_pngs` writes
// qz7rv-decoder-48.png and qz7rv-decoder-256.png into this directory. Run it
// after every change of qz7rv-decoder.svg and commit the PNGs with it.
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdio>

#include "ui/info_dialog.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString directory = QString::fromLocal8Bit(argv[1]);
  for (int size : {48, 256}) {
    const QString path = QString("%1/qz7rv-decoder-%2.png").arg(directory).arg(size);
    if (!qz7rv::RenderProgramIcon(size).save(path, "PNG")) {
      std::fprintf(stderr, "%s could not be written\n", qPrintable(path));
      return 1;
    }
    std::printf("%s\n", qPrintable(path));
  }
  return 0;
}
