#pragma once

#include <QFontMetrics>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

class QLineEdit;
class QWidget;

namespace qz7rv {

// The status line at the foot of the window: the latest command's texts,
// followed by what stays true while it does (standing states). The line
// shows whole texts only: one that does not fit is left to the tooltip and
// marked by "…" where it stands, the command's texts before what stays true. The tooltip holds every text, one a line,
// and after them the station's state while live reception runs.
class StatusLinePanel : public QObject {
  Q_OBJECT
 public:
  // What stays true, in the order the line tells it.
  enum class Standing { StoreFull, CaptureProblem, Sharing, Config, Count };

  // The line edit is made on `client`, where the window's layout puts it.
  StatusLinePanel(QWidget* client, QObject* parent);

  QLineEdit* line() const { return line_; }

  // The latest command's texts (one or several problems of one command);
  // returns their number for ClearTexts.
  quint64 SetTexts(const QStringList& texts);
  // The texts of that SetTexts go, unless others have taken their place.
  void ClearTexts(quint64 serial);
  // What is true now of one kind; empty once it is true no longer.
  void SetStanding(Standing kind, const QStringList& texts);
  const QStringList& standing(Standing kind) const { return standing_[static_cast<std::size_t>(kind)]; }
  // The station's state for the tooltip; empty while there is none.
  void SetStationState(const QString& state);

  // The whole line: the texts and what stays true, joined by "; ".
  QString text() const { return text_; }

 signals:
  void changed();

 private:
  void Show();

  QLineEdit* line_ = nullptr;
  QStringList texts_;
  quint64 textsSerial_ = 0;
  std::array<QStringList, static_cast<std::size_t>(Standing::Count)> standing_;
  QString stationState_;
  QString text_;
  QString toolTip_;  // every text, one a line, before the station's state
};

// The texts joined by "; " as they fit in `width`: each text whole, or left
// out with "…" in its place. The first `givingWay` texts are left out before
// the others. Should none fit whole, the first of the others (or the first
// text) is shown with "…" in its middle, so that its start and end show.
QString FitWholeTexts(const QStringList& texts, qsizetype givingWay, const QFontMetrics& metrics, int width);

}  // namespace qz7rv
