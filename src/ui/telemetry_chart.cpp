#include "ui/telemetry_chart.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QSet>
#include <QToolTip>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>

#include "model/chart_scale.h"
#include "model/ansi_text.h"
#include "model/number_rules.h"
#include "decoders/time_stamp_frame.h"

namespace qz7rv {

namespace {

constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMsPerDay = 24LL * 60 * 60 * 1000;
// The fewest rows the wheel can zoom in to.
constexpr double kFewestRowsInView = 3.0;
// Pixels between rows from which each point of a line shows as a dot.
constexpr double kDotSpacing = 8.0;

// HH starts this many characters before "UTC".
constexpr std::size_t kTimeOffset = kStampDateTimeLength - kStampClockOffset;

std::int64_t DayOf(std::int64_t ms) { return ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay); }

// Characters a label of the style holds at most (frame numbers have five).
int LabelLength(RowLabelStyle style) { return std::max(5, (style.seconds ? 8 : 5) + (style.date ? 11 : 0)); }

QLocale ChartLocale() {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

const QColor kBarColour(0, 0, 192);
const QColor kBaseColour(150, 150, 232);     // dense bars: below every value of a pixel column
const QColor kInfinityColour(192, 0, 0);
const QColor kMarkerColour(255, 96, 0);

}  // namespace

std::optional<std::int64_t> StampMilliseconds(std::string_view timeStamp) {
  if (const auto read = ParseTimeStampText(timeStamp)) return read->milliseconds;
  return std::nullopt;
}

RowLabelStyle RowLabelStyleFor(std::int64_t earliest, std::int64_t latest) {
  RowLabelStyle style;
  style.seconds = latest - earliest < kSecondsLabelSpanMs;
  style.date = DayOf(earliest) != DayOf(latest);
  return style;
}

std::string ChartRowLabel(const std::string& timeStamp, int frameNumber) {
  if (!timeStamp.empty()) {
    const std::size_t utc = timeStamp.find("UTC");
    if (utc != std::string::npos && utc >= kTimeOffset) return timeStamp.substr(utc - kTimeOffset, 5);
  }
  return std::to_string(frameNumber);
}

std::string ChartRowLabel(const std::string& timeStamp, int frameNumber, RowLabelStyle style) {
  const auto read = ParseTimeStampText(timeStamp);
  if (!read) return ChartRowLabel(timeStamp, frameNumber);
  std::string label;
  if (style.date) label = timeStamp.substr(read->start, kStampDateLength) + " ";
  label += timeStamp.substr(read->start + kStampClockOffset, style.seconds ? 8 : 5);
  return label;
}

// Bars narrower than a pixel. Each pixel column shows the range of its
// rows' values, from the lowest to the highest, in the bars' colour, and
// below it, down (or up) to zero, what all its rows' bars cover, in a paler
// one: so a single high or low row still shows, and so do the lows of rows
// that alternate. The rows are the chart's own values, read at every draw for
// the rows in view, and each kind of column is filled as one set of
// rectangles: a few hundred, where a stroke from zero per row painted every
// column several times over (three times the cost of a replot with 9900
// rows, which a live frame pays). Infinite values are drawn by InfiniteRows.
class DenseBars : public QCPAbstractPlottable {
 public:
  DenseBars(QCPAxis* keyAxis, QCPAxis* valueAxis, const TelemetryChart& chart)
      : QCPAbstractPlottable(keyAxis, valueAxis), chart_(chart) {}

  double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }

  QCPRange getKeyRange(bool& foundRange, QCP::SignDomain) const override {
    foundRange = chart_.rowCount() > 0;
    return QCPRange(1, std::max(1, chart_.rowCount()));
  }

  QCPRange getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const override {
    foundRange = false;  // the chart sets the value axis itself
    return QCPRange(0, 1);
  }

