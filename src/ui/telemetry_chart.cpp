#include "ui/telemetry_chart.h"

#include <QFontMetrics>
#include <QLocale>

#include <algorithm>
#include <bitset>
#include <cmath>

#include "model/ansi_text.h"
#include "model/number_rules.h"

namespace qz7rv {

std::string ChartRowLabel(const std::string& timeStamp, int frameNumber) {
  if (!timeStamp.empty()) {
    const std::size_t utc = timeStamp.find("UTC");
    if (utc != std::string::npos && utc >= 13) return timeStamp.substr(utc - 13, 5);
  }
  return std::to_string(frameNumber);
}

// Key-axis ticker that puts ticks on whole rows only, as far apart as the
// widest row label needs, and labels each tick with its row's label.
class RowLabelTicker : public QCPAxisTicker {
 public:
  explicit RowLabelTicker(const std::vector<std::string>& labels) : labels_(labels) {}

  void setAxis(QCPAxis* axis) { axis_ = axis; }
  // Widest label in pixels, gap included.
  void setLabelSpan(double pixels) { labelSpan_ = pixels; }

  QString labelOf(int row) const {
    if (row < 1 || row > static_cast<int>(labels_.size())) return {};
    return QString::fromStdString(AnsiToUtf8(labels_[static_cast<std::size_t>(row - 1)]));
  }

  double tickStep(const QCPRange& range) { return getTickStep(range); }

 protected:
  double getTickStep(const QCPRange& range) override {
    double pixels = 0;
    if (axis_ != nullptr && axis_->axisRect() != nullptr) pixels = axis_->axisRect()->width();
    if (pixels < 50 && axis_ != nullptr) pixels = axis_->parentPlot()->width() - 80;
    pixels = std::max(pixels, 50.0);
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
    return labelOf(static_cast<int>(std::lround(tick)));
  }

  QVector<double> createTickVector(double tickStep, const QCPRange& range) override {
    QVector<double> ticks;
    const int last = static_cast<int>(labels_.size());
    if (last == 0) return ticks;
    const auto step = static_cast<long>(std::lround(tickStep));
    long first = static_cast<long>(std::ceil(std::max(range.lower, 1.0) / static_cast<double>(step))) * step;
    if (first < 1) first = step;
    for (long t = first; t <= last && static_cast<double>(t) <= range.upper; t += step) ticks.append(static_cast<double>(t));
    return ticks;
  }

 private:
  const std::vector<std::string>& labels_;
  QCPAxis* axis_ = nullptr;
  double labelSpan_ = 40;
};

// Bars narrower than a pixel. Each pixel column shows what its rows' bars
// would cover together: one rectangle from zero to the highest and the
// lowest value among them, so a single high or low row still shows. The
// rows are the chart's own values, read at every draw; one pass over the
// rows in view and a few hundred filled rectangles, where strokes from zero
// per row would paint each column several times over.
class DenseBars : public QCPAbstractPlottable {
 public:
  DenseBars(QCPAxis* keyAxis, QCPAxis* valueAxis, const std::vector<double>& values)
      : QCPAbstractPlottable(keyAxis, valueAxis), values_(values) {}

  double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }

  QCPRange getKeyRange(bool& foundRange, QCP::SignDomain) const override {
    foundRange = !values_.empty();
    return QCPRange(1, static_cast<double>(values_.size()));
  }

  QCPRange getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const override {
    QCPRange range(0, 0);
    for (double v : values_) {
      if (!std::isfinite(v)) continue;
      range.lower = std::min(range.lower, v);
      range.upper = std::max(range.upper, v);
    }
    foundRange = !values_.empty();
    return range;
  }

