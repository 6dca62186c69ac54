#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QDateTime>
#include <QHelpEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>
#include <optional>
#include <tuple>

#include "ui/telemetry_chart.h"
#include "window_fixture.h"

namespace qz7rv {
namespace {

using testing::WindowTest;

TEST(ChartRowLabel, FromTheStampOrTheFrameNumber) {
  struct Case {
    std::string stamp;
    int frame;
    std::string label;
  };
  const Case cases[] = {
      {"2016-08-26 12:34:56.789 UTC", 7, "12:34"},
      {"", 42, "42"},
      {"", 10000, "10000"},
      {"26.08.2016 09:05:01", 3, "3"},            // no "UTC"
      {"12:00:00 UTC", 5, "5"},                   // "UTC" within the first 13 characters
      {"x 2016-08-26 23:59:00.000 UTC UTC", 9, "23:59"},  // the first "UTC" counts
      {"1234567890123UTC", 1, "12345"},           // exactly 13 characters before it
      {"2016-08-26 12:34:56.789 utc", 4, "4"},    // case-sensitive
  };
  for (const Case& c : cases) EXPECT_EQ(ChartRowLabel(c.stamp, c.frame), c.label) << c.stamp;
}

class ChartTest : public WindowTest {
 protected:
  void Click(int channel) { QTest::mouseClick(window->channelSelector(channel), Qt::LeftButton, {}, QPoint(6, 8)); }
  QColor FieldColour(int i) const { return window->valueField(i)->palette().color(QPalette::Base); }
  TelemetryChart* chart() const { return window->chart(); }
};

TEST_F(ChartTest, ClickingAChannelCaptionsHighlightsAndCharts) {
  LoadNumbered(4);
  Click(1);
  EXPECT_TRUE(window->channelSelector(1)->isChecked());
  EXPECT_EQ(window->chartFrame()->title(), "Battery (mV)");
  for (int i = 0; i < 13; ++i) EXPECT_EQ(FieldColour(i), i == 1 ? QColor(255, 255, 192) : QColor(Qt::white)) << i;
  ASSERT_EQ(chart()->rowCount(), 4);
  for (int r = 1; r <= 4; ++r) EXPECT_DOUBLE_EQ(chart()->rowValue(r), r * 100 + 1);

  Click(0);
  EXPECT_EQ(window->chartFrame()->title(), "Mode");
  EXPECT_EQ(FieldColour(1), QColor(Qt::white));
  EXPECT_EQ(FieldColour(0), QColor(255, 255, 192));
  EXPECT_FALSE(window->channelSelector(1)->isChecked());
}

TEST_F(ChartTest, ClickingTheChosenChannelAgainReloads) {
  LoadNumbered(3);
  Click(3);
  session->StoreFrame("", "9 9 9 33");
  Click(3);
  EXPECT_EQ(window->chartFrame()->title(), "EPS Temp (C)");
  ASSERT_EQ(chart()->rowCount(), 4);
  EXPECT_DOUBLE_EQ(chart()->rowValue(4), 33);
}

TEST_F(ChartTest, BarSwitchRedrawsAtOnce) {
  LoadNumbered(10);
  Click(2);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_FALSE(window->barsBox()->toolTip().isEmpty());
  auto* bars = qobject_cast<QCPBars*>(chart()->plottable(0));
  ASSERT_NE(bars, nullptr);
  // Drawn for speed: no outline, no antialiasing.
  EXPECT_EQ(bars->pen().style(), Qt::NoPen);
  EXPECT_FALSE(bars->antialiased());
  // Half way up the bar of row 5, which a line leaves white.
  const auto barShownAtRow5 = [&] {
    QCoreApplication::processEvents();  // the queued replot
    const QImage image = chart()->grab().toImage();
    return image.pixelColor(static_cast<int>(chart()->xAxis->coordToPixel(5)),
                            static_cast<int>(chart()->yAxis->coordToPixel(chart()->PlotValue(502 / 2.0)))) == QColor(0, 0, 192);
  };
  ASSERT_TRUE(chart()->isBarChart());
  ASSERT_TRUE(barShownAtRow5());

  window->barsBox()->setChecked(false);  // no channel click, no refresh
  EXPECT_FALSE(chart()->isBarChart());
  EXPECT_TRUE(chart()->graph(0)->visible());
  EXPECT_EQ(chart()->graph(0)->data()->size(), 10);
  EXPECT_FALSE(bars->visible());
  EXPECT_FALSE(barShownAtRow5());
  EXPECT_EQ(chart()->rowCount(), 10);
  EXPECT_DOUBLE_EQ(chart()->rowValue(5), 502);  // still channel 2

  window->barsBox()->setChecked(true);
  EXPECT_TRUE(chart()->isBarChart());
  EXPECT_TRUE(bars->visible());
  EXPECT_FALSE(chart()->graph(0)->visible());
  EXPECT_TRUE(barShownAtRow5());
  // A load follows the switch as it stands.
  window->barsBox()->setChecked(false);
  Click(3);
  EXPECT_FALSE(chart()->isBarChart());
}

// Narrow bars touch: no pixel column between the first and the last bar
// stays white, whatever the chart's width does to the rounding of their edges.
TEST_F(ChartTest, BarsOf300RowsLeaveNoWhiteColumn) {
  Load(300, [](int i) { return "0 " + std::to_string(3700 + i % 7); });
  Click(1);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  for (int width : {600, 620, 681, 690, 700, 760}) {
    SCOPED_TRACE(width);
    chart()->resize(width, 289);
    chart()->replot();
    const QImage image = chart()->toPixmap().toImage();
    const int y = static_cast<int>(chart()->yAxis->coordToPixel(chart()->PlotValue(1000)));
    // From the edge between rows 5 and 6 to the edge between rows 299 and 300
    // (the value axis line and its ticks cover part of the first rows).
    const int first = static_cast<int>(std::floor(chart()->xAxis->coordToPixel(5.5)));
    const int last = static_cast<int>(std::ceil(chart()->xAxis->coordToPixel(299.5)));
    for (int x = first; x <= last; ++x) ASSERT_EQ(image.pixelColor(x, y), QColor(0, 0, 192)) << "x " << x;
  }
}

// Thousands of bars share each pixel column; a single high or low row must
// still show in its column.
TEST_F(ChartTest, DenseBarsKeepASingleSpikeVisible) {
  Load(kMaxFrames, [](int i) { return std::string("0 ") + (i == 5000 ? "100" : i == 7000 ? "-100" : "1"); });
  Click(1);
  ASSERT_TRUE(chart()->isBarChart());
  chart()->replot();
  const QImage image = chart()->toPixmap().toImage();
  const QColor barColour(0, 0, 192);
  auto at = [&](double row, double value) {
    return image.pixelColor(static_cast<int>(chart()->xAxis->coordToPixel(row)),
                            static_cast<int>(chart()->yAxis->coordToPixel(chart()->PlotValue(value))));
  };
  EXPECT_EQ(at(5000, 90), barColour);
  EXPECT_EQ(at(7000, -90), barColour);
  EXPECT_NE(at(3000, 90), barColour);
  EXPECT_NE(at(3000, -90), barColour);
}

// A pixel column of many rows shows their whole range: rows alternating
// 1, 2 and 3 show a dark band from 1 to 3 over a paler base from 0 to 1,
// not a solid bar up to 3.
TEST_F(ChartTest, DenseBarsShowEachColumnsLowestAndHighestValue) {
  Load(kMaxFrames, [](int i) { return "0 " + std::to_string(1 + i % 3); });
  Click(1);
  chart()->replot();
  const QImage image = chart()->toPixmap().toImage();
  const QColor bar(0, 0, 192);
  const auto at = [&](double row, double value) {
    return image.pixelColor(static_cast<int>(chart()->xAxis->coordToPixel(row)),
                            static_cast<int>(chart()->yAxis->coordToPixel(chart()->PlotValue(value))));
  };
  for (double row : {2000.0, 5000.0, 9000.0}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(at(row, 2.9), bar);
    EXPECT_EQ(at(row, 1.5), bar);
    const QColor base = at(row, 0.5);
    EXPECT_NE(base, bar);
    EXPECT_NE(base, QColor(Qt::white));
    EXPECT_EQ(at(row, 3.1), QColor(Qt::white));
  }
}

// The value axis covers every finite value of the channel charted now,
// whatever their magnitude and whatever was charted before, and its labels
// give the values themselves; infinite values are drawn as arrows to the
// plot's edge.
TEST_F(ChartTest, ValueAxisCoversTheChartedValuesOfAnyMagnitude) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  struct Case {
    const char* what;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"small", {"1", "2", "3"}},
      {"near 1e251 with 1E17", {"1E251", "5E250", "1E17", "2E251"}},
      {"small again", {"0.5", "-0.25"}},
      {"the largest doubles", {"-1.7E308", "1.79E308", "0"}},
      {"tiny", {"1E-300", "3E-300", "2E-300"}},
      {"subnormal", {"5E-320", "1E-321"}},
      {"equal and huge", {"4E200", "4E200"}},
      {"negative", {"-7", "-1E-3"}},
  };
  for (bool bars : {true, false}) {
    window->barsBox()->setChecked(bars);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (bars ? " bars" : " line"));
      const int n = static_cast<int>(c.values.size());
      Load(n, [&](int i) { return "0 " + c.values[static_cast<std::size_t>(i - 1)]; });
      Click(1);
      chart()->replot();
      const QCPRange axis = chart()->yAxis->range();
      ASSERT_GT(axis.size(), 0);
      double largest = 0;
      for (int r = 1; r <= n; ++r) {
        const double v = chart()->rowValue(r);
        ASSERT_TRUE(std::isfinite(v));
        largest = std::max(largest, std::abs(v));
        EXPECT_TRUE(axis.contains(chart()->PlotValue(v))) << r;
      }
      // The tallest row fills at least a third of the axis: no stale axis.
      EXPECT_GE(chart()->PlotValue(largest), axis.size() / 3);
      // The labels give the values, not their places on the axis.
      double labelled = 0;
      for (const QString& label : chart()->yAxis->tickVectorLabels()) {
        labelled = std::max(labelled, std::abs(QLocale().toDouble(label)));
      }
      EXPECT_GE(labelled, largest / 10);
      EXPECT_LE(labelled, largest * 10);
    }
  }

  // Infinite values: the finite ones keep the axis, the infinite ones are
  // red arrows up and down to the edge.
  Load(5, [](int i) { return std::string("0 ") + (i == 2 ? "1E999" : i == 4 ? "-1E999" : "3"); });
  for (bool bars : {true, false}) {
    SCOPED_TRACE(bars ? "bars" : "line");
    window->barsBox()->setChecked(bars);
    Click(1);
    EXPECT_TRUE(chart()->hasInfiniteValues());
    EXPECT_TRUE(chart()->yAxis->range().contains(chart()->PlotValue(3)));
    chart()->replot();
    const QImage image = chart()->toPixmap().toImage();
    const QRect plot = chart()->axisRect()->rect();
    const QColor red(192, 0, 0);
    const auto redAt = [&](int row, int dx, int y) {
      return image.pixelColor(static_cast<int>(std::lround(chart()->xAxis->coordToPixel(row))) + dx, y) == red;
    };
    // A stroke over the whole height, the arrowhead at the end it points to.
    for (int y : {plot.top() + 8, plot.center().y(), plot.bottom() - 8}) {
      SCOPED_TRACE(y);
      EXPECT_TRUE(redAt(2, 0, y));
      EXPECT_TRUE(redAt(4, 0, y));
      EXPECT_FALSE(redAt(3, 0, y));
    }
    EXPECT_TRUE(redAt(2, 2, plot.top() + 4));
    EXPECT_FALSE(redAt(2, 2, plot.bottom() - 4));
    EXPECT_TRUE(redAt(4, 2, plot.bottom() - 4));
    EXPECT_FALSE(redAt(4, 2, plot.top() + 4));
  }
}