 protected:
  void draw(QCPPainter* painter) override {
    QCPAxis* keys = keyAxis();
    QCPAxis* vals = valueAxis();
    const int n = chart_.rowCount();
    if (keys == nullptr || vals == nullptr || n == 0) return;
    const int first = std::max(1, static_cast<int>(std::floor(keys->range().lower)));
    const int last = std::min(n, static_cast<int>(std::ceil(keys->range().upper)));
    if (first > last) return;
    // Both axes are linear: pixel = origin + coordinate * step.
    const double keyOrigin = keys->coordToPixel(0);
    const double keyStep = keys->coordToPixel(1) - keyOrigin;
    const double valueOrigin = vals->coordToPixel(0);
    const double valueStep = vals->coordToPixel(1) - valueOrigin;
    const int zero = static_cast<int>(std::floor(valueOrigin));

    // Per pixel column the pixel rows `top` to `bottom` (inclusive) between
    // its lowest and highest value; pixel p covers coordinates p to p + 1,
    // as for any aliased drawing.
    ranges_.clear();
    bases_.clear();
    const auto column = [&](int x, double top, double bottom) {
      const int y0 = static_cast<int>(std::floor(top));
      const int y1 = std::max(y0, static_cast<int>(std::floor(bottom)));
      ranges_.append(QRect(x, y0, 1, y1 - y0 + 1));
      if (y1 < zero) bases_.append(QRect(x, y1 + 1, 1, zero - y1));      // above zero
      if (y0 > zero) bases_.append(QRect(x, zero + 1, 1, y0 - zero - 1));  // below zero
    };
    bool open = false;
    int x0 = 0;
    double top = 0;
    double bottom = 0;
    for (int r = first; r <= last; ++r) {
      const double v = chart_.PlotValue(chart_.rowValue(r));
      if (!std::isfinite(v)) continue;
      const int x = static_cast<int>(std::floor(keyOrigin + r * keyStep));
      const double y = valueOrigin + v * valueStep;
      if (open && x == x0) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        continue;
      }
      if (open) column(x0, top, bottom);
      x0 = x;
      top = bottom = y;
      open = true;
    }
    if (open) column(x0, top, bottom);
    painter->setPen(Qt::NoPen);
    if (!bases_.isEmpty()) {
      painter->setBrush(kBaseColour);
      painter->drawRects(bases_);
    }
    if (!ranges_.isEmpty()) {
      painter->setBrush(brush());
      painter->drawRects(ranges_);
    }
  }

  void drawLegendIcon(QCPPainter*, const QRectF&) const override {}

 private:
  const TelemetryChart& chart_;
  QVector<QRect> ranges_;  // kept between draws, so that no draw allocates
  QVector<QRect> bases_;
};

// Rows whose value is infinite: a stroke over the plot's whole height in
// another colour, with an arrowhead at the edge in the infinity's direction,
// over bars and line alike (neither can draw an endless value).
class InfiniteRows : public QCPAbstractPlottable {
 public:
  InfiniteRows(QCPAxis* keyAxis, QCPAxis* valueAxis, const TelemetryChart& chart)
      : QCPAbstractPlottable(keyAxis, valueAxis), chart_(chart) {}

  double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }
  QCPRange getKeyRange(bool& foundRange, QCP::SignDomain) const override {
    foundRange = false;
    return QCPRange(0, 1);
  }
  QCPRange getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const override {
    foundRange = false;
    return QCPRange(0, 1);
  }
  void drawLegendIcon(QCPPainter*, const QRectF&) const override {}

 protected:
  void draw(QCPPainter* painter) override {
    QCPAxis* keys = keyAxis();
    QCPAxis* vals = valueAxis();
    const int n = chart_.rowCount();
    if (keys == nullptr || vals == nullptr || n == 0 || !chart_.hasInfiniteValues()) return;
    const QRect plot = clipRect();
    const int first = std::max(1, static_cast<int>(std::ceil(keys->range().lower)));
    const int last = std::min(n, static_cast<int>(std::floor(keys->range().upper)));
    painter->setPen(QPen(kInfinityColour, 0));
    painter->setBrush(kInfinityColour);
    int previous = std::numeric_limits<int>::min();
    for (int r = first; r <= last; ++r) {
      const double v = chart_.rowValue(r);
      if (!std::isinf(v)) continue;
      const int x = std::clamp(static_cast<int>(std::lround(keys->coordToPixel(r))), plot.left() + 3, plot.right() - 3);
      if (x == previous) continue;
      previous = x;
      const bool up = v > 0;
      const int edge = up ? plot.top() : plot.bottom();
      painter->drawLine(QLineF(x, plot.top(), x, plot.bottom()));
      const int d = up ? 5 : -5;
      const QPoint head[] = {QPoint(x, edge), QPoint(x - 3, edge + d), QPoint(x + 3, edge + d)};
      painter->drawPolygon(head, 3);
    }
  }

 private:
  const TelemetryChart& chart_;
};

// The value axis in the chart's plotted units: tick t stands for the value
// t times the chart's scale, which keeps values of any magnitude within
// what the axis can hold.
class ScaledValueTicker : public QCPAxisTicker {
 public:
  explicit ScaledValueTicker(const TelemetryChart& chart) : chart_(chart) {}

