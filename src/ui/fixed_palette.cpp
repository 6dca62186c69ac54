/*
 * Builds the one light palette that the fixed layout uses, whatever the desktop's theme, and lets
 * a single role of a widget's palette be changed. FixedLightPalette sets every role for the
 * active, inactive and disabled groups, so no colour of the theme shows through.
 */
#include "ui/fixed_palette.h"

#include <QWidget>

namespace qz7rv {

QColor FixedWindowColour() { return QColor(240, 240, 240); }

QPalette FixedLightPalette() {
  const QColor window = FixedWindowColour();
  const QColor text(0, 0, 0);
  const QColor disabledText(120, 120, 120);
  // The constructor only seeds the palette; the loop below sets every role it uses explicitly.
  QPalette p(window, window);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::Button, window);
    // Disabled text boxes take the window's grey, so they read as part of the window.
    p.setColor(group, QPalette::Base, disabled ? window : QColor(255, 255, 255));
    p.setColor(group, QPalette::AlternateBase, QColor(245, 245, 245));
    p.setColor(group, QPalette::WindowText, disabled ? disabledText : text);
    p.setColor(group, QPalette::Text, disabled ? disabledText : text);
    p.setColor(group, QPalette::ButtonText, disabled ? disabledText : text);
    p.setColor(group, QPalette::PlaceholderText, QColor(128, 128, 128));
    p.setColor(group, QPalette::BrightText, QColor(255, 255, 255));
    p.setColor(group, QPalette::Light, QColor(255, 255, 255));
    p.setColor(group, QPalette::Midlight, QColor(227, 227, 227));
    p.setColor(group, QPalette::Mid, QColor(160, 160, 160));
    p.setColor(group, QPalette::Dark, QColor(160, 160, 160));
    p.setColor(group, QPalette::Shadow, QColor(105, 105, 105));
    p.setColor(group, QPalette::Highlight, disabled ? QColor(204, 204, 204) : QColor(0, 120, 215));
    p.setColor(group, QPalette::HighlightedText, disabled ? disabledText : QColor(255, 255, 255));
    p.setColor(group, QPalette::Link, QColor(0, 0, 255));
    p.setColor(group, QPalette::LinkVisited, QColor(128, 0, 128));
    p.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 220));
    p.setColor(group, QPalette::ToolTipText, text);
  }
  return p;
}

void SetPaletteColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
  // palette() hands back a copy, so the changed copy has to be set back; setColor without a group
  // changes the role in every group.
  QPalette p = widget->palette();
  p.setColor(role, colour);
  widget->setPalette(p);
}

}  // namespace qz7rv
