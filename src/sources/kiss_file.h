#pragma once

#include <string>

#include "model/telemetry.h"
#include "sources/decode_result.h"

namespace qz7rv {

// Reads one recorded KISS file and stores every complete telemetry frame of
// the satellite in the session, with the file's current time-stamp text. The
// file is read in chunks; yield runs after every frame.
DecodeResult DecodeKissFile(Session& session, const std::string& path, const YieldHook& yield = {});

}  // namespace qz7rv
