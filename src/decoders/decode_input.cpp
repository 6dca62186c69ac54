/*
 * Routes one input to its format's decoder over an InputReader. DecodeInput picks the route from
 * the path: DecodeFile for a regular file, opened once, or DecodeInputStream for an open stream
 * such as standard input. The format table supplies the decoder function.
 */
#include "decoders/decode_input.h"

#include <unistd.h>

#include "decoders/kiss_file.h"
#include "decoders/server_log.h"

namespace qz7rv {

namespace {

constexpr std::string_view kKissFilters[] = {"Log Files (*.kss)", "Text Files (*.txt)", "All Files (*)"};
constexpr std::string_view kServerLogFilters[] = {"Log Files (*99901*.log)", "All Files (*)"};

const InputFormat kInputFormats[] = {
    {InputKind::KissFile, "Open KISS File", kKissFilters, DecodeKissInput},
    {InputKind::ServerLog, "Open Serverlog File", kServerLogFilters, DecodeServerLogInput},
};

}  // namespace

const InputFormat& InputFormatOf(InputKind kind) {
  for (const InputFormat& format : kInputFormats) {
    if (format.kind == kind) return format;
  }
  // A kind missing from the table falls back to the first row, the KISS format, so the returned
  // reference always names a table row.
  return kInputFormats[0];
}

DecodeResult DecodeFile(FrameSink& sink, const std::string& path, FormatDecoder decode, const YieldHook& yield) {
  DecodeResult result;
  std::int64_t size = 0;
  const FileDescriptor file = OpenInputFile(path, result.message, &size);
  if (!file.valid()) {
    result.status = DecodeStatus::CannotOpen;
    return result;
  }
  // What the file holds as it is opened: whatever a writer appends meanwhile
  // waits for the next load.
  InputReader input(file.get(), size);
  return decode(sink, input, path, yield);
}

DecodeResult DecodeInputStream(FrameSink& sink, int fd, const std::string& name, InputKind kind,
                               const YieldHook& yield) {
  InputReader input(fd);
  return InputFormatOf(kind).decode(sink, input, name, yield);
}

DecodeResult DecodeInput(FrameSink& sink, const std::string& path, InputKind kind, const YieldHook& yield) {
  // Only the exact text "-" means standard input; messages then name it "standard input" instead
  // of the path.
  if (path == kStandardInputPath) {
    return DecodeInputStream(sink, STDIN_FILENO, std::string(kStandardInputName), kind, yield);
  }
  return DecodeFile(sink, path, InputFormatOf(kind).decode, yield);
}

}  // namespace qz7rv
