#include "export/csv_number.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "model/number_rules.h"

namespace qz7rv {

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

bool AppendShortDecimal(std::string& out, double value, std::string_view decimalSeparator) {
  const double magnitude = std::fabs(value);
  // Below 10^-4 the general format writes an exponent; the plain form ends at 10^9 here.
  if (!(magnitude >= 1e-4 && magnitude < 1e9)) return false;
  for (int decimals = 1; decimals <= 6; ++decimals) {
    const double power = kPowersOfTen[decimals];
    const double scaled = magnitude * power;
    if (scaled != std::trunc(scaled)) continue;
    // scaled is exact (below 2^53) and so is power: the quotient is the double
    // nearest to the decimal text, which must be the value itself.
    if (scaled / power != magnitude) return false;
    char digits[24];
    char* const end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(scaled)).ptr;
    const int count = static_cast<int>(end - digits);
    if (count > 15) return false;
    int last = count;  // trailing zeros of the fraction are not written
    while (last > count - decimals && digits[last - 1] == '0') --last;
    if (value < 0) out += '-';
    if (count <= decimals) {
      out += '0';
      out += decimalSeparator;
      out.append(static_cast<std::size_t>(decimals - count), '0');
      out.append(digits, static_cast<std::size_t>(last));
    } else {
      out.append(digits, static_cast<std::size_t>(count - decimals));
      if (last > count - decimals) {
        out += decimalSeparator;
        out.append(digits + count - decimals, static_cast<std::size_t>(last - (count - decimals)));
      }
    }
    return true;
  }
  return false;
}

}  // namespace

void AppendGeneralNumber(std::string& out, double value, std::string_view decimalSeparator) {
  if (value == 0.0) {
    out += '0';
    return;
  }
  // Whole numbers below 10^15 are their own 15-digit text: telemetry is mostly
  // counts and modes, and an integer conversion is several times cheaper.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    char whole[24];
    out.append(whole, std::to_chars(whole, whole + sizeof whole, static_cast<long long>(value)).ptr);
    return;
  }
  // A value with few decimals, as telemetry mostly has, is an integer over a
  // power of ten: when that quotient reads back as the value exactly and has
  // at most 15 digits, its digits are the ones the general format shows.
  if (AppendShortDecimal(out, value, decimalSeparator)) return;
  // Subnormals carry fewer than 15 digits of precision; they take the long way.
  if (!std::isfinite(value) || std::fabs(value) < std::numeric_limits<double>::min()) {
    out += FormatGeneralNumber(value, decimalSeparator);
    return;
  }

  // The shortest text that reads back as the value. When it has at most 15
  // significant digits it is also the value rounded to 15 digits (any decimal
  // of 15 digits survives the trip through a double), so its digits are the
  // ones the general format shows; otherwise the general format rounds.
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[24];
  int count = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  if (count > 15) {
    out += FormatGeneralNumber(value, decimalSeparator);
    return;
  }
  int exp10 = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp10);

  if (negative) out += '-';
  if (exp10 >= -4 && exp10 <= 14) {
    if (exp10 < 0) {
      out += '0';
      out += decimalSeparator;
      out.append(static_cast<std::size_t>(-exp10 - 1), '0');
      out.append(digits, static_cast<std::size_t>(count));
    } else if (count <= exp10 + 1) {
      out.append(digits, static_cast<std::size_t>(count));
      out.append(static_cast<std::size_t>(exp10 + 1 - count), '0');
    } else {
      out.append(digits, static_cast<std::size_t>(exp10 + 1));
      out += decimalSeparator;
      out.append(digits + exp10 + 1, static_cast<std::size_t>(count - exp10 - 1));
    }
  } else {
    out += digits[0];
    if (count > 1) {
      out += decimalSeparator;
      out.append(digits + 1, static_cast<std::size_t>(count - 1));
    }
    out += 'E';
    out += exp10 < 0 ? '-' : '+';
    const int e = exp10 < 0 ? -exp10 : exp10;
    if (e < 10) out += '0';
    char eText[8];
    out.append(eText, std::to_chars(eText, eText + sizeof eText, e).ptr);
  }
}

}  // namespace qz7rv
