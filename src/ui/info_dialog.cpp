#include "ui/info_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSvgRenderer>

#include "ui/fixed_palette.h"

namespace qz7rv {

namespace {

// The night sky and an arc of the Earth behind the satellite in the Info
// picture, in a square of side `size`.
void DrawSkyAndEarth(QPainter& p, int size) {
  const double s = size / 100.0;
  p.setRenderHint(QPainter::Antialiasing, true);
  QRadialGradient sky(QPointF(50 * s, 50 * s), 70 * s);
  sky.setColorAt(0, QColor(24, 34, 80));
  sky.setColorAt(1, QColor(6, 10, 30));
  p.fillRect(QRectF(0, 0, size, size), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 180));
  for (const QPointF pt : {QPointF(12, 10), QPointF(80, 14), QPointF(64, 6), QPointF(22, 40), QPointF(90, 44),
                           QPointF(40, 18), QPointF(8, 62), QPointF(74, 34)}) {
    p.drawEllipse(QPointF(pt.x() * s, pt.y() * s), 0.7 * s, 0.7 * s);
  }
  QLinearGradient sea(QPointF(0, 70 * s), QPointF(0, 100 * s));
  sea.setColorAt(0, QColor(70, 140, 220));
  sea.setColorAt(1, QColor(20, 60, 140));
  p.setBrush(sea);
  p.drawEllipse(QPointF(50 * s, 190 * s), 110 * s, 112 * s);
  p.setBrush(QColor(70, 150, 80));
  QPainterPath land;
  land.moveTo(18 * s, 100 * s);
  land.cubicTo(24 * s, 86 * s, 40 * s, 84 * s, 46 * s, 92 * s);
  land.cubicTo(52 * s, 98 * s, 60 * s, 88 * s, 70 * s, 90 * s);
  land.lineTo(74 * s, 100 * s);
  land.closeSubpath();
  p.drawPath(land);
}

// How far down the icon drawing moves the satellite to centre it, as a part
// of the square's side (translate(0 16) on a 100-unit square).
constexpr double kIconCentringDrop = 0.16;

class SatellitePicture : public QWidget {
 public:
  explicit SatellitePicture(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int size = std::min(width(), height());
    DrawSkyAndEarth(p, size);
    // The satellite sits above the Earth: raised again by what the icon
    // drawing lowers it to centre it in its own square.
    DrawProgramIcon(p, QRectF(0, -size * kIconCentringDrop, size, size));
  }
};

}  // namespace

void DrawProgramIcon(QPainter& painter, const QRectF& target) {
  QSvgRenderer drawing(QString::fromLatin1(kProgramIconResource));
  painter.setRenderHint(QPainter::Antialiasing, true);
  drawing.render(&painter, target);
}

QImage RenderProgramIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  DrawProgramIcon(p, QRectF(0, 0, size, size));
  return image;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 256}) icon.addPixmap(QPixmap::fromImage(RenderProgramIcon(size)));
  return icon;
}

InfoDialog::InfoDialog(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("InfoDialog");
  // Closing the main window ends the program even while this window is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle("Info");
  setWindowIcon(ProgramIcon());
  setFixedSize(kClientWidth, kClientHeight);
  // White, with dark text and light buttons in every desktop theme.
  QPalette pal = FixedLightPalette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);

  auto* picture = new SatellitePicture(this);
  picture->setObjectName("Picture1");
  picture->setGeometry(16, 16, 160, 160);

  QFont titleFont = font();
  titleFont.setFamilies({"Arial", "Liberation Sans"});
  titleFont.setPointSizeF(14);
  titleFont.setBold(true);
  auto* title = new QLabel("QZ7RV Telemetry Decoder", this);
  title->setObjectName("TitleLabel");
  title->setFont(titleFont);
  title->setGeometry(196, 24, 316, 28);

  QFont textFont = font();
  textFont.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans"});
  textFont.setPointSizeF(8.25);

  // Joined as the version line always reads: four blanks before the bracket.
  version_ = new QLabel(QString("Version ") + kProgramVersion + "    (" + kProgramDate + ")", this);
  version_->setObjectName("VersionLabel");
  version_->setFont(textFont);
  version_->setGeometry(196, 58, 316, 18);

  auto* about = new QLabel(
      "Decodes the telemetry downlink of the satellite QZ7RV from recorded KISS files, "
      "server logs and a live KISS server, charts its 13 channels and writes CSV and TLM files.",
      this);
  about->setObjectName("AboutLabel");
  about->setFont(textFont);
  about->setWordWrap(true);
  about->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  about->setGeometry(196, 88, 316, 80);

  disclaimer_ = new QLabel(
      "THIS PROGRAM IS PROVIDED AS IS, WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED. "
      "THE AUTHOR ACCEPTS NO LIABILITY FOR ANY DAMAGE OR LOSS ARISING FROM ITS USE. "
      "DECODED VALUES MAY BE INCOMPLETE OR WRONG: CHECK THEM BEFORE YOU RELY ON THEM.",
      this);
  disclaimer_->setObjectName("DisclaimerLabel");
  QFont small = textFont;
  small.setPointSizeF(7.5);
  disclaimer_->setFont(small);
  disclaimer_->setWordWrap(true);
  disclaimer_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  disclaimer_->setGeometry(16, 196, 496, 64);

  close_ = new QPushButton("Close", this);
  close_->setObjectName("CloseButton");
  close_->setFont(textFont);
  close_->setGeometry(kClientWidth - 16 - 75, kClientHeight - 12 - 23, 75, 23);
  close_->setAutoDefault(true);
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
}

void InfoDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void InfoDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  close_->setFocus(Qt::ActiveWindowFocusReason);  // Enter or Space closes it as well
}

}  // namespace qz7rv