 protected:
  QString getTickLabel(double tick, const QLocale& locale, QChar, int precision) override {
    if (std::abs(tick) < 1e-12 * std::max(1.0, std::abs(tickStep_))) tick = 0;  // no -1.2e-17 for zero
    return locale.toString(chart_.ValueOfPlot(tick), 'g', precision);
  }
  double getTickStep(const QCPRange& range) override {
    tickStep_ = QCPAxisTicker::getTickStep(range);
    return tickStep_;
  }

 private:
  const TelemetryChart& chart_;
  double tickStep_ = 1;
};

// Key-axis ticker that puts ticks on whole rows only, as far apart as the
// widest row label needs, and labels each tick with its row's label in the
// style of the rows in view.
class RowLabelTicker : public QCPAxisTicker {
 public:
  explicit RowLabelTicker(TelemetryChart& chart) : chart_(chart) {}

 protected:
  double getTickStep(const QCPRange& range) override {
    labelSpan_ = static_cast<double>(chart_.widestChar_) * LabelLength(chart_.labelStyle_) + 10.0;
    const double pixels = chart_.PlotPixels();
    const double minStep = std::max(1.0, labelSpan_ * range.size() / pixels);
    // The smallest 1, 2, 5 times a power of ten that keeps labels apart.
    double magnitude = std::pow(10.0, std::floor(std::log10(minStep)));
    for (;;) {
      for (double m : {1.0, 2.0, 5.0}) {
        if (m * magnitude >= minStep - 1e-9) return m * magnitude;
      }
      magnitude *= 10;
    }
  }

  int getSubTickCount(double) override { return 0; }

  QString getTickLabel(double tick, const QLocale&, QChar, int) override {
    return chart_.rowLabel(static_cast<int>(std::lround(tick)));
  }

  QVector<double> createTickVector(double tickStep, const QCPRange& range) override {
    QVector<double> ticks;
    const int last = chart_.rowCount();
    if (last == 0) return ticks;
    // Rows less than a label's unit apart (frames of one second, of one
    // minute under HH:MM) share their label: it stands at the first of them only.
    QSet<QString> labels;
    const auto step = static_cast<long>(std::lround(tickStep));
    long first = static_cast<long>(std::ceil(std::max(range.lower, 1.0) / static_cast<double>(step))) * step;
    if (first < 1) first = step;
    // A label that would run past the chart's edge is left out (once the
    // plot has been laid out and its pixels are known).
    const double width = chart_.viewport().width();
    const double half = (labelSpan_ - 10.0) / 2.0;
    const bool laidOut = chart_.axisRect()->width() > 50;
    for (long t = first; t <= last && static_cast<double>(t) <= range.upper; t += step) {
      if (laidOut) {
        const double x = chart_.xAxis->coordToPixel(static_cast<double>(t));
        if (x - half < 0 || x + half > width) continue;
      }
      const QString label = chart_.rowLabel(static_cast<int>(t));
      if (labels.contains(label)) continue;
      labels.insert(label);
      ticks.append(static_cast<double>(t));
    }
    return ticks;
  }

 private:
  TelemetryChart& chart_;
  double labelSpan_ = 40;
};

// The vertical line on the row of the frame on screen. It is drawn on the
// pixel column nearest the row's centre, kept inside the plot: the first
// and the last row's centres lie within a fraction of a pixel of its edges
// when thousands of rows share the width, and a column just outside would be
// clipped away. A row outside the rows in view has no line: a small
// arrowhead at the top of the plot's edge points the way to it.
class RowMarker : public QCPItemStraightLine {
 public:
  explicit RowMarker(QCustomPlot* plot) : QCPItemStraightLine(plot) {}

 protected:
  void draw(QCPPainter* painter) override {
    const QRect plot = clipRect();
    if (plot.isEmpty()) return;
    const double row = point1->coords().x();
    const QCPRange rows = parentPlot()->xAxis->range();
    painter->setPen(mainPen());
    if (row < rows.lower || row > rows.upper) {
      painter->setBrush(mainPen().color());
      const bool left = row < rows.lower;
      const int x = left ? plot.left() : plot.right();
      const int d = left ? 6 : -6;
      const QPoint head[] = {QPoint(x, plot.top() + 6), QPoint(x + d, plot.top()), QPoint(x + d, plot.top() + 12)};
      painter->drawPolygon(head, 3);
      return;
    }
    const double x = point1->pixelPosition().x();
    if (!std::isfinite(x)) return;
    const int column = std::clamp(static_cast<int>(std::lround(x)), plot.left(), plot.right());
    painter->drawLine(QLineF(column, plot.top(), column, plot.bottom()));
  }
};

