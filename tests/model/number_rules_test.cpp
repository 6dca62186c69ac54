#include "model/number_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/number_rules_reference.h"

namespace qz7rv {
namespace {

struct NumberCase {
  const char* text;
  double expected;
};

class TextToNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TextToNumberTest, ReadsLongestNumberAtStart) {
  const NumberCase& c = GetParam();
  EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.expected) << "text: \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TextToNumberTest,
    ::testing::Values(
        NumberCase{"3.25", 3.25}, NumberCase{"3,25", 3}, NumberCase{"-12", -12}, NumberCase{"+7", 7},
        NumberCase{"1e3", 1000}, NumberCase{"1D3", 1000}, NumberCase{"1d3", 1000}, NumberCase{"1E+3", 1000},
        NumberCase{"25E-1", 2.5}, NumberCase{"1e", 1}, NumberCase{"1e+", 1}, NumberCase{"&H1F", 31},
        NumberCase{"&h1f", 31}, NumberCase{"&O17", 15}, NumberCase{"&HFFFF", -1}, NumberCase{"&H7FFF", 32767},
        NumberCase{"&H8000", -32768}, NumberCase{"&H10000", 65536}, NumberCase{"&HFFFFFFFF", -1},
        NumberCase{"&O177777", -1}, NumberCase{"&H", 0}, NumberCase{"&X12", 0}, NumberCase{"&H1G", 1},
        NumberCase{"12abc", 12}, NumberCase{"abc", 0}, NumberCase{"", 0}, NumberCase{"-", 0}, NumberCase{".", 0},
        NumberCase{".5", 0.5}, NumberCase{"5.", 5}, NumberCase{"1.2.3", 1.2}, NumberCase{"\n4\n2", 42},
        NumberCase{" 1 2", 12}, NumberCase{"\t-\t3", -3}, NumberCase{"007", 7}, NumberCase{"-0", 0},
        NumberCase{"0.1", 0.1}, NumberCase{"1e-400", 0},
        NumberCase{"123456789012345678901234567890123456789012345678901234567890", 1.2345678901234568e59},
        // More zeros after the point than digits kept for the value.
        NumberCase{"0.000000000000000000000000000000000000000000000000123", 1.23e-49},
        NumberCase{"-.000000000000000000000000000000000000000000000000000000000005e60", -5}));

TEST(TextToNumber, IgnoresTheProcessLocale) {
  // A German C locale would read "3,25" and print "3,25"; the rule must not care.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "C");
  EXPECT_DOUBLE_EQ(TextToNumber("3.25"), 3.25);
  EXPECT_DOUBLE_EQ(TextToNumber("3,25"), 3);
  EXPECT_EQ(FormatGeneralNumber(3.25), "3.25");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(TextToNumber, OverflowGivesInfinityNotAFailure) {
  EXPECT_TRUE(std::isinf(TextToNumber("1e400")));
  EXPECT_LT(TextToNumber("-1e400"), 0);
}

struct FormatCase {
  double value;
  const char* separator;
  const char* expected;
};

class FormatGeneralNumberTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatGeneralNumberTest, Formats) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatGeneralNumber(c.value, c.separator), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FormatGeneralNumberTest,
    ::testing::Values(FormatCase{0, ".", "0"}, FormatCase{-0.0, ".", "0"}, FormatCase{42, ".", "42"},
                      FormatCase{-12, ".", "-12"}, FormatCase{3.25, ".", "3.25"}, FormatCase{3.25, ",", "3,25"},
                      FormatCase{0.1, ".", "0.1"}, FormatCase{1.0 / 3, ".", "0.333333333333333"},
                      FormatCase{2.0 / 3, ",", "0,666666666666667"}, FormatCase{0.0001, ".", "0.0001"},
                      FormatCase{0.00001, ".", "1E-05"}, FormatCase{0.000012345, ",", "1,2345E-05"},
                      FormatCase{999999999999999, ".", "999999999999999"}, FormatCase{1e15, ".", "1E+15"},
                      FormatCase{-1.5e20, ".", "-1.5E+20"}, FormatCase{123456789012345678.0, ".", "1.23456789012346E+17"},
                      FormatCase{1234567.125, ".", "1234567.125"}, FormatCase{1e100, ".", "1E+100"},
                      FormatCase{1e-100, ".", "1E-100"}, FormatCase{123456789.123456789, ".", "123456789.123457"},
                      FormatCase{1000000, ".", "1000000"}, FormatCase{-32768, ".", "-32768"}));

