#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace qz7rv {

// The colours of the windows' fixed layout: light grey window and buttons,
// white text boxes, and dark text on all of them, whatever the desktop's
// theme. The layout fixes its backgrounds, so its text must be fixed too: a
// dark theme's light text would vanish on them.
QPalette FixedLightPalette();
// Its window's light grey, for a box that is to look like part of the window.
QColor FixedWindowColour();

// One colour of a widget's palette.
void SetPaletteColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);

}  // namespace qz7rv