TEST_F(ChartTest, NoFramesGiveAnEmptyChartButCaptionAndColours) {
  Click(4);
  EXPECT_EQ(window->chartFrame()->title(), "Antenna Temp (C)");
  EXPECT_EQ(FieldColour(4), QColor(255, 255, 192));
  EXPECT_EQ(chart()->rowCount(), 0);
  EXPECT_TRUE(chart()->labelledRows().isEmpty());
}

TEST_F(ChartTest, DetumbleCaptionNamesTheChosenChannel) {
  Load(2, [](int i) { return std::string("1 2 3 4 5 ") + (i == 1 ? "0" : "3") + " 7 8 9"; });
  window->RefreshAfterLoad();  // frame 1 shown: detumble
  Click(7);
  EXPECT_EQ(window->chartFrame()->title(), "Deriv. Mag X (nT)");
  // Moving to a nominal frame renames the selector and the chart caption with it.
  window->frameScroller()->setValue(2);
  EXPECT_EQ(window->channelSelector(7)->text(), "Sun Vector X");
  EXPECT_EQ(window->chartFrame()->title(), "Sun Vector X");
  Click(7);
  EXPECT_EQ(window->chartFrame()->title(), "Sun Vector X");
}

TEST_F(ChartTest, RowsCarryTheLocaleTextAndTheirLabels) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Load(
      3, [](int i) { return std::string("0 ") + (i == 2 ? "-2.5" : "12.75"); },
      [](int i) {
        return i == 1 ? std::string("2016-08-26 12:34:56.789 UTC") : i == 2 ? std::string() : std::string("no stamp");
      });
  Click(1);
  EXPECT_EQ(chart()->cellText(1), "12,75");
  EXPECT_EQ(chart()->cellText(2), "-2,5");
  EXPECT_EQ(chart()->rowLabel(1), "12:34:56");  // one stamp alone spans no time: seconds
  EXPECT_EQ(chart()->rowLabel(2), "2");
  EXPECT_EQ(chart()->rowLabel(3), "3");
  EXPECT_EQ(chart()->labelledRows(), (QVector<double>{1, 2, 3}));
}

