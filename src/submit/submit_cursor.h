#pragma once

// Where submission to one server from one capture place has got to, kept in
// the state place (StateDirectory of files/station_places.h) so that it
// lasts a restart, a kill -9 or a power cut: for each capture file, the
// offset up to which its frames are submitted. The file is replaced whole
// (a temporary file of its own name, flushed, renamed) every time a place
// moves on, and is readable by the user alone, as it holds the server's
// address with any user name and password in it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qz7rv {

// A short, stable part of a state file's name for a text of any length
// (16 hex digits): the files of one server or one queue are told apart by it.
std::string StateFileKey(const std::string& text);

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
  // Where a failure of the server that outlives a run keeps its begin:
  // beside the cursor, "sids-<16 hex digits>.outage".
  std::string OutagePath() const { return path_.substr(0, path_.size() - 7) + ".outage"; }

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
  long lockHolder_ = 0;  // who held the lock at the last TryLock, when known
};

// Puts a cursor's offsets on disk on a thread of its own, so that the
// write, the syncs and the rename never hold up the thread that hands the
// offsets over (the event thread, which stamps live frames). What is handed
// over is saved once kSaveFrames frames are done since the last save began,
// or kSaveDelay after the first of them, whichever comes first, and at the
// end (Finish, or the destructor). A newer snapshot replaces one that waits.
class CursorSaver {
 public:
  static constexpr std::int64_t kSaveFrames = 100;
  static constexpr std::chrono::milliseconds kSaveDelay{100};

  explicit CursorSaver(SubmitCursor& cursor);
  ~CursorSaver();  // saves what waits, then ends the thread
  CursorSaver(const CursorSaver&) = delete;
  CursorSaver& operator=(const CursorSaver&) = delete;

  // The offsets after `frames` more frames were done.
  void Update(const SubmittedOffsets& offsets, std::int64_t frames = 1);
  // Saves what waits now and waits for it: true when everything handed over is on disk.
  bool Finish();
  // Frames done that are not on disk yet (those of a save under way among them).
  std::int64_t Unsaved() const;
  // The problem of the latest save that failed, empty once a save succeeded.
  // A failed save is tried again with the next Update or Retry.
  std::string Problem() const;
  void Retry();
  // Called on the saver's thread after every save, successful or not.
  void SetOnSaved(std::function<void()> onSaved);

 private:
  void Run();

  SubmitCursor& cursor_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable saved_;
  SubmittedOffsets latest_;
  bool waiting_ = false;        // latest_ is not handed to a save yet
  bool now_ = false;            // save at once, without the delay
  bool ending_ = false;
  bool saving_ = false;
  std::int64_t handedOver_ = 0;  // frames done, counted by Update
  std::int64_t onDisk_ = 0;      // of those, the ones a save has put on disk
  std::int64_t sinceSave_ = 0;   // frames in latest_ not in a save yet
  std::chrono::steady_clock::time_point firstWaiting_{};
  std::string problem_;
  std::function<void()> onSaved_;
  std::thread thread_;
};

}  // namespace qz7rv
