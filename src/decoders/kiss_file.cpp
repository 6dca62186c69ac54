/*
 * Reads recorded KISS input in 64 KiB chunks through one KissDeframer, whose frame handler sorts
 * each decoded frame with ClassifyFrame. A time-stamp frame replaces the current time-stamp text,
 * a telemetry frame goes to the sink with that text, and every other frame only adds to a skip
 * count. The handler returns false on a full store or a refused yield, which stops Feed; the
 * status check after Feed then ends the read.
 */
#include "decoders/kiss_file.h"

#include <cerrno>
#include <vector>

#include "decoders/decode_input.h"
#include "decoders/kiss.h"
#include "decoders/time_stamp_frame.h"
#include "decoders/telemetry_frame.h"

namespace qz7rv {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

}  // namespace

DecodeResult DecodeKissFile(FrameSink& sink, const std::string& path, const YieldHook& yield) {
  return DecodeFile(sink, path, DecodeKissInput, yield);
}

DecodeResult DecodeKissInput(FrameSink& sink, InputReader& input, const std::string& path, const YieldHook& yield) {
  DecodeResult result;

  // The time-stamp text starts empty with each file.
  char timeStampText[kTimeStampTextMaxChars];
  // Views timeStampText, which each new time-stamp frame rewrites in place, so each telemetry
  // frame gets the latest stamp.
  std::string_view timeStamp;
  KissDeframer deframer;

  const KissDeframer::FrameHandler onFrame = [&](std::span<const std::uint8_t> frame, bool overlong) {
    if (overlong) {
      ++result.skippedLong;
    } else {
      switch (ClassifyFrame(frame)) {
        case FrameKind::TimeStamp:
          timeStamp = std::string_view(timeStampText,
                                       static_cast<std::size_t>(WriteTimeStampText(timeStampText, frame) - timeStampText));
          ++result.timeStamps;
          break;
        case FrameKind::Foreign:
          ++result.skippedForeign;
          break;
        case FrameKind::Short:
          ++result.skippedShort;
          break;
        case FrameKind::Telemetry:
          // A false CountStoredFrame ends the load here, unlike the server log, which keeps
          // reading.
          if (!CountStoredFrame(sink.StoreFrame(timeStamp, TelemetryText(frame)), result)) {
            result.status = DecodeStatus::StoreFull;
            result.message = kStoreFullMessage;
            return false;
          }
          break;
      }
    }
    if (yield()) return true;
    MarkStopped(result, path);
    return false;
  };

  std::vector<std::uint8_t> chunk(kChunkBytes);
  for (;;) {
    // A negative count is a failed read; errno then names the cause in the message.
    const ssize_t n = input.Read(chunk.data(), chunk.size());
    if (n < 0) {
      result.status = DecodeStatus::ReadError;
      result.message = CannotReadMessage(path, errno);
      return result;
    }
    if (n == 0) break;
    deframer.Feed(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(n)), onFrame);
    // Feed's return value goes unused: the status the handler set is what tells a stop or a full
    // store.
    if (result.status != DecodeStatus::Ok) return result;
    // A chunk without any frame (bytes passed over) still lets the window breathe.
    if (!yield()) {
      MarkStopped(result, path);
      return result;
    }
  }

  // A time-stamp frame counts even when the end of the file cuts it short;
  // any other frame cut short is dropped.
  const auto pending = deframer.Pending();
  // Only a cut-off frame whose first decoded byte is command 9 counts; its text is never read or
  // stored.
  if (deframer.InFrame() && !pending.empty() && pending[0] == kTimeStampCommand) ++result.timeStamps;
  return result;
}

}  // namespace qz7rv
