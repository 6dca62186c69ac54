#pragma once

// A plain reference for KISS framing and for what a telemetry text stores,
// written from the rules, for the targets that take KISS bytes or texts
// (files, the TCP stream, server logs) to compare the decoders against.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "model/number_rules.h"
#include "model/telemetry.h"
#include "decoders/kiss.h"

namespace qz7rv::fuzz {

inline constexpr std::uint8_t FEND = 0xC0, FESC = 0xDB, TFEND = 0xDC, TFESC = 0xDD;

struct Frame {
  Bytes bytes;
  bool overlong = false;
  bool operator==(const Frame&) const = default;
};

struct Deframed {
  std::vector<Frame> frames;
  Bytes pending;
  bool inFrame = false;
};

// The framing rules, one byte at a time: every FEND ends the frame in progress
// and opens the next; empty frames are not frames; FESC TFEND and FESC TFESC
// stand for FEND and FESC, FESC before anything else is dropped; frames keep
// at most 511 bytes and are marked overlong beyond that.
inline Deframed ReferenceDeframe(std::span<const std::uint8_t> in) {
  Deframed d;
  Bytes cur;
  bool esc = false;
  for (std::uint8_t b : in) {
    if (b == FEND) {
      if (d.inFrame && !cur.empty()) {
        Frame f;
        f.overlong = cur.size() > KissDeframer::kMaxFrameBytes;
        f.bytes.assign(cur.begin(), cur.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min(cur.size(), KissDeframer::kMaxFrameBytes)));
        d.frames.push_back(std::move(f));
      }
      d.inFrame = true;
      cur.clear();
      esc = false;
      continue;
    }
    if (!d.inFrame) continue;
    if (esc) {
      esc = false;
      cur.push_back(b == TFEND ? FEND : b == TFESC ? FESC : b);
    } else if (b == FESC) {
      esc = true;
    } else {
      cur.push_back(b);
    }
  }
  d.pending.assign(cur.begin(), cur.begin() + static_cast<std::ptrdiff_t>(
                                                  std::min(cur.size(), KissDeframer::kMaxFrameBytes)));
  return d;
}

inline Deframed DeframeInChunks(std::span<const std::uint8_t> in, Rng* rng, std::size_t fixedChunk) {
  Deframed d;
  KissDeframer deframer;
  const auto onFrame = [&](std::span<const std::uint8_t> f, bool overlong) {
    d.frames.push_back(Frame{Bytes(f.begin(), f.end()), overlong});
    return true;
  };
  std::size_t pos = 0;
  while (pos < in.size()) {
    std::size_t n = rng ? 1 + rng->Below(std::min<std::size_t>(in.size() - pos, 600)) : fixedChunk;
    n = std::min(n, in.size() - pos);
    const std::size_t used = deframer.Feed(in.subspan(pos, n), onFrame);
    FUZZ_CHECK(used == n, "Feed consumed " + std::to_string(used) + " of " + std::to_string(n));
    pos += n;
  }
  d.pending.assign(deframer.Pending().begin(), deframer.Pending().end());
  d.inFrame = deframer.InFrame();
  return d;
}

inline std::string Describe(const Deframed& d) {
  std::string s = std::to_string(d.frames.size()) + " frames:";
  for (const Frame& f : d.frames) {
    s += "\n  " + Show(std::string_view(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()));
    if (f.overlong) s += " (overlong)";
  }
  s += "\n  pending " + Show(std::string_view(reinterpret_cast<const char*>(d.pending.data()), d.pending.size()));
  return s;
}

inline void CheckSameFrames(const Deframed& expected, const Deframed& got, const char* how) {
  FUZZ_CHECK(got.frames == expected.frames && got.inFrame == expected.inFrame &&
                 (!got.inFrame || got.pending == expected.pending),
             std::string(how) + "\nexpected " + Describe(expected) + "\ngot " + Describe(got));
}

inline std::string ReferenceCallsign(const Bytes& f) {
  std::string call;
  for (std::size_t i = 8; i < 14; ++i) call += static_cast<char>(f[i] >> 1);
  while (!call.empty() && call.back() == ' ') call.pop_back();
  while (!call.empty() && call.front() == ' ') call.erase(0, 1);
  const int ssid = (f[14] >> 1) & 15;
  if (ssid != 0) call += "-" + std::to_string(ssid);
  return call;
}

inline std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = text.find(' ', start);
    if (blank == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
}

// Value k of the record comes from token k of the logged text for the first
// 13 tokens; the values no token reaches were not written.
inline void CheckValues(const TelemetryFrame& rec, std::string_view logged) {
  const auto tokens = Tokens(logged);
  for (std::size_t k = 0; k < static_cast<std::size_t>(kChannelCount); ++k) {
    const double want = k < tokens.size() ? TextToNumber(tokens[k]) : 0.0;  // the record is blanked first
    FUZZ_CHECK(SameBits(rec.Values[k], want), "value " + std::to_string(k) + " of " + Show(logged));
  }
}

}  // namespace qz7rv::fuzz
