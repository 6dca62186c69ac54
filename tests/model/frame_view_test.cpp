#include "model/frame_view.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "decoders/file_load.h"
#include "support/kiss_fixture.h"

namespace qz7rv {
namespace {

// What the view shows follows the frame shown last: the batch run's header is
// that of frame 1 after the load, the window's exports that of the frame on
// screen; emptying the fields keeps the captions.
TEST(FrameView, CaptionsFollowTheFrameShownLast) {
  Session session;
  FrameView view(session, ",");
  EXPECT_EQ(view.caption(7), "Sun Vector X");  // nothing shown yet: nominal captions, empty fields
  EXPECT_EQ(view.fieldText(0), "");

  // Frame 1 detumbling, frame 2 nominal, loaded as a batch run loads them.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("qz7rv_frame_view_" + std::to_string(::getpid()) + ".kss")).string();
  testing::WriteFile(path, testing::PairedFends({
                               testing::TimeStampFrame("2016-08-26 14:05:09 UTC"),
                               testing::TelemetryFrame("1 3.5 -120 21 -3 0 1 0.125 -0.5 0.75 12 -12 9"),
                               testing::TelemetryFrame("2 3.6 100 20 -4 1 0 1 2 3 0 0 7"),
                           }));
  LoadHooks hooks;
  hooks.FileDone = [&view] { view.ShowFrame(1); };
  const LoadSummary summary = LoadFileList(session, {path}, InputKind::KissFile, hooks);
  std::filesystem::remove(path);
  ASSERT_EQ(summary.framesStored, 2);
  EXPECT_TRUE(view.detumbleMode());
  EXPECT_EQ(view.shown().Captions[7], "Deriv. Mag X");
  EXPECT_EQ(view.shown().Units[9], "nT");
  EXPECT_EQ(view.fieldText(1), "3,5");
  EXPECT_EQ(view.fieldText(5), "DETUMB");
  EXPECT_EQ(view.timeStamp(), "\t2016-08-26 14:05:09 UTC");  // as the time-stamp frame gives it
  EXPECT_EQ(view.ChartTitle(8), "Deriv. Mag Y (nT)");
  EXPECT_EQ(view.CounterText(1), "#1 / 2");

  ASSERT_TRUE(view.ShowFrame(2));  // the frame on screen moves on
  EXPECT_FALSE(view.shown().DetumbleMode);
  EXPECT_EQ(view.caption(7), "Sun Vector X");
  EXPECT_EQ(view.unit(7), "");
  EXPECT_EQ(view.fieldText(5), "NOMINAL");
  EXPECT_EQ(view.ChartTitle(1), "Battery (mV)");
  EXPECT_EQ(view.ChartTitle(5), "ADCS Mode");

  ASSERT_TRUE(view.ShowFrame(1));
  view.ClearFields();
  EXPECT_EQ(view.fieldText(1), "");
  EXPECT_EQ(view.caption(9), "Deriv. Mag Z");
  EXPECT_EQ(view.timeStamp(), "\t2016-08-26 14:05:09 UTC");  // as the time-stamp frame gives it

  EXPECT_FALSE(view.ShowFrame(0));
  EXPECT_FALSE(view.ShowFrame(kMaxFrames + 1));
  EXPECT_EQ(view.position(), 1);
}

// Only frames of the current load are shown: after a load that stored no
// frame (and before any) the view shows no frame at all, not what an
// earlier load left in the records, nor an invented all-zero detumble frame.
TEST(FrameView, ALoadWithoutFramesShowsNoFrame) {
  Session session;
  FrameView view(session, ",");
  EXPECT_TRUE(view.ShowFrame(1));  // nothing stored yet: record 1 holds zeros
  EXPECT_EQ(view.position(), 0);
  EXPECT_EQ(view.fieldText(0), "");
  EXPECT_EQ(view.fieldText(5), "");
  EXPECT_TRUE(view.FieldTextForms(0).empty());
  EXPECT_FALSE(view.detumbleMode());
  EXPECT_EQ(view.caption(7), "Sun Vector X");
  EXPECT_EQ(view.CounterText(1), "#1 / 0");

  const auto dir = std::filesystem::temp_directory_path();
  const std::string full = (dir / ("qz7rv_full_" + std::to_string(::getpid()) + ".kss")).string();
  const std::string empty = (dir / ("qz7rv_empty_" + std::to_string(::getpid()) + ".kss")).string();
  testing::WriteFile(full, testing::PairedFends({
                               testing::TimeStampFrame("2016-08-26 14:00:00.000 UTC"),
                               testing::TelemetryFrame("1 3615 -120 21 -3 0 1 -1.23456789012346E+17 -0.5 0.75 12 -12 9"),
                           }));
  testing::WriteFile(empty, {});
  LoadHooks hooks;
  hooks.FileDone = [&view] { view.ShowFrame(1); };
  session.StartNewLoad();
  ASSERT_EQ(LoadFileList(session, {full}, InputKind::KissFile, hooks).framesStored, 1);
  EXPECT_EQ(view.position(), 1);
  EXPECT_EQ(view.fieldText(1), "3615");
  EXPECT_TRUE(view.detumbleMode());
  EXPECT_EQ(view.caption(7), "Deriv. Mag X");
  EXPECT_EQ(view.timeStamp(), "\t2016-08-26 14:00:00.000 UTC");
  // A value too long for its field has shorter forms, whole one first.
  const std::vector<std::string> forms = view.FieldTextForms(7);
  ASSERT_GE(forms.size(), 2u);
  EXPECT_EQ(forms.front(), "-1,23456789012346E+17");
  EXPECT_NE(std::find(forms.begin(), forms.end(), "-1,2346E+17"), forms.end());
  EXPECT_EQ(view.FieldTextForms(5), std::vector<std::string>{"DETUMB"});
  EXPECT_EQ(view.CounterTextForms(1), (std::vector<std::string>{"#1 / 1", "#1/1"}));

  // The next load stores nothing: record 1 still holds the frame above.
  session.StartNewLoad();
  ASSERT_EQ(LoadFileList(session, {empty}, InputKind::KissFile, hooks).framesStored, 0);
  std::filesystem::remove(full);
  std::filesystem::remove(empty);
  EXPECT_EQ(view.position(), 0);
  for (int c = 0; c < kChannelCount; ++c) {
    EXPECT_EQ(view.fieldText(c), "") << c;
    EXPECT_TRUE(view.FieldTextForms(c).empty()) << c;
    EXPECT_EQ(view.caption(c), ChannelCaption(c, false)) << c;
    EXPECT_EQ(view.unit(c), ChannelUnit(c, false)) << c;
  }
  EXPECT_FALSE(view.shown().DetumbleMode);
  EXPECT_EQ(view.timeStamp(), "");
  EXPECT_EQ(view.ChartTitle(9), "Sun Vector Z");
}

}  // namespace
}  // namespace qz7rv
