#pragma once

// AX.25 addresses: six callsign characters padded with blanks, each shifted
// left by one bit, then an SSID byte that holds the SSID in bits 1 to 4.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qz7rv {

inline constexpr std::size_t kAx25AddressBytes = 7;
inline constexpr std::uint8_t kAx25UiControl = 0x03;  // control byte of an unnumbered information frame
using Ax25Address = std::array<std::uint8_t, kAx25AddressBytes>;

// The address of a callsign (at most six characters) and an SSID (0 to 15).
// `ssidFlags` are the other bits of the SSID byte (reserved bits, last-address
// bit) as the sender sets them.
constexpr Ax25Address EncodeAx25Address(std::string_view callsign, int ssid, std::uint8_t ssidFlags = 0) {
  Ax25Address address{};
  for (std::size_t i = 0; i < 6; ++i) {
    const char c = i < callsign.size() ? callsign[i] : ' ';
    address[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) << 1);
  }
  address[6] = static_cast<std::uint8_t>(ssidFlags | ((ssid & 15) << 1));
  return address;
}

// The byte shifted right by n bits, bringing in zeros; n <= 0 leaves it, n >= 8 gives 0.
std::uint8_t ShiftBitsRight(std::uint8_t value, std::int16_t n);

// The callsign of a 7-byte address: its six shifted characters without
// surrounding blanks, and "-SSID" when the SSID is not 0.
std::string DecodeAx25Address(std::span<const std::uint8_t, kAx25AddressBytes> address);

}  // namespace qz7rv
