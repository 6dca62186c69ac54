/*
 * Tests the KISS file decoder and its parts. KissFileTest writes byte streams built by the fixture
 * helpers into a per-test temporary directory, runs DecodeKissFile into a Session, and checks the
 * stored records, the payload log and the skip counters. Separate tests cover time-stamp frames
 * and their text, the satellite callsign check, the yield hook, and KissDeframer fed in pieces of
 * several sizes. Randomised cases use a fixed-seed shift-and-xor generator, so each run sees the
 * same inputs.
 */
#include <gtest/gtest.h>

#include <cstdio>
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

// Each test gets its own directory. session_ serves every decode within one test, so frames from
// several files add up in it.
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
  // Each call rewrites in.kss and decodes it into the same session, so a second call appends to
  // the records of the first.
  DecodeResult Decode(const Bytes& bytes) { return DecodeKissFile(session_, Write("in.kss", bytes)); }

  std::filesystem::path dir_;
  Session session_;
};

// Frames with a FEND on each side each store a record. With no time-stamp frame before it, a
// record's time stamp stays empty. The payload log pads "1 2 3" with line feeds to 69 characters:
// 5 plus 64.
TEST_F(KissFileTest, PairedFendsStoreEveryFrame) {
  const auto r = Decode(fx::PairedFends({fx::TelemetryFrame("1 2 3"), fx::TelemetryFrame("4 5 6")}));
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.framesStored, 2);
  ASSERT_EQ(session_.FrameCount(), 2);
  EXPECT_EQ(session_.Store().record(1).Values[2], 3);
  EXPECT_EQ(session_.Store().record(2).Values[0], 4);
  EXPECT_EQ(session_.Store().record(2).TimeStamp, "");
  EXPECT_EQ(session_.PayloadLog()[0], "1 2 3" + std::string(64, '\n'));
}

// Frames sharing one FEND between them, a run of three FENDs, and bytes before the first FEND must
// give each of frames 1 to 4 exactly once. skipped() must stay 0, so the empty spans between
// adjacent FENDs are not counted as frames.
TEST_F(KissFileTest, SharedFendsAndFendRunsNeitherLoseNorRepeatFrames) {
  Bytes bytes{'j', 'u', 'n', 'k'};  // passed over before the first FEND
  fx::Append(bytes, fx::SharedFends({fx::TelemetryFrame("1"), fx::TelemetryFrame("2"), fx::TelemetryFrame("3")}));
  fx::Append(bytes, {0xC0, 0xC0, 0xC0});
  fx::Append(bytes, fx::PairedFends({fx::TelemetryFrame("4")}));
  const auto r = Decode(bytes);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(session_.FrameCount(), 4);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(session_.Store().record(i).Values[0], i);
  EXPECT_EQ(r.skipped(), 0);
}

// The fixture escapes 0xC0 and 0xDB when writing, and they must come back as those bytes. The
// logged text starts with all 7 bytes and is padded to 69.
TEST_F(KissFileTest, EscapedBytesDecodeInPlace) {
  std::string text = "7 8 ";
  text += static_cast<char>(0xC0);
  text += static_cast<char>(0xDB);
  text += static_cast<char>(0xDC);  // a TFEND without a FESC stays as it is
  ASSERT_TRUE(Decode(fx::PairedFends({fx::TelemetryFrame(text)})).ok());
  ASSERT_EQ(session_.FrameCount(), 1);
  EXPECT_EQ(session_.PayloadLog()[0].substr(0, 7), text);
  EXPECT_EQ(session_.PayloadLog()[0].size(), 69u);
}

// Per the rows, a frame is stored when its source callsign holds the satellite callsign in upper
// case, at any SSID from 0 to 15 and even with a letter before it. Lower case or another callsign
// is dropped and counted in skippedForeign. SourceCallsign adds "-SSID" only when the SSID is not
// 0.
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
    // A fresh Session for each row, so each row's frame count starts at zero; the file is
    // rewritten under the same name.
    Session s;
    const std::string path = Write("call.kss", fx::PairedFends({fx::TelemetryFrame("1", c.call, c.ssid)}));
    const auto r = DecodeKissFile(s, path);
    EXPECT_EQ(s.FrameCount(), c.stored ? 1 : 0) << c.call << "-" << c.ssid;
    EXPECT_EQ(r.skippedForeign, c.stored ? 0 : 1) << c.call;
  }
  EXPECT_EQ(SourceCallsign(fx::TelemetryFrame("", "QZ7RV", 5)), "QZ7RV-5");
  EXPECT_EQ(SourceCallsign(fx::TelemetryFrame("", "QZ7RV", 0)), "QZ7RV");
}

