#pragma once

// Where submission to one server from one capture place has got to, kept in
// the state place (StateDirectory of files/station_places.h) so that it
// lasts a restart, a kill -9 or a power cut: for each capture file, the
// offset up to which its frames are submitted. The file is replaced whole
// (a temporary file of its own name, flushed, renamed) every time a place
// moves on, and is readable by the user alone, as it holds the server's
// address with any user name and password in it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qz7rv {

// Capture file name -> offset of its first record not yet submitted.
using SubmittedOffsets = std::map<std::string, std::int64_t>;

class SubmitCursor {
 public:
  // The cursor of the queue (captureDirectory, url) in stateDirectory: one
  // file per pair, named after both ("sids-<16 hex digits>.cursor"), holding
  // both too, so that two capture places that submit to one server, or two
  // servers fed from one place, never share a place.
  SubmitCursor(std::string stateDirectory, std::string captureDirectory, std::string url);
  ~SubmitCursor();
  SubmitCursor(const SubmitCursor&) = delete;
  SubmitCursor& operator=(const SubmitCursor&) = delete;

  enum class Lock { Held, HeldByAnother, Failed };
  // One program submits from a place to a server at a time: a lock (flock)
  // on "<cursor>.lock", held until the cursor goes. HeldByAnother when
  // another process holds it (LockHolder() says which, when it can be
  // found); Failed when the lock file could not be made or opened, with
  // Problem() "<lock path>: <reason>". Once held, a temporary file that a
  // save cut short left behind is removed.
  Lock TryLock();
  // The process that holds the lock TryLock could not take; 0 when unknown.
  long LockHolder() const;
  std::string LockPath() const { return path_ + ".lock"; }

  const std::string& Path() const { return path_; }
  const std::string& CaptureDirectory() const { return captureDirectory_; }

  enum class Kept { None, Read, Corrupt, Unreadable };
  // The offsets kept on disk. None when there is no cursor yet; Corrupt when
  // the file is no cursor of this queue's (Problem() says why, and `offsets`
  // holds the lines that could be read); Unreadable when it could not be
  // read (Problem() names it and the reason).
  Kept Load(SubmittedOffsets& offsets);
  // Puts the offsets on disk whole before returning; false with Problem().
  bool Save(const SubmittedOffsets& offsets);
  const std::string& Problem() const { return problem_; }

 private:
  std::string directory_;
  std::string captureDirectory_;
  std::string url_;
  std::string path_;
  std::string problem_;
  int lockFd_ = -1;
};

}  // namespace qz7rv
