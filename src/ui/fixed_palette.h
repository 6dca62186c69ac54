#pragma once

#include <QPalette>

namespace qz7rv {

// The colours of the windows' fixed layout: light grey window and buttons,
// white text boxes, and dark text on all of them, whatever the desktop's
// theme. The layout fixes its backgrounds, so its text must be fixed too: a
// dark theme's light text would vanish on them.
QPalette FixedLightPalette();

}  // namespace qz7rv
