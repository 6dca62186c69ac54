#pragma once

#include <QPoint>
#include <QTimer>
#include <QString>
#include <qcustomplot.h>

#include <bitset>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/telemetry.h"

namespace qz7rv {

class DenseBars;
class InfiniteRows;
class RowLabelTicker;

// What a row label shows of a stamp that carries a date and a time of day.
struct RowLabelStyle {
  bool seconds = false;  // HH:MM:SS rather than HH:MM
  bool date = false;     // the stamp's date in front of the time
  bool operator==(const RowLabelStyle&) const = default;
};

// Rows whose stamps span less than this are labelled with seconds.
inline constexpr std::int64_t kSecondsLabelSpanMs = 10 * 60 * 1000;

// Milliseconds since 1970-01-01 of a stamp whose first "UTC" follows
// "YYYY-MM-DD HH:MM:SS.mmm " (digits where the digits are, any other
// character between them), as the TCP client and the recordings write it;
// nothing for any other stamp.
std::optional<std::int64_t> StampMilliseconds(std::string_view timeStamp);

// The style for rows whose stamps run from `earliest` to `latest` (ms):
// seconds under kSecondsLabelSpanMs, the date when they lie on more than one
// day (UTC).
RowLabelStyle RowLabelStyleFor(std::int64_t earliest, std::int64_t latest);

// Row label of a stored frame: an empty stamp gives the frame number; a stamp
// with "UTC" gives the 5 characters that start 13 before it (HH:MM for a stamp
// ending in "HH:MM:SS.mmm UTC"). A stamp without "UTC", or with "UTC" in its
// first 13 characters, has no such characters and gives the frame number too.
std::string ChartRowLabel(const std::string& timeStamp, int frameNumber);
// The same in a style: a stamp that StampMilliseconds reads gives HH:MM or
// HH:MM:SS, after "YYYY-MM-DD " when the style asks for the date; any other
// stamp gives the label above.
std::string ChartRowLabel(const std::string& timeStamp, int frameNumber, RowLabelStyle style);

// One channel over all stored frames: one row per frame, as bars or as a line,
// each row labelled under the key axis. The rows are a snapshot of the store
// taken by Load; frames stored later appear at the next Load.
//
// The mouse works on the row axis: the wheel zooms, dragging pans, a
// double-click shows every row again, a single click on a row emits
// rowClicked (once the double-click interval has passed without a second), and
// resting on a row shows its frame number, time stamp and value. A thin
// vertical marker stands on the row of the frame on screen.
class TelemetryChart : public QCustomPlot {
  Q_OBJECT
 public:
  explicit TelemetryChart(QWidget* parent = nullptr);

  // Loads the chart in full with channel `channel` of frames 1..session.FrameCount()
  // and queues a replot. Every row comes into view, unless the load has as many
  // rows as the one before and the user had zoomed in: then those rows stay in
  // view (another channel of the same pass). No value is kept from the previous load.
  void Load(const Session& session, int channel, bool bars);

  // Bars or a line for the rows already loaded, drawn again at once.
  void setBarChart(bool bars);
  bool isBarChart() const { return bars_; }

  // The marker stands on row `row` (1..rowCount(); any other row hides it).
  // Only the marker's layer is drawn again, unless the row lies outside the
  // rows in view: then the view moves just far enough to show it.
  void setMarkedRow(int row);
  int markedRow() const { return markedRow_; }
  bool markerVisible() const;

  // Shows every row (what a double-click does).
  void ShowAllRows();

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
  // Row r counts from 1, as frames do.
  double rowValue(int r) const { return values_[static_cast<std::size_t>(r - 1)]; }
  // The row's value as the user's locale writes it (the value field's text).
  QString cellText(int r) const;
  // The row's label in the style of the rows now in view.
  QString rowLabel(int r) const;
  RowLabelStyle labelStyle() const { return labelStyle_; }
  // Rows that carry a visible label with the current tick spacing (replots).
  QVector<double> labelledRows();
  // The row under a point of the widget, or 0 when there is none.
  int rowAt(const QPoint& pos) const;
  // What resting the mouse at pos shows: frame number, time stamp and value
  // of the row there, one a line; empty where there is no row.
  QString hoverText(const QPoint& pos) const;

