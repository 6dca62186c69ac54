#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/telemetry.h"
#include "decoders/kiss.h"
#include "decoders/kiss_file.h"
#include "decoders/time_stamp_frame.h"
#include "decoders/telemetry_frame.h"
#include "decoders/ax25.h"
#include "support/kiss_fixture.h"

namespace qz7rv {
namespace {

using testing::Bytes;
namespace fx = qz7rv::testing;

class KissFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qz7rv_kiss_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    fx::WriteFile(path, bytes);
    return path;
  }
  DecodeResult Decode(const Bytes& bytes) { return DecodeKissFile(session_, Write("in.kss", bytes)); }

  std::filesystem::path dir_;
  Session session_;
};

TEST_F(KissFileTest, PairedFendsStoreEveryFrame) {
  const auto r = Decode(fx::PairedFends({fx::TelemetryFrame("1 2 3"), fx::TelemetryFrame("4 5 6")}));
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.framesStored, 2);
  ASSERT_EQ(session_.FrameCount, 2);
  EXPECT_EQ(session_.Store.record(1).Values[2], 3);
  EXPECT_EQ(session_.Store.record(2).Values[0], 4);
  EXPECT_EQ(session_.Store.record(2).TimeStamp, "");
  EXPECT_EQ(session_.PayloadLog[0], "1 2 3" + std::string(64, '\n'));
}

TEST_F(KissFileTest, SharedFendsAndFendRunsNeitherLoseNorRepeatFrames) {
  Bytes bytes{'j', 'u', 'n', 'k'};  // passed over before the first FEND
  fx::Append(bytes, fx::SharedFends({fx::TelemetryFrame("1"), fx::TelemetryFrame("2"), fx::TelemetryFrame("3")}));
  fx::Append(bytes, {0xC0, 0xC0, 0xC0});
  fx::Append(bytes, fx::PairedFends({fx::TelemetryFrame("4")}));
  const auto r = Decode(bytes);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(session_.FrameCount, 4);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(session_.Store.record(i).Values[0], i);
  EXPECT_EQ(r.skipped(), 0);
}

TEST_F(KissFileTest, EscapedBytesDecodeInPlace) {
  std::string text = "7 8 ";
  text += static_cast<char>(0xC0);
  text += static_cast<char>(0xDB);
  text += static_cast<char>(0xDC);  // a TFEND without a FESC stays as it is
  ASSERT_TRUE(Decode(fx::PairedFends({fx::TelemetryFrame(text)})).ok());
  ASSERT_EQ(session_.FrameCount, 1);
  EXPECT_EQ(session_.PayloadLog[0].substr(0, 7), text);
  EXPECT_EQ(session_.PayloadLog[0].size(), 69u);
}

TEST_F(KissFileTest, CallsignRule) {
  struct Case {
    std::string call;
    int ssid;
    bool stored;
  };
  const std::vector<Case> cases = {{"QZ7RV", 0, true},  {"QZ7RV", 5, true},  {"QZ7RV", 15, true},
                                   {"XQZ7RV", 0, true}, {"qz7rv", 0, false}, {"QZ7RW", 0, false},
                                   {"DL1ABC", 0, false}};
  for (const Case& c : cases) {
    Session s;
    const std::string path = Write("call.kss", fx::PairedFends({fx::TelemetryFrame("1", c.call, c.ssid)}));
    const auto r = DecodeKissFile(s, path);
    EXPECT_EQ(s.FrameCount, c.stored ? 1 : 0) << c.call << "-" << c.ssid;
    EXPECT_EQ(r.skippedForeign, c.stored ? 0 : 1) << c.call;
  }
  EXPECT_EQ(SourceCallsign(fx::TelemetryFrame("", "QZ7RV", 5)), "QZ7RV-5");
  EXPECT_EQ(SourceCallsign(fx::TelemetryFrame("", "QZ7RV", 0)), "QZ7RV");
}

TEST_F(KissFileTest, CommandByteOtherThanNineIsData) {
  ASSERT_TRUE(Decode(fx::PairedFends({fx::TelemetryFrame("5", "QZ7RV", 0, 0x10)})).ok());
  EXPECT_EQ(session_.FrameCount, 1);
}

