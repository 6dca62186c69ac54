#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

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

TEST_F(ChartTest, SwitchTakesEffectAtTheNextLoad) {
  LoadNumbered(10);
  window->barsBox()->setChecked(false);
  Click(2);
  EXPECT_FALSE(chart()->isBarChart());
  EXPECT_EQ(chart()->graph(0)->data()->size(), 10);
  EXPECT_TRUE(chart()->graph(0)->visible());

  window->barsBox()->setChecked(true);
  EXPECT_FALSE(chart()->isBarChart());
  window->RefreshAfterLoad();
  EXPECT_TRUE(chart()->isBarChart());
  EXPECT_FALSE(chart()->graph(0)->visible());
  auto* bars = qobject_cast<QCPBars*>(chart()->plottable(0));
  ASSERT_NE(bars, nullptr);
  EXPECT_TRUE(bars->visible());
  EXPECT_EQ(bars->data()->size(), 10);
  // Drawn for speed: no outline, no antialiasing.
  EXPECT_EQ(bars->pen().style(), Qt::NoPen);
  EXPECT_FALSE(bars->antialiased());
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
                            static_cast<int>(chart()->yAxis->coordToPixel(value)));
  };
  EXPECT_EQ(at(5000, 90), barColour);
  EXPECT_EQ(at(7000, -90), barColour);
  EXPECT_NE(at(3000, 90), barColour);
  EXPECT_NE(at(3000, -90), barColour);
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
  // Moving to a nominal frame renames the selector but not the chart caption.
  window->frameScroller()->setValue(2);
  EXPECT_EQ(window->channelSelector(7)->text(), "Sun Vector X");
  EXPECT_EQ(window->chartFrame()->title(), "Deriv. Mag X (nT)");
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
  EXPECT_EQ(chart()->rowLabel(1), "12:34");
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

}  // namespace
}  // namespace qz7rv
