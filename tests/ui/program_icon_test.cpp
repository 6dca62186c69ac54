// The icon: one drawing for the window, the Info picture and the installed PNGs.
#include <QIcon>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "ui/info_dialog.h"

namespace qz7rv {
namespace {

// The largest difference of one colour or alpha component between two
// images of the same size.
int LargestDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  int largest = 0;
  for (int row = 0; row < x.height(); ++row) {
    for (int col = 0; col < x.width(); ++col) {
      const QRgb p = x.pixel(col, row);
      const QRgb q = y.pixel(col, row);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  }
  return largest;
}

// The rows and columns that hold anything drawn.
QRect DrawnArea(const QImage& image) {
  QRect area;
  for (int row = 0; row < image.height(); ++row) {
    for (int col = 0; col < image.width(); ++col) {
      if (qAlpha(image.pixel(col, row)) > 0) area |= QRect(col, row, 1, 1);
    }
  }
  return area;
}

TEST(ProgramIcon, DrawingIsBuiltInAndCentred) {
  for (int size : {48, 256}) {
    SCOPED_TRACE(size);
    const QImage icon = RenderProgramIcon(size);
    const QRect drawn = DrawnArea(icon);
    ASSERT_FALSE(drawn.isEmpty()) << "the drawing is not in the program's resources";
    EXPECT_NEAR(drawn.center().x(), size / 2.0, size * 0.03);
    EXPECT_NEAR(drawn.center().y(), size / 2.0, size * 0.03);
    EXPECT_GT(drawn.width(), size * 0.9);
    // The window's icon is that drawing.
    EXPECT_LE(LargestDifference(ProgramIcon().pixmap(size, size).toImage(), icon), 1);
  }
}

TEST(ProgramIcon, InstalledPngsAreTheWindowsDrawing) {
  for (int size : {48, 256}) {
    SCOPED_TRACE(size);
    const QString path = QString(QZ7RV_SOURCE_DIR "/data/icons/qz7rv-decoder-%1.png").arg(size);
    const QImage installed(path);
    ASSERT_EQ(installed.size(), QSize(size, size)) << path.toStdString();
    EXPECT_LE(LargestDifference(installed, RenderProgramIcon(size)), 2)
        << path.toStdString() << " is not the drawing: cmake --build build --target icon_pngs";
  }
}

}  // namespace
}  // namespace qz7rv
