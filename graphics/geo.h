// geo: world geometry: points, rectangles, colours, 16.16 fixed point, hit tests and curves.
//
// World coordinates are signed 32-bit hundredths of a millimetre with y
// growing upward, so a normalised rectangle has y1 as its lower edge and y2 as
// its upper edge. Scale factors are 16.16 fixed-point int32 values (65536 is
// 1.0); every coordinate conversion of the graphics port multiplies through
// gp_fixmul and divides through geo_fixdiv, so conversions agree to the unit
// everywhere. Hit tests and the curve stay in integer arithmetic, apart from
// the ellipse routines. The tables (curve coefficients, sines, tangents) are
// filled once by geo_init_tables, which the graphics module's start-up runs.
// Start with gp_fixmul and geo_spline_points.
#pragma once

#include <cstdint>

#include "foundation/mm.h"

struct GeoPoint {
  int32_t x = 0, y = 0;
};

struct GeoRect {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// A colour of 16 bits a component; the GDI takes the high byte of each.
struct GpColour {
  uint16_t red = 0, green = 0, blue = 0;
};

// Hit-test tolerances, in world units per axis.
struct GeoTolerance {
  int32_t tx = 0, ty = 0;
};

// Limits and constants.
constexpr int32_t GEO_FIX_ONE = 65536;            // 1.0 in 16.16
constexpr int32_t GEO_FIX_OVERFLOW = INT32_MAX;   // geo_fixdiv's answer to a zero divisor or overflow
constexpr int GEO_SPLINE_STEPS = 10;              // points computed per control point
constexpr int32_t GEO_SPLINE_MIN_STEP = 100;      // closer points (in both axes) are dropped: 1 mm
constexpr int GEO_SINE_ENTRIES = 46;              // sines of 0, 2, ... 90 degrees
constexpr int GEO_TANGENT_ENTRIES = 45;           // tangents of 0, 2, ... 88 degrees

// Start-up.
void geo_init_tables();  // fills the curve, sine and tangent tables; raises nothing

// Fixed point.
int32_t gp_fixmul(int32_t a, int32_t b);   // (a*b + 32768) >> 16 with a 64-bit product, halves upward
int32_t geo_fixdiv(int32_t a, int32_t b);  // a/b in 16.16, about 15 significant bits; INT32_MAX on b = 0 or overflow

// Colours.
void gp_colour_set(GpColour* c, uint16_t red, uint16_t green, uint16_t blue);
bool gp_colour_equal(const GpColour& a, const GpColour& b);

// Rectangles; each changes its rectangle in place unless it yields one.
void geo_rect_set(GeoRect* r, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void geo_rect_offset(GeoRect* r, int32_t dx, int32_t dy);
void geo_rect_inset(GeoRect* r, int32_t dx, int32_t dy);        // negative values grow it
bool geo_rect_intersect(GeoRect* out, const GeoRect& a, const GeoRect& b);  // true when not empty
void geo_rect_union(GeoRect* out, const GeoRect& a, const GeoRect& b);
bool geo_rect_contains_point(const GeoRect& r, GeoPoint p);     // edges included
void geo_rect_normalise(GeoRect* r);
bool geo_rect_equal(const GeoRect& a, const GeoRect& b);
bool geo_rect_is_empty(const GeoRect& r);                       // x1 >= x2 or y1 >= y2
void geo_rect_pin_inside(GeoRect* r, const GeoRect& bounds);    // shrinks to bounds' size, then moves inside
void geo_rect_bounds_of_points(GeoRect* out, const GeoPoint* points, int n);  // (0, 0, 0, 0) for n = 0

// Points.
void geo_point_set(GeoPoint* p, int32_t x, int32_t y);
bool geo_point_equal(GeoPoint a, GeoPoint b);
void geo_point_offset(GeoPoint* p, int32_t dx, int32_t dy);
void geo_point_pin_in_rect(GeoPoint* p, const GeoRect& r);
int32_t geo_distance_approx(GeoPoint a, GeoPoint b);            // max + min/2 - min/16

// Hit tests; bounds inclusive.
bool geo_rect_outline_hit(const GeoRect& r, GeoPoint p, GeoTolerance tol);
bool geo_oval_outline_hit(const GeoRect& r, GeoPoint p, GeoTolerance tol);
bool geo_segment_hit(GeoPoint a, GeoPoint b, GeoPoint p, GeoTolerance tol);
bool geo_polyline_hit(const GeoPoint* points, int n, GeoPoint p, GeoTolerance tol, int* index);  // first segment hit
bool geo_spline_hit(const GeoPoint* control, int n, GeoPoint p, GeoTolerance tol, int* index);
bool geo_polygon_contains_point(const GeoPoint* points, int n, GeoPoint p);

// The quadratic B-spline through control points (n >= 2).
// The curve as a polyline in a new block of 10 n + 1 points; *count is how
// many it holds. Raises the memory manager's errors.
void geo_spline_points(const GeoPoint* control, int n, MmHandle* out, int* count);
// The same points handed to callback (previous, new, segment index,
// context); a zero answer stops the walk and is the result.
using GeoSplineVisit = int (*)(GeoPoint from, GeoPoint to, int index, void* context);
int geo_spline_walk(const GeoPoint* control, int n, GeoSplineVisit visit, void* context);

// Angles in whole degrees (odd angles take the even one below).
int32_t geo_sin(int32_t degrees);  // 16.16
int32_t geo_cos(int32_t degrees);  // 16.16
void geo_oval_point_at_angle(const GeoRect& r, int32_t degrees, GeoPoint* out);
