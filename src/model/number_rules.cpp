#include "model/number_rules.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <limits>

namespace qz7rv {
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

// The common case: a plain decimal of at most 19 digits and no exponent.
// When its digits make an integer of at most 2^53 it is exact as a double,
// and a power of ten up to 22 is exact as well, so one division gives the
// correctly rounded value, as the general reader does.
// Reads from p up to end or the first blank, which ends a token of the
// telemetry text; `stop` is where reading ended. Returns false when the text
// needs the general reader.
[[gnu::always_inline]] inline bool FastDecimal(const char* p, const char* const end, double& out, const char*& stop) {
  while (p < end && (*p == '\t' || *p == '\n')) ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t mantissa = 0;  // wraps beyond 19 digits, which are refused below
  long digits = 0;
  long scale = 0;
  bool point = false;
  for (;;) {
    const char* const run = p;
    for (; p < end; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      if (digit >= 10) break;
      mantissa = mantissa * 10 + digit;
    }
    digits += p - run;
    if (point) scale += p - run;
    if (p == end) break;
    if (*p == '.' && !point) {
      point = true;
      ++p;
    } else if (*p == '\n' || *p == '\t') {
      do {
        ++p;
      } while (p < end && (*p == '\n' || *p == '\t'));
    } else {
      break;
    }
  }
  stop = p;
  if (p < end) {
    // Anything that could continue the number in the general reader goes there.
    const char c = *p;
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') return false;
  }
  if (digits == 0 || digits > 19 || scale > 22 || mantissa > (std::uint64_t{1} << 53)) return false;
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const double v = static_cast<double>(mantissa) / kPow10[scale];
  out = negative ? -v : v;
  return true;
}

double GeneralTextToNumber(std::string_view text);

}  // namespace

double TextToNumber(std::string_view text) {
  double fast;
  const char* stop;
  // A blank only ever ends the fast reader's text; the general reader passes over it.
  if (FastDecimal(text.data(), text.data() + text.size(), fast, stop) &&
      (stop == text.data() + text.size() || *stop != ' ')) {
    return fast;
  }
  return GeneralTextToNumber(text);
}

double TokenToNumber(const char* begin, const char* end, const char*& tokenEnd) {
  double fast;
  const char* stop = begin;
  const bool read = FastDecimal(begin, end, fast, stop);
  if (read && (stop == end || *stop == ' ')) {
    tokenEnd = stop;
    return fast;
  }
  const void* const blank = std::memchr(stop, ' ', static_cast<std::size_t>(end - stop));
  tokenEnd = blank != nullptr ? static_cast<const char*>(blank) : end;
  return read ? fast : GeneralTextToNumber(std::string_view(begin, static_cast<std::size_t>(tokenEnd - begin)));
}

namespace {

constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The form almost every telemetry token has: an optional sign, digits with
// at most one point among them, then only line feeds (the padding at the end
// of a text) before the blank or the end. With at most 19 digits that make
// an integer of at most 2^53 the value is that integer over an exact power of
// ten, correctly rounded by the one division. On success `pos` moves to the
// blank or the end; anything else is left to TokenToNumber.
[[gnu::always_inline]] inline bool PlainToken(const char*& pos, const char* const end, double& out) {
  const char* p = pos;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  const char* const first = p;
  std::uint64_t mantissa = 0;  // wraps beyond 19 digits, which are refused below
  unsigned digit;
  while (p < end && (digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) < 10) {
    mantissa = mantissa * 10 + digit;
    ++p;
  }
  auto digits = static_cast<std::size_t>(p - first);
  std::size_t scale = 0;
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    while (p < end && (digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) < 10) {
      mantissa = mantissa * 10 + digit;
      ++p;
    }
    scale = static_cast<std::size_t>(p - fraction);
    digits += scale;
  }
  while (p < end && *p == '\n') ++p;
  if (p < end && *p != ' ') return false;
  // No digit at all, or too many: 0 - 1 wraps to the largest size.
  if (digits - 1 >= 19 || mantissa > (std::uint64_t{1} << 53)) return false;
  double v = static_cast<double>(mantissa);
  if (scale != 0) v /= kExactPowersOfTen[scale];
  out = negative ? -v : v;
  pos = p;
  return true;
}

}  // namespace

