/*
 * Tests that AnsiToUtf8 and Utf8ToAnsi convert single-byte code-page text to UTF-8 and back, with
 * characters that have no byte becoming "?".
 */
#include "model/ansi_text.h"

#include <gtest/gtest.h>

namespace qz7rv {
namespace {

TEST(AnsiText, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // All 256 byte values, including 0, must come back unchanged.
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(AnsiText, CodePageCharacters) {
  EXPECT_EQ(AnsiToUtf8("\x80"), "\u20AC");
  EXPECT_EQ(AnsiToUtf8("\xC0\xDB"), "\u00C0\u00DB");
  EXPECT_EQ(AnsiToUtf8("\t12"), "\t12");
  EXPECT_EQ(Utf8ToAnsi("\u20AC \u00E4"), "\x80 \xE4");
  EXPECT_EQ(Utf8ToAnsi("\u4E2D"), "?");
}

}  // namespace
}  // namespace qz7rv