// A field too narrow for a value shows one of its shorter forms: fewer
// significant digits, the sign, the leading digits and the magnitude kept.
TEST(NumberTextForms, ShorterFormsKeepSignDigitsAndMagnitude) {
  struct Case {
    double value;
    std::vector<std::string> forms;  // with "." as the separator
  };
  const Case cases[] = {
      {1.23456789012346E+17,
       {"1.23456789012346E+17", "1.2345678901235E+17", "1.234567890123E+17", "1.23456789012E+17",
        "1.2345678901E+17", "1.234567890E+17", "1.23456789E+17", "1.2345679E+17", "1.234568E+17", "1.23457E+17",
        "1.2346E+17", "1.235E+17", "1.23E+17", "1.2E+17", "1E+17"}},
      {-99999999999999,
       {"-99999999999999", "-1.0000000E+14", "-1.000000E+14", "-1.00000E+14", "-1.0000E+14", "-1.000E+14",
        "-1.00E+14", "-1.0E+14", "-1E+14"}},
      {-123456789012, {"-123456789012", "-1.23457E+11", "-1.2346E+11", "-1.235E+11", "-1.23E+11", "-1.2E+11", "-1E+11"}},
      {-1.2345E-05, {"-1.2345E-05", "-1.234E-05", "-1.23E-05", "-1.2E-05", "-1E-05"}},
      {7412.123456, {"7412.123456", "7412.12346", "7412.1235", "7412.123", "7412.12", "7412.1", "7412"}},
      {99999.96, {"99999.96", "100000", "1E+05"}},  // rounding up carries into the next power of ten
      {0, {"0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forms.front());
    EXPECT_EQ(NumberTextForms(c.value, "."), c.forms);
    // A decimal comma in place of the point, and nothing else changed.
    std::vector<std::string> comma = c.forms;
    for (std::string& form : comma) std::replace(form.begin(), form.end(), '.', ',');
    EXPECT_EQ(NumberTextForms(c.value, ","), comma);
  }
  EXPECT_EQ(NumberTextForms(std::nan(""), ","), std::vector<std::string>{"NaN"});
  EXPECT_EQ(NumberTextForms(-INFINITY, ","), std::vector<std::string>{"-Infinity"});
}

// Whatever the value, each form reads back as the value rounded to the
// digits it shows, and each is shorter than the one before.
TEST(NumberTextForms, EveryFormReadsAsTheValue) {
  std::mt19937_64 random(21);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-40, 40);
  for (int k = 0; k < 3000; ++k) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    const std::vector<std::string> forms = NumberTextForms(value, ".");
    ASSERT_FALSE(forms.empty());
    EXPECT_EQ(forms.front(), FormatGeneralNumber(value, "."));
    for (std::size_t i = 0; i < forms.size(); ++i) {
      const std::string& form = forms[i];
      SCOPED_TRACE(form);
      if (i > 0) {
        EXPECT_LT(form.size(), forms[i - 1].size());
      }
      // Significant digits shown: those of the part before any exponent,
      // from the first that is not 0.
      const std::string digitsPart = form.substr(0, form.find('E'));
      std::string digits;
      for (char ch : digitsPart) {
        if (ch >= '0' && ch <= '9' && (!digits.empty() || ch != '0')) digits += ch;
      }
      const double read = TextToNumber(form);
      ASSERT_NE(read, 0.0);
      EXPECT_EQ(read < 0, value < 0);
      const double unit = std::pow(10.0, std::floor(std::log10(std::abs(read))) - static_cast<double>(digits.size()) + 1);
      // Half a unit of the last digit shown, and what reading the text back as a double rounds.
      const double ulp = std::abs(std::nextafter(read, 2 * read) - read);
      EXPECT_LE(std::abs(read - value), 0.5 * unit + 2 * ulp) << "value " << value;
    }
  }
}

// --- Against the reference ----------------------------------------------------
// The readers and the writer work without snprintf or a text per token; every
// result must stay what the plain snprintf and std::string forms give, bit for
// bit and byte for byte, since tables written before are compared with new ones.

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Random tokens from the characters a number may hold and the ones that end
// it: signs, points, exponents of both letters, &H/&O, line feeds and tabs
// inside, commas, letters, long runs of digits and of zeros.
std::string RandomToken(std::mt19937_64& random) {
  static const std::string kAlphabet = "0123456789012345678900000.....eEdD+-+-&HhOo\n\t,af xZ";
  const int kind = static_cast<int>(random() % 4);
  std::string t;
  if (kind == 0) {  // any mix
    const std::size_t n = random() % 24;
    for (std::size_t i = 0; i < n; ++i) t += kAlphabet[random() % kAlphabet.size()];
  } else if (kind == 1) {  // a decimal with an exponent, as a writer would give it
    if (random() % 3 == 0) t += random() % 2 ? '-' : '+';
    const std::size_t digits = 1 + random() % 22;
    for (std::size_t i = 0; i < digits; ++i) t += static_cast<char>('0' + random() % 10);
    if (random() % 2) t.insert(random() % t.size(), ".");
    if (random() % 2) t += "eEdD"[random() % 4] + std::string(random() % 2 ? "-" : "") + std::to_string(random() % 400);
  } else if (kind == 2) {  // hexadecimal or octal
    t = random() % 2 ? "&H" : "&o";
    const std::size_t digits = random() % 12;
    for (std::size_t i = 0; i < digits; ++i) t += "0123456789ABCDEFabcdef"[random() % 22];
  } else {  // very long: leading zeros, many digits, zeros after the point
    t = std::string(random() % 60, '0') + std::to_string(random()) + std::to_string(random()) + "." +
        std::string(random() % 80, '0') + std::to_string(random() % 1000) + (random() % 2 ? "e-" : "D+") +
        std::to_string(random() % 350);
  }
  return t;
}

