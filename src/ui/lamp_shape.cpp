/*
 * Paints the lamp as a rectangle filled with the set colour and a dark grey border, repainting
 * only when the colour changes.
 */
#include "ui/lamp_shape.h"

#include <QPainter>

namespace qz7rv {

// Opaque, since paintEvent fills every pixel itself.
LampShape::LampShape(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void LampShape::setFillColor(const QColor& colour) {
  if (colour == fill_) return;
  fill_ = colour;
  update();
}

void LampShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), fill_);
  p.setPen(QColor(64, 64, 64));
  // Shrunk by one pixel so the right and bottom border lines stay inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace qz7rv
