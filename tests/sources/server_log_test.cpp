/*
 * Tests the path that reads server logs. NormalizeServerLog rewrites a log that has only LF line
 * ends so that it has CR LF, and leaves every other file byte for byte. DecodeServerLog then reads
 * each line's hex frame, un-escapes it and stores its telemetry text in a Session. Each fixture
 * test gets its own temporary directory, writes there content built by the support fixtures, and
 * checks three things: the file bytes, the counts in the returned result, and the frames stored.
 * When a test passes a yield hook, it is called once for each line read. Setting the session's
 * stop flag inside the hook ends the load.
 */
#include "sources/server_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include "model/telemetry.h"
#include "support/kiss_fixture.h"
#include "support/server_log_fixture.h"

namespace qz7rv {
namespace {

using testing::Bytes;
namespace fx = qz7rv::testing;
namespace fs = std::filesystem;

// Reads in binary so that CR and NUL bytes compare exactly. A file that cannot be opened reads as
// an empty string.
std::string Slurp(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Builds the output the normaliser is expected to give: a CR before every LF, so "a\nb\n" becomes
// "a\r\nb\r\n". Text that already has CR LF would come out as CR CR LF, so only LF-only text is
// passed in.
std::string WithCrLf(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// The first 17 frame bytes of a telemetry frame (header, PID and the
// information byte before the text), as hex text.
std::string FrameHeadHex() {
  // A frame with empty text, cut to its 17-byte head, gives 34 hex characters. Tests append their
  // own telemetry bytes after it.
  const Bytes f = fx::ServerTelemetryFrame("");
  return fx::Hex(Bytes(f.begin(), f.begin() + 17));
}

// Each test gets a fresh Session and a directory named after the process id and the test name.
// TearDown removes the directory and whatever the test left in it.
class ServerLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qz7rv_serverlog_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    fx::WriteFile(path, fx::ToBytes(content));
    return path;
  }
  // Always writes to the same file name and decodes into the fixture's session, so frames from
  // repeated calls within one test add up in that session.
  DecodeResult Decode(const std::string& content, const YieldHook& yield = {}) {
    return DecodeServerLog(session_, Write("in_99901.log", content), yield);
  }

  fs::path dir_;
  Session session_;
};

// Parsing reads hex digits from the start and stops at the first non-hex character ("4Z" gives 4,
// "Z4" gives 0). It takes an optional 0x or &H prefix in either case and skips a leading blank.
// Text with no digits, or a prefix alone, gives 0. "FFFF" reads as -1, while "0x7FFFFFFF" reads as
// the largest int32.
TEST(HexTextToNumber, PairsAndPrefixes) {
  struct Case {
    std::string text;
    std::int32_t value;
  };
  const std::vector<Case> cases = {
      {"C0", 192}, {"7f", 127}, {"4Z", 4},  {"Z4", 0},   {"0X", 0},      {"0x", 0},        {"&H", 0},
      {"&h", 0},   {"", 0},     {"5", 5},   {"5\r", 5},  {" 5", 5},      {"FF", 255},      {"00", 0},
      {"0x1F", 31}, {"&H1F", 31}, {"1f", 31}, {"FFFF", -1}, {"0x7FFFFFFF", 2147483647}, {"&HZZ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HexTextToNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(ServerLogTest, LfOnlyFileIsRewrittenWithCrLfAndThenDecoded) {
  const std::string content =
      fx::TelemetryLine("1 2 3") + "\n" + fx::LogLine("C0FFEE") + "\n" + fx::TelemetryLine("4 5 6") + "\n";
  const std::string path = Write("lf_99901.log", content);
  // A mode other than the default lets the check after the rewrite show that the file keeps its
  // permissions.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  const auto n = NormalizeServerLog(path);
  ASSERT_TRUE(n.ok()) << n.message;
  EXPECT_TRUE(n.rewritten);
  EXPECT_EQ(Slurp(path), WithCrLf(content));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Only the log itself may be left in the directory once the rewrite is done.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "temporary file left";

  // A second load finds CR LF and leaves the file alone.
  EXPECT_FALSE(NormalizeServerLog(path).rewritten);

  const auto r = DecodeServerLog(session_, path);
  ASSERT_TRUE(r.ok());
  // The "C0FFEE" line is not a telemetry frame, so it counts as foreign and the two telemetry
  // lines become records 1 and 2.
  EXPECT_EQ(r.framesStored, 2);
  EXPECT_EQ(r.skippedForeign, 1);
  ASSERT_EQ(session_.FrameCount, 2);
  EXPECT_EQ(session_.Store.record(1).Values[2], 3);
  EXPECT_EQ(session_.Store.record(2).Values[0], 4);
  EXPECT_EQ(session_.PayloadLog[0], "1 2 3" + std::string(64, '\n'));  // the CR is never read
}

// Normalising through a symbolic link must write into the target and leave the link as a link, not
// replace it with a regular file.
TEST_F(ServerLogTest, RewriteThroughALinkKeepsTheLink) {
  const std::string content = fx::TelemetryLine("1") + "\n";
  const std::string target = Write("target_99901.log", content);
  const fs::path link = dir_ / "link_99901.log";
  fs::create_symlink(target, link);
  const auto n = NormalizeServerLog(link.string());
  ASSERT_TRUE(n.ok()) << n.message;
  EXPECT_TRUE(n.rewritten);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Slurp(target), WithCrLf(content));
}

// One CR LF anywhere is enough for the normaliser to leave the file as it is. The decoder still
// accepts LF-only lines, so records 1 to 3 hold 1, 2 and 3.
TEST_F(ServerLogTest, FileWithOneCrLfIsNotWrittenAndEveryLineDecodes) {
  const std::string content = fx::TelemetryLine("1") + "\r\n" + fx::TelemetryLine("2") + "\n" + fx::TelemetryLine("3") + "\n";
  const std::string path = Write("mixed_99901.log", content);
  const auto n = NormalizeServerLog(path);
  ASSERT_TRUE(n.ok());
  EXPECT_FALSE(n.rewritten);
  EXPECT_EQ(Slurp(path), content);

  ASSERT_TRUE(DecodeServerLog(session_, path).ok());
  ASSERT_EQ(session_.FrameCount, 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(session_.Store.record(i).Values[0], i);
}

TEST_F(ServerLogTest, NormaliserLeavesEveryOtherFileByteForByte) {
  std::string kiss;
  // These frames carry line feeds inside their text, so the KISS file holds LF bytes yet must not
  // be rewritten.
  for (std::uint8_t b : fx::PairedFends({fx::TelemetryFrame("1 2\n3"), fx::TelemetryFrame("4\n5", "DL1ABC")})) kiss += static_cast<char>(b);
  struct Case {
    const char* what;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"KISS file", kiss},
      {"NUL byte", "abc\n" + std::string(1, '\0') + "def\n"},
      {"FEND byte", "abc\n\xC0\n"},
      {"escape control byte", "abc\n\x1B[0m\n"},
      {"no line feed", fx::TelemetryLine("1")},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    const std::string path = Write("spare.log", c.content);
    const auto n = NormalizeServerLog(path);
    EXPECT_TRUE(n.ok()) << c.what << ": " << n.message;
    EXPECT_FALSE(n.rewritten) << c.what;
    EXPECT_EQ(Slurp(path), c.content) << c.what;
  }

  // Such a file is still decoded, and a KISS file gives no frame.
  Write("kiss.log", kiss);
  const auto r = DecodeServerLog(session_, (dir_ / "kiss.log").string());
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.framesStored, 0);

  // An empty file gives no line at all and leaves the count as it was.
  session_.FrameCount = 7;
  int yields = 0;
  EXPECT_TRUE(Decode("", [&] { ++yields; }).ok());
  EXPECT_EQ(session_.FrameCount, 7);
  EXPECT_EQ(yields, 0);
}

// A final line without a line end is still decoded. A final line cut 10 characters short is
// counted in skippedShort instead of being stored.
TEST_F(ServerLogTest, LastLineCountsWithoutLineEnd) {
  const std::string full = fx::TelemetryLine("9");
  struct Case {
    const char* what;
    std::string content;
    int stored;
    int shortLines;
  };
  const std::vector<Case> cases = {
      {"unterminated last line", fx::TelemetryLine("1") + "\r\n" + fx::TelemetryLine("2"), 2, 0},
      {"single line, no line feed", full, 1, 0},
      {"half-written last line", fx::TelemetryLine("1") + "\r\n" + full.substr(0, full.size() - 10), 1, 1},
      {"final line end", fx::TelemetryLine("1") + "\r\n", 1, 0},
  };
  for (const Case& c : cases) {
    Session s;
    const auto r = DecodeServerLog(s, Write("last.log", c.content));
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(s.FrameCount, c.stored) << c.what;
    EXPECT_EQ(r.skippedShort, c.shortLines) << c.what;
  }
}

TEST_F(ServerLogTest, HeaderIsComparedWithCaseButPayloadDigitsAreNot) {
  const Bytes frame = fx::Escape(fx::ServerTelemetryFrame("12 34"));
  const std::string lowerAll = fx::LogLine(fx::Hex(frame, true));
  // Upper-case header, lower-case digits after it.
  const std::string upperHex = fx::Hex(frame);
  // Keeps the first 30 hex characters (15 frame bytes) in upper case and re-encodes bytes from 15
  // on in lower case. The all-lower-case line and the 29-character line both count as foreign,
  // while this one is stored. So case is checked only in the header, and a line too short to hold
  // the header is foreign rather than short.
  const std::string lowerTail = fx::LogLine(upperHex.substr(0, 30) + fx::Hex(Bytes(frame.begin() + 15, frame.end()), true));
  const std::string tooShort = fx::LogLine(upperHex.substr(0, 29));  // 49 characters

  const auto r = Decode(lowerAll + "\r\n" + lowerTail + "\r\n" + tooShort + "\r\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.skippedForeign, 2);
  ASSERT_EQ(session_.FrameCount, 1);
  EXPECT_EQ(session_.Store.record(1).Values[0], 12);
  EXPECT_EQ(session_.Store.record(1).Values[1], 34);
}

TEST_F(ServerLogTest, ShortTelemetryLineIsSkippedAndNeverBorrowsEarlierBytes) {
  const std::string full = fx::TelemetryLine("1 2 3 4 5 6 7 8 9 10 11 12 13");
  // The same frame cut after 60 frame bytes: what follows would otherwise
  // come from the line before.
  const std::string cut = full.substr(0, kServerLogHexStart + 120);
  const auto r = Decode(full + "\r\n" + cut + "\r\n" + fx::LogLine(FrameHeadHex()) + "\r\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.framesStored, 1);
  EXPECT_EQ(r.skippedShort, 2);
  EXPECT_EQ(session_.FrameCount, 1);
  EXPECT_EQ(session_.PayloadLog.size(), 1u);
}

TEST_F(ServerLogTest, OddLastCharacterAndCarriageReturn) {
  // 85 frame bytes in whole pairs; the 86th is a lone digit or nothing.
  const Bytes frame = fx::ServerTelemetryFrame("8 9");
  const std::string hex85 = fx::Hex(Bytes(frame.begin(), frame.begin() + 85));
  struct Case {
    const char* what;
    std::string line;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"digit then CR: the pair is the digit alone", fx::LogLine(hex85 + "3") + "\r\n", true},
      {"even digits then CR: the CR is not read", fx::LogLine(hex85) + "\r\n", false},
      {"odd digit without CR is not read", fx::LogLine(hex85 + "3") + "\n", false},
  };
  for (const Case& c : cases) {
    Session s;
    const auto r = DecodeServerLog(s, Write("odd.log", c.line));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(s.FrameCount, c.stored ? 1 : 0) << c.what;
    EXPECT_EQ(r.skippedShort, c.stored ? 0 : 1) << c.what;
    if (c.stored) {
      EXPECT_EQ(s.PayloadLog[0].back(), '\x03') << c.what;
      // The lone byte sits at the end of the text, so the tokens "8 9" still give 9 as value 1.
      EXPECT_EQ(s.Store.record(1).Values[1], 9);
    }
  }
}

TEST_F(ServerLogTest, UnescapingTakesWholeBytesOnly) {
  struct Case {
    const char* what;
    std::string rawHex;    // the first telemetry bytes as the line holds them
    std::string expected;  // the same bytes after un-escaping
  };
  // Un-escaping works on byte pairs, not hex characters. "1DBDC0" contains D B D C but holds no
  // FESC byte. DB DC becomes C0, and DB DD becomes DB. The bytes an escape produces are not
  // scanned again. A DB that is not followed by DC or DD stays as it is, and the next byte is
  // examined on its own.
  const std::vector<Case> cases = {
      {"1D BD C0 has D B D C in a row but no escape", "1DBDC0", "\x1D\xBD\xC0"},
      {"FESC TFESC then TFEND: the produced FESC is not looked at again", "DBDDDC", "\xDB\xDC"},
      {"FESC TFEND", "31DBDC32", "1\xC0" "2"},
      {"FESC before another byte stays, and that byte is examined in turn", "DB41DBDBDC", "\xDB" "A\xDB\xC0"},
  };
  for (const Case& c : cases) {
    Session s;
    // Pad with line feeds to the full 69 characters after un-escaping.
    std::string hex = FrameHeadHex() + c.rawHex;
    // Padding is counted from the un-escaped length. For example, "31DBDC32" is 4 raw bytes but 3
    // after un-escaping, so 66 line feeds are added: 87 raw bytes, which become 17 + 69 once
    // un-escaped.
    for (std::size_t i = c.expected.size(); i < 69; ++i) hex += "0A";
    const auto r = DecodeServerLog(s, Write("esc.log", fx::LogLine(hex) + "\r\n"));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(s.FrameCount, 1) << c.what;
    EXPECT_EQ(s.PayloadLog[0], c.expected + std::string(69 - c.expected.size(), '\n')) << c.what;
  }

  // A FESC as the very last frame byte passes unchanged.
  Session s;
  std::string hex = FrameHeadHex();
  // 17 head bytes + 68 line feeds + the trailing DB make the 86 bytes, so the final DB has no byte
  // after it to pair with.
  for (int i = 0; i < 68; ++i) hex += "0A";
  hex += "DB";
  ASSERT_TRUE(DecodeServerLog(s, Write("esc.log", fx::LogLine(hex) + "\r\n")).ok());
  ASSERT_EQ(s.FrameCount, 1);
  EXPECT_EQ(s.PayloadLog[0].back(), '\xDB');
}

TEST_F(ServerLogTest, EveryStoredFrameHasAnEmptyTimeStamp) {
  // The records start with old timestamps, and the log lines carry dates of their own. Both stored
  // records must still come out with empty timestamps.
  session_.Store.record(1).TimeStamp = "from an earlier load";
  session_.Store.record(2).TimeStamp = "from an earlier load";
  const std::string content = fx::LogLine(fx::Hex(fx::Escape(fx::ServerTelemetryFrame("1"))), "2016-08-26 14:05:09") +
                              "\r\n" +
                              fx::LogLine(fx::Hex(fx::Escape(fx::ServerTelemetryFrame("2"))), "\t2017-01-01 00:00:0") +
                              "\r\n";
  ASSERT_TRUE(Decode(content).ok());
  ASSERT_EQ(session_.FrameCount, 2);
  EXPECT_EQ(session_.Store.record(1).TimeStamp, "");
  EXPECT_EQ(session_.Store.record(2).TimeStamp, "");
}

TEST_F(ServerLogTest, FullStorePassesTheRestOverAndReadsToTheEnd) {
  session_.FrameCount = kMaxFrames - 1;
  int yields = 0;
  const auto r = Decode(fx::TelemetryLine("1") + "\r\n" + fx::TelemetryLine("2") + "\r\n" + fx::LogLine("00") + "\r\n" +
                            fx::TelemetryLine("3") + "\r\n",
                        [&] { ++yields; });
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.framesStored, 1);
  EXPECT_EQ(r.skippedStoreFull, 2);
  EXPECT_EQ(yields, 4);
  EXPECT_EQ(session_.FrameCount, kMaxFrames);
  EXPECT_EQ(session_.Store.record(kMaxFrames).Values[0], 1);
  EXPECT_EQ(session_.PayloadLog.size(), 1u);
}

TEST_F(ServerLogTest, TooManyTokensKeepsTheFrameAndGoesOn) {
  // Fourteen numbers: values 0 to 12 take the first thirteen, so 13 lands in Values[12]. The frame
  // is counted in tooManyTokens and is still stored, and the next line is decoded.
  const auto r = Decode(fx::TelemetryLine("1 2 3 4 5 6 7 8 9 10 11 12 13 14") + "\r\n" + fx::TelemetryLine("7") + "\r\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.framesStored, 2);
  EXPECT_EQ(r.tooManyTokens, 1);
  EXPECT_EQ(session_.Store.record(1).Values[12], 13);
  EXPECT_EQ(session_.Store.record(2).Values[0], 7);
}

// Both functions report CannotOpen for a missing path and name that path in the message. A failed
// decode leaves the frame count at 0.
TEST_F(ServerLogTest, UnreadableFileIsReportedWithItsName) {
  const std::string missing = (dir_ / "missing_99901.log").string();
  auto r = DecodeServerLog(session_, missing);
  EXPECT_EQ(r.status, DecodeStatus::CannotOpen);
  EXPECT_NE(r.message.find(missing), std::string::npos);
  r = NormalizeServerLog(missing);
  EXPECT_EQ(r.status, DecodeStatus::CannotOpen);
  EXPECT_NE(r.message.find(missing), std::string::npos);

  // A directory opens but cannot be read.
  r = DecodeServerLog(session_, dir_.string());
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message.find(dir_.string()), std::string::npos);
  r = NormalizeServerLog(dir_.string());
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message.find(dir_.string()), std::string::npos);
  EXPECT_EQ(session_.FrameCount, 0);
}

#ifdef __linux__
// Sets or clears the immutable flag of a directory; false when the file
// system or the process cannot.
bool SetImmutable(const fs::path& dir, bool on) {
  // Reads the flags first and changes only the immutable bit, so the directory's other inode flags
  // stay as they were. Setting the bit usually needs elevated privilege, and the result is false
  // when the process lacks it. The descriptor is closed on every path once it has been opened.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}
#endif

TEST_F(ServerLogTest, ReadOnlyDirectoryLeavesTheOriginalIntact) {
  const fs::path sub = dir_ / "readonly";
  fs::create_directories(sub);
  const std::string content = fx::TelemetryLine("1") + "\n" + fx::TelemetryLine("2") + "\n";
  const std::string path = (sub / "ro_99901.log").string();
  fx::WriteFile(path, fx::ToBytes(content));
  fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);

  // The super-user writes into any directory; make it immutable instead.
  bool immutable = false;
  // The directory's mode has no write bit. If access still reports it writable, the process
  // ignores permission bits, and the immutable flag is the only way left to block writes.
  if (::access(sub.c_str(), W_OK) == 0) {
#ifdef __linux__
    immutable = SetImmutable(sub, true);
#endif
    if (!immutable) {
      fs::permissions(sub, fs::perms::owner_all);
      GTEST_SKIP() << "no way to make a directory read-only for this user";
    }
  }

  const auto r = NormalizeServerLog(path);
#ifdef __linux__
  // The flag and the mode are restored before anything is checked, so TearDown can delete the
  // directory even if a check fails.
  if (immutable) SetImmutable(sub, false);
#endif
  fs::permissions(sub, fs::perms::owner_all);

  // The normaliser reports WriteError and names the path. The original bytes stay as they were and
  // no second file appears in the directory.
  EXPECT_EQ(r.status, DecodeStatus::WriteError);
  EXPECT_FALSE(r.rewritten);
  EXPECT_NE(r.message.find(path), std::string::npos);
  EXPECT_EQ(Slurp(path), content);
  EXPECT_EQ(std::distance(fs::directory_iterator(sub), fs::directory_iterator()), 1);

  // The file is still decoded as it stands.
  const auto d = DecodeServerLog(session_, path);
  EXPECT_TRUE(d.ok());
  EXPECT_EQ(session_.FrameCount, 2);
}

TEST_F(ServerLogTest, LargeFileAcrossChunkBoundaries) {
  // Lines of varying length, one of them far longer than a read chunk, and
  // LF-only line ends that the normaliser turns into CR LF.
  std::string content;
  const int lines = 2000;
  for (int i = 0; i < lines; ++i) {
    if (i == 700) {
      // This line adds 200000 characters after its frame. It is far longer than one read chunk,
      // yet its value must still decode.
      content += fx::TelemetryLine(std::to_string(i)) + std::string(200000, 'A') + "\n";
    } else if (i % 3 == 0) {
      // Every third line is a foreign log line of 0 to 96 'F' characters. Such lines get a yield
      // but no record.
      content += fx::LogLine(std::string(static_cast<std::size_t>(i % 97), 'F')) + "\n";
    } else {
      // Raw C0 and DB bytes in the text must come back unchanged after the frame is escaped and
      // un-escaped, as the check on the second payload shows.
      content += fx::TelemetryLine(std::to_string(i) + " " + std::string(1, '\xC0') + " " + std::string(1, '\xDB')) + "\n";
    }
  }
  const std::string path = Write("big_99901.log", content);
  const auto n = NormalizeServerLog(path);
  ASSERT_TRUE(n.ok());
  ASSERT_TRUE(n.rewritten);
  ASSERT_EQ(Slurp(path), WithCrLf(content));

  int yields = 0;
  const auto r = DecodeServerLog(session_, path, [&] { ++yields; });
  ASSERT_TRUE(r.ok());
  // One yield for each of the 2000 lines, whether the line was foreign, long or stored.
  EXPECT_EQ(yields, lines);
  std::vector<int> expected;
  for (int i = 0; i < lines; ++i) {
    if (i == 700 || i % 3 != 0) expected.push_back(i);
  }
  ASSERT_EQ(session_.FrameCount, static_cast<int>(expected.size()));
  for (std::size_t k = 0; k < expected.size(); ++k) {
    ASSERT_EQ(session_.Store.record(static_cast<int>(k) + 1).Values[0], expected[k]) << k;
  }
  EXPECT_EQ(session_.PayloadLog[1].substr(0, 7), "2 \xC0 \xDB\n\n");
}

}  // namespace
}  // namespace qz7rv

namespace qz7rv {
namespace {

TEST_F(ServerLogTest, StopRequestedDuringAYieldEndsTheLoad) {
  const std::string content = fx::TelemetryLine("1") + "\r\n" + fx::TelemetryLine("2") + "\r\n" + fx::TelemetryLine("3") + "\r\n";
  // The hook sets the stop flag on its first call. That happens after the first line's frame is
  // stored, so the load ends with one frame and the status Stopped.
  const auto r = DecodeServerLog(session_, Write("stop_99901.log", content), [&] { session_.StopLoad = true; });
  EXPECT_EQ(r.status, DecodeStatus::Stopped);
  EXPECT_EQ(session_.FrameCount, 1);
}

}  // namespace
}  // namespace qz7rv
