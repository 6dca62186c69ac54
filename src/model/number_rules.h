#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qz7rv {

// "00" to "99", two characters a number: decimal digits written two at a time.
inline constexpr auto kDecimalDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Reads the longest number at the start of a telemetry token, the same way in
// every locale: "." is the only decimal point, E or D (either case) opens an
// exponent, "&H"/"&O" read hexadecimal/octal integers. Blanks, tabs and line
// feeds are passed over wherever they stand. A text without a number gives 0;
// the rule never fails.
double TextToNumber(std::string_view text);

// TextToNumber of the token of a telemetry text that starts at `begin` and
// ends at its first blank or at `end`; `tokenEnd` is set to that blank or
// `end`. Cutting and reading in one pass: most tokens end where their number
// does.
double TokenToNumber(const char* begin, const char* end, const char*& tokenEnd);

// Cuts a text at every single blank and reads each token with TokenToNumber
// into values[0], values[1], ...: tokens are never merged nor trimmed, and a
// blank at either end gives an empty token (0). Returns the number of tokens,
// or count + 1 when there are more than `count` (then the first `count` are
// read). Values past the last token are left as they are.
std::size_t ReadBlankSeparatedNumbers(std::string_view text, double* values, std::size_t count);

// WriteGeneralNumber of each value ReadBlankSeparatedNumbers(text, ..., count)
// reads, each followed by `after`, then "0" and `after` for each of the
// `count` values past the last token: the same text, but a token that is
// already in the general format's plain form is copied without becoming a
// double. `out` has room for count * (kGeneralNumberMaxChars + the
// separator + 1) and is moved past the text. Returns what
// ReadBlankSeparatedNumbers returns.
std::size_t WriteBlankSeparatedNumbers(std::string_view text, std::size_t count, std::string_view decimalSeparator,
                                       char after, char*& out);

// The general number format shown on screen, charted and written to CSV: up to
// 15 significant digits, no digit grouping, plain digits for magnitudes from
// 0.0001 up to 999999999999999 and the exponent form ("1E+15", "1E-05")
// outside them. decimalSeparator is the user's locale's.
std::string FormatGeneralNumber(double value, std::string_view decimalSeparator = ".");

// The same text written at `out`, which has room for kGeneralNumberMaxChars
// and the separator; returns the end of the text. Nothing is allocated.
inline constexpr std::size_t kGeneralNumberMaxChars = 24;
char* WriteGeneralNumber(char* out, double value, std::string_view decimalSeparator);

// The same format with `digits` significant digits (1 to 15), rounded, and
// with its trailing zeros kept, so that the text shows how many digits it
// keeps: plain digits for magnitudes from 0.0001 up to the last one the
// digits reach, the exponent form outside them (-99999999999999 with 5
// digits is "-1.0000E+14"). The value must be finite and not 0.
std::string FormatSignificantDigits(double value, int digits, std::string_view decimalSeparator = ".");

// Every text a field may show for a value, widest first: the general number
// format, then the forms with fewer significant digits that are shorter
// than the form before them. Each keeps the sign, the leading digits and the
// magnitude; none is cut at its end. 0, NaN and the infinities have one form.
std::vector<std::string> NumberTextForms(double value, std::string_view decimalSeparator = ".");

}  // namespace qz7rv
