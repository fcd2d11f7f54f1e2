// The box behaviour: which handle a press finds, in its fixed order; the
// redraw margin at each zoom; surfaces kept inside the drawing; snapping.

#include <gtest/gtest.h>

#include "diagram/diag_grid.h"
#include "diagram/rg_box.h"
#include "shell/mdoc_view.h"

namespace {

// One press on one box, with the answer it must give. The table is walked by a single loop, so a
// new case needs only a new row.
struct HandleCase {
  const char* what;
  // Order is x1, y1, x2, y2 with y growing upwards: y1 is the bottom edge and y2 the top.
  GeoRect box;
  GeoPoint point;
  int16_t found;  // 0: no handle
  // RG_EDGE_ bits, two for a corner and one for a middle. Not compared when found is 0.
  int16_t edges;
};

// Tolerance 67 and a pixel of 27: every handle box is 161 wide and high.
const HandleCase kHandles[] = {
    {"bottom-left corner", {0, 0, 4000, 3000}, {0, 0}, 1, RG_EDGE_LEFT | RG_EDGE_BOTTOM},
    {"top-right corner", {0, 0, 4000, 3000}, {3990, 2990}, 1, RG_EDGE_RIGHT | RG_EDGE_TOP},
    {"top-left corner", {0, 0, 4000, 3000}, {-67, 3000}, 1, RG_EDGE_LEFT | RG_EDGE_TOP},
    {"bottom-right corner", {0, 0, 4000, 3000}, {4000, -60}, 1, RG_EDGE_RIGHT | RG_EDGE_BOTTOM},
    {"right middle", {0, 0, 4000, 3000}, {4000, 1450}, 1, RG_EDGE_RIGHT},
    {"left middle", {0, 0, 4000, 3000}, {0, 1450}, 1, RG_EDGE_LEFT},
    {"top middle", {0, 0, 4000, 3000}, {1980, 2990}, 1, RG_EDGE_TOP},
    {"bottom middle", {0, 0, 4000, 3000}, {1980, 0}, 1, RG_EDGE_BOTTOM},
    {"inside, away from every handle", {0, 0, 4000, 3000}, {2000, 1500}, 0, 0},
    {"just beyond the corner's box", {0, 0, 4000, 3000}, {-68, -68}, 0, 0},
    // A narrow box: the top middle overlaps the top corners and wins.
    {"narrow box, top", {0, 0, 60, 3000}, {0, 2990}, 1, RG_EDGE_TOP},
    {"narrow box, bottom", {0, 0, 60, 3000}, {0, 0}, 1, RG_EDGE_BOTTOM},
};

// On a box 4000 wide the handles lie far apart, so their order cannot show. At 60 wide the
// 161-wide middle handle also covers x = 0, where a corner handle lies too, and the result shows
// that the middle is tried first.
TEST(BoxHandles, APressFindsTheFirstHandleInOrder) {
  for (const HandleCase& c : kHandles) {
    RgHandleMessage m{};
    m.code = RG_MSG_HANDLE_HIT;
    m.tolerance[0] = m.tolerance[1] = 67;
    m.point = c.point;
    // No edge mask equals -1, so a miss is seen to leave the field untouched.
    m.handle = -1;
    EXPECT_EQ(rg_box_handle_hit(c.box, RG_BOX_RECTANGLE, &m), c.found) << c.what;
    EXPECT_EQ(m.handle, c.found ? c.edges : -1) << c.what;
  }
}

TEST(BoxHandles, AFrameOnlyKindHasNoHandles) {
  RgHandleMessage m{};
  m.tolerance[0] = m.tolerance[1] = 67;
  m.point = GeoPoint{0, 0};
  // The same point hits a corner in the table above; the frame-only bit suppresses it even beside
  // the rectangle bit.
  EXPECT_EQ(rg_box_handle_hit(GeoRect{0, 0, 4000, 3000}, RG_BOX_FRAME_ONLY | RG_BOX_RECTANGLE, &m), 0);
}

TEST(Redraw, TheMarginGrowsAsTheViewShrinks) {
  struct {
    int32_t n, d, margin;
  } cases[] = {{1, 1, 54}, {2, 1, 108}, {4, 1, 216}, {6, 1, 324}, {1, 0, 54}};
  // The margin is 54 times n/d, so 6/1 gives 324. A zero denominator must not be divided by and
  // counts as 1/1.
  for (auto c : cases) {
    MdocView v{};
    v.zoom[0] = c.n;
    v.zoom[1] = c.d;
    EXPECT_EQ(rg_redraw_margin(&v), c.margin) << c.n << "/" << c.d;
  }
}

TEST(Surfaces, ASurfaceStaysInsideTheDrawingOrAnImportGrowsItByWholePages) {
  // Close to the int32_t maximum of 2147483647: adding two such coordinates in 32 bits would
  // overflow.
  constexpr int32_t kBig = 2000000000;
  struct {
    const char* what;
    GeoRect r;
    uint16_t importing;
    GeoRect fitted;
    bool grown;
    int32_t across, down;
  } cases[] = {
      {"inside", {1000, -3000, 4000, -1000}, 0, {1000, -3000, 4000, -1000}, false, 2, 2},
      {"partly right of it", {11000, -3000, 14000, -1000}, 0, {9000, -3000, 12000, -1000}, false, 2, 2},
      {"larger than it", {-500, -20000, 30000, 500}, 0, {0, -10000, 12000, 0}, false, 2, 2},
      {"import, right and below", {20000, -12000, 22000, -11000}, 1, {20000, -12000, 22000, -11000}, true, 4, 3},
      {"import, inside", {1000, -3000, 4000, -1000}, 1, {1000, -3000, 4000, -1000}, false, 2, 2},
      {"import, beyond the largest drawing", {kBig - 1000, -kBig, kBig, -kBig + 1000}, 1,
       {678000 - 1000, -515000, 678000, -515000 + 1000}, true, 113, 103},
  };
  // The drawing is 2 by 2 pages of 6000 by 5000, with y running from 0 down to -10000. Without an
  // import, 11000..14000 slides left by 2000 to 9000..12000 and keeps its width. With one, x2 =
  // 22000 needs 4 pages across and y1 = -12000 needs 3 down. Growth stops at 113 by 103 pages, or
  // 678000 by 515000, and the surface is then moved back inside.
  for (auto& c : cases) {
    MdocView v{};
    v.page_size[0] = 6000;
    v.page_size[1] = 5000;
    v.pages[0] = v.pages[1] = 2;
    v.extent = GeoRect{0, -10000, 12000, 0};
    // The rectangle is changed in place, so each case works on a copy.
    GeoRect r = c.r;
    int32_t pages[2] = {2, 2};
    EXPECT_EQ(rg_fit_surface(&v, &r, c.importing, pages), c.grown) << c.what;
    EXPECT_TRUE(geo_rect_equal(r, c.fitted)) << c.what << ": " << r.x1 << " " << r.y1 << " " << r.x2 << " " << r.y2;
    EXPECT_EQ(pages[0], c.across) << c.what;
    EXPECT_EQ(pages[1], c.down) << c.what;
  }
}

// Page size and extent are all zero here. The rectangle reaches left of and above the origin, so
// fitting it to that empty extent would show as a change.
TEST(Surfaces, ADrawingNotYetMeasuredLeavesTheSurfaceAsItIs) {
  MdocView v{};
  GeoRect r{-500, -3000, 4000, 200};
  int32_t pages[2] = {0, 0};
  EXPECT_FALSE(rg_fit_surface(&v, &r, 0, pages));
  EXPECT_TRUE(geo_rect_equal(r, GeoRect{-500, -3000, 4000, 200}));
}

// The limit follows measure, not a fixed page count: 31 pages of 21590 make 669290 and 18 of 27940
// make 502920, while the smaller pages above allow 113 by 103.
TEST(Surfaces, TheLargestDrawingOfLetterPagesIs31AcrossAnd18Down) {
  MdocView v{};
  v.page_size[0] = 21590;
  v.page_size[1] = 27940;
  v.pages[0] = v.pages[1] = 1;
  v.extent = GeoRect{0, -27940, 21590, 0};
  GeoRect r{0, -2000000000, 2000000000, 0};
  int32_t pages[2] = {1, 1};
  EXPECT_TRUE(rg_fit_surface(&v, &r, 1, pages));
  EXPECT_EQ(pages[0], 31);
  EXPECT_EQ(pages[1], 18);
}

// The corner is x1 and y2, and the other two sides move by the same amounts. An exact half goes
// away from zero: x1 = 1500 becomes 2000 and y2 = -500 becomes -1000. Spacings of 0 and -5 act as
// 500, and 100000 as 60000.
TEST(Grid, ARectangleSnapsByItsTopLeftCornerAndKeepsItsSize) {
  struct {
    int32_t gx, gy;
    GeoRect r, snapped;
  } cases[] = {
      {1000, 1000, {1499, -4000, 2499, -2501}, {1000, -4499, 2000, -3000}},
      {1000, 1000, {1500, -1000, 1600, -500}, {2000, -1500, 2100, -1000}},
      {1000, 1000, {0, -700, 300, 0}, {0, -700, 300, 0}},
      {2000, 500, {2999, -900, 3999, -300}, {2000, -1100, 3000, -500}},
      // Spacings outside the limits count as the nearest limit.
      {0, -5, {260, -900, 460, -260}, {500, -1140, 700, -500}},
      {100000, 100000, {31000, -40000, 32000, -39000}, {60000, -61000, 61000, -60000}},
  };
  for (auto& c : cases) {
    GeoRect r = c.r;
    diag_snap_rect(c.gx, c.gy, &r);
    EXPECT_TRUE(geo_rect_equal(r, c.snapped)) << c.gx << " " << c.gy << ": " << r.x1 << " " << r.y1 << " " << r.x2
                                              << " " << r.y2;
  }
}

// The caller names both the type and the code, and a code that differs from the record's own
// yields null instead of a wrongly typed pointer. A null record reads as code 0.
TEST(Messages, ARecordIsReadOnlyAsTheRecordOfItsCode) {
  RgMarksMessage marks{RG_MSG_DRAW_MARKS, 0, nullptr, nullptr, {0, 0}, nullptr};
  EXPECT_EQ(rg_message_code(&marks), RG_MSG_DRAW_MARKS);
  EXPECT_EQ(rg_message_as<RgMarksMessage>(&marks, RG_MSG_DRAW_MARKS), &marks);
  EXPECT_EQ(rg_message_as<RgDrawMessage>(&marks, RG_MSG_DRAW), nullptr);
  EXPECT_EQ(rg_message_code(nullptr), 0);
}

}  // namespace
