// The wire formats' encoders and decoders against each other and against
// bytes built independently by the test fixtures.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decoders/ax25.h"
#include "decoders/kiss.h"
#include "decoders/server_log.h"
#include "decoders/telemetry_frame.h"
#include "decoders/time_stamp_frame.h"
#include "support/kiss_fixture.h"

namespace qz7rv {
namespace {

namespace fx = qz7rv::testing;
using Bytes = std::vector<std::uint8_t>;

// Each count makes a full round trip: encode to a frame, match the fixture's bytes, decode back,
// format as text, read the text from the frame, then parse it back to the same count with the
// match starting at index 0.
TEST(TimeStampFrame, MillisecondsFrameTextRoundTrip) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01 00:00:00.000 UTC"},
      {1, "1970-01-01 00:00:00.001 UTC"},
      {86'399'999, "1970-01-01 23:59:59.999 UTC"},
      {951'782'400'000, "2000-02-29 00:00:00.000 UTC"},           // a leap day of a year divisible by 400
      {4'107'542'400'000, "2100-03-01 00:00:00.000 UTC"},         // 2100 has no 29 February
      {1'472'220'309'250, "2016-08-26 14:05:09.250 UTC"},
      {1'797'136'291'250, "2026-12-13 04:31:31.250 UTC"},
      {253'402'300'799'999, "9999-12-31 23:59:59.999 UTC"},       // the last text of four-digit years
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TimeStampFrameBytes frame = EncodeTimeStampFrame(c.ms);
    // The layout, as the fixtures build it byte by byte.
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), fx::MillisecondTimeStampFrame(static_cast<std::uint64_t>(c.ms)));
    const auto decoded = DecodeTimeStampFrame(frame);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.ms);
    const std::string text = FormatUtcMilliseconds(*decoded);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(TimeStampText(frame), c.text);
    const auto parsed = ParseTimeStampText(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->milliseconds, c.ms);
    EXPECT_EQ(parsed->start, 0u);
  }
}

TEST(TimeStampFrame, OnlyNineBytesWithALeadingZeroCarryMilliseconds) {
  Bytes stamp = fx::MillisecondTimeStampFrame(1000);
  EXPECT_EQ(DecodeTimeStampFrame(stamp), 1000);
  // Only exactly nine bytes are accepted: one byte added or one removed gives no value.
  Bytes longer = stamp;
  longer.push_back(0);
  EXPECT_EQ(DecodeTimeStampFrame(longer), std::nullopt);
  EXPECT_EQ(DecodeTimeStampFrame(Bytes(stamp.begin(), stamp.end() - 1)), std::nullopt);
  Bytes high = stamp;
  high[1] = 1;  // beyond 2^56 ms: text, not a count
  EXPECT_EQ(DecodeTimeStampFrame(high), std::nullopt);
  // Setting the first byte to zero also rejects the frame, so that byte must keep the value the
  // fixture gives it.
  Bytes data = stamp;
  data[0] = 0;
  EXPECT_EQ(DecodeTimeStampFrame(data), std::nullopt);
  // Empty input gives no value.
  EXPECT_EQ(DecodeTimeStampFrame(Bytes{}), std::nullopt);
}

TEST(TimeStampFrame, TextIsReadWhereItsUtcStands) {
  // The date is found inside other text; start is the index where the date begins, 3 here, just
  // after "rx ".
  const auto inLine = ParseTimeStampText("rx 2016-08-26 14:05:09.250 UTC, pass 3");
  ASSERT_TRUE(inLine.has_value());
  EXPECT_EQ(inLine->start, 3u);
  EXPECT_EQ(inLine->milliseconds, 1'472'220'309'250);
  // Rejected in turn: 30 February, hour 24, no "UTC" after the time, and a year of one digit.
  EXPECT_EQ(ParseTimeStampText("2016-02-30 14:05:09.250 UTC"), std::nullopt);
  EXPECT_EQ(ParseTimeStampText("2016-08-26 24:05:09.250 UTC"), std::nullopt);
  EXPECT_EQ(ParseTimeStampText("2016-08-26 14:05:09.250"), std::nullopt);
  EXPECT_EQ(ParseTimeStampText("6-08-26 14:05:09.250 UTC"), std::nullopt);
}

TEST(Ax25Address, EncodesAndDecodesCallsigns) {
  Bytes fixture;
  fx::AppendAddress(fixture, "QZ7RV", 5);
  // The encoder's bytes for this callsign and SSID must equal those the fixture builds by itself.
  const Ax25Address address = EncodeAx25Address("QZ7RV", 5, 0x60);
  EXPECT_EQ(Bytes(address.begin(), address.end()), fixture);
  EXPECT_EQ(DecodeAx25Address(address), "QZ7RV-5");
  // SSID 0 decodes with no "-0" suffix, and an empty callsign decodes to an empty string.
  EXPECT_EQ(DecodeAx25Address(EncodeAx25Address("KBZ", 0)), "KBZ");
  EXPECT_EQ(DecodeAx25Address(EncodeAx25Address("", 0)), "");
}

TEST(ServerLog, TelemetryHeaderIsTheSatellitesAddressesAndControl) {
  EXPECT_EQ(kServerLogTelemetryHeader, "9684B440404000A2B46EA4AC400003");
}

TEST(Kiss, EncoderEscapesWhatTheDeframerUnescapes) {
  // The frame holds a FEND and two FESCs along with bare TFEND and TFESC bytes.
  const Bytes frame{0x00, kFend, 'a', kFesc, kTfend, kFesc, kTfesc, kFend};
  Bytes wire;
  AppendKissFrame(wire, frame);
  // Each FEND becomes FESC TFEND and each FESC becomes FESC TFESC. The bare TFEND and TFESC pass
  // through unchanged, and FENDs are added at both ends, so 8 bytes become 14.
  const Bytes expected{kFend, 0x00, kFesc, kTfend, 'a', kFesc, kTfesc, kTfend, kFesc, kTfesc,
                       kTfesc, kFesc, kTfend, kFend};
  EXPECT_EQ(wire, expected);
  KissDeframer deframer;
  std::vector<Bytes> frames;
  // Collects each frame the deframer completes; none of them may be flagged overlong.
  deframer.Feed(wire, [&](std::span<const std::uint8_t> f, bool overlong) {
    EXPECT_FALSE(overlong);
    frames.emplace_back(f.begin(), f.end());
    return true;
  });
  // Exactly one frame comes out, byte for byte the one put in.
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], frame);
}

}  // namespace
}  // namespace qz7rv
