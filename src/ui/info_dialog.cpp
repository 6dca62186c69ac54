#include "ui/info_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

namespace qz7rv {

namespace {

// A cube satellite with two solar wings and a whip antenna over an arc of the
// Earth, in a square of side `size`.
void DrawSatellite(QPainter& p, int size, bool withEarth) {
  const double s = size / 100.0;
  p.setRenderHint(QPainter::Antialiasing, true);
  if (withEarth) {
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
  // Wings.
  p.setPen(QPen(QColor(160, 170, 190), 0.8 * s));
  p.drawLine(QPointF(26 * s, 44 * s), QPointF(38 * s, 44 * s));
  p.drawLine(QPointF(62 * s, 44 * s), QPointF(74 * s, 44 * s));
  for (double x0 : {4.0, 74.0}) {
    p.setBrush(QColor(30, 60, 150));
    p.setPen(QPen(QColor(190, 200, 220), 0.8 * s));
    p.drawRect(QRectF(x0 * s, 36 * s, 22 * s, 16 * s));
    p.setPen(QPen(QColor(120, 150, 220), 0.5 * s));
    for (int k = 1; k < 4; ++k) p.drawLine(QPointF((x0 + 5.5 * k) * s, 36 * s), QPointF((x0 + 5.5 * k) * s, 52 * s));
    p.drawLine(QPointF(x0 * s, 44 * s), QPointF((x0 + 22) * s, 44 * s));
  }
  // Body.
  QLinearGradient body(QPointF(38 * s, 32 * s), QPointF(62 * s, 56 * s));
  body.setColorAt(0, QColor(235, 235, 240));
  body.setColorAt(1, QColor(150, 150, 165));
  p.setBrush(body);
  p.setPen(QPen(QColor(90, 90, 100), 0.8 * s));
  p.drawRect(QRectF(38 * s, 32 * s, 24 * s, 24 * s));
  p.setBrush(QColor(210, 170, 60));
  p.drawRect(QRectF(44 * s, 38 * s, 12 * s, 12 * s));
  // Antenna.
  p.setPen(QPen(QColor(220, 220, 225), 1.0 * s));
  p.drawLine(QPointF(50 * s, 32 * s), QPointF(50 * s, 14 * s));
  p.setBrush(QColor(220, 60, 60));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(50 * s, 13 * s), 1.8 * s, 1.8 * s);
}

class SatellitePicture : public QWidget {
 public:
  explicit SatellitePicture(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    DrawSatellite(p, std::min(width(), height()), true);
  }
};

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    DrawSatellite(p, size, false);
    icon.addPixmap(pm);
  }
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
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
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
