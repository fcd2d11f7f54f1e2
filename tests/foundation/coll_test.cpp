/*
 * Pins down text routines for code page 1252: a three-level comparison, the class and weight
 * tables behind it, case and accent changes, bounded copies, wildcard matching and a few display
 * characters. Most tests walk a table whose rows hold an input and the exact answer expected, so a
 * new case is usually a new row. Bytes above 0x7F are written as escapes, so the encoding of the
 * source doesn't matter. Two tests change state of the whole process, the locale and
 * coll_list_font_is_ansi_hook, and put it back before they end.
 */
#include "foundation/coll.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/app.h"

namespace {

// Accented letters of code page 1252, spelled as bytes.
#define E_ACUTE "\xE9"
// Kept as separate literals because a hex escape takes in every hex digit that follows: "\xC7a"
// would be one oversized escape, while "\xC7" "a" is two characters.
#define E_ACUTE_UPPER "\xC9"
#define C_CEDILLA_UPPER "\xC7"
#define COPYRIGHT "\xA9"

// An n of 0 compares the whole texts, otherwise the first n characters: "abX" and "abY" are equal
// for n = 2 and differ for n = 3. The expected value is exactly -1, 0 or 1 for a against b.
struct CompareCase {
  const char* a;
  const char* b;
  uint16_t flags;
  size_t n;
  int16_t expected;
};

// A later level counts only when the earlier ones tie. "a1b" against "a2a" ties on the digits at
// level one, so b against a gives 1 before 1 against 2 is looked at; "a1" against "a2" has nothing
// else to decide and falls to the digit value. "a10" still comes after "a9", although 1 is below
// 9.
const CompareCase kCompareCases[] = {
    {"abc", "ABC", 0, 0, -1},                                        // case on the third level
    {"abc", "ABC", COLL_TO_UPPER, 0, 0},
    {"abc", "ABC", COLL_TO_LOWER, 0, 0},
    {"r" E_ACUTE "sum" E_ACUTE, "resume", 0, 0, 1},                  // accent on the third level
    {"r" E_ACUTE "sum" E_ACUTE, "resume", COLL_UNACCENT, 0, 0},
    {"Resume", "r" E_ACUTE "sum" E_ACUTE, 0, 0, 1},                  // R against r decides first
    {"r" E_ACUTE "sum" E_ACUTE, "R" E_ACUTE "SUM" E_ACUTE_UPPER, 5, 0, 0},
    {"a1b", "a2a", 0, 0, 1},                                         // digits equal on level one
    {"a1", "a2", 0, 0, -1},                                          // then ordered by value
    {"a10", "a9", 0, 0, 1},
    {"ab", "ab ", 0, 0, 0},                                          // trailing white space
    {"ab", "ab\t\r\n", 0, 0, 0},
    {"a b", "ab", 0, 0, -1},
    {"a-b", "a_b", 0, 0, -1},                                        // punctuation by its code
    {"a-b", "a_b", COLL_UNDERSCORE, 0, 0},
    {"abX", "abY", 0, 2, 0},
    {"abX", "abY", 0, 3, -1},
    {"", "", 0, 0, 0},
    {"", "a", 0, 0, -1},
    {"b", "A", 0, 0, 1},                                             // letters before case
    {"[", "a", 0, 0, 1},                                             // letters stand where "A" to "Z" do
    {"[", "A", 0, 0, 1},                                             // 0x5B against 0x41
    {"@", "a", 0, 0, -1},                                            // 0x40 against the letters
    {"a", "0", 0, 0, -1},                                            // letters before digits
    {"9", "[", 0, 0, -1},                                            // the digits right behind "Z"
    {":", "0", 0, 0, -1},
    {"zz", "z" COPYRIGHT, 0, 0, -1},                                 // 0x7A against 0xA9
    {"xAb", "xaB", 0, 0, 1},                                         // a common start, then case
    {"pAx", "paz", 0, 0, -1},                                        // letters behind the case
    {"p" E_ACUTE "1", "PE2", COLL_TO_UPPER | COLL_UNACCENT, 0, -1},  // equal once transformed
    {"m12", "m12", COLL_TO_UPPER | COLL_UNACCENT, 0, 0},
};

class CollCompare : public testing::TestWithParam<CompareCase> {};

TEST_P(CollCompare, OrdersOnThreeLevelsBothWays) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(coll_compare(c.a, c.b, c.flags, c.n), c.expected) << c.a << " / " << c.b;
  // The swapped call must give the exact negative, so a row can't pass through a comparison that
  // favours its first argument; equal texts must give 0 both ways.
  EXPECT_EQ(coll_compare(c.b, c.a, c.flags, c.n), -c.expected) << c.b << " / " << c.a;
}

