#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The KISS wire format: frames between FENDs, with every FEND and FESC inside
// a frame escaped as FESC TFEND and FESC TFESC. Files, the TCP stream, the
// capture files and the server logs' hex text all use these bytes.

namespace qz7rv {

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;

// Cuts a KISS byte stream into frames. Bytes go in as they come (a file chunk,
// a TCP read, one byte at a time); every complete frame comes out decoded,
// without its FENDs. A FEND both ends the frame in progress and opens the
// next, so runs of FENDs give empty frames, which are never handed out, and
// bytes before the first FEND are passed over. Files and the TCP stream share
// this one de-framer.
class KissDeframer {
 public:
  // A frame holds at most 512 positions with its closing FEND.
  static constexpr std::size_t kMaxFrameBytes = 511;

  // Called for every complete, non-empty frame. `overlong` frames had more
  // than kMaxFrameBytes decoded bytes; `frame` then holds only their first
  // kMaxFrameBytes. Return false to stop: Feed then returns at once.
  using FrameHandler = std::function<bool(std::span<const std::uint8_t> frame, bool overlong)>;

  // Returns the number of bytes consumed: all of them unless the handler stopped.
  std::size_t Feed(std::span<const std::uint8_t> bytes, const FrameHandler& onFrame);

  // The decoded bytes of the frame in progress: at the end of a file, a frame
  // that its end cut short.
  std::span<const std::uint8_t> Pending() const { return {buffer_.data(), length_}; }
  bool InFrame() const { return inFrame_; }

  // Back to the start state: outside any frame, nothing pending.
  void Reset();

 private:
  std::array<std::uint8_t, kMaxFrameBytes> buffer_{};
  std::size_t length_ = 0;
  bool inFrame_ = false;
  bool escape_ = false;
  bool overlong_ = false;
};

// The other direction: appends FEND, the frame with every FEND and FESC in
// it escaped (FESC TFEND, FESC TFESC), and a closing FEND, so that the
// de-framer gives back exactly `frame`.
void AppendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame);

}  // namespace qz7rv