  // ---- live frames ----
  // Brings the chart up to the store without reloading it: the frames stored
  // since the last Load or Append become new rows of the loaded channel, the
  // marker goes to markedRow (as setMarkedRow, the view taken along when it
  // leaves it), and one replot is queued. While every row is in view the new
  // rows come into view too; a zoomed-in view stays where it is. Falls back
  // to a full Load when the store was started anew (fewer frames than rows);
  // does nothing before the first Load.
  void Append(const Session& session, int markedRow);
  // The channel of the last Load, or -1 before any.
  int channel() const { return channel_; }

  // ---- the value axis ----
  // The value axis holds values divided by a power of ten that keeps the
  // largest finite value of the rows between 1 and 10 in magnitude, so that
  // values of any size (1E+300, 1E-300) fit the axis; its tick labels show
  // the values themselves. PlotValue gives a value's place on the axis,
  // ValueOfPlot the value of a place.
  double PlotValue(double value) const;
  double ValueOfPlot(double plotted) const;
  // Some row is infinite: it is drawn as an arrow to the plot's edge.
  bool hasInfiniteValues() const { return hasInfinite_; }

 signals:
  // The user clicked row `row` (a frame number) once, not twice.
  void rowClicked(int row);

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  friend class RowLabelTicker;

  void UpdateMargins();
  // Puts the marker on row `row` without drawing; true when it moved.
  bool PlaceMarker(int row);
  // Moves the rows in view just far enough to show the marker; true when they moved.
  bool KeepMarkerInView();
  // Keeps the row range within the rows, at least a few rows wide, and
  // draws the rows in view as bars a pixel or wider or as strokes.
  void OnRowRangeChanged(const QCPRange& range);
  void UpdateBarShape();
  void UpdateValueRange();
  // The value axis for the rows' lowest and highest finite values (low above
  // high when there is none).
  void FitValueRange(double low, double high);
  // The scale for the lowest and highest finite values; true when it changed.
  bool SetValueScale(double low, double high);
  // Row `row`'s point as the bars or the line plot it.
  void AddPlotPoint(QVector<double>& keys, QVector<double>& vals, int row) const;
  void FillPlottables();
  double PlotPixels() const;
  // The label style for the readable stamps of the rows in view (HH:MM when none).
  RowLabelStyle StyleForRows(const QCPRange& range) const;

  QCPBars* barsPlot_;
  QCPGraph* linePlot_;
  DenseBars* denseBarsPlot_;  // bars narrower than a pixel: per pixel column the range of its rows' values
  InfiniteRows* infinitePlot_;  // rows whose value is infinite
  QCPItemStraightLine* marker_;
  QSharedPointer<RowLabelTicker> ticker_;
  std::vector<double> values_;
  std::vector<std::string> stamps_;  // code-page bytes, as stored
  std::vector<std::int64_t> times_;  // StampMilliseconds of each stamp, kNoTime when unreadable
  RowLabelStyle labelStyle_;
  int scaleExponent_ = 0;  // the value axis holds values times 10^-scaleExponent_
  long double toPlot_ = 1;
  long double fromPlot_ = 1;
  bool hasInfinite_ = false;
  bool bars_ = true;
  bool denseBars_ = false;
  bool barsFilled_ = false;  // the plottables hold the rows of the last load
  bool lineFilled_ = false;
  bool denseFilled_ = false;
  int markedRow_ = 0;
  int bottomClearance_ = 0;
  int widestChar_ = 0;  // pixels, the widest character any row label of the load can hold
  QPoint pressPos_;
  bool clickPending_ = false;
  QTimer clickTimer_;  // a click waits out the double-click interval before it chooses its row
  int clickedRow_ = 0;

  // ---- live frames ----
  // Takes the stamp of row `row` into times_ and the label characters, as a Load does.
  void NoteStamp(std::size_t row, std::bitset<256>& usedBytes);
  // Widens extent_ by row `row` (counting from 0).
  void WidenExtent(std::size_t row);
  // The extremes of the first `rows` rows (-1: not known since the last Load).
  struct Extent {
    int rows = -1;
    double low = std::numeric_limits<double>::infinity();    // finite values only
    double high = -std::numeric_limits<double>::infinity();
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();  // readable stamps only
    std::int64_t latest = std::numeric_limits<std::int64_t>::min();    // kNoTime when none
  };
  Extent extent_;
  int channel_ = -1;
};

}  // namespace qz7rv
