// Capture files: what one captured frame looks like on disk, where the files
// go, and that the KISS decoder reads back exactly what was captured, also
// when a kill cut the last frame short.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/telemetry.h"
#include "capture/capture_file.h"
#include "decoders/kiss_file.h"
#include "decoders/time_stamp_frame.h"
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

// A capture file's name gives back its day, and only a name that the
// capture could have made does.
TEST(CaptureRecordTest, OnlyARealDateIsACaptureFileName) {
  for (const std::int64_t ms : {std::int64_t{0}, kAfternoon, kBeforeMidnight + 100, std::int64_t{951782400000}}) {
    EXPECT_EQ(CaptureFileDay(CaptureFileName(ms)), UtcDayOf(ms)) << ms;
  }
  EXPECT_EQ(CaptureFileDay("qz7rv-2100-01-01.kss"), 47482);
  for (const char* name : {"qz7rv-2026-02-30.kss", "qz7rv-2026-13-01.kss", "qz7rv-2026-00-10.kss", "qz7rv-2026-1-010.kss",
                           "qz7rv-2026-12-12.kss.tmp", "qz7rv-+026-12-12.kss", "qz7rv-2026-12-12.KSS", "pass.kss", ""}) {
    EXPECT_EQ(CaptureFileDay(name), std::nullopt) << name;
  }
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
  ASSERT_EQ(s.FrameCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.Store().record(i + 1).TimeStamp, FormatUtcMilliseconds(stamps[i]));
    EXPECT_EQ(s.Store().record(i + 1).Values[0], i + 1);
  }
  EXPECT_EQ(s.Store().record(1).TimeStamp, "2026-12-12 14:05:32.251 UTC");
  EXPECT_EQ(s.Store().record(1).Values[2], -120);
  // The escaped FEND and FESC are one character each again.
  EXPECT_EQ(s.PayloadLog()[1].substr(0, 9), "2 \xC0 5 \xDB 6");
  EXPECT_EQ(s.Store().record(2).Values[2], 5);
  EXPECT_EQ(s.Store().record(2).Values[4], 6);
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
      ASSERT_EQ(s.FrameCount(), 1);
      EXPECT_EQ(s.Store().record(1).Values[1], 11);
      EXPECT_EQ(s.Store().record(1).TimeStamp, FormatUtcMilliseconds(t1));
    }

    // With the next run's frame behind it.
    fx::Append(bytes, next);
    fx::WriteFile(path, bytes);
    const Session& s = Decode(path);
    ASSERT_EQ(s.FrameCount(), wholeButItsEnd ? 3 : 2);
    EXPECT_EQ(s.Store().record(1).Values[1], 11);
    EXPECT_EQ(s.Store().record(1).TimeStamp, FormatUtcMilliseconds(t1));
    if (wholeButItsEnd) {
      EXPECT_EQ(s.Store().record(2).Values[1], 22);
      EXPECT_EQ(s.Store().record(2).TimeStamp, FormatUtcMilliseconds(t2));
    }
    const TelemetryFrame& last = s.Store().record(s.FrameCount());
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

// Taken away between two frames (moved, deleted): the next frame notices,
// without waiting for a sync, and starts the file anew under its name; the
// frames before stay where the file went.
TEST_F(CaptureFileTest, AFileTakenAwayIsStartedAnewAtTheNextFrame) {
  CaptureFile capture(dir_.string());
  ASSERT_TRUE(capture.Append(fx::TelemetryFrame("1"), kAfternoon));
  const std::string path = capture.Path();
  std::filesystem::rename(path, path + ".moved");
  ASSERT_TRUE(capture.Append(fx::TelemetryFrame("2"), kAfternoon + 1));
  EXPECT_EQ(ReadAll(path), CaptureRecord(fx::TelemetryFrame("2"), kAfternoon + 1));
  EXPECT_EQ(ReadAll(path + ".moved"), CaptureRecord(fx::TelemetryFrame("1"), kAfternoon));

  std::filesystem::remove(path);
  ASSERT_TRUE(capture.Append(fx::TelemetryFrame("3"), kAfternoon + 2));
  ASSERT_TRUE(capture.Sync());
  ASSERT_TRUE(capture.Append(fx::TelemetryFrame("4"), kAfternoon + 3));
  capture.Close();
  Bytes both = CaptureRecord(fx::TelemetryFrame("3"), kAfternoon + 2);
  fx::Append(both, CaptureRecord(fx::TelemetryFrame("4"), kAfternoon + 3));
  EXPECT_EQ(ReadAll(path), both);
  EXPECT_EQ(capture.TakeFramesNotWritten(), 0);
}

constexpr uid_t kNobody = 65534;
bool IsRoot() { return ::geteuid() == 0; }

