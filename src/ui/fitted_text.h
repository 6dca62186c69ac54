#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QWidget;

namespace qz7rv {

// Shows a text in a widget that may be narrower than it, never cut at its
// end so that it reads as something else, and never in narrowed glyphs.
// `forms` are the texts the widget may show, the whole text first, then
// shorter forms that still read right (a number with fewer significant
// digits). The first form that fits in `base` is shown from its first
// character; the tooltip holds the whole text. Should no form fit, the last
// one is shown with "…" where it is cut.
//
// Narrowing::Slightly lets a form fit in `base` narrowed down to
// kNarrowestCounterStretch percent, for texts without decimal points or signs
// whose forms cannot get shorter (the frame counter).
enum class Narrowing { Never, Slightly };
inline constexpr int kNarrowestCounterStretch = 80;
void SetFittedText(QLineEdit* edit, const QFont& base, const QStringList& forms, Narrowing narrowing = Narrowing::Never);
// The same with the forms asked for only when the whole text does not fit.
void SetFittedText(QLineEdit* edit, const QFont& base, const QString& text,
                   const std::function<QStringList()>& forms, Narrowing narrowing = Narrowing::Never);
void SetFittedText(QLineEdit* edit, const QFont& base, const QString& text);
// A label's text, or the first of its shorter forms that fits.
void SetFittedText(QLabel* label, const QFont& base, const QString& text, const QStringList& shorterForms = {});

// Sets a widget's tooltip. A tooltip of the widget on screen at that moment
// shows the new text at once (and goes when the text is empty), so that it
// never tells of what the widget showed before.
void SetToolTipNow(QWidget* widget, const QString& text);

// Pixels a line edit has for its text: its width less frame, text margins and
// the edit's own margins.
int LineEditTextWidth(const QLineEdit* edit);

}  // namespace qz7rv
