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

struct Fitted {
  QFont font;
  QString text;
};

// The text in its font, when it fits as it is or narrowed.
std::optional<Fitted> FitText(const QFont& base, const QString& text, int available) {
  if (QFontMetrics(base).horizontalAdvance(text) <= available) return Fitted{base, text};  // the common case
  const QFont f = FittedFont(base, text, available);
  if (QFontMetrics(f).horizontalAdvance(text) <= available) return Fitted{f, text};
  return std::nullopt;
}

// The first form that fits, in its font; or the last form, cut with "…".
Fitted FitFirstForm(const QFont& base, const QStringList& forms, int available) {
  for (const QString& form : forms) {
    if (auto fitted = FitText(base, form, available)) return *fitted;
  }
  const QString last = forms.isEmpty() ? QString() : forms.back();
  const QFont f = FittedFont(base, last, available);
  return {f, QFontMetrics(f).elidedText(last, Qt::ElideRight, std::max(available, 0))};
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

void SetFittedText(QLineEdit* edit, const QFont& base, const QStringList& forms) {
  Show(edit, FitFirstForm(base, forms, LineEditTextWidth(edit)), forms.isEmpty() ? QString() : forms.front());
}

void SetFittedText(QLineEdit* edit, const QFont& base, const QString& text,
                   const std::function<QStringList()>& forms) {
  const int available = LineEditTextWidth(edit);
  if (auto fitted = FitText(base, text, available)) {
    Show(edit, *fitted, text);
    return;
  }
  Show(edit, FitFirstForm(base, forms(), available), text);
}

void SetFittedText(QLineEdit* edit, const QFont& base, const QString& text) {
  SetFittedText(edit, base, QStringList{text});
}

void SetFittedText(QLabel* label, const QFont& base, const QString& text) {
  const int available = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
  const Fitted fitted = FitFirstForm(base, {text}, available);
  if (label->font() != fitted.font) label->setFont(fitted.font);
  label->setText(fitted.text);
  SetToolTipNow(label, text);
}

}  // namespace qz7rv
