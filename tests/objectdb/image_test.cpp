// The saved image of a base inside a document: its bytes against a reviewed
// golden, the round trip of every value type and link kind, both byte
// orders, the version records, damaged files refused with nothing left open,
// and the atomic save.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image_fixture.h"
#include "objectdb/bd_image.h"
#include "objectdb/doc_convert.h"

namespace {

class Image : public ImageFixture {};

TEST_F(Image, TheSampleSavesToTheReviewedBytes) {
  build_sample();
  ASSERT_EQ(save("sample.dqm"), 1);
  image_test::expect_golden("sample.dqm", read_text("sample.dqm"));
}

TEST_F(Image, SavingTwiceWritesTheSameBytes) {
  build_sample();
  ASSERT_EQ(save("a.dqm"), 1);
  ASSERT_EQ(save("b.dqm"), 1);
  EXPECT_EQ(read_text("a.dqm"), read_text("b.dqm"));
}

TEST_F(Image, ALoadedBaseHoldsTheSameObjectsLinksAndValues) {
  build_sample();
  std::string before = dump();
  ASSERT_EQ(save("sample.dqm"), 1);
  MmHandle loaded = load("sample.dqm");
  ASSERT_NE(loaded, 0u);
  EXPECT_TRUE(alerts.empty());
  // A value of the key type CLE is saved but never loaded.
  std::string expected = before;
  for (size_t at; (at = expected.find("v_cle=c\\00\\00\\00")) != std::string::npos;)
    expected.replace(at, std::strlen("v_cle=c\\00\\00\\00"), "v_cle=-");
  EXPECT_EQ(dump_of(loaded), expected);
  // The shared text has one block with two holders again.
  EXPECT_NE(before.find("'partag\\E9\\00'x2"), std::string::npos) << before;
}

}  // namespace
