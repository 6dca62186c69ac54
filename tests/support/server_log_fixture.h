#pragma once

// Builds server-log lines for tests: a time field, a separator and the
// frame's bytes as hex text.

#include <string>

#include "support/kiss_fixture.h"

namespace qz7rv::testing {

// The satellite's telemetry frame as a server keeps it: addresses KBZ and
// QZ7RV with SSID bytes 0, control 3, PID, one information byte, then the text
// padded to 69 characters with line feeds (passed over by the number rule).
inline Bytes ServerTelemetryFrame(const std::string& text) {
  Bytes f;
  for (char c : std::string("KBZ   ")) f.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) << 1));
  f.push_back(0x00);
  for (char c : std::string("QZ7RV ")) f.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) << 1));
  f.push_back(0x00);
  f.push_back(0x03);
  f.push_back(0xF0);
  f.push_back('>');
  std::string t = text;
  t.resize(69, '\n');
  f.insert(f.end(), t.begin(), t.end());
  return f;
}

inline std::string Hex(const Bytes& bytes, bool lowerCase = false) {
  const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * bytes.size());
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// A line without its line end: 19-character time field, separator, hex text.
inline std::string LogLine(const std::string& hex, const std::string& time = "2016-08-26 14:05:09") {
  return time + " " + hex;
}

// A telemetry line of the satellite, escaped as the server writes it.
inline std::string TelemetryLine(const std::string& text) { return LogLine(Hex(Escape(ServerTelemetryFrame(text)))); }

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace qz7rv::testing
