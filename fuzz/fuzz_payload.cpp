// Telemetry text: the number rule and the storing of one text into a record.
//
// Input: one mode byte, then the text.
//   mode bit 0  store with the store one frame short of full (the second frame
//               must be refused) instead of into an empty store
//
// Properties checked for every input:
// - TextToNumber never gives NaN, and gives what a plain reference reader
//   (blanks, tabs and line feeds dropped, the longest number at the front
//   handed to strtod, &H/&O read as 16- or 32-bit integers) gives;
// - the general number format reads back to the same value within its 15
//   digits, and a decimal comma changes nothing but the separator;
// - StoreFrame logs the text with tabs as blanks, writes value k from token k
//   for the first 13 tokens only, blanks the others, reports
//   StoredTooManyTokens exactly when there are more than 13, keeps the time
//   stamp it was given, and touches no other record;
// - the table's row written straight from the text (WriteBlankSeparatedNumbers)
//   is the general format of the numbers read from it, with the same count.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kiss_reference.h"
#include "model/number_rules.h"

namespace qz7rv::fuzz {
namespace {

int Digit(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

struct ReferenceNumber {
  double value = 0;
  int significantDigits = 0;  // of the decimal mantissa
};

ReferenceNumber ReferenceTextToNumber(std::string_view in) {
  std::string s;
  for (char c : in) {
    if (c != ' ' && c != '\t' && c != '\n') s += c;
  }
  ReferenceNumber r;
  if (!s.empty() && s[0] == '&') {
    const int base = s.size() < 2 ? 0 : (s[1] == 'H' || s[1] == 'h') ? 16 : (s[1] == 'O' || s[1] == 'o') ? 8 : 0;
    if (base == 0) return r;
    std::uint32_t v = 0;
    for (std::size_t i = 2; i < s.size() && Digit(s[i], base) >= 0; ++i) {
      v = v * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(Digit(s[i], base));
    }
    r.value = v <= 0xFFFF ? static_cast<double>(static_cast<std::int16_t>(v))
                          : static_cast<double>(static_cast<std::int32_t>(v));
    return r;
  }
  std::string t;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) t += s[i++];
  int digits = 0;
  bool leading = true;
  auto takeDigits = [&] {
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (s[i] != '0') leading = false;
      if (!leading) ++r.significantDigits;
      ++digits;
      t += s[i++];
    }
  };
  takeDigits();
  if (i < s.size() && s[i] == '.') {
    t += s[i++];
    takeDigits();
  }
  if (digits == 0) return r;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    t += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) t += s[i++];
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') t += s[i++];
  }
  r.value = std::strtod(t.c_str(), nullptr);
  return r;
}

void CheckNumber(std::string_view text) {
  const double got = TextToNumber(text);
  const ReferenceNumber want = ReferenceTextToNumber(text);
  FUZZ_CHECK(!std::isnan(got), Show(text));
  const std::string detail = Show(text) + ": got " + std::to_string(got) + " (" + FormatGeneralNumber(got) +
                             ") expected " + FormatGeneralNumber(want.value);
  if (want.significantDigits <= 40) {
    FUZZ_CHECK(got == want.value, detail);
  } else {
    // Beyond 40 significant digits only the last bit may differ.
    FUZZ_CHECK(got == want.value || std::fabs(got - want.value) <= std::fabs(want.value) * 0x1p-52, detail);
  }

  if (std::isfinite(got)) {
    const std::string shown = FormatGeneralNumber(got);
    const double back = TextToNumber(shown);
    FUZZ_CHECK(std::fabs(back - got) <= std::fabs(got) * 1e-14 || (std::fabs(got) < 1e-300 && std::fabs(back) < 1e-300),
               Show(text) + " shown as " + shown);
    std::string comma = shown;
    std::replace(comma.begin(), comma.end(), '.', ',');
    FUZZ_CHECK(FormatGeneralNumber(got, ",") == comma, shown);
    FUZZ_CHECK(shown.size() <= 22, shown);
  }
}

