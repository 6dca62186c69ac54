#pragma once

// The kinds of input file, and reading one input with its kind's decoder.

#include <span>
#include <string>
#include <string_view>

#include "model/telemetry.h"
#include "decoders/decode_result.h"
#include "files/input_file.h"

namespace qz7rv {

// Where a batch run's file list says "-", the stream on standard input is
// read in its place.
inline constexpr std::string_view kStandardInputPath = "-";
// How standard input is named in messages.
inline constexpr std::string_view kStandardInputName = "standard input";

enum class InputKind { KissFile, ServerLog };

// A format's decoder: reads `input` to its end and hands every frame to the
// sink; `name` stands for the input in messages.
using FormatDecoder = DecodeResult (*)(FrameSink& sink, InputReader& input, const std::string& name,
                                       const YieldHook& yield);

// One kind of input file: how the open dialog offers it and what decodes it.
struct InputFormat {
  InputKind kind;
  std::string_view dialogTitle;
  std::span<const std::string_view> dialogFilters;  // name filters, "Log Files (*.kss)" and the like
  FormatDecoder decode;
};

// The table of input formats, one row a kind.
const InputFormat& InputFormatOf(InputKind kind);

// Opens a regular file once (OpenInputFile) and hands the decoder a reader
// of what the file holds as it is opened, and no more. A file that cannot be
// opened gives CannotOpen and its message.
DecodeResult DecodeFile(FrameSink& sink, const std::string& path, FormatDecoder decode, const YieldHook& yield = {});

// Reads an open stream to its end with the kind's decoder. The descriptor is
// neither closed nor written.
DecodeResult DecodeInputStream(FrameSink& sink, int fd, const std::string& name, InputKind kind,
                               const YieldHook& yield = {});

// One input of a load: "-" is standard input (read to its end with
// DecodeInputStream); any other path must name a regular file (DecodeFile).
DecodeResult DecodeInput(FrameSink& sink, const std::string& path, InputKind kind, const YieldHook& yield = {});

}  // namespace qz7rv