// Runs `body` in a child process, as the user nobody when the tests run as
// the super-user, and gives back what it wrote to its pipe.
std::string InChildAsOrdinaryUser(const std::function<std::string()>& body) {
  int ends[2];
  if (::pipe(ends) != 0) return "<no pipe>";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    if (IsRoot() && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(90);
    const std::string said = body();
    ::_exit(::write(ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 91);
  }
  ::close(ends[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed>";
  return said;
}

// A shared capture directory (anyone may write to it, as a station's shared
// folder): whatever another user put at the day's name is refused with its
// reason, reception may go on, and nothing is written through it. Run as
// nobody when the tests run as the super-user, so that the planted things
// belong to another user as they would.
TEST_F(CaptureFileTest, OnlyAFileOfTheUsersOwnIsAppendedTo) {
  namespace fs = std::filesystem;
  const fs::path shared = dir_ / "shared";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  const std::string path = (shared / CaptureFileName(kAfternoon)).string();
  // The victim's notes, which a planted link leads to.
  const std::string notes = (dir_ / "notes.txt").string();
  const std::string kNotes = "my notes\n";

  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string reason;
  };
  std::vector<Case> cases{
      {"a link to the user's notes", [&] { fs::create_symlink(notes, path); }, "a link"},
      {"a link to nothing, which would be created", [&] { fs::create_symlink((dir_ / "made.txt").string(), path); }, "a link"},
      {"a link to /dev/full", [&] { fs::create_symlink("/dev/full", path); }, "a link"},
      {"a FIFO, which would block the open", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }, "not a regular file"},
      {"a directory", [&] { fs::create_directory(path); }, "not a regular file"},
  };
  if (IsRoot()) {
    // Only the super-user can plant a file that belongs to someone else.
    cases.push_back({"a file of another user, writable by all",
                     [&] {
                       std::ofstream(path) << "planted";
                       ::chmod(path.c_str(), 0666);
                     },
                     "owned by another user"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path);
    std::ofstream(notes, std::ios::trunc) << kNotes;
    if (IsRoot()) {
      ASSERT_EQ(::chown(notes.c_str(), kNobody, kNobody), 0);
    }
    ::chmod(notes.c_str(), 0600);
    c.plant();
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    const std::string said = InChildAsOrdinaryUser([&] {
      CaptureFile capture(shared.string());
      std::string out;
      for (int i = 0; i < 3; ++i) {
        out += capture.Append(fx::TelemetryFrame("1"), kAfternoon + i) ? "appended\n" : capture.Error() + "\n";
      }
      return out + std::to_string(capture.TakeFramesNotWritten());
    });
    const std::string refusal = path + ": " + c.reason + "\n";
    EXPECT_EQ(said, refusal + refusal + refusal + "3");
    EXPECT_EQ(ReadAll(notes), Bytes(kNotes.begin(), kNotes.end()));
    EXPECT_FALSE(fs::exists(dir_ / "made.txt"));
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
  }
}

// One capturer per file: a second one (the window beside a recorder, both
// at the default place) names the first and writes nothing; the file is its
// once the first lets it go. Another directory is another file.
TEST_F(CaptureFileTest, OneCapturerPerFile) {
  CaptureFile first(dir_.string());
  CaptureFile second(dir_.string());
  CaptureFile elsewhere((dir_ / "elsewhere").string());
  ASSERT_TRUE(first.Append(fx::TelemetryFrame("1"), kAfternoon));
  EXPECT_FALSE(second.Append(fx::TelemetryFrame("1"), kAfternoon));
  EXPECT_EQ(second.Error(), first.Path() + ": already being recorded by process " + std::to_string(::getpid()));
  EXPECT_EQ(second.LockedOutBy(), ::getpid());
  EXPECT_TRUE(elsewhere.Append(fx::TelemetryFrame("1"), kAfternoon)) << elsewhere.Error();
  first.Close();
  ASSERT_TRUE(second.Append(fx::TelemetryFrame("2"), kAfternoon + 1)) << second.Error();
  second.Close();
  Bytes expected = CaptureRecord(fx::TelemetryFrame("1"), kAfternoon);
  fx::Append(expected, CaptureRecord(fx::TelemetryFrame("2"), kAfternoon + 1));
  EXPECT_EQ(ReadAll(first.Path()), expected);
  // The frame the first one had to write is not lost for the second.
  EXPECT_EQ(second.TakeFramesNotWritten(), 0);
  EXPECT_EQ(second.LockedOutBy(), 0);
}

// Frames that do not fit (a file size limit here, as a full disk would do)
// are counted, and the file holds every frame that was reported appended.
TEST_F(CaptureFileTest, FramesThatCouldNotBeWrittenAreCounted) {
  const std::string said = InChildAsOrdinaryUser([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    CaptureFile capture((dir_ / "small").string());
    int appended = 0;
    for (int i = 0; i < 100; ++i) appended += capture.Append(fx::TelemetryFrame(std::to_string(i)), kAfternoon + i);
    capture.Close();
    return std::to_string(appended) + " " + std::to_string(capture.TakeFramesNotWritten()) + " " + capture.Error();
  });
  // The records that fit whole; the next one is cut short at the limit.
  int fit = 0;
  for (std::size_t size = 0;; ++fit) {
    size += CaptureRecord(fx::TelemetryFrame(std::to_string(fit)), kAfternoon + fit).size();
    if (size > 4096) break;
  }
  const std::string path = (dir_ / "small" / CaptureFileName(kAfternoon)).string();
  EXPECT_EQ(said, std::to_string(fit) + " " + std::to_string(100 - fit) + " " + path + ": File too large");
  Session& s = Decode(path);
  ASSERT_EQ(s.FrameCount(), fit);
  EXPECT_EQ(s.Store().record(fit).Values[0], fit - 1);
}

}  // namespace
}  // namespace qz7rv