// With thousands of rows only some carry labels, and neighbouring labels
// never overlap on screen.
TEST_F(ChartTest, RowLabelsAreThinnedSoTheyNeverOverlap) {
  for (int n : {40, 700, 10000}) {
    SCOPED_TRACE(n);
    Load(
        n, [](int i) { return std::to_string(i % 17); },
        [](int i) { return i % 3 == 0 ? std::string() : "2016-08-26 WW:MM:56.789 UTC"; });
    Click(0);
    window->barsBox()->setChecked(n != 700);
    const QVector<double> ticks = chart()->labelledRows();
    ASSERT_GE(ticks.size(), 2);
    EXPECT_LE(ticks.size(), 40);
    const QFontMetrics fm(chart()->xAxis->tickLabelFont());
    // Every label lies inside the chart and clear of the bar/line switch.
    const QRect switchRect(chart()->mapFrom(window->chartFrame(), window->barsBox()->geometry().topLeft()),
                           window->barsBox()->size());
    for (double t : ticks) {
      const int w = fm.horizontalAdvance(chart()->rowLabel(static_cast<int>(t)));
      const int x = static_cast<int>(chart()->xAxis->coordToPixel(t));
      const QRect label(x - w / 2, chart()->xAxis->axisRect()->bottom() + chart()->xAxis->tickLabelPadding(), w,
                        fm.height());
      EXPECT_TRUE(chart()->rect().contains(label)) << "row " << t;
      EXPECT_FALSE(label.intersects(switchRect)) << "row " << t;
    }
    for (int k = 1; k < ticks.size(); ++k) {
      ASSERT_EQ(ticks[k], std::round(ticks[k]));
      const double gap = chart()->xAxis->coordToPixel(ticks[k]) - chart()->xAxis->coordToPixel(ticks[k - 1]);
      const double half = (fm.horizontalAdvance(chart()->rowLabel(static_cast<int>(ticks[k]))) +
                           fm.horizontalAdvance(chart()->rowLabel(static_cast<int>(ticks[k - 1])))) /
                          2.0;
      EXPECT_GT(gap, half) << "ticks " << ticks[k - 1] << " and " << ticks[k];
    }
  }
}