 protected:
  void draw(QCPPainter* painter) override {
    QCPAxis* keys = keyAxis();
    QCPAxis* vals = valueAxis();
    if (keys == nullptr || vals == nullptr || values_.empty()) return;
    const int n = static_cast<int>(values_.size());
    const int first = std::max(1, static_cast<int>(std::floor(keys->range().lower)));
    const int last = std::min(n, static_cast<int>(std::ceil(keys->range().upper)));
    if (first > last) return;
    // Both axes are linear: pixel = origin + coordinate * step.
    const double keyOrigin = keys->coordToPixel(0);
    const double keyStep = keys->coordToPixel(1) - keyOrigin;
    const double valueOrigin = vals->coordToPixel(0);
    const double valueStep = vals->coordToPixel(1) - valueOrigin;

    // Per pixel column the rows y0 to y1 (inclusive) that its bars cover;
    // pixel p covers coordinates p to p + 1, as for any aliased drawing.
    columns_.clear();
    const auto span = [&](int x, double top, double bottom) {
      columns_.push_back({x, static_cast<int>(std::floor(std::min(top, valueOrigin))),
                          static_cast<int>(std::floor(std::max(bottom, valueOrigin)))});
    };
    bool open = false;
    int column = 0;
    double top = 0;
    double bottom = 0;
    for (int r = first; r <= last; ++r) {
      const double v = values_[static_cast<std::size_t>(r - 1)];
      if (!std::isfinite(v)) continue;
      const int x = static_cast<int>(std::floor(keyOrigin + r * keyStep));
      const double y = valueOrigin + v * valueStep;
      if (open && x == column) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        continue;
      }
      if (open) span(column, top, bottom);
      column = x;
      top = bottom = y;
      open = true;
    }
    if (open) span(column, top, bottom);
    if (columns_.empty()) return;

    // One outline around all columns, filled once: along their tops from
    // left to right, back along their bottoms. Columns without a row lie
    // flat on the zero line.
    outline_.clear();
    const int zero = static_cast<int>(std::floor(valueOrigin));
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const Column& c = columns_[i];
      if (i > 0 && columns_[i - 1].x + 1 < c.x) {
        outline_ << QPoint(columns_[i - 1].x + 1, zero) << QPoint(c.x, zero);
      }
      outline_ << QPoint(c.x, c.y0) << QPoint(c.x + 1, c.y0);
    }
    for (std::size_t i = columns_.size(); i-- > 0;) {
      const Column& c = columns_[i];
      if (i + 1 < columns_.size() && c.x + 1 < columns_[i + 1].x) {
        outline_ << QPoint(columns_[i + 1].x, zero + 1) << QPoint(c.x + 1, zero + 1);
      }
      outline_ << QPoint(c.x + 1, c.y1 + 1) << QPoint(c.x, c.y1 + 1);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush());
    painter->drawPolygon(outline_);
  }

  void drawLegendIcon(QCPPainter*, const QRectF&) const override {}

 private:
  struct Column {
    int x;
    int y0;
    int y1;
  };
  const std::vector<double>& values_;
  std::vector<Column> columns_;  // kept between draws, so that no draw allocates
  QPolygon outline_;
};

