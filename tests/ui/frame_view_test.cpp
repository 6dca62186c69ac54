/*
 * Tests how the main window shows stored frames: the counter "#position / count", the value
 * fields, the channel selectors and the chart caption, the scroller's range and the time label.
 * Each test stores frames through the fixture's Load or LoadNumbered and then calls
 * RefreshAfterLoad before reading any widget, because the refresh puts the loaded frames on
 * screen. Moves go through the scroller, whose value the window follows. The texts expected after
 * LoadNumbered read as frame × 100 + channel: frame 1 gives "100", "101" … "112", and frame 7
 * gives "702" in channel 2.
 */
#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include "ui/telemetry_chart.h"
#include "window_fixture.h"

namespace qz7rv {
namespace {

using testing::WindowTest;

// Shorthand for the counter text and for a value field's text. MoveTo sets the scroller's value,
// and the window follows that value to show the frame.
class FrameViewTest : public WindowTest {
 protected:
  QString Counter() const { return window->frameCounter()->text(); }
  QString Field(int i) const { return window->valueField(i)->text(); }
  void MoveTo(int position) { window->frameScroller()->setValue(position); }
};

TEST_F(FrameViewTest, FirstLoadShowsFrameOneWithChannelFiveChosen) {
  LoadNumbered(120);
  window->RefreshAfterLoad();
  EXPECT_EQ(Counter(), "#1 / 120");
  EXPECT_EQ(Field(0), "100");
  EXPECT_EQ(Field(1), "101");
  EXPECT_EQ(Field(12), "112");
  EXPECT_EQ(Field(5), "NOMINAL");
  EXPECT_TRUE(window->channelSelector(5)->isChecked());
  // The chosen channel's field gets a light yellow base. The others are white once a load is
  // shown, as RefreshChoosesChannelFiveAgain checks.
  EXPECT_EQ(window->valueField(5)->palette().color(QPalette::Base), QColor(255, 255, 192));
  EXPECT_EQ(window->chartFrame()->title(), "ADCS Mode");
  // The chart holds one row for each stored frame, and the scroller's maximum equals the frame
  // count.
  EXPECT_EQ(window->chart()->rowCount(), 120);
  EXPECT_EQ(window->frameScroller()->maximum(), 120);

  MoveTo(7);
  EXPECT_EQ(Counter(), "#7 / 120");
  EXPECT_EQ(Field(2), "702");
}

// The position is kept across loads, lowered when the new load is smaller.
TEST_F(FrameViewTest, ScrollerRangeFollowsEachLoad) {
  LoadNumbered(120);
  window->RefreshAfterLoad();
  MoveTo(80);
  EXPECT_EQ(Counter(), "#80 / 120");

  LoadNumbered(50);
  window->RefreshAfterLoad();
  // Position 80 is past the 50 frames of the new load, so it drops to 50, the last frame. Field 0
  // then reads 50 × 100 = "5000".
  EXPECT_EQ(window->frameScroller()->value(), 50);
  EXPECT_EQ(window->frameScroller()->maximum(), 50);
  EXPECT_EQ(Counter(), "#50 / 50");
  EXPECT_EQ(Field(0), "5000");

  MoveTo(10);
  LoadNumbered(200);
  window->RefreshAfterLoad();
  // Position 10 lies within the 200 new frames and is kept.
  EXPECT_EQ(window->frameScroller()->value(), 10);
  EXPECT_EQ(window->frameScroller()->maximum(), 200);
  EXPECT_EQ(Counter(), "#10 / 200");
  EXPECT_EQ(Field(0), "1000");
}

TEST_F(FrameViewTest, CounterOfAFullStoreFitsItsField) {
  LoadNumbered(kMaxFrames);
  window->RefreshAfterLoad();
  MoveTo(kMaxFrames);
  EXPECT_EQ(Counter(), "#10000 / 10000");
  const QFontMetrics fm(window->frameCounter()->font());
  // The counter text must fit within the field's width less 4 pixels.
  EXPECT_LE(fm.horizontalAdvance(Counter()), window->frameCounter()->width() - 4);

  LoadNumbered(12);
  window->RefreshAfterLoad();
  EXPECT_EQ(Counter(), "#12 / 12");
  // After the widest text, a short one must leave the counter in the window's own font stretch.
  EXPECT_EQ(window->frameCounter()->font().stretch(), window->font().stretch());  // short texts keep the font
}

// Only frames of the current load are shown: a load that stored nothing
// shows no frame, although record 1 still holds the earlier load's.
TEST_F(FrameViewTest, LoadWithoutFramesShowsNoFrame) {
  // The sixth value of every frame is 0, which puts the frames in detumble mode, so channels 7 to
  // 9 are named Deriv. Mag.
  Load(30, [](int i) { return "1 " + std::to_string(3600 + i) + " 2 3 4 0 5 6 7 8"; },
       [](int) { return std::string("2016-08-26 14:00:00.000 UTC"); });  // detumbling
  window->RefreshAfterLoad();
  MoveTo(20);
  // The click lands at (6, 8) on the radio button's indicator and charts channel 9.
  QTest::mouseClick(window->channelSelector(9), Qt::LeftButton, {}, QPoint(6, 8));
  ASSERT_EQ(window->chartFrame()->title(), "Deriv. Mag Z (nT)");
  Load(0, [](int) { return std::string(); });
  window->RefreshAfterLoad();
  // A load of no frames collapses the scroller to 1…1. The counter then reads "#1 / 0" and no
  // value is shown.
  EXPECT_EQ(window->frameScroller()->minimum(), 1);
  EXPECT_EQ(window->frameScroller()->maximum(), 1);
  EXPECT_EQ(window->frameScroller()->value(), 1);
  EXPECT_EQ(Counter(), "#1 / 0");
  EXPECT_EQ(window->chart()->rowCount(), 0);
  for (int i = 0; i < kChannelCount; ++i) {
    EXPECT_TRUE(Field(i).isEmpty()) << i;
    EXPECT_TRUE(window->valueField(i)->toolTip().isEmpty()) << i;
  }
  EXPECT_TRUE(window->timeLabel()->text().isEmpty());
  // With no frame shown, selectors 7 to 9 go back to their Sun Vector captions and lose their
  // units.
  for (int c = 7; c <= 9; ++c) {
    EXPECT_EQ(window->channelSelector(c)->text(), QString("Sun Vector %1").arg(QChar('X' + c - 7)));
    EXPECT_TRUE(window->unitLabel(c)->text().isEmpty());
  }
  EXPECT_EQ(window->chartFrame()->title(), "ADCS Mode");  // the refresh charts channel 5
  // The view's position is 0, so no frame is shown, although the scroller itself reads 1.
  EXPECT_EQ(window->view().position(), 0);
}

TEST_F(FrameViewTest, NoPositionOutsideTheStoreIsShown) {
  // Before anything is stored the scroller cannot leave 1.
  window->frameScroller()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  window->frameScroller()->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(window->frameScroller()->value(), 1);

  LoadNumbered(3);
  window->RefreshAfterLoad();
  window->frameScroller()->triggerAction(QAbstractSlider::SliderToMaximum);
  // A further step from the maximum stays on 3, the last stored frame.
  window->frameScroller()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(window->frameScroller()->value(), 3);
  EXPECT_EQ(Counter(), "#3 / 3");

  // Positions 0 and 10001 lie outside the store, one below the first frame and one above the
  // largest count of 10000. Both are ignored, and frame 3 stays on screen.
  window->ShowFrame(0);
  window->ShowFrame(10001);
  EXPECT_EQ(Field(0), "300");
}

TEST_F(FrameViewTest, ArrowTrackAndReleasedDragMoveOneFrameOrToTheThumb) {
  LoadNumbered(100);
  window->RefreshAfterLoad();
  QScrollBar* s = window->frameScroller();
  s->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(Counter(), "#2 / 100");
  // A page step moves one frame as well, since the scroller's pageStep is 1.
  s->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(Counter(), "#3 / 100");

  // A dragged thumb is followed only once it is released.
  s->setSliderDown(true);
  // While the thumb is held down, its position changes nothing on screen. Releasing it shows frame
  // 60, whose field 0 reads "6000".
  s->setSliderPosition(60);
  EXPECT_EQ(Counter(), "#3 / 100");
  EXPECT_EQ(Field(0), "300");
  s->setSliderDown(false);
  EXPECT_EQ(Counter(), "#60 / 100");
  EXPECT_EQ(Field(0), "6000");
}

TEST_F(FrameViewTest, DetumbleModeFollowsChannelFive) {
  Load(3, [](int i) {
    // Frame 1 has mode 0, frame 2 has mode 2 and frame 3 has mode 0.5. Only frame 1 is expected to
    // read DETUMB.
    const char* mode = i == 1 ? "0" : i == 2 ? "2" : "0.5";
    return std::string("1 2 3 4 5 ") + mode + " 7 8 9 10 11 12 13";
  });
  window->RefreshAfterLoad();
  EXPECT_EQ(Field(5), "DETUMB");
  for (int c = 7; c <= 9; ++c) {
    EXPECT_EQ(window->channelSelector(c)->text(), QString("Deriv. Mag %1").arg(QChar('X' + c - 7)));
    EXPECT_EQ(window->unitLabel(c)->text(), "nT");
  }
  MoveTo(2);
  EXPECT_EQ(Field(5), "NOMINAL");
  for (int c = 7; c <= 9; ++c) {
    EXPECT_EQ(window->channelSelector(c)->text(), QString("Sun Vector %1").arg(QChar('X' + c - 7)));
    EXPECT_TRUE(window->unitLabel(c)->text().isEmpty());
  }
  MoveTo(3);
  EXPECT_EQ(Field(5), "NOMINAL");
  // In the NOMINAL frame 3, channel 7 shows its stored value 8 as it is.
  EXPECT_EQ(Field(7), "8");
}

// Before anything is stored no frame is shown: no invented all-zero
// detumble frame.
TEST_F(FrameViewTest, NothingStoredShowsNoFrame) {
  // With nothing stored, both ways of showing a frame leave every field empty. Channel 8 keeps its
  // Sun Vector caption, so no detumble frame is made up.
  window->ShowFrame(1);
  window->ShowScrolledFrame();
  for (int i = 0; i < kChannelCount; ++i) EXPECT_TRUE(Field(i).isEmpty()) << i;
  EXPECT_EQ(window->channelSelector(8)->text(), "Sun Vector Y");
  EXPECT_TRUE(window->unitLabel(8)->text().isEmpty());
  EXPECT_TRUE(window->timeLabel()->text().isEmpty());
  EXPECT_EQ(Counter(), "#1 / 0");
}

// The chart's caption names the charted channel as its selector does for
// the frame on screen.
TEST_F(FrameViewTest, ChartCaptionFollowsTheSelector) {
  Load(3, [](int i) { return std::string("1 2 3 4 5 ") + (i == 2 ? "2" : "0") + " 7 8 9 10"; });
  window->RefreshAfterLoad();
  QTest::mouseClick(window->channelSelector(9), Qt::LeftButton, {}, QPoint(6, 8));
  // The caption is the selector's text, followed by the unit in parentheses when the channel has
  // one. In frame 1, channel 9 is Deriv. Mag Z with unit nT.
  EXPECT_EQ(window->chartFrame()->title(), "Deriv. Mag Z (nT)");
  MoveTo(2);
  EXPECT_EQ(window->channelSelector(9)->text(), "Sun Vector Z");
  // In the NOMINAL frame 2, channel 9 has no unit, so the caption is the bare name.
  EXPECT_EQ(window->chartFrame()->title(), "Sun Vector Z");
  MoveTo(3);
  EXPECT_EQ(window->chartFrame()->title(), "Deriv. Mag Z (nT)");
  QTest::mouseClick(window->channelSelector(1), Qt::LeftButton, {}, QPoint(6, 8));
  MoveTo(2);
  EXPECT_EQ(window->chartFrame()->title(), "Battery (mV)");  // channels that keep their names keep it
}

TEST_F(FrameViewTest, TimeLabelShowsTheStampAsStored) {
  Load(
      2, [](int) { return std::string("1 2"); },
      [](int i) { return i == 1 ? std::string("2016-08-26 12:34:56.789 UTC") : std::string("\t\xB0stamp"); });
  window->RefreshAfterLoad();
  EXPECT_EQ(window->timeLabel()->text(), "2016-08-26 12:34:56.789 UTC");
  MoveTo(2);
  EXPECT_EQ(window->timeLabel()->text(), QString::fromUtf8("\t\u00B0stamp"));

  Load(1, [](int) { return std::string("1"); });
  window->RefreshAfterLoad();
  // A load whose frames carry no stamp leaves the time label empty.
  EXPECT_TRUE(window->timeLabel()->text().isEmpty());
}

TEST_F(FrameViewTest, ValuesUseTheLocaleDecimalSeparator) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Load(1, [](int) { return std::string("3.25 1234567.5 -0.125 1e20"); });
  window->RefreshAfterLoad();
  // In the German locale the decimal point is shown as a comma.
  EXPECT_EQ(Field(0), "3,25");
  // Too long for the narrow field at its normal width: the longest shorter form that fits.
  EXPECT_EQ(Field(1), "1234568");
  EXPECT_EQ(window->valueField(1)->toolTip(), "1234567,5");
  EXPECT_EQ(Field(2), "-0,125");
  // 1e20 is shown in exponent form with a capital E and a sign: "1E+20".
  EXPECT_EQ(Field(3), "1E+20");
  EXPECT_EQ(window->chart()->cellText(1), "0");  // channel 5 is charted, by its number
}

TEST_F(FrameViewTest, RefreshChoosesChannelFiveAgain) {
  LoadNumbered(5);
  window->RefreshAfterLoad();
  QTest::mouseClick(window->channelSelector(2), Qt::LeftButton, {}, QPoint(6, 8));
  ASSERT_TRUE(window->channelSelector(2)->isChecked());
  EXPECT_EQ(window->chartFrame()->title(), "Current (mA)");
  EXPECT_DOUBLE_EQ(window->chart()->rowValue(3), 302);

  // A sixth frame is stored without a new load. The refresh still sends the view back to frame 1
  // and to channel 5.
  session->StoreFrame("", "1 2 3 4 5 1");  // one more frame of a file
  window->RefreshAfterLoad();
  EXPECT_TRUE(window->channelSelector(5)->isChecked());
  EXPECT_FALSE(window->channelSelector(2)->isChecked());
  EXPECT_EQ(window->chartFrame()->title(), "ADCS Mode");
  // The field of channel 2, no longer chosen, goes back to a white base.
  EXPECT_EQ(window->valueField(2)->palette().color(QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(window->chart()->rowCount(), 6);
  EXPECT_EQ(Counter(), "#1 / 6");
}

TEST_F(FrameViewTest, OpenCommandsEmptyTheFields) {
  LoadNumbered(2);
  window->RefreshAfterLoad();
  // Clearing empties the value fields but leaves the counter as it was.
  window->ClearValueFields();
  for (int i = 0; i < 13; ++i) EXPECT_TRUE(Field(i).isEmpty());
  EXPECT_EQ(Counter(), "#1 / 2");
}

}  // namespace
}  // namespace qz7rv
