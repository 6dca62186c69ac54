#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QWidget;

namespace qz7rv {

// Narrowest a fitted text gets, in percent of the font's normal width.
inline constexpr int kNarrowestStretch = 60;

// Shows a text in a widget that may be narrower than it, never cut at its
// end so that it reads as something else. `forms` are the texts the widget
// may show, the whole text first, then shorter forms that still read right
// (a number with fewer significant digits). The first form that fits in
// `base`, or in `base` narrowed down to kNarrowestStretch percent, is shown
// from its first character; the tooltip holds the whole text. Should no form
// fit even so, the last one is shown with "…" where it is cut. A text that
// fits keeps `base` as it is.
void SetFittedText(QLineEdit* edit, const QFont& base, const QStringList& forms);
// The same with the forms asked for only when the whole text does not fit.
void SetFittedText(QLineEdit* edit, const QFont& base, const QString& text,
                   const std::function<QStringList()>& forms);
void SetFittedText(QLineEdit* edit, const QFont& base, const QString& text);
void SetFittedText(QLabel* label, const QFont& base, const QString& text);

// Sets a widget's tooltip. A tooltip of the widget on screen at that moment
// shows the new text at once (and goes when the text is empty), so that it
// never tells of what the widget showed before.
void SetToolTipNow(QWidget* widget, const QString& text);

// Pixels a line edit has for its text: its width less frame, text margins and
// the edit's own margins.
int LineEditTextWidth(const QLineEdit* edit);

}  // namespace qz7rv