// A telemetry frame whose command byte is 0x10 is still decoded and stored as telemetry.
TEST_F(KissFileTest, CommandByteOtherThanNineIsData) {
  ASSERT_TRUE(Decode(fx::PairedFends({fx::TelemetryFrame("5", "QZ7RV", 0, 0x10)})).ok());
  EXPECT_EQ(session_.FrameCount(), 1);
}

// One byte fewer than a full telemetry frame is counted as short. A frame padded to kMaxFrameBytes
// is still read, and one byte more is counted as long. A last frame that loses its closing FEND at
// end of file is not stored and adds to neither the short nor the long count.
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
  ASSERT_EQ(session_.FrameCount(), 2);
  EXPECT_EQ(session_.Store().record(1).Values[0], 2);
  EXPECT_EQ(session_.Store().record(2).Values[0], 4);
  EXPECT_EQ(r.skippedShort, 1);
  EXPECT_EQ(r.skippedLong, 1);
  EXPECT_EQ(r.framesStored, 2);
}

TEST_F(KissFileTest, ShortFrameNeverReadsAnEarlierFramesBytes) {
  // After a stored frame, a frame of one byte must not store the previous bytes again.
  Bytes bytes = fx::PairedFends({fx::TelemetryFrame("1")});
  fx::Append(bytes, {0xC0, 0x00, 0xC0});
  const auto r = Decode(bytes);
  EXPECT_EQ(session_.FrameCount(), 1);
  // The short count shows the lone byte was taken as a frame of its own and was never joined to
  // the earlier frame's bytes.
  EXPECT_EQ(r.skippedShort, 1);
}

// Time-stamp frames are counted in timeStamps, not stored, and their text goes on the telemetry
// frames that follow them in the same file. Text stamps keep a leading tab, and the tab counts
// toward their 28 characters. A millisecond stamp becomes a UTC date with milliseconds.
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

  ASSERT_EQ(session_.FrameCount(), 5);
  EXPECT_EQ(session_.Store().record(1).TimeStamp, "");
  EXPECT_EQ(session_.Store().record(2).TimeStamp, "\t12:34:56");
  EXPECT_EQ(session_.Store().record(3).TimeStamp, "\t2016-08-26 14:05:09 and som");  // 28 characters
  EXPECT_EQ(session_.Store().record(4).TimeStamp, "2016-08-26 14:05:09.250 UTC");
  EXPECT_EQ(session_.Store().record(5).TimeStamp, "");
}

// 951782400000 checks a leap day. Per these rows, an 8-byte stamp is read as a count only when its
// first byte is 0, and any other length is text: nine bytes give a tab plus nine characters, 10 in
// all.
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

// The stamp is written digit by digit; printf's fields are the reference,
// over every count an 8-byte stamp can hold and the far past.
TEST(KissTimeStamp, MillisecondTextAsPrintfWritesIt) {
  // Builds the expected text with snprintf. Floor division moves a negative remainder into the day
  // before, so -1 gives 1969-12-31 23:59:59.999.
  auto reference = [](std::int64_t ms) {
    std::int64_t days = ms / 86400000;
    std::int64_t msOfDay = ms % 86400000;
    if (msOfDay < 0) {
      msOfDay += 86400000;
      --days;
    }
    // Civil date from a day count, as the decoder counts it.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld UTC", year, month, day,
                  static_cast<long long>(msOfDay / 3600000), static_cast<long long>(msOfDay / 60000 % 60),
                  static_cast<long long>(msOfDay / 1000 % 60), static_cast<long long>(msOfDay % 1000));
    return std::string(text);
  };
  std::vector<std::int64_t> counts = {0, -1, 86399999, -62135596800001LL, -62198755200000LL, -62167219200000LL,
                                      253402300799999LL, 253402300800000LL, (std::int64_t{1} << 56) - 1,
                                      -(std::int64_t{1} << 50)};
  // The fixed seed gives the same 20000 counts on every run. Shifting right by 8 to 23 bits varies
  // their size, and every third count is negated.
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    counts.push_back(static_cast<std::int64_t>(x >> (8 + i % 16)) * (i % 3 == 0 ? -1 : 1));
  }
  // ASSERT stops at the first mismatch and prints the count that caused it.
  for (const std::int64_t ms : counts) ASSERT_EQ(FormatUtcMilliseconds(ms), reference(ms)) << ms;
}