TEST(NumberRulesReference, EveryTokenReadsAsBefore) {
  std::mt19937_64 random(31);
  for (int k = 0; k < 200000; ++k) {
    const std::string token = RandomToken(random);
    ASSERT_TRUE(SameBits(TextToNumber(token), reference::TextToNumber(token))) << "\"" << token << "\"";
  }
}

// A telemetry text cut at its blanks and read in one pass gives the tokens'
// numbers and ends, as cutting first and reading each token does.
TEST(NumberRulesReference, TokensOfATextReadAsBefore) {
  std::mt19937_64 random(32);
  for (int k = 0; k < 20000; ++k) {
    std::string text;
    const std::size_t tokens = 1 + random() % 16;
    for (std::size_t i = 0; i < tokens; ++i) {
      if (i > 0) text += ' ';
      std::string token = RandomToken(random);
      std::replace(token.begin(), token.end(), ' ', '\n');
      text += token;
    }
    const char* start = text.data();
    const char* const end = start + text.size();
    for (;;) {
      const std::string_view rest(start, static_cast<std::size_t>(end - start));
      const std::size_t blank = rest.find(' ');
      const std::string_view token = rest.substr(0, blank);
      const char* tokenEnd = nullptr;
      const double value = TokenToNumber(start, end, tokenEnd);
      ASSERT_EQ(tokenEnd, start + token.size()) << "\"" << text << "\"";
      ASSERT_TRUE(SameBits(value, reference::TextToNumber(token))) << "\"" << token << "\" in \"" << text << "\"";
      if (tokenEnd == end) break;
      start = tokenEnd + 1;
    }
  }
}

TEST(NumberRulesReference, EveryValueWritesAsBefore) {
  std::mt19937_64 random(33);
  std::vector<double> values = {0.0, -0.0, 1e-4, 9.99999999999999e-5, 0.000099999999999999995, 1e15, 999999999999999.4,
                                999999999999999.5, 1e9, 999999999.9999999, 1e-310, -5e-324, 2.2250738585072014e-308,
                                1.7976931348623157e308, std::nan(""), INFINITY, -INFINITY, 0.1 + 0.2, 4503599627370496.5,
                                // where the six-decimal form ends: 10^9, 10^-4, a seventh decimal
                                999999999.999999, 999999999.9999995, 999999999.99999994, -999999999.999999,
                                std::nextafter(1e-4, 0.0), 0.000100000000000001, 123456.000001, 123456.0000005,
                                0.1234565, 0.000123, 5e-324, -1e-4};
  for (int k = 0; k < 300000; ++k) {
    const std::uint64_t bits = random();
    switch (k % 6) {
      case 0: {  // any bit pattern
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        break;
      }
      case 1:  // few decimals, as telemetry has
        values.push_back(static_cast<double>(static_cast<std::int64_t>(bits % 20000001) - 10000000) /
                         std::pow(10.0, static_cast<int>(bits >> 60) % 8));
        break;
      case 2:  // up to 17 digits over a power of ten, all magnitudes
        values.push_back(static_cast<double>(bits % 100000000000000000ULL) *
                         std::pow(10.0, static_cast<int>((bits >> 57) % 80) - 50) * (bits >> 63 ? -1 : 1));
        break;
      case 3:  // next to a power of ten, where rounding changes the form
        values.push_back(std::nextafter(std::pow(10.0, static_cast<int>(bits % 40) - 20),
                                        bits >> 63 ? 0.0 : INFINITY));
        break;
      case 4:  // integers of every size
        values.push_back(static_cast<double>(static_cast<std::int64_t>(bits >> (bits % 64))));
        break;
      default:  // up to nine decimals around the bounds of the six-decimal form (10^-4 and 10^9)
        values.push_back(static_cast<double>(bits % 2000000000000000000ULL) /
                         std::pow(10.0, 9 + static_cast<int>(bits >> 61) % 14) * (bits >> 60 & 1 ? -1 : 1));
        break;
    }
  }
  for (const char* separator : {".", ",", "\xd9\xab"}) {
    for (double v : values) {
      ASSERT_EQ(FormatGeneralNumber(v, separator), reference::FormatGeneralNumber(v, separator)) << v;
    }
  }
}

