#include "decoders/decode_input.h"

#include <unistd.h>

#include "decoders/kiss_file.h"
#include "decoders/server_log.h"

namespace qz7rv {

DecodeResult DecodeInputStream(Session& session, int fd, const std::string& name, bool serverLog,
                               const YieldHook& yield) {
  return serverLog ? DecodeServerLogStream(session, fd, name, yield) : DecodeKissStream(session, fd, name, yield);
}

DecodeResult DecodeInput(Session& session, const std::string& path, bool serverLog, const YieldHook& yield) {
  if (path == kStandardInputPath) {
    return DecodeInputStream(session, STDIN_FILENO, std::string(kStandardInputName), serverLog, yield);
  }
  return serverLog ? DecodeServerLog(session, path, yield) : DecodeKissFile(session, path, yield);
}

}  // namespace qz7rv