TelemetryChart::TelemetryChart(QWidget* parent) : QCustomPlot(parent) {
  setLocale(ChartLocale());
  setNotAntialiasedElements(QCP::aeAll);
  setPlottingHints(QCP::phFastPolylines | QCP::phCacheLabels);
  setBackground(QBrush(Qt::white));

  ticker_ = QSharedPointer<RowLabelTicker>::create(*this);
  xAxis->setTicker(ticker_);
  xAxis->grid()->setVisible(false);
  yAxis->grid()->setPen(QPen(QColor(220, 220, 220), 0, Qt::DotLine));
  yAxis->setTicker(QSharedPointer<ScaledValueTicker>::create(*this));
  yAxis->setNumberFormat("g");
  yAxis->setNumberPrecision(6);

  barsPlot_ = new QCPBars(xAxis, yAxis);
  barsPlot_->setAntialiased(false);
  barsPlot_->setAntialiasedFill(false);
  barsPlot_->setPen(Qt::NoPen);
  barsPlot_->setBrush(kBarColour);
  barsPlot_->setWidthType(QCPBars::wtPlotCoords);

  linePlot_ = addGraph(xAxis, yAxis);
  linePlot_->setAntialiased(false);
  linePlot_->setPen(QPen(kBarColour, 0));
  linePlot_->setLineStyle(QCPGraph::lsLine);
  linePlot_->setAdaptiveSampling(true);
  linePlot_->setVisible(false);

  denseBarsPlot_ = new DenseBars(xAxis, yAxis, *this);
  denseBarsPlot_->setAntialiased(false);
  denseBarsPlot_->setBrush(kBarColour);
  denseBarsPlot_->setVisible(false);

  infinitePlot_ = new InfiniteRows(xAxis, yAxis, *this);
  infinitePlot_->setAntialiased(false);

  // The marker lies on a layer of its own, so moving it redraws nothing else.
  layer("overlay")->setMode(QCPLayer::lmBuffered);
  marker_ = new RowMarker(this);
  marker_->setLayer("overlay");
  marker_->setAntialiased(false);
  marker_->setSelectable(false);
  marker_->setPen(QPen(kMarkerColour, 0));
  marker_->setVisible(false);

  // The wheel zooms and dragging pans the rows; the value axis stays put.
  setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  axisRect()->setRangeDrag(Qt::Horizontal);
  axisRect()->setRangeZoom(Qt::Horizontal);
  setMouseTracking(true);
  connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, &TelemetryChart::OnRowRangeChanged);
  // The bars are shaped for the plot's width as laid out for this very drawing.
  connect(this, &QCustomPlot::afterLayout, this, &TelemetryChart::UpdateBarShape);

  xAxis->setRange(0.5, 1.5);
  yAxis->setRange(0, 1);

  clickTimer_.setSingleShot(true);
  connect(&clickTimer_, &QTimer::timeout, this, [this] { emit rowClicked(clickedRow_); });
}

void TelemetryChart::Load(const Session& session, int channel, bool bars) {
  channel_ = channel;
  extent_.rows = -1;
  const int n = std::clamp(session.FrameCount(), 0, kMaxFrames);
  // Another channel of the same rows keeps the rows in view.
  const bool keepRows = n == rowCount() && n > 0 && xAxis->range().size() < n - 1e-9;
  bars_ = bars;
  values_.resize(static_cast<std::size_t>(n));
  stamps_.resize(static_cast<std::size_t>(n));
  times_.resize(static_cast<std::size_t>(n));
  std::bitset<256> usedBytes;
  for (char c = '0'; c <= '9'; ++c) usedBytes.set(static_cast<unsigned char>(c));
  for (int i = 1; i <= n; ++i) {
    const std::size_t r = static_cast<std::size_t>(i - 1);
    const TelemetryFrame& rec = session.Store().record(i);
    values_[r] = rec.Values[static_cast<std::size_t>(channel)];
    stamps_[r] = rec.TimeStamp;
    NoteStamp(r, usedBytes);
  }

  // Ticks stand far enough apart for the widest possible label.
  const QFontMetrics metrics(xAxis->tickLabelFont());
  int widest = 0;
  for (int b = 0; b < 256; ++b) {
    if (!usedBytes.test(static_cast<std::size_t>(b))) continue;
    const std::string one(1, static_cast<char>(b));
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(AnsiToUtf8(one))));
  }
  widestChar_ = widest;
  UpdateMargins();

  barsFilled_ = lineFilled_ = denseFilled_ = false;
  if (!linePlot_->data()->isEmpty()) linePlot_->data()->clear();
  if (!barsPlot_->data()->isEmpty()) barsPlot_->data()->clear();

  // Every row in view; the bar shape follows the rows in view (a chart that
  // has not been shown yet still lays out at its full size).
  if (viewport() != rect()) setViewport(rect());
  if (!keepRows) {
    const QSignalBlocker block(xAxis);
    xAxis->setRange(0.5, std::max(n, 1) + 0.5);
  }
  labelStyle_ = StyleForRows(xAxis->range());
  UpdateValueRange();
  UpdateBarShape();
  PlaceMarker(markedRow_);
  replot(rpQueuedReplot);
}