// ---- time stamps and label styles ----

TEST(StampMilliseconds, ReadsDateAndTimeBeforeUtc) {
  const std::int64_t day = 24LL * 3600 * 1000;
  const std::int64_t aug26 = 17039 * day;  // 2016-08-26
  struct Case {
    std::string stamp;
    std::optional<std::int64_t> ms;
  };
  const Case cases[] = {
      {"2016-08-26 14:05:09.250 UTC", aug26 + ((14 * 60 + 5) * 60 + 9) * 1000 + 250},
      {"\t2016-08-26 00:00:00.000 UTC", aug26},                    // a KISS stamp, tab first
      {"2016-08-26 14.05.09.250 UTC", aug26 + 50709250},           // another time separator
      {"1970-01-01 00:00:00.001 UTC", 1},
      {"2016-08-26 12:34:56 UTC", std::nullopt},                   // no milliseconds
      {"2016-02-30 12:34:56.789 UTC", std::nullopt},               // no such day
      {"2016-08-26 24:00:00.000 UTC", std::nullopt},
      {"2016-08-26 WW:MM:56.789 UTC", std::nullopt},
      {"2016-08-26 12:34:56.789 utc", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(StampMilliseconds(c.stamp), c.ms) << c.stamp;
}

TEST(RowLabelStyleFor, SecondsUnderTenMinutesDateAcrossMidnight) {
  const std::int64_t day = 24LL * 3600 * 1000;
  const std::int64_t noon = 17039 * day + day / 2;
  const std::int64_t minute = 60 * 1000;
  struct Case {
    std::int64_t earliest, latest;
    RowLabelStyle style;
  };
  const Case cases[] = {
      {noon, noon, {true, false}},
      {noon, noon + 10 * minute - 1, {true, false}},
      {noon, noon + 10 * minute, {false, false}},
      {noon, noon + 11 * 3600 * 1000LL, {false, false}},       // 23:00, same day
      {noon, noon + 12 * 3600 * 1000LL, {false, true}},        // 00:00 next day
      {noon + day / 2 - minute, noon + day / 2 + minute, {true, true}},
  };
  for (const Case& c : cases) {
    const RowLabelStyle got = RowLabelStyleFor(c.earliest, c.latest);
    EXPECT_EQ(got, c.style) << (c.latest - c.earliest) / 1000 << " s";
  }
}

TEST(ChartRowLabel, InEachStyle) {
  const std::string stamp = "\t2016-08-26 23:59:58.500 UTC";
  EXPECT_EQ(ChartRowLabel(stamp, 4, {false, false}), "23:59");
  EXPECT_EQ(ChartRowLabel(stamp, 4, {true, false}), "23:59:58");
  EXPECT_EQ(ChartRowLabel(stamp, 4, {false, true}), "2016-08-26 23:59");
  EXPECT_EQ(ChartRowLabel(stamp, 4, {true, true}), "2016-08-26 23:59:58");
  // Stamps without a readable date and time keep their labels in every style.
  for (RowLabelStyle style : {RowLabelStyle{false, false}, RowLabelStyle{true, true}}) {
    EXPECT_EQ(ChartRowLabel("", 7, style), "7");
    EXPECT_EQ(ChartRowLabel("2016-08-26 WW:MM:56.789 UTC", 7, style), "WW:MM");
  }
}

class ChartViewTest : public ChartTest {
 protected:
  // n frames stamped from `start` (seconds since midnight of 2016-08-26, UTC)
  // every `step` seconds, as the TCP client stamps them; channel 1 holds i.
  void LoadStamped(int n, int start, int step) {
    Load(
        n, [](int i) { return "0 " + std::to_string(i); },
        [=](int i) {
          const QDateTime t = QDateTime(QDate(2016, 8, 26), QTime(0, 0), QTimeZone::utc()).addSecs(start + (i - 1) * step);
          return t.toString("yyyy-MM-dd HH:mm:ss").toStdString() + ".250 UTC";
        });
    window->RefreshAfterLoad();
    Click(1);
  }
  void Show() {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    chart()->replot();
  }
  QPoint PointOfRow(int row) const {
    return QPoint(static_cast<int>(chart()->xAxis->coordToPixel(row)), chart()->axisRect()->center().y());
  }
  QCPRange Rows() const { return chart()->xAxis->range(); }
  void Wheel(const QPoint& at, int clicks) {
    QWheelEvent wheel(at, chart()->mapToGlobal(at), QPoint(), QPoint(0, 120 * clicks), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart(), &wheel);
  }
  void Drag(const QPoint& from, const QPoint& to) {
    QTest::mousePress(chart(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, chart()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chart(), &move);
    QTest::mouseRelease(chart(), Qt::LeftButton, {}, to);
  }
  // Labels shown now: inside the chart, apart from each other.
  QStringList ShownLabels() {
    const QVector<double> ticks = chart()->labelledRows();
    const QFontMetrics fm(chart()->xAxis->tickLabelFont());
    QStringList labels;
    int previousRight = -1;
    for (double t : ticks) {
      const QString label = chart()->rowLabel(static_cast<int>(t));
      const int w = fm.horizontalAdvance(label);
      const int x = static_cast<int>(chart()->xAxis->coordToPixel(t));
      EXPECT_GE(x - w / 2, 0) << label.toStdString();
      EXPECT_LE(x + w / 2, chart()->width()) << label.toStdString();
      EXPECT_GT(x - w / 2, previousRight) << label.toStdString();
      previousRight = x + w / 2;
      labels << label;
    }
    return labels;
  }
};

TEST_F(ChartViewTest, LabelFormatFollowsTheSpanInView) {
  struct Case {
    const char* what;
    int n, start, step;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"a live pass, 5 s apart", 10, 14 * 3600 + 5 * 60, 5, "14:05:00", "14:05:45"},
      {"9 minutes", 10, 10 * 3600, 60, "10:00:00", "10:09:00"},
      {"10 minutes exactly", 11, 10 * 3600, 60, "10:00", "10:10"},
      {"two hours", 120, 10 * 3600, 60, "10:00", "11:59"},
      {"across midnight", 30, 23 * 3600 + 50 * 60, 60, "2016-08-26 23:50", "2016-08-27 00:19"},
      {"across midnight, 30 s apart", 10, 23 * 3600 + 58 * 60, 30, "2016-08-26 23:58:00", "2016-08-27 00:02:30"},
  };
  Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadStamped(c.n, c.start, c.step);
    EXPECT_EQ(chart()->rowLabel(1), c.first);
    EXPECT_EQ(chart()->rowLabel(c.n), c.last);
    QStringList shown = ShownLabels();
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown.removeDuplicates(), 0) << shown.join(' ').toStdString();
  }
}

