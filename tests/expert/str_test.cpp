// The string toolkit: fitting, joining, trimming, searching and splitting
// names, articles before a name, the pool's purge threshold, and the
// banner's placement.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "expert/exp.h"
#include "expert/exp_dialog.h"
#include "expert/exp_str.h"
#include "objectdb/op.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// Feeds literal inputs to the string helpers and compares the results with fixed texts. The plain
// tests call pure helpers and need no model. The Articles tests call start_model first, because
// the program's texts, the pool and the object database are then in use. The language set by
// exp_set_language and the pool count are program-wide, so a test has to set or measure them
// before relying on them.
TEST(Strings, FitPadsOrCutsToTheWidth) {
  // The three dots count towards the width: at width 8, five letters remain before them, and at
  // width 3 the dots take up the whole result. A text that fits exactly is left as it is.
  struct {
    const char* text;
    uint32_t width;
    const char* fitted;
  } cases[] = {{"abcdefghij", 10, "abcdefghij"}, {"abcdefghij", 8, "abcde..."}, {"abc", 5, "abc  "},
               {"", 3, "   "},                    {"abcdef", 3, "..."},         {"abcd", 0, ""}};
  for (const auto& c : cases) EXPECT_EQ(exp_str_fit(c.text, c.width), c.fitted) << c.text << " " << c.width;
}

TEST(Strings, JoinTrimPadAndCut) {
  // An empty second part suppresses the blank as well, so no trailing blank appears.
  EXPECT_EQ(exp_str_join("first", "", true), "first");
  EXPECT_EQ(exp_str_join("first", "second", true), "first second");
  EXPECT_EQ(exp_str_join("first", "second", false), "firstsecond");
  // Besides trimming both ends, tab included, this reduces an inner run of blanks to one.
  EXPECT_EQ(exp_str_trimmed_copy("  two   words \t "), "two words");
  EXPECT_EQ(exp_str_pad(true, "x", true), " x ");
  EXPECT_EQ(exp_str_pad(false, "x", true), "x ");
  EXPECT_EQ(exp_str_mid("abcdef", 2, 3), "cde");
  EXPECT_EQ(exp_str_left("abcdef", 2), "ab");
  EXPECT_EQ(exp_str_right("abcdef", 2), "ef");
  // Position 1 and length 2 take out "bc". The replacement may be longer than the span or empty.
  EXPECT_EQ(exp_str_replace_span("abcdef", 1, 2, "XY Z"), "aXY Zdef");
  EXPECT_EQ(exp_str_replace_span("abcdef", 1, 2, ""), "adef");
  EXPECT_EQ(exp_blank_count("one two three"), 2);
}

TEST(Strings, FindAndPositionIgnoreCaseAndPositionIgnoresAccents) {
  // The text sought comes first and positions count from zero: "Customer" fills 0 to 7 and the
  // blank is 8.
  EXPECT_EQ(exp_str_find("name", "Customer NAME"), 9);
  EXPECT_EQ(exp_str_find("x", "Customer"), EXP_NOT_FOUND);
  EXPECT_EQ(exp_str_position("ete", "Un \xC9T\xC9 chaud"), 3);
  EXPECT_EQ(exp_str_find("ete", "Un \xC9T\xC9 chaud"), EXP_NOT_FOUND);
}

TEST(Strings, ANameSplitsIntoItsTextAndItsQualifier) {
  // The outermost matching pair delimits the qualifier, so "b (c) d" keeps its inner pair. Both
  // results lose surplus blanks, and the text before and after the pair is joined with one blank.
  // A part left empty is reported as absent, not as "".
  struct {
    const char* name;
    const char* text;       // null: none
    const char* qualifier;  // null: none
  } cases[] = {
      {"Customer", "Customer", nullptr},
      {"Customer (main)", "Customer", "main"},
      {"Date ( of  birth ) first", "Date first", "of birth"},
      {"a (b (c) d) e", "a e", "b (c) d"},
      {"x ) y ( z", "x ) y ( z", nullptr},
      {"(only)", nullptr, "only"},
      {"empty ()", "empty", nullptr},
  };
  for (const auto& c : cases) {
    ExpSplitName s = exp_split_parenthesised_name(c.name);
    EXPECT_EQ(s.text.has_value(), c.text != nullptr) << c.name;
    // Both sides must exist before the optional is read; a mismatch was already reported above.
    if (c.text && s.text) {
      EXPECT_EQ(*s.text, c.text) << c.name;
    }
    EXPECT_EQ(s.qualifier.has_value(), c.qualifier != nullptr) << c.name;
    if (c.qualifier && s.qualifier) {
      EXPECT_EQ(*s.qualifier, c.qualifier) << c.name;
    }
  }
}

TEST(Banner, ATextWiderThanItsControlStartsAtTheLeftEdge) {
  // The control is 4000 wide and 400 high. Centring gives x = 1000 + (4000 - 2000) / 2 and y =
  // 2000 + (400 - 300) / 2, to which the last argument is added.
  GeoRect control{1000, 2000, 5000, 2400};
  GeoPoint centred = exp_banner_origin(control, 2000, 300, 250);
  EXPECT_EQ(centred.x, 2000);
  EXPECT_EQ(centred.y, 2050 + 250);
  // Plain centring would give x = 0 and y = 1900 + 250; both offsets are held at the control's own
  // edge instead.
  GeoPoint wide = exp_banner_origin(control, 6000, 600, 250);
  EXPECT_EQ(wide.x, 1000);
  EXPECT_EQ(wide.y, 2000 + 250) << "never below the bottom edge";
}

