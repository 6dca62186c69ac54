#pragma once

// How long something has been failing, told the way an operator reading a
// service's log wants it: once when it begins, then at most once an hour,
// and once when it ends, each time with its length. Times are milliseconds
// of any steady clock.

#include <cstdint>
#include <optional>
#include <string>

namespace qz7rv {

// "45 s", "3 min 20 s", "2 h 5 min", "3 d 4 h".
std::string DurationText(std::int64_t milliseconds);

class OutageNotice {
 public:
  static constexpr std::int64_t kHour = 3600 * 1000;

  enum class Say { Nothing, Began, StillFailing };
  // A failed attempt: Began for the first failure of an outage, StillFailing
  // when another whole hour has gone since it began (Length() then says how
  // long), Nothing otherwise.
  Say Failed(std::int64_t now);
  // A success: the length of the outage it ends, none when there was none.
  std::optional<std::int64_t> Succeeded(std::int64_t now);

  // Takes up an outage that began at `began` (before a restart), with its
  // hours up to `now` taken as said.
  void Resume(std::int64_t began, std::int64_t now) {
    began_ = began;
    hoursSaid_ = now > began ? (now - began) / kHour : 0;
  }
  std::optional<std::int64_t> began() const { return began_; }

  bool ongoing() const { return began_.has_value(); }
  std::int64_t Length(std::int64_t now) const { return began_ ? now - *began_ : 0; }

 private:
  std::optional<std::int64_t> began_;
  std::int64_t hoursSaid_ = 0;
};

// An outage's begin kept over a restart, in a file of the state place that
// only the user reads (a new file renamed over the old, so it is always
// whole): the name of what fails and the wall time (ms since 1970 UTC) the
// outage began. The file holds one outage of one thing; its name says whose
// (KissOutageFileName, SubmitCursor::OutagePath).
class KeptOutage {
 public:
  KeptOutage(std::string path, std::string name) : path_(std::move(path)), name_(std::move(name)) {}
  // The begin kept for this name; none when there is none.
  std::optional<std::int64_t> Load() const;
  // Keeps the begin, or removes the file for none. Empty, or what went wrong.
  std::string Save(std::optional<std::int64_t> beganUtc) const;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string name_;
};

// The file of a KISS server's outage in the state place, one per server:
// "kiss-outage-<16 hex digits>".
std::string KissOutageFileName(const std::string& server);

}  // namespace qz7rv