void TelemetryChart::setBarChart(bool bars) {
  if (bars == bars_) return;
  bars_ = bars;
  UpdateValueRange();
  UpdateBarShape();
  replot(rpQueuedReplot);
}

double TelemetryChart::PlotPixels() const {
  const int axisWidth = axisRect()->width();
  return std::max(100, axisWidth > 50 ? axisWidth : width() - 80);
}

void TelemetryChart::FillPlottables() {
  // Only the plottable in use gets the rows, and only once per load.
  bool& filled = !bars_ ? lineFilled_ : denseBars_ ? denseFilled_ : barsFilled_;
  if (filled) return;
  filled = true;
  const int n = rowCount();
  QVector<double> keys;
  QVector<double> vals;
  keys.reserve(n);
  vals.reserve(n);
  for (int i = 0; i < n; ++i) AddPlotPoint(keys, vals, i + 1);
  if (!bars_) {
    linePlot_->setData(keys, vals, true);
  } else if (!denseBars_) {
    barsPlot_->setData(keys, vals, true);
  }  // dense bars draw the rows themselves
}

void TelemetryChart::UpdateBarShape() {
  // A bar per row while bars are at least a pixel wide; beyond that, each
  // pixel column shows the span of its rows' bars, which costs a few hundred
  // strokes in place of thousands of sub-pixel rectangles.
  const double pixelsPerRow = PlotPixels() / std::max(xAxis->range().size(), 1e-9);
  denseBars_ = pixelsPerRow < 1.0;
  if (bars_ && !denseBars_) {
    // Narrow bars touch, and overlap by a pixel so that no rounding of their
    // edges leaves a white column between two of them; wide ones stand apart.
    barsPlot_->setWidth(pixelsPerRow >= 4 ? 0.75 : 1.0 + 1.0 / pixelsPerRow);
  }
  // Rows far enough apart to tell the points of the line (a single row among
  // them, which makes no line) carry a dot each.
  const bool dots = !bars_ && pixelsPerRow >= kDotSpacing;
  if (dots != (linePlot_->scatterStyle().shape() != QCPScatterStyle::ssNone)) {
    linePlot_->setScatterStyle(dots ? QCPScatterStyle(QCPScatterStyle::ssDisc, kBarColour, kBarColour, 5)
                                    : QCPScatterStyle());
  }
  FillPlottables();
  barsPlot_->setVisible(bars_ && !denseBars_);
  denseBarsPlot_->setVisible(bars_ && denseBars_);
  linePlot_->setVisible(!bars_);
}

void TelemetryChart::AddPlotPoint(QVector<double>& keys, QVector<double>& vals, int row) const {
  const double v = rowValue(row);
  if (std::isinf(v)) {
    // InfiniteRows draws it; a line has a gap there, and there is no bar.
    if (bars_) return;
    keys.append(row);
    vals.append(std::numeric_limits<double>::quiet_NaN());
    return;
  }
  keys.append(row);
  vals.append(PlotValue(v));
}

double TelemetryChart::PlotValue(double value) const {
  return static_cast<double>(static_cast<long double>(value) * toPlot_);
}

double TelemetryChart::ValueOfPlot(double plotted) const {
  return static_cast<double>(static_cast<long double>(plotted) * fromPlot_);
}

