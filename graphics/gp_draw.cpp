// Drawing primitives: shapes, lines, polylines, the curve, arcs and bitmaps.
//
// Every primitive draws with the port's current attributes and needs a DC
// (2821 without one). The GDI leaves out the right and bottom edges of a
// figure and the end pixel of a line; the primitives add them back, so a world
// rectangle covers its converted edges and a line its end.
#include <array>
#include <vector>

#include "graphics/gp.h"
#include "graphics/gp_internal.h"
#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/resource.h"
#include "platform/stock.h"

using namespace gp_detail;

namespace {

// Turns world coordinates into device coordinates and hands them to the GDI. Rectangles, ovals and
// rounded rectangles go through shape, where ShapeMode chooses outline, fill or inversion; single
// lines go through line_to_device, which also moves the port's pen position. A spline is drawn as
// a polyline, and polylines and polygons convert their points in DevicePoints. A primitive that
// replaces the DC's pen, brush or raster operation puts the port's own back, because the next one
// relies on finding them there.
enum ShapeMode { kFrame, kPaint, kInvert };

void shape(MmHandle port, ShapeMode mode, const GeoRect& r, int32_t cw, int32_t ch) {
  pl::HDC dc = require_dc(port);
  pl::RECT d;
  gp_world_to_device_rect(port, r, &d);
  // With a pen the right and bottom edges need one extra pixel; with NULL_PEN the GDI draws one
  // pixel less again, so fills need two. A device rectangle from 10 to 20 is passed as 10 to 21
  // for a frame and 10 to 22 for a fill, and both cover pixels 10 through 20.
  int grow = mode == kFrame ? 1 : 2;
  const GraphicsPort& p = rec(port);
  int32_t cx = gp_fixmul(gp_fixmul(cw, p.px_per_hu_x), p.w2v_x);
  int32_t cy = gp_fixmul(gp_fixmul(ch, p.px_per_hu_y), p.w2v_y);
  pl::SelectObject(dc, pl::GetStockObject(mode == kFrame ? pl::NULL_BRUSH : pl::NULL_PEN));
  if (mode == kInvert) pl::SetROP2(dc, pl::R2_NOT);
  if (cw == 0)
    pl::Rectangle(dc, d.left, d.top, d.right + grow, d.bottom + grow);
  else
    pl::RoundRect(dc, d.left, d.top, d.right + grow, d.bottom + grow, cx, cy);
  pl::SelectObject(dc, mode == kFrame ? p.brush : p.pen);
  if (mode == kInvert) pl::SetROP2(dc, gp_mode_to_rop2(p.draw_mode));
}

// The corner ellipse is as wide and high as the rectangle itself, so no straight edge is left
// between the corners.
void oval(MmHandle port, ShapeMode mode, const GeoRect& r) { shape(port, mode, r, r.x2 - r.x1, r.y2 - r.y1); }

// Rounds towards minus infinity where C++ division truncates towards zero: floor_div(-5, 8) is -1,
// not 0.
int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A horizontal rule of underscores of the current font, standing on the line.
void draw_rule(MmHandle port, pl::HDC dc, pl::POINT from, pl::POINT to) {
  gp_ensure_font(port);
  int x0 = std::min(from.x, to.x), x1 = std::max(from.x, to.x);
  int16_t w = 0;
  pl::GetCharWidth(dc, '_', '_', &w);
  if (w <= 0) w = 1;  // a font without an underscore width still draws one per pixel
  // Starts on a multiple of the underscore width, so that neighbouring rules share one grid of
  // characters. With w 8, x0 13 and x1 30 it starts at 8 and takes (30 - 8) / 8 + 1 = 3
  // characters; GP_RULE_MAX keeps the count within the buffer.
  int start = floor_div(x0, w) * w;
  int count = std::min((x1 - start) / w + 1, GP_RULE_MAX);
  const GraphicsPort& p = rec(port);
  int y = to.y - to_px_y(p, p.font.ascent + p.font.descent);
  char rule[GP_RULE_MAX];
  std::fill(rule, rule + count, '_');
  int old = pl::SetBkMode(dc, pl::TRANSPARENT);
  pl::TextOut(dc, start, y, rule, count);
  pl::SetBkMode(dc, old);
}

void line_to_device(MmHandle port, GeoPoint target, bool rule) {
  pl::HDC dc = require_dc(port);
  pl::POINT from, to;
  // The start must be converted before the pen position is overwritten with the target.
  gp_world_to_device_point(port, rec(port).pen_position, &from);
  gp_set_pen_position(port, target);
  gp_world_to_device_point(port, target, &to);
  if (rule && from.y == to.y) return draw_rule(port, dc, from, to);
  pl::MoveTo(dc, from.x, from.y);
  int adx = std::abs(to.x - from.x), ady = std::abs(to.y - from.y);
  int ex = to.x, ey = to.y;
  // The end moves one pixel on along the longer axis, or along both when they are equal: (0,0) to
  // (10,3) is drawn to (11,3). A line of no length is drawn one pixel up and left, and so still
  // sets its starting pixel.
  if (adx >= ady) ex += from.x < to.x ? 1 : -1;
  if (ady >= adx) ey += from.y < to.y ? 1 : -1;
  pl::LineTo(dc, ex, ey);
}

// Device points of a polyline: up to GP_POLY_STACK_POINTS on the stack.
class DevicePoints {
 public:
  DevicePoints(MmHandle port, const GeoPoint* points, int n) : n_(n) {
    if (n > GP_POLY_STACK_POINTS) heap_.resize(static_cast<size_t>(n));
    pl::POINT* out = data();
    for (int i = 0; i < n; ++i) gp_world_to_device_point(port, points[i], &out[i]);
  }
  pl::POINT* data() { return heap_.empty() ? stack_.data() : heap_.data(); }
  int size() const { return n_; }

