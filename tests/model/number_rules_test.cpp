#include "model/number_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <random>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace qz7rv
