#pragma once

#include <optional>
#include <string_view>

namespace qz7rv {

// The TCP client's state numbers, as the state label and the lamp show them.
enum ConnectionState : int {
  kStateClosed = 0,
  kStateOpen = 1,
  kStateListening = 2,
  kStateConnectionPending = 3,
  kStateResolvingHost = 4,
  kStateHostResolved = 5,
  kStateConnecting = 6,
  kStateConnected = 7,
  kStatePeerClosing = 8,
  kStateError = 9,
};

struct LampColour {
  int red = 0;
  int green = 0;
  int blue = 0;
  friend bool operator==(const LampColour&, const LampColour&) = default;
};

inline constexpr LampColour kLampGrey{192, 192, 192};
inline constexpr LampColour kLampYellow{255, 255, 0};
inline constexpr LampColour kLampGreen{0, 255, 0};
inline constexpr LampColour kLampRed{255, 0, 0};

// Text of a state number 0 to 9; empty for any other number.
std::string_view ConnectionStateText(int state);

// Lamp colour of a state number 0 to 9; nothing for any other number, which
// leaves the lamp as it was.
std::optional<LampColour> ConnectionLampColour(int state);

}  // namespace qz7rv