// Without this the parameterised test has no cases to run. Cases are numbered by their place in
// the table, so a row put in the middle renumbers those behind it.
INSTANTIATE_TEST_SUITE_P(Cases, CollCompare, testing::ValuesIn(kCompareCases));

// The comparison is an order: over every name of one or two characters
// that mix letters of both cases, accents, digits, blanks and punctuation
// on each side of the letters' codes, no three names go round in a circle
// and equality passes on.
TEST(CollOrder, NoThreeNamesGoRoundInACircle) {
  // Twelve characters give 12 + 144 = 156 names, and so about 3.8 million ordered triples; another
  // character here makes the loops noticeably longer.
  const char chars[] = {'a', 'A', 'b', '_', '[', ':', '5', ' ', '\xE9', '\xC9', '\xD7', '\xA9'};
  std::vector<std::string> names;
  for (char x : chars) {
    names.push_back(std::string(1, x));
    // The braces build a text of two characters; parentheses would mean x copies of y.
    for (char y : chars) names.push_back(std::string{x, y});
  }
  size_t broken = 0;
  for (const std::string& a : names)
    for (const std::string& b : names) {
      int16_t ab = coll_compare(a.c_str(), b.c_str(), 0, 0);
      // Skipping a > b loses nothing, since the loops also visit the pair the other way round.
      // Equal pairs stay in, which is how equality is checked for passing on.
      if (ab > 0) continue;
      for (const std::string& c : names) {
        if (coll_compare(b.c_str(), c.c_str(), 0, 0) > 0) continue;
        int16_t ac = coll_compare(a.c_str(), c.c_str(), 0, 0);
        // The count goes up for each broken triple, but only the first three are printed, so one
        // fault in the order doesn't flood the output.
        if (ac > 0 && ++broken < 4) ADD_FAILURE() << a << " <= " << b << " <= " << c << " but " << a << " > " << c;
      }
    }
  EXPECT_EQ(broken, 0u);
  // These three pin the case where raw codes mislead: "a" is 0x61, above "_" at 0x5F, while "A" is
  // 0x41, below it. Both letters must rank on the same side of "_".
  EXPECT_EQ(coll_compare("ea", "eA", 0, 0), -1);
  EXPECT_EQ(coll_compare("eA", "e_", 0, 0), -1);
  EXPECT_EQ(coll_compare("ea", "e_", 0, 0), -1) << "once a circle: ea < eA < e_ < ea";
}

// The tables are the program's own: a locale of the process changes nothing.
TEST(CollLocale, ClassesCaseAndOrderIgnoreTheProcessLocale) {
  // Copied into a string because a later setlocale call may overwrite the text the returned
  // pointer refers to.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  // The name of the UTF-8 locale differs between systems, so both spellings are tried. A failed
  // call leaves the locale as it was, so skipping needs no restore.
  if (!std::setlocale(LC_ALL, "C.utf8") && !std::setlocale(LC_ALL, "C.UTF-8"))
    GTEST_SKIP() << "no locale other than C on this machine";
  EXPECT_EQ(coll_class(0xE9), COLL_CT_LOWER);
  EXPECT_EQ(coll_class(0xC9), COLL_CT_UPPER);
  EXPECT_EQ(coll_upper_char(0xE9), 0xC9);
  EXPECT_EQ(coll_compare("r" E_ACUTE "sum" E_ACUTE, "resume", COLL_UNACCENT, 0), 0);
  EXPECT_EQ(coll_compare("abc", "ABC", 0, 0), -1);
  char out[16];
  coll_convert_copy(out, sizeof out, 0x0D, E_ACUTE "lan vital");
  EXPECT_STREQ(out, "ELAN_VITAL");
  // Reached even after a failed check, because EXPECT macros carry on; an ASSERT above would
  // return early and leave the locale changed for later tests.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(CollTables, ClassesOfEachRange) {
  struct Row {
    uint8_t code;
    uint8_t classes;
  };
  // Classes are compared as a whole, so a row must name every bit of its code. The codes sit on
  // the edges of ranges: "F" is a hex digit and "G" is not, 0xD7 interrupts the upper-case letters
  // and 0xF7 the lower-case ones.
  const Row rows[] = {
      {0x00, COLL_CT_CONTROL},     {0x09, COLL_CT_CONTROL | COLL_CT_SPACE},
      {0x0D, COLL_CT_CONTROL | COLL_CT_SPACE}, {0x1F, COLL_CT_CONTROL},
      {' ', COLL_CT_SPACE | COLL_CT_BLANK},    {'!', COLL_CT_PUNCT},
      {'0', COLL_CT_DIGIT | COLL_CT_HEX},      {'9', COLL_CT_DIGIT | COLL_CT_HEX},
      {'A', COLL_CT_UPPER | COLL_CT_HEX},      {'F', COLL_CT_UPPER | COLL_CT_HEX},
      {'G', COLL_CT_UPPER},        {'Z', COLL_CT_UPPER},
      {'a', COLL_CT_LOWER | COLL_CT_HEX},      {'g', COLL_CT_LOWER},
      {'_', COLL_CT_PUNCT},        {0x7F, COLL_CT_CONTROL},
      {0x80, COLL_CT_PUNCT},       {0x8A, COLL_CT_PUNCT},   // S caron is no letter
      {0x9F, COLL_CT_PUNCT},       {0xBF, COLL_CT_PUNCT},
      {0xC0, COLL_CT_UPPER},       {0xCF, COLL_CT_UPPER},
      {0xD0, COLL_CT_PUNCT},       {0xD1, COLL_CT_UPPER},
      {0xD7, COLL_CT_PUNCT},       {0xDD, COLL_CT_UPPER},
      {0xDE, COLL_CT_PUNCT},       {0xDF, COLL_CT_PUNCT},
      {0xE0, COLL_CT_LOWER},       {0xF0, COLL_CT_PUNCT},
      {0xF7, COLL_CT_PUNCT},       {0xFE, COLL_CT_PUNCT},
      {0xFF, COLL_CT_LOWER},
  };
  // The cast to int makes the message show a number; a uint8_t would print as a character.
  for (const Row& r : rows) EXPECT_EQ(coll_class(r.code), r.classes) << std::hex << int(r.code);
}

