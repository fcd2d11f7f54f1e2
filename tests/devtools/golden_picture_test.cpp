// The roads' comparison with their goldens catches the smallest fault a
// step can show: each case erases one mark from a real golden of the roads
// (a connectivity label, an identifier's underline, the project's name on
// the report's page), and the damaged picture must fail at the tolerance
// the roads use.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/shell/sdl/golden_picture.h"

namespace {

using shell_test::kMaxDiffering;

constexpr uint32_t kWhite = 0xFFFFFF;  // the drawing's and the page's background

struct Mark {
  const char* golden;
  const char* what;
  int left, top, right, bottom;  // the mark's box, right and bottom excluded
};

TEST(GoldenPicture, APictureMissingOneMarkFailsAtTheRoadsTolerance) {
  for (const Mark& m : {Mark{"road_named.png", "the connectivity label 1,N", 330, 472, 347, 486},
                        Mark{"road_named.png", "the underline of Customer identifier", 146, 262, 250, 263},
                        Mark{"road_report.png", "the project's name Project1", 113, 62, 140, 73}}) {
    std::vector<uint32_t> golden;
    int width = 0, height = 0;
    std::string path = std::string(QUILL_TEST_DATA) + "/sdl/golden/" + m.golden;
    ASSERT_TRUE(shell_test::load_png(path, &golden, &width, &height)) << path;
    ASSERT_LE(m.right, width);
    ASSERT_LE(m.bottom, height);
    EXPECT_EQ(shell_test::pixels_off(golden, golden), 0u);
    std::vector<uint32_t> erased = golden;
    size_t ink = 0;
    for (int y = m.top; y < m.bottom; ++y)
      for (int x = m.left; x < m.right; ++x) {
        uint32_t& p = erased[static_cast<size_t>(y) * width + x];
        ink += p != kWhite;
        p = kWhite;
      }
    ASSERT_GT(ink, 0u) << m.golden << " shows " << m.what << " elsewhere";
    EXPECT_GT(shell_test::pixels_off(golden, erased), kMaxDiffering) << m.golden << " without " << m.what;
  }
}

}  // namespace
