#pragma once

#include <QIcon>
#include <QImage>
#include <QWidget>

#include "program_version.h"

class QLabel;
class QPushButton;
class QPainter;
class QRectF;

namespace qz7rv {

inline constexpr const char* kProgramDate = "26 August 2016";

// The program's icon, a small satellite: the drawing data/icons/qz7rv-decoder.svg,
// built into the program. The installed icons are the same file and PNGs of it.
inline constexpr const char* kProgramIconResource = ":/icons/qz7rv-decoder.svg";

// Draws the icon into target (a square) on painter.
void DrawProgramIcon(QPainter& painter, const QRectF& target);
// The icon as a size x size image on a transparent ground.
QImage RenderProgramIcon(int size);
// The icon at the sizes window frames and task bars ask for.
QIcon ProgramIcon();

// The modeless Info window: picture, program name, version line and the
// warranty disclaimer on a white 528 x 300 client area, with a "Close" button;
// Escape closes it too. It does not keep the program running on its own.
class InfoDialog : public QWidget {
  Q_OBJECT
 public:
  explicit InfoDialog(QWidget* parent = nullptr);

  QLabel* versionLabel() const { return version_; }
  QLabel* disclaimerLabel() const { return disclaimer_; }
  QPushButton* closeButton() const { return close_; }

  static constexpr int kClientWidth = 528;
  static constexpr int kClientHeight = 300;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* version_;
  QLabel* disclaimer_;
  QPushButton* close_;
};

}  // namespace qz7rv
