#pragma once

// The capture files: every frame received live is appended, the moment it is
// taken, to a file of the program's own KISS input format, one file per UTC
// day, so that "Open KISS File" or --csv read a pass back exactly as it was
// shown. Plain C++ on POSIX files; whoever owns a CaptureFile calls Sync()
// at least once a second.

#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qz7rv {

// What every capture file's name begins and ends with.
inline constexpr std::string_view kCaptureNamePrefix = "qz7rv-";
inline constexpr std::string_view kCaptureNameSuffix = ".kss";
// Whether a name has a capture file's shape, a real date between or not.
inline bool LooksLikeCaptureFileName(std::string_view name) {
  return name.starts_with(kCaptureNamePrefix) && name.ends_with(kCaptureNameSuffix);
}

// "qz7rv-YYYY-MM-DD.kss" for the UTC day of a count of milliseconds since
// 1970-01-01 00:00 UTC.
std::string CaptureFileName(std::int64_t utcMilliseconds);
// The UTC day (days since 1970-01-01) that a capture file's name stands
// for; none for any other name, and for a name whose date is no real date
// ("qz7rv-2026-02-30.kss").
std::optional<std::int64_t> CaptureFileDay(std::string_view name);
// The UTC day of a count of milliseconds since 1970.
std::int64_t UtcDayOf(std::int64_t utcMilliseconds);

// The bytes of one captured frame: a time-stamp frame (command byte 9, then
// utcMilliseconds as eight big-endian bytes) and the frame with command byte
// 0, each between FENDs of its own and escaped as on the wire. `frame` is a
// decoded frame, command byte first; its command byte is replaced by 0.
std::vector<std::uint8_t> CaptureRecord(std::span<const std::uint8_t> frame, std::int64_t utcMilliseconds);
// The same, written into `out` (emptied first), so that a buffer is reused.
void BuildCaptureRecord(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame,
                        std::int64_t utcMilliseconds);

// A capture file is opened only when it is safe to append to: never through
// a link, never waiting (a FIFO or a device at its name is refused, not
// opened for good), only a regular file of the user's own, and only by one
// capturer at a time (an exclusive flock held while it is open). Refusals
// read "<path>: a link", "<path>: not a regular file", "<path>: owned by
// another user", "<path>: already being recorded by process <pid>".
class CaptureFile {
 public:
  // Files go to `directory` as CAPTURE_PATH gives it (created, with its
  // missing parents, on the first write); an empty directory means the
  // default capture place (CaptureDirectory of files/station_places.h).
  explicit CaptureFile(std::string directory = {});
  ~CaptureFile();  // Close()
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  const std::string& Directory() const { return directory_; }
  // The file that a frame stamped utcMilliseconds goes to.
  std::string PathFor(std::int64_t utcMilliseconds) const;

  // Opens the file of that day for appending (directory and file created
  // when missing), closing the file of another day. False when it cannot be
  // opened; Error() says why.
  bool OpenFor(std::int64_t utcMilliseconds);
  // The same for a file that is there already: none is made.
  bool OpenExistingFor(std::int64_t utcMilliseconds);

  // Ends the file with a FEND when it ends inside a frame (a capturer was
  // killed during a write), so that whatever is appended next starts on its
  // own and the frame cut short reads as the decoder reads it now. False
  // when the file could not be read or written; Error() says why.
  bool Seal();
  // The open file's descriptor (read and append), -1 when none is open.
  int Descriptor() const { return fd_; }

  // Appends CaptureRecord(frame, utcMilliseconds) to the file of the stamp's
  // UTC day in one write on a file opened for appending, so that a frame is
  // either whole in the file or, when the program is killed during the write,
  // cut short at its end, which the KISS decoder passes over. A file that was
  // deleted or moved away since the last frame is let go first, and a frame
  // that went into a file deleted during its write is written again into a
  // new one, so that every frame reported appended is in a file under its
  // name or where the file was moved. False when the file could not be opened
  // or written; Error() says why, and the frame is counted as not written.
  bool Append(std::span<const std::uint8_t> frame, std::int64_t utcMilliseconds);

  // The frames that could not be written since the last call; the count
  // starts again at 0.
  std::int64_t TakeFramesNotWritten();

  // Flushes to disk what was appended since the last Sync (fdatasync). A
  // file that was deleted or renamed away meanwhile is let go, and the next
  // Append starts it anew. False when the flush failed; Error() says why.
  bool Sync();

  // Syncs and closes the file; the next Append opens it again.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  // The file opened last (kept after Close), empty before.
  const std::string& Path() const { return path_; }
  // "<path>: <reason>" of the latest failure.
  const std::string& Error() const { return error_; }
  // Another capturer holds the file of the latest attempt: its process, or
  // -1 when it cannot be told; 0 when this one could open it. Frames taken
  // meanwhile are that capturer's to write, and are not counted as not
  // written.
  long LockedOutBy() const { return lockedOutBy_; }

 private:
  bool Open(const std::string& path, bool create);
  bool Fail(const std::string& path, int error);
  bool Refuse(const std::string& path, const std::string& why);
  bool StillInPlace() const;
  bool WriteRecord();
  void LetGo();  // closes the file without a flush

  std::string directory_;
  std::string path_;
  std::string error_;
  static constexpr std::int64_t kNoDay = INT64_MIN;
  int fd_ = -1;
  std::int64_t openDay_ = kNoDay;  // UTC day (days since 1970) of the open file
  bool unsynced_ = false;
  std::uint64_t device_ = 0;  // the open file's identity, to know it is still at path_
  std::uint64_t inode_ = 0;
  std::int64_t framesNotWritten_ = 0;
  long lockedOutBy_ = 0;
  std::vector<std::uint8_t> record_;  // the bytes of the frame being appended
};

}  // namespace qz7rv