bool TelemetryChart::SetValueScale(double low, double high) {
  const double largest = low > high ? 0.0 : std::max(std::abs(low), std::abs(high));
  // Plotted values stay between 1 and 10 in magnitude (long double reaches
  // the powers of ten that a double's smallest and largest values need).
  const int exponent = largest > 0 ? static_cast<int>(std::floor(std::log10(static_cast<long double>(largest)))) : 0;
  if (exponent == scaleExponent_) return false;
  scaleExponent_ = exponent;
  toPlot_ = std::pow(10.0L, static_cast<long double>(-exponent));
  fromPlot_ = std::pow(10.0L, static_cast<long double>(exponent));
  return true;
}

void TelemetryChart::UpdateValueRange() {
  hasInfinite_ = false;
  if (rowCount() == 0) {
    SetValueScale(0, 0);
    yAxis->setRange(0, 1);
    return;
  }
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  for (double v : values_) {
    if (std::isfinite(v)) {
      low = std::min(low, v);
      high = std::max(high, v);
    } else {
      hasInfinite_ = true;
    }
  }
  FitValueRange(low, high);
}

void TelemetryChart::FitValueRange(double low, double high) {
  if (SetValueScale(low, high)) {
    // The plotted values change with the scale: filled anew by UpdateBarShape.
    barsFilled_ = lineFilled_ = false;
  }
  // The axis of the values as plotted, in the unit of the value scale.
  const ValueAxisRange range = low > high ? ChartValueRange(low, high, bars_)
                                          : ChartValueRange(PlotValue(low), PlotValue(high), bars_);
  yAxis->setRange(range.low, range.high);
}

void TelemetryChart::OnRowRangeChanged(const QCPRange& range) {
  const double fullLower = 0.5;
  const double fullUpper = std::max(rowCount(), 1) + 0.5;
  const double fullSize = fullUpper - fullLower;
  const double fewest = std::min(fullSize, kFewestRowsInView);
  double lower = range.lower;
  double upper = range.upper;
  if (upper - lower >= fullSize) {
    lower = fullLower;
    upper = fullUpper;
  } else {
    if (upper - lower < fewest) {
      const double centre = (lower + upper) / 2;
      lower = centre - fewest / 2;
      upper = centre + fewest / 2;
    }
    if (lower < fullLower) {
      upper += fullLower - lower;
      lower = fullLower;
    }
    if (upper > fullUpper) {
      lower -= upper - fullUpper;
      upper = fullUpper;
    }
  }
  if (std::abs(lower - range.lower) > 1e-9 || std::abs(upper - range.upper) > 1e-9) {
    xAxis->setRange(lower, upper);  // comes back here with the range kept in bounds
    return;
  }
  labelStyle_ = StyleForRows(range);
  UpdateBarShape();
}

void TelemetryChart::ShowAllRows() {
  xAxis->setRange(0.5, std::max(rowCount(), 1) + 0.5);
  replot(rpQueuedReplot);
}

bool TelemetryChart::PlaceMarker(int row) {
  markedRow_ = row;
  const bool visible = row >= 1 && row <= rowCount();
  if (visible == marker_->visible() && (!visible || marker_->point1->key() == static_cast<double>(row))) return false;
  marker_->setVisible(visible);
  if (visible) {
    marker_->point1->setCoords(row, 0);
    marker_->point2->setCoords(row, 1);
  }
  return true;
}

void TelemetryChart::setMarkedRow(int row) {
  if (!PlaceMarker(row)) return;
  if (KeepMarkerInView()) {
    replot(rpQueuedReplot);
    return;
  }
  if (isVisible()) {
    marker_->layer()->replot();  // the marker's layer alone, over the chart as drawn
  } else {
    replot(rpQueuedReplot);
  }
}

bool TelemetryChart::KeepMarkerInView() {
  // A marker that leaves the rows in view takes the view along, whole rows kept.
  const QCPRange view = xAxis->range();
  const int row = markedRow_;
  if (!marker_->visible() || (row >= view.lower + 0.5 && row <= view.upper - 0.5)) return false;
  const double shift = row < view.lower + 0.5 ? row - 0.5 - view.lower : row + 0.5 - view.upper;
  xAxis->setRange(view.lower + shift, view.upper + shift);
  return true;
}

bool TelemetryChart::markerVisible() const { return marker_->visible(); }

RowLabelStyle TelemetryChart::StyleForRows(const QCPRange& range) const {
  const int first = std::max(1, static_cast<int>(std::ceil(range.lower)));
  const int last = std::min(rowCount(), static_cast<int>(std::floor(range.upper)));
  std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  std::int64_t latest = kNoTime;
  for (int r = first; r <= last; ++r) {
    const std::int64_t t = times_[static_cast<std::size_t>(r - 1)];
    if (t == kNoTime) continue;
    earliest = std::min(earliest, t);
    latest = std::max(latest, t);
  }
  if (latest == kNoTime) return {};
  return RowLabelStyleFor(earliest, latest);
}