// The per-frame check agrees with the callsign text: trimmed blanks, SSIDs,
// the callsign at either place in the six characters, near misses.
TEST(KissCallsign, SatelliteCheckAgreesWithTheCallsignText) {
  // Builds random six-character callsigns. A third are rotations of the satellite callsign padded
  // with a blank, and the rest are drawn from its letters, a blank, a hyphen and a digit. Each is
  // written into the AX.25 source address at bytes 8 to 13, and byte 14 gets a random SSID byte.
  const std::string letters = "QZ7RV -1";
  std::uint64_t x = 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < 50000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    Bytes frame(15, 0);
    std::string call;
    for (int k = 0; k < 6; ++k) call += i % 3 == 0 ? "QZ7RV "[(k + (x >> 60)) % 6] : letters[(x >> (4 * k)) % letters.size()];
    std::uint64_t y = x;
    // Each character goes into the upper seven bits with a random low bit, so the byte check must
    // ignore that bit just as the decoded text does.
    for (int k = 0; k < 6; ++k, y >>= 7) frame[8 + k] = static_cast<std::uint8_t>(call[k] << 1 | (y & 1));
    frame[14] = static_cast<std::uint8_t>(x >> 32);
    // The byte-level check must agree, frame by frame, with a substring search of the decoded
    // callsign text.
    ASSERT_EQ(SourceCallsignHoldsSatellite(frame), SourceCallsign(frame).find(kSatelliteCallsign) != std::string::npos)
        << SourceCallsign(frame);
  }
}

// The hook must run at least once per frame, including the time-stamp frame and the foreign frame,
// which store nothing: three frames, three or more calls.
TEST_F(KissFileTest, YieldRunsAfterEveryFrame) {
  int yields = 0;
  const std::string path = Write("y.kss", fx::PairedFends({fx::TelemetryFrame("1"), fx::TimeStampFrame("x"),
                                                           fx::TelemetryFrame("2", "OTHER")}));
  DecodeKissFile(session_, path, [&] { ++yields; });
  EXPECT_GE(yields, 3);
}

// The de-framer on its own: what it hands out must not depend on how the bytes are cut.
std::vector<Bytes> Deframe(const Bytes& bytes, std::size_t chunk) {
  KissDeframer d;
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < bytes.size(); i += chunk) {
    // The last piece may be shorter, and min keeps it inside the buffer.
    const std::size_t n = std::min(chunk, bytes.size() - i);
    d.Feed(std::span<const std::uint8_t>(bytes.data() + i, n), [&](std::span<const std::uint8_t> f, bool overlong) {
      out.emplace_back(f.begin(), f.end());
      if (overlong) out.back().push_back('!');
      // Returning true tells Feed to go on with the next frame.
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
  // Every piece size, down to one byte, must give the same two frames, so escape state has to
  // carry across Feed calls.
  for (std::size_t chunk : {1u, 2u, 3u, 5u, 100u}) EXPECT_EQ(Deframe(bytes, chunk), expected) << chunk;
}

// When the handler returns false, Feed stops and returns the bytes it consumed. That is 3 here
// (the first FEND, 'a' and the closing FEND), leaving 'b' unread.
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

// Per the rows, 0xA2 shifted by 1 gives 0x51, a shift of 0 or a negative count returns the byte
// unchanged, 0xFF shifted by 7 gives 1, and a shift of 8 gives 0.
TEST(KissFrame, ShiftBitsRight) {
  EXPECT_EQ(ShiftBitsRight(0xA2, 1), 0x51);
  EXPECT_EQ(ShiftBitsRight(0xA2, 0), 0xA2);
  EXPECT_EQ(ShiftBitsRight(0xA2, -3), 0xA2);
  EXPECT_EQ(ShiftBitsRight(0xFF, 7), 1);
  EXPECT_EQ(ShiftBitsRight(0xFF, 8), 0);
}

}  // namespace
}  // namespace qz7rv
