/*
 * Decodes a seven-byte AX.25 address into a callsign with ShiftBitsRight, trimming the blank
 * padding and adding any SSID that is not 0.
 */
#include "decoders/ax25.h"

namespace qz7rv {

std::uint8_t ShiftBitsRight(std::uint8_t value, std::int16_t n) {
  if (n <= 0) return value;
  if (n >= 8) return 0;
  return static_cast<std::uint8_t>(value >> n);
}

std::string DecodeAx25Address(std::span<const std::uint8_t, kAx25AddressBytes> address) {
  std::string call;
  call.reserve(10);
  for (std::size_t i = 0; i < 6; ++i) call.push_back(static_cast<char>(ShiftBitsRight(address[i], 1)));
  const std::size_t first = call.find_first_not_of(' ');
  if (first == std::string::npos) {
    call.clear();
  } else {
    call.erase(call.find_last_not_of(' ') + 1);
    call.erase(0, first);
  }
  // Masking with 30 keeps bits 1 to 4, and halving moves them down: 0x6A gives 10, then 5, so "-5"
  // is added.
  const int ssid = (address[6] & 30) / 2;
  if (ssid > 0) {
    call.push_back('-');
    call.append(std::to_string(ssid));
  }
  return call;
}

}  // namespace qz7rv