void TelemetryChart::setChartFont(const QFont& font) {
  setFont(font);
  for (QCPAxis* axis : {xAxis, yAxis}) {
    axis->setTickLabelFont(font);
    axis->setLabelFont(font);
  }
  UpdateMargins();
}

void TelemetryChart::UpdateMargins() {
  const QFontMetrics metrics(xAxis->tickLabelFont());
  const int labelBand = xAxis->tickLabelPadding() + metrics.height() + 2;
  // A label centred on the last row may reach half its width past the plot.
  const int widest = std::max(5 * widestChar_, metrics.horizontalAdvance("00:00"));
  axisRect()->setMinimumMargins(QMargins(0, 0, widest / 2 + 2, labelBand + bottomClearance_));
}

QString TelemetryChart::cellText(int r) const {
  const QString sep = QLocale().decimalPoint();
  return QString::fromStdString(FormatGeneralNumber(rowValue(r), sep.toStdString()));
}

QString TelemetryChart::rowLabel(int r) const {
  if (r < 1 || r > rowCount()) return {};
  return QString::fromStdString(AnsiToUtf8(ChartRowLabel(stamps_[static_cast<std::size_t>(r - 1)], r, labelStyle_)));
}

QVector<double> TelemetryChart::labelledRows() {
  if (viewport() != rect()) setViewport(rect());
  replot();
  return xAxis->tickVector();
}

int TelemetryChart::rowAt(const QPoint& pos) const {
  if (rowCount() == 0 || !axisRect()->rect().contains(pos)) return 0;
  const long row = std::lround(xAxis->pixelToCoord(pos.x()));
  return row >= 1 && row <= rowCount() ? static_cast<int>(row) : 0;
}

QString TelemetryChart::hoverText(const QPoint& pos) const {
  const int row = rowAt(pos);
  if (row == 0) return {};
  QStringList lines{QString("Frame %1").arg(row)};
  const QString stamp = QString::fromStdString(AnsiToUtf8(stamps_[static_cast<std::size_t>(row - 1)])).trimmed();
  if (!stamp.isEmpty()) lines << stamp;
  lines << "Value " + cellText(row);
  return lines.join('\n');
}

bool TelemetryChart::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = hoverText(help->pos());
    if (!text.isEmpty()) {
      QToolTip::showText(help->globalPos(), text, this, axisRect()->rect());
      return true;
    }
  }
  return QCustomPlot::event(event);  // elsewhere the chart's own tooltip
}

void TelemetryChart::mousePressEvent(QMouseEvent* event) {
  pressPos_ = event->position().toPoint();
  clickPending_ = event->button() == Qt::LeftButton;
  QToolTip::hideText();
  QCustomPlot::mousePressEvent(event);
}

void TelemetryChart::mouseMoveEvent(QMouseEvent* event) {
  QCustomPlot::mouseMoveEvent(event);
  // A row's text already on screen follows the mouse from row to row.
  if (event->buttons() == Qt::NoButton && QToolTip::isVisible()) {
    const QString text = hoverText(event->position().toPoint());
    if (!text.isEmpty()) QToolTip::showText(event->globalPosition().toPoint(), text, this, axisRect()->rect());
  }
}

void TelemetryChart::mouseReleaseEvent(QMouseEvent* event) {
  QCustomPlot::mouseReleaseEvent(event);
  const QPoint pos = event->position().toPoint();
  if (clickPending_ && event->button() == Qt::LeftButton &&
      (pos - pressPos_).manhattanLength() < QApplication::startDragDistance()) {
    // A click counts once no second click makes it a double-click.
    if (const int row = rowAt(pos)) {
      clickedRow_ = row;
      clickTimer_.start(QApplication::doubleClickInterval());
    }
  }
  clickPending_ = false;
}

void TelemetryChart::mouseDoubleClickEvent(QMouseEvent* event) {
  QCustomPlot::mouseDoubleClickEvent(event);
  clickPending_ = false;
  if (event->button() == Qt::LeftButton) {
    clickTimer_.stop();  // the first click of the two chooses no frame
    ShowAllRows();
  }
}

// ---- live frames ----

