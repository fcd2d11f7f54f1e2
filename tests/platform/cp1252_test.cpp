/*
 * Checks the conversion between Windows-1252 and UTF-8 in both directions. The Cp1252Empty
 * argument decides whether a code such as 0x81, which has no character in the set, passes through
 * or is refused. A refusal reports the byte offset in the UTF-8 input and the code found there.
 */
#include "platform/cp1252.h"

#include <gtest/gtest.h>

namespace {

using pl::Cp1252Empty;

TEST(Cp1252, EveryByteSurvivesTheRoundTripThroughUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string back;
  // The string holds the unassigned bytes too, so this passes only with keep_c1.
  ASSERT_TRUE(pl::utf8_to_cp1252(pl::cp1252_to_utf8(all), back, Cp1252Empty::keep_c1));
  EXPECT_EQ(back, all);
}

TEST(Cp1252, ConvertsTheTypographicCharacters) {
  std::string out;
  ASSERT_TRUE(pl::utf8_to_cp1252("\xE2\x82\xAC \xC3\xA9\xE2\x80\xA2", out, Cp1252Empty::refuse));
  EXPECT_EQ(out, "\x80 \xE9\x95");
  EXPECT_EQ(pl::cp1252_to_utf8("\x80"), "\xE2\x82\xAC");
}

TEST(Cp1252, RefusesWhatHasNoPlaceAndSaysWhere) {
  struct Case {
    const char* utf8;
    Cp1252Empty empty;
    size_t at;
    uint32_t code;
  } cases[] = {
      {"ab\xE2\x88\x9E", Cp1252Empty::refuse, 2, 0x221E},   // infinity
      {"a\xC2\x81", Cp1252Empty::refuse, 1, 0x81},          // an empty place
      {"a\xC3", Cp1252Empty::keep_c1, 1, pl::CP1252_NOT_UTF8},  // cut short
      {"\xC0\x80", Cp1252Empty::keep_c1, 0, pl::CP1252_NOT_UTF8},  // overlong
      {"x\xF0\x9F\x98\x80", Cp1252Empty::keep_c1, 1, 0x1F600},
  };
  for (const Case& c : cases) {
    std::string out;
    // No case expects 99, so an offset left unwritten fails.
    size_t at = 99;
    uint32_t code = 0;
    EXPECT_FALSE(pl::utf8_to_cp1252(c.utf8, out, c.empty, &at, &code)) << c.utf8;
    EXPECT_EQ(at, c.at) << c.utf8;
    EXPECT_EQ(code, c.code) << c.utf8;
  }
  std::string out;
  EXPECT_TRUE(pl::utf8_to_cp1252("a\xC2\x81", out, Cp1252Empty::keep_c1));
  EXPECT_EQ(out, "a\x81");
}

}  // namespace
