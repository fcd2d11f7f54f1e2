// Point lists: squaring, simplification, the window of a vertex drag, label
// placement, and the hit tests, each as a table of lists.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "diagram/rg_pts.h"
#include "foundation/mm.h"
#include "tests/diagram/points_text.h"

namespace {

// Fixture for tests that work on bare blocks of points, with no view or database. Blocks made
// through block() are remembered and released after the test, so a test can stop early without
// leaking them.
class PointLists : public ::testing::Test {
 protected:
  // The memory module comes up first, because the lists are allocated from it.
  void SetUp() override {
    mm_module_init();
    geo_init_tables();
  }
  // Blocks go back before the memory module shuts down, as their handles belong to it.
  void TearDown() override {
    for (MmHandle h : blocks_) mm_release(h, 1);
    mm_module_term();
  }
  MmHandle block(const Points& p) {
    MmHandle h = rg_pts_new(p.data(), static_cast<uint32_t>(p.size()));
    blocks_.push_back(h);
    return h;
  }
  // The list is read by handle alone, without the count a function returned, so the tests check
  // that count separately.
  static Points points(MmHandle h) { return points_of(h); }
  // The tolerances for x and y; several expected values below sit right at this limit.
  const int32_t tol[2] = {67, 67};

 private:
  std::vector<MmHandle> blocks_;
};

// Squaring walks from the first point and goes along the longer side first. For
// (0,0)(1000,100)(1200,2000) the inner point takes y 0 and becomes (1000,0); from there the last
// point is 200 across and 2000 up, so the elbow is (1000,2000). The last point keeps its place.
TEST_F(PointLists, SquaringKeepsTheLastPointAndPutsAnElbowBeforeIt) {
  struct {
    const char* what;
    Points in;
    // Whether the squared list is simplified too. A last segment that is already straight gets an
    // elbow equal to its end, as (3000,0) twice in the final case, and simplifying takes it out.
    bool with_tolerance;
    Points out;
  } cases[] = {
      {"wider than high: horizontal first", {{0, 0}, {1000, 300}}, false, {{0, 0}, {1000, 0}, {1000, 300}}},
      {"higher than wide: vertical first", {{0, 0}, {300, 1000}}, false, {{0, 0}, {0, 1000}, {300, 1000}}},
      {"a tie goes vertical", {{0, 0}, {500, 500}}, false, {{0, 0}, {0, 500}, {500, 500}}},
      {"every inner point aligned with the one before",
       {{0, 0}, {1000, 100}, {1200, 2000}},
       false,
       {{0, 0}, {1000, 0}, {1000, 2000}, {1200, 2000}}},
      {"a square list squared again is unchanged once simplified",
       {{0, 0}, {1000, 0}, {1000, 2000}},
       true,
       {{0, 0}, {1000, 0}, {1000, 2000}}},
      {"a straight horizontal list keeps its two points", {{0, 0}, {3000, 0}}, true, {{0, 0}, {3000, 0}}},
  };
  for (auto& c : cases) {
    MmHandle h = block(c.in);
    // A null tolerance skips the simplification and leaves the raw result of squaring.
    uint32_t n = rg_pts_square(h, static_cast<uint32_t>(c.in.size()), c.with_tolerance ? tol : nullptr);
    EXPECT_EQ(n, c.out.size()) << c.what;
    EXPECT_EQ(text(points(h)), text(c.out)) << c.what;
  }
}

// A distance equal to the tolerance still counts as near: (4067,-1933) is 67 away on both axes and
// goes, while (4068,-2000) stays. A return near an earlier point removes the loop between:
// (1030,20) lies close to (1000,0), so it goes together with (1000,1000).
TEST_F(PointLists, SimplifyingRemovesDuplicatesLoopsAndDetours) {
  struct {
    const char* what;
    // With the right-angle flag, overlapping parallel segments are compared as well. Those at y 0
    // and y 20 are within 67, so the detour between them collapses and the first point moves to
    // (0,20); at y 0 and y 100 they stay apart.
    uint16_t flags;
    Points in, out;
  } cases[] = {
      {"the two points of a double click", 0, {{0, 0}, {4000, -2000}, {4000, -2000}}, {{0, 0}, {4000, -2000}}},
      {"a near duplicate within the tolerance", 0, {{0, 0}, {4000, -2000}, {4067, -1933}}, {{0, 0}, {4000, -2000}}},
      {"just beyond the tolerance stays", 0, {{0, 0}, {4000, -2000}, {4068, -2000}},
       {{0, 0}, {4000, -2000}, {4068, -2000}}},
      {"two points never lose one", 0, {{10, 10}, {10, 10}}, {{10, 10}, {10, 10}}},
      {"a loop back near an earlier point", 0, {{0, 0}, {1000, 0}, {1000, 1000}, {1030, 20}, {2000, 0}},
       {{0, 0}, {1000, 0}, {2000, 0}}},
      {"the first point is never removed", 0, {{0, 0}, {20, 20}, {3000, 0}}, {{0, 0}, {20, 20}, {3000, 0}}},
      {"right angle: a detour back onto its own line", RG_PTS_RIGHT_ANGLE,
       {{0, 0}, {2000, 0}, {2000, 500}, {1000, 500}, {1000, 20}, {3000, 20}}, {{0, 20}, {3000, 20}}},
      {"right angle: a zero-length last segment", RG_PTS_RIGHT_ANGLE,
       {{0, 0}, {1000, 0}, {1000, 2000}, {1000, 2000}}, {{0, 0}, {1000, 0}, {1000, 2000}}},
      {"right angle: parallel segments apart stay", RG_PTS_RIGHT_ANGLE,
       {{0, 0}, {2000, 0}, {2000, 500}, {1000, 500}, {1000, 100}, {3000, 100}},
       {{0, 0}, {2000, 0}, {2000, 500}, {1000, 500}, {1000, 100}, {3000, 100}}},
      {"right angle: a step stays", RG_PTS_RIGHT_ANGLE, {{0, 0}, {1500, 0}, {1500, 900}, {1000, 900}, {1000, 2000}},
       {{0, 0}, {1500, 0}, {1500, 900}, {1000, 900}, {1000, 2000}}},
  };
  for (auto& c : cases) {
    MmHandle h = block(c.in);
    uint32_t n = rg_pts_simplify(h, static_cast<uint32_t>(c.in.size()), c.flags, tol);
    EXPECT_EQ(n, c.out.size()) << c.what;
    EXPECT_EQ(text(points(h)), text(c.out)) << c.what;
  }
}

// Both calls change the block in place and return the new count. A list that already has two
// points passes through straightening unchanged.
TEST_F(PointLists, MovingAndStraightening) {
  MmHandle h = block({{0, 0}, {1000, 500}, {2000, -300}, {3000, 0}});
  EXPECT_EQ(rg_pts_offset(h, 4, 100, -50), 4u);
  EXPECT_EQ(text(points(h)), "(100,-50)(1100,450)(2100,-350)(3100,-50)");
  EXPECT_EQ(rg_pts_straighten(h, 4), 2u);
  EXPECT_EQ(text(points(h)), "(100,-50)(3100,-50)");
  EXPECT_EQ(rg_pts_straighten(h, 2), 2u);
}

// On a right-angled list the new points take one coordinate from the segment and the other from
// the press: pressing (1010,800) on the segment at x 1000 gives (1000,800). It goes in twice
// because the zero-length segment between the twins can open into a step when one is dragged.
TEST_F(PointLists, APressInsertsOnePointOrTwoOnARightAngledList) {
  struct {
    const char* what;
    uint16_t flags;
    Points in;
    // Counted from 1, so segment 2 joins the points at indices 1 and 2.
    uint32_t segment;
    GeoPoint pressed;
    Points out;
  } cases[] = {
      {"free: the pressed point", 0, {{0, 0}, {2000, 0}}, 1, {800, 30}, {{0, 0}, {800, 30}, {2000, 0}}},
      {"right angle, vertical segment: two at the pressed height", RG_PTS_RIGHT_ANGLE,
       {{0, 0}, {1000, 0}, {1000, 2000}, {2000, 2000}}, 2, {1010, 800},
       {{0, 0}, {1000, 0}, {1000, 800}, {1000, 800}, {1000, 2000}, {2000, 2000}}},
      {"right angle, horizontal segment: two at the pressed x", RG_PTS_RIGHT_ANGLE,
       {{0, 0}, {1000, 0}, {1000, 2000}}, 1, {400, 20}, {{0, 0}, {400, 0}, {400, 0}, {1000, 0}, {1000, 2000}}},
  };
  for (auto& c : cases) {
    MmHandle h = block(c.in);
    uint32_t n = rg_pts_insert_points(h, static_cast<uint32_t>(c.in.size()), c.flags, c.segment, c.pressed);
    EXPECT_EQ(n, c.out.size()) << c.what;
    EXPECT_EQ(text(points(h)), text(c.out)) << c.what;
  }
}

// A free drag needs one neighbour on each side, a right-angled one two. If the dragged elbow is
// next to an end, that end is duplicated first, so the copy can follow the drag while the real end
// stays in place.
TEST_F(PointLists, TheDragWindowHoldsTheNeighboursAndTheirLinks) {
  struct {
    const char* what;
    uint16_t flags;
    Points in;
    uint32_t index;
    Points list;  // after the window was prepared
    // Duplicating the start moves the dragged vertex up by one, as from 1 to 2 in the third case.
    // In each case index_after equals first plus dragged.
    uint32_t index_after, first;
    Points window;
    uint16_t dragged;
    // The links match offsets counted in coordinates from the dragged point's x: -2 and -1 are the
    // previous point's x and y, 2 and 3 the next point's x and y. Zero means no link, as in the
    // free cases. A linked coordinate is the one that follows the drag.
    int16_t previous, next;
  } cases[] = {
      {"free: one on each side", 0, {{0, 0}, {1000, 0}, {2000, 500}, {3000, 0}}, 2,
       {{0, 0}, {1000, 0}, {2000, 500}, {3000, 0}}, 2, 1, {{1000, 0}, {2000, 500}, {3000, 0}}, 1, 0, 0},
      {"free: the first point", 0, {{0, 0}, {1000, 0}, {2000, 500}}, 0, {{0, 0}, {1000, 0}, {2000, 500}}, 0, 0,
       {{0, 0}, {1000, 0}}, 0, 0, 0},
      {"right angle: the elbow next to the start duplicates the start", RG_PTS_RIGHT_ANGLE,
       {{0, 0}, {1000, 0}, {1000, 2000}, {2000, 2000}, {2000, 3000}}, 1,
       {{0, 0}, {0, 0}, {1000, 0}, {1000, 2000}, {2000, 2000}, {2000, 3000}}, 2, 0,
       {{0, 0}, {0, 0}, {1000, 0}, {1000, 2000}, {2000, 2000}}, 2, -1, 2},
      {"right angle: the elbow next to the end duplicates the end", RG_PTS_RIGHT_ANGLE,
       {{0, 0}, {0, 1000}, {1000, 1000}, {1000, 2000}}, 2,
       {{0, 0}, {0, 1000}, {1000, 1000}, {1000, 2000}, {1000, 2000}}, 2, 0,
       {{0, 0}, {0, 1000}, {1000, 1000}, {1000, 2000}, {1000, 2000}}, 2, -1, 2},
      {"right angle: both links on x, the next keeps y", RG_PTS_RIGHT_ANGLE,
       {{0, 0}, {1000, 0}, {1000, 800}, {1000, 800}, {1000, 2000}, {2000, 2000}}, 2,
       {{0, 0}, {1000, 0}, {1000, 800}, {1000, 800}, {1000, 2000}, {2000, 2000}}, 2, 0,
       {{0, 0}, {1000, 0}, {1000, 800}, {1000, 800}, {1000, 2000}}, 2, -2, 3},
  };
  for (auto& c : cases) {
    MmHandle h = block(c.in);
    // Both are passed by address, as the preparation may insert points and shift the vertex.
    uint32_t n = static_cast<uint32_t>(c.in.size()), index = c.index;
    RgPtsDragRecord d{};
    rg_pts_drag_window(h, &n, c.flags, &index, &d);
    EXPECT_EQ(text(points(h)), text(c.list)) << c.what;
    EXPECT_EQ(n, c.list.size()) << c.what;
    EXPECT_EQ(index, c.index_after) << c.what;
    EXPECT_EQ(d.first, c.first) << c.what;
    EXPECT_EQ(text(Points(d.points, d.points + d.count)), text(c.window)) << c.what;
    EXPECT_EQ(d.dragged, c.dragged) << c.what;
    EXPECT_EQ(d.previous, c.previous) << c.what;
    EXPECT_EQ(d.next, c.next) << c.what;
  }
}

// The box is grown by half the label's size plus 200, here 400 in x and 300 in y, and the label is
// centred where the list leaves it. In the diagonal case the right edge moves from 500 to 900,
// where the line is at y 450, so the label spans (700,350) to (1100,550).
TEST_F(PointLists, ALabelIsCentredWhereTheListFirstLeavesTheGrownBox) {
  struct {
    const char* what;
    Points list;
    // Nonzero walks the list from its last point, for a box that sits at that end.
    int16_t from_end;
    GeoRect box;
    int16_t placed;
    // What the two rectangles hold afterwards. If a label is placed, the box becomes the smallest
    // one that holds both; otherwise size and box come back unchanged.
    GeoRect label, grown;
  } cases[] = {
      {"horizontal, through the left edge", {{0, 0}, {10000, 0}}, 0, {1000, -500, 2000, 500}, 1,
       {400, -100, 800, 100}, {400, -500, 2000, 500}},
      {"from the end, out of a box at the end", {{0, 0}, {10000, 0}}, 1, {9000, -500, 10000, 500}, 1,
       {8400, -100, 8800, 100}, {8400, -500, 10000, 500}},
      {"diagonal, through the right edge", {{0, 0}, {4000, 2000}}, 0, {-500, -500, 500, 500}, 1,
       {700, 350, 1100, 550}, {-500, -500, 1100, 550}},
      {"vertical, through the bottom edge", {{0, 0}, {0, -5000}}, 0, {-500, -500, 500, 500}, 1,
       {-200, -900, 200, -700}, {-500, -900, 500, 500}},
      {"wholly inside the grown box", {{0, 0}, {300, 0}}, 0, {-500, -500, 500, 500}, 0, {0, 0, 400, 200},
       {-500, -500, 500, 500}},
      {"ending on the edge is no crossing", {{0, 0}, {900, 0}}, 0, {-500, -500, 500, 500}, 0, {0, 0, 400, 200},
       {-500, -500, 500, 500}},
  };
  for (auto& c : cases) {
    // The size goes in as a rectangle at the origin and comes back as the label's position.
    GeoRect size{0, 0, 400, 200}, box = c.box;
    EXPECT_EQ(rg_pts_place_label(c.list.data(), static_cast<uint32_t>(c.list.size()), c.from_end, &size, &box),
              c.placed)
        << c.what;
    EXPECT_TRUE(geo_rect_equal(size, c.label))
        << c.what << ": " << size.x1 << " " << size.y1 << " " << size.x2 << " " << size.y2;
    EXPECT_TRUE(geo_rect_equal(box, c.grown)) << c.what << ": " << box.x1 << " " << box.y1 << " " << box.x2 << " "
                                              << box.y2;
  }
}

// Beside the line: the label touches neither the line nor the box it keeps
// clear of, lies on the side away from the given point, and stays near where
// the line reaches the box.
TEST_F(PointLists, ALabelBesideItsLineNeverLiesUnderIt) {
  // Whether the segment (a, b) passes through the rectangle (edges included).
  auto crosses = [](GeoPoint a, GeoPoint b, const GeoRect& r) {
    // Sampling 1001 points is fine enough here: the longest segment is about 9500 units, so a step
    // is under 10, while the label is 900 by 350.
    for (int i = 0; i <= 1000; ++i) {
      double t = i / 1000.0;
      double x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y);
      if (r.x1 <= x && x <= r.x2 && r.y1 <= y && y <= r.y2) return true;
    }
    return false;
  };
  // The box is centred on the point where the lists end, so a label's side can be read from the
  // sign of its middle.
  const GeoRect box{-1000, -750, 1000, 750};
  const GeoPoint centre{0, 0};
  struct {
    const char* what;
    Points list;
    int side_x, side_y;  // the label's side of the centre: -1, 0 (either), 1
  } cases[] = {
      {"level from the left", {{-9000, 0}, centre}, 0, 1},
      {"level from the right", {{9000, 0}, centre}, 0, 1},
      {"straight down from above", {{0, 9000}, centre}, 1, 0},
      {"steep from the upper left", {{-3000, 9000}, centre}, -1, 0},
      {"shallow from the upper right", {{9000, 2500}, centre}, 0, 1},
      {"diagonal from the lower left", {{-6000, -6000}, centre}, -1, 0},
      {"with a bend", {{-9000, 5000}, {-5000, 0}, centre}, 0, 1},
  };
  for (auto& c : cases) {
    GeoRect size{0, 0, 900, 350}, grown = box;
    // Stops the test if no label is placed, as the checks below would then measure the untouched
    // size.
    ASSERT_EQ(rg_pts_place_label_beside(c.list.data(), static_cast<uint32_t>(c.list.size()), 0, centre, &size,
                                        &grown),
              1)
        << c.what;
    std::ostringstream at;
    at << c.what << ": " << size.x1 << " " << size.y1 << " " << size.x2 << " " << size.y2;
    EXPECT_EQ(size.x2 - size.x1, 900) << at.str();
    EXPECT_EQ(size.y2 - size.y1, 350) << at.str();
    for (size_t i = 1; i < c.list.size(); ++i) EXPECT_FALSE(crosses(c.list[i - 1], c.list[i], size)) << at.str();
    GeoRect overlap{};
    EXPECT_FALSE(geo_rect_intersect(&overlap, size, box)) << at.str() << " lies on the box";
    GeoPoint mid{(size.x1 + size.x2) / 2, (size.y1 + size.y2) / 2};
    // A side of 0 accepts either, so the check is skipped on that axis.
    if (c.side_x) {
      EXPECT_EQ(mid.x > 0 ? 1 : -1, c.side_x) << at.str();
    }
    if (c.side_y) {
      EXPECT_EQ(mid.y > 0 ? 1 : -1, c.side_y) << at.str();
    }
    // A loose bound on the distance from the centre, summed over both axes; it catches a label
    // placed far out along the line.
    EXPECT_LT(std::abs(mid.x) + std::abs(mid.y), 6000) << at.str() << " is far from the box";
    GeoRect held{};
    // The intersection equals the label only if the grown box contains it whole.
    EXPECT_TRUE(geo_rect_intersect(&held, grown, size) && geo_rect_equal(held, size)) << at.str()
                                                                                       << ": the box grows to hold it";
  }
}