// Tokens that are or nearly are in the general format's plain form, where a
// table row is written from the text itself: signs, leading and trailing
// zeros, 15 and 16 significant digits, magnitudes at 10^-4 and 10^15, and
// the line feeds that pad the end of a telemetry text.
std::string NearlyPlainToken(std::mt19937_64& random) {
  static const char* const kEdges[] = {"0", "-0", "+0", "-0.0", "0.000", ".", "-", "+", "5.", ".5", "-.5", "+.5",
                                       "0.0001", "0.00001", "-0.0001", "0.00010", "0.000099999999999999995",
                                       "999999999999999", "1000000000000000", "999999999999999.0",
                                       "99999999999999.9", "9999999999999999", "0.123456789012345",
                                       "0.1234567890123456", "1.23456789012345", "1.234567890123456",
                                       "000000000000000000000000012.5000000000000000000000", "1..2", "1.2.3",
                                       "-1-", "1-", "12\n\n", "1\n2", "\n1", "1\t", "9007199254740993",
                                       "0.30000000000000004"};
  const int kind = static_cast<int>(random() % 3);
  if (kind == 0) return kEdges[random() % std::size(kEdges)];
  std::string t;
  if (random() % 3 == 0) t += random() % 2 ? '-' : '+';
  t += std::string(random() % 3 == 0 ? random() % 4 : 0, '0');
  const std::size_t integer = random() % 18;
  for (std::size_t i = 0; i < integer; ++i) t += static_cast<char>('0' + random() % 10);
  if (random() % 2) {
    t += '.';
    t += std::string(random() % 6, '0');
    const std::size_t fraction = random() % 18;
    for (std::size_t i = 0; i < fraction; ++i) t += static_cast<char>('0' + random() % 10);
    t += std::string(random() % 3, '0');
  }
  if (kind == 2) t += RandomToken(random);  // whatever may follow
  return t;
}

// A text cut at its blanks is read in one pass as the old reader reads each
// token, and a row written from the text is the old writer's text of those
// values, with the same count of tokens: for every separator and for texts
// too long to be copied first.
TEST(NumberRulesReference, TextsReadAndWriteAsBefore) {
  std::mt19937_64 random(34);
  constexpr std::size_t kCount = 13;
  for (int k = 0; k < 40000; ++k) {
    std::string text;
    const std::size_t tokens = random() % 17;
    for (std::size_t i = 0; i < tokens; ++i) {
      if (i > 0 || random() % 20 == 0) text += ' ';
      std::string token = random() % 4 == 0 ? RandomToken(random) : NearlyPlainToken(random);
      std::replace(token.begin(), token.end(), ' ', '\n');
      text += token;
    }
    if (random() % 2) text += std::string(random() % 30, '\n');
    if (k % 100 == 0) text = text + ' ' + std::string(300, '7') + ' ' + text;  // longer than any telemetry text

    std::vector<double> expected;
    for (std::size_t at = 0;;) {
      const std::size_t blank = std::min(text.find(' ', at), text.size());
      expected.push_back(reference::TextToNumber(std::string_view(text).substr(at, blank - at)));
      if (blank == text.size()) break;
      at = blank + 1;
    }
    const std::size_t expectedCount = std::min(expected.size(), kCount + 1);
    expected.resize(kCount, 0.0);

    double values[kCount];
    std::fill(std::begin(values), std::end(values), 0.0);
    ASSERT_EQ(ReadBlankSeparatedNumbers(text, values, kCount), expectedCount) << "\"" << text << "\"";
    for (std::size_t i = 0; i < kCount; ++i) {
      ASSERT_TRUE(SameBits(values[i], expected[i])) << "token " << i << " of \"" << text << "\"";
    }
    for (const char* separator : {".", ",", "\xd9\xab"}) {
      std::string row;
      for (double v : expected) row += reference::FormatGeneralNumber(v, separator) + ';';
      std::string written(kCount * (kGeneralNumberMaxChars + std::strlen(separator) + 1), '\0');
      char* end = written.data();
      ASSERT_EQ(WriteBlankSeparatedNumbers(text, kCount, separator, ';', end), expectedCount) << "\"" << text << "\"";
      written.resize(static_cast<std::size_t>(end - written.data()));
      ASSERT_EQ(written, row) << "\"" << text << "\"";
    }
  }
}

}  // namespace
}  // namespace qz7rv
