#include "decoders/server_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "model/telemetry.h"
#include "support/kiss_fixture.h"
#include "support/server_log_fixture.h"
#include "support/session_test_seam.h"

namespace qz7rv {
namespace {

using testing::Bytes;
namespace fx = qz7rv::testing;
namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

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
  const Bytes f = fx::ServerTelemetryFrame("");
  return fx::Hex(Bytes(f.begin(), f.begin() + 17));
}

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
  DecodeResult Decode(const std::string& content, const YieldHook& yield = {}) {
    return DecodeServerLog(session_, Write("in_99901.log", content), yield);
  }

  fs::path dir_;
  Session session_;
};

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

std::string WithLf(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out.push_back(s[i]);
  }
  return out;
}

// What a decode left in the session, for comparing two decodes.
struct Decoded {
  int frames = 0;
  int foreign = 0;
  int shortLines = 0;
  std::vector<std::string> payloads;
  std::vector<std::array<double, kChannelCount>> values;
  bool operator==(const Decoded&) const = default;
};

Decoded DecodeInto(const std::string& path) {
  Session s;
  const DecodeResult r = DecodeServerLog(s, path);
  EXPECT_TRUE(r.ok()) << r.message;
  Decoded d{r.framesStored, r.skippedForeign, r.skippedShort, s.PayloadLog(), {}};
  for (int k = 1; k <= s.FrameCount(); ++k) d.values.push_back(s.Store().record(k).Values);
  return d;
}

struct FileIdentity {
  dev_t device;
  ino_t inode;
  mode_t mode;
  nlink_t links;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_dev, st.st_ino, st.st_mode, st.st_nlink};
}

// Every CR LF made a CR alone.
std::string WithCr(const std::string& crlf) {
  std::string out;
  for (std::size_t i = 0; i < crlf.size(); ++i) {
    if (!(crlf[i] == '\n' && i > 0 && crlf[i - 1] == '\r')) out.push_back(crlf[i]);
  }
  return out;
}

TEST_F(ServerLogTest, LfAndCrLfLogsDecodeAlikeAndAreNeverWritten) {
  // Frame 2 ends in an odd digit: with CR LF the digit pairs with the CR; an
  // LF-only line reads it the same way.
  const Bytes frame = fx::ServerTelemetryFrame("8 9");
  const std::string oddLine = fx::LogLine(fx::Hex(Bytes(frame.begin(), frame.begin() + 85)) + "3");
  const std::string crlf = fx::TelemetryLine("1 2 3") + "\r\n" + oddLine + "\r\n" + fx::LogLine("C0FFEE") + "\r\n" +
                           fx::TelemetryLine("4 5 6") + "\r\n";
  struct Case {
    const char* what;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"CR LF", crlf},
      {"LF only", WithLf(crlf)},
      {"mixed: first line CR LF, the rest LF", fx::TelemetryLine("1 2 3") + "\r\n" + WithLf(crlf.substr(crlf.find('\n') + 1))},
      {"CR LF, last line without its line end", crlf.substr(0, crlf.size() - 2)},
      {"LF only, last line without its line end", WithLf(crlf).substr(0, WithLf(crlf).size() - 1)},
      {"CR LF, last line cut between CR and LF", crlf.substr(0, crlf.size() - 1)},
      {"CR only", WithCr(crlf)},
      {"CR only, last line without its line end", WithCr(crlf).substr(0, WithCr(crlf).size() - 1)},
      {"mixed: CR, LF and CR LF", fx::TelemetryLine("1 2 3") + "\r" + oddLine + "\n" + fx::LogLine("C0FFEE") + "\r\n" +
                                      fx::TelemetryLine("4 5 6") + "\r"},
  };
  const Decoded expected = DecodeInto(Write("reference_99901.log", crlf));
  ASSERT_EQ(expected.frames, 3);
  EXPECT_EQ(expected.foreign, 1);
  EXPECT_EQ(expected.payloads[0], "1 2 3" + std::string(64, '\n'));  // the CR is never read
  EXPECT_EQ(expected.payloads[1].back(), '\x03');
  for (const Case& c : cases) {
    const std::string path = Write("case_99901.log", c.content);
    ::chmod(path.c_str(), 0640);
    const FileIdentity before = IdentityOf(path);
    EXPECT_EQ(DecodeInto(path), expected) << c.what;
    EXPECT_EQ(IdentityOf(path), before) << c.what;
    EXPECT_EQ(Slurp(path), c.content) << c.what;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "no file beside the logs";
}

