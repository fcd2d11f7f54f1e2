// The row move of ordered lists: the moved row takes the middle of its new
// neighbours, or the list is renumbered, without ever wrapping 16 bits.
#include <gtest/gtest.h>

#include "foundation/err.h"
#include "screens/ecran.h"
#include "screens/ecran_api.h"

namespace {

TEST(RowMove, TheMovedRowTakesTheMiddleOrTheListIsRenumbered) {
  const std::vector<uint16_t> tens = {10, 20, 30, 40, 50, 60};
  struct Case {
    const char* what;
    std::vector<uint16_t> values;
    uint32_t source, target;
    uint16_t found, value;
  } cases[] = {
      {"up onto row 2: between 20 and 30", tens, 5, 2, 1, 25},
      {"down onto the last row: its value plus 10", tens, 1, 5, 1, 70},
      {"up onto the first row: between 0 and 10", tens, 3, 0, 1, 5},
      {"no room between 20 and 21", {10, 20, 21, 30}, 3, 2, 0, 0},
      {"no room below a first row of 1", {1, 2, 3}, 2, 0, 0, 0},
      // In 16 bits 65535 + 20 would wrap to 19 and give 32777.
      {"down onto a last row of 65535: no room, no wrap", {65530, 65534, 65535}, 0, 2, 0, 0},
      {"down between 65534 and 65535", {65530, 65534, 65535}, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    uint16_t v = 0;
    EXPECT_EQ(ecran_row_move_value(c.values, c.source, c.target, &v), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(v, c.value) << c.what;
    }
  }
}

TEST(RowMove, RenumberingPutsTheMovedRowAtTheTargetPlaceAndNeverOverflows) {
  EXPECT_EQ(ecran_row_renumber(4, 3, 2), (std::vector<uint16_t>{10, 20, 40, 30}));
  EXPECT_EQ(ecran_row_renumber(4, 0, 3), (std::vector<uint16_t>{40, 10, 20, 30}));
  std::vector<uint16_t> big = ecran_row_renumber(10000, 0, 9999);
  EXPECT_EQ(big[1], 6);  // the widest step that fits: 65535 / 10000
  EXPECT_EQ(big[0], 60000) << "the moved row last, within 16 bits";
  EXPECT_EQ(err_catch([] { ecran_row_renumber(65535, 0, 1); }), ECRAN_ERR_TABLES);
}

}  // namespace