TEST_F(ChartViewTest, ZoomingInBringsTheSeconds) {
  Show();
  LoadStamped(120, 10 * 3600, 60);
  EXPECT_EQ(chart()->rowLabel(30), "10:29");
  chart()->xAxis->setRange(29.5, 35.5);
  EXPECT_EQ(chart()->rowLabel(30), "10:29:00");
  chart()->ShowAllRows();
  EXPECT_EQ(chart()->rowLabel(30), "10:29");
}

// Another channel of the same frames keeps the rows the user zoomed to; a
// load of another number of frames shows them all.
TEST_F(ChartViewTest, AnotherChannelKeepsTheRowsInView) {
  Show();
  LoadStamped(120, 10 * 3600, 60);
  chart()->xAxis->setRange(29.5, 35.5);
  Click(3);
  EXPECT_DOUBLE_EQ(Rows().lower, 29.5);
  EXPECT_DOUBLE_EQ(Rows().upper, 35.5);
  EXPECT_EQ(chart()->rowLabel(30), "10:29:00");
  session->StoreFrame("", "1 2 3");
  window->RefreshAfterLoad();
  EXPECT_DOUBLE_EQ(Rows().lower, 0.5);
  EXPECT_DOUBLE_EQ(Rows().upper, 121.5);
}

TEST_F(ChartViewTest, WheelZoomsDragPansDoubleClickShowsAll) {
  LoadStamped(1000, 0, 10);
  Show();
  ASSERT_DOUBLE_EQ(Rows().lower, 0.5);
  ASSERT_DOUBLE_EQ(Rows().upper, 1000.5);

  const QPoint atRow500 = PointOfRow(500);
  Wheel(atRow500, 3);
  EXPECT_LT(Rows().size(), 900);
  EXPECT_TRUE(Rows().contains(500));
  EXPECT_DOUBLE_EQ(chart()->yAxis->range().lower, 0);  // only the rows zoom
  for (int k = 0; k < 100; ++k) Wheel(atRow500, 1);
  EXPECT_NEAR(Rows().size(), 3.0, 1e-6);  // no closer than three rows
  EXPECT_TRUE(Rows().contains(500));

  // Dragging to the left brings later rows into view.
  chart()->xAxis->setRange(400.5, 500.5);
  chart()->replot();
  Drag(PointOfRow(480), PointOfRow(450));
  EXPECT_NEAR(Rows().lower, 430.5, 1.0);
  EXPECT_NEAR(Rows().size(), 100, 1e-6);
  // Never past the last row, nor the first.
  const QRect plot = chart()->axisRect()->rect();
  const QPoint right(plot.right() - 5, plot.center().y());
  const QPoint left(plot.left() + 5, plot.center().y());
  for (int k = 0; k < 20; ++k) Drag(right, left);
  EXPECT_DOUBLE_EQ(Rows().upper, 1000.5);
  EXPECT_NEAR(Rows().size(), 100, 1e-6);
  for (int k = 0; k < 20; ++k) Drag(left, right);
  EXPECT_DOUBLE_EQ(Rows().lower, 0.5);
  EXPECT_EQ(window->frameScroller()->value(), 1);  // drags choose no frame

  QTest::mouseDClick(chart(), Qt::LeftButton, {}, PointOfRow(50));
  EXPECT_DOUBLE_EQ(Rows().lower, 0.5);
  EXPECT_DOUBLE_EQ(Rows().upper, 1000.5);
  for (int k = 0; k < 5; ++k) Wheel(atRow500, -3);  // no further out than every row
  EXPECT_DOUBLE_EQ(Rows().lower, 0.5);
  EXPECT_DOUBLE_EQ(Rows().upper, 1000.5);
}