namespace {

char* PutSeparator(char* out, std::string_view decimalSeparator);

// The form of token whose general number format is its own digits: an
// optional sign, digits with at most one point among them, then only line
// feeds before the blank or the end (PlainToken's form), with at most 15
// significant digits and a magnitude of 0 or from 10^-4 up to below 10^15.
// Its value is the double nearest to that decimal, and such a double rounded
// to 15 significant digits is the decimal again: the text written is the
// token's digits without leading zeros before the point and trailing ones
// after it, and without the sign of a zero. `text` is followed by a byte
// that is no digit, point nor line feed, so runs need no bounds check. On
// success `pos` moves to the blank or the end, `out` past the text written.
[[gnu::always_inline]] inline bool CopyPlainToken(const char*& pos, const char* const end, char*& out,
                                                  std::string_view decimalSeparator) {
  auto isDigit = [](char c) { return static_cast<unsigned char>(c) - static_cast<unsigned>('0') < 10; };
  const char* p = pos;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  const char* integer = p;
  while (isDigit(*p)) ++p;
  const char* const integerEnd = p;
  const char* fraction = p;
  const char* fractionEnd = p;
  if (*p == '.') {
    fraction = ++p;
    while (isDigit(*p)) ++p;
    fractionEnd = p;
  }
  if (integer == integerEnd && fraction == fractionEnd) return false;  // no digit
  while (*p == '\n') ++p;
  if (p != end && *p != ' ') return false;
  while (integer < integerEnd && *integer == '0') ++integer;
  while (fractionEnd > fraction && fractionEnd[-1] == '0') --fractionEnd;
  const auto integerDigits = static_cast<std::size_t>(integerEnd - integer);
  const auto fractionDigits = static_cast<std::size_t>(fractionEnd - fraction);
  char* o = out;
  if (integerDigits == 0) {
    if (fractionDigits == 0) {  // 0 and -0 alike
      *o++ = '0';
    } else {
      const char* significant = fraction;
      while (*significant == '0') ++significant;
      // Below 10^-4 the general format writes an exponent.
      if (significant - fraction > 3 || fractionEnd - significant > 15) return false;
      if (negative) *o++ = '-';
      *o++ = '0';
      o = PutSeparator(o, decimalSeparator);
      std::memcpy(o, fraction, fractionDigits);
      o += fractionDigits;
    }
  } else {
    if (integerDigits + fractionDigits > 15) return false;
    if (negative) *o++ = '-';
    std::memcpy(o, integer, integerDigits);
    o += integerDigits;
    if (fractionDigits != 0) {
      o = PutSeparator(o, decimalSeparator);
      std::memcpy(o, fraction, fractionDigits);
      o += fractionDigits;
    }
  }
  out = o;
  pos = p;
  return true;
}

// A telemetry text fits with room to spare.
constexpr std::size_t kCopiedTextBytes = 256;

}  // namespace

std::size_t ReadBlankSeparatedNumbers(std::string_view text, double* values, std::size_t count) {
  const char* p = text.data();
  const char* const end = p + text.size();
  for (std::size_t k = 0;; ++k) {
    if (k == count) return count + 1;
    const char* tokenEnd = p;
    double value;
    if (!PlainToken(tokenEnd, end, value)) value = TokenToNumber(p, end, tokenEnd);
    values[k] = value;
    if (tokenEnd == end) return k + 1;
    p = tokenEnd + 1;
  }
}

