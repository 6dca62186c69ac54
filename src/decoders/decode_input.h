#pragma once

#include <string>
#include <string_view>

#include "model/telemetry.h"
#include "decoders/decode_result.h"

namespace qz7rv {

// Where a batch run's file list says "-", the stream on standard input is
// read in its place.
inline constexpr std::string_view kStandardInputPath = "-";
// How standard input is named in messages.
inline constexpr std::string_view kStandardInputName = "standard input";

// Reads an open stream to its end and decodes it as one server log when
// serverLog is set, as one KISS recording otherwise. The descriptor is
// neither closed nor written.
DecodeResult DecodeInputStream(Session& session, int fd, const std::string& name, bool serverLog,
                               const YieldHook& yield = {});

// One input of a batch run: "-" is standard input (read to its end with
// DecodeInputStream); any other path must name a regular file and is decoded
// as a server log or a KISS file by serverLog.
DecodeResult DecodeInput(Session& session, const std::string& path, bool serverLog, const YieldHook& yield = {});

}  // namespace qz7rv
