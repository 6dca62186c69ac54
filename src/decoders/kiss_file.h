#pragma once

#include <string>

#include "model/telemetry.h"
#include "decoders/decode_result.h"
#include "files/input_file.h"

namespace qz7rv {

// Reads one recorded KISS input to its end and hands every complete
// telemetry frame of the satellite to the sink, with the input's current
// time-stamp text (empty at its start). The input is read in chunks; yield
// runs after every frame and after every chunk.
DecodeResult DecodeKissInput(FrameSink& sink, InputReader& input, const std::string& name, const YieldHook& yield);

// The same for a file (DecodeFile: only a regular file is read; anything
// else gives CannotOpen and its message).
DecodeResult DecodeKissFile(FrameSink& sink, const std::string& path, const YieldHook& yield = {});

}  // namespace qz7rv
