#include "export/csv_number.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "model/number_rules.h"

namespace qz7rv {

void AppendGeneralNumber(std::string& out, double value, std::string_view decimalSeparator) {
  if (value == 0.0) {
    out += '0';
    return;
  }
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
