/*
 * Builds a read-only status line from the latest command's texts plus per-kind standing texts.
 * Show merges them without empties or repeats, fits whole texts into the line's width and puts
 * every text in the tooltip, followed by any station state. SetTexts returns a serial, so
 * ClearTexts only removes texts that no later SetTexts has replaced.
 */
#include "ui/status_line_panel.h"

#include <QLineEdit>
#include <QPalette>

#include <algorithm>
#include <vector>

#include "ui/fitted_text.h"
#include "ui/fixed_palette.h"

namespace qz7rv {

namespace {

const QColor kTextGrey(128, 128, 128);
const QString kLeftOut = QStringLiteral("\u2026");
const QString kSeparator = QStringLiteral("; ");

}  // namespace

QString FitWholeTexts(const QStringList& texts, qsizetype givingWay, const QFontMetrics& metrics, int width) {
  const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
  const QString all = texts.join(kSeparator);
  // An empty list returns its empty join here, so indexing below never sees an empty list.
  if (fits(all) || texts.isEmpty()) return all;
  // Clamped so both loops and the fallback index stay within texts.
  givingWay = std::clamp<qsizetype>(givingWay, 0, texts.size());
  // The texts shown whole, and "…" for each run of texts left out.
  std::vector<bool> whole(static_cast<std::size_t>(texts.size()), false);
  const auto render = [&] {
    QStringList parts;
    for (qsizetype i = 0; i < texts.size(); ++i) {
      // Adjacent left-out texts share one "…": with A, B and C and only B whole, this gives "…; B;
      // …".
      if (whole[static_cast<std::size_t>(i)]) {
        parts << texts[i];
      } else if (parts.isEmpty() || parts.back() != kLeftOut) {
        parts << kLeftOut;
      }
    }
    return parts.join(kSeparator);
  };
  // What stays true first, then the command's texts, each where it stands.
  bool anyWhole = false;
  // Greedy: a text stays whole only if the line, with every choice made so far, still fits.
  const auto tryWhole = [&](qsizetype i) {
    whole[static_cast<std::size_t>(i)] = true;
    if (fits(render())) {
      anyWhole = true;
    } else {
      whole[static_cast<std::size_t>(i)] = false;
    }
  };
  // Texts from givingWay on (what stays true) claim space before the command's texts.
  for (qsizetype i = givingWay; i < texts.size(); ++i) tryWhole(i);
  for (qsizetype i = 0; i < givingWay; ++i) tryWhole(i);
  if (!anyWhole) {
    // With no standing texts, givingWay equals the size, so the first command text is used.
    const QString& first = texts[givingWay < texts.size() ? givingWay : 0];
    return metrics.elidedText(first, Qt::ElideMiddle, width);
  }
  return render();
}

StatusLinePanel::StatusLinePanel(QWidget* client, QObject* parent) : QObject(parent) {
  line_ = new QLineEdit(client);
  line_->setObjectName("Text4");
  line_->setReadOnly(true);
  line_->setFocusPolicy(Qt::NoFocus);
  line_->setFrame(false);
  line_->setGeometry(48, 448, 481, 19);
  line_->setAccessibleName("Status");
  QPalette palette = line_->palette();
  palette.setColor(QPalette::Base, FixedWindowColour());
  palette.setColor(QPalette::Text, kTextGrey);
  line_->setPalette(palette);
}

quint64 StatusLinePanel::SetTexts(const QStringList& texts) {
  texts_ = texts;
  Show();
  // Pre-increment, so the first serial handed out is 1.
  return ++textsSerial_;
}

void StatusLinePanel::ClearTexts(quint64 serial) {
  // A later SetTexts has moved the serial on, so a stale clear does nothing.
  if (serial == textsSerial_) SetTexts({});
}

void StatusLinePanel::SetStanding(Standing kind, const QStringList& texts) {
  QStringList& standing = standing_[static_cast<std::size_t>(kind)];
  // An unchanged list skips the redraw and the changed signal.
  if (standing == texts) return;
  standing = texts;
  Show();
}

void StatusLinePanel::SetStationState(const QString& state) {
  stationState_ = state;
  if (state.isEmpty()) {
    SetToolTipNow(line_, toolTip_);
  } else {
    SetToolTipNow(line_, toolTip_.isEmpty() ? state : toolTip_ + QStringLiteral("\n\n") + state);
  }
}

void StatusLinePanel::Show() {
  QStringList all = texts_;
  for (const QStringList& standing : standing_) {
    for (const QString& text : standing) {
      if (!text.isEmpty() && !all.contains(text)) all << text;
    }
  }
  // text_ keeps the full join, not the fitted text.
  text_ = all.join(kSeparator);
  // The command's texts give way before what stays true.
  line_->setText(FitWholeTexts(all, texts_.size(), QFontMetrics(line_->font()), LineEditTextWidth(line_)));
  line_->setCursorPosition(0);
  toolTip_ = all.join('\n');
  // Reapplied because toolTip_ has just changed and the station state must follow it.
  SetStationState(stationState_);
  emit changed();
}

}  // namespace qz7rv
