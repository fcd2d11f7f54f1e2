/*
 * Checks the message formatter by running templates with typed arguments and comparing the text or
 * the error code that comes back. One large table covers converters, transforms, doubled
 * characters, cutting and raised errors; the tests after it take up cases that need buffers,
 * handles or hooks of their own. A fixture puts a test hook in place of the database text routine
 * before each test and restores the old one afterwards. Assertions at compile time fix which types
 * may become an argument.
 */
#include "foundation/msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "foundation/coll.h"
#include "platform/resource.h"
#include "foundation/val.h"

// This binary links no database: a database value here is a stand-in whose
// text the test hook writes.
struct BdValue {
  bool null;
  const char* text;
};

const pl::ResDirectory& test_resources();

namespace {

// Returns 0 for a null value without writing to the buffer, so "^<aU>0" with kNull has to give an
// empty text and never "never shown".
uint16_t test_value_text(const BdValue* v, char* buffer, size_t size) {
  if (v->null) return 0;
  val_text_copy(buffer, v->text, size);
  return 1;
}

// Accented letters are written as single bytes. A hex escape runs on over hex digits, so it may
// only be followed directly by a character such as 'l' that is not one.
const BdValue kEleve = {false, "\xE9l\xE8ve"};
const BdValue kNull = {true, "never shown"};
const DateTime kMoment = {1994, 3, 5, 14, 7, 2, 0};
const std::string k300(300, 'x');

struct MsgCase {
  const char* tmpl;
  MsgArgList args;
  size_t size;
  const char* expected;  // null when the call raises
  ErrCode error = 0;
};

// Integer arguments are judged by value against the converter: 65535 passes for %ui, while -1 for
// %ui and 40000 for %i raise. The room cases count the terminator: "ab%<U>0" with "cdef" and size
// 5 leaves four characters, two for "ab" and two for "CD". A line end may be split by the cut, as
// "ab\r" shows.
const MsgCase kCases[] = {
    // Texts and converters.
    {"%ui0 base types added. ", {uint16_t{12}}, 241, "12 base types added. "},
    {"%0 (%udi1)", {"A", uint32_t{70000}}, 241, "A (70000)"},
    {"%1 then %0", {"zero", "one"}, 241, "one then zero"},
    {"%i0", {int16_t{-32768}}, 241, "-32768"},
    {"%i0/%ui1/%di2", {-5, 65535, INT32_MIN}, 241, "-5/65535/-2147483648"},
    {"%udi0", {4294967295u}, 241, "4294967295"},
    {"%d0", {kMoment}, 241, "1994-03-05 14:07:02"},
    {"%di0", {int32_t{-70000}}, 241, "-70000"},
    {"%dr0", {2.5}, 241, "2.5"},
    {"%r0", {0.1f}, 241, "0.1"},
    {"%c0%uc1", {'x', static_cast<unsigned char>(0xE9)}, 241, "x\xE9"},
    {"%b0%b1", {uint16_t{7}, false}, 241, "10"},
    {"%s0", {"plain"}, 241, "plain"},
    {"%0", {static_cast<const char*>(nullptr)}, 241, ""},
    // Database values.
    {"^<aU>0", {&kEleve}, 241, "ELEVE"},
    {"^<aU>0", {&kNull}, 241, ""},
    {"(^0)", {&kEleve}, 241, "(\xE9l\xE8ve)"},
    // Transforms.
    {"%<T>0 User Defined Fields", {"dATA"}, 241, "Data User Defined Fields"},
    {"%<I>0", {"\xE9lan vital"}, 241, "ELAN_VITAL"},
    {"%<i>0", {"\xC9lan Vital"}, 241, "elan_vital"},
    {"%<lU>0", {"MiXed"}, 241, "MIXED"},
    {"%<l>0", {"MiXed"}, 241, "mixed"},
    {"%<xyz>0", {"MiXed"}, 241, "MiXed"},
    {"%<U>ui0", {uint16_t{3}}, 241, "3"},
    // Doubled and lone characters, line ends.
    {"100%% ^^ $$", {}, 241, "100% ^ $"},
    {"a$nb", {}, 241, "a\r\nb"},
    {"ends with %", {}, 241, "ends with %"},
    {"ends with ^", {}, 241, "ends with ^"},
    {"ends with $", {}, 241, "ends with $"},
    {"50% off", {}, 241, "50off"},      // neither digit nor converter: the next character goes
    {"%z0", {}, 241, "0"},
    {"^x!", {}, 241, "!"},
    // Room.
    {"%0", {"ABCDEF"}, 4, "ABC"},
    {"ab%<U>0", {"cdef"}, 5, "abCD"},
    {"ab$n", {}, 4, "ab\r"},
    {"abc", {}, 1, ""},
    // Bad templates and arguments.
    {"$x", {}, 241, nullptr, MSG_ERR_TEMPLATE},
    {"%<U0", {"a"}, 241, nullptr, MSG_ERR_TEMPLATE},
    {"%dx", {kMoment}, 241, nullptr, MSG_ERR_TEMPLATE},
    {"%3", {"a"}, 241, nullptr, MSG_ERR_TEMPLATE},
    {"%0", {}, 241, nullptr, MSG_ERR_TEMPLATE},
    {"%0", {uint16_t{1}}, 241, nullptr, MSG_ERR_TEMPLATE},
    {"%ui0", {"12"}, 241, nullptr, MSG_ERR_TEMPLATE},
    {"%ui0", {-1}, 241, nullptr, MSG_ERR_TEMPLATE},
    {"%i0", {40000}, 241, nullptr, MSG_ERR_TEMPLATE},
    {"%r0", {1}, 241, nullptr, MSG_ERR_TEMPLATE},
    {"%d0", {1}, 241, nullptr, MSG_ERR_TEMPLATE},
    {"^0", {"text"}, 241, nullptr, MSG_ERR_TEMPLATE},
};

class MsgFormat : public testing::Test {
 protected:
  // The memory module comes up first and goes down last in TearDown. The hook and the directory
  // are in place before val_module_init runs.
  void SetUp() override {
    mm_module_init();
    saved_resources_ = pl::resource_install(&test_resources());
    saved_ = msg_bd_value_text_hook;
    msg_bd_value_text_hook = test_value_text;
    val_module_init();
  }
  void TearDown() override {
    msg_bd_value_text_hook = saved_;
    pl::resource_install(saved_resources_);
    mm_module_term();
  }
  // Holds the hook found before the test. One test also puts it back early to get the state
  // without a database.
  uint16_t (*saved_)(const BdValue*, char*, size_t) = nullptr;
  const pl::ResDirectory* saved_resources_ = nullptr;
};

TEST_F(MsgFormat, Templates) {
  for (const MsgCase& c : kCases) {
    // Starts with nine characters, so the length check below fails for the small sizes 1, 4 and 5
    // if nothing is written.
    char out[512] = "untouched";
    ErrCode code = err_catch([&] { msg_format_va(out, c.size, c.tmpl, c.args); });
    EXPECT_EQ(code, c.error) << c.tmpl;
    if (c.expected) {
      EXPECT_STREQ(out, c.expected) << c.tmpl;
    }
    EXPECT_LT(std::strlen(out), c.size) << c.tmpl;  // terminated, raise or not
  }
}

TEST_F(MsgFormat, AConvertedTextFillsAtMostTheWorkBuffer) {
  char out[512];
  // The output has room for all 300 characters, so the cut seen here comes from the work buffer,
  // which keeps one place for the terminator.
  msg_format(out, sizeof out, "[%s0]", k300.c_str());
  EXPECT_EQ(std::string(out), "[" + std::string(MSG_WORK_BUFFER - 1, 'x') + "]");
  msg_format(out, sizeof out, "[%0]", k300.c_str());  // a plain text is not converted
  EXPECT_EQ(std::string(out), "[" + k300 + "]");
}

TEST_F(MsgFormat, OutputIsCutAtSizeMinusOne) {
  char out[241];
  msg_format(out, sizeof out, k300.c_str());
  EXPECT_EQ(std::string(out), std::string(240, 'x'));
  char untouched[] = "keep";
  // With size 0 not even a terminator may be written, so the old text has to survive.
  msg_format(untouched, 0, "abc");
  EXPECT_STREQ(untouched, "keep");
}

TEST_F(MsgFormat, TextBlocksThroughChAndId) {
  MmHandle h = val_text_new("Nom");
  char out[64];
  // Both places read argument 0, so one handle serves twice and formatting must leave the block
  // alive; the test releases it itself.
  msg_format(out, sizeof out, "%ch0/%<U>id0", h);
  EXPECT_STREQ(out, "Nom/NOM");
  mm_release(h, 0);
}

TEST_F(MsgFormat, WithoutTheDatabaseAValueCannotBeConverted) {
  msg_bd_value_text_hook = saved_;
  char out[64];
  EXPECT_EQ(err_catch([&] { msg_format(out, sizeof out, "^0", &kEleve); }), VAL_ERR_NO_TO_TEXT);
  EXPECT_STREQ(out, "");
}

// Arguments are typed: an address of a number is no argument (it once stood for the number).
static_assert(!std::is_constructible_v<MsgArg, const uint16_t*>);
static_assert(!std::is_constructible_v<MsgArg, int64_t>);
// A pointer converts implicitly to bool, so a plain bool constructor would let number addresses
// in. This line and the first assertion together demand that bool is taken and such a pointer is
// not.
static_assert(std::is_constructible_v<MsgArg, bool>);

TEST_F(MsgFormat, AtMostTenArguments) {
  // Eleven texts raise while the list is being built, before any formatting. Ten are the limit,
  // reached by the single digits 0 to 9.
  EXPECT_EQ(err_catch([] { MsgArgList l{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}; }),
            MSG_ERR_TEMPLATE);
  char out[64];
  msg_format(out, sizeof out, "%9%0", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j");
  EXPECT_STREQ(out, "ja");
}

}  // namespace