 private:
  int n_;
  std::array<pl::POINT, GP_POLY_STACK_POINTS> stack_{};
  std::vector<pl::POINT> heap_;
};

}  // namespace

// Shapes.

void gp_frame_rect(MmHandle port, const GeoRect& r) { shape(port, kFrame, r, 0, 0); }
void gp_frame_oval(MmHandle port, const GeoRect& r) { oval(port, kFrame, r); }
void gp_frame_round_rect(MmHandle port, const GeoRect& r, int32_t cw, int32_t ch) { shape(port, kFrame, r, cw, ch); }
void gp_paint_rect(MmHandle port, const GeoRect& r) { shape(port, kPaint, r, 0, 0); }
void gp_paint_oval(MmHandle port, const GeoRect& r) { oval(port, kPaint, r); }
void gp_paint_round_rect(MmHandle port, const GeoRect& r, int32_t cw, int32_t ch) { shape(port, kPaint, r, cw, ch); }
void gp_invert_rect(MmHandle port, const GeoRect& r) { shape(port, kInvert, r, 0, 0); }
void gp_invert_oval(MmHandle port, const GeoRect& r) { oval(port, kInvert, r); }
void gp_invert_round_rect(MmHandle port, const GeoRect& r, int32_t cw, int32_t ch) {
  shape(port, kInvert, r, cw, ch);
}

// Lines and curves.

void gp_line_to(MmHandle port, int32_t x, int32_t y) { line_to_device(port, {x, y}, false); }

void gp_line_by(MmHandle port, int32_t dx, int32_t dy) {
  GeoPoint p = rec(port).pen_position;
  line_to_device(port, {p.x + dx, p.y + dy}, false);
}

void gp_line_to_rule(MmHandle port, int32_t x, int32_t y) { line_to_device(port, {x, y}, true); }

void gp_draw_segment(MmHandle port, GeoPoint a, GeoPoint b) {
  gp_move_to(port, a.x, a.y);
  gp_line_to(port, b.x, b.y);
}

void gp_polyline(MmHandle port, const GeoPoint* points, int n) {
  pl::HDC dc = require_dc(port);
  if (n <= 0) return;
  DevicePoints d(port, points, n);
  pl::Polyline(dc, d.data(), d.size());
  gp_set_pen_position(port, points[n - 1]);
}

