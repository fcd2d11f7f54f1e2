/*
 * Works out the integer geometry that drawing and hit testing rest on: 16.16 multiply and divide,
 * rectangle and point arithmetic, outline hits, a quadratic B-spline and table-driven sines.
 * geo_init_tables must run before the spline or angle routines, since these read their weights and
 * sines from the file's static tables. The curve is generated in one place, spline_each, which
 * hands out segments one by one; the hit test, the stored polyline and the callback walk are thin
 * steps over it, so they agree on points and segment indices. Differences of coordinates in the
 * hit tests are formed in 64 bits or in double, so distant points do not wrap.
 */
#include "graphics/geo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The quadratic B-spline's weights at t = i/10, in 16.16.
int32_t g_b0[GEO_SPLINE_STEPS], g_b1[GEO_SPLINE_STEPS], g_b2[GEO_SPLINE_STEPS];
int32_t g_sine[GEO_SINE_ENTRIES];
int32_t g_tangent[GEO_TANGENT_ENTRIES];

constexpr double kTwoDegrees = 0.034906585039886785;  // radians

// Clamps to the int32 range instead of wrapping, so the difference of two far-apart coordinates
// keeps its sign.
int32_t sat32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Position of the highest set bit, counted from 1; 0 for 0, and 5 (binary 101) gives 3.
int bit_length(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Takes 64-bit bounds because callers widen 32-bit edges by a tolerance, which could pass the
// int32 range.
bool within(int64_t v, int64_t lo, int64_t hi) { return lo <= v && v <= hi; }

// At j = 0 the weights are 1/2, 1/2 and 0, so a control point's stretch starts midway between its
// predecessor and itself. The three indices may coincide at the ends of the curve.
GeoPoint spline_point(const GeoPoint* c, int prev, int i, int next, int j) {
  return {gp_fixmul(g_b0[j], c[prev].x) + gp_fixmul(g_b1[j], c[i].x) + gp_fixmul(g_b2[j], c[next].x),
          gp_fixmul(g_b0[j], c[prev].y) + gp_fixmul(g_b1[j], c[i].y) + gp_fixmul(g_b2[j], c[next].y)};
}

// Both axes must be under the limit: a step of (99, 99) is dropped, one of (100, 0) is kept.
bool too_close(GeoPoint a, GeoPoint b) {
  return std::llabs(int64_t{a.x} - b.x) < GEO_SPLINE_MIN_STEP && std::llabs(int64_t{a.y} - b.y) < GEO_SPLINE_MIN_STEP;
}

// Walks the curve's points in order: each kept point after the first is
// handed to step with its predecessor; a zero answer stops the walk.
template <class Step>
int spline_each(const GeoPoint* c, int n, GeoPoint* first, Step&& step) {
  *first = c[0];
  // Holds the last point kept, not the last computed, so a run of short steps adds up until it is
  // long enough to be handed on.
  GeoPoint last = c[0];
  int index = 0;
  // With two control points the loop is skipped and the final step alone yields the straight
  // segment between them.
  if (n > 2) {
    for (int i = 0; i < n; ++i) {
      // The end control points stand in for their missing neighbours, which pulls the curve onto
      // the first point and towards the last.
      int prev = std::max(i - 1, 0);
      int next = i + 1 < n ? i + 1 : i;
      for (int j = 0; j < GEO_SPLINE_STEPS; ++j) {
        GeoPoint q = spline_point(c, prev, i, next, j);
        if (i == 0 && j == 0) continue;  // that is P0 itself
        if (too_close(q, last)) continue;
        if (int r = step(last, q, index); r == 0) return 0;
        last = q;
        ++index;
      }
    }
  }
  // The last control point is handed over without the distance test, so the polyline ends exactly
  // on it.
  return step(last, c[n - 1], index);
}

}  // namespace

