// The live TCP stream: bytes cut into reads of any size go through the KISS
// de-framer, and every complete frame through StoreStreamFrame, exactly as the
// TCP client hands them on.
//
// Input: one mode byte, one chunking seed, then the stream bytes.
//   mode bit 0     start close to a full store
//   mode bits 1-3  how close (10000 minus 0..7 frames)
//
// Properties checked for every input:
// - the store after the stream does not depend on how it was cut (one piece,
//   byte by byte, random reads of 1 to 600 bytes, reads of 89 bytes);
// - it holds exactly the frames a reference picks by the stream rule: decoded
//   length 87, not overlong, not a time-stamp frame, source callsign holding
//   QZ7RV, store not full; each with the 69 characters at its own positions
//   19 to 87 and one fresh time stamp, values by the number rule;
// - the counts add up to the frames the de-framer handed out;
// - FrameCount never exceeds 10000 and no record outside the stream is written.

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kiss_reference.h"
#include "decoders/kiss.h"
#include "decoders/time_stamp_frame.h"
#include "decoders/telemetry_frame.h"
#include "decoders/stream_frame.h"
#include "support/kiss_fixture.h"

namespace qz7rv::fuzz {
namespace {

struct Expected {
  std::vector<std::string> texts;  // as logged: tabs already turned into blanks
  TcpFrameCounts counts;
};

Expected ReferenceStream(const Deframed& d, int start) {
  Expected e;
  int count = start;
  for (const Frame& f : d.frames) {
    if (f.overlong || f.bytes.size() != 87) {
      ++e.counts.droppedLength;
    } else if (f.bytes[0] == kTimeStampCommand || ReferenceCallsign(f.bytes).find("QZ7RV") == std::string::npos) {
      ++e.counts.droppedForeign;
    } else if (count == kMaxFrames) {
      ++e.counts.droppedStoreFull;
    } else {
      ++count;
      std::string text(reinterpret_cast<const char*>(f.bytes.data()) + 18, 69);
      std::replace(text.begin(), text.end(), '\t', ' ');
      if (Tokens(text).size() > static_cast<std::size_t>(kChannelCount)) ++e.counts.tooManyTokens;
      e.texts.push_back(std::move(text));
      ++e.counts.stored;
    }
  }
  return e;
}

std::string Describe(const TcpFrameCounts& c) {
  return "stored " + std::to_string(c.stored) + " tooMany " + std::to_string(c.tooManyTokens) + " length " +
         std::to_string(c.droppedLength) + " foreign " + std::to_string(c.droppedForeign) + " full " +
         std::to_string(c.droppedStoreFull);
}

bool operator==(const TcpFrameCounts& a, const TcpFrameCounts& b) {
  return a.stored == b.stored && a.tooManyTokens == b.tooManyTokens && a.droppedLength == b.droppedLength &&
         a.droppedForeign == b.droppedForeign && a.droppedStoreFull == b.droppedStoreFull;
}

// Feeds the stream in reads as the socket might deliver them; fixedChunk 0
// means random reads.
TcpFrameCounts RunStream(Session& s, std::span<const std::uint8_t> in, Rng* rng, std::size_t fixedChunk) {
  TcpFrameCounts counts;
  KissDeframer deframer;
  int stamps = 0;
  const std::function<std::string()> stamp = [&] { return "stamp " + std::to_string(++stamps); };
  const auto onFrame = [&](std::span<const std::uint8_t> f, bool overlong) {
    const int before = s.FrameCount();
    const StreamFrameOutcome o = StoreStreamFrame(s, f, overlong, stamp, counts);
    const bool stored = o == StreamFrameOutcome::Stored || o == StreamFrameOutcome::StoredTooManyTokens;
    FUZZ_CHECK(s.FrameCount() == before + (stored ? 1 : 0), "FrameCount moved by a dropped frame");
    FUZZ_CHECK(!stored || f.size() == kTelemetryFrameBytes, "stored a frame of " + std::to_string(f.size()));
    return true;
  };
  std::size_t pos = 0;
  while (pos < in.size()) {
    std::size_t n = rng ? 1 + rng->Below(std::min<std::size_t>(in.size() - pos, 600)) : fixedChunk;
    n = std::min(n, in.size() - pos);
    FUZZ_CHECK(deframer.Feed(in.subspan(pos, n), onFrame) == n, "Feed stopped early");
    pos += n;
  }
  FUZZ_CHECK(stamps == counts.stored, "clock read " + std::to_string(stamps) + " times for " +
                                          std::to_string(counts.stored) + " frames");
  return counts;
}

void CheckStore(const MarkedSession& marked, int start, const Expected& e, const TcpFrameCounts& got,
                const char* how) {
  const Session& s = const_cast<MarkedSession&>(marked).get();
  const std::string counts = std::string(how) + "\nexpected " + Describe(e.counts) + "\ngot " + Describe(got);
  FUZZ_CHECK(got == e.counts, counts);
  FUZZ_CHECK(s.FrameCount() == start + static_cast<int>(e.texts.size()) && s.FrameCount() <= kMaxFrames, counts);
  marked.CheckUntouchedOutsideLoad();
  FUZZ_CHECK(s.PayloadLog().size() == e.texts.size(), counts);
  for (std::size_t i = 0; i < e.texts.size(); ++i) {
    const int n = start + 1 + static_cast<int>(i);
    const TelemetryFrame& rec = s.Store().record(n);
    FUZZ_CHECK(s.PayloadLog()[i].size() == static_cast<std::size_t>(kPayloadLength), Show(s.PayloadLog()[i]));
    FUZZ_CHECK(s.PayloadLog()[i] == e.texts[i], std::string(how) + ": record " + std::to_string(n) + " logged " +
                                                  Show(s.PayloadLog()[i]) + "\nits frame holds " + Show(e.texts[i]));
    FUZZ_CHECK(rec.TimeStamp == "stamp " + std::to_string(i + 1), std::string(how) + ": stamp " + Show(rec.TimeStamp));
    CheckValues(rec, e.texts[i]);
  }
}

MarkedSession& Marked() {
  static MarkedSession s;
  return s;
}

std::vector<Bytes> Seeds() {
  namespace fx = qz7rv::testing;
  SeedList out;
  auto add = [&](std::uint8_t mode, const Bytes& stream) { out.Add({mode, 3}, stream); };
  std::string escaped = "1 2 ";
  escaped += '\xC0';
  escaped += '\xDB';
  escaped += "\t3";
  add(0, fx::PairedFends({fx::TelemetryFrame("1 2 3 4 5 6 7 8 9 10 11 12 13"), fx::TelemetryFrame(escaped),
                          fx::TelemetryFrame("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", "QZ7RV", 2)}));
  Bytes shorter = fx::TelemetryFrame("86");
  shorter.pop_back();
  Bytes longer = fx::TelemetryFrame("88");
  longer.push_back('8');
  Bytes overlong = fx::TelemetryFrame("520");
  overlong.resize(520, 'x');
  Bytes stamp = fx::TimeStampFrame("12:00");
  stamp.resize(87, ' ');
  Bytes mixed{'g', 'a', 'r', 'b', 'a', 'g', 'e', 0xC0, 0xC0, 0xDB, 0xDC, 0xC0};
  fx::Append(mixed, fx::SharedFends({shorter, longer, overlong, stamp, fx::TelemetryFrame("5", "DL1ABC"),
                                     fx::TelemetryFrame("6 -1.5e3 &HFFFF")}));
  fx::Append(mixed, {0xC0, 0x00, 'c', 'u', 't'});
  add(0, mixed);
  add(1 | (2 << 1), fx::PairedFends({fx::TelemetryFrame("1"), fx::TelemetryFrame("2"), fx::TelemetryFrame("3"),
                                     fx::TelemetryFrame("4")}));
  return out.Take();
}

}  // namespace
}  // namespace qz7rv::fuzz

using namespace qz7rv;
using namespace qz7rv::fuzz;

QZ7RV_FUZZ_INITIALIZE_WITH_SEEDS(Seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  Rng rng(data[1]);
  const std::span<const std::uint8_t> stream(data + 2, size - 2);
  const int start = StartCount(mode);

  const Expected expected = ReferenceStream(ReferenceDeframe(stream), start);
  MarkedSession& marked = Marked();
  struct Cut {
    const char* how;
    Rng* rng;
    std::size_t chunk;
  };
  const Cut cuts[] = {{"one piece", nullptr, stream.size() + 1},
                      {"byte by byte", nullptr, 1},
                      {"reads of 89 bytes", nullptr, 89},
                      {"random reads", &rng, 0}};
  for (const Cut& cut : cuts) {
    marked.Begin(start);
    const TcpFrameCounts got = RunStream(marked.get(), stream, cut.rng, cut.chunk);
    CheckStore(marked, start, expected, got, cut.how);
    marked.End();
  }
  return 0;
}
