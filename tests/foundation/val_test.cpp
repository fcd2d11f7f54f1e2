/*
 * Runs the conversion and check routines of the value types against tables of texts and payloads.
 * Each row of kTypes names a type's routines by registry number, and the ValType tests are
 * repeated for each row, fetching the routines through val_routine. Text values are handles to
 * blocks, so the memory manager has to run and the blocks must be released before it ends. The
 * remaining tests cover error codes, comparison, font values and the registry itself.
 */
#include "foundation/val.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "foundation/mm_heap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies a value's raw memory, so the payload has the byte order and size that the routines see
// when they are given a pointer to it.
template <class T>
Bytes bytes_of(T v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

struct ToTextCase {
  Bytes payload;
  const char* text;
};

struct RoundCase {
  // The two differ where the conversion normalises or limits its input, as "  +42x" comes back as
  // "42".
  const char* in;   // through the from-text routine
  const char* out;  // and back through the to-text routine
};

// One value type: its routines by their registry numbers (0: none), and its cases.
struct TypeCases {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  uint16_t to_text, from_text, key_check, text_check;
  bool by_handle;  // the payload is the handle of a text block
  // Left empty for the types whose payload is a handle or a stamp; these are covered by the round
  // trips.
  std::vector<ToTextCase> to_text_cases;
  std::vector<RoundCase> round_cases;
  // Each character is tried as one key. The strings end at their NUL, so key 0 cannot be listed.
  const char* keys_accepted;
  const char* keys_refused;
  // The text check is stricter than the conversion: for UINT "12a" is refused here, although the
  // conversion would simply stop at the first character that is no digit.
  std::vector<const char*> valid;
  std::vector<const char*> invalid;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the row.
void PrintTo(const TypeCases& t, std::ostream* os) { *os << t.name; }

// The conversions accept nearly anything and the results differ by type. UINT limits 70000 to
// 65535 but turns "-1" into 65535, while INT wraps 32768 to -32768. BOOL looks at the first
// character only, so "10" is 1 and " 1" is 0, and writes any nonzero payload as "1". DREAL writes
// six significant digits, so 1234567 becomes 1.23457e+06. The REAL check accepts the largest and
// the smallest normal float and refuses 1e39 and 1e-39. The TS check looks only at the length of
// 19, so letters pass it.
const TypeCases kTypes[] = {
    {"UINT", 6, 14, 27, 37, false,
     {{bytes_of<uint16_t>(0), "0"}, {bytes_of<uint16_t>(65535), "65535"}},
     {{"12", "12"}, {"70000", "65535"}, {"  +42x", "42"}, {"-1", "65535"}, {"", "0"}},
     "0123456789+", "-.eA ",
     {"0", "65535", "+12", "007"},
     {"65536", "-1", "", "+", "1 2", "12a", " 1"}},
    {"INT", 5, 13, 26, 36, false,
     {{bytes_of<int16_t>(-5), "-5"}, {bytes_of<int16_t>(-32768), "-32768"}, {bytes_of<int16_t>(0), "0"}},
     {{"-32768", "-32768"}, {" -12", "-12"}, {"+7", "7"}, {"32768", "-32768"}, {"abc", "0"}},
     "0123456789+-", ".eA ",
     {"-32768", "+32767", "007", "0", "-0"},
     {"32768", "-32769", "-", "", "1 2", "12a", "99999999999"}},
    {"UDINT", 8, 16, 29, 39, false,
     {{bytes_of<uint32_t>(4294967295u), "4294967295"}, {bytes_of<uint32_t>(70000), "70000"}},
     {{"4294967295", "4294967295"}, {"2147483648", "2147483648"}, {"-1", "4294967295"}},
     "0123456789+", "-.e ",
     {"4294967295", "+0", "0004294967295"},
     {"4294967296", "-1", "", "1.5", "42949672950"}},
    {"DINT", 7, 15, 28, 38, false,
     {{bytes_of<int32_t>(INT32_MIN), "-2147483648"}, {bytes_of<int32_t>(123456), "123456"}},
     {{"-2147483648", "-2147483648"}, {"2147483647", "2147483647"}, {"2147483648", "-2147483648"}},
     "0123456789+-", ".e ",
     {"-2147483648", "2147483647", "+1"},
     {"2147483648", "-2147483649", "--1", "", "1e3"}},
    {"BOOL", 21, 20, 33, 43, false,
     {{bytes_of<uint16_t>(7), "1"}, {bytes_of<uint16_t>(0), "0"}},
     {{"1", "1"}, {"0", "0"}, {"10", "1"}, {"2", "0"}, {"", "0"}, {" 1", "0"}},
     "01", "2a- ",
     {"", "0", "1", "7"},
     {"10", "01"}},
    {"DREAL", 10, 18, 31, 41, false,
     {{bytes_of<double>(0.1), "0.1"}, {bytes_of<double>(1234567.0), "1.23457e+06"},
      {bytes_of<double>(0.0001), "0.0001"}, {bytes_of<double>(0.00001), "1e-05"},
      {bytes_of<double>(-2.5), "-2.5"}, {bytes_of<double>(100000.0), "100000"}},
     {{"-2.5E-3", "-0.0025"}, {"1e39", "1e+39"}, {" 12.50", "12.5"}, {"3x", "3"}, {"inf", "0"}},
     "0123456789+-.Ee", ",xa ",
     {"0", "1e39", "-2.5E-3", ".5", "5.", "+1"},
     {"", "1.5x", "1e999", "inf", "nan", "0x10", ".", "e5", "1e"}},
    {"REAL", 9, 17, 30, 40, false,
     {{bytes_of<float>(0.5f), "0.5"}, {bytes_of<float>(0.1f), "0.1"}},
     {{"1e38", "1e+38"}, {"3.14159265", "3.14159"}},
     "0123456789+-.Ee", ",x ",
     {"0", "1e38", "-2.5E-3", "3.4028234663852886e+38", "1.1754943508222875e-38"},
     {"1e39", "1e-39", "", "1.5x", "3.5e38"}},
    {"UCHAR", 4, 12, 25, 35, false,
     {{bytes_of<uint8_t>('A'), "A"}, {bytes_of<uint8_t>(0xE9), "\xE9"}},
     {{"xyz", "x"}, {"", " "}},
     "Aa0 ~", "\x80\xE9",
     {"", "A"},
     {"AB"}},
    {"CHAR", 22, 23, 24, 34, false,
     {{bytes_of<uint8_t>('z'), "z"}},
     {{"Q", "Q"}, {"", " "}},
     "Aa0 ~\x7F", "\x80\xE9\xFF",
     {"", "A", "\xE9"},
     {"AB"}},
    {"CHAINE", 11, 19, 32, 42, true,
     {},
     {{"  Hello  world ", "  Hello  world "}, {"r\xE9sum\xE9", "r\xE9sum\xE9"}, {"", ""}},
     "Aa0 .\xE9\xA9", "\t\r\x01\x7F",
     {"x", " "},
     {""}},
    {"IDENT", 47, 46, 45, 44, true,
     {},
     {{"  A   B ", "A B"}, {"\tNom\t\tcode\n", "Nom\tcode"}},
     "Aa0 .\xE9", "\t\n\x01",
     {"a", " .", "x y"},
     {"", "   ", "\t"}},
    {"TS", 78, 77, 80, 79, false,
     {},
     {{"1995070308091000042", "1995070308091000042"}, {"2033123123595965535", "2033123123595965535"}},
     "0123456789", "-+ a",
     {"1995070308091000042", "abcdefghijklmnopqrs"},
     {"199507030809100004", "19950703080910000420", ""}},
};

// Text values live in blocks of the memory manager.
class ValBlocks : public testing::Test {
 protected:
  void SetUp() override { mm_module_init(); }
  void TearDown() override { mm_module_term(); }
};

class ValType : public testing::TestWithParam<TypeCases> {
 protected:
  void SetUp() override { mm_module_init(); }
  void TearDown() override {
    // Released before the manager ends. They are collected in a list, so they are released even if
    // a check fails.
    for (MmHandle h : blocks_) mm_release(h, 0);
    mm_module_term();
  }
  // Converts a text to a payload and back. For handle types the payload holds a new block, which
  // is noted for TearDown; it must stay alive until to_text has read it.
  std::string round(const char* in) {
    const TypeCases& t = GetParam();
    uint8_t payload[16] = {};
    val_routine(t.from_text)->from_text(payload, in);
    if (t.by_handle) {
      MmHandle h;
      // Copied out byte by byte because the payload is a plain byte array with no promise of
      // alignment for a handle.
      std::memcpy(&h, payload, sizeof h);
      blocks_.push_back(h);
    }
    char out[VAL_TEXT_BUFFER];
    val_routine(t.to_text)->to_text(out, sizeof out, payload);
    return out;
  }
  std::vector<MmHandle> blocks_;
};

TEST_P(ValType, RoutinesAreBoundUnderTheirNumbers) {
  const TypeCases& t = GetParam();
  // An ASSERT, since the next line reads through the pointer and a null would crash the whole run.
  ASSERT_NE(val_routine(t.to_text), nullptr);
  EXPECT_EQ(val_routine(t.to_text)->kind, VAL_R_TO_TEXT);
  ASSERT_NE(val_routine(t.from_text), nullptr);
  EXPECT_EQ(val_routine(t.from_text)->kind, VAL_R_FROM_TEXT);
  ASSERT_NE(val_routine(t.key_check), nullptr);
  EXPECT_EQ(val_routine(t.key_check)->kind, VAL_R_KEY_CHECK);
  ASSERT_NE(val_routine(t.text_check), nullptr);
  EXPECT_EQ(val_routine(t.text_check)->kind, VAL_R_TEXT_CHECK);
}

TEST_P(ValType, ToText) {
  const TypeCases& t = GetParam();
  for (const ToTextCase& c : t.to_text_cases) {
    char out[VAL_TEXT_BUFFER];
    val_routine(t.to_text)->to_text(out, sizeof out, c.payload.data());
    EXPECT_STREQ(out, c.text);
  }
}

TEST_P(ValType, FromTextThenToText) {
  for (const RoundCase& c : GetParam().round_cases) EXPECT_EQ(round(c.in), c.out) << "from " << c.in;
}

TEST_P(ValType, Keystrokes) {
  const TypeCases& t = GetParam();
  ValKeyCheck check = val_routine(t.key_check)->key_check;
  for (const char* k = t.keys_accepted; *k; ++k)
    EXPECT_NE(check(static_cast<uint8_t>(*k)), 0) << "key " << int(static_cast<uint8_t>(*k));
  for (const char* k = t.keys_refused; *k; ++k)
    EXPECT_EQ(check(static_cast<uint8_t>(*k)), 0) << "key " << int(static_cast<uint8_t>(*k));
}

TEST_P(ValType, WholeTexts) {
  const TypeCases& t = GetParam();
  ValTextCheck check = val_routine(t.text_check)->text_check;
  for (const char* s : t.valid) EXPECT_NE(check(s), 0) << "\"" << s << "\"";
  for (const char* s : t.invalid) EXPECT_EQ(check(s), 0) << "\"" << s << "\"";
}

INSTANTIATE_TEST_SUITE_P(Types, ValType, testing::ValuesIn(kTypes),
                         [](const testing::TestParamInfo<TypeCases>& i) { return i.param.name; });

TEST(ValKeys, OnlyTheLowByteCounts) {
  // 0x0135 has the low byte 0x35, the digit 5; below, 0x8041 has the low byte 0x41, the letter A.
  EXPECT_NE(valid_ts_car(0x0135), 0);  // "5" with a high byte
  EXPECT_EQ(valid_char_car(0x0041 | 0x8000), 1);
}

TEST(ValNumbers, ReadAndWriteTheSameUnderAnotherLocale) {
  // Copied into a string, because the next setlocale call may overwrite the text it returned.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  // A call that fails leaves the locale as it was, so skipping here needs no restore.
  if (!std::setlocale(LC_ALL, "C.utf8") && !std::setlocale(LC_ALL, "C.UTF-8"))
    GTEST_SKIP() << "no locale other than C on this machine";
  double d = 0;
  str_to_dreal(&d, "-2.5E-3");
  EXPECT_EQ(d, -0.0025);
  char out[32];
  dreal_to_str(out, sizeof out, &d);
  EXPECT_STREQ(out, "-0.0025");
  EXPECT_EQ(valid_real("1.5"), 1);
  std::setlocale(LC_ALL, saved.c_str());
}

// Where the buffer or the value is missing or too small.
struct ErrorCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture and use the globals below
  // for their values.
  void (*run)();
  ErrCode code;
};

// These two have the longest texts of their types: 65535 takes five characters and -32768 six, so
// buffers of 5 and 6 bytes lack just the one for the NUL.
uint16_t g_u16 = 65535;
int16_t g_i16 = -32768;
double g_real = 1234567.0;

// A stamp text has 14 digits of date and time followed by 5 of sequence. "1995070308091065536" is
// thus 1995-07-03 08:09:10 with sequence 65536, one more than 16 bits hold. The years 1969 and
// 2034 are refused, while the last second of 2033 with sequence 65535 passes in the round trips.
// Number routines raise when the buffer is short; they never cut, as a shortened number would be a
// different number.
const ErrorCase kErrors[] = {
    {"no buffer", [] { uint_to_str(nullptr, 8, &g_u16); }, VAL_ERR_NO_BUFFER},
    {"no payload", [] { char b[8]; uint_to_str(b, sizeof b, nullptr); }, VAL_ERR_NO_VALUE},
    {"no payload to fill", [] { str_to_int(nullptr, "1"); }, VAL_ERR_NO_VALUE},
    {"uint in 5 bytes", [] { char b[5]; uint_to_str(b, sizeof b, &g_u16); }, VAL_ERR_BUFFER_TOO_SMALL},
    {"int in 6 bytes", [] { char b[6]; int_to_str(b, sizeof b, &g_i16); }, VAL_ERR_BUFFER_TOO_SMALL},
    {"real in 4 bytes", [] { char b[4]; dreal_to_str(b, sizeof b, &g_real); }, VAL_ERR_BUFFER_TOO_SMALL},
    {"char in 1 byte", [] { char b[1]; char_to_str(b, sizeof b, "x"); }, VAL_ERR_BUFFER_TOO_SMALL},
    {"ident of 242", [] { MmHandle h; str_to_ident(&h, std::string(242, 'x').c_str()); }, VAL_ERR_BUFFER_TOO_SMALL},
    {"font of 242", [] { FontValue f; str_to_fonte(&f, (std::string(238, 'x') + " 12 2").c_str()); },
     VAL_ERR_BUFFER_TOO_SMALL},
    {"stamp with a letter", [] { uint8_t s[DATE_STAMP_SIZE]; str_to_ts(s, "19950703080910x0042"); },
     VAL_ERR_NOT_POSSIBLE},
    {"stamp too short", [] { uint8_t s[DATE_STAMP_SIZE]; str_to_ts(s, "1995"); }, VAL_ERR_NOT_POSSIBLE},
    {"stamp of 1969", [] { uint8_t s[DATE_STAMP_SIZE]; str_to_ts(s, "1969123123595900000"); },
     VAL_ERR_NOT_POSSIBLE},
    {"stamp of 2034", [] { uint8_t s[DATE_STAMP_SIZE]; str_to_ts(s, "2034010100000000000"); },
     VAL_ERR_NOT_POSSIBLE},
    {"stamp sequence 65536", [] { uint8_t s[DATE_STAMP_SIZE]; str_to_ts(s, "1995070308091065536"); },
     VAL_ERR_NOT_POSSIBLE},
    {"stamp month 16", [] { uint8_t s[DATE_STAMP_SIZE]; str_to_ts(s, "1995160308091000042"); },
     VAL_ERR_NOT_POSSIBLE},
};

TEST_F(ValBlocks, MissingOrShortBuffersAndBadTextsRaiseTheValueCodes) {
  for (const ErrorCase& e : kErrors) EXPECT_EQ(err_catch(e.run), e.code) << e.what;
}

TEST_F(ValBlocks, AnIdentifierOf241CharactersFits) {
  MmHandle h = 0;
  // 246 characters in all, but the outer blanks are dropped before the length is judged, so 241
  // count. One more raises, as the error table shows.
  std::string text = "  " + std::string(241, 'x') + "   ";
  str_to_ident(&h, text.c_str());
  char out[VAL_TEXT_BUFFER];
  ident_to_str(out, sizeof out, &h);
  EXPECT_EQ(std::string(out), std::string(241, 'x'));
  mm_release(h, 0);
}

TEST_F(ValBlocks, ATextIsCutToTheBuffer) {
  MmHandle h = val_text_new("ABCDEF");
  char out[4];
  // Unlike a number, a text is cut without an error: three characters and the NUL.
  chaine_to_str(out, sizeof out, &h);
  EXPECT_STREQ(out, "ABC");
  mm_release(h, 0);
}

TEST_F(ValBlocks, CompareAndLikeThroughTheirBlocks) {
  MmHandle a = val_text_new("r\xE9sum\xE9"), b = val_text_new("RESUME"), p = val_text_new("r%m_"),
           none = 0;
  EXPECT_EQ(cmp_chaine(&a, &b), -1);  // lower case first, on the third level
  // This comparison ignores accents as well as case.
  EXPECT_EQ(cmp_nocase(&a, &b), 0);
  EXPECT_EQ(cmp_chaine(&none, &b), -1);  // no block reads as the empty text
  // The pattern asks for an r, any run of characters, an m and exactly one more; the accented
  // letter at the end fills that place.
  EXPECT_EQ(like_chaine(&a, &p), 1);
  // The capitals would fit the pattern in every other respect, so case counts here.
  EXPECT_EQ(like_chaine(&b, &p), 0);
  EXPECT_EQ(val_routine(48)->compare, cmp_chaine);
  EXPECT_EQ(val_routine(56)->compare, cmp_nocase);
  EXPECT_EQ(val_routine(49)->like, like_chaine);
  for (MmHandle h : {a, b, p}) mm_release(h, 0);
}

// A comparison reads both texts as a lock of each would, the second one
// let go first: both end last in the swap-out list, the first one last,
// wherever they stood before (a locked one stays out of the list).
TEST_F(ValBlocks, ComparingTextsLeavesTheSwapOutListAsLocksWould) {
  struct Case {
    const char* what;
    std::vector<int> order;  // texts touched in this order before the comparison
    int a, b;                // the texts compared
    bool a_locked;
  };
  const Case cases[] = {
      {"second at the head, first last", {1, 2, 3, 0}, 0, 1, false},
      {"second in the middle, first last", {1, 2, 3, 0}, 0, 2, false},
      {"second just before the first, already in place", {1, 2, 3, 0}, 0, 3, false},
      {"second last, first just before it", {1, 2, 3, 0}, 3, 0, false},
      {"first not last", {0, 1, 2, 3}, 0, 2, false},
      {"one text with itself", {1, 2, 3, 0}, 0, 0, false},
      {"first locked by its reader", {1, 2, 3, 0}, 0, 2, true},
  };
  std::vector<MmHandle> texts;
  for (const char* t : {"alpha", "beta", "gamma", "delta"}) texts.push_back(val_text_new(t));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Locking and unlocking moves a text to the end of the list, so touching all four sets a known
    // order whatever the case before left.
    for (int i : c.order) {
      mm_lock(texts[i], 0);
      mm_unlock(texts[i], 0);
    }
    if (c.a_locked) mm_lock(texts[c.a], 0);
    // Taken after the optional lock, so a locked first text is already missing from it.
    std::vector<MmHandle> expected = mm_swapout_order();
    // The second text moves to the end first and the first one after it. From the order 1, 2, 3,
    // 0, comparing 0 with 1 must give 2, 3, 1, 0. A locked first text does not move, as it is not
    // in the list.
    std::vector<MmHandle> moved = {texts[c.b]};
    if (!c.a_locked) moved.push_back(texts[c.a]);
    for (MmHandle h : moved) {
      expected.erase(std::find(expected.begin(), expected.end(), h));
      expected.push_back(h);
    }
    // The indexes predict the sign only because each unequal pair here includes "alpha", the
    // lowest text. A case with "gamma" and "delta" would break this, since they stand out of
    // alphabetical order.
    EXPECT_EQ(cmp_chaine(&texts[c.a], &texts[c.b]), c.a == c.b ? 0 : c.a < c.b ? -1 : 1);
    EXPECT_EQ(mm_swapout_order(), expected);
    // Unlocked again so that the next case starts with all texts in the list.
    if (c.a_locked) mm_unlock(texts[c.a], 0);
  }
  for (MmHandle h : texts) mm_release(h, 0);
}