// The casts cut towards zero. At i = 5 the spline weights are 0.125, 0.75 and 0.125, stored as
// 8192, 49152 and 8192, which add up to 65536.
void geo_init_tables() {
  for (int i = 0; i < GEO_SPLINE_STEPS; ++i) {
    double t = i / 10.0;
    g_b0[i] = static_cast<int32_t>(((t * t + 1) * 0.5 - t) * 65536);
    g_b1[i] = static_cast<int32_t>((0.5 + (t - t * t)) * 65536);
    g_b2[i] = static_cast<int32_t>((t * t * 0.5) * 65536);
  }
  for (int i = 0; i < GEO_TANGENT_ENTRIES; ++i) {
    g_sine[i] = static_cast<int32_t>(std::sin(i * kTwoDegrees) * 65536);
    g_tangent[i] = static_cast<int32_t>(std::tan(i * kTwoDegrees) * 65536);
  }
  // The loop stops at 88 degrees because the tangent has no value at 90; the sine of 90 is stored
  // here as exactly 1.0.
  g_sine[GEO_SINE_ENTRIES - 1] = GEO_FIX_ONE;
}

// Fixed point.

int32_t gp_fixmul(int32_t a, int32_t b) {
  // Adding half a unit before the shift rounds to nearest: 3 times 0.5 (32768) gives 2, and -3
  // times 0.5 gives -1.
  int64_t p = int64_t{a} * b + 32768;
  return static_cast<int32_t>(p >> 16);
}

// Divides the magnitudes after shifting both to fixed bit lengths, then undoes the shifts. For 1 /
// 2, a becomes 2^30 and b becomes 2^15, the quotient is 32768 and the remaining shift is 0, so the
// answer is 32768, which is 0.5.
int32_t geo_fixdiv(int32_t a, int32_t b) {
  if (b == 0) return GEO_FIX_OVERFLOW;
  if (a == 0) return 0;
  // Negating in unsigned arithmetic also handles INT32_MIN, whose magnitude has 32 bits; that is
  // the case in which sa is negative.
  uint32_t ua = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  uint32_t ub = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
  // a to 31 significant bits, b to exactly 16: the quotient keeps about 15.
  int sa = 31 - bit_length(ua);
  int sb = 16 - bit_length(ub);
  uint64_t na = sa >= 0 ? uint64_t{ua} << sa : uint64_t{ua} >> -sa;
  uint64_t nb = sb >= 0 ? uint64_t{ub} << sb : uint64_t{ub} >> -sb;
  uint64_t q = na / nb;
  // q carries a factor of 2^(sa - sb); this shift removes it and adds the 16 fraction bits.
  int shift = sb - sa + 16;
  uint64_t r;
  if (shift >= 0) {
    // Overflow answers the positive limit even when the quotient would be negative, because the
    // sign is applied only at the end.
    if (shift > 31 || (q << shift) > uint64_t{INT32_MAX}) return GEO_FIX_OVERFLOW;
    r = q << shift;
  } else {
    r = shift < -63 ? 0 : q >> -shift;
  }
  int32_t v = static_cast<int32_t>(r);
  return (a < 0) != (b < 0) ? -v : v;
}

// Colours.

void gp_colour_set(GpColour* c, uint16_t red, uint16_t green, uint16_t blue) { *c = {red, green, blue}; }