std::size_t WriteBlankSeparatedNumbers(std::string_view text, std::size_t count, std::string_view decimalSeparator,
                                       char after, char*& out) {
  // A copy followed by a byte that ends every run.
  char copy[kCopiedTextBytes + 1];
  const bool copied = text.size() <= kCopiedTextBytes;
  if (copied) {
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
  }
  const char* p = copied ? copy : text.data();
  const char* const end = p + text.size();
  char* o = out;
  std::size_t tokens = 0;
  for (;;) {
    if (tokens == count) {
      tokens = count + 1;
      break;
    }
    ++tokens;
    const char* tokenEnd = p;
    if (!(copied && CopyPlainToken(tokenEnd, end, o, decimalSeparator))) {
      double value;
      if (!PlainToken(tokenEnd, end, value)) value = TokenToNumber(p, end, tokenEnd);
      o = WriteGeneralNumber(o, value, decimalSeparator);
    }
    *o++ = after;
    if (tokenEnd == end) break;
    p = tokenEnd + 1;
  }
  for (std::size_t k = tokens; k < count; ++k) {
    *o++ = '0';
    *o++ = after;
  }
  out = o;
  return tokens;
}

namespace {

double GeneralTextToNumber(std::string_view text) {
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
    const char* const expEnd = std::to_chars(expText, expText + sizeof expText, exponent).ptr;
    put('e');
    for (const char* e = expText; e < expEnd; ++e) put(*e);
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

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The decimal point of a number text becomes the locale's separator on the way out.
char* PutWithSeparator(char* out, const char* text, const char* end, std::string_view decimalSeparator) {
  for (; text < end; ++text) {
    if (*text == '.') {
      out = Put(out, decimalSeparator);
    } else {
      *out++ = *text;
    }
  }
  return out;
}

// "E", the sign and at least two digits: E+15, E-05, E+100.
char* PutExponent(char* out, int exp10) {
  *out++ = 'E';
  *out++ = exp10 < 0 ? '-' : '+';
  const int e = exp10 < 0 ? -exp10 : exp10;
  if (e < 10) *out++ = '0';
  return std::to_chars(out, out + 8, e).ptr;
}

// The decimal exponent of to_chars' scientific form ("1.5e+20", "1e-05").
int ScientificExponent(const char* ePos, const char* end) {
  const bool negative = ePos[1] == '-';
  int e = 0;
  for (const char* p = ePos + 2; p < end; ++p) e = e * 10 + (*p - '0');
  return negative ? -e : e;
}

// Trailing zeros of a fraction are not written, nor a point with no fraction
// after it. Returns the new end.
const char* TrimFraction(const char* begin, const char* end) {
  const char* dot = std::find(begin, end, '.');
  if (dot == end) return end;
  while (end > dot && end[-1] == '0') --end;
  return end == dot + 1 ? dot : end;
}

// The general format the long way, for every value: rounded to 15
// significant digits, whose exponent decides between the plain and the
// exponent form. to_chars, unlike printf, never takes the decimal point from
// the C locale.
char* PutRoundedGeneral(char* out, double value, std::string_view decimalSeparator) {
  char sci[64];
  const char* const sciEnd = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14).ptr;
  const char* const ePos = std::find(static_cast<const char*>(sci), sciEnd, 'e');
  const int exp10 = ScientificExponent(ePos, sciEnd);
  if (exp10 >= -4 && exp10 <= 14) {
    char plain[64];
    const char* const plainEnd =
        std::to_chars(plain, plain + sizeof plain, value, std::chars_format::fixed, 14 - exp10).ptr;
    return PutWithSeparator(out, plain, TrimFraction(plain, plainEnd), decimalSeparator);
  }
  out = PutWithSeparator(out, sci, TrimFraction(sci, ePos), decimalSeparator);
  return PutExponent(out, exp10);
}

char* PutPair(char* out, std::uint32_t twoDigits) {
  std::memcpy(out, kDecimalDigitPairs.data() + 2 * twoDigits, 2);
  return out + 2;
}

// The decimal digits of n, no leading zeros ("0" for 0).
[[gnu::always_inline]] inline char* PutUnsigned(char* out, std::uint32_t n) {
  static constexpr std::uint32_t kPowers[] = {1,      10,      100,      1000,      10000,
                                              100000, 1000000, 10000000, 100000000, 1000000000};
  // Digits from the bit width (1233 / 4096 is just above log10 2), one more
  // where n reaches the next power of ten.
  const int bits = 32 - __builtin_clz(n | 1);
  int count = (bits * 1233) >> 12;
  count += n >= kPowers[count] ? 1 : 0;
  count += count == 0 ? 1 : 0;
  char* const end = out + count;
  char* p = end;
  while (n >= 100) {
    p -= 2;
    PutPair(p, n % 100);
    n /= 100;
  }
  if (n >= 10) {
    PutPair(p - 2, n);
  } else {
    p[-1] = static_cast<char>('0' + n);
  }
  return end;
}

char* PutSeparator(char* out, std::string_view decimalSeparator) {
  if (decimalSeparator.size() == 1) {
    *out = decimalSeparator[0];
    return out + 1;
  }
  return Put(out, decimalSeparator);
}

// A value that is, to the last bit, the double nearest to a decimal of at
// most six decimals, from 10^-4 up to below 10^9 (or 0): its digits, at most
// 15 of them, are also its 15 significant digits rounded, so they are what
// the general format shows. The decimal comes from one multiplication: for
// such a value, value * 10^6 lies within a quarter of an integer, and the
// division back decides whether the value is of that kind at all. Returns
// nullptr when it is not.
[[gnu::always_inline]] inline char* PutSixDecimals(char* out, double value, std::string_view decimalSeparator) {
  const double magnitude = std::fabs(value);
  if (!(magnitude < 1e9 && (magnitude >= 1e-4 || magnitude == 0.0))) return nullptr;  // NaN too
  const auto units = static_cast<std::int64_t>(magnitude * 1e6 + 0.5);
  if (static_cast<double>(units) / 1e6 != magnitude) return nullptr;
  if (value < 0) *out++ = '-';  // -0 is "0"
  const auto whole = static_cast<std::uint32_t>(units / 1000000);
  const auto fraction = static_cast<std::uint32_t>(units % 1000000);
  out = PutUnsigned(out, whole);
  if (fraction == 0) return out;
  out = PutSeparator(out, decimalSeparator);
  // Six digits with their leading zeros, then without the trailing ones.
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t pairs[3];
    std::memcpy(&pairs[0], kDecimalDigitPairs.data() + 2 * (fraction / 10000), 2);
    std::memcpy(&pairs[1], kDecimalDigitPairs.data() + 2 * (fraction / 100 % 100), 2);
    std::memcpy(&pairs[2], kDecimalDigitPairs.data() + 2 * (fraction % 100), 2);
    const std::uint64_t six = pairs[0] | std::uint64_t{pairs[1]} << 16 | std::uint64_t{pairs[2]} << 32;
    std::memcpy(out, &six, sizeof six);
    // The last character is the highest of the six bytes; each trailing "0"
    // is a zero byte once the six are taken from "000000" (fraction is not
    // 0, so one byte is not).
    const int trailingZeros = (__builtin_clzll(six ^ 0x303030303030u) - 16) / 8;
    return out + 6 - trailingZeros;
  } else {
    char six[6];
    PutPair(six, fraction / 10000);
    PutPair(six + 2, fraction / 100 % 100);
    PutPair(six + 4, fraction % 100);
    std::size_t length = 6;
    while (six[length - 1] == '0') --length;
    std::memcpy(out, six, 6);
    return out + length;
  }
}