namespace {

QLocale ChartLocale() {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

}  // namespace

TelemetryChart::TelemetryChart(QWidget* parent) : QCustomPlot(parent) {
  setLocale(ChartLocale());
  setNotAntialiasedElements(QCP::aeAll);
  setPlottingHints(QCP::phFastPolylines | QCP::phCacheLabels);
  setBackground(QBrush(Qt::white));

  ticker_ = QSharedPointer<RowLabelTicker>::create(labels_);
  ticker_->setAxis(xAxis);
  xAxis->setTicker(ticker_);
  xAxis->grid()->setVisible(false);
  yAxis->grid()->setPen(QPen(QColor(220, 220, 220), 0, Qt::DotLine));
  yAxis->setNumberFormat("g");
  yAxis->setNumberPrecision(6);

  barsPlot_ = new QCPBars(xAxis, yAxis);
  barsPlot_->setAntialiased(false);
  barsPlot_->setAntialiasedFill(false);
  barsPlot_->setPen(Qt::NoPen);
  barsPlot_->setBrush(QColor(0, 0, 192));
  barsPlot_->setWidthType(QCPBars::wtPlotCoords);

  linePlot_ = addGraph(xAxis, yAxis);
  linePlot_->setAntialiased(false);
  linePlot_->setPen(QPen(QColor(0, 0, 192), 0));
  linePlot_->setLineStyle(QCPGraph::lsLine);
  linePlot_->setAdaptiveSampling(true);

  denseBarsPlot_ = new DenseBars(xAxis, yAxis, values_);
  denseBarsPlot_->setAntialiased(false);
  denseBarsPlot_->setBrush(QColor(0, 0, 192));
  denseBarsPlot_->setVisible(false);

  xAxis->setRange(0.5, 1.5);
  yAxis->setRange(0, 1);
}

void TelemetryChart::Load(const Session& session, int channel, bool bars) {
  channel_ = channel;
  extentRows_ = -1;
  const int n = std::clamp(session.FrameCount, 0, kMaxFrames);
  bars_ = bars;
  values_.resize(static_cast<std::size_t>(n));
  labels_.resize(static_cast<std::size_t>(n));
  std::bitset<256> usedBytes;
  for (int i = 1; i <= n; ++i) {
    const TelemetryFrame& rec = session.Store.record(i);
    values_[static_cast<std::size_t>(i - 1)] = rec.Values[static_cast<std::size_t>(channel)];
    std::string& label = labels_[static_cast<std::size_t>(i - 1)];
    label = ChartRowLabel(rec.TimeStamp, i);
    for (char c : label) usedBytes.set(static_cast<unsigned char>(c));
  }

  // Ticks stand far enough apart for the widest possible label.
  const QFontMetrics metrics(xAxis->tickLabelFont());
  int widest = 0;
  for (int b = 0; b < 256; ++b) {
    if (!usedBytes.test(static_cast<std::size_t>(b))) continue;
    const std::string one(1, static_cast<char>(b));
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(AnsiToUtf8(one))));
  }
  ticker_->setLabelSpan(5.0 * widest + 10.0);
  widestLabel_ = 5 * widest;
  UpdateMargins();

  QVector<double> keys(n);
  QVector<double> vals(n);
  double low = 0;
  double high = 0;
  for (int i = 0; i < n; ++i) {
    keys[i] = i + 1;
    vals[i] = values_[static_cast<std::size_t>(i)];
    if (std::isfinite(vals[i])) {
      low = std::min(low, vals[i]);
      high = std::max(high, vals[i]);
    }
  }

  // A bar per row while bars are at least a pixel wide; beyond that, each
  // pixel column shows the span of its rows' bars, which costs a few hundred
  // strokes in place of thousands of sub-pixel rectangles. (A chart that has
  // not been shown yet still lays out at its full size.)
  if (viewport() != rect()) setViewport(rect());
  const double plotPixels = std::max(100, axisRect()->width() > 50 ? axisRect()->width() : width() - 80);
  const double pixelsPerRow = n > 0 ? plotPixels / n : plotPixels;
  const bool dense = bars && pixelsPerRow < 1.0;
  if (bars && !dense) {
    barsPlot_->setWidth(pixelsPerRow >= 3 ? 0.75 : 1.0);
    barsPlot_->setData(keys, vals, true);
  } else {
    barsPlot_->data()->clear();
  }
  if (!bars) {
    linePlot_->setData(keys, vals, true);
  } else {
    linePlot_->data()->clear();
  }
  linePlot_->setVisible(!bars);
  denseBarsPlot_->setVisible(dense);  // draws the rows themselves
  barsPlot_->setVisible(bars && !dense);

  if (n == 0) {
    xAxis->setRange(0.5, 1.5);
    yAxis->setRange(0, 1);
  } else {
    xAxis->setRange(0.5, n + 0.5);
    if (!bars && n > 0) {
      // A line need not start at zero.
      low = high = vals[0];
      for (double v : vals) {
        if (std::isfinite(v)) {
          low = std::min(low, v);
          high = std::max(high, v);
        }
      }
    }
    if (high - low < 1e-12) {
      low -= 1;
      high += 1;
    }
    const double pad = (high - low) * 0.05;
    yAxis->setRange(bars && low >= 0 ? 0 : low - pad, bars && high <= 0 ? 0 : high + pad);
  }
  replot(rpQueuedReplot);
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
  const int widest = std::max(widestLabel_, metrics.horizontalAdvance("00:00"));
  axisRect()->setMinimumMargins(QMargins(0, 0, widest / 2 + 2, labelBand + bottomClearance_));
}