TEST(CollTables, WeightsOfLettersDigitsAndTheRest) {
  struct Row {
    uint8_t code;
    uint16_t weight;
  };
  // A letter's weight holds its place in the alphabet, 1 to 26, with accent and upper case added
  // as separate bits: E acute is 5, the acute and the upper-case bit. White space weighs 0 like
  // the terminator, and other characters share COLL_W_NONE, so their weight can't tell them apart.
  const Row rows[] = {
      {0x00, 0},
      {' ', 0},
      {'\n', 0},
      {'a', 1},
      {'Z', 26 | COLL_W_UPPER},
      {'7', COLL_PRIMARY_DIGIT | 7 << COLL_W_DIGIT_SHIFT},
      {0xE9, 5 | COLL_ACCENT_ACUTE << COLL_W_ACCENT_SHIFT},                  // e acute
      {0xC9, 5 | COLL_ACCENT_ACUTE << COLL_W_ACCENT_SHIFT | COLL_W_UPPER},   // E acute
      {0xE7, 3 | COLL_ACCENT_OTHER << COLL_W_ACCENT_SHIFT},                  // c cedilla
      {0xE6, 1 | COLL_ACCENT_OTHER << COLL_W_ACCENT_SHIFT},                  // ae
      {0xF8, 15 | COLL_ACCENT_OTHER << COLL_W_ACCENT_SHIFT},                 // o stroke
      {0xF1, 14 | COLL_ACCENT_TILDE << COLL_W_ACCENT_SHIFT},                 // n tilde
      {0xE5, 1 | COLL_ACCENT_RING << COLL_W_ACCENT_SHIFT},                   // a ring
      {0xFF, 25 | COLL_ACCENT_DIAERESIS << COLL_W_ACCENT_SHIFT},             // y diaeresis
      {0xDD, 25 | COLL_ACCENT_ACUTE << COLL_W_ACCENT_SHIFT | COLL_W_UPPER},  // Y acute
      {',', COLL_W_NONE},
      {0x01, COLL_W_NONE},
      {0x9A, COLL_W_NONE},  // s caron
      {0xDF, COLL_W_NONE},
  };
  for (const Row& r : rows) EXPECT_EQ(coll_weight(r.code), r.weight) << std::hex << int(r.code);
}

TEST(CollTables, HighCharsAreThisPlatformsOwnOrder) {
  const uint8_t* t = coll_high_chars_table();
  // Compares addresses, not contents: both calls must hand out the same table.
  EXPECT_EQ(t, coll_high_chars_target());
  for (size_t i = 0; i < COLL_HIGH_CHARS_SIZE; ++i) EXPECT_EQ(t[i], 0x80 + i);
}