// Every value that PutSixDecimals does not take.
[[gnu::noinline]] char* WriteOtherNumber(char* out, double value, std::string_view decimalSeparator) {
  // Whole numbers below 10^15 are their own 15-digit text (those below 10^9
  // were written above). NaN and the infinities fail the comparison.
  if (std::fabs(value) < 1e15) {
    const auto whole = static_cast<long long>(value);  // exact for a whole value of this size
    if (static_cast<double>(whole) == value) return std::to_chars(out, out + kGeneralNumberMaxChars, whole).ptr;
  }
  if (std::isnan(value)) return Put(out, "NaN");
  if (std::isinf(value)) return Put(out, value < 0 ? "-Infinity" : "Infinity");
  // Subnormals carry fewer than 15 digits of precision; they take the long way.
  if (std::fabs(value) < std::numeric_limits<double>::min()) return PutRoundedGeneral(out, value, decimalSeparator);

  // The shortest text that reads back as the value. When it has at most 15
  // significant digits it is also the value rounded to 15 digits (any decimal
  // of 15 digits survives the trip through a double), so its digits are the
  // ones the general format shows; otherwise the general format rounds.
  char buf[32];
  const char* const end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[24];
  int count = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  if (count > 15) return PutRoundedGeneral(out, value, decimalSeparator);
  const int exp10 = ScientificExponent(p, end);

  if (negative) *out++ = '-';
  if (exp10 >= -4 && exp10 <= 14) {
    if (exp10 < 0) {
      *out++ = '0';
      out = Put(out, decimalSeparator);
      out = std::fill_n(out, -exp10 - 1, '0');
      return Put(out, std::string_view(digits, static_cast<std::size_t>(count)));
    }
    if (count <= exp10 + 1) {
      out = Put(out, std::string_view(digits, static_cast<std::size_t>(count)));
      return std::fill_n(out, exp10 + 1 - count, '0');
    }
    out = Put(out, std::string_view(digits, static_cast<std::size_t>(exp10 + 1)));
    out = Put(out, decimalSeparator);
    return Put(out, std::string_view(digits + exp10 + 1, static_cast<std::size_t>(count - exp10 - 1)));
  }
  *out++ = digits[0];
  if (count > 1) {
    out = Put(out, decimalSeparator);
    out = Put(out, std::string_view(digits + 1, static_cast<std::size_t>(count - 1)));
  }
  return PutExponent(out, exp10);
}

}  // namespace

