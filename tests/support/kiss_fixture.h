#pragma once

// Builds KISS bytes for tests: telemetry frames of the satellite or of other
// stations, time-stamp frames, and the escaped wire form.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace qz7rv::testing {

using Bytes = std::vector<std::uint8_t>;

inline void AppendAddress(Bytes& out, const std::string& call, int ssid) {
  std::string padded = call;
  padded.resize(6, ' ');
  for (char c : padded) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) << 1));
  out.push_back(static_cast<std::uint8_t>(0x60 | ((ssid & 15) << 1)));
}

// Decoded frame: command byte, addresses, control, PID, information field
// (one leading byte, then the text padded to 69 characters with line feeds,
// which the number rule passes over, so the padding adds no token).
inline Bytes TelemetryFrame(const std::string& text, const std::string& source = "QZ7RV", int ssid = 0,
                            std::uint8_t command = 0) {
  Bytes f;
  f.push_back(command);
  AppendAddress(f, "KBZ", 0);
  AppendAddress(f, source, ssid);
  f.push_back(0x03);
  f.push_back(0xF0);
  f.push_back('>');
  std::string t = text;
  t.resize(69, '\n');
  f.insert(f.end(), t.begin(), t.end());
  return f;
}

inline Bytes TimeStampFrame(const std::string& text) {
  Bytes f(1 + text.size(), 9);
  std::copy(text.begin(), text.end(), f.begin() + 1);
  return f;
}

inline Bytes MillisecondTimeStampFrame(std::uint64_t ms) {
  Bytes f{9};
  for (int i = 7; i >= 0; --i) f.push_back(static_cast<std::uint8_t>(ms >> (8 * i)));
  return f;
}

// The frame's bytes escaped, without FENDs.
inline Bytes Escape(const Bytes& frame) {
  Bytes out;
  for (std::uint8_t b : frame) {
    if (b == 0xC0) {
      out.push_back(0xDB);
      out.push_back(0xDC);
    } else if (b == 0xDB) {
      out.push_back(0xDB);
      out.push_back(0xDD);
    } else {
      out.push_back(b);
    }
  }
  return out;
}

// Each frame between a pair of FENDs of its own.
inline Bytes PairedFends(const std::vector<Bytes>& frames) {
  Bytes out;
  for (const Bytes& f : frames) {
    out.push_back(0xC0);
    const Bytes e = Escape(f);
    out.insert(out.end(), e.begin(), e.end());
    out.push_back(0xC0);
  }
  return out;
}

// One FEND between two frames.
inline Bytes SharedFends(const std::vector<Bytes>& frames) {
  Bytes out{0xC0};
  for (const Bytes& f : frames) {
    const Bytes e = Escape(f);
    out.insert(out.end(), e.begin(), e.end());
    out.push_back(0xC0);
  }
  return out;
}

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qz7rv::testing
