// Capture files: records of live frames as the capture writer makes them,
// the last one of a run cut short anywhere (a kill or a power cut during its
// write), then the next run's records, read back by the KISS file decoder.
//
// Input: one mode byte, one place byte, then the frames, each as 8 stamp bytes (milliseconds
// since 1970, big-endian; the top byte is cleared), one length byte n and n
// bytes of telemetry text (at most 69 are used; FEND and FESC are welcome).
//   mode bits 0-7  where the cut record ends: (mode * its length) / 256 bytes
//                  are kept, so mode 255 keeps all but its closing FEND
// The frame that follows the cut one goes after it as the next run's first;
// with fewer than two frames nothing is cut.
//   place byte     what the capture writer finds at the name of the first
//                  frame's file when it opens it (its value modulo 7):
//                  nothing, a file of ours holding the records above, a link
//                  to such a file, a link to nothing, a directory, a FIFO,
//                  or the file held open by another capturer
//
// Properties checked for every input:
// - a record is one time-stamp frame (command 9, the 8 stamp bytes) and the
//   frame with command byte 0, each escaped between its own FENDs;
// - read back, every record before and after the cut one gives its frame's
//   telemetry text and the stamp's "YYYY-MM-DD HH:MM:SS.mmm UTC", in order;
// - the cut record gives nothing, or (when only its closing FEND is missing)
//   exactly its own frame with its own stamp: never another frame's bytes or
//   stamp, never a frame made of two;
// - CaptureFile appends the first frame's record to a file of ours (new or
//   holding the records), and refuses anything else at the name with its
//   message ("a link", "not a regular file", "already being recorded by
//   process <pid>"), leaving it and whatever it leads to as they were.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "capture/capture_file.h"
#include "decoders/kiss.h"
#include "decoders/kiss_file.h"
#include "decoders/time_stamp_frame.h"
#include "support/kiss_fixture.h"

namespace qz7rv::fuzz {
namespace {

namespace fx = qz7rv::testing;

struct Captured {
  Bytes frame;         // decoded, command byte first
  std::int64_t stamp;  // milliseconds since 1970
  std::string text;    // as logged: tabs turned into blanks
};

std::vector<Captured> ReadFrames(std::span<const std::uint8_t> in) {
  std::vector<Captured> out;
  std::size_t pos = 0;
  while (pos + 9 <= in.size() && out.size() < 64) {
    std::uint64_t ms = 0;
    for (int i = 0; i < 8; ++i) ms = (ms << 8) | in[pos + static_cast<std::size_t>(i)];
    ms &= 0x00FF'FFFF'FFFF'FFFFull;
    const std::size_t n = std::min<std::size_t>(in[pos + 8], in.size() - pos - 9);
    std::string text(reinterpret_cast<const char*>(in.data() + pos + 9), std::min<std::size_t>(n, 69));
    pos += 9 + n;
    Captured c;
    c.frame = fx::TelemetryFrame(text);
    c.stamp = static_cast<std::int64_t>(ms);
    c.text.assign(reinterpret_cast<const char*>(c.frame.data()) + 18, 69);
    std::replace(c.text.begin(), c.text.end(), '\t', ' ');
    out.push_back(std::move(c));
  }
  return out;
}

// A directory of this run's own for the capture files, on a memory file
// system where there is one, so that the writer's flushes cost little.
// Made once and removed at exit; never freed, so that it outlives the exit handler.
const std::string& CaptureDirectory() {
  static const std::string* const directory = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    auto* name = new std::string(base + "/qz7rv-fuzz-capture-XXXXXX");
    if (::mkdtemp(name->data()) == nullptr) Fail(__FILE__, __LINE__, "mkdtemp", *name);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(CaptureDirectory(), ignored);
    });
    return name;
  }();
  return *directory;
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                static_cast<std::streamsize>(bytes.size()));
}

enum class Place { Nothing, OwnFile, LinkToFile, LinkToNothing, Directory, Fifo, HeldOpen, kCount };

