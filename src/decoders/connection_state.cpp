/*
 * Maps the TCP client's state numbers to a label text and a lamp colour through one table indexed
 * by the number, so both lookups share one range check.
 */
#include "decoders/connection_state.h"

#include <array>

namespace qz7rv {

namespace {

struct StateRow {
  std::string_view text;
  LampColour lamp;
};

// Rows must stay in the order of the ConnectionState numbers, as the number is the row index; only
// Connected is green.
constexpr std::array<StateRow, 10> kStates{{
    {"Closed", kLampGrey},
    {"Open", kLampYellow},
    {"Listening", kLampYellow},
    {"Connection pending", kLampYellow},
    {"Resolving host", kLampYellow},
    {"Host resolved", kLampYellow},
    {"Connecting", kLampYellow},
    {"Connected", kLampGreen},
    {"Peer is closing the connection", kLampYellow},
    {"Error", kLampRed},
}};

bool Known(int state) { return state >= 0 && state < static_cast<int>(kStates.size()); }

}  // namespace

std::string_view ConnectionStateText(int state) {
  return Known(state) ? kStates[static_cast<std::size_t>(state)].text : std::string_view{};
}

std::optional<LampColour> ConnectionLampColour(int state) {
  if (!Known(state)) return std::nullopt;
  return kStates[static_cast<std::size_t>(state)].lamp;
}

}  // namespace qz7rv
