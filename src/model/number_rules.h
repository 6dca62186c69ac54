#pragma once

#include <string>
#include <string_view>

namespace qz7rv {

// Reads the longest number at the start of a telemetry token, the same way in
// every locale: "." is the only decimal point, E or D (either case) opens an
// exponent, "&H"/"&O" read hexadecimal/octal integers. Blanks, tabs and line
// feeds are passed over wherever they stand. A text without a number gives 0;
// the rule never fails.
double TextToNumber(std::string_view text);

// The general number format shown on screen, charted and written to CSV: up to
// 15 significant digits, no digit grouping, plain digits for magnitudes from
// 0.0001 up to 999999999999999 and the exponent form ("1E+15", "1E-05")
// outside them. decimalSeparator is the user's locale's.
std::string FormatGeneralNumber(double value, std::string_view decimalSeparator = ".");

}  // namespace qz7rv
