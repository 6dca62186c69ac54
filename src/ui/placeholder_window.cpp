/*
 * Builds a main window titled with the program's name, showing that same name centred, at 710 x
 * 477.
 */
#include "ui/placeholder_window.h"

#include <QLabel>

namespace qz7rv {

PlaceholderWindow::PlaceholderWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("QZ7RV Telemetry Decoder");
  auto* label = new QLabel("QZ7RV Telemetry Decoder", this);
  label->setAlignment(Qt::AlignCenter);
  setCentralWidget(label);
  resize(710, 477);
}

}  // namespace qz7rv
