// Capture files: what one captured frame looks like on disk, where the files
// go, and that the KISS decoder reads back exactly what was captured, also
// when a kill cut the last frame short.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/telemetry.h"
#include "capture/capture_file.h"
#include "decoders/kiss_file.h"
#include "decoders/kiss_frame.h"
#include "support/kiss_fixture.h"

namespace qz7rv {
namespace {

using testing::Bytes;
namespace fx = qz7rv::testing;

// 2026-12-12 14:05:32.251 UTC; its last two bytes are FEND and FESC.
constexpr std::int64_t kAfternoon = 0x01A26A92C0DB;
// 2026-12-12 23:59:59.900 UTC, a tenth of a second before the next UTC day.
constexpr std::int64_t kBeforeMidnight = 1797119999900;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CaptureFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qz7rv_capture_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Reads a capture file as "Open KISS File" would, into a session of its own.
  Session& Decode(const std::string& path) {
    read_ = std::make_unique<Session>();
    const DecodeResult r = DecodeKissFile(*read_, path);
    EXPECT_TRUE(r.ok()) << r.message;
    return *read_;
  }

  std::filesystem::path dir_;
  std::unique_ptr<Session> read_;
};

TEST(CaptureRecordTest, TimeStampFrameAndDataFrameEscapedAsOnTheWire) {
  // FEND and FESC in the telemetry text and in the stamp are escaped; the
  // frame's command byte (here port 1) becomes 0.
  Bytes frame = fx::TelemetryFrame("1 \xC0 \xDB 2", "QZ7RV", 0, 0x10);
  const Bytes record = CaptureRecord(frame, kAfternoon);

  Bytes expected{0xC0, 0x09, 0x00, 0x00, 0x01, 0xA2, 0x6A, 0x92, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0};
  frame[0] = 0;
  fx::Append(expected, fx::PairedFends({frame}));
  EXPECT_EQ(record, expected);
  EXPECT_EQ(record.size(), 13u + 91u);
}

TEST(CaptureRecordTest, FileNamesFollowTheUtcDayOfTheStamp) {
  EXPECT_EQ(CaptureFileName(0), "qz7rv-1970-01-01.kss");
  EXPECT_EQ(CaptureFileName(kAfternoon), "qz7rv-2026-12-12.kss");
  EXPECT_EQ(CaptureFileName(kBeforeMidnight + 99), "qz7rv-2026-12-12.kss");
  EXPECT_EQ(CaptureFileName(kBeforeMidnight + 100), "qz7rv-2026-12-13.kss");
  EXPECT_EQ(CaptureFileName(951782400000LL), "qz7rv-2000-02-29.kss");
}

TEST(CaptureRecordTest, DefaultDirectoryFollowsXdgDataHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* directory;
  };
  const Case cases[] = {
      {"/data/me", "/home/me", "/data/me/qz7rv-decoder"},
      {"/data/me/", "/home/me", "/data/me/qz7rv-decoder"},
      {nullptr, "/home/me", "/home/me/.local/share/qz7rv-decoder"},
      {"", "/home/me/", "/home/me/.local/share/qz7rv-decoder"},
      {"relative/data", "/home/me", "/home/me/.local/share/qz7rv-decoder"},  // not a base directory
      {nullptr, "/", "/.local/share/qz7rv-decoder"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultCaptureDirectory(c.xdg, c.home), c.directory) << (c.xdg ? c.xdg : "(unset)") << " " << c.home;
  }
  // Without HOME the account's home directory counts.
  const std::string accountDefault = DefaultCaptureDirectory(nullptr, nullptr);
  EXPECT_EQ(accountDefault.substr(0, 1), "/");
  EXPECT_TRUE(accountDefault.ends_with("/.local/share/qz7rv-decoder")) << accountDefault;
}