TEST_F(ServerLogTest, FilesOfOtherKindsDecodeToNothingAndStayAsTheyWere) {
  std::string kiss;
  for (std::uint8_t b : fx::PairedFends({fx::TelemetryFrame("1 2\n3"), fx::TelemetryFrame("4\n5", "DL1ABC")})) kiss += static_cast<char>(b);
  const std::vector<std::string> contents = {kiss, "abc\n" + std::string(1, '\0') + "def\n", "abc\n\x1B[0m\n"};
  for (const std::string& content : contents) {
    const std::string path = Write("other.log", content);
    Session s;
    const auto r = DecodeServerLog(s, path);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.framesStored, 0);
    EXPECT_EQ(Slurp(path), content);
  }

  // An empty file gives no line at all and leaves the count as it was.
  testing::StoreFramesUpTo(session_, 7);
  int yields = 0;
  EXPECT_TRUE(Decode("", [&] { ++yields; }).ok());
  EXPECT_EQ(session_.FrameCount(), 7);
  EXPECT_EQ(yields, 0);
}

// A receiving server goes on appending to its log, holding the file open,
// while the user loads it: the load reads what is there and takes nothing
// away. Every line the writer appended is in the file afterwards, and the file
// is still the same file with the same mode.
TEST_F(ServerLogTest, WriterAppendingWhileTheLogIsDecodedLosesNothing) {
  constexpr int kPresent = 300;
  constexpr int kAppended = 400;
  std::string expected;
  for (int i = 0; i < kPresent; ++i) expected += fx::TelemetryLine(std::to_string(i)) + "\n";
  const std::string path = Write("live_99901.log", expected);
  ::chmod(path.c_str(), 0600);
  const FileIdentity before = IdentityOf(path);
  for (int i = kPresent; i < kPresent + kAppended; ++i) expected += fx::TelemetryLine(std::to_string(i)) + "\n";

  // The writer keeps the file open, as a server does, and appends line by
  // line, starting once the first load is under way.
  std::atomic<bool> loading{false};
  std::atomic<bool> writing{true};
  auto append = [&] {
    while (!loading) std::this_thread::yield();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = kPresent; i < kPresent + kAppended; ++i) {
      const std::string line = fx::TelemetryLine(std::to_string(i)) + "\n";
      EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      if (i % 20 == 0) std::this_thread::yield();
    }
    ::close(fd);
  };
  std::thread writer([&] {
    append();
    writing = false;
  });
  // Loads run over and over while the writer appends.
  do {
    Session s;
    const auto r = DecodeServerLog(s, path, [&] {
      loading = true;
      std::this_thread::yield();
    });
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_GE(r.framesStored, kPresent);
  } while (writing);
  writer.join();

  EXPECT_EQ(Slurp(path), expected);
  EXPECT_EQ(IdentityOf(path), before);
  Session s;
  ASSERT_TRUE(DecodeServerLog(s, path).ok());
  ASSERT_EQ(s.FrameCount(), kPresent + kAppended);
  EXPECT_EQ(s.Store().record(kPresent + kAppended).Values[0], kPresent + kAppended - 1);
}