QString TelemetryChart::cellText(int r) const {
  const QString sep = QLocale().decimalPoint();
  return QString::fromStdString(FormatGeneralNumber(rowValue(r), sep.toStdString()));
}

QString TelemetryChart::rowLabel(int r) const { return ticker_->labelOf(r); }

QVector<double> TelemetryChart::labelledRows() {
  if (viewport() != rect()) setViewport(rect());
  replot();
  return xAxis->tickVector();
}

// ---- live frames ----

void TelemetryChart::Append(const Session& session) {
  if (channel_ < 0) return;
  const int n = std::clamp(session.FrameCount, 0, kMaxFrames);
  const int had = rowCount();
  if (n == had) return;
  if (n < had) {
    Load(session, channel_, bars_);
    return;
  }

  // The same choice of drawing as a Load of n rows would make; when that
  // changes, a Load makes it.
  const double plotPixels = std::max(100, axisRect()->width() > 50 ? axisRect()->width() : width() - 80);
  const double pixelsPerRow = plotPixels / n;
  const bool dense = bars_ && pixelsPerRow < 1.0;
  const bool wasDense = denseBarsPlot_->visible();
  if (dense != wasDense || (bars_ && !dense && barsPlot_->width() != (pixelsPerRow >= 3 ? 0.75 : 1.0))) {
    Load(session, channel_, bars_);
    return;
  }

  const auto widen = [this](double v) {
    if (!std::isfinite(v)) return;
    extentLow_ = extentFinite_ ? std::min(extentLow_, v) : v;
    extentHigh_ = extentFinite_ ? std::max(extentHigh_, v) : v;
    extentFinite_ = true;
  };
  if (extentRows_ != had) {
    // Once after a Load: the rows it made.
    extentLow_ = extentHigh_ = 0;
    extentFinite_ = false;
    for (double v : values_) widen(v);
    extentRows_ = had;
  }

  const QFontMetrics metrics(xAxis->tickLabelFont());
  int widest = widestLabel_ / 5;
  for (int i = had + 1; i <= n; ++i) {
    const TelemetryFrame& rec = session.Store.record(i);
    const double v = rec.Values[static_cast<std::size_t>(channel_)];
    values_.push_back(v);
    labels_.push_back(ChartRowLabel(rec.TimeStamp, i));
    for (char c : labels_.back())
      widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(AnsiToUtf8(std::string(1, c)))));
    if (!bars_) {
      linePlot_->addData(i, v);
    } else if (!dense) {
      barsPlot_->addData(i, v);
    }  // dense bars draw values_ themselves
    widen(v);
  }
  extentRows_ = n;
  if (5 * widest > widestLabel_) {
    ticker_->setLabelSpan(5.0 * widest + 10.0);
    widestLabel_ = 5 * widest;
    UpdateMargins();
  }
  xAxis->setRange(0.5, n + 0.5);
  FitValueAxisAfterAppend();
  replot(rpQueuedReplot);
}

void TelemetryChart::FitValueAxisAfterAppend() {
  // As a Load fits it: bars stand on zero, a line need not.
  double low = extentLow_;
  double high = extentHigh_;
  if (bars_) {
    low = std::min(low, 0.0);
    high = std::max(high, 0.0);
  }
  if (high - low < 1e-12) {
    low -= 1;
    high += 1;
  }
  const double pad = (high - low) * 0.05;
  yAxis->setRange(bars_ && low >= 0 ? 0 : low - pad, bars_ && high <= 0 ? 0 : high + pad);
}

}  // namespace qz7rv
