#pragma once

#include <QFont>
#include <QObject>
#include <QString>

#include "model/telemetry.h"

class QCheckBox;
class QGroupBox;
class QWidget;

namespace qz7rv {

class TelemetryChart;

// The chart panel: the chart frame with its caption, the chart of the chosen
// channel and the bar/line switch "B" over its lower right corner.
class ChartPanel : public QObject {
  Q_OBJECT
 public:
  // The widgets are made on `client`, where the window's layout puts them;
  // the caption in `captionFont`, axes and "B" in `textFont`.
  ChartPanel(QWidget* client, const QFont& captionFont, const QFont& textFont, QObject* parent);

  QGroupBox* frame() const { return frame_; }         // chart frame
  TelemetryChart* chart() const { return chart_; }    // chart
  QCheckBox* barsBox() const { return barsBox_; }     // "B": bars when checked

  // The chart frame's caption.
  void SetTitle(const QString& title);
  // Loads the chart with channel c over every stored frame (bars while "B" is ticked).
  void Plot(const Session& session, int channel);

 private:
  QGroupBox* frame_ = nullptr;
  TelemetryChart* chart_ = nullptr;
  QCheckBox* barsBox_ = nullptr;
};

}  // namespace qz7rv
