#include "ui/fitted_text.h"

#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

#include <algorithm>
#include <optional>

namespace qz7rv {

namespace {

struct Fitted {
  QFont font;
  QString text;
};

// `base`, narrowed so that text takes at most `available` pixels if it can.
QFont NarrowedFont(const QFont& base, const QString& text, int available) {
  QFont f = base;
  const int needed = QFontMetrics(base).horizontalAdvance(text);
  if (needed > available && needed > 0) {
    f.setStretch(std::max(kNarrowestCounterStretch, 100 * std::max(available, 0) / needed));
    // Rounding in the narrowed face may leave it a pixel too wide: one step more.
    while (f.stretch() > kNarrowestCounterStretch && QFontMetrics(f).horizontalAdvance(text) > available) {
      f.setStretch(f.stretch() - 1);
    }
  }
  return f;
}

// The text in its font, when it fits as it is (or, where allowed, narrowed).
std::optional<Fitted> FitText(const QFont& base, const QString& text, int available, Narrowing narrowing) {
  if (QFontMetrics(base).horizontalAdvance(text) <= available) return Fitted{base, text};
  if (narrowing == Narrowing::Never) return std::nullopt;
  const QFont f = NarrowedFont(base, text, available);
  if (QFontMetrics(f).horizontalAdvance(text) <= available) return Fitted{f, text};
  return std::nullopt;
}

// The first form that fits; or the last form, cut with "…".
Fitted FitFirstForm(const QFont& base, const QStringList& forms, int available, Narrowing narrowing) {
  for (const QString& form : forms) {
    if (auto fitted = FitText(base, form, available, narrowing)) return *fitted;
  }
  const QString last = forms.isEmpty() ? QString() : forms.back();
  return {base, QFontMetrics(base).elidedText(last, Qt::ElideRight, std::max(available, 0))};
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

void SetToolTipNow(QWidget* widget, const QString& text) {
  const QString before = widget->toolTip();
  if (before == text) return;
  widget->setToolTip(text);
  // The tooltip on screen is this widget's when it shows its text and the
  // pointer rests on the widget.
  if (!QToolTip::isVisible() || QToolTip::text() != before) return;
  const QPoint pointer = QCursor::pos();
  if (!widget->rect().contains(widget->mapFromGlobal(pointer))) return;
  if (text.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(pointer, text, widget);
  }
}

namespace {

void Show(QLineEdit* edit, const Fitted& fitted, const QString& whole) {
  if (edit->font() != fitted.font) edit->setFont(fitted.font);
  edit->setText(fitted.text);
  edit->setCursorPosition(0);  // shown from its first character, the sign first
  SetToolTipNow(edit, whole);
}

}  // namespace

void SetFittedText(QLineEdit* edit, const QFont& base, const QStringList& forms, Narrowing narrowing) {
  Show(edit, FitFirstForm(base, forms, LineEditTextWidth(edit), narrowing), forms.isEmpty() ? QString() : forms.front());
}

void SetFittedText(QLineEdit* edit, const QFont& base, const QString& text,
                   const std::function<QStringList()>& forms, Narrowing narrowing) {
  const int available = LineEditTextWidth(edit);
  if (auto fitted = FitText(base, text, available, Narrowing::Never)) {
    Show(edit, *fitted, text);
    return;
  }
  Show(edit, FitFirstForm(base, forms(), available, narrowing), text);
}

void SetFittedText(QLineEdit* edit, const QFont& base, const QString& text) {
  SetFittedText(edit, base, QStringList{text});
}

void SetFittedText(QLabel* label, const QFont& base, const QString& text, const QStringList& shorterForms) {
  QStringList forms{text};
  forms << shorterForms;
  const int available = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
  const Fitted fitted = FitFirstForm(base, forms, available, Narrowing::Never);
  if (label->font() != fitted.font) label->setFont(fitted.font);
  label->setText(fitted.text);
  SetToolTipNow(label, text);
}

}  // namespace qz7rv