// Puts `place` at the name the capture writer opens for `frame`, appends the
// frame, and checks what became of the name and of what it led to.
void CheckOpenPath(Place place, const Captured& frame, const Bytes& records) {
  namespace fs = std::filesystem;
  const std::string& directory = CaptureDirectory();
  CaptureFile capture(directory);
  const std::string path = capture.PathFor(frame.stamp);
  const std::string other = directory + "/other.kss";
  fs::remove_all(path);
  fs::remove_all(other);
  std::string refusal;
  Bytes before;
  std::unique_ptr<CaptureFile> holder;
  switch (place) {
    case Place::Nothing:
    case Place::kCount:
      break;
    case Place::OwnFile:
      WriteAll(path, records);
      before = records;
      break;
    case Place::LinkToFile:
      WriteAll(other, records);
      fs::create_symlink(other, path);
      refusal = "a link";
      break;
    case Place::LinkToNothing:
      fs::create_symlink(other, path);
      refusal = "a link";
      break;
    case Place::Directory:
      fs::create_directory(path);
      refusal = "not a regular file";
      break;
    case Place::Fifo:
      if (::mkfifo(path.c_str(), 0600) != 0) Fail(__FILE__, __LINE__, "mkfifo", path);
      refusal = "not a regular file";
      break;
    case Place::HeldOpen:
      WriteAll(path, records);
      before = records;
      holder = std::make_unique<CaptureFile>(directory);
      FUZZ_CHECK(holder->OpenFor(frame.stamp), holder->Error());
      refusal = "already being recorded by process " + std::to_string(::getpid());
      break;
  }
  const bool appended = capture.Append(frame.frame, frame.stamp);
  capture.Close();
  const std::string how = "place " + std::to_string(static_cast<int>(place));
  if (refusal.empty()) {
    FUZZ_CHECK(appended, how + ": " + capture.Error());
    Bytes expected = before;
    fx::Append(expected, CaptureRecord(frame.frame, frame.stamp));
    FUZZ_CHECK(ReadAll(path) == expected, how + ": the file does not hold what it held and the frame");
    FUZZ_CHECK(capture.TakeFramesNotWritten() == 0, how);
    return;
  }
  FUZZ_CHECK(!appended, how + ": appended to what is there");
  FUZZ_CHECK(capture.Error() == path + ": " + refusal, how + ": " + capture.Error());
  // A frame refused because another capturer holds the file is that one's to
  // write, not lost; any other refusal loses it and counts it.
  const std::int64_t notWritten = place == Place::HeldOpen ? 0 : 1;
  FUZZ_CHECK(capture.TakeFramesNotWritten() == notWritten, how + ": the frame not counted as it should be");
  struct stat st {};
  FUZZ_CHECK(::lstat(path.c_str(), &st) == 0, how + ": the name is gone");
  switch (place) {
    case Place::LinkToFile:
      FUZZ_CHECK(S_ISLNK(st.st_mode) && ReadAll(other) == records, how + ": the link's file changed");
      break;
    case Place::LinkToNothing:
      FUZZ_CHECK(S_ISLNK(st.st_mode) && !fs::exists(other), how + ": the link's file was made");
      break;
    case Place::Directory:
      FUZZ_CHECK(S_ISDIR(st.st_mode) && fs::is_empty(path), how);
      break;
    case Place::Fifo:
      FUZZ_CHECK(S_ISFIFO(st.st_mode), how);
      break;
    default:
      FUZZ_CHECK(S_ISREG(st.st_mode) && ReadAll(path) == before, how + ": the held file changed");
      break;
  }
}

std::vector<Bytes> Seeds() {
  SeedList out;
  auto frame = [](std::uint64_t ms, std::string_view text) {
    Bytes b;
    for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(ms >> (8 * i)));
    b.push_back(static_cast<std::uint8_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    return b;
  };
  Bytes three = frame(0x01A26A92C0DBull, "1 3700 -120 21.5");
  fx::Append(three, frame(0x01A26A92C0DCull, "2 \xC0 5 \xDB 6"));
  fx::Append(three, frame(0x01A26A92DBC0ull, "3 3702"));
  for (std::uint8_t mode : {0, 3, 40, 128, 250, 254, 255}) {
    out.Add({mode, static_cast<std::uint8_t>(mode % static_cast<int>(Place::kCount))}, three);
  }
  return out.Take();
}

}  // namespace
}  // namespace qz7rv::fuzz

using namespace qz7rv;
using namespace qz7rv::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteSeedsIfAsked(&Seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const auto place = static_cast<Place>(data[1] % static_cast<int>(Place::kCount));
  const std::vector<Captured> frames = ReadFrames(std::span(data + 2, size - 2));
  if (frames.empty()) return 0;

  // The last frame is the next run's; the one before it is cut.
  const std::size_t cutIndex = frames.size() >= 2 ? frames.size() - 2 : frames.size();
  Bytes file;
  std::size_t kept = 0;
  std::size_t cutLength = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Bytes record = CaptureRecord(frames[i].frame, frames[i].stamp);
    // The record's own form, built independently.
    Bytes asData = frames[i].frame;
    asData[0] = 0;
    const Bytes expected = fx::PairedFends({fx::MillisecondTimeStampFrame(static_cast<std::uint64_t>(frames[i].stamp)), asData});
    FUZZ_CHECK(record == expected, "record " + std::to_string(i) + " is not a stamp and a data frame");
    if (i == cutIndex) {
      cutLength = record.size();
      kept = cutLength * mode / 256;
      file.insert(file.end(), record.begin(), record.begin() + static_cast<std::ptrdiff_t>(kept));
    } else {
      file.insert(file.end(), record.begin(), record.end());
    }
  }

  std::vector<std::size_t> expected;  // indices of the frames read back, in order
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (i != cutIndex || kept == cutLength - 1) expected.push_back(i);
  }

  static MarkedSession marked;
  static MemoryFile memory;
  marked.Begin(0);
  Session& s = marked.get();
  const DecodeResult r = DecodeKissFile(s, memory.Write(file));
  FUZZ_CHECK(r.ok(), r.message);
  const std::string how = "cut record " + std::to_string(cutIndex) + " kept " + std::to_string(kept) + " of " +
                          std::to_string(cutLength) + " bytes";
  FUZZ_CHECK(s.FrameCount() == static_cast<int>(expected.size()),
             how + ": " + std::to_string(s.FrameCount()) + " frames read, " + std::to_string(expected.size()) + " expected");
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const Captured& c = frames[expected[k]];
    const TelemetryFrame& rec = s.Store().record(static_cast<int>(k) + 1);
    FUZZ_CHECK(s.PayloadLog()[k] == c.text, how + ": frame " + std::to_string(k + 1) + " reads " + Show(s.PayloadLog()[k]) +
                                              "\nit was " + Show(c.text));
    FUZZ_CHECK(rec.TimeStamp == FormatUtcMilliseconds(c.stamp),
               how + ": frame " + std::to_string(k + 1) + " stamped " + Show(rec.TimeStamp));
  }
  marked.CheckUntouchedOutsideLoad();
  marked.End();

  CheckOpenPath(place, frames[0], file);
  return 0;
}