TEST_F(KissFileTest, ShortLongAndTruncatedFramesAreSkippedAndCounted) {
  Bytes shortFrame = fx::TelemetryFrame("1");
  shortFrame.pop_back();  // 86 bytes: one telemetry character missing
  Bytes longest = fx::TelemetryFrame("2");
  longest.resize(KissDeframer::kMaxFrameBytes, ' ');  // 512 positions with its FEND: still read
  Bytes tooLong = fx::TelemetryFrame("3");
  tooLong.resize(KissDeframer::kMaxFrameBytes + 1, ' ');
  Bytes bytes = fx::PairedFends({shortFrame, longest, tooLong, fx::TelemetryFrame("4")});
  Bytes cut = fx::PairedFends({fx::TelemetryFrame("5")});
  cut.pop_back();  // the end of the file cuts the last frame short
  fx::Append(bytes, cut);

  const auto r = Decode(bytes);
  ASSERT_TRUE(r.ok()) << r.message;
  ASSERT_EQ(session_.FrameCount, 2);
  EXPECT_EQ(session_.Store.record(1).Values[0], 2);
  EXPECT_EQ(session_.Store.record(2).Values[0], 4);
  EXPECT_EQ(r.skippedShort, 1);
  EXPECT_EQ(r.skippedLong, 1);
  EXPECT_EQ(r.framesStored, 2);
}

TEST_F(KissFileTest, ShortFrameNeverReadsAnEarlierFramesBytes) {
  // After a stored frame, a frame of one byte must not store the previous bytes again.
  Bytes bytes = fx::PairedFends({fx::TelemetryFrame("1")});
  fx::Append(bytes, {0xC0, 0x00, 0xC0});
  const auto r = Decode(bytes);
  EXPECT_EQ(session_.FrameCount, 1);
  EXPECT_EQ(r.skippedShort, 1);
}

TEST_F(KissFileTest, TimeStampsFollowFramesWithinOneFile) {
  const Bytes first = fx::PairedFends({fx::TelemetryFrame("1"), fx::TimeStampFrame("12:34:56"),
                                       fx::TelemetryFrame("2"),
                                       fx::TimeStampFrame("2016-08-26 14:05:09 and some more text"),
                                       fx::TelemetryFrame("3"), fx::MillisecondTimeStampFrame(1472220309250ULL),
                                       fx::TelemetryFrame("4")});
  const auto r1 = DecodeKissFile(session_, Write("a.kss", first));
  ASSERT_TRUE(r1.ok());
  EXPECT_EQ(r1.timeStamps, 3);
  // The next file starts again with an empty text.
  ASSERT_TRUE(DecodeKissFile(session_, Write("b.kss", fx::PairedFends({fx::TelemetryFrame("5")}))).ok());

  ASSERT_EQ(session_.FrameCount, 5);
  EXPECT_EQ(session_.Store.record(1).TimeStamp, "");
  EXPECT_EQ(session_.Store.record(2).TimeStamp, "\t12:34:56");
  EXPECT_EQ(session_.Store.record(3).TimeStamp, "\t2016-08-26 14:05:09 and som");  // 28 characters
  EXPECT_EQ(session_.Store.record(4).TimeStamp, "2016-08-26 14:05:09.250 UTC");
  EXPECT_EQ(session_.Store.record(5).TimeStamp, "");
}

TEST(KissTimeStamp, MillisecondCountsAndTextStamps) {
  EXPECT_EQ(FormatUtcMilliseconds(0), "1970-01-01 00:00:00.000 UTC");
  EXPECT_EQ(FormatUtcMilliseconds(951782400000LL), "2000-02-29 00:00:00.000 UTC");
  EXPECT_EQ(FormatUtcMilliseconds(1472220309250LL), "2016-08-26 14:05:09.250 UTC");
  // Eight bytes whose first is not 0 are text.
  EXPECT_EQ(TimeStampText(fx::TimeStampFrame("12345678")), "\t12345678");
  // Seven or nine bytes after the command byte are text as well.
  Bytes nine = fx::MillisecondTimeStampFrame(1000);
  nine.push_back('x');
  EXPECT_EQ(TimeStampText(nine).size(), 10u);
}