TEST(CollCase, OneCharacter) {
  EXPECT_EQ(coll_upper_char('a'), 'A');
  EXPECT_EQ(coll_upper_char(0xE9), 0xC9);
  EXPECT_EQ(coll_upper_char(0xFF), 0xFF);  // no upper-case y diaeresis
  EXPECT_EQ(coll_upper_char('1'), '1');
  EXPECT_EQ(coll_lower_char(0xC9), 0xE9);
  EXPECT_EQ(coll_lower_char('Q'), 'q');
  EXPECT_EQ(coll_lower_char(0xDF), 0xDF);
  EXPECT_EQ(coll_unaccent_char(0xE9), 'e');
  EXPECT_EQ(coll_unaccent_char(0xC9), 'E');
  EXPECT_EQ(coll_unaccent_char(0xFF), 'y');
  EXPECT_EQ(coll_unaccent_char(0xDD), 'Y');
  EXPECT_EQ(coll_unaccent_char('x'), 'x');
  EXPECT_EQ(coll_unaccent_char(0xA9), '*');
  // A digit turns into "*" too, not just symbols. Even so, coll_compare with COLL_UNACCENT still
  // puts "1" before "2", as a row of kCompareCases shows.
  EXPECT_EQ(coll_unaccent_char('5'), '*');
}

TEST(CollCase, WholeTextsInPlace) {
  // Arrays, not pointers to literals, because the text is changed in place. Only the first
  // character of the whole text goes to upper case: the second word ends up all lower case.
  char t1[] = "dATA " E_ACUTE "t" E_ACUTE_UPPER;
  coll_capitalise(t1);
  EXPECT_STREQ(t1, "Data " E_ACUTE "t" E_ACUTE);
  char t2[] = "r" E_ACUTE "sum" E_ACUTE " 1";
  coll_upper(t2);
  EXPECT_STREQ(t2, "R" E_ACUTE_UPPER "SUM" E_ACUTE_UPPER " 1");
  coll_lower(t2);
  EXPECT_STREQ(t2, "r" E_ACUTE "sum" E_ACUTE " 1");
  char t3[] = C_CEDILLA_UPPER "a" COPYRIGHT;
  coll_strip_accents(t3);
  EXPECT_STREQ(t3, "Ca*");
  // The first character is the terminator here, and capitalising must leave it alone.
  char empty[] = "";
  coll_capitalise(empty);
  EXPECT_STREQ(empty, "");
}

// The size counts the terminator: 4 leaves room for "ABC" and 1 for the empty text. It must not
// exceed the 16 bytes of the buffer in the test.
struct ConvertCase {
  const char* text;
  uint16_t flags;
  size_t size;
  const char* expected;
};

const ConvertCase kConvertCases[] = {
    {"dATA", COLL_CAPITALISE, 16, "Data"},
    {E_ACUTE "lan vital", 0x0D, 16, "ELAN_VITAL"},
    {E_ACUTE "lan vital", 0x0E, 16, "elan_vital"},
    {"AbC", COLL_TO_UPPER | COLL_TO_LOWER, 16, "ABC"},   // upper case wins
    {"AbC", COLL_TO_LOWER, 16, "abc"},
    {"a" COPYRIGHT "b", COLL_UNACCENT, 16, "a*b"},
    {"a" COPYRIGHT "b", COLL_UNDERSCORE, 16, "a_b"},
    {"ABCDEF", 0, 4, "ABC"},
    {"ABCDEF", 0, 1, ""},
};

TEST(CollConvertCopy, FlagsInTheirOrder) {
  for (const ConvertCase& c : kConvertCases) {
    char out[16];
    size_t n = coll_convert_copy(out, c.size, c.flags, c.text);
    EXPECT_STREQ(out, c.expected) << c.text << " flags " << c.flags;
    EXPECT_EQ(n, std::strlen(c.expected));
  }
  char untouched[] = "xy";
  // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
  EXPECT_EQ(coll_convert_copy(untouched, 0, 0, "abc"), 0u);
  EXPECT_STREQ(untouched, "xy");
}