bool gp_colour_equal(const GpColour& a, const GpColour& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Rectangles.

void geo_rect_set(GeoRect* r, int32_t x1, int32_t y1, int32_t x2, int32_t y2) { *r = {x1, y1, x2, y2}; }

void geo_rect_offset(GeoRect* r, int32_t dx, int32_t dy) {
  r->x1 += dx;
  r->x2 += dx;
  r->y1 += dy;
  r->y2 += dy;
}

void geo_rect_inset(GeoRect* r, int32_t dx, int32_t dy) {
  r->x1 += dx;
  r->y1 += dy;
  r->x2 -= dx;
  r->y2 -= dy;
}

// Rectangles that only touch count as not intersecting. out is written in either case, and may be
// a or b.
bool geo_rect_intersect(GeoRect* out, const GeoRect& a, const GeoRect& b) {
  GeoRect r{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
  // Disjoint inputs would leave x1 above x2; pulling it down gives a zero-width result. Spans
  // 0..10 and 20..30 end as 10..10.
  r.x1 = std::min(r.x1, r.x2);
  r.y1 = std::min(r.y1, r.y2);
  *out = r;
  return !geo_rect_is_empty(r);
}

// Empty operands are not skipped: a (0, 0, 0, 0) rectangle stretches the result to the origin.
void geo_rect_union(GeoRect* out, const GeoRect& a, const GeoRect& b) {
  *out = {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

bool geo_rect_contains_point(const GeoRect& r, GeoPoint p) {
  return r.x1 <= p.x && p.x <= r.x2 && r.y1 <= p.y && p.y <= r.y2;
}

void geo_rect_normalise(GeoRect* r) {
  if (r->x1 > r->x2) std::swap(r->x1, r->x2);
  if (r->y1 > r->y2) std::swap(r->y1, r->y2);
}

bool geo_rect_equal(const GeoRect& a, const GeoRect& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

// Zero width or height is already empty, although geo_rect_contains_point still accepts points on
// such a rectangle.
bool geo_rect_is_empty(const GeoRect& r) { return r.x1 >= r.x2 || r.y1 >= r.y2; }

// Shrinking comes first, so that afterwards at most one side per axis sticks out and one move is
// enough. A span 0..50 in bounds 10..30 is cut to 0..20, then moved to 10..30.
void geo_rect_pin_inside(GeoRect* r, const GeoRect& bounds) {
  if (int64_t{r->x2} - r->x1 > int64_t{bounds.x2} - bounds.x1) r->x2 = r->x1 + (bounds.x2 - bounds.x1);
  if (int64_t{r->y2} - r->y1 > int64_t{bounds.y2} - bounds.y1) r->y2 = r->y1 + (bounds.y2 - bounds.y1);
  if (r->x1 < bounds.x1)
    geo_rect_offset(r, bounds.x1 - r->x1, 0);
  else if (r->x2 > bounds.x2)
    geo_rect_offset(r, bounds.x2 - r->x2, 0);
  if (r->y1 < bounds.y1)
    geo_rect_offset(r, 0, bounds.y1 - r->y1);
  else if (r->y2 > bounds.y2)
    geo_rect_offset(r, 0, bounds.y2 - r->y2);
}

void geo_rect_bounds_of_points(GeoRect* out, const GeoPoint* points, int n) {
  if (n <= 0) {
    *out = {};
    return;
  }
  // Starts from the first point, not from zeros, which would draw the origin into the bounds.
  GeoRect r{points[0].x, points[0].y, points[0].x, points[0].y};
  for (int i = 1; i < n; ++i) {
    r.x1 = std::min(r.x1, points[i].x);
    r.y1 = std::min(r.y1, points[i].y);
    r.x2 = std::max(r.x2, points[i].x);
    r.y2 = std::max(r.y2, points[i].y);
  }
  *out = r;
}

// Points.

void geo_point_set(GeoPoint* p, int32_t x, int32_t y) { *p = {x, y}; }

bool geo_point_equal(GeoPoint a, GeoPoint b) { return a.x == b.x && a.y == b.y; }

void geo_point_offset(GeoPoint* p, int32_t dx, int32_t dy) {
  p->x += dx;
  p->y += dy;
}

void geo_point_pin_in_rect(GeoPoint* p, const GeoRect& r) {
  p->x = std::max(r.x1, std::min(p->x, r.x2));
  p->y = std::max(r.y1, std::min(p->y, r.y2));
}

// Avoids a square root at the price of some error: for differences 400 and 300 it gives 400 + 150
// - 18 = 532, where the true distance is 500.
int32_t geo_distance_approx(GeoPoint a, GeoPoint b) {
  int64_t dx = std::llabs(int64_t{a.x} - b.x), dy = std::llabs(int64_t{a.y} - b.y);
  int64_t hi = std::max(dx, dy), lo = std::min(dx, dy);
  return sat32(hi + (lo >> 1) - (lo >> 4));
}

// Hit tests.

bool geo_rect_outline_hit(const GeoRect& r, GeoPoint p, GeoTolerance t) {
  bool in_y = within(p.y, int64_t{r.y1} - t.ty, int64_t{r.y2} + t.ty);
  bool in_x = within(p.x, int64_t{r.x1} - t.tx, int64_t{r.x2} + t.tx);
  bool near_x = std::llabs(int64_t{p.x} - r.x1) <= t.tx || std::llabs(int64_t{p.x} - r.x2) <= t.tx;
  bool near_y = std::llabs(int64_t{p.y} - r.y1) <= t.ty || std::llabs(int64_t{p.y} - r.y2) <= t.ty;
  // A point counts near an edge only within that edge's own extent, lengthened by the tolerance at
  // both ends; the interior further in does not hit.
  return (near_x && in_y) || (near_y && in_x);
}

bool geo_oval_outline_hit(const GeoRect& rect, GeoPoint p, GeoTolerance t) {
  GeoRect r = rect;
  geo_rect_normalise(&r);
  double cx = (double{1.0} * r.x1 + r.x2) / 2, cy = (double{1.0} * r.y1 + r.y2) / 2;
  double hw = (double{1.0} * r.x2 - r.x1) / 2, hh = (double{1.0} * r.y2 - r.y1) / 2;
  // The outline's left and right abscissas at the two heights p.y - ty and p.y + ty.
  double left[2], right[2];
  for (int k = 0; k < 2; ++k) {
    double h = k == 0 ? double{1.0} * p.y - t.ty : double{1.0} * p.y + t.ty;
    if (hh < t.ty) {
      left[k] = right[k] = k == 0 ? r.x1 : r.x2;
      continue;
    }
    // A flat ellipse is its diameter: the whole width at the centre's height.
    double d = hh > 0 ? 1 - (h - cy) * (h - cy) / (hh * hh) : (h == cy ? 1 : 0);
    // A height beyond the top or bottom makes d negative; s = 0 then puts both abscissas at the
    // centre and keeps sqrt from a negative argument.
    double s = d > 0 ? std::sqrt(d) : 0;
    left[k] = cx - hw * s;
    right[k] = cx + hw * s;
  }
  // The abscissas at the two heights bracket a piece of one side's arc; p must lie between them,
  // widened by tx.
  auto between = [&](const double v[2]) {
    return std::min(v[0], v[1]) - t.tx <= p.x && p.x <= std::max(v[0], v[1]) + t.tx;
  };
  return between(left) || between(right);
}

// First tests the bounding box widened by the tolerance, then the distance to the line along one
// axis.
bool geo_segment_hit(GeoPoint a, GeoPoint b, GeoPoint p, GeoTolerance t) {
  if (!within(p.x, int64_t{std::min(a.x, b.x)} - t.tx, int64_t{std::max(a.x, b.x)} + t.tx)) return false;
  if (!within(p.y, int64_t{std::min(a.y, b.y)} - t.ty, int64_t{std::max(a.y, b.y)} + t.ty)) return false;
  int32_t dx = sat32(int64_t{b.x} - a.x), dy = sat32(int64_t{b.y} - a.y);
  // For a horizontal or vertical segment the box test has already decided; returning here also
  // keeps zero divisors from geo_fixdiv.
  if (dx == 0 || dy == 0) return true;
  // Interpolates along the longer axis, so the ratio stays within +-1.0. From (0, 0) to (100, 200)
  // at p.y = 100 the ratio is 32768 and x comes out as 50.
  if (std::llabs(dy) >= std::llabs(dx)) {
    int64_t x = int64_t{a.x} + gp_fixmul(sat32(int64_t{p.y} - a.y), geo_fixdiv(dx, dy));
    return std::llabs(p.x - x) <= t.tx;
  }
  int64_t y = int64_t{a.y} + gp_fixmul(sat32(int64_t{p.x} - a.x), geo_fixdiv(dy, dx));
  return std::llabs(p.y - y) <= t.ty;
}

// Segment i joins points i and i + 1. index may be null and is left untouched on a miss.
bool geo_polyline_hit(const GeoPoint* points, int n, GeoPoint p, GeoTolerance t, int* index) {
  for (int i = 0; i + 1 < n; ++i)
    if (geo_segment_hit(points[i], points[i + 1], p, t)) {
      if (index) *index = i;
      return true;
    }
  return false;
}

// The step answers 0 at the first hit to end the walk. The index counts kept segments, so it
// matches the positions in geo_spline_points' block.
bool geo_spline_hit(const GeoPoint* control, int n, GeoPoint p, GeoTolerance t, int* index) {
  if (n < 2) return false;
  int hit = -1;
  GeoPoint first;
  spline_each(control, n, &first, [&](GeoPoint from, GeoPoint to, int i) {
    if (!geo_segment_hit(from, to, p, t)) return 1;
    hit = i;
    return 0;
  });
  if (hit >= 0 && index) *index = hit;
  return hit >= 0;
}

// Finds where edges cross the height of p and asks for a crossing on each side, or at p itself.
// Crossings are not counted, so a notch between two arms of a concave polygon counts as inside.
bool geo_polygon_contains_point(const GeoPoint* points, int n, GeoPoint p) {
  bool left = false, right = false;
  for (int i = 0; i < n; ++i) {
    // The modulo closes the polygon, so the first point need not be repeated at the end.
    GeoPoint a = points[i], b = points[(i + 1) % n];
    // A horizontal edge would divide by zero below; its end points also belong to the neighbouring
    // edges.
    if (a.y == b.y) continue;
    if (!within(p.y, std::min(a.y, b.y), std::max(a.y, b.y))) continue;
    double x = a.x + (double{1.0} * p.y - a.y) * (double{1.0} * b.x - a.x) / (double{1.0} * b.y - a.y);
    left = left || x <= p.x;
    right = right || x >= p.x;
  }
  return left && right;
}

// The curve.

void geo_spline_points(const GeoPoint* control, int n, MmHandle* out, int* count) {
  // The most the walk can yield: 10 points per control point less the skipped first one, plus both
  // end points. Three control points need 31.
  uint32_t room = static_cast<uint32_t>(GEO_SPLINE_STEPS * n + 1);
  MmHandle h = mm_alloc(1, room * sizeof(GeoPoint));
  GeoPoint* pts = mm_deref_as<GeoPoint>(h, 1);
  // Slot 0 is filled by spline_each through its first argument, so the steps store from slot 1 on.
  int stored = 1;
  spline_each(control, n, &pts[0], [&](GeoPoint, GeoPoint to, int) {
    pts[stored++] = to;
    return 1;
  });
  *out = h;
  *count = stored;
}

// Answers 0 when the visitor stopped the walk, otherwise the visitor's answer for the last
// segment.
int geo_spline_walk(const GeoPoint* control, int n, GeoSplineVisit visit, void* context) {
  GeoPoint first;
  return spline_each(control, n, &first,
                     [&](GeoPoint from, GeoPoint to, int index) { return visit(from, to, index, context); });
}

// Angles.

int32_t geo_sin(int32_t degrees) {
  // The cast does not reduce negative angles modulo 360, so callers must pass 0 to 65535. The
  // table holds one quadrant in steps of 2 degrees and the others are mirrored: 150 gives i = 75
  // and reads entry 15 (30 degrees), 210 gives i = 105 and reads entry 15 negated.
  int i = (static_cast<uint16_t>(degrees) % 360) / 2;
  if (i <= 45) return g_sine[i];
  if (i <= 89) return g_sine[90 - i];
  if (i <= 134) return -g_sine[i - 90];
  return -g_sine[180 - i];
}

int32_t geo_cos(int32_t degrees) { return geo_sin(degrees + 90); }

void geo_oval_point_at_angle(const GeoRect& r, int32_t degrees, GeoPoint* out) {
  // Brings negative angles into 0..359 before geo_sin sees them: -90 becomes 270.
  int32_t a = ((degrees % 360) + 360) % 360;
  int32_t hw = (r.x2 - r.x1) / 2, hh = (r.y2 - r.y1) / 2;
  int32_t s = geo_sin(a), c = geo_cos(a);
  int32_t rho = hw;
  // The angle is the direction seen from the centre, so the radius of a true ellipse depends on
  // it: with half axes 200 and 100 it is 200 at 0 degrees and 100 at 90. A circle needs no such
  // step.
  if (hw != hh) {
    double sn = s / 65536.0, cs = c / 65536.0;
    double w2 = double{1.0} * hw * hw, h2 = double{1.0} * hh * hh;
    double den = h2 * cs * cs + w2 * sn * sn;
    rho = den > 0 ? static_cast<int32_t>(std::sqrt(w2 * h2 / den)) : 0;
  }
  *out = {r.x1 + hw + gp_fixmul(rho, c), r.y1 + hh + gp_fixmul(rho, s)};
}