TEST_F(KissFileTest, TooManyTokensKeepsTheFrameAndGoesOn) {
  const auto r = Decode(fx::PairedFends({fx::TelemetryFrame("1 2 3 4 5 6 7 8 9 10 11 12 13 14"),
                                         fx::TelemetryFrame("7")}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.tooManyTokens, 1);
  ASSERT_EQ(session_.FrameCount, 2);
  EXPECT_EQ(session_.Store.record(1).Values[12], 13);
}

TEST_F(KissFileTest, FullStoreEndsTheLoadKeepingWhatWasStored) {
  session_.FrameCount = kMaxFrames - 1;
  const auto r = Decode(fx::PairedFends({fx::TelemetryFrame("1"), fx::TelemetryFrame("2"), fx::TelemetryFrame("3")}));
  EXPECT_EQ(r.status, DecodeStatus::StoreFull);
  EXPECT_EQ(r.message, "frame store full (10000 frames)");
  EXPECT_EQ(r.framesStored, 1);
  EXPECT_EQ(session_.FrameCount, kMaxFrames);
  EXPECT_EQ(session_.Store.record(kMaxFrames).Values[0], 1);
}

TEST_F(KissFileTest, YieldRunsAfterEveryFrame) {
  int yields = 0;
  const std::string path = Write("y.kss", fx::PairedFends({fx::TelemetryFrame("1"), fx::TimeStampFrame("x"),
                                                           fx::TelemetryFrame("2", "OTHER")}));
  DecodeKissFile(session_, path, [&] { ++yields; });
  EXPECT_GE(yields, 3);
}

TEST_F(KissFileTest, LargeFileAcrossChunkBoundaries) {
  std::vector<Bytes> frames;
  for (int i = 0; i < 3000; ++i) frames.push_back(fx::TelemetryFrame(std::to_string(i) + " " + std::string(1, '\xC0')));
  const auto r = Decode(fx::PairedFends(frames));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(session_.FrameCount, 3000);
  EXPECT_EQ(session_.Store.record(3000).Values[0], 2999);
}

// The de-framer on its own: what it hands out must not depend on how the bytes are cut.
std::vector<Bytes> Deframe(const Bytes& bytes, std::size_t chunk) {
  KissDeframer d;
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < bytes.size(); i += chunk) {
    const std::size_t n = std::min(chunk, bytes.size() - i);
    d.Feed(std::span<const std::uint8_t>(bytes.data() + i, n), [&](std::span<const std::uint8_t> f, bool overlong) {
      out.emplace_back(f.begin(), f.end());
      if (overlong) out.back().push_back('!');
      return true;
    });
  }
  return out;
}

TEST(KissDeframer, EscapesAndChunking) {
  // FESC TFEND, FESC TFESC, FESC + other byte (dropped FESC), a FESC left open
  // at the end of a frame (does not reach the next one).
  const Bytes bytes{0xC0, 'a', 0xDB, 0xDC, 'b', 0xDB, 0xDD, 0xDB, 'c', 0xDB, 0xC0, 0xDC, 'd', 0xC0};
  const std::vector<Bytes> expected{{'a', 0xC0, 'b', 0xDB, 'c'}, {0xDC, 'd'}};
  for (std::size_t chunk : {1u, 2u, 3u, 5u, 100u}) EXPECT_EQ(Deframe(bytes, chunk), expected) << chunk;
}

TEST(KissDeframer, StopsWhenTheHandlerSaysSo) {
  KissDeframer d;
  const Bytes bytes{0xC0, 'a', 0xC0, 'b', 0xC0};
  int frames = 0;
  const std::size_t used = d.Feed(bytes, [&](std::span<const std::uint8_t>, bool) {
    ++frames;
    return false;
  });
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(used, 3u);
}

TEST(KissFrame, ShiftBitsRight) {
  EXPECT_EQ(ShiftBitsRight(0xA2, 1), 0x51);
  EXPECT_EQ(ShiftBitsRight(0xA2, 0), 0xA2);
  EXPECT_EQ(ShiftBitsRight(0xA2, -3), 0xA2);
  EXPECT_EQ(ShiftBitsRight(0xFF, 7), 1);
  EXPECT_EQ(ShiftBitsRight(0xFF, 8), 0);
}

}  // namespace
}  // namespace qz7rv

namespace qz7rv {
namespace {

TEST_F(KissFileTest, StopRequestedDuringAYieldEndsTheLoad) {
  const std::string path =
      Write("stop.kss", fx::PairedFends({fx::TelemetryFrame("1"), fx::TelemetryFrame("2"), fx::TelemetryFrame("3")}));
  const auto r = DecodeKissFile(session_, path, [] { return false; });
  EXPECT_EQ(r.status, DecodeStatus::Stopped);
  EXPECT_EQ(session_.FrameCount, 1);
}

}  // namespace
}  // namespace qz7rv