TEST_F(CaptureFileTest, FramesAppendToTheFileOfTheirDayInMissingDirectories) {
  const std::string directory = (dir_ / "a" / "b").string();
  CaptureFile capture(directory + "/");
  EXPECT_EQ(capture.Directory(), directory);
  EXPECT_EQ(capture.PathFor(kAfternoon), directory + "/qz7rv-2026-12-12.kss");
  EXPECT_TRUE(capture.Path().empty());

  const Bytes one = fx::TelemetryFrame("1 3700");
  const Bytes two = fx::TelemetryFrame("2 3701");
  const Bytes three = fx::TelemetryFrame("3 3702");
  ASSERT_TRUE(capture.Append(one, kAfternoon)) << capture.Error();
  ASSERT_TRUE(capture.Append(two, kBeforeMidnight));
  ASSERT_TRUE(capture.Sync());
  const std::string first = directory + "/qz7rv-2026-12-12.kss";
  EXPECT_EQ(capture.Path(), first);
  ASSERT_TRUE(capture.Append(three, kBeforeMidnight + 100));  // the next UTC day: a file of its own
  const std::string second = directory + "/qz7rv-2026-12-13.kss";
  EXPECT_EQ(capture.Path(), second);
  capture.Close();
  EXPECT_FALSE(capture.IsOpen());

  Bytes firstExpected = CaptureRecord(one, kAfternoon);
  fx::Append(firstExpected, CaptureRecord(two, kBeforeMidnight));
  EXPECT_EQ(ReadAll(first), firstExpected);
  EXPECT_EQ(ReadAll(second), CaptureRecord(three, kBeforeMidnight + 100));
  // Directories made for the data are the user's own.
  struct stat st{};
  ASSERT_EQ(::stat(directory.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A later run appends to what is there.
  CaptureFile later(directory);
  ASSERT_TRUE(later.Append(three, kAfternoon));
  later.Close();
  fx::Append(firstExpected, CaptureRecord(three, kAfternoon));
  EXPECT_EQ(ReadAll(first), firstExpected);
}

TEST_F(CaptureFileTest, ReadingBackGivesTheStampsAndValuesOfTheLiveFrames) {
  std::filesystem::create_directories(dir_);
  CaptureFile capture(dir_.string());
  const std::int64_t stamps[] = {kAfternoon, kAfternoon + 1, kAfternoon + 60000};
  const char* texts[] = {"1 3700 -120 21.5", "2 \xC0 5 \xDB 6", "3 0 0 0 0 0"};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(capture.Append(fx::TelemetryFrame(texts[i]), stamps[i]));
  capture.Close();

  const Session& s = Decode(capture.Path());
  ASSERT_EQ(s.FrameCount, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.Store.record(i + 1).TimeStamp, FormatUtcMilliseconds(stamps[i]));
    EXPECT_EQ(s.Store.record(i + 1).Values[0], i + 1);
  }
  EXPECT_EQ(s.Store.record(1).TimeStamp, "2026-12-12 14:05:32.251 UTC");
  EXPECT_EQ(s.Store.record(1).Values[2], -120);
  // The escaped FEND and FESC are one character each again.
  EXPECT_EQ(s.PayloadLog[1].substr(0, 9), "2 \xC0 5 \xDB 6");
  EXPECT_EQ(s.Store.record(2).Values[2], 5);
  EXPECT_EQ(s.Store.record(2).Values[4], 6);
}

// A kill (or a full disk, or a power cut) during a write can leave the last
// record cut short anywhere. Read at the end of the file, or with the next
// run's records behind it, the cut record is passed over or, when only its
// closing FEND is missing, read whole: no frame is ever read with another's
// bytes or stamp, and nothing after it is lost.
TEST_F(CaptureFileTest, ARecordCutShortIsPassedOverNeverMisread) {
  const Bytes before = fx::TelemetryFrame("1 11");
  const Bytes torn = fx::TelemetryFrame("2 22 \xC0 \xDB");
  const Bytes after = fx::TelemetryFrame("3 33");
  const std::int64_t t1 = kAfternoon - 2000;
  const std::int64_t t2 = kAfternoon;  // its stamp holds FEND and FESC
  const std::int64_t t3 = kAfternoon + 5000;
  const Bytes first = CaptureRecord(before, t1);
  const Bytes cut = CaptureRecord(torn, t2);
  const Bytes next = CaptureRecord(after, t3);
  std::filesystem::create_directories(dir_);
  const std::string path = (dir_ / "cut.kss").string();

  for (std::size_t keep = 0; keep < cut.size(); ++keep) {
    SCOPED_TRACE("record cut after " + std::to_string(keep) + " of " + std::to_string(cut.size()) + " bytes");
    Bytes bytes = first;
    bytes.insert(bytes.end(), cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(keep));
    const bool wholeButItsEnd = keep == cut.size() - 1;

    // At the end of the file.
    fx::WriteFile(path, bytes);
    {
      const Session& s = Decode(path);
      ASSERT_EQ(s.FrameCount, 1);
      EXPECT_EQ(s.Store.record(1).Values[1], 11);
      EXPECT_EQ(s.Store.record(1).TimeStamp, FormatUtcMilliseconds(t1));
    }

    // With the next run's frame behind it.
    fx::Append(bytes, next);
    fx::WriteFile(path, bytes);
    const Session& s = Decode(path);
    ASSERT_EQ(s.FrameCount, wholeButItsEnd ? 3 : 2);
    EXPECT_EQ(s.Store.record(1).Values[1], 11);
    EXPECT_EQ(s.Store.record(1).TimeStamp, FormatUtcMilliseconds(t1));
    if (wholeButItsEnd) {
      EXPECT_EQ(s.Store.record(2).Values[1], 22);
      EXPECT_EQ(s.Store.record(2).TimeStamp, FormatUtcMilliseconds(t2));
    }
    const TelemetryFrame& last = s.Store.record(s.FrameCount);
    EXPECT_EQ(last.Values[1], 33);
    EXPECT_EQ(last.TimeStamp, FormatUtcMilliseconds(t3));
  }
}

TEST_F(CaptureFileTest, APlaceThatCannotBeWrittenSaysWhy) {
  // A regular file where a directory should be: no account may write there.
  std::filesystem::create_directories(dir_);
  fx::WriteFile((dir_ / "plain").string(), Bytes{'x'});
  CaptureFile capture((dir_ / "plain" / "captures").string());
  EXPECT_FALSE(capture.Append(fx::TelemetryFrame("1"), kAfternoon));
  EXPECT_FALSE(capture.IsOpen());
  const std::string expectedPath = (dir_ / "plain" / "captures" / "qz7rv-2026-12-12.kss").string();
  EXPECT_EQ(capture.Error().substr(0, expectedPath.size()), expectedPath) << capture.Error();
  EXPECT_NE(capture.Error().find("Not a directory"), std::string::npos) << capture.Error();
  EXPECT_FALSE(capture.OpenFor(kAfternoon));
}

TEST_F(CaptureFileTest, AFileTakenAwayIsStartedAnewAtTheNextSync) {
  CaptureFile capture(dir_.string());
  ASSERT_TRUE(capture.Append(fx::TelemetryFrame("1"), kAfternoon));
  const std::string path = capture.Path();
  std::filesystem::rename(path, path + ".moved");
  ASSERT_TRUE(capture.Sync());
  ASSERT_TRUE(capture.Append(fx::TelemetryFrame("2"), kAfternoon + 1));
  capture.Close();
  EXPECT_EQ(ReadAll(path), CaptureRecord(fx::TelemetryFrame("2"), kAfternoon + 1));
  EXPECT_EQ(ReadAll(path + ".moved"), CaptureRecord(fx::TelemetryFrame("1"), kAfternoon));
}

}  // namespace
}  // namespace qz7rv