void gp_paint_polygon(MmHandle port, const GeoPoint* points, int n) {
  pl::HDC dc = require_dc(port);
  if (n <= 0) return;
  DevicePoints d(port, points, n);
  pl::SelectObject(dc, pl::GetStockObject(pl::NULL_PEN));
  pl::Polygon(dc, d.data(), d.size());
  pl::SelectObject(dc, rec(port).pen);
}

void gp_draw_spline(MmHandle port, const GeoPoint* control, int n) {
  require_dc(port);
  if (n < 2) return;
  MmHandle block;
  int count;
  geo_spline_points(control, n, &block, &count);
  // The points are copied out and the block released before drawing, so an error raised by
  // gp_polyline cannot leak the block.
  std::vector<GeoPoint> pts(mm_deref_as<GeoPoint>(block, 0), mm_deref_as<GeoPoint>(block, 0) + count);
  mm_release(block, 1);
  gp_polyline(port, pts.data(), count);
}

void gp_arc(MmHandle port, const GeoRect& r, int32_t start, int32_t sweep) {
  pl::HDC dc = require_dc(port);
  GeoPoint a, b;
  geo_oval_point_at_angle(r, start, &a);
  geo_oval_point_at_angle(r, start - sweep, &b);
  pl::POINT da, db;
  gp_world_to_device_point(port, a, &da);
  gp_world_to_device_point(port, b, &db);
  pl::RECT d;
  gp_world_to_device_rect(port, r, &d);
  // By default Arc runs counter-clockwise from its first point to its second. A positive sweep is
  // therefore drawn from start - sweep to start, a negative one from start to start - sweep.
  if (sweep > 0) std::swap(da, db);
  pl::Arc(dc, d.left, d.top, d.right, d.bottom, da.x, da.y, db.x, db.y);
}

// Bitmaps.

pl::HBITMAP gp_load_bitmap(uint16_t id) { return pl::LoadBitmap(0, pl::MAKEINTRESOURCE(id)); }

void gp_free_bitmap(pl::HBITMAP bitmap) { pl::DeleteObject(bitmap); }

void gp_bitmap_size(pl::HBITMAP bitmap, int32_t* width, int32_t* height) {
  pl::BITMAP bm;
  // A handle that GetObject rejects gives a size of 0 by 0. Otherwise pixels become hundredths of
  // a millimetre at screen resolution: 96 pixels at 96 dots per inch give 2540.
  if (!pl::GetObject(bitmap, sizeof bm, &bm)) bm = pl::BITMAP{};
  *width = gp_fixmul(bm.bmWidth, gp_screen.hu_per_px_x);
  *height = gp_fixmul(bm.bmHeight, gp_screen.hu_per_px_y);
}

void gp_draw_bitmap(MmHandle port, pl::HBITMAP bitmap, const GeoRect& rect) {
  GeoRect r = rect;
  // An empty rectangle supplies only its corner; the size is then the bitmap's own.
  if (geo_rect_is_empty(r)) {
    int32_t w, h;
    gp_bitmap_size(bitmap, &w, &h);
    r = {r.x1, r.y1, r.x1 + w, r.y1 + h};
  }
  pl::HDC dc = require_dc(port);
  pl::BITMAP bm;
  if (!pl::GetObject(bitmap, sizeof bm, &bm)) return;
  pl::HDC mem = pl::CreateCompatibleDC(0);
  pl::HGDIOBJ old = pl::SelectObject(mem, bitmap);
  pl::RECT d;
  gp_world_to_device_rect(port, r, &d);
  pl::StretchBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, mem, 0, 0, bm.bmWidth, bm.bmHeight,
                 pl::SRCCOPY);
  // A bitmap still selected in a DC cannot be deleted, so the old one goes back first and the
  // caller can later pass its bitmap to gp_free_bitmap.
  pl::SelectObject(mem, old);
  pl::DeleteDC(mem);
}