TEST(CollTexts, SqueezeCopyAppendAndBlank) {
  char out[16];
  // Blanks at both ends go and the run of three shrinks to one, which leaves "A B" and a length of
  // 3.
  EXPECT_EQ(val_text_squeeze(out, "  A   B ", sizeof out), 3u);
  EXPECT_STREQ(out, "A B");
  EXPECT_EQ(val_text_squeeze(out, "A\t \tB", sizeof out), 3u);
  EXPECT_STREQ(out, "A\tB");                   // a run keeps its first character
  EXPECT_EQ(val_text_squeeze(out, " \t ", sizeof out), 0u);
  EXPECT_STREQ(out, "");
  // Size 4 has room for three characters, but the third would be the blank, so the result stops at
  // 2.
  EXPECT_EQ(val_text_squeeze(out, "AB CD", 4), 2u);   // never ends on the kept blank
  EXPECT_STREQ(out, "AB");

  EXPECT_EQ(val_text_copy(out, "ABCDEF", 4), 3u);
  EXPECT_STREQ(out, "ABC");
  // The size is that of the whole buffer, not of the room left: "ABC" takes two more characters
  // and the terminator to fill 6. The result is the total length, so appending to a full buffer
  // returns 5 again.
  EXPECT_EQ(val_text_append(out, "DEFGH", 6), 5u);
  EXPECT_STREQ(out, "ABCDE");
  EXPECT_EQ(val_text_append(out, "X", 6), 5u);
  EXPECT_STREQ(out, "ABCDE");
  char untouched[] = "xy";
  EXPECT_EQ(val_text_copy(untouched, "abc", 0), 0u);
  EXPECT_STREQ(untouched, "xy");

  EXPECT_EQ(val_text_is_blank(""), 1);
  EXPECT_EQ(val_text_is_blank(" \t\r\n"), 1);
  EXPECT_EQ(val_text_is_blank(" ."), 0);
  EXPECT_EQ(val_text_is_blank("  x"), 0);
}

struct LikeCase {
  const char* text;
  const char* pattern;
  uint16_t expected;
};

// "%" takes any run, even an empty one, and "_" exactly one character. "ABCBD" against "A%B_"
// needs a second try: the B at index 1 leaves "BD" over, the B at index 3 fits. The long row fails
// only at its end, and a matcher that tries every split of the text would take practically forever
// on it.
const LikeCase kLikeCases[] = {
    {"", "%", 1},        {"anything", "%", 1}, {"ABC", "A_C", 1},   {"AC", "A_C", 0},
    {"ABCD", "A_C", 0},  {"ABC", "%B%", 1},    {"B", "%B%", 1},     {"AC", "%B%", 0},
    {"", "", 1},         {"A", "", 0},         {"abc", "ABC", 0},   {"ABC", "%_C", 1},
    {"C", "%_C", 0},     {"ABCBC", "%BC", 1},  {"ABCBD", "A%B_", 1}, {"AXBXC", "A%B%C", 1},
    {"ABAB", "%AB", 1},  {"ABA", "%AB", 0},    {"A%B", "A%B", 1},   {"ab", "a%%%", 1},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
     "%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%c", 0},
};

TEST(CollLike, WholeTextAgainstWholePattern) {
  for (const LikeCase& c : kLikeCases)
    EXPECT_EQ(coll_like_match(c.text, c.pattern), c.expected) << c.text << " ~ " << c.pattern;
}

TEST(CollSystemChars, BulletFollowsTheVersionAndTheListFont) {
  // The bullet 0x95 needs both a new enough version and an ANSI list font; lacking either gives
  // "*".
  EXPECT_EQ(coll_bullet_char_for(0x0300, 1), '*');
  EXPECT_EQ(coll_bullet_char_for(0x030A, 1), 0x95);
  EXPECT_EQ(coll_bullet_char_for(0x035F, 1), 0x95);
  EXPECT_EQ(coll_bullet_char_for(0x030A, 0), '*');

  // The running system's version word, as WinMain kept it.
  EXPECT_EQ(coll_bullet_char(), coll_bullet_char_for(app_windows_version(), 1));
  EXPECT_EQ(coll_marker_char(), 0xBB) << "a marker, not the yen sign of code page 1252";
  auto saved = coll_list_font_is_ansi_hook;
  // Written as uint16_t{0} so that the lambda returns that type; a plain 0 would make it return
  // int.
  coll_list_font_is_ansi_hook = [] { return uint16_t{0}; };
  EXPECT_EQ(coll_bullet_char(), '*');
  EXPECT_EQ(coll_marker_char(), '>');
  coll_list_font_is_ansi_hook = saved;
}

TEST(CollSystemChars, NextCharStopsAtTheEnd) {
  const char* t = "ab";
  EXPECT_EQ(coll_next_char(t), t + 1);
  // At the terminator the pointer stays put, so a loop that steps with this call has to test for
  // the end itself.
  EXPECT_EQ(coll_next_char(t + 2), t + 2);
}

}  // namespace
