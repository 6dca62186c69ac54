#pragma once

// The number rules as they were written with snprintf and std::string, kept
// as the reference that the allocation-free readers and writers must match
// byte for byte and bit for bit.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace qz7rv::reference {

namespace {

bool IsPassedOver(char c) { return c == ' ' || c == '\t' || c == '\n'; }

int DigitValue(char c, int base) {
  int v;
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    v = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  } else {
    return -1;
  }
  return v < base ? v : -1;
}

// Skips the characters that count as absent and returns the next one, or 0
// at the end of the text.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;
  char peek() {
    while (pos < text.size() && IsPassedOver(text[pos])) ++pos;
    return pos < text.size() ? text[pos] : '\0';
  }
  void next() { ++pos; }
};

double ReadRadixInteger(Cursor& cur, int base) {
  std::uint64_t value = 0;
  for (;;) {
    const char c = cur.peek();
    if (c == '\0') break;
    const int d = DigitValue(c, base);
    if (d < 0) break;
    // Keep the low 32 bits; more digits than a 32-bit integer holds wrap.
    value = ((value * static_cast<unsigned>(base)) + static_cast<unsigned>(d)) & 0xFFFFFFFFu;
    cur.next();
  }
  if (value <= 0xFFFFu) return static_cast<double>(static_cast<std::int16_t>(value));
  return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

}  // namespace

namespace {

// The common case: a plain decimal of at most 15 significant digits and no
// exponent. Such a value is exact as an integer and a power of ten up to 22 is
// exact as a double, so one division gives the correctly rounded result.
// Returns false when the text needs the general reader.
bool FastDecimal(std::string_view text, double& out) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && IsPassedOver(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  std::uint64_t mantissa = 0;
  int significant = 0;
  int scale = 0;
  bool anyDigit = false;
  bool point = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      if (significant > 0 || c != '0') {
        if (++significant > 15) return false;
        mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
      }
      if (point) ++scale;
    } else if (c == '.' && !point) {
      point = true;
    } else if (IsPassedOver(c)) {
      continue;
    } else {
      break;
    }
  }
  if (i < n) {
    // Anything that could continue the number in the general reader goes there.
    const char c = text[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') return false;
  }
  if (!anyDigit || scale > 22) return false;
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const double v = static_cast<double>(mantissa) / kPow10[scale];
  out = negative ? -v : v;
  return true;
}

}  // namespace

inline double TextToNumber(std::string_view text) {
  double fast;
  if (FastDecimal(text, fast)) return fast;

  Cursor cur{text};
  char c = cur.peek();

  if (c == '&') {
    const std::size_t amp = cur.pos;
    cur.next();
    const char kind = cur.peek();
    if (kind == 'H' || kind == 'h') {
      cur.next();
      return ReadRadixInteger(cur, 16);
    }
    if (kind == 'O' || kind == 'o') {
      cur.next();
      return ReadRadixInteger(cur, 8);
    }
    (void)amp;
    return 0.0;
  }

  // Collect a cleaned copy that from_chars can read: sign, digits, point, digits, e, sign, digits.
  char buf[128];
  std::size_t n = 0;
  auto put = [&](char ch) {
    if (n < sizeof buf) buf[n++] = ch;
  };

  bool negative = false;
  if (c == '+' || c == '-') {
    negative = (c == '-');
    cur.next();
    c = cur.peek();
  }
  (void)negative;

  // Leading zeros carry no value; dropping them keeps long texts inside the buffer.
  bool anyDigit = false;
  while (c == '0') {
    anyDigit = true;
    cur.next();
    c = cur.peek();
  }
  std::size_t integerDigits = 0;
  long droppedIntegerDigits = 0;
  while (c >= '0' && c <= '9') {
    anyDigit = true;
    if (integerDigits < 40) {
      put(c);
      ++integerDigits;
    } else {
      ++droppedIntegerDigits;  // beyond double precision: only its magnitude matters
    }
    cur.next();
    c = cur.peek();
  }
  if (integerDigits == 0) put('0');
  std::size_t fractionDigits = 0;
  long fractionLeadingZeros = 0;
  if (c == '.') {
    cur.next();
    c = cur.peek();
    put('.');
    while (c >= '0' && c <= '9') {
      anyDigit = true;
      if (integerDigits == 0 && fractionDigits == 0 && c == '0') {
        // Zeros before the first significant digit only scale the value: they
        // go into the exponent, so they never crowd the digits out of the buffer.
        ++fractionLeadingZeros;
      } else if (fractionDigits < 40 && droppedIntegerDigits == 0) {
        put(c);
        ++fractionDigits;
      }
      cur.next();
      c = cur.peek();
    }
  }
  if (!anyDigit) return 0.0;

  long exponent = droppedIntegerDigits - fractionLeadingZeros;
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    cur.next();
    c = cur.peek();
    bool expNegative = false;
    if (c == '+' || c == '-') {
      expNegative = (c == '-');
      cur.next();
      c = cur.peek();
    }
    long e = 0;
    while (c >= '0' && c <= '9') {
      if (e < 100000) e = e * 10 + (c - '0');
      cur.next();
      c = cur.peek();
    }
    exponent += expNegative ? -e : e;
  }
  if (exponent != 0) {
    char expText[24];
    const int len = std::snprintf(expText, sizeof expText, "e%ld", exponent);
    for (int i = 0; i < len; ++i) put(expText[i]);
  }

  double value = 0.0;
  const auto result = std::from_chars(buf, buf + n, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow and underflow.
    value = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

inline std::string FormatGeneralNumber(double value, std::string_view decimalSeparator) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0.0) return "0";

  // Round to 15 significant digits first; the exponent of the rounded value
  // decides between the plain and the exponent form.
  // to_chars, unlike printf, never takes the decimal point from the C locale.
  char sci[64];
  const auto sciEnd = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14).ptr;
  std::string s(sci, sciEnd);
  const std::size_t ePos = s.find('e');
  const int exp10 = std::atoi(s.c_str() + ePos + 1);

  std::string out;
  if (exp10 >= -4 && exp10 <= 14) {
    char plain[64];
    const int decimals = 14 - exp10;
    const auto plainEnd = std::to_chars(plain, plain + sizeof plain, value, std::chars_format::fixed, decimals).ptr;
    out.assign(plain, plainEnd);
    const std::size_t dot = out.find('.');
    if (dot != std::string::npos) {
      std::size_t end = out.size();
      while (end > dot && out[end - 1] == '0') --end;
      if (end == dot + 1) end = dot;  // no fraction left: an integer, no point
      out.erase(end);
    }
  } else {
    std::string mantissa = s.substr(0, ePos);
    const std::size_t dot = mantissa.find('.');
    if (dot != std::string::npos) {
      std::size_t end = mantissa.size();
      while (end > dot && mantissa[end - 1] == '0') --end;
      if (end == dot + 1) end = dot;
      mantissa.erase(end);
    }
    char expText[16];
    std::snprintf(expText, sizeof expText, "E%c%02d", exp10 < 0 ? '-' : '+', exp10 < 0 ? -exp10 : exp10);
    out = mantissa + expText;
  }

  if (decimalSeparator != ".") {
    const std::size_t dot = out.find('.');
    if (dot != std::string::npos) out.replace(dot, 1, decimalSeparator);
  }
  return out;
}

}  // namespace qz7rv::reference
