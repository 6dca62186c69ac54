#pragma once

#include <QString>
#include <qcustomplot.h>

#include <string>
#include <vector>

#include "model/telemetry.h"

namespace qz7rv {

class DenseBars;
class RowLabelTicker;

// Row label of a stored frame: an empty stamp gives the frame number; a stamp
// with "UTC" gives the 5 characters that start 13 before it (HH:MM for a stamp
// ending in "HH:MM:SS.mmm UTC"). A stamp without "UTC", or with "UTC" in its
// first 13 characters, has no such characters and gives the frame number too.
std::string ChartRowLabel(const std::string& timeStamp, int frameNumber);

// One channel over all stored frames: one row per frame, as bars or as a line,
// each row labelled under the key axis. The rows are a snapshot of the store
// taken by Load; frames stored later appear at the next Load.
class TelemetryChart : public QCustomPlot {
  Q_OBJECT
 public:
  explicit TelemetryChart(QWidget* parent = nullptr);

  // Loads the chart in full with channel `channel` of frames 1..session.FrameCount
  // and queues a replot. Nothing is kept from the previous load.
  void Load(const Session& session, int channel, bool bars);

  // The widget's font and the axes' tick label fonts (the axes keep the font
  // they were made with otherwise).
  void setChartFont(const QFont& font);

  // Keeps the row labels clear of a widget lying over the chart's lower
  // right corner: the key axis moves up until its labels end above it.
  void setBottomCornerClearance(int height) {
    bottomClearance_ = height;
    UpdateMargins();
  }

  int rowCount() const { return static_cast<int>(values_.size()); }
  bool isBarChart() const { return bars_; }
  // Row r counts from 1, as frames do.
  double rowValue(int r) const { return values_[static_cast<std::size_t>(r - 1)]; }
  // The row's value as the user's locale writes it (the value field's text).
  QString cellText(int r) const;
  QString rowLabel(int r) const;
  // Rows that carry a visible label with the current tick spacing.
  QVector<double> labelledRows();

  // ---- live frames ----
  // Brings the chart up to the store without reloading it: the frames stored
  // since the last Load or Append become new rows of the loaded channel, and
  // a replot is queued. Falls back to a full Load when the store was reset
  // (fewer frames than rows) or the rows' drawing changes with their number
  // (bars narrowing to a pixel); does nothing before the first Load.
  void Append(const Session& session);
  // The channel of the last Load, or -1 before any.
  int channel() const { return channel_; }

 private:
  void UpdateMargins();

  QCPBars* barsPlot_;
  QCPGraph* linePlot_;
  DenseBars* denseBarsPlot_;  // bars narrower than a pixel: per pixel column the span of its rows' bars
  QSharedPointer<RowLabelTicker> ticker_;
  std::vector<double> values_;
  std::vector<std::string> labels_;  // code-page bytes, at most 5 each
  bool bars_ = true;
  int bottomClearance_ = 0;
  int widestLabel_ = 0;  // pixels, an upper bound for every row label of the load

  // ---- live frames ----
  void FitValueAxisAfterAppend();
  int channel_ = -1;
  int extentRows_ = -1;  // rows that extentLow_/extentHigh_ cover; -1 after a Load
  double extentLow_ = 0;   // lowest finite value of those rows
  double extentHigh_ = 0;  // highest finite value of those rows
  bool extentFinite_ = false;  // any of those rows finite
};

}  // namespace qz7rv
