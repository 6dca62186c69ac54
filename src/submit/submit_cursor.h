#pragma once

// Where submission to one server has got to in the capture files, kept in
// $XDG_STATE_HOME/qz7rv-decoder/ so that it lasts a restart, a kill -9 or a
// power cut. The file is replaced whole (temporary file, flushed, renamed)
// every time the place moves on.

#include <cstdint>
#include <optional>
#include <string>

namespace qz7rv {

// A capture file's name and the offset of its next record to submit. An
// empty file name stands before every capture file.
struct CursorPlace {
  std::string file;
  std::int64_t offset = 0;
  bool operator==(const CursorPlace&) const = default;
};

// $XDG_STATE_HOME/qz7rv-decoder when XDG_STATE_HOME is an absolute path,
// else $HOME/.local/state/qz7rv-decoder. No trailing "/".
std::string StateDirectory(const char* xdgStateHome, const char* home);
std::string StateDirectory();

class SubmitCursor {
 public:
  // The cursor of the server at `url`, in `directory`; the file is named
  // after the address ("sids-<16 hex digits>.cursor") and holds it too.
  SubmitCursor(std::string directory, std::string url);
  ~SubmitCursor();
  SubmitCursor(const SubmitCursor&) = delete;
  SubmitCursor& operator=(const SubmitCursor&) = delete;

  // One program submits to a server from a place at a time: a lock (flock)
  // on "<cursor>.lock", held until the cursor goes. True when this program
  // holds it.
  bool TryLock();
  // The process that holds the lock TryLock could not take; 0 when unknown.
  long LockHolder() const;

  const std::string& Path() const { return path_; }
  // The place kept on disk; none when there is no cursor yet (or one that
  // cannot be read, which Problem() names).
  std::optional<CursorPlace> Load();
  // Puts the place on disk whole before returning; false with Problem().
  bool Save(const CursorPlace& place);
  const std::string& Problem() const { return problem_; }

 private:
  std::string directory_;
  std::string url_;
  std::string path_;
  std::string problem_;
  int lockFd_ = -1;
};

}  // namespace qz7rv
