#pragma once

// Shared by the fuzz targets: a check that aborts with a message (so libFuzzer
// keeps the input), a session whose untouched records can be told from written
// ones, a path that reads from memory, and the seed writer.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/telemetry.h"
#include "support/session_test_seam.h"

namespace qz7rv::fuzz {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] inline void Fail(const char* file, int line, const char* what, const std::string& detail) {
  std::fprintf(stderr, "\n*** property failed at %s:%d: %s\n%s\n", file, line, what, detail.c_str());
  std::abort();
}

#define FUZZ_CHECK(cond, detail)                                                \
  do {                                                                          \
    if (!(cond)) ::qz7rv::fuzz::Fail(__FILE__, __LINE__, #cond, (detail));      \
  } while (0)

// Printable form of a byte string for failure messages.
inline std::string Show(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// No number rule yields a NaN, let alone this one: a value still holding it
// was never written.
inline double UnwrittenValue() {
  const std::uint64_t bits = 0x7FF8'0000'DEAD'BEEFull;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
// Time-stamp texts begin with a tab or a digit, so this one is never written either.
inline constexpr std::string_view kUnwrittenStamp = "\x01unwritten";

// A session built once per process (10000 records are too many to build per
// input) and put back to its blank state after every input: records a run
// may have written are refilled with the unwritten marks.
class MarkedSession {
 public:
  MarkedSession() {
    for (int n = 1; n <= kMaxFrames; ++n) Blank(n);
  }

  Session& get() { return session_; }

  // Starts a load with FrameCount at `start`.
  void Begin(int start) {
    start_ = start;
    SessionTestSeam::BeginLoadAt(session_, start);
  }

  // Records outside start+1 .. FrameCount must be untouched, and FrameCount
  // must lie between start and 10000. Records are written at FrameCount, so
  // the records around the load and at both ends of the store are looked at
  // (all 10000 on every input would slow the fuzzer tenfold).
  void CheckUntouchedOutsideLoad() const {
    FUZZ_CHECK(session_.FrameCount() >= start_ && session_.FrameCount() <= kMaxFrames,
               "FrameCount " + std::to_string(session_.FrameCount()) + " from " + std::to_string(start_));
    for (int n = 1; n <= kMaxFrames; ++n) {
      if (n > 16 && n < start_ - 16) n = std::max(start_ - 16, n);
      if (n > start_ && n <= session_.FrameCount()) continue;
      if (n > session_.FrameCount() + 256 && n < kMaxFrames - 16) n = kMaxFrames - 16;
      FUZZ_CHECK(IsBlank(n), "record " + std::to_string(n) + " written outside the load");
    }
  }

  bool IsBlank(int n) const {
    const TelemetryFrame& r = session_.Store().record(n);
    if (r.TimeStamp != kUnwrittenStamp) return false;
    for (double v : r.Values) {
      if (!SameBits(v, UnwrittenValue())) return false;
    }
    return true;
  }

  // Puts back the records this load wrote.
  void End() {
    for (int n = start_ + 1; n <= session_.FrameCount(); ++n) Blank(n);
  }

 private:
  void Blank(int n) {
    TelemetryFrame& r = SessionTestSeam::Record(session_, n);
    r.TimeStamp.assign(kUnwrittenStamp);
    r.Values.fill(UnwrittenValue());
  }

  Session session_;
  int start_ = 0;
};

// A file that lives in memory, opened by path like any other file.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("qz7rv-fuzz", 0)) {
    if (fd_ < 0) Fail(__FILE__, __LINE__, "memfd_create", "");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { close(fd_); }

  const std::string& Write(std::span<const std::uint8_t> bytes) {
    if (ftruncate(fd_, 0) != 0) Fail(__FILE__, __LINE__, "ftruncate", "");
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) Fail(__FILE__, __LINE__, "pwrite", "");
      done += static_cast<std::size_t>(n);
    }
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

// Small deterministic generator for chunk sizes and the like.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

// Where a load starts in the store, from the input's mode byte: odd modes
// begin 0 to 7 frames short of a full store, so that the full store is met.
inline int StartCount(std::uint8_t mode) { return (mode & 1) ? kMaxFrames - ((mode >> 1) & 7) : 0; }

// A target's seed inputs: each one the target's option bytes, then its data.
class SeedList {
 public:
  void Add(std::initializer_list<std::uint8_t> options, std::string_view data) {
    Add(options, Bytes(data.begin(), data.end()));
  }
  void Add(std::initializer_list<std::uint8_t> options, const Bytes& data) {
    Bytes b(options);
    b.insert(b.end(), data.begin(), data.end());
    seeds_.push_back(std::move(b));
  }
  std::vector<Bytes> Take() { return std::move(seeds_); }

 private:
  std::vector<Bytes> seeds_;
};

// Seeds: when QZ7RV_WRITE_SEEDS names a directory, a target writes its seed
// inputs there and exits instead of fuzzing (see make_seeds.sh).
inline void WriteSeedsIfAsked(std::vector<Bytes> (*makeSeeds)()) {
  const char* dir = std::getenv("QZ7RV_WRITE_SEEDS");
  if (dir == nullptr || *dir == '\0') return;
  std::filesystem::create_directories(dir);
  int i = 0;
  for (const Bytes& s : makeSeeds()) {
    char name[32];
    std::snprintf(name, sizeof name, "seed-%03d", i++);
    std::ofstream f(std::filesystem::path(dir) / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
  }
  std::exit(0);
}

// Every target's LLVMFuzzerInitialize: the seeds when asked for, else nothing.
#define QZ7RV_FUZZ_INITIALIZE_WITH_SEEDS(makeSeeds)    \
  extern "C" int LLVMFuzzerInitialize(int*, char***) { \
    ::qz7rv::fuzz::WriteSeedsIfAsked(&(makeSeeds));    \
    return 0;                                          \
  }

inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace qz7rv::fuzz