// Segments count from 1 and vertices from 0. At the corner (1000,0) both segments are within
// reach, and the first one is reported.
TEST_F(PointLists, HitTestsFindTheFirstSegmentOrVertex) {
  const Points line{{0, 0}, {1000, 0}, {1000, 1000}};
  struct {
    GeoPoint at;
    int16_t hit, segment;
  } segments[] = {{{500, 30}, 1, 1}, {{1030, 500}, 1, 2}, {{1000, 0}, 1, 1}, {{500, 500}, 0, -7}};
  for (auto& c : segments) {
    RgHitMessage m{};
    m.point = c.at;
    m.tolerance[0] = m.tolerance[1] = 67;
    // An impossible segment number, so that a miss can be seen to leave the field alone.
    m.segment = -7;
    // A callback is set beforehand so that the check below can see a hit clear it.
    m.drop = [](GeoPoint*, void*) {};
    EXPECT_EQ(rg_pts_hit(line.data(), 3, 0, &m), c.hit) << c.at.x << "," << c.at.y;
    EXPECT_EQ(m.segment, c.segment) << c.at.x << "," << c.at.y;
    if (c.hit) {
      EXPECT_EQ(m.drop, nullptr) << "a line has no drop callback";
    }
  }
  // A vertex is hit up to 94 units beyond it on the far sides: 1000 + 67 + 27 with y at 94 still
  // finds vertex 1, and one unit more in x misses. With the ends excluded, vertices 0 and 2 cannot
  // be hit, even by a point within their reach.
  struct {
    GeoPoint at;
    uint16_t flags;
    int16_t hit, handle;
  } vertices[] = {
      {{0, 0}, 0, 1, 0},
      {{0, 0}, RG_PTS_ENDS_EXCLUDED, 0, -1},
      {{1000 + 67 + 27, 67 + 27}, 0, 1, 1},  // the box's far edges are included
      {{1000 + 67 + 28, 0}, 0, 0, -1},
      {{1000 - 67, 1000 - 67}, RG_PTS_ENDS_EXCLUDED, 0, -1},
  };
  for (auto& c : vertices) {
    RgHandleMessage m{};
    m.point = c.at;
    m.tolerance[0] = m.tolerance[1] = 67;
    // Set to -1 so that a miss shows as an untouched handle.
    m.handle = -1;
    EXPECT_EQ(rg_pts_vertex_hit(line.data(), 3, c.flags, &m), c.hit) << c.at.x << "," << c.at.y;
    EXPECT_EQ(m.handle, c.handle) << c.at.x << "," << c.at.y;
  }
}

