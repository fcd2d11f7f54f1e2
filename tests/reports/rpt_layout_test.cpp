// The arithmetic of the body: fitting table columns into the printable
// width, and cutting comment texts into segments and chunks.
#include <gtest/gtest.h>

#include "reports/rpt_body.h"

namespace {

TEST(ColumnFitting, NarrowColumnsKeepTheirWidthAndWideOnesShareTheRest) {
  struct Case {
    const char* what;
    std::vector<int32_t> natural;
    int32_t printable;
    std::vector<int32_t> width;
    std::vector<bool> printed;
  } cases[] = {
      {"four narrow, two wide on 16000", {1000, 1000, 1000, 1000, 20000, 20000}, 16000,
       {1000, 1000, 1000, 1000, 4750, 4750}, {true, true, true, true, true, true}},
      {"all fit", {1000, 2000}, 16000, {1000, 2000}, {true, true}},
      {"one column wider than the page", {30000}, 16000, {16000}, {true}},
      // 500 per column at least: the third column's right edge passes the margin.
      {"the minimum share pushes columns out", {900, 900, 900}, 1000, {500, 500, 500}, {true, false, false}},
  };
  for (const Case& c : cases) {
    RptFittedColumns f = rpt_fit_columns(c.natural, 100, c.printable);
    EXPECT_EQ(f.width, c.width) << c.what;
    EXPECT_EQ(f.printed, c.printed) << c.what;
    int32_t x = 100;
    for (size_t i = 0; i < f.x.size(); ++i) {
      EXPECT_EQ(f.x[i], x) << c.what << " column " << i;
      x += f.width[i] + 500;
    }
  }
}

TEST(CommentText, SegmentsAreCutAtLineEndsAndChunksAtTheLastBlank) {
  EXPECT_EQ(rpt_text_segments("a\r\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(rpt_text_segments(""), (std::vector<std::string>{""}));
  struct Case {
    const char* segment;
    uint16_t width;
    bool cut;
    std::vector<std::string> chunks;
  } cases[] = {
      {"abc def ghi", 5, true, {"abc ", "def ", "ghi"}},
      {"abc def ghi", 5, false, {"abc def ghi"}},
      {"abcdefghij", 4, true, {"abcd", "efgh", "ij"}},
      {"abcde fgh", 5, true, {"abcde ", "fgh"}},  // a blank right at the width stays with the chunk
      {"short", 80, true, {"short"}},
      {"no width", 0, true, {"no width"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rpt_text_chunks(c.segment, c.width, c.cut), c.chunks) << c.segment << " / " << c.width;
}

}  // namespace
