#include "capture/capture_handover.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "decoders/kiss.h"
#include "decoders/telemetry_frame.h"
#include "decoders/time_stamp_frame.h"

namespace qz7rv {

namespace {

constexpr std::int64_t kDayMilliseconds = 86400000;
// The most bytes one record takes: both frames escaped throughout, and their FENDs.
constexpr std::size_t kRecordBytesAtMost = 2 * (kTimeStampFrameBytes + kTelemetryFrameBytes) + 4;

bool SameFrame(const CapturedFrame& a, const CapturedFrame& b) {
  return std::llabs(a.utcMilliseconds - b.utcMilliseconds) <= kStampTolerance.count() && a.bytes == b.bytes;
}

}  // namespace

bool ReadCaptureTail(int fd, std::size_t maxFrames, CapturedFrames& out) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t span = static_cast<std::uint64_t>(maxFrames) * kRecordBytesAtMost;
  const std::uint64_t start = size > span ? size - span : 0;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size - start));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(start + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // cut short meanwhile
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);

  // Read from the middle of the file, the bytes before the first FEND are
  // the end of a frame, which the de-framer passes over; a telemetry frame
  // counts only right after its time-stamp frame.
  CapturedFrames frames;
  std::optional<std::int64_t> stamp;
  KissDeframer deframer;
  deframer.Feed(bytes, [&](std::span<const std::uint8_t> frame, bool overlong) {
    if (!overlong && !frame.empty() && frame[0] == kTimeStampCommand) {
      stamp = DecodeTimeStampFrame(frame);
      return true;
    }
    if (stamp && !overlong && frame.size() == kTelemetryFrameBytes && ClassifyFrame(frame) == FrameKind::Telemetry) {
      if (frames.size() == maxFrames) frames.pop_front();
      frames.push_back(CapturedFrame{std::vector<std::uint8_t>(frame.begin(), frame.end()), *stamp});
    }
    stamp.reset();
    return true;
  });
  // A frame the end of the file cuts short is no frame, as to the decoder.
  for (CapturedFrame& frame : frames) out.push_back(std::move(frame));
  return true;
}

CaptureAlignment AlignCapture(const CapturedFrames& file, const CapturedFrames& buffered) {
  using Index = std::ptrdiff_t;
  const auto n = static_cast<Index>(file.size());
  const auto m = static_cast<Index>(buffered.size());
  if (n == 0 || m == 0) return {};
  // An offset d stands for buffered[i] being file[i + d]. Every way to line
  // the two up ends at the end of one of them, so it is found from a frame
  // that matches the other's last.
  std::optional<Index> best;
  const auto consider = [&](Index d) {
    if (best && d <= *best) return;
    const Index lo = std::max<Index>(0, -d);
    const Index hi = std::min(m, n - d);
    if (hi <= lo) return;
    for (Index i = std::max(lo, hi - static_cast<Index>(kHandoverRun)); i < hi; ++i) {
      if (!SameFrame(file[static_cast<std::size_t>(i + d)], buffered[static_cast<std::size_t>(i)])) return;
    }
    best = d;
  };
  for (Index j = m - 1; j >= 0; --j) {
    if (SameFrame(buffered[static_cast<std::size_t>(j)], file.back())) consider(n - 1 - j);
  }
  for (Index k = 0; k < n; ++k) {
    if (SameFrame(file[static_cast<std::size_t>(k)], buffered.back())) consider(k - (m - 1));
  }
  if (!best) return {};
  const Index writeFrom = n - *best;
  if (writeFrom <= m) return {CaptureAlignment::Kind::FileEndFound, static_cast<std::size_t>(writeFrom)};
  return {CaptureAlignment::Kind::FileAhead, 0};
}

SharedCapture::SharedCapture(std::string directory) : file_(std::move(directory)) {}

bool SharedCapture::Start(std::int64_t utcMilliseconds) {
  state_ = State::Writing;
  lockedOutBy_ = 0;
  ring_.clear();
  tail_.clear();
  if (file_.OpenFor(utcMilliseconds)) return true;
  if (file_.LockedOutBy() != 0) {
    state_ = State::LockedOut;
    lockedOutBy_ = file_.LockedOutBy();
  }
  return false;
}

void SharedCapture::Keep(std::span<const std::uint8_t> frame, std::int64_t utcMilliseconds) {
  CapturedFrame kept;
  if (ring_.size() >= kHandoverFrames) {
    kept = std::move(ring_.front());  // its buffer is used again
    ring_.pop_front();
  }
  kept.bytes.assign(frame.begin(), frame.end());
  if (!kept.bytes.empty()) kept.bytes[0] = 0;  // the command byte as the file has it
  kept.utcMilliseconds = utcMilliseconds;
  ring_.push_back(std::move(kept));
}

