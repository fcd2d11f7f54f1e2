// Header and footer templates: the display names, encoding and decoding
// both ways, and the parts a page header cuts a code into.
#include <gtest/gtest.h>

#include "reports/rpt_template.h"
#include "tests/reports/rpt_fixture.h"

namespace {

using rpt_test::ReportDesk;

class Templates : public ReportDesk {
 protected:
  void SetUp() override {
    ReportDesk::SetUp();
    // The names are made inside run, after the base fixture is ready, and the tests pass this same
    // list to both encode and decode.
    run([this] { names = rpt_template_names(); });
  }
  std::vector<std::string> names;
};

TEST_F(Templates, TheNamesAreMadeForTheModel) {
  // An assertion that stops the test, since the checks below index up to names[9].
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names[0], "<Center>");
  EXPECT_EQ(names[4], "<Model Name>");
  EXPECT_EQ(names[5], "<Version Number>") << "the first form of an item";
  EXPECT_EQ(names[9], "<Page Number>");
}

TEST_F(Templates, DisplayAndCodeConvertBothWays) {
  // In a code, literal text stands in quotes and an item is a bare letter. A quote within the text
  // is doubled, so a code for text ending in "all" closes with three quotes: two for the character
  // and one for the end.
  struct Case {
    std::string display, code;
  } cases[] = {
      {"Page <Page Number> of \"all\"", "\"Page \"p\" of \"\"all\"\"\""},
      {"<Center><Report Type>", "cr"},
      {"<Left Justified><Model Name><Right Justified><Page Number>", "<m>p"},
      {"<Date>, <Time>", "d\", \"h"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rpt_template_encode(c.display, names), c.code) << c.display;
    EXPECT_EQ(rpt_template_decode(c.code, names), c.display) << c.code;
  }
  // Decoding drops x and q, whereas rpt_template_next_part below keeps such a letter as text.
  EXPECT_EQ(rpt_template_decode("pxq", names), "<Page Number>") << "letters outside the table give nothing";
}

TEST_F(Templates, ACodeIsCutIntoPartsAtEachAlignmentLetter) {
  RptTemplateValues v;
  v.model_name = "Orders";
  v.page = 12;
  v.concept_caption = "Entity";
  struct Case {
    std::string code;
    std::vector<std::pair<char, std::string>> parts;
  } cases[] = {
      {"<m>p", {{'<', "Orders"}, {'>', "12"}}},
      {"\"Page \"p", {{'<', "Page 12"}}},  // no alignment letter: left
      {"cr", {{'c', "Entity"}}},
      {"x\"a\"", {{'<', "xa"}}},           // a letter outside the table stands for itself
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<char, std::string>> parts;
    // The position is carried from call to call and must start at 0. For <m>p the first call gives
    // the left part Orders, the second the right part 12, and the third returns false.
    size_t at = 0;
    char alignment = 0;
    std::string text;
    while (rpt_template_next_part(c.code, &at, v, &alignment, &text)) parts.emplace_back(alignment, text);
    EXPECT_EQ(parts, c.parts) << c.code;
  }
}

}  // namespace
