// The export writer: a fixture model as one file and as one file per
// concept, fixed-length fields, a Cancel half-way, headers whose counts
// outgrow six digits, and the conversion of positions.
#include <gtest/gtest.h>

#include <string>

#include "tests/transfer/trf_model.h"
#include "transfer/trf_export.h"
#include "transfer/trf_token.h"

namespace trf_test {
namespace {

using Export = ModelTest;

TEST_F(Export, OneFileHoldsEveryConceptBetweenTheFileHeaderAndFooter) {
  TrfParameters r = small_record();
  r.file_header = "FILE <Number of Occurrences> <Date><Carriage Return><LF>";
  r.file_footer = "<Carriage Return><LF>END";
  r.record_separator = "<Carriage Return><LF>";
  r.contents[0].header = "[<Number of Occurrences>]";
  EXPECT_EQ(trf_export_write(&r, path("out.txt").c_str()), 7u);  // a project, two names, two entities, two words
  expect_golden("single.txt", keys_numbered(read_file(path("out.txt"))));
}

TEST_F(Export, AFilePerConceptIsNamedByItsExtensionAndHasNoConceptSeparator) {
  TrfParameters r = small_record();
  r.single_file = 0;
  r.file_header = "<Number of Occurrences>|";
  r.record_separator = "<Carriage Return><LF>";
  trf_export_write(&r, path("DATA").c_str());
  const char* extensions[] = {"PRJ", "ER", "ENT", "MOT", nullptr};
  expect_golden("per_concept.txt", keys_numbered(files("DATA", extensions)));
  EXPECT_TRUE(read_file(path("DATA")).empty());
  EXPECT_EQ(trf_concept_file_name("OUT.TXT", "ENT"), "OUT.ENT");
}

TEST_F(Export, AnExtensionNamingAnotherFolderIsRefusedNotFollowed) {
  TrfParameters r = small_record();
  r.single_file = 0;
  for (TrfConceptEntry& c : r.contents) c.extension = "x/../../escaped";
  EXPECT_EQ(err_catch([&] { trf_export_write(&r, path("DATA").c_str()); }), FILE_ERR_IO);
  EXPECT_EQ(trf_abort, 1);
  EXPECT_TRUE(read_file(path("../escaped")).empty());
}

TEST_F(Export, FixedLengthCutsPrefixValueAndSuffixAndPadsWithBlanks) {
  TrfParameters r = small_record();
  r.fixed_length = 1;
  for (TrfConceptEntry& c : r.contents) c.transferred = !std::strcmp(c.cls->name(), "ent_ass");
  TrfConceptEntry* er = nullptr;
  for (TrfConceptEntry& c : r.contents) er = c.transferred ? &c : er;
  ASSERT_TRUE(er);
  for (TrfDescriptorEntry& d : er->descriptors) {
    d.transferred = !std::strcmp(d.attribute->name(), "nom") || !std::strcmp(d.attribute->name(), "notice");
    d.length = 5;
    d.prefix = "(";
    d.suffix = ")";
  }
  trf_export_write(&r, path("fixed.txt").c_str());
  // "Client" gives "(Clie", "Order" "(Orde"; the comment of Order is null:
  // its prefix and suffix are kept, and start and end of text stay outside.
  std::string out = read_file(path("fixed.txt"));
  EXPECT_EQ(out, "(Clie\t\x02(Buys\x03\r(Orde\t\x02()   \x03");
}

TEST_F(Export, CancelLeavesTheConceptHeaderAtZeroWithoutFooterAndStillEndsTheFile) {
  TrfParameters r = small_record();
  r.file_header = "<Number of Occurrences>|";
  r.file_footer = "|<Number of Occurrences>";
  for (TrfConceptEntry& c : r.contents) {
    c.header = "{<Number of Occurrences>";
    c.footer = "}";
  }
  trf_progress_hook = [](const char* shown, uint32_t count) {
    if (!std::strcmp(shown, "entity") && count == 0) trf_abort = trf_user_cancel = 1;
  };
  trf_export_write(&r, path("cancel.txt").c_str());
  expect_golden("cancel.txt", keys_numbered(read_file(path("cancel.txt"))));
  std::string out = read_file(path("cancel.txt"));
  EXPECT_EQ(out.substr(0, 7), "1     |");   // the total so far: the project
  EXPECT_EQ(out.substr(out.size() - 15), "\x1c{0     |1     ");
}

TEST_F(Export, AHeaderRewrittenWithALongerCountNeverRunsIntoWhatFollows) {
  // Counted first, a header is as wide as its largest count from the start.
  TrfParameters r = small_record();
  std::string before = trf_expand_tokens("<Number of Occurrences>|", 0, trf_count_width(1234567));
  std::string after = trf_expand_tokens("<Number of Occurrences>|", 1234567, trf_count_width(1234567));
  EXPECT_EQ(before.size(), after.size());
  EXPECT_EQ(before, "0      |");
  // And a date is taken once: a header and its rewrite carry the same one.
  r.file_header = "<Date>|<Number of Occurrences>|";
  trf_export_write(&r, path("dated.txt").c_str());
  EXPECT_EQ(read_file(path("dated.txt")).substr(0, 27), "2026-03-04 05:06:07|7     |");
}

TEST_F(Export, PositionsConvertToTheirUnitAndBack) {
  TrfParameters r = defaults();
  struct Case {
    uint16_t unit;
    double ratio;
    int32_t world;
    float shown;
    int32_t back;
  } cases[] = {
      {TRF_UNIT_PIXEL, 30, 1000, 30, 1000},
      {TRF_UNIT_PIXEL, 30, 1017, 31, 1033},  // rounded to whole pixels
      {TRF_UNIT_PIXEL, 0, 2500, 3, 3000},    // a ratio of 0 counts as 1
      {TRF_UNIT_CM, 30, 2500, 2.5f, 2500},
      {TRF_UNIT_INCH, 30, 2540, 1, 2540},
      // A unit that carries the coordinate comes back to it, whichever
      // side of the whole number the real falls on.
      {TRF_UNIT_CM, 30, -6403, -6.403f, -6403},
      {TRF_UNIT_CM, 30, 12345, 12.345f, 12345},
      {TRF_UNIT_INCH, 30, 1000, 0.3937008f, 1000},
  };
  for (const Case& c : cases) {
    r.position_unit = c.unit;
    r.ratio_x = c.ratio;
    EXPECT_FLOAT_EQ(trf_coord_to_unit(&r, c.world, false), c.shown) << c.world;
    EXPECT_EQ(trf_unit_to_coord(&r, c.shown, false), c.back) << c.world;
  }
  EXPECT_EQ(r.ratio_x, 30);
  r.position_unit = TRF_UNIT_PIXEL;
  r.ratio_x = 0.001;
  EXPECT_EQ(trf_unit_to_coord(&r, 1e12, false), INT32_MAX);
}

}  // namespace
}  // namespace trf_test
