// Token texts: both tables, the byte strings a parameter file stores, the
// bytes an export writes, the limit of a length byte, and the matcher that
// reads headers back whatever the length of their count and date.
#include <gtest/gtest.h>

#include <string>

#include "tests/transfer/trf_fixture.h"
#include "transfer/trf_token.h"

namespace trf_test {
namespace {

using Tokens = TransferTest;

TEST_F(Tokens, TextsTurnIntoBytesAndBackThroughTheirTable) {
  struct Case {
    const char* text;
    uint16_t list;
    std::string bytes;
    const char* back;  // the text the bytes read back as
  } cases[] = {
      {"<Tab><Tab>x", TRF_LIST_SEPARATOR_TABLE, "\t\tx", "<Tab><Tab>x"},
      {"<tab>", TRF_LIST_SEPARATOR_TABLE, "<tab>", "<tab>"},                   // names are case-exact
      {"<Null>", TRF_LIST_SEPARATOR_TABLE, std::string(1, '\0'), "<Null>"},
      {"<US>", TRF_LIST_SEPARATOR_TABLE, "\x1f", "<US>"},
      {"<Date>", TRF_LIST_SEPARATOR_TABLE, "<Date>", "<Date>"},                // a header name only
      {"<Date>", TRF_LIST_HEADER_TABLE, "\x1f", "<Date>"},
      {"a<b", TRF_LIST_SEPARATOR_TABLE, "a<b", "a<b"},                         // unclosed bracket
      {"<<Tab>", TRF_LIST_SEPARATOR_TABLE, "<\t", "<<Tab>"},
      {"\xe9<Carriage Return><LF>", TRF_LIST_SEPARATOR_TABLE, "\xe9\r\n", "\xe9<Carriage Return><LF>"},
  };
  for (const Case& c : cases) {
    const TrfTokenTable& table = trf_token_table(c.list);
    EXPECT_EQ(trf_tokens_to_bytes(c.text, table), c.bytes) << c.text;
    EXPECT_EQ(trf_bytes_to_tokens(c.bytes, table), c.back) << c.text;
  }
}

TEST_F(Tokens, ExpansionCountsPadsToSixAndLeavesNullOut) {
  struct Case {
    const char* text;
    int64_t count;
    std::string out;
  } cases[] = {
      {"<Number of Occurrences>", 0, "0     "},
      {"<Number of Occurrences>", 1234567, "1234567"},
      {"n=<Number of Occurrences>;", 42, "n=42    ;"},
      {"a<Null>b", -1, "ab"},
      {"<Tab>", -1, "\t"},
      {"<Date>", 0, "2026-03-04 05:06:07"},
  };
  for (const Case& c : cases) EXPECT_EQ(trf_expand_tokens(c.text, c.count), c.out) << c.text;
  // A width kept from a larger count pads a smaller one to the same length.
  EXPECT_EQ(trf_expand_tokens("<Number of Occurrences>", 5, trf_count_width(1234567)), "5      ");
}

TEST_F(Tokens, ATextStandingForMoreThan254BytesIsRefusedNotWrapped) {
  std::string long_text(250, 'x');
  EXPECT_EQ(err_catch([&] { trf_tokens_to_bytes(long_text + "<Tab><Tab><Tab><Tab>", trf_token_table(2020)); }), 0);
  EXPECT_EQ(err_catch([&] { trf_tokens_to_bytes(long_text + "<Tab><Tab><Tab><Tab><Tab>", trf_token_table(2020)); }),
            TRF_ERR_TOKEN_TOO_LONG);
  std::string dates;
  for (int i = 0; i < 14; ++i) dates += "<Date>";  // 84 characters, 266 bytes
  EXPECT_EQ(err_catch([&] { trf_expand_tokens(dates, 0); }), TRF_ERR_TOKEN_TOO_LONG);
}

TEST_F(Tokens, HeadersAreMatchedWhateverTheLengthOfTheirCountAndDate) {
  struct Case {
    const char* header;
    std::string data;
    int64_t length;  // of the header at the start of the data, -1 none
  } cases[] = {
      {"H <Number of Occurrences>|", "H 12    |rest", 9},
      {"H <Number of Occurrences>|", "H 1234567|rest", 10},
      {"H <Number of Occurrences>|", "H     |rest", -1},
      {"<Date>;", "2026-03-04 05:06:07;x", 20},
      {"<Date>;", "2026-3-4 5:06:07;x", 17},                  // another length than today's
      {"<Date>;", "04/03/2026 05:06:07;x", -1},            // another shape
      {"<Number of Occurrences> <Date>", "7      2026-03-04 05:06:07", 26},
      {"", "anything", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(trf_pattern_match(c.header, c.data.data(), c.data.size()), c.length) << c.header << " / " << c.data;
  std::string field = "ABC12     END";
  EXPECT_EQ(trf_pattern_suffix("<Number of Occurrences>END", field.data(), field.size()), 4);
  EXPECT_EQ(trf_pattern_suffix("END!", field.data(), field.size()), -1);
}

}  // namespace
}  // namespace trf_test