void TelemetryChart::NoteStamp(std::size_t row, std::bitset<256>& usedBytes) {
  const std::string& stamp = stamps_[row];
  if (const auto read = ParseTimeStampText(stamp)) {
    times_[row] = read->milliseconds;
    for (std::size_t p : kStampSeparatorPositions) {
      usedBytes.set(static_cast<unsigned char>(stamp[read->start + p]));
    }
  } else {
    times_[row] = kNoTime;
    if (!stamp.empty()) {
      for (char c : ChartRowLabel(stamp, static_cast<int>(row) + 1)) usedBytes.set(static_cast<unsigned char>(c));
    }
  }
}

void TelemetryChart::Append(const Session& session, int markedRow) {
  if (channel_ < 0) return;
  const int n = std::clamp(session.FrameCount(), 0, kMaxFrames);
  const int had = rowCount();
  if (n < had) {
    Load(session, channel_, bars_);
    setMarkedRow(markedRow);
    return;
  }
  if (n == had) {
    setMarkedRow(markedRow);
    return;
  }
  if (extent_.rows != had) {
    // Once after a Load: the rows it made.
    extent_ = Extent{};
    for (std::size_t r = 0; r < static_cast<std::size_t>(had); ++r) WidenExtent(r);
    extent_.rows = had;
  }
  // Following the whole pass, or looking at part of it.
  const QCPRange view = xAxis->range();
  const bool allInView = view.lower <= 0.5 + 1e-9 && view.upper >= std::max(had, 1) + 0.5 - 1e-9;

  std::bitset<256> usedBytes;
  // The plottable in use gains the rows; the others are filled anew when they are next used.
  const bool lineInUse = !bars_ && lineFilled_;
  const bool barsInUse = bars_ && !denseBars_ && barsFilled_;
  if (bars_) lineFilled_ = false;
  if (!bars_ || denseBars_) barsFilled_ = false;
  for (int i = had + 1; i <= n; ++i) {
    const TelemetryFrame& rec = session.Store().record(i);
    const double v = rec.Values[static_cast<std::size_t>(channel_)];
    values_.push_back(v);
    stamps_.push_back(rec.TimeStamp);
    times_.push_back(kNoTime);
    NoteStamp(static_cast<std::size_t>(i - 1), usedBytes);
    if (std::isinf(v)) hasInfinite_ = true;
  }
  // A character wider than any of the load's moves the labels apart.
  const QFontMetrics metrics(xAxis->tickLabelFont());
  int widest = widestChar_;
  for (int b = 0; b < 256; ++b) {
    if (!usedBytes.test(static_cast<std::size_t>(b))) continue;
    const std::string one(1, static_cast<char>(b));
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(AnsiToUtf8(one))));
  }
  if (widest != widestChar_) {
    widestChar_ = widest;
    UpdateMargins();
  }

  // The values' and stamps' extremes are kept up to date row by row, so that
  // a live frame costs the same however many rows there are.
  for (int i = had + 1; i <= n; ++i) WidenExtent(static_cast<std::size_t>(i - 1));
  extent_.rows = n;
  FitValueRange(extent_.low, extent_.high);
  // With the scale kept, the plottable in use gains the new rows; with a new
  // one UpdateBarShape fills it anew.
  if ((lineInUse && lineFilled_) || (barsInUse && barsFilled_)) {
    QVector<double> keys;
    QVector<double> vals;
    for (int i = had + 1; i <= n; ++i) AddPlotPoint(keys, vals, i);
    if (lineInUse) linePlot_->addData(keys, vals, true);
    if (barsInUse) barsPlot_->addData(keys, vals, true);
  }
  if (allInView) {
    const QSignalBlocker block(xAxis);
    xAxis->setRange(0.5, n + 0.5);
    // The rows in view are all rows: their stamps' span gives the style.
    labelStyle_ = extent_.latest == kNoTime ? RowLabelStyle{} : RowLabelStyleFor(extent_.earliest, extent_.latest);
  }  // otherwise the rows in view, and so their style, are as they were
  UpdateBarShape();
  // The marker is drawn with the rows: one replot for the frame, however
  // many frames a pass of the event loop brings.
  PlaceMarker(markedRow);
  KeepMarkerInView();
  replot(rpQueuedReplot);
}

void TelemetryChart::WidenExtent(std::size_t row) {
  const double v = values_[row];
  if (std::isfinite(v)) {
    extent_.low = std::min(extent_.low, v);
    extent_.high = std::max(extent_.high, v);
  }
  const std::int64_t t = times_[row];
  if (t != kNoTime) {
    extent_.earliest = std::min(extent_.earliest, t);
    extent_.latest = std::max(extent_.latest, t);
  }
}

}  // namespace qz7rv
