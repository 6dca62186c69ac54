#include "model/telemetry.h"

#include <gtest/gtest.h>

#include <string>

namespace qz7rv {
namespace {

// Pads a telemetry text to the 69 characters every source hands over.
std::string Text69(std::string text) {
  text.resize(kPayloadLength, '0');
  return text;
}

TEST(ChannelTable, DetumbleCaptionsOnlyForSunVector) {
  EXPECT_EQ(ChannelCaption(5, false), "ADCS Mode");
  EXPECT_EQ(ChannelUnit(1, false), "mV");
  EXPECT_EQ(ChannelCaption(7, true), "Deriv. Mag X");
  EXPECT_EQ(ChannelUnit(9, true), "nT");
  EXPECT_EQ(ChannelCaption(9, false), "Sun Vector Z");
  EXPECT_EQ(ChannelUnit(9, false), "");
  EXPECT_EQ(ChannelCaption(1, true), "Battery");
  EXPECT_EQ(ChannelUnit(1, true), "mV");
}

TEST(StoreTelemetryText, SplitsAtEverySingleBlank) {
  Session s;
  // A leading blank gives an empty first token; two blanks give an empty token between.
  ASSERT_EQ(s.StoreFrame("", " 5 7  9"), StoreFrameResult::Stored);
  const auto& v = s.Store().record(1).Values;
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 5);
  EXPECT_EQ(v[2], 7);
  EXPECT_EQ(v[3], 0);
  EXPECT_EQ(v[4], 9);
}

TEST(StoreTelemetryText, TabsBecomeBlanksInTextAndLog) {
  Session s;
  ASSERT_EQ(s.StoreFrame("", "1\t2 3"), StoreFrameResult::Stored);
  EXPECT_EQ(s.PayloadText(), "1 2 3");
  ASSERT_EQ(s.PayloadLog().size(), 1u);
  EXPECT_EQ(s.PayloadLog()[0], "1 2 3");
  EXPECT_EQ(s.Store().record(1).Values[1], 2);
}

TEST(StoreTelemetryText, ThirteenTokensOkFourteenReported) {
  Session s;
  EXPECT_EQ(s.StoreFrame("", "0 1 2 3 4 5 6 7 8 9 10 11 12"), StoreFrameResult::Stored);
  EXPECT_EQ(s.Store().record(1).Values[12], 12);

  // One blank after the thirteenth number makes a fourteenth, empty token.
  EXPECT_EQ(s.StoreFrame("", "20 1 2 3 4 5 6 7 8 9 10 11 32 "), StoreFrameResult::StoredTooManyTokens);
  EXPECT_EQ(s.FrameCount(), 2);
  EXPECT_EQ(s.Store().record(2).Values[0], 20);
  EXPECT_EQ(s.Store().record(2).Values[12], 32);
  EXPECT_EQ(s.PayloadLog().size(), 2u);
}

// A frame's values come from its own text alone: channels it leaves out read
// 0, never a value of the earlier load's frame in the same record.
TEST(StoreTelemetryText, ValuesBeyondTheTokensAreBlank) {
  Session s;
  s.StoreFrame("old", "9 9 9 9 9 9 9 9 9 9 9 9 9");
  s.StoreFrame("old", "8 8 8 8 8 8 8 8 8 8 8 8 8");
  s.StartNewLoad();
  s.StoreFrame("new", "1 2 3 4 5");
  const auto& v = s.Store().record(1).Values;
  EXPECT_EQ(v[4], 5);
  EXPECT_EQ(v[5], 0);
  EXPECT_EQ(v[12], 0);
  EXPECT_EQ(s.Store().record(1).TimeStamp, "new");
  EXPECT_EQ(s.Store().record(2).TimeStamp, "old");
  EXPECT_EQ(s.Store().record(2).Values[0], 8);
  // The log holds the current load's texts: reloading leaves nothing behind.
  EXPECT_EQ(s.PayloadLog(), std::vector<std::string>{"1 2 3 4 5"});
  // One long token: only value 0 is written, and the earlier 8s are gone.
  s.StoreFrame("new", std::string(69, '7'));
  EXPECT_EQ(s.Store().record(2).Values[1], 0);
  EXPECT_EQ(s.Store().record(2).Values[12], 0);
}

TEST(Session, StoreFullRefusesAndKeepsTheCount) {
  Session s;
  const std::string text = Text69("1 2 3");
  for (int i = 0; i < kMaxFrames; ++i) ASSERT_EQ(s.StoreFrame("", text), StoreFrameResult::Stored);
  EXPECT_TRUE(s.StoreFull());
  EXPECT_EQ(s.StoreFrame("", text), StoreFrameResult::StoreFull);
  EXPECT_EQ(s.FrameCount(), kMaxFrames);
  EXPECT_EQ(s.PayloadLog().size(), static_cast<std::size_t>(kMaxFrames));
}

TEST(FrameStore, RecordsNeverMove) {
  Session s;
  const TelemetryFrame* first = &s.Store().record(1);
  const TelemetryFrame* last = &s.Store().record(kMaxFrames);
  for (int i = 0; i < 100; ++i) s.StoreFrame("t", Text69("1"));
  EXPECT_EQ(first, &s.Store().record(1));
  EXPECT_EQ(last - first, kMaxFrames - 1);
  EXPECT_EQ(s.Store().record(kMaxFrames).Values[0], 0);
  EXPECT_TRUE(s.Store().record(kMaxFrames).TimeStamp.empty());
}

}  // namespace
}  // namespace qz7rv