struct FontCase {
  const char* text;
  const char* face;
  uint16_t size, style;
  // Differs from the input when size and style were missing, because both are then written as 0.
  const char* back;
};

// The last two blanks separate size and style, so a face may contain blanks of its own. A leading
// blank gives an empty face. With a single blank, as in "Arial 12", nothing is split off and the
// 12 stays in the face.
const FontCase kFonts[] = {
    {"Times New Roman 12 2", "Times New Roman", 12, 2, "Times New Roman 12 2"},
    {"Arial 8 0", "Arial", 8, 0, "Arial 8 0"},
    {" 10 1", "", 10, 1, " 10 1"},
    {"Arial", "Arial", 0, 0, "Arial 0 0"},     // fewer than two blanks: all face
    {"Arial 12", "Arial 12", 0, 0, "Arial 12 0 0"},
};

TEST_F(ValBlocks, FontFaceSizeAndStyleBothWays) {
  for (const FontCase& c : kFonts) {
    FontValue f{};
    val_routine(66)->from_text(&f, c.text);
    char face[VAL_TEXT_BUFFER];
    // The face is a text block of its own, so the routine for plain texts can read it.
    chaine_to_str(face, sizeof face, &f.face);
    EXPECT_STREQ(face, c.face) << c.text;
    EXPECT_EQ(f.size, c.size) << c.text;
    EXPECT_EQ(f.style, c.style) << c.text;
    char out[VAL_TEXT_BUFFER];
    val_routine(65)->to_text(out, sizeof out, &f);
    EXPECT_STREQ(out, c.back);
    // The conversion creates the face block and leaves it to the caller, so it is released on each
    // pass.
    mm_release(f.face, 0);
  }
}

TEST(ValRoutines, SharedCodeAndTypesWithoutRoutines) {
  // Types with the same character set share one key check: CHAR with UCHAR, INT with DINT, UINT
  // with UDINT, REAL with DREAL.
  EXPECT_EQ(val_routine(25)->key_check, val_routine(24)->key_check);
  EXPECT_EQ(val_routine(28)->key_check, val_routine(26)->key_check);
  EXPECT_EQ(val_routine(29)->key_check, val_routine(27)->key_check);
  EXPECT_EQ(val_routine(31)->key_check, val_routine(30)->key_check);
  EXPECT_EQ(val_routine(35)->text_check, val_routine(34)->text_check);
  // A number without a routine answers null, so a caller must test the result before using it.
  for (uint16_t n : {0, 1, 3, 50, 67, 72, 81}) EXPECT_EQ(val_routine(n), nullptr) << n;
  size_t count = 0;
  const ValRoutine* t = val_routine_table(&count);
  // Strictly rising numbers also mean that none occurs twice.
  for (size_t i = 1; i < count; ++i) EXPECT_LT(t[i - 1].number, t[i].number);
}

}  // namespace
