// Geometry: fixed point, rectangles, hit tests, the curve and the angle tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/geo.h"

// These stand outside the unnamed namespace so that argument-dependent lookup finds them from
// inside gtest and std::vector comparisons.
bool operator==(GeoPoint a, GeoPoint b) { return a.x == b.x && a.y == b.y; }
bool operator==(const GeoRect& a, const GeoRect& b) { return geo_rect_equal(a, b); }

namespace {

// Gives each test a fresh memory module and filled tables; blocks obtained in a test must be
// released before TearDown ends the module.
class Geo : public ::testing::Test {
 protected:
  void SetUp() override {
    mm_module_init();
    geo_init_tables();
  }
  void TearDown() override { mm_module_term(); }

  // Returns the flattened curve as a vector. The points are copied out before the block is
  // released, since the pointer from mm_deref_as refers to memory inside it.
  std::vector<GeoPoint> spline(std::vector<GeoPoint> control) {
    MmHandle h;
    int n;
    geo_spline_points(control.data(), static_cast<int>(control.size()), &h, &n);
    const GeoPoint* p = mm_deref_as<GeoPoint>(h, 0);
    std::vector<GeoPoint> out(p, p + n);
    // Bounds the block itself, not just the point count: three control points may take at most 31
    // points of storage.
    EXPECT_LE(mm_size(h), (10 * control.size() + 1) * sizeof(GeoPoint));
    mm_release(h, 1);
    return out;
  }
};


// Operands multiply as 16.16 fixed point: 3 * 32768 / 65536 is 1.5 and gives 2, while -1.5 gives
// -1, so halves go up rather than away from zero. The case 1 << 20 squared needs a 64-bit
// intermediate product.
TEST_F(Geo, FixmulRoundsToNearestHalvesUpward) {
  struct Case {
    int32_t a, b, want;
  } cases[] = {
      {3, 32768, 2},      {-3, 32768, -1},        {1, 32767, 0},           {1, 32768, 1},
      {65536, 65536, 65536}, {1 << 20, 1 << 20, 1 << 24}, {0, 123456, 0},   {-65536, 98304, -98304},
      {2540, 2476, 96},   {INT32_MAX, 65536, INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(gp_fixmul(c.a, c.b), c.want) << c.a << " * " << c.b;
}

// The quotient is 16.16 but holds only 15 significant bits: 1000 / 3 becomes 21333 * 1024 =
// 21844992, where full precision would give 21845333. Overflow and division by zero give INT32_MAX
// even for negative operands, so the sign of a saturated result means nothing.
TEST_F(Geo, FixdivKeepsFifteenBitsAndSaturates) {
  struct Case {
    int32_t a, b, want;
  } cases[] = {
      {1, 2, 32768},         {-1, 2, -32768},        {1, -2, -32768},      {-1, -2, 32768},
      {3, 1, 196608},        {1, 3, 21845},          {1000, 3, 21844992},  {0, 7, 0},
      {32767, 1, 32767 * 65536},
      // Division by zero and results beyond 31 bits, whatever the signs.
      {5, 0, INT32_MAX},     {-5, 0, INT32_MAX},     {0, 0, INT32_MAX},    {32768, 1, INT32_MAX},
      {-32768, 1, INT32_MAX}, {100000, 3, INT32_MAX}, {INT32_MIN, 1, INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(geo_fixdiv(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST_F(Geo, RectangleOperations) {
  GeoRect r;
  // Disjoint inputs still write a result: it collapses to the point 10,10 instead of keeping the
  // crossed edges 20 and 10.
  EXPECT_FALSE(geo_rect_intersect(&r, {0, 0, 10, 10}, {20, 20, 30, 30}));
  EXPECT_EQ(r, (GeoRect{10, 10, 10, 10}));
  EXPECT_TRUE(geo_rect_intersect(&r, {0, 0, 10, 10}, {5, -5, 30, 8}));
  EXPECT_EQ(r, (GeoRect{5, 0, 10, 8}));
  geo_rect_union(&r, {0, 0, 10, 10}, {5, -5, 30, 8});
  EXPECT_EQ(r, (GeoRect{0, -5, 30, 10}));

  struct Norm {
    GeoRect in, want;
  } norms[] = {
      {{10, 20, 0, 5}, {0, 5, 10, 20}},
      {{0, 20, 10, 5}, {0, 5, 10, 20}},
      {{10, 5, 0, 20}, {0, 5, 10, 20}},
      {{0, 5, 10, 20}, {0, 5, 10, 20}},
  };
  for (const Norm& n : norms) {
    r = n.in;
    geo_rect_normalise(&r);
    EXPECT_EQ(r, n.want);
  }

  EXPECT_TRUE(geo_rect_is_empty({0, 0, 0, 10}));
  // Crossed edges count as empty too, so a rectangle has to be normalised before this test says
  // anything about its area.
  EXPECT_TRUE(geo_rect_is_empty({0, 10, 10, 0}));
  EXPECT_FALSE(geo_rect_is_empty({0, 0, 1, 1}));
  EXPECT_TRUE(geo_rect_contains_point({0, 0, 10, 10}, {10, 0}));  // edges included
  EXPECT_FALSE(geo_rect_contains_point({0, 0, 10, 10}, {11, 0}));

  r = {0, 0, 10, 10};
  // A negative inset widens: x goes from 0..10 to -2..12 while y shrinks to 3..7.
  geo_rect_inset(&r, -2, 3);
  EXPECT_EQ(r, (GeoRect{-2, 3, 12, 7}));
  geo_rect_offset(&r, 2, -3);
  EXPECT_EQ(r, (GeoRect{0, 0, 14, 4}));

  geo_rect_bounds_of_points(&r, nullptr, 0);
  EXPECT_EQ(r, (GeoRect{0, 0, 0, 0}));
  GeoPoint pts[] = {{5, 7}, {-3, 9}, {4, -1}};
  geo_rect_bounds_of_points(&r, pts, 3);
  EXPECT_EQ(r, (GeoRect{-3, -1, 5, 9}));
}

TEST_F(Geo, PinningKeepsSizeWithinBounds) {
  struct Case {
    GeoRect r, want;
  } cases[] = {
      {{-5, 0, 5, 10}, {0, 0, 10, 10}},        // moved right
      {{95, 95, 105, 105}, {90, 90, 100, 100}},  // moved left and down
      {{-50, 20, 200, 30}, {0, 20, 100, 30}},  // too wide: cut to the bounds' width
      {{10, 10, 20, 20}, {10, 10, 20, 20}},
  };
  // Position gives way before size: a rectangle that fits is shifted whole, and only one larger
  // than the bounds is cut.
  for (const Case& c : cases) {
    GeoRect r = c.r;
    geo_rect_pin_inside(&r, {0, 0, 100, 100});
    EXPECT_EQ(r, c.want);
  }
  GeoPoint p{-4, 120};
  geo_point_pin_in_rect(&p, {0, 0, 100, 100});
  EXPECT_EQ(p, (GeoPoint{0, 100}));
  // The estimate is 532 where the true distance is 500. The terms match the longer side plus half
  // the shorter, less a sixteenth of it (300 / 16, truncated to 18).
  EXPECT_EQ(geo_distance_approx({0, 0}, {300, 400}), 400 + 150 - 18);
}

TEST_F(Geo, HitTests) {
  GeoTolerance tol{5, 5};
  GeoRect box{0, 0, 100, 50};
  struct Case {
    GeoPoint p;
    bool outline, oval;
  } cases[] = {
      {{0, 25}, true, true},      // left edge, on the ellipse's leftmost point
      {{-3, 25}, true, true},     // the outline at the heights 20 and 30 lies 1 unit in
      {{-5, 25}, true, false},
      {{-6, 25}, false, false},
      {{50, 25}, false, false},   // the middle
      {{50, 53}, true, true},     // near the top edge
      {{2, 48}, true, false},     // a corner: the ellipse passes far from it
      {{105, 55}, true, false},
  };
  // The tolerance is inclusive and reaches both ways from the edge, so x = -5 hits the box and -6
  // does not. The oval is stricter at -5: its outline at heights 20 and 30 lies near x = 1, which
  // is 6 away, while from -3 it is only 4.
  for (const Case& c : cases) {
    EXPECT_EQ(geo_rect_outline_hit(box, c.p, tol), c.outline) << c.p.x << "," << c.p.y;
    EXPECT_EQ(geo_oval_outline_hit(box, c.p, tol), c.oval) << c.p.x << "," << c.p.y;
  }
  // An ellipse lower than the tolerance accepts the whole widened box.
  EXPECT_TRUE(geo_oval_outline_hit({0, 0, 100, 4}, {50, 2}, tol));

  struct Seg {
    GeoPoint a, b, p;
    bool hit;
  } segs[] = {
      {{0, 0}, {100, 0}, {50, 5}, true},  {{0, 0}, {100, 0}, {50, 6}, false},
      {{0, 0}, {0, 100}, {-5, 50}, true}, {{0, 0}, {100, 100}, {50, 54}, true},
      {{0, 0}, {100, 100}, {50, 57}, false}, {{0, 0}, {100, 30}, {50, 20}, true},
      {{0, 0}, {100, 30}, {50, 21}, false}, {{0, 0}, {30, 100}, {15, 50}, true},
      {{0, 0}, {100, 100}, {106, 106}, false},  // beyond the end, outside the widened box
  };
  // The gap is measured along an axis, not at right angles: on the diagonal, 50,57 is 7 off
  // vertically and misses, though its perpendicular distance is just under 5. For the slope to
  // 100,30 the line is at y = 15 when x = 50, so 20 hits and 21 misses.
  for (const Seg& s : segs) EXPECT_EQ(geo_segment_hit(s.a, s.b, s.p, tol), s.hit) << s.p.x << "," << s.p.y;

  GeoPoint line[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  int index = -1;
  EXPECT_TRUE(geo_polyline_hit(line, 4, {98, 50}, tol, &index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(geo_polyline_hit(line, 4, {100, 0}, tol, &index));
  EXPECT_EQ(index, 0);  // the first segment that hits
  EXPECT_FALSE(geo_polyline_hit(line, 4, {50, 50}, tol, &index));

  // The point that missed the polyline above is inside the polygon made of the same four points:
  // this tests the area, not nearness to an edge.
  EXPECT_TRUE(geo_polygon_contains_point(line, 4, {50, 50}));
  EXPECT_FALSE(geo_polygon_contains_point(line, 4, {150, 50}));
}

TEST_F(Geo, SplineTables) {
  // Two points: the segment itself.
  EXPECT_EQ(spline({{0, 0}, {5000, 300}}), (std::vector<GeoPoint>{{0, 0}, {5000, 300}}));
  // Points within a millimetre of each other: the first and the last.
  EXPECT_EQ(spline({{0, 0}, {50, 60}, {90, 10}}), (std::vector<GeoPoint>{{0, 0}, {90, 10}}));

  std::vector<GeoPoint> control{{0, 0}, {10000, 10000}, {20000, 0}};
  std::vector<GeoPoint> curve = spline(control);
  ASSERT_GE(curve.size(), 3u);
  EXPECT_EQ(curve.front(), control.front());
  EXPECT_EQ(curve.back(), control.back());
  // The middle of the curve: 1/8, 6/8 and 1/8 of the three points.
  bool apex = false;
  // In x this is 0 + 7500 + 2500 = 10000, and in y only the middle point counts, giving 7500. The
  // exact comparison requires the curve to emit this very point.
  for (GeoPoint p : curve) apex = apex || (p == GeoPoint{10000, 7500});
  EXPECT_TRUE(apex);
  // The last step is left out because the curve must end on the final control point, however close
  // the previous point lies.
  for (size_t i = 1; i + 1 < curve.size(); ++i) {
    bool far = std::abs(curve[i].x - curve[i - 1].x) >= 100 || std::abs(curve[i].y - curve[i - 1].y) >= 100;
    EXPECT_TRUE(far) << i;
  }

  // The walk visits the same segments, and stops at a zero answer.
  struct Seen {
    std::vector<GeoPoint> to;
    std::vector<int> index;
    int stop_at;
  } seen{{}, {}, -1};
  // The lambda captures nothing so that it can be passed as a plain function pointer; its state
  // travels through ctx instead.
  auto visit = [](GeoPoint, GeoPoint to, int i, void* ctx) -> int {
    auto* s = static_cast<Seen*>(ctx);
    s->to.push_back(to);
    s->index.push_back(i);
    return i == s->stop_at ? 0 : 1;
  };
  EXPECT_EQ(geo_spline_walk(control.data(), 3, visit, &seen), 1);
  // The visitor gets the end of each segment, so the curve's first point never appears as a
  // target.
  EXPECT_EQ(seen.to, std::vector<GeoPoint>(curve.begin() + 1, curve.end()));
  for (size_t i = 0; i < seen.index.size(); ++i) EXPECT_EQ(seen.index[i], static_cast<int>(i));
  seen = {{}, {}, 2};
  EXPECT_EQ(geo_spline_walk(control.data(), 3, visit, &seen), 0);
  // The call that answers zero is itself counted: indices 0, 1 and 2 were visited.
  EXPECT_EQ(seen.to.size(), 3u);

  int index = -1;
  EXPECT_TRUE(geo_spline_hit(control.data(), 3, {10000, 7500}, {10, 10}, &index));
  // This point is 500 above the apex, far more than the tolerance of 10.
  EXPECT_FALSE(geo_spline_hit(control.data(), 3, {10000, 8000}, {10, 10}, &index));
}

// Sines are 16.16, so 65536 is 1. An angle of 91 gives the same value as 90, where an exact sine
// would round to 65526; callers cannot count on one-degree resolution.
TEST_F(Geo, AngleTables) {
  struct Case {
    int32_t degrees, sine;
  } cases[] = {
      {0, 0}, {90, 65536}, {180, 0}, {270, -65536}, {360, 0}, {91, 65536}, {2, 2287}, {30, 32768},
  };
  for (const Case& c : cases) EXPECT_EQ(geo_sin(c.degrees), c.sine) << c.degrees;
  EXPECT_EQ(geo_cos(0), 65536);
  EXPECT_EQ(geo_cos(180), -65536);
  GeoPoint p;
  geo_oval_point_at_angle({0, 0, 200, 200}, 0, &p);
  EXPECT_EQ(p, (GeoPoint{200, 100}));
  // Angle 0 is the right-hand end and 90 leads towards larger y: centre 100,50 plus the vertical
  // radius 50 gives 100,100.
  geo_oval_point_at_angle({0, 0, 200, 100}, 90, &p);
  EXPECT_EQ(p, (GeoPoint{100, 100}));
  geo_oval_point_at_angle({0, 0, 200, 100}, 450, &p);  // reduced modulo 360
  EXPECT_EQ(p, (GeoPoint{100, 100}));
}

}  // namespace