bool SharedCapture::Take(std::span<const std::uint8_t> frame, std::int64_t utcMilliseconds, const Written& written) {
  switch (state_) {
    case State::Writing:
      if (file_.Append(frame, utcMilliseconds)) {
        written(utcMilliseconds);
        return true;
      }
      if (file_.LockedOutBy() == 0) return false;
      state_ = State::LockedOut;
      lockedOutBy_ = file_.LockedOutBy();
      Keep(frame, utcMilliseconds);
      return true;
    case State::LockedOut:
      Keep(frame, utcMilliseconds);
      if (TryTakeOver(utcMilliseconds, written) || state_ == State::LockedOut) return true;
      // The file came free but cannot be written: Append says why and
      // counts the frame.
      if (!file_.Append(frame, utcMilliseconds)) return false;
      written(utcMilliseconds);
      return true;
    case State::LiningUp:
      Keep(frame, utcMilliseconds);
      return LineUp(written);
  }
  return false;
}

bool SharedCapture::TryTakeOver(std::int64_t utcMilliseconds, const Written& written) {
  if (state_ != State::LockedOut) return state_ == State::LiningUp || file_.IsOpen();
  if (!LockAndReadTail(utcMilliseconds)) {
    if (file_.LockedOutBy() == 0 && lockedOutBy_ == 0) {
      // Free, but no place to write: back to writing, which says why.
      state_ = State::Writing;
      ring_.clear();
    }
    return false;
  }
  state_ = State::LiningUp;
  lockedOutBy_ = 0;
  if (!ring_.empty()) LineUp(written);
  return true;
}

bool SharedCapture::LockAndReadTail(std::int64_t utcMilliseconds) {
  lockedOutBy_ = 0;
  if (!file_.OpenFor(utcMilliseconds)) {
    lockedOutBy_ = file_.LockedOutBy();
    return false;
  }
  // The days before and after, in case another capturer is still at UTC
  // midnight's other side (it stamps frames by its own arrival): that one
  // still records, and the file is left to it.
  CapturedFrames before;
  CapturedFrames after;
  for (const std::int64_t day : {-kDayMilliseconds, kDayMilliseconds}) {
    CaptureFile other(file_.Directory());
    CapturedFrames& tail = day < 0 ? before : after;
    if (other.OpenExistingFor(utcMilliseconds + day)) {
      other.Seal();
      ReadCaptureTail(other.Descriptor(), kHandoverFrames, tail);
    } else if (other.LockedOutBy() != 0) {
      file_.Close();
      lockedOutBy_ = other.LockedOutBy();
      return false;
    }
  }
  file_.Seal();
  CapturedFrames tail;
  ReadCaptureTail(file_.Descriptor(), kHandoverFrames, tail);
  tail_ = std::move(before);
  for (CapturedFrames* next : {&tail, &after}) {
    for (CapturedFrame& frame : *next) tail_.push_back(std::move(frame));
  }
  while (tail_.size() > kHandoverFrames) tail_.pop_front();
  return true;
}

bool SharedCapture::WriteKept(std::size_t from, const Written& written) {
  CapturedFrames kept = std::move(ring_);
  ring_.clear();
  bool ok = true;
  for (std::size_t i = from; i < kept.size(); ++i) {
    const CapturedFrame& frame = kept[i];
    if (file_.Append(frame.bytes, frame.utcMilliseconds)) {
      written(frame.utcMilliseconds);
    } else if (file_.LockedOutBy() != 0) {
      // A third capturer took the file meanwhile: the rest are its to write.
      state_ = State::LockedOut;
      lockedOutBy_ = file_.LockedOutBy();
      ring_.assign(std::make_move_iterator(kept.begin() + static_cast<std::ptrdiff_t>(i)),
                   std::make_move_iterator(kept.end()));
      return ok;
    } else {
      ok = false;  // counted as not written
    }
  }
  return ok;
}

bool SharedCapture::LineUp(const Written& written) {
  const CaptureAlignment alignment = AlignCapture(tail_, ring_);
  if (alignment.kind == CaptureAlignment::Kind::FileAhead) return true;  // the file's next frames are still to come
  tail_.clear();
  state_ = State::Writing;
  return WriteKept(alignment.kind == CaptureAlignment::Kind::FileEndFound ? alignment.writeFrom : 0, written);
}

void SharedCapture::Release(const Written& written) {
  if (state_ == State::LiningUp) {
    // Frames held while the file was ahead are in the file.
    if (AlignCapture(tail_, ring_).kind == CaptureAlignment::Kind::FileAhead) {
      ring_.clear();
      tail_.clear();
      state_ = State::Writing;
    } else {
      LineUp(written);
    }
  }
  file_.Close();
}

}  // namespace qz7rv