char* WriteGeneralNumber(char* out, double value, std::string_view decimalSeparator) {
  // Telemetry is mostly counts, modes and values of a few decimals.
  if (char* const end = PutSixDecimals(out, value, decimalSeparator)) return end;
  return WriteOtherNumber(out, value, decimalSeparator);
}

std::string FormatGeneralNumber(double value, std::string_view decimalSeparator) {
  std::string out(kGeneralNumberMaxChars + decimalSeparator.size(), '\0');
  out.resize(static_cast<std::size_t>(WriteGeneralNumber(out.data(), value, decimalSeparator) - out.data()));
  return out;
}

std::string FormatSignificantDigits(double value, int digits, std::string_view decimalSeparator) {
  digits = digits < 1 ? 1 : digits > 15 ? 15 : digits;
  char sci[64];
  const char* const sciEnd =
      std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, digits - 1).ptr;
  const char* const ePos = std::find(static_cast<const char*>(sci), sciEnd, 'e');
  // The exponent after rounding to the digits: 99999.6 with 5 digits is 1.0000E+05.
  const int exp10 = ScientificExponent(ePos, sciEnd);

  std::string text(64 + decimalSeparator.size(), '\0');
  char* end;
  if (exp10 >= -4 && exp10 < digits) {
    char plain[64];
    const char* const plainEnd =
        std::to_chars(plain, plain + sizeof plain, value, std::chars_format::fixed, digits - 1 - exp10).ptr;
    end = PutWithSeparator(text.data(), plain, plainEnd, decimalSeparator);
  } else {
    end = PutExponent(PutWithSeparator(text.data(), sci, ePos, decimalSeparator), exp10);
  }
  text.resize(static_cast<std::size_t>(end - text.data()));
  return text;
}

std::vector<std::string> NumberTextForms(double value, std::string_view decimalSeparator) {
  std::vector<std::string> forms{FormatGeneralNumber(value, decimalSeparator)};
  if (!std::isfinite(value) || value == 0.0) return forms;
  for (int digits = 14; digits >= 1; --digits) {
    std::string text = FormatSignificantDigits(value, digits, decimalSeparator);
    if (text.size() < forms.back().size()) forms.push_back(std::move(text));
  }
  return forms;
}

}  // namespace qz7rv