class Articles : public ExpertProgram {};

TEST_F(Articles, TheArticleFollowsTheNamesFirstLetterAndTheLanguage) {
  start_model();
  struct {
    uint16_t language;
    // The accented literal is split in two because c is a hexadecimal digit and would otherwise be
    // read as part of the escape.
    const char* name;
    uint16_t kind;
    const char* article;
  } cases[] = {
      {2, "hour", 1, "an"},       {2, "Order", 1, "an"},  {2, "car", 1, "a"},   {2, "\xC9" "cole", 1, "an"},
      {2, "car", 2, "of "},       {2, "Order", 2, "of "}, {2, "car", 3, "to"},
  };
  for (const auto& c : cases) {
    exp_set_language(c.language);
    EXPECT_STREQ(exp_article(c.name, c.kind), c.article) << c.name << " " << c.kind;
  }
}

TEST_F(Articles, TheLanguageChoosesTheTextsOfEveryList) {
  start_model();
  struct {
    uint16_t list, item;
    const char *english, *french;
  } cases[] = {
      {20350, 15, "ENTITY ANALYSIS", "ANALYSE DES ENTIT\xC9S"},
      {20350, 21, "VERIFY.TXT", "VERIFY.TXT"},
      {25531, 17, "Help", "Aide"},
      {25916, 7, "identifier", "identifiant"},
      {25950, 3, "A relationship attribute cannot be identifier.", "Un attribut d'association ne peut pas \xEAtre identifiant."},
  };
  for (const auto& c : cases) {
    exp_set_language(2);
    EXPECT_EQ(exp_list_text(c.list, c.item), c.english) << c.list << " " << c.item;
    exp_set_language(1);
    EXPECT_EQ(exp_list_text(c.list, c.item), c.french) << c.list << " " << c.item;
  }
  // The loop ends in language 1.
  exp_set_language(2);
}

TEST_F(Articles, AQuestionIsFormattedWholeHoweverLongItsArguments) {
  start_model();  // the line end comes with the program's texts
  std::string long_name(600, 'n');
  std::string text = exp_question_text("QUESTION$nIs \"%0\" part of \"%1\"?", {long_name.c_str(), "Order"});
  EXPECT_EQ(text, "QUESTION\r\nIs \"" + long_name + "\" part of \"Order\"?");
}

TEST_F(Articles, ThePoolIsEmptiedFromFiftyTextsOn) {
  start_model();
  // This purge empties nothing when fewer than the threshold are pooled, so the starting count is
  // checked against the threshold, not against zero.
  exp_pool_purge();
  uint32_t start = exp_pool_count();
  ASSERT_LT(start, EXP_POOL_PURGE_AT);
  while (exp_pool_count() < EXP_POOL_PURGE_AT - 1) exp_pool_text("t");
  exp_pool_purge();
  EXPECT_EQ(exp_pool_count(), EXP_POOL_PURGE_AT - 1) << "49 texts stay";
  exp_pool_text("t");
  exp_pool_purge();
  EXPECT_EQ(exp_pool_count(), 0u);
}

TEST_F(Articles, ANoticeMergesIntoTheTargetsUnlessEqualOrTooLong) {
  start_model();
  const MetaAttributeRecord* notice = bd_class_attr_by_name(exp_schema.c_attribut, "notice");
  Node e = entity("E");
  BdObjectKey source = attribute(e, "Source"), target = attribute(e, "Target");
  // 31990 characters, the line end and the ten of the source would make 32002, which the merge
  // refuses, leaving the target as it was.
  const std::string long_text(31990, 'x');
  struct {
    const char* what;
    std::string source, target;  // empty: null
    uint16_t written;
    std::string merged;
  } cases[] = {
      {"into an empty target", "from source", "", 1, "from source"},
      {"equal texts", "same", "same", 0, "same"},
      {"different texts", "second", "first", 1, "first\r\nsecond"},
      {"too long together", "0123456789", long_text, 0, long_text},
      {"an empty source", "", "kept", 0, "kept"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(in_transaction([&] {
                // Both attributes are reused by every case, so both are overwritten first, with a
                // null where the case has an empty text.
                for (const auto& [object, text] : {std::pair{&source, &c.source}, std::pair{&target, &c.target}}) {
                  BdValueRoom v{};
                  if (text->empty()) {
                    v.null = 1;
                    // A null value still carries the type code of the attribute it is written to.
                    v.type = notice->type()->code();
                  } else {
                    v = exp_text_value(notice, text->c_str());
                  }
                  bd_op(bd_modifier, object, notice, static_cast<BdValue*>(&v));
                }
              }),
              0);
    uint16_t written = 0;
    ASSERT_EQ(in_transaction([&] { written = exp_merge_notice(&source, &target, notice); }), 0) << c.what;
    EXPECT_EQ(written, c.written) << c.what;
    EXPECT_EQ(exp_text(&target, notice), c.merged) << c.what;
  }
}

}  // namespace
}  // namespace exp_test