// The same point is tried with the flag at 0 and at 1. Unselected, the middle control point is off
// the curve, so it misses and the segment stays -7. Selected, it lies on the control polygon where
// segments 1 and 2 meet, and the first one is reported.
TEST_F(PointLists, ACurveIsHitOnItsCurveUnlessSelectedThenOnItsControlPolygon) {
  const Points control{{0, 0}, {2000, 4000}, {4000, 0}};
  for (int16_t selected : {0, 1}) {
    RgHitMessage m{};
    m.point = GeoPoint{2000, 4000};  // a control point, far from the curve
    m.tolerance[0] = m.tolerance[1] = 67;
    m.selected = &selected;
    m.segment = -7;
    EXPECT_EQ(rg_pts_hit(control.data(), 3, RG_PTS_CURVE, &m), selected) << selected;
    EXPECT_EQ(m.segment, selected ? 1 : -7);
  }
  int16_t no = 0;
  RgHitMessage m{};
  // The curve starts at its first control point, so this hits without a selection. The -1 tells
  // such a hit from one on a numbered segment.
  m.point = GeoPoint{0, 0};
  m.tolerance[0] = m.tolerance[1] = 67;
  m.selected = &no;
  EXPECT_EQ(rg_pts_hit(control.data(), 3, RG_PTS_CURVE, &m), 1);
  EXPECT_EQ(m.segment, -1) << "a curve hit on its curve has no segment";
}

}  // namespace
