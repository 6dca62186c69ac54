/*
 * Tests StoreStreamFrame, which takes one deframed frame, an overlong flag, a callback that yields
 * a time-stamp text and a TcpFrameCounts tally, and reports whether the frame was stored or why it
 * was dropped. The first test gives each case a fresh session and covers length, callsign and
 * time-stamp-frame cases. The second keeps one session and fills its store to kMaxFrames to reach
 * the full-store drop. Both check that the outcome, the session's frame count and the matching
 * counter agree, and that the clock callback is called only when a frame is stored.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/telemetry.h"
#include "decoders/stream_frame.h"
#include "support/kiss_fixture.h"
#include "support/session_test_seam.h"

namespace qz7rv {
namespace {

using testing::Bytes;
namespace fx = qz7rv::testing;

// One input for StoreStreamFrame: the frame bytes, the overlong flag a deframer would pass, and
// the outcome expected.
struct StreamCase {
  const char* what;
  Bytes frame;
  bool overlong;
  StreamFrameOutcome outcome;
};

TEST(StreamFrameTest, OnlyWhole87ByteFramesOfTheSatelliteAreStored) {
  Bytes tooShort = fx::TelemetryFrame("1 2");
  tooShort.pop_back();
  Bytes tooLong = fx::TelemetryFrame("1 2");
  tooLong.push_back('x');
  // A time-stamp frame padded with spaces to the 87 bytes of a telemetry frame, so length alone
  // cannot reject it and the drop must come from its content.
  Bytes stamp = fx::TimeStampFrame("12:00");
  stamp.resize(87, ' ');
  const StreamCase cases[] = {
      {"telemetry", fx::TelemetryFrame("1 2"), false, StreamFrameOutcome::Stored},
      {"callsign with SSID", fx::TelemetryFrame("1 2", "QZ7RV", 5), false, StreamFrameOutcome::Stored},
      {"86 bytes", tooShort, false, StreamFrameOutcome::DroppedLength},
      {"88 bytes", tooLong, false, StreamFrameOutcome::DroppedLength},
      {"87 bytes marked overlong", fx::TelemetryFrame("1 2"), true, StreamFrameOutcome::DroppedLength},
      {"other station", fx::TelemetryFrame("1 2", "DL1ABC"), false, StreamFrameOutcome::DroppedForeign},
      {"time-stamp frame", stamp, false, StreamFrameOutcome::DroppedForeign},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    Session session;
    TcpFrameCounts counts;
    int stampsTaken = 0;
    // The callback counts its calls; its fixed text lets the stored record's TimeStamp be compared
    // exactly.
    const auto outcome = StoreStreamFrame(session, c.frame, c.overlong, [&] {
      ++stampsTaken;
      return std::string("2016-08-26 14:05:09.250 UTC");
    }, counts);
    EXPECT_EQ(outcome, c.outcome);
    const bool stored = outcome == StreamFrameOutcome::Stored;
    EXPECT_EQ(session.FrameCount(), stored ? 1 : 0);
    EXPECT_EQ(stampsTaken, stored ? 1 : 0);  // the clock is read only for a stored frame
    EXPECT_EQ(counts.stored, stored ? 1 : 0);
    EXPECT_EQ(counts.droppedLength, outcome == StreamFrameOutcome::DroppedLength ? 1 : 0);
    EXPECT_EQ(counts.droppedForeign, outcome == StreamFrameOutcome::DroppedForeign ? 1 : 0);
    if (stored) {
      EXPECT_EQ(session.Store().record(1).TimeStamp, "2016-08-26 14:05:09.250 UTC");
      ASSERT_EQ(session.PayloadLog().size(), 1u);
      EXPECT_EQ(session.PayloadLog()[0].substr(0, 4), "1 2\n");
      // The payload has the fixed length kPayloadLength even though the text "1 2" is far shorter.
      EXPECT_EQ(session.PayloadLog()[0].size(), static_cast<std::size_t>(kPayloadLength));
    }
  }
}

TEST(StreamFrameTest, FullStoreDropsAndTooManyTokensStillStores) {
  Session session;
  TcpFrameCounts counts;
  const auto stamp = [] { return std::string("t"); };
  // Fourteen numbers give StoredTooManyTokens: the frame is still stored and counted, and the
  // thirteenth number lands in Values[12].
  EXPECT_EQ(StoreStreamFrame(session, fx::TelemetryFrame("1 2 3 4 5 6 7 8 9 10 11 12 13 14"), false, stamp, counts),
            StreamFrameOutcome::StoredTooManyTokens);
  EXPECT_EQ(counts.stored, 1);
  EXPECT_EQ(counts.tooManyTokens, 1);
  EXPECT_EQ(session.Store().record(1).Values[12], 13);

  // Filling to one below the limit and then storing a frame stamped "last" makes the store exactly
  // full with a last record that can be recognised.
  testing::StoreFramesUpTo(session, kMaxFrames - 1);
  session.StoreFrame("last", "0");
  bool stampTaken = false;
  EXPECT_EQ(StoreStreamFrame(session, fx::TelemetryFrame("9"), false, [&] {
    stampTaken = true;
    return std::string("t");
  }, counts), StreamFrameOutcome::DroppedStoreFull);
  // A full store drops the frame before the clock callback is reached.
  EXPECT_FALSE(stampTaken);
  EXPECT_EQ(session.FrameCount(), kMaxFrames);
  EXPECT_EQ(session.Store().record(kMaxFrames).TimeStamp, "last");
  EXPECT_EQ(counts.droppedStoreFull, 1);
  // counts.stored is still 1 from the first frame, because the counters add up across calls that
  // share one TcpFrameCounts.
  EXPECT_EQ(counts.stored, 1);
}

}  // namespace
}  // namespace qz7rv