void CheckRowFromText(std::string_view text) {
  double values[kChannelCount] = {};
  const std::size_t read = ReadBlankSeparatedNumbers(text, values, kChannelCount);
  for (const char* separator : {".", ","}) {
    std::string expected;
    for (double v : values) expected += FormatGeneralNumber(v, separator) + ';';
    std::string written(kChannelCount * (kGeneralNumberMaxChars + 2), '\0');
    char* end = written.data();
    FUZZ_CHECK(WriteBlankSeparatedNumbers(text, kChannelCount, separator, ';', end) == read, Show(text));
    written.resize(static_cast<std::size_t>(end - written.data()));
    FUZZ_CHECK(written == expected, Show(text) + ": " + written + " against " + expected);
  }
}

MarkedSession& Marked() {
  static MarkedSession s;
  return s;
}

std::vector<Bytes> Seeds() {
  SeedList out;
  for (const char* text :
       {"1 2 3 4 5 6 7 8 9 10 11 12 13", " 3.25  3,25\t-12 +7 1e3 1D3 &H1F &O17 12abc abc", "&HFFFF &H10000 &O177777",
        "1.5E+20 -0.0001 0.00001 1E-400 9.99999999999999999e307", "1 2 3 4 5 6 7 8 9 10 11 12 13 14",
        "- 1 2 . 5 e 3\n4", "0.000000000000000000000000000000000000000000000000123"}) {
    for (std::uint8_t mode : {0, 1}) out.Add({mode}, std::string_view(text));
  }
  return out.Take();
}

}  // namespace
}  // namespace qz7rv::fuzz

using namespace qz7rv;
using namespace qz7rv::fuzz;

QZ7RV_FUZZ_INITIALIZE_WITH_SEEDS(Seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool throughStoreFrame = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  // The number rule on the whole text and on every blank-separated piece.
  CheckNumber(text);
  std::string logged = text;
  std::replace(logged.begin(), logged.end(), '\t', ' ');
  const auto tokens = Tokens(logged);
  for (std::string_view t : tokens) CheckNumber(t);
  const bool tooMany = tokens.size() > static_cast<std::size_t>(kChannelCount);
  CheckRowFromText(logged);

  MarkedSession& marked = Marked();
  Session& s = marked.get();
  if (!throughStoreFrame) {
    marked.Begin(0);
    const StoreFrameResult r = s.StoreFrame("first", text);
    FUZZ_CHECK(r == (tooMany ? StoreFrameResult::StoredTooManyTokens : StoreFrameResult::Stored), Show(text));
    FUZZ_CHECK(s.FrameCount() == 1 && s.PayloadText() == logged, Show(s.PayloadText()));
    FUZZ_CHECK(s.PayloadLog().size() == 1 && s.PayloadLog()[0] == logged, Show(text));
    FUZZ_CHECK(s.Store().record(1).TimeStamp == "first", "the time stamp is the caller's");
    CheckValues(s.Store().record(1), logged);
    FUZZ_CHECK(marked.IsBlank(2), "record 2 written");
    marked.End();
  } else {
    marked.Begin(kMaxFrames - 1);
    const StoreFrameResult r = s.StoreFrame("stamp", text);
    FUZZ_CHECK(r == (tooMany ? StoreFrameResult::StoredTooManyTokens : StoreFrameResult::Stored), Show(text));
    FUZZ_CHECK(s.FrameCount() == kMaxFrames && s.Store().record(kMaxFrames).TimeStamp == "stamp", Show(text));
    CheckValues(s.Store().record(kMaxFrames), logged);
    FUZZ_CHECK(s.StoreFrame("again", text) == StoreFrameResult::StoreFull, Show(text));
    FUZZ_CHECK(s.FrameCount() == kMaxFrames && s.PayloadLog().size() == 1, "a frame stored into a full store");
    FUZZ_CHECK(s.Store().record(kMaxFrames).TimeStamp == "stamp", "a full store changed its last record");
    FUZZ_CHECK(marked.IsBlank(kMaxFrames - 1), "record 9999 written");
    marked.End();
  }
  return 0;
}