TEST_F(ChartViewTest, ClickOnARowShowsThatFrame) {
  LoadNumbered(40);
  window->RefreshAfterLoad();
  Show();
  QSignalSpy clicked(chart(), &TelemetryChart::rowClicked);
  QTest::mouseClick(chart(), Qt::LeftButton, {}, PointOfRow(17));
  ASSERT_TRUE(clicked.wait());
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(window->frameScroller()->value(), 17);
  EXPECT_EQ(window->frameCounter()->text(), "#17 / 40");
  EXPECT_EQ(window->valueField(0)->text(), "1700");
  EXPECT_EQ(chart()->markedRow(), 17);
  // Outside the rows nothing is chosen.
  QTest::mouseClick(chart(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_FALSE(clicked.wait(2 * QApplication::doubleClickInterval()));
  EXPECT_EQ(window->frameScroller()->value(), 17);
}

// A double-click shows every row and leaves the frame on screen where it was.
TEST_F(ChartViewTest, DoubleClickShowsAllRowsWithoutChoosingAFrame) {
  LoadNumbered(40);
  window->RefreshAfterLoad();
  Show();
  window->frameScroller()->setValue(12);
  chart()->xAxis->setRange(15.5, 30.5);
  QSignalSpy clicked(chart(), &TelemetryChart::rowClicked);
  QTest::mouseDClick(chart(), Qt::LeftButton, {}, PointOfRow(25));
  EXPECT_DOUBLE_EQ(Rows().lower, 0.5);
  EXPECT_DOUBLE_EQ(Rows().upper, 40.5);
  EXPECT_FALSE(clicked.wait(2 * QApplication::doubleClickInterval()));
  EXPECT_EQ(window->frameScroller()->value(), 12);
  EXPECT_EQ(chart()->markedRow(), 12);
}

TEST_F(ChartViewTest, HoverShowsFrameStampAndValue) {
  Load(
      5, [](int i) { return "0 " + std::to_string(i * 100) + ".5"; },
      [](int i) { return i == 4 ? std::string() : "\t2016-08-26 14:05:0" + std::to_string(i) + ".123 UTC"; });
  window->RefreshAfterLoad();
  Click(1);
  Show();
  struct Case {
    QPoint at;
    QString text;
  };
  const Case cases[] = {
      {PointOfRow(3), "Frame 3\n2016-08-26 14:05:03.123 UTC\nValue 300.5"},
      {PointOfRow(4), "Frame 4\nValue 400.5"},  // no stamp
      {QPoint(2, 2), "graphical value"},          // outside the rows: the chart's own tooltip
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    QHelpEvent help(QEvent::ToolTip, c.at, chart()->mapToGlobal(c.at));
    QApplication::sendEvent(chart(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), c.text);
    QToolTip::hideText();
  }
  // The locale's decimal separator, as in the value field.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(chart()->hoverText(PointOfRow(2)), "Frame 2\n2016-08-26 14:05:02.123 UTC\nValue 200,5");
}

TEST_F(ChartViewTest, MarkerStandsOnTheFrameOnScreen) {
  LoadNumbered(50);
  window->RefreshAfterLoad();
  Show();
  const QColor marker(255, 96, 0);
  const auto markerAt = [&](int row) {
    QCoreApplication::processEvents();
    const QImage image = chart()->grab().toImage();  // what the widget shows
    // The row's centre rounds to one of the pixel columns around it.
    const int x = static_cast<int>(std::floor(chart()->xAxis->coordToPixel(row)));
    for (int column : {x, x + 1}) {
      if (image.pixelColor(column, chart()->axisRect()->top() + 3) == marker &&
          image.pixelColor(column, chart()->axisRect()->bottom() - 3) == marker) {
        return true;
      }
    }
    return false;
  };
  EXPECT_EQ(chart()->markedRow(), 1);
  EXPECT_TRUE(markerAt(1));
  window->frameScroller()->setValue(20);
  EXPECT_EQ(chart()->markedRow(), 20);
  EXPECT_TRUE(markerAt(20));
  EXPECT_FALSE(markerAt(1));
  QTest::keyClick(window->frameScroller(), Qt::Key_PageDown);
  EXPECT_TRUE(markerAt(30));
  // It stays on its frame through a reload and across bars and line.
  window->RefreshAfterLoad();
  window->barsBox()->setChecked(false);
  EXPECT_TRUE(markerAt(30));
  // Zoomed in, the rows in view follow a marker that leaves them.
  chart()->xAxis->setRange(10.5, 20.5);
  window->frameScroller()->setValue(25);
  EXPECT_DOUBLE_EQ(Rows().lower, 15.5);
  EXPECT_DOUBLE_EQ(Rows().upper, 25.5);
  EXPECT_TRUE(markerAt(25));
  window->frameScroller()->setValue(3);
  EXPECT_DOUBLE_EQ(Rows().lower, 2.5);
  EXPECT_DOUBLE_EQ(Rows().upper, 12.5);
  window->frameScroller()->setValue(5);  // in view: the view stays
  EXPECT_DOUBLE_EQ(Rows().lower, 2.5);
  // No frame stored: no marker.
  Load(0, [](int) { return std::string(); });
  window->RefreshAfterLoad();
  EXPECT_FALSE(chart()->markerVisible());
}

// Zoomed away from the frame on screen, no line stands at the plot's edge
// as if an edge row were the frame: a small arrowhead at the top points to
// it. Back in view, the line is drawn on its row.
TEST_F(ChartViewTest, MarkerOutOfViewIsNoLine) {
  LoadNumbered(100);
  window->RefreshAfterLoad();
  Show();
  const QColor marker(255, 96, 0);
  // The most marker pixels of any pixel column of the plot, and that column.
  const auto tallestMarkerColumn = [&] {
    chart()->replot();
    const QImage image = chart()->grab().toImage();
    const QRect plot = chart()->axisRect()->rect();
    std::pair<int, int> tallest{0, -1};
    for (int x = plot.left(); x <= plot.right(); ++x) {
      int count = 0;
      for (int y = plot.top(); y <= plot.bottom(); ++y) count += image.pixelColor(x, y) == marker;
      tallest = std::max(tallest, std::pair<int, int>{count, x});
    }
    return tallest;
  };
  const int plotHeight = chart()->axisRect()->rect().height();
  for (bool bars : {true, false}) {
    SCOPED_TRACE(bars ? "bars" : "line");
    window->barsBox()->setChecked(bars);
    window->frameScroller()->setValue(60);
    chart()->xAxis->setRange(10.5, 30.5);  // the user zooms to rows left of it
    auto [count, x] = tallestMarkerColumn();
    EXPECT_GT(count, 0);                        // the arrowhead
    EXPECT_LT(count, plotHeight / 4);           // no line
    EXPECT_GE(x, chart()->axisRect()->right() - 8);  // at the right edge, where the frame is
    chart()->xAxis->setRange(70.5, 90.5);
    std::tie(count, x) = tallestMarkerColumn();
    EXPECT_LT(count, plotHeight / 4);
    EXPECT_LE(x, chart()->axisRect()->left() + 8);
    chart()->xAxis->setRange(50.5, 70.5);
    std::tie(count, x) = tallestMarkerColumn();
    EXPECT_GE(count, plotHeight - 2);
    EXPECT_NEAR(x, chart()->xAxis->coordToPixel(60), 1.0);
  }
}

// The marker is drawn at the first and the last frame too, however many
// frames share the chart's width.
TEST_F(ChartViewTest, MarkerIsDrawnAtBothEnds) {
  const QColor marker(255, 96, 0);
  // The pixel columns in the plot that show the marker at its top.
  const auto markerColumns = [&] {
    QCoreApplication::processEvents();
    const QImage image = chart()->grab().toImage();
    const QRect plot = chart()->axisRect()->rect();
    std::vector<int> columns;
    for (int x = plot.left(); x <= plot.right(); ++x) {
      if (image.pixelColor(x, plot.top() + 3) == marker && image.pixelColor(x, plot.bottom() - 3) == marker) {
        columns.push_back(x);
      }
    }
    return columns;
  };
  Show();
  for (int frames : {1, 2, 50, 3000, kMaxFrames}) {
    SCOPED_TRACE(frames);
    LoadNumbered(frames);
    window->RefreshAfterLoad();
    for (int row : {1, frames}) {
      window->frameScroller()->setValue(row);
      ASSERT_EQ(chart()->markedRow(), row);
      const std::vector<int> columns = markerColumns();
      ASSERT_EQ(columns.size(), 1u) << "row " << row;
      EXPECT_NEAR(columns.front(), chart()->xAxis->coordToPixel(row), 1.0) << "row " << row;
    }
  }
}

// A single frame shows as a bar and, as a line, as a point.
TEST_F(ChartViewTest, ASingleFrameIsVisibleAsABarAndAsALine) {
  const QColor bar(0, 0, 192);
  const auto drawnPixels = [&] {
    QCoreApplication::processEvents();
    const QImage image = chart()->grab().toImage();
    const QRect plot = chart()->axisRect()->rect();
    int count = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
      for (int x = plot.left(); x <= plot.right(); ++x) count += image.pixelColor(x, y) == bar;
    }
    return count;
  };
  Show();
  Load(1, [](int) { return std::string("0 3615"); });
  window->RefreshAfterLoad();
  Click(1);
  EXPECT_GT(drawnPixels(), 100);  // a bar
  window->barsBox()->setChecked(false);
  EXPECT_GT(drawnPixels(), 9);  // a dot
  // Many rows make a line with no dots on it.
  LoadNumbered(2000);
  window->RefreshAfterLoad();
  Click(1);
  EXPECT_EQ(chart()->graph(0)->scatterStyle().shape(), QCPScatterStyle::ssNone);
}

// Frames closer together than a label's unit never repeat a label.
TEST_F(ChartViewTest, RowLabelsNeverRepeat) {
  Show();
  struct Case {
    const char* what;
    int n;
    int perLabel;  // frames that share a label
  };
  for (const Case& c : {Case{"four frames a second", 40, 4}, Case{"one second apart, labelled HH:MM", 700, 60},
                        Case{"all in one second", 30, 30}}) {
    SCOPED_TRACE(c.what);
    Load(
        c.n, [](int i) { return "0 " + std::to_string(i); },
        [&](int i) {
          const int second = (i - 1) / (c.perLabel == 60 ? 1 : c.perLabel);
          const QDateTime t = QDateTime(QDate(2016, 8, 26), QTime(4, 31), QTimeZone::utc()).addSecs(second);
          return t.toString("yyyy-MM-dd HH:mm:ss").toStdString() + ".250 UTC";
        });
    window->RefreshAfterLoad();
    QStringList shown = ShownLabels();
    ASSERT_GE(shown.size(), 1);
    EXPECT_EQ(shown.removeDuplicates(), 0) << shown.join(' ').toStdString();
  }
}

// After a click on the chart the keys move through the frames as on the scroller.
TEST_F(ChartViewTest, KeysMoveTheFramesAfterAClickOnTheChart) {
  LoadNumbered(40);
  window->RefreshAfterLoad();
  Show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->channelSelector(3)->setFocus(Qt::MouseFocusReason);
  QTest::mouseClick(chart(), Qt::LeftButton, {}, PointOfRow(17));
  QTRY_COMPARE(window->frameScroller()->value(), 17);
  ASSERT_EQ(QApplication::focusWidget(), window->frameScroller());
  const std::pair<Qt::Key, int> steps[] = {
      {Qt::Key_Right, 18}, {Qt::Key_PageDown, 28}, {Qt::Key_Left, 27}, {Qt::Key_Home, 1}, {Qt::Key_End, 40},
      {Qt::Key_PageUp, 30},
  };
  for (const auto& [key, frame] : steps) {
    QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(window->frameScroller()->value(), frame);
    EXPECT_EQ(window->frameCounter()->text(), QString("#%1 / 40").arg(frame));
  }
  // A drag or a wheel turn takes no focus either.
  Drag(PointOfRow(5), PointOfRow(10));
  Wheel(PointOfRow(5), 1);
  EXPECT_EQ(QApplication::focusWidget(), window->frameScroller());
  EXPECT_EQ(chart()->focusPolicy(), Qt::NoFocus);
}

// Frames that arrive one at a time are appended to the chart; at every
// size the chart looks exactly as a full load of the same frames would
// (rows, labels, axes, bar width, the change to one stroke per pixel column).
TEST_F(ChartTest, AppendedRowsDrawAsAFullLoadWould) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const auto text = [](int i) { return "0 " + std::to_string(i % 17 - 5) + " " + std::to_string(i * 1.5); };
  const auto stamp = [](int i) {
    return i % 4 == 0 ? std::string() : "2016-08-26 1" + std::to_string(i % 10) + ":" + std::to_string(10 + i % 50) + ":00.000 UTC";
  };
  for (bool bars : {true, false}) {
    SCOPED_TRACE(bars ? "bars" : "line");
    window->barsBox()->setChecked(bars);
    session->StartNewLoad();
    Click(1);
    ASSERT_EQ(chart()->rowCount(), 0);
    int n = 0;
    for (int checkpoint : {1, 2, 5, 150, 400, 1500}) {
      for (; n < checkpoint; ++n) {
        session->StoreFrame(stamp(n + 1), text(n + 1));
        chart()->Append(*session, chart()->markedRow());
      }
      SCOPED_TRACE(n);
      ASSERT_EQ(chart()->rowCount(), n);
      const QImage appended = chart()->toPixmap().toImage();
      const QCPRange keys = chart()->xAxis->range();
      const QCPRange values = chart()->yAxis->range();
      const QVector<double> labelled = chart()->labelledRows();
      const RowLabelStyle style = chart()->labelStyle();
      QStringList labels;
      for (int r = 1; r <= n; ++r) labels << chart()->rowLabel(r);
      chart()->Load(*session, 1, bars);
      EXPECT_EQ(chart()->xAxis->range(), keys);
      EXPECT_EQ(chart()->yAxis->range(), values);
      EXPECT_EQ(chart()->labelledRows(), labelled);
      EXPECT_EQ(chart()->labelStyle(), style);
      EXPECT_TRUE(chart()->toPixmap().toImage() == appended);
      for (int r = 1; r <= n; ++r) EXPECT_EQ(chart()->rowLabel(r), labels[r - 1]) << r;
      for (int r : {1, n / 2 + 1, n}) EXPECT_EQ(chart()->rowValue(r), r % 17 - 5);
    }
  }
  // A store started anew (fewer frames than rows) is loaded in full.
  session->StartNewLoad();
  for (int i = 1; i <= 3; ++i) session->StoreFrame(stamp(i), text(i));
  chart()->Append(*session, chart()->markedRow());
  EXPECT_EQ(chart()->rowCount(), 3);
  EXPECT_EQ(chart()->channel(), 1);
}

