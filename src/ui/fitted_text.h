#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QLineEdit;

namespace qz7rv {

// Narrowest a fitted text gets, in percent of the font's normal width.
inline constexpr int kNarrowestStretch = 60;

// Shows a text whole in a widget narrower than it: from its first character,
// in `base` narrowed (down to kNarrowestStretch percent) until it fits, with
// the whole text as tooltip. A text that fits keeps `base` as it is.
void SetFittedText(QLineEdit* edit, const QFont& base, const QString& text);
void SetFittedText(QLabel* label, const QFont& base, const QString& text);

// Pixels a line edit has for its text: its width less frame, text margins and
// the edit's own margins.
int LineEditTextWidth(const QLineEdit* edit);

}  // namespace qz7rv