// A log of CR-only lines, 40 of them, read from a file, from a stream and
// from memory alike, with the CR of a CR LF at the end of one read piece and
// its LF at the start of the next counting once.
TEST_F(ServerLogTest, CrOnlyLinesAreLinesWhereverThePiecesEnd) {
  std::string log;
  for (int i = 0; i < 40; ++i) log += fx::TelemetryLine(std::to_string(i)) + "\r";
  const Decoded fromFile = DecodeInto(Write("cr_99901.log", log));
  EXPECT_EQ(fromFile.frames, 40);
  EXPECT_EQ(fromFile.foreign, 0);
  Session s;
  const DecodeResult r = DecodeServerLogBytes(s, log, "log");
  EXPECT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(s.FrameCount(), 40);
  EXPECT_EQ(s.Store().record(40).Values[0], 39);

  // A CR LF split by the 64 KiB read pieces: padding lines put the CR last.
  std::string split;
  const std::string line = fx::TelemetryLine("7");
  while (split.size() + line.size() + 2 < 65536) split += std::string(10, 'x') + "\n";
  split.resize(65534 - line.size(), 'x');
  split += "\n" + line + "\r\n" + line + "\n";
  ASSERT_EQ(split[65535], '\r');
  Session t;
  const DecodeResult rs = DecodeServerLogBytes(t, split, "log");
  EXPECT_EQ(rs.framesStored, 2);
  const Decoded fromSplitFile = DecodeInto(Write("split_99901.log", split));
  EXPECT_EQ(fromSplitFile.frames, 2);
  EXPECT_EQ(fromSplitFile.foreign, rs.skippedForeign);
}

// A file is read only up to the size it had when it was opened: a writer
// that appends a line for every line read would otherwise keep the load
// going for ever (as a pseudo-file that makes up its content does).
TEST_F(ServerLogTest, OnlyWhatTheFileHeldWhenOpenedIsRead) {
  std::string log;
  for (int i = 0; i < 50; ++i) log += fx::TelemetryLine(std::to_string(i)) + "\n";
  const std::string path = Write("growing_99901.log", log);
  const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string more = fx::TelemetryLine("99") + "\n";
  Session s;
  int appended = 0;
  const DecodeResult r = DecodeServerLog(s, path, [&] {
    if (appended < 100000 && ::write(writer, more.data(), more.size()) == static_cast<ssize_t>(more.size())) ++appended;
  });
  ::close(writer);
  EXPECT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.framesStored, 50);
  EXPECT_EQ(appended, 50);
}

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
    EXPECT_EQ(s.FrameCount(), c.stored) << c.what;
    EXPECT_EQ(r.skippedShort, c.shortLines) << c.what;
  }
}

TEST_F(ServerLogTest, HeaderIsComparedWithCaseButPayloadDigitsAreNot) {
  const Bytes frame = fx::Escape(fx::ServerTelemetryFrame("12 34"));
  const std::string lowerAll = fx::LogLine(fx::Hex(frame, true));
  // Upper-case header, lower-case digits after it.
  const std::string upperHex = fx::Hex(frame);
  const std::string lowerTail = fx::LogLine(upperHex.substr(0, 30) + fx::Hex(Bytes(frame.begin() + 15, frame.end()), true));
  const std::string tooShort = fx::LogLine(upperHex.substr(0, 29));  // 49 characters

  const auto r = Decode(lowerAll + "\r\n" + lowerTail + "\r\n" + tooShort + "\r\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.skippedForeign, 2);
  ASSERT_EQ(session_.FrameCount(), 1);
  EXPECT_EQ(session_.Store().record(1).Values[0], 12);
  EXPECT_EQ(session_.Store().record(1).Values[1], 34);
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
  EXPECT_EQ(session_.FrameCount(), 1);
  EXPECT_EQ(session_.PayloadLog().size(), 1u);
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
      {"digit then LF alone: read as with CR LF", fx::LogLine(hex85 + "3") + "\n", true},
      {"even digits then LF alone", fx::LogLine(hex85) + "\n", false},
      {"digit at the end of the file", fx::LogLine(hex85 + "3"), true},
  };
  for (const Case& c : cases) {
    Session s;
    const auto r = DecodeServerLog(s, Write("odd.log", c.line));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(s.FrameCount(), c.stored ? 1 : 0) << c.what;
    EXPECT_EQ(r.skippedShort, c.stored ? 0 : 1) << c.what;
    if (c.stored) {
      EXPECT_EQ(s.PayloadLog()[0].back(), '\x03') << c.what;
      EXPECT_EQ(s.Store().record(1).Values[1], 9);
    }
  }
}

