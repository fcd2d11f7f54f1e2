/*
 * Checks text, bit-set, memory-block and scramble helpers against exact expected results, mostly
 * by writing into small local buffers and comparing what they then hold. The tests share no state
 * and can run in any order. Only the handle test needs the memory module, so it starts and stops
 * it itself. The scramble pair works in place: one test proves the round trip, another pins the
 * scrambled bytes.
 */
#include "foundation/val_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ValUtil, NumberedNamesCutTheBaseToLeaveRoomForTheDigits) {
  struct Case {
    const char* base;
    uint32_t number;
    uint16_t width;
    const char* expected;
  } cases[] = {
      {"E-", 12, 8, "E-12"},
      {"ATTRIBUTE", 7, 5, "ATTR7"},
      {"ATTRIBUTE", 9999, 6, "AT9999"},
      {"X", 123, 2, "123"},  // narrower than the digits: the digits alone
      {"R", 0, 4, "R0"},
  };
  for (const Case& c : cases) {
    char buffer[16];
    // The digits are kept whole and the base gives way: width 5 less one digit leaves four letters
    // of ATTRIBUTE, hence ATTR7.
    val_numbered_name(c.base, buffer, c.number, c.width);
    EXPECT_STREQ(buffer, c.expected) << c.base << " " << c.number;
  }
  char untouched[8] = "keep";
  // Five digits would fit a width of 8, so it is the number itself that is refused, and the buffer
  // keeps its old text.
  val_numbered_name("E-", untouched, 10000, 8);
  EXPECT_STREQ(untouched, "keep");
}

TEST(ValUtil, CopyUntilCharStopsAtTheCharacterTheEndOrTheBuffer) {
  char buffer[8];
  // The result tells whether the stop character was found, not how much was copied.
  EXPECT_EQ(val_copy_until_char("key=value", buffer, sizeof buffer, 0, '='), 1);
  EXPECT_STREQ(buffer, "key");
  EXPECT_EQ(val_copy_until_char("key=value", buffer, sizeof buffer, 4, '='), 0);
  EXPECT_STREQ(buffer, "value");
  EXPECT_EQ(val_copy_until_char("abcdefghijkl;", buffer, sizeof buffer, 0, ';'), 1);
  EXPECT_STREQ(buffer, "abcdefg");  // cut to the buffer, the stop still found
  EXPECT_EQ(val_copy_until_char("abc", buffer, sizeof buffer, 10, ';'), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(ValUtil, FindLastCharSearchesDownFromTheLimit) {
  size_t index = 99;
  EXPECT_EQ(val_find_last_char(&index, "A/B/C", 5, '/'), 1);
  EXPECT_EQ(index, 3u);
  // The limit is exclusive: the slash at index 3 is passed over and the one at 1 is found.
  EXPECT_EQ(val_find_last_char(&index, "A/B/C", 3, '/'), 1);
  EXPECT_EQ(index, 1u);
  // A miss also writes 0, so only the return value tells it from a match at index 0.
  EXPECT_EQ(val_find_last_char(&index, "ABC", 3, '/'), 0);
  EXPECT_EQ(index, 0u);
}

TEST(ValUtil, BitNineIsBitOneOfByteOne) {
  uint8_t set[3] = {};
  val_bit_set(set, 9, 1);
  EXPECT_EQ(set[1], 0x02);
  EXPECT_EQ(val_bit_get(set, 9), 1);
  EXPECT_EQ(val_bit_get(set, 8), 0);
  // 23 is 2 * 8 + 7, the top bit of byte 2; the value 7 sets that single bit, as any nonzero flag
  // would.
  val_bit_set(set, 23, 7);
  EXPECT_EQ(set[2], 0x80);
  val_bit_set(set, 9, 0);
  EXPECT_EQ(set[1], 0x00);
}

TEST(ValUtil, HandleFromBytesCopiesIntoANewBlock) {
  mm_module_init();
  const char bytes[] = "abcdef";
  MmHandle h = 0;
  val_handle_from_bytes(&h, bytes, 4);
  EXPECT_EQ(mm_size(h), 4u);
  EXPECT_EQ(std::memcmp(mm_deref(h, 0), "abcd", 4), 0);
  mm_release(h, 0);
  mm_module_term();
}

// The scramble must come back exactly for every text, including texts whose
// scrambled form holds NUL bytes, and must actually change the text.
TEST(ValUtil, ScrambleIsUndoneByUnscrambleForEveryByte) {
  std::string texts[] = {"a", "secret", "\xE9t\xE9 caf\xE9", std::string(255, '\xFF'), "0123456789abcdef"};
  std::string all;
  // Starts at 1 because the scrambler is given no length, so a zero byte would read as the end of
  // the text.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  for (const std::string& clear : {texts[0], texts[1], texts[2], texts[3], texts[4], all}) {
    std::string work = clear;
    val_scramble_text(work.data());
    EXPECT_NE(work, clear);
    EXPECT_EQ(work.size(), clear.size());
    val_unscramble_text(work.data(), work.size());
    EXPECT_EQ(work, clear);
  }
}

TEST(ValUtil, ScrambleIsFixed) {
  // Passwords stored in files depend on these bytes.
  char text[] = "abc";
  val_scramble_text(text);
  EXPECT_EQ(std::string(text, 3), "\x6F\x33\xAC");
}

}  // namespace
