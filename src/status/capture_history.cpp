/*
 * Indexes the capture files of one directory a little at a time. Look lists the wanted files and
 * queues those that grew. Each Step reads one slice of the first queued file, turning stamped
 * telemetry frames into chart points and noting where each one ends. Chart reads the points;
 * FramesIn and FramesAfter count the noted ends, and give no answer while a file they need is
 * still queued.
 */
#include "status/capture_history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "capture/capture_file.h"
#include "decoders/telemetry_frame.h"
#include "decoders/time_stamp_frame.h"
#include "submit/frame_queue.h"

namespace qz7rv {

CaptureHistory::CaptureHistory(std::string directory, Session& decoder)
    : directory_(std::move(directory)), decoder_(decoder) {}

void CaptureHistory::ReadFrom(const std::string& fileName) {
  const std::string name = std::max(fileName, std::string(kCaptureNamePrefix));  // below every capture file's name
  // earliest_ only ever moves to an earlier name: a later name changes nothing, and an earlier one
  // forces a new look.
  if (!earliest_.empty() && name >= earliest_) return;
  earliest_ = name;
  looked_ = false;
}

void CaptureHistory::Look(std::int64_t nowMs) {
  looked_ = true;
  work_.clear();
  // The files of the last 24 hours, and any a cursor still stands in.
  std::string from = CaptureFileName(nowMs - kSpanMs);
  if (!earliest_.empty()) from = std::min(from, earliest_);
  from_ = from;
  // This user's own regular capture files, as the submission queue takes them.
  std::vector<std::pair<std::string, std::int64_t>> found;
  if (DIR* place = ::opendir(directory_.c_str())) {
    while (const dirent* entry = ::readdir(place)) {
      const std::string name = entry->d_name;
      if (name < from || !CaptureFileDay(name)) continue;
      struct stat st {};
      if (::fstatat(::dirfd(place), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
          st.st_uid != ::geteuid()) {
        continue;
      }
      found.emplace_back(name, static_cast<std::int64_t>(st.st_size));
    }
    ::closedir(place);
  }
  std::sort(found.begin(), found.end());
  for (const auto& [name, size] : found) {
    FileIndex& file = files_[name];
    // Example: a file indexed up to offset 4000 that now holds 1000 bytes loses its ends and is
    // read again from 0.
    if (size < file.offset) file = FileIndex{};  // cut short or replaced: read it anew
    if (size > file.offset) work_.push_back(name);
  }
  // Files no longer wanted are forgotten.
  for (auto it = files_.begin(); it != files_.end();) {
    // Forgetting a file drops its noted ends from every count; points already decoded from it stay
    // until they age out of the span.
    it = it->first < from ? files_.erase(it) : std::next(it);
  }
}

bool CaptureHistory::Step(std::int64_t nowMs, std::size_t bytes) {
  if (!looked_) Look(nowMs);
  while (!points_.empty() && points_.front().utcMilliseconds < nowMs - kSpanMs) points_.pop_front();
  if (work_.empty()) return false;
  ReadSlice(work_.front(), bytes, nowMs);
  return !work_.empty();
}

void CaptureHistory::ReadSlice(const std::string& name, std::size_t bytes, std::int64_t nowMs) {
  FileIndex& file = files_[name];
  const std::string path = directory_ + "/" + name;
  // O_NOFOLLOW and the fstat check turn away a file that became a link or something other than a
  // regular file since Look, and such a file leaves the queue.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    work_.erase(work_.begin());
    return;
  }
  std::vector<std::uint8_t> chunk(std::max<std::size_t>(bytes, 512));
  const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), file.offset);
  ::close(fd);
  // A failed read or an empty one ends the file's turn; its offset is kept, and the next look
  // queues it again if it has grown.
  if (n <= 0) {
    work_.erase(work_.begin());
    return;
  }
  std::span<const std::uint8_t> rest(chunk.data(), static_cast<std::size_t>(n));
  while (!rest.empty()) {
    bool frameEnded = false;
    // The callback returns false only right after a stamped telemetry frame, even one older than
    // the span, so Feed stops there and the offset is that frame's end; every other frame returns
    // true and keeps feeding.
    const std::size_t used = file.deframer.Feed(rest, [&](std::span<const std::uint8_t> frame, bool overlong) {
      if (const auto stamp = DecodeTimeStampFrame(frame)) {
        file.stamp = stamp;
        return true;
      }
      const std::optional<std::int64_t> stamp = file.stamp;
      file.stamp.reset();  // a stamp belongs to the frame right after it
      if (overlong || !stamp || ClassifyFrame(frame) != FrameKind::Telemetry) return true;
      if (*stamp >= nowMs - kSpanMs) {
        decoder_.StartNewLoad();
        decoder_.StoreFrame({}, TelemetryText(frame));
        Point point{*stamp, decoder_.Store().record(1).Values};
        points_.push_back(point);
        if (points_.size() > kMostPoints) points_.pop_front();
      }
      frameEnded = true;
      return false;  // to note where it ends
    });
    file.offset += static_cast<std::int64_t>(used);
    rest = rest.subspan(used);
    if (frameEnded) file.ends.push_back(file.offset);
  }
  if (file.offset >= st.st_size) work_.erase(work_.begin());
}

std::vector<ChartPoint> CaptureHistory::Chart(int channel, std::int64_t fromMs) const {
  std::vector<ChartPoint> chart;
  if (channel < 0 || channel >= kChannelCount) return chart;
  for (const Point& p : points_) {
    if (p.utcMilliseconds >= fromMs) chart.push_back({p.utcMilliseconds, p.values[static_cast<std::size_t>(channel)]});
  }
  return chart;
}

std::optional<std::int64_t> CaptureHistory::FramesIn(const std::string& fileName) const {
  const auto it = files_.find(fileName);
  // A name missing from files_ gets no answer before the first look or when it lies before from_;
  // otherwise it was in range but held nothing, so the count is 0.
  if (it == files_.end()) return from_.empty() || fileName < from_ ? std::nullopt : std::optional<std::int64_t>(0);
  if (std::find(work_.begin(), work_.end(), fileName) != work_.end()) return std::nullopt;
  return static_cast<std::int64_t>(it->second.ends.size());
}

std::optional<std::int64_t> CaptureHistory::FramesAfter(const SubmittedOffsets& submitted) const {
  if (from_.empty()) return std::nullopt;
  const std::string first = submitted.empty() ? std::string() : submitted.begin()->first;
  // Offsets that name a file before from_ point into frames that were never indexed, so no count
  // is given.
  if (!first.empty() && first < from_) return std::nullopt;
  std::int64_t count = 0;
  for (auto it = files_.lower_bound(first); it != files_.end(); ++it) {
    if (std::find(work_.begin(), work_.end(), it->first) != work_.end()) return std::nullopt;
    const std::vector<std::int64_t>& ends = it->second.ends;
    const auto done = submitted.find(it->first);
    const std::int64_t offset = done == submitted.end() ? 0 : done->second;
    // Only ends past the submitted offset count: ends {100, 250, 400} with offset 250 give 1, and
    // a file with no entry counts all its ends.
    count += ends.end() - std::upper_bound(ends.begin(), ends.end(), offset);
  }
  return count;
}

}  // namespace qz7rv