// A live frame brings the new row into a view of every row; a view zoomed
// in on part of the pass stays where the user put it, unless the marker of
// the frame on screen goes past it.
TEST_F(ChartTest, AppendKeepsAZoomedInViewAndExtendsAFullOne) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  LoadNumbered(100);
  Click(1);
  chart()->xAxis->setRange(20.5, 40.5);
  for (int i = 0; i < 5; ++i) session->StoreFrame("", "1 7");
  chart()->Append(*session, chart()->markedRow());
  EXPECT_EQ(chart()->rowCount(), 105);
  EXPECT_EQ(chart()->xAxis->range(), QCPRange(20.5, 40.5));
  EXPECT_EQ(chart()->rowValue(105), 7);

  chart()->ShowAllRows();
  session->StoreFrame("", "1 8");
  chart()->Append(*session, chart()->markedRow());
  EXPECT_EQ(chart()->xAxis->range(), QCPRange(0.5, 106.5));
  EXPECT_EQ(chart()->rowValue(106), 8);

  // Zoomed in and following the newest frame: the marker takes the view along.
  chart()->xAxis->setRange(96.5, 106.5);
  session->StoreFrame("", "1 9");
  chart()->Append(*session, 107);
  EXPECT_EQ(chart()->markedRow(), 107);
  EXPECT_TRUE(chart()->markerVisible());
  EXPECT_EQ(chart()->xAxis->range(), QCPRange(97.5, 107.5));
}

}  // namespace
}  // namespace qz7rv
