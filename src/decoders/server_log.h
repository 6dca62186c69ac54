#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/telemetry.h"
#include "decoders/ax25.h"
#include "decoders/decode_result.h"
#include "decoders/telemetry_frame.h"
#include "files/input_file.h"

namespace qz7rv {

// A server log holds one frame per line: a 19-character time field, one
// separator character, then the frame's bytes as hex text (AX.25 from the
// first address byte on, KISS escapes still in place).
inline constexpr std::size_t kServerLogHexStart = 20;  // index of the first hex digit in a line
// Destination KBZ, source QZ7RV (both SSID bytes 0) and control byte 3, as
// upper-case hex text. A line carries a telemetry frame when its hex text
// begins with this, compared with case.
inline constexpr auto kServerLogTelemetryHeaderText = [] {
  constexpr char kDigits[] = "0123456789ABCDEF";
  const Ax25Address destination = EncodeAx25Address(kTelemetryDestination, 0);
  const Ax25Address source = EncodeAx25Address(kSatelliteCallsign, 0);
  std::array<char, 2 * (2 * kAx25AddressBytes + 1)> text{};
  std::size_t at = 0;
  auto put = [&](std::uint8_t b) {
    text[at++] = kDigits[b >> 4];
    text[at++] = kDigits[b & 15];
  };
  for (std::uint8_t b : destination) put(b);
  for (std::uint8_t b : source) put(b);
  put(kAx25UiControl);
  return text;
}();
inline constexpr std::string_view kServerLogTelemetryHeader(kServerLogTelemetryHeaderText.data(),
                                                            kServerLogTelemetryHeaderText.size());
// Frame bytes (after un-escaping) up to the last telemetry character.
// A log's frames start at the first address byte: they lack the command byte.
inline constexpr std::size_t kServerLogFrameBytes = kTelemetryFrameBytes - 1;
inline constexpr std::size_t kServerLogPayloadOffset = kPayloadOffset - 1;  // first telemetry character in the frame bytes

// One hexadecimal number from a short text: "0x" or "&H" (either case) may
// lead, otherwise the text is read as hex digits after the number rule's
// "&H". Digits are read up to the first character that cannot continue the
// number; no digit gives 0. A pair of characters gives 0 to 255 ("C0" 192,
// "7f" 127, "4Z" 4, "Z4" 0, "0X" 0). Never fails: anything unreadable is 0.
std::int32_t HexTextToNumber(std::string_view text);

// Reads one server log to its end and hands every telemetry line of the
// satellite to the sink with an empty time stamp. Lines end in LF, CR LF or
// CR alone, and a line reads the same with any of them; the input is only
// read, never written, so a server may go on appending to a log file, and
// only what it held when it was opened is read. Each line is decoded on its
// own: a telemetry line whose frame is too short to hold the whole telemetry
// text is skipped (skippedShort), lines of other kinds are counted in
// skippedForeign, and telemetry lines that come while the store is full are
// passed over (skippedStoreFull) while the rest of the log is still read. The
// last line counts even without a line end. The input is read in chunks;
// yield runs after every line. A failing read gives ReadError.
DecodeResult DecodeServerLogInput(FrameSink& sink, InputReader& input, const std::string& name,
                                  const YieldHook& yield);

// The same for a file (DecodeFile: only a regular file is read; anything
// else, and a file that cannot be opened, gives CannotOpen).
DecodeResult DecodeServerLog(FrameSink& sink, const std::string& path, const YieldHook& yield = {});

// The same for a log already in memory, handed to the decoder in pieces of
// pieceBytes (0: the size a file is read in), as a file's reads would be.
DecodeResult DecodeServerLogBytes(FrameSink& sink, std::string_view bytes, const std::string& name,
                                  const YieldHook& yield = {}, std::size_t pieceBytes = 0);

}  // namespace qz7rv
