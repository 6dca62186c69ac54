#include "ui/fitted_text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace qz7rv {

namespace {

// `base`, narrowed so that text takes at most `available` pixels if it can.
QFont FittedFont(const QFont& base, const QString& text, int available) {
  QFont f = base;
  const int needed = QFontMetrics(base).horizontalAdvance(text);
  if (needed > available && needed > 0) {
    f.setStretch(std::max(kNarrowestStretch, 100 * std::max(available, 0) / needed));
    // Rounding in the narrowed face may leave it a pixel too wide: one step more.
    while (f.stretch() > kNarrowestStretch && QFontMetrics(f).horizontalAdvance(text) > available) {
      f.setStretch(f.stretch() - 1);
    }
  }
  return f;
}

}  // namespace

int LineEditTextWidth(const QLineEdit* edit) {
  // The contents rectangle as the edit lays itself out (its own style option).
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->rect();
  option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  if (edit->isReadOnly()) option.state |= QStyle::State_ReadOnly;
  const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  const QMargins m = edit->textMargins();
  constexpr int kEditMargin = 2;  // QLineEdit keeps this much clear on either side
  return contents.width() - m.left() - m.right() - 2 * kEditMargin;
}

void SetFittedText(QLineEdit* edit, const QFont& base, const QString& text) {
  const QFont f = FittedFont(base, text, LineEditTextWidth(edit));
  if (edit->font() != f) edit->setFont(f);
  edit->setText(text);
  edit->setCursorPosition(0);  // what does not fit is cut at the end, never the sign at the front
  if (edit->toolTip() != text) edit->setToolTip(text);
}

void SetFittedText(QLabel* label, const QFont& base, const QString& text) {
  const int available = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
  const QFont f = FittedFont(base, text, available);
  if (label->font() != f) label->setFont(f);
  label->setText(text);
  if (label->toolTip() != text) label->setToolTip(text);
}

}  // namespace qz7rv
