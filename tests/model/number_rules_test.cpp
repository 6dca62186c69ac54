#include "model/number_rules.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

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

}  // namespace
}  // namespace qz7rv