TEST_F(ServerLogTest, UnescapingTakesWholeBytesOnly) {
  struct Case {
    const char* what;
    std::string rawHex;    // the first telemetry bytes as the line holds them
    std::string expected;  // the same bytes after un-escaping
  };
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
    for (std::size_t i = c.expected.size(); i < 69; ++i) hex += "0A";
    const auto r = DecodeServerLog(s, Write("esc.log", fx::LogLine(hex) + "\r\n"));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(s.FrameCount(), 1) << c.what;
    EXPECT_EQ(s.PayloadLog()[0], c.expected + std::string(69 - c.expected.size(), '\n')) << c.what;
  }

  // A FESC as the very last frame byte passes unchanged.
  Session s;
  std::string hex = FrameHeadHex();
  for (int i = 0; i < 68; ++i) hex += "0A";
  hex += "DB";
  ASSERT_TRUE(DecodeServerLog(s, Write("esc.log", fx::LogLine(hex) + "\r\n")).ok());
  ASSERT_EQ(s.FrameCount(), 1);
  EXPECT_EQ(s.PayloadLog()[0].back(), '\xDB');
}

TEST_F(ServerLogTest, EveryStoredFrameHasAnEmptyTimeStamp) {
  testing::StoreFrames(session_, 2, "0", "from an earlier load");
  session_.StartNewLoad();
  const std::string content = fx::LogLine(fx::Hex(fx::Escape(fx::ServerTelemetryFrame("1"))), "2016-08-26 14:05:09") +
                              "\r\n" +
                              fx::LogLine(fx::Hex(fx::Escape(fx::ServerTelemetryFrame("2"))), "\t2017-01-01 00:00:0") +
                              "\r\n";
  ASSERT_TRUE(Decode(content).ok());
  ASSERT_EQ(session_.FrameCount(), 2);
  EXPECT_EQ(session_.Store().record(1).TimeStamp, "");
  EXPECT_EQ(session_.Store().record(2).TimeStamp, "");
}

TEST_F(ServerLogTest, LinesOfEveryLengthAcrossReadPiecesWithEitherLineEnd) {
  // Lines of varying length, one of them far longer than a read chunk, with
  // LF-only line ends; the same lines with CR LF decode alike.
  std::string content;
  const int lines = 2000;
  for (int i = 0; i < lines; ++i) {
    if (i == 700) {
      content += fx::TelemetryLine(std::to_string(i)) + std::string(200000, 'A') + "\n";
    } else if (i % 3 == 0) {
      content += fx::LogLine(std::string(static_cast<std::size_t>(i % 97), 'F')) + "\n";
    } else {
      content += fx::TelemetryLine(std::to_string(i) + " " + std::string(1, '\xC0') + " " + std::string(1, '\xDB')) + "\n";
    }
  }
  const std::string path = Write("big_99901.log", content);
  EXPECT_EQ(DecodeInto(path), DecodeInto(Write("big_crlf_99901.log", WithCrLf(content))));

  int yields = 0;
  const auto r = DecodeServerLog(session_, path, [&] { ++yields; });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(yields, lines);
  std::vector<int> expected;
  for (int i = 0; i < lines; ++i) {
    if (i == 700 || i % 3 != 0) expected.push_back(i);
  }
  ASSERT_EQ(session_.FrameCount(), static_cast<int>(expected.size()));
  for (std::size_t k = 0; k < expected.size(); ++k) {
    ASSERT_EQ(session_.Store().record(static_cast<int>(k) + 1).Values[0], expected[k]) << k;
  }
  EXPECT_EQ(session_.PayloadLog()[1].substr(0, 7), "2 \xC0 \xDB\n\n");
}

}  // namespace
}  // namespace qz7rv
