#pragma once

#include <string>

#include "model/telemetry.h"
#include "decoders/decode_result.h"

namespace qz7rv {

// Reads one recorded KISS file and stores every complete telemetry frame of
// the satellite in the session, with the file's current time-stamp text. The
// file is read in chunks; yield runs after every frame. Only a regular file is
// read (OpenInputFile); anything else gives CannotOpen and its message.
DecodeResult DecodeKissFile(Session& session, const std::string& path, const YieldHook& yield = {});

// The same for a stream that is already open (standard input, say), read to
// its end; `name` stands for it in messages. The descriptor is not closed.
DecodeResult DecodeKissStream(Session& session, int fd, const std::string& name, const YieldHook& yield = {});

}  // namespace qz7rv
