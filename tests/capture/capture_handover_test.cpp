// Handing a capture file over between two capturers of one stream: lining
// the frames kept while locked out up with the file's end, and whole
// handovers between two SharedCaptures at one place (the holder ended,
// killed during a write, at UTC midnight), read back as the decoder reads them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/telemetry.h"
#include "capture/capture_handover.h"
#include "decoders/kiss_file.h"
#include "support/kiss_fixture.h"

namespace qz7rv {
namespace {

using testing::Bytes;
namespace fx = qz7rv::testing;

// 2026-12-12 14:00:00.000 UTC, and 2026-12-12 23:59:59.000 UTC.
constexpr std::int64_t kAfternoon = 1797084000000;
constexpr std::int64_t kSecondBeforeMidnight = 1797119999000;

// Frame number i: its first channel holds i.
Bytes Numbered(int i) {
  Bytes frame = fx::TelemetryFrame(std::to_string(i) + " 3600 \xC0\xDB");  // escaped in the file
  frame[0] = 0;
  return frame;
}

CapturedFrames Numbers(const std::vector<int>& numbers, std::int64_t skew = 0) {
  CapturedFrames frames;
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    // Stamps 100 ms apart, by position: repeated numbers are repeated bytes at later times.
    frames.push_back({Numbered(numbers[k]), kAfternoon + 100 * static_cast<std::int64_t>(k) + skew});
  }
  return frames;
}

std::vector<int> Span(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

std::vector<int> Without(std::vector<int> v, int number) {
  std::erase(v, number);
  return v;
}

// The first channel of every frame of the files, read one after the other.
std::vector<int> Decoded(const std::vector<std::string>& paths) {
  Session s;
  for (const std::string& path : paths) {
    if (std::filesystem::exists(path)) {
      EXPECT_TRUE(DecodeKissFile(s, path).ok()) << path;
    }
  }
  std::vector<int> values;
  for (int i = 1; i <= s.FrameCount(); ++i) values.push_back(static_cast<int>(s.Store().record(i).Values[0]));
  return values;
}

TEST(AlignCaptureTest, WritesExactlyTheBufferedFramesThatFollowTheFilesEnd) {
  using Kind = CaptureAlignment::Kind;
  struct Case {
    const char* what;
    std::vector<int> file;
    std::vector<int> buffered;
    std::int64_t skew;  // the waiting program's stamps against the file's
    Kind kind;
    std::vector<int> written;  // for FileEndFound and NoOverlap
  };
  const std::vector<Case> cases = {
      {"waiting program ahead", Span(1, 20), Span(15, 25), 1400 + 40, Kind::FileEndFound, Span(21, 25)},
      {"even", Span(1, 20), Span(10, 20), 900 + 3, Kind::FileEndFound, {}},
      {"holder ahead", Span(1, 20), Span(10, 17), 900, Kind::FileAhead, {}},
      {"empty file", {}, Span(1, 5), 0, Kind::NoOverlap, Span(1, 5)},
      {"nothing buffered", Span(1, 5), {}, 0, Kind::NoOverlap, {}},
      {"the file ends before the first buffered frame", Span(1, 10), Span(12, 20), 1100, Kind::NoOverlap, Span(12, 20)},
      {"another stream in the file", Span(101, 120), Span(1, 20), 0, Kind::NoOverlap, Span(1, 20)},
      {"buffered fewer than the run", Span(1, 20), Span(19, 22), 1800, Kind::FileEndFound, Span(21, 22)},
      {"the file's last frame only", Span(1, 20), {20}, 1900, Kind::FileEndFound, {}},
      {"a file shorter than the run", Span(1, 2), Span(1, 5), 0, Kind::FileEndFound, Span(3, 5)},
      {"the file lacks an older frame", Without(Span(1, 20), 5), Span(1, 25), 0, Kind::FileEndFound, Span(21, 25)},
      {"the same bytes an hour later", Span(1, 5), Span(1, 8), 3600000, Kind::NoOverlap, Span(1, 8)},
      // Which 7 is which cannot be told: written twice rather than missed.
      {"repeated bytes", {7, 7}, {7, 7, 7}, 0, Kind::FileEndFound, {7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CapturedFrames buffered = Numbers(c.buffered, c.skew);
    const CaptureAlignment a = AlignCapture(Numbers(c.file), buffered);
    EXPECT_EQ(a.kind, c.kind);
    if (c.kind == Kind::FileAhead) continue;
    std::vector<int> written;
    for (std::size_t i = a.kind == Kind::FileEndFound ? a.writeFrom : 0; i < c.buffered.size(); ++i) written.push_back(c.buffered[i]);
    EXPECT_EQ(written, c.written);
  }
}

class SharedCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qz7rv_handover_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(std::int64_t ms) const { return (dir_ / CaptureFileName(ms)).string(); }

  std::filesystem::path dir_;
  SharedCapture::Written none_ = [](std::int64_t) {};
};

// The last frames of a long file, read from its middle: whole frames only,
// escapes and all, and a record that a kill cut short is no frame.
TEST_F(SharedCaptureTest, TheTailOfALongFileIsItsLastFrames) {
  CaptureFile file(dir_.string());
  constexpr int kFrames = static_cast<int>(kHandoverFrames) + 900;
  for (int i = 1; i <= kFrames; ++i) ASSERT_TRUE(file.Append(Numbered(i), kAfternoon + i)) << file.Error();
  file.Close();
  const Bytes cut = CaptureRecord(Numbered(kFrames + 1), kAfternoon);
  std::ofstream(Path(kAfternoon), std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(cut.data()), 60);
  ASSERT_TRUE(file.OpenFor(kAfternoon));
  CapturedFrames tail;
  ASSERT_TRUE(ReadCaptureTail(file.Descriptor(), kHandoverFrames, tail));
  ASSERT_EQ(tail.size(), kHandoverFrames);
  for (std::size_t k = 0; k < tail.size(); ++k) {
    const int i = kFrames - static_cast<int>(kHandoverFrames) + 1 + static_cast<int>(k);
    ASSERT_EQ(tail[k].bytes, Numbered(i)) << k;
    ASSERT_EQ(tail[k].utcMilliseconds, kAfternoon + i) << k;
  }
}

// Two capturers of one stream at one place. The holder writes frames 1 to
// `holderWrote` and ends; the other has received frames 1 to `waiterGot`
// meanwhile (its socket ahead of the holder's, or behind it); then it
// receives the rest. The file holds every frame once, in order, whichever
// was ahead, whether the takeover comes with a frame or with the timer, and
// when the holder was killed during a write (its last record cut short, or
// whole but for its closing FEND).
TEST_F(SharedCaptureTest, TheOtherCapturerTakesOverFromTheExactEnd) {
  enum class End { Released, CutShort, ClosingFendMissing };
  struct Case {
    const char* what;
    int holderWrote;
    int waiterGot;
    End end;
    bool byTimer;
  };
  const std::vector<Case> cases = {
      {"waiting capturer ahead", 10, 14, End::Released, false},
      {"holder ahead", 14, 9, End::Released, false},
      {"even", 12, 12, End::Released, false},
      {"holder ahead, taken over by the timer", 14, 9, End::Released, true},
      {"waiting capturer ahead, taken over by the timer", 10, 14, End::Released, true},
      {"nothing written by the holder", 0, 5, End::Released, false},
      {"holder killed during a write", 10, 14, End::CutShort, false},
      {"holder killed before its last FEND", 10, 14, End::ClosingFendMissing, false},
  };
  constexpr int kTotal = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_);
    auto holder = std::make_unique<SharedCapture>(dir_.string());
    SharedCapture waiter(dir_.string());
    const auto holderStamp = [](int i) { return kAfternoon + 100 * i; };
    const auto waiterStamp = [](int i) { return kAfternoon + 100 * i + 7; };
    ASSERT_TRUE(holder->Start(holderStamp(0)));
    EXPECT_FALSE(waiter.Start(waiterStamp(0)));
    EXPECT_EQ(waiter.LockedOutBy(), ::getpid());
    for (int i = 1; i <= std::max(c.holderWrote, c.waiterGot); ++i) {
      if (i <= c.holderWrote) {
        ASSERT_TRUE(holder->Take(Numbered(i), holderStamp(i), none_));
      }
      if (i <= c.waiterGot) {
        ASSERT_TRUE(waiter.Take(Numbered(i), waiterStamp(i), none_));
      }
    }
    EXPECT_EQ(waiter.LockedOutBy(), ::getpid());
    holder->Release(none_);
    holder.reset();
    if (c.end != End::Released) {
      Bytes record = CaptureRecord(Numbered(c.holderWrote + 1), holderStamp(c.holderWrote + 1));
      record.resize(c.end == End::CutShort ? record.size() - 40 : record.size() - 1);
      std::ofstream(Path(kAfternoon), std::ios::binary | std::ios::app)
          .write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    }
    int written = 0;
    const SharedCapture::Written count = [&](std::int64_t) { ++written; };
    if (c.byTimer) {
      EXPECT_TRUE(waiter.TryTakeOver(waiterStamp(c.waiterGot), count));
      EXPECT_EQ(waiter.LockedOutBy(), 0);
    }
    for (int i = c.waiterGot + 1; i <= kTotal; ++i) ASSERT_TRUE(waiter.Take(Numbered(i), waiterStamp(i), count));
    EXPECT_EQ(waiter.LockedOutBy(), 0);
    waiter.Release(none_);
    EXPECT_EQ(Decoded({Path(kAfternoon)}), Span(1, kTotal));
    const int inTheFile = c.end == End::ClosingFendMissing ? c.holderWrote + 1 : c.holderWrote;
    EXPECT_EQ(written, kTotal - inTheFile);
  }
}

// The holder was ahead, and the waiting capturer's reception ends before
// the frames the holder wrote last arrive: the frames it held are in the
// file already and are not written again.
TEST_F(SharedCaptureTest, FramesHeldWhileTheFileIsAheadAreDroppedWhenReceptionEnds) {
  auto holder = std::make_unique<SharedCapture>(dir_.string());
  SharedCapture waiter(dir_.string());
  ASSERT_TRUE(holder->Start(kAfternoon));
  for (int i = 1; i <= 12; ++i) ASSERT_TRUE(holder->Take(Numbered(i), kAfternoon + 100 * i, none_));
  for (int i = 1; i <= 6; ++i) ASSERT_TRUE(waiter.Take(Numbered(i), kAfternoon + 100 * i + 5, none_));
  holder->Release(none_);
  holder.reset();
  for (int i = 7; i <= 9; ++i) ASSERT_TRUE(waiter.Take(Numbered(i), kAfternoon + 100 * i + 5, none_));
  EXPECT_EQ(waiter.LockedOutBy(), 0);
  EXPECT_EQ(waiter.FramesKept(), 9u);
  waiter.Release(none_);
  EXPECT_EQ(waiter.FramesKept(), 0u);
  EXPECT_EQ(Decoded({Path(kAfternoon)}), Span(1, 12));
}

// At UTC midnight the two capturers' stamps fall on either side of it: the
// one locked out may find the other day's file free while the holder still
// writes the day it is in. It waits until the holder has ended; the two
// days' files together hold every frame once, in order.
TEST_F(SharedCaptureTest, AtMidnightTheHolderKeepsRecordingUntilItEnds) {
  for (const std::int64_t skew : {150, -150}) {
    SCOPED_TRACE(skew);
    std::filesystem::remove_all(dir_);
    auto holder = std::make_unique<SharedCapture>(dir_.string());
    SharedCapture waiter(dir_.string());
    // Frame 10 is the first of the new day by the holder's clock.
    const auto holderStamp = [](int i) { return kSecondBeforeMidnight + 100 * i; };
    const auto waiterStamp = [skew](int i) { return kSecondBeforeMidnight + 100 * i + skew; };
    ASSERT_TRUE(holder->Start(holderStamp(0)));
    for (int i = 1; i <= 15; ++i) {
      // The one whose clock is ahead reads first.
      if (skew > 0) {
        ASSERT_TRUE(waiter.Take(Numbered(i), waiterStamp(i), none_));
      }
      ASSERT_TRUE(holder->Take(Numbered(i), holderStamp(i), none_));
      if (skew < 0) {
        ASSERT_TRUE(waiter.Take(Numbered(i), waiterStamp(i), none_));
      }
      ASSERT_NE(waiter.LockedOutBy(), 0) << i;
    }
    holder->Release(none_);
    holder.reset();
    for (int i = 16; i <= 25; ++i) ASSERT_TRUE(waiter.Take(Numbered(i), waiterStamp(i), none_));
    waiter.Release(none_);
    EXPECT_EQ(Decoded({Path(kSecondBeforeMidnight), Path(kSecondBeforeMidnight + 86400000)}), Span(1, 25));
  }
}

}  // namespace
}  // namespace qz7rv
