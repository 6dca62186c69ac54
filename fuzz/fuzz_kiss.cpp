// KISS bytes: the de-framer on its own and the file decoder.
//
// Input: one mode byte, one chunking seed, then the KISS bytes.
//   mode bit 0     start the load close to a full store
//   mode bits 1-3  how close (10000 minus 0..7 frames)
//   mode bit 4     re-encode with one FEND between frames instead of a pair
//
// Properties checked for every input:
// - the frames the de-framer hands out do not depend on how the bytes are cut
//   (one piece, byte by byte, random chunks), and match a plain reference
//   de-framer written from the framing rules;
// - DecodeKissFile stores exactly the reference's telemetry frames, each with
//   the 69 characters at its own positions 19 to 87 and the time-stamp text in
//   force, values from the number rule, untouched values left as they were;
// - FrameCount never exceeds 10000 and no record outside the load is written;
// - the stored frames, written out again as KISS, decode into the same store.

#include <algorithm>
#include <cinttypes>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kiss_reference.h"
#include "model/number_rules.h"
#include "decoders/kiss.h"
#include "decoders/kiss_file.h"
#include "decoders/time_stamp_frame.h"
#include "support/kiss_fixture.h"

namespace qz7rv::fuzz {
namespace {

// What a decoder following the rules stores for these frames.
struct Expected {
  struct Stored {
    std::string timeStamp;
    std::string text;  // as logged: tabs already turned into blanks
  };
  std::vector<Stored> stored;
  DecodeResult result;
};

Expected ReferenceDecode(const Deframed& d, int start) {
  Expected e;
  std::string timeStamp;
  int count = start;
  for (const Frame& f : d.frames) {
    if (f.overlong) {
      ++e.result.skippedLong;
    } else if (f.bytes[0] == kTimeStampCommand) {
      timeStamp = TimeStampText(f.bytes);
      ++e.result.timeStamps;
    } else if (f.bytes.size() < 15) {
      ++e.result.skippedShort;
    } else if (ReferenceCallsign(f.bytes).find("QZ7RV") == std::string::npos) {
      ++e.result.skippedForeign;
    } else if (f.bytes.size() < 87) {
      ++e.result.skippedShort;
    } else if (count == kMaxFrames) {
      e.result.status = DecodeStatus::StoreFull;
      return e;
    } else {
      ++count;
      std::string text(reinterpret_cast<const char*>(f.bytes.data()) + 18, 69);
      std::replace(text.begin(), text.end(), '\t', ' ');
      e.stored.push_back({timeStamp, text});
      ++e.result.framesStored;
    }
  }
  if (d.inFrame && !d.pending.empty() && d.pending[0] == kTimeStampCommand) ++e.result.timeStamps;
  return e;
}

std::string Counts(const DecodeResult& r) {
  return "status " + std::to_string(static_cast<int>(r.status)) + " stored " + std::to_string(r.framesStored) +
         " stamps " + std::to_string(r.timeStamps) + " foreign " + std::to_string(r.skippedForeign) + " short " +
         std::to_string(r.skippedShort) + " long " + std::to_string(r.skippedLong) + " " + r.message;
}

void CheckStore(const MarkedSession& marked, const Session& s, int start, const Expected& e, const DecodeResult& r) {
  const std::string counts = "expected " + Counts(e.result) + "\ngot " + Counts(r);
  FUZZ_CHECK(r.status == e.result.status && r.framesStored == e.result.framesStored &&
                 r.timeStamps == e.result.timeStamps && r.skippedForeign == e.result.skippedForeign &&
                 r.skippedShort == e.result.skippedShort && r.skippedLong == e.result.skippedLong,
             counts);
  FUZZ_CHECK(r.ok() == r.message.empty(), counts);
  FUZZ_CHECK(s.FrameCount() == start + static_cast<int>(e.stored.size()), counts);
  marked.CheckUntouchedOutsideLoad();
  FUZZ_CHECK(s.PayloadLog().size() == e.stored.size(), counts);

  int tooMany = 0;
  for (std::size_t i = 0; i < e.stored.size(); ++i) {
    const int n = start + 1 + static_cast<int>(i);
    const TelemetryFrame& rec = s.Store().record(n);
    const std::string& text = e.stored[i].text;
    FUZZ_CHECK(s.PayloadLog()[i].size() == static_cast<std::size_t>(kPayloadLength), Show(s.PayloadLog()[i]));
    FUZZ_CHECK(s.PayloadLog()[i] == text, "record " + std::to_string(n) + " logged " + Show(s.PayloadLog()[i]) +
                                            "\nits frame holds " + Show(text));
    FUZZ_CHECK(rec.TimeStamp == e.stored[i].timeStamp,
               "record " + std::to_string(n) + " stamp " + Show(rec.TimeStamp) + " expected " +
                   Show(e.stored[i].timeStamp));
    if (Tokens(text).size() > static_cast<std::size_t>(kChannelCount)) ++tooMany;
    CheckValues(rec, text);
  }
  FUZZ_CHECK(r.tooManyTokens == tooMany, counts);
}

// The stored frames written out again as KISS: a time-stamp frame wherever
// the stamp changes, then a telemetry frame of the satellite with the text.
Bytes Reencode(const Session& s, int start, bool sharedFends) {
  std::vector<Bytes> frames;
  std::string current;
  for (int n = start + 1; n <= s.FrameCount(); ++n) {
    const std::string& stamp = s.Store().record(n).TimeStamp;
    if (stamp != current) {
      FUZZ_CHECK(!stamp.empty(), "a stamp became empty within one file");
      if (stamp[0] == '\t') {
        frames.push_back(ToBytes(stamp));
      } else {
        // "YYYY-MM-DD HH:MM:SS.mmm UTC" back to its millisecond count.
        long long y, mo, d, h, mi, sec, ms;
        FUZZ_CHECK(std::sscanf(stamp.c_str(), "%lld-%lld-%lld %lld:%lld:%lld.%lld UTC", &y, &mo, &d, &h, &mi, &sec,
                               &ms) == 7,
                   Show(stamp));
        y -= mo <= 2;
        const long long era = y / 400;
        const long long yoe = y - era * 400;
        const long long doy = (153 * (mo > 2 ? mo - 3 : mo + 9) + 2) / 5 + d - 1;
        const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        const long long days = era * 146097 + doe - 719468;
        const auto total = static_cast<std::uint64_t>(((days * 24 + h) * 60 + mi) * 60 + sec) * 1000 +
                           static_cast<std::uint64_t>(ms);
        frames.push_back(testing::MillisecondTimeStampFrame(total));
        FUZZ_CHECK(TimeStampText(frames.back()) == stamp, Show(stamp) + " re-encoded as " + std::to_string(total));
      }
      current = stamp;
    }
    frames.push_back(testing::TelemetryFrame(s.PayloadLog()[static_cast<std::size_t>(n - start - 1)]));
  }
  return sharedFends ? testing::SharedFends(frames) : testing::PairedFends(frames);
}

MarkedSession& FirstSession() {
  static MarkedSession s;
  return s;
}
MarkedSession& SecondSession() {
  static MarkedSession s;
  return s;
}

std::vector<Bytes> Seeds() {
  namespace fx = qz7rv::testing;
  SeedList out;
  auto add = [&](std::uint8_t mode, const Bytes& kiss) { out.Add({mode, 7}, kiss); };
  std::string escaped = "1 2 ";
  escaped += '\xC0';
  escaped += '\xDB';
  escaped += "\t3";
  add(0, fx::PairedFends({fx::TelemetryFrame("1 2 3 4 5 6 7 8 9 10 11 12 13"), fx::TelemetryFrame(escaped)}));
  add(0, fx::SharedFends({fx::TimeStampFrame("12:34:56"), fx::TelemetryFrame("-1.5e3 &HFFFF &O17 4D2", "QZ7RV", 3),
                          fx::TelemetryFrame("9 9", "DL1ABC"), fx::MillisecondTimeStampFrame(1472220309250ULL),
                          fx::TelemetryFrame(" 1  2 3 4 5 6 7 8 9 10 11 12 13 14")}));
  Bytes longFrame = fx::TelemetryFrame("7");
  longFrame.resize(520, 'x');
  Bytes shortFrame = fx::TelemetryFrame("8");
  shortFrame.resize(80);
  Bytes mixed{'j', 'u', 'n', 'k', 0xC0, 0xC0, 0xDB, 0xDC, 0xC0};
  fx::Append(mixed, fx::PairedFends({longFrame, shortFrame, fx::TelemetryFrame("6")}));
  mixed.push_back(0xC0);
  fx::Append(mixed, fx::Escape(fx::TimeStampFrame("cut short")));
  add(0, mixed);
  add(1 | (2 << 1), fx::PairedFends({fx::TelemetryFrame("1"), fx::TelemetryFrame("2"), fx::TelemetryFrame("3"),
                                     fx::TelemetryFrame("4")}));
  add(1 | 16, fx::PairedFends({fx::TelemetryFrame("1"), fx::TimeStampFrame("x")}));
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
  const std::span<const std::uint8_t> kiss(data + 2, size - 2);
  const int start = StartCount(mode);
  const bool sharedFends = (mode & 16) != 0;

  // De-framing, however the bytes are cut.
  const Deframed reference = ReferenceDeframe(kiss);
  CheckSameFrames(reference, DeframeInChunks(kiss, nullptr, kiss.size() + 1), "one piece");
  CheckSameFrames(reference, DeframeInChunks(kiss, nullptr, 1), "byte by byte");
  CheckSameFrames(reference, DeframeInChunks(kiss, &rng, 0), "random chunks");

  // The file decoder.
  static MemoryFile file;
  MarkedSession& first = FirstSession();
  first.Begin(start);
  const DecodeResult r = DecodeKissFile(first.get(), file.Write(kiss));
  const Expected expected = ReferenceDecode(reference, start);
  CheckStore(first, first.get(), start, expected, r);

  // Stored frames out as KISS and in again give the same store.
  MarkedSession& second = SecondSession();
  second.Begin(start);
  const Bytes again = Reencode(first.get(), start, sharedFends);
  const DecodeResult r2 = DecodeKissFile(second.get(), file.Write(again));
  FUZZ_CHECK(r2.ok() && r2.framesStored == r.framesStored, "re-encoded: " + Counts(r2));
  FUZZ_CHECK(second.get().FrameCount() == first.get().FrameCount() && second.get().PayloadLog() == first.get().PayloadLog(),
             "re-encoded store differs: " + Counts(r2));
  for (int n = start + 1; n <= first.get().FrameCount(); ++n) {
    const TelemetryFrame& a = first.get().Store().record(n);
    const TelemetryFrame& b = second.get().Store().record(n);
    FUZZ_CHECK(a.TimeStamp == b.TimeStamp, "record " + std::to_string(n) + Show(a.TimeStamp) + Show(b.TimeStamp));
    for (std::size_t k = 0; k < a.Values.size(); ++k) {
      FUZZ_CHECK(SameBits(a.Values[k], b.Values[k]), "record " + std::to_string(n) + " value " + std::to_string(k));
    }
  }
  second.CheckUntouchedOutsideLoad();

  first.End();
  second.End();
  return 0;
}
