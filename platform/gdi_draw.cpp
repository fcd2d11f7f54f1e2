// Lines, figures and fills: logical coordinates are mapped to device pixels
// here, then handed to the raster core as boxes, masks or thin lines.
// Figures with both pen and brush paint the outline and then the inside
// less the outline, so that no pixel is combined twice by one call. On a
// PDF page each call also sends its paths, or has its changed pixels sent
// (PageCall, page_vector.cpp).
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "platform/gdi_impl.h"
#include "platform/region.h"
#include "platform/stock.h"

namespace pl {

using namespace gdi;

namespace {

constexpr uint16_t META_MOVETO = 0x0214, META_LINETO = 0x0213, META_POLYLINE = 0x0325,
                   META_POLYGON = 0x0324, META_RECTANGLE = 0x041B, META_ROUNDRECT = 0x061C,
                   META_ELLIPSE = 0x0418, META_ARC = 0x0817, META_CHORD = 0x0830, META_PIE = 0x081A,
                   META_SETPIXEL = 0x041F, META_PATBLT = 0x061D;
constexpr double kPi = 3.14159265358979323846;

// Paths traced in device pixels for masks.

struct PolyPath {
  const std::vector<POINT>* pts;
  double offset;  // 0.5 puts the vertices on pixel centres (outlines)
  bool close;
};

void trace_poly(void* c, const void* arg) {
  auto* cr = static_cast<cairo_t*>(c);
  const PolyPath& p = *static_cast<const PolyPath*>(arg);
  const std::vector<POINT>& v = *p.pts;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i == 0)
      cairo_move_to(cr, v[i].x + p.offset, v[i].y + p.offset);
    else
      cairo_line_to(cr, v[i].x + p.offset, v[i].y + p.offset);
  }
  if (p.close) cairo_close_path(cr);
}

enum class Curve { Ellipse, RoundRect, Arc, Chord, Pie };

struct CurvePath {
  Curve kind;
  double l, t, r, b;  // the traced box
  double cw, ch;      // round rectangles: the corner ellipse
  double xs, ys, xe, ye;  // arcs: the points giving the rays (device)
};

void trace_curve(void* c, const void* arg) {
  auto* cr = static_cast<cairo_t*>(c);
  const CurvePath& p = *static_cast<const CurvePath*>(arg);
  double cx = (p.l + p.r) / 2, cy = (p.t + p.b) / 2;
  double rx = (p.r - p.l) / 2, ry = (p.b - p.t) / 2;
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, p.l, p.t, std::max(p.r - p.l, 0.0), std::max(p.b - p.t, 0.0));
    return;
  }
  switch (p.kind) {
    case Curve::Ellipse:
      cairo_save(cr);
      cairo_translate(cr, cx, cy);
      cairo_scale(cr, rx, ry);
      cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
      cairo_restore(cr);
      cairo_close_path(cr);
      return;
    case Curve::RoundRect: {
      double ex = std::min(p.cw / 2, rx), ey = std::min(p.ch / 2, ry);
      if (ex <= 0 || ey <= 0) {
        cairo_rectangle(cr, p.l, p.t, p.r - p.l, p.b - p.t);
        return;
      }
      struct Corner { double x, y, a0; } corners[] = {
          {p.r - ex, p.t + ey, -kPi / 2}, {p.r - ex, p.b - ey, 0},
          {p.l + ex, p.b - ey, kPi / 2}, {p.l + ex, p.t + ey, kPi}};
      for (const Corner& k : corners) {
        cairo_save(cr);
        cairo_translate(cr, k.x, k.y);
        cairo_scale(cr, ex, ey);
        cairo_arc(cr, 0, 0, 1, k.a0, k.a0 + kPi / 2);
        cairo_restore(cr);
      }
      cairo_close_path(cr);
      return;
    }
    default: {
      // Counterclockwise on the device is decreasing angle with y down.
      double a0 = std::atan2((p.ys - cy) / ry, (p.xs - cx) / rx);
      double a1 = std::atan2((p.ye - cy) / ry, (p.xe - cx) / rx);
      if (a1 >= a0) a1 -= 2 * kPi;
      cairo_save(cr);
      cairo_translate(cr, cx, cy);
      cairo_scale(cr, rx, ry);
      cairo_new_sub_path(cr);
      cairo_arc_negative(cr, 0, 0, 1, a0, a1);
      if (p.kind == Curve::Pie) cairo_line_to(cr, 0, 0);
      cairo_restore(cr);
      if (p.kind != Curve::Arc) cairo_close_path(cr);
      return;
    }
  }
}

// Curve masks, remembered by their shape relative to the mask's corner: a
// diagram draws many figures of one size, and moving a path by whole pixels
// moves its coverage exactly, so a mask traced once serves every figure
// whose path and mask box differ from it only by such a move.
using CurveKey = std::array<double, 17>;
struct CurveMasks {
  std::map<CurveKey, Mask> masks;
  size_t bytes = 0;
};
constexpr size_t kCurveMaskBytes = size_t{4} << 20;  // the memory the remembered masks may hold
constexpr size_t kCurveMaskLargest = size_t{64} << 10;  // larger masks are traced each time

Mask curve_mask(Dc& dc, int l, int t, int r, int b, const CurvePath& p, const PathStyle& style) {
  Mask frame = mask_frame(dc, l, t, r, b);
  if (frame.empty()) return frame;
  size_t size = static_cast<size_t>(frame.stride) * frame.h;
  if (size > kCurveMaskLargest) return mask_from_path(dc, l, t, r, b, trace_curve, &p, style);
  double x0 = frame.x0, y0 = frame.y0;
  bool rays = p.kind != Curve::Ellipse && p.kind != Curve::RoundRect;
  CurveKey key{static_cast<double>(p.kind), p.l - x0, p.t - y0, p.r - x0, p.b - y0, p.cw, p.ch,
               rays ? p.xs - x0 : 0, rays ? p.ys - y0 : 0, rays ? p.xe - x0 : 0, rays ? p.ye - y0 : 0,
               static_cast<double>(frame.w), static_cast<double>(frame.h), style.stroke ? 1.0 : 0.0,
               style.width, style.round ? 1.0 : 0.0, style.even_odd ? 1.0 : 0.0};
  thread_local CurveMasks cache;
  auto found = cache.masks.find(key);
  if (found != cache.masks.end()) {
    Mask m = found->second;
    m.x0 = frame.x0, m.y0 = frame.y0;
    return m;
  }
  Mask m = mask_from_path(dc, l, t, r, b, trace_curve, &p, style);
  if (cache.bytes + size > kCurveMaskBytes) cache.masks.clear(), cache.bytes = 0;
  cache.masks.emplace(key, m);
  cache.bytes += size;
  return m;
}

// Drawing in a DC with a surface; `rec` tells whether it only records.
struct Target {
  Dc* dc = nullptr;
  bool record = false;
};

Target open_target(HDC h) {
  Dc* dc = dc_of(h);
  if (!dc) return {};
  if (meta_recording(*dc)) return {dc, true};
  if (!target(*dc)) return {};
  return {dc, false};
}

POINT dev_point(const Dc& dc, int x, int y) { return {clamp16(map_x(dc.st, x)), clamp16(map_y(dc.st, y))}; }

void thin_into_mask(Mask& m, int x0, int y0, int x1, int y1) {
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int x = x0, y = y0;
  while (x != x1 || y != y1) {
    if (x >= m.x0 && y >= m.y0 && x < m.x0 + m.w && y < m.y0 + m.h)
      m.a[static_cast<size_t>(y - m.y0) * m.stride + (x - m.x0)] = 1;
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

// The outline of a polygon or polyline in the DC's pen, as a mask over the points' box.
Mask outline_mask(Dc& dc, const std::vector<POINT>& pts, bool close) {
  int w = pen_device_width(dc);
  int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  for (const POINT& p : pts) l = std::min<int>(l, p.x), t = std::min<int>(t, p.y), r = std::max<int>(r, p.x), b = std::max<int>(b, p.y);
  int pad = w / 2 + 2;
  PolyPath path{&pts, 0.5, close};
  if (w > 1) {
    PathStyle style;
    style.stroke = true;
    style.width = w;
    style.round = true;
    return mask_from_path(dc, l - pad, t - pad, r + pad, b + pad, trace_poly, &path, style);
  }
  // A thin outline uses the same steps as LineTo, drawn into a blank mask.
  PathStyle none;
  Mask m = mask_from_path(dc, l, t, r + 1, b + 1, [](void*, const void*) {}, nullptr, none);
  if (m.empty()) return m;
  for (size_t i = 0; i + 1 < pts.size(); ++i) thin_into_mask(m, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
  if (close && pts.size() > 1) thin_into_mask(m, pts.back().x, pts.back().y, pts[0].x, pts[0].y);
  return m;
}

// A wide pen's stroke of a polyline, painted tile by tile. A long slanting
// line's box is mostly empty, and on a printer page it spans the page:
// tracing the stroke over that box costs the box's area. Instead the device
// is cut into square tiles on a grid fixed to device (0, 0); only the tiles
// that lie within reach of a segment and meet the clip's bounds are traced,
// each over the whole path. Moving a path by whole pixels moves its coverage
// exactly, and the tiles do not overlap, so every pixel is covered and
// combined once, as by one mask over the whole box.
constexpr int kStrokeTile = 64;

// The square of the distance from the segment (ax, ay)-(bx, by) to the box
// l <= x <= r, t <= y <= b.
double segment_box_distance2(double ax, double ay, double bx, double by, double l, double t, double r, double b) {
  // The segment meets the box when a part of it survives clipping to it.
  double t0 = 0, t1 = 1, dx = bx - ax, dy = by - ay;
  auto keep = [&](double p, double q) {
    if (p == 0) return q >= 0;
    double u = q / p;
    if (p < 0) {
      if (u > t1) return false;
      t0 = std::max(t0, u);
    } else {
      if (u < t0) return false;
      t1 = std::min(t1, u);
    }
    return true;
  };
  if (keep(-dx, ax - l) && keep(dx, r - ax) && keep(-dy, ay - t) && keep(dy, b - ay)) return 0;
  auto to_box = [&](double x, double y) {
    double ex = std::max({l - x, 0.0, x - r}), ey = std::max({t - y, 0.0, y - b});
    return ex * ex + ey * ey;
  };
  auto to_segment = [&](double x, double y) {
    double len = dx * dx + dy * dy;
    double u = len > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len, 0.0, 1.0) : 0;
    double ex = x - (ax + u * dx), ey = y - (ay + u * dy);
    return ex * ex + ey * ey;
  };
  return std::min({to_box(ax, ay), to_box(bx, by), to_segment(l, t), to_segment(r, t), to_segment(l, b),
                   to_segment(r, b)});
}

int tile_of(int v) { return v >= 0 ? v / kStrokeTile : -((-v + kStrokeTile - 1) / kStrokeTile); }

// One tile's mask and the cairo context that traces into it, kept for the thread.
// Cairo's coverage of the pixels on the very edge of its surface can differ
// from what a larger surface gives them, so each tile is traced with a
// margin around it that is cleared before it paints.
constexpr int kStrokeMargin = 4;
struct StrokeCanvas {
  Mask m;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  StrokeCanvas() {
    m.w = m.h = kStrokeTile + 2 * kStrokeMargin;
    m.stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, m.w);
    m.a.assign(static_cast<size_t>(m.stride) * m.h, 0);
    surface = cairo_image_surface_create_for_data(m.a.data(), CAIRO_FORMAT_A8, m.w, m.h, m.stride);
    cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  }
  ~StrokeCanvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  StrokeCanvas(const StrokeCanvas&) = delete;
  StrokeCanvas& operator=(const StrokeCanvas&) = delete;
};

void clear_margin(Mask& m) {
  auto row = [&](int y) { return m.a.begin() + static_cast<ptrdiff_t>(y) * m.stride; };
  for (int y = 0; y < m.h; ++y) {
    if (y < kStrokeMargin || y >= m.h - kStrokeMargin) {
      std::fill(row(y), row(y) + m.w, 0);
    } else {
      std::fill(row(y), row(y) + kStrokeMargin, 0);
      std::fill(row(y) + m.w - kStrokeMargin, row(y) + m.w, 0);
    }
  }
}

void paint_wide_stroke(Dc& dc, const std::vector<POINT>& pts, bool close, int width, const Source& src, int rop2) {
  RECT c = effective_clip(dc).bounds();
  int cl = c.left - dc.ox, ct = c.top - dc.oy, cr = c.right - dc.ox, cb = c.bottom - dc.oy;
  if (cl >= cr || ct >= cb || pts.empty()) return;
  double reach = width / 2.0 + 2;
  std::vector<std::pair<int, int>> tiles;  // (row, column)
  size_t n = pts.size();
  size_t segments = n == 1 ? 1 : close && n > 2 ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const POINT& a = pts[i];
    const POINT& b = pts[(i + 1) % n];
    double ax = a.x + 0.5, ay = a.y + 0.5, bx = b.x + 0.5, by = b.y + 0.5;
    int l = std::max(cl, static_cast<int>(std::floor(std::min(ax, bx) - reach)));
    int t = std::max(ct, static_cast<int>(std::floor(std::min(ay, by) - reach)));
    int r = std::min(cr - 1, static_cast<int>(std::ceil(std::max(ax, bx) + reach)));
    int bt = std::min(cb - 1, static_cast<int>(std::ceil(std::max(ay, by) + reach)));
    if (l > r || t > bt) continue;
    for (int ty = tile_of(t); ty <= tile_of(bt); ++ty)
      for (int tx = tile_of(l); tx <= tile_of(r); ++tx) {
        double x0 = static_cast<double>(tx) * kStrokeTile, y0 = static_cast<double>(ty) * kStrokeTile;
        if (segment_box_distance2(ax, ay, bx, by, x0, y0, x0 + kStrokeTile, y0 + kStrokeTile) <= reach * reach)
          tiles.emplace_back(ty, tx);
      }
  }
  std::sort(tiles.begin(), tiles.end());
  tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
  thread_local StrokeCanvas canvas;
  PolyPath path{&pts, 0.5, close};
  for (const auto& [ty, tx] : tiles) {
    canvas.m.x0 = tx * kStrokeTile - kStrokeMargin;
    canvas.m.y0 = ty * kStrokeTile - kStrokeMargin;
    cairo_surface_flush(canvas.surface);
    std::fill(canvas.m.a.begin(), canvas.m.a.end(), 0);
    cairo_surface_mark_dirty(canvas.surface);
    cairo_identity_matrix(canvas.cr);
    cairo_translate(canvas.cr, -canvas.m.x0, -canvas.m.y0);
    cairo_new_path(canvas.cr);
    trace_poly(canvas.cr, &path);
    cairo_set_line_width(canvas.cr, width);
    cairo_set_line_cap(canvas.cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(canvas.cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(canvas.cr);
    cairo_surface_flush(canvas.surface);
    clear_margin(canvas.m);
    paint_mask(dc, canvas.m, src, rop2);
  }
}

// Paints a figure: the outline mask in the pen, the fill mask less the outline in the brush.
void paint_figure(Dc& dc, Mask* fill, Mask* outline) {
  if (outline && !outline->empty()) {
    if (fill) mask_subtract(*fill, *outline);
    paint_mask(dc, *outline, pen_source(dc), dc.st.rop2);
  }
  Source brush;
  if (fill && brush_source(dc, dc.st.brush, &brush)) paint_mask(dc, *fill, brush, dc.st.rop2);
}

// A figure's device box grown by half a pen on every side.
struct Reach {
  int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  void add(int x, int y) { l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1), b = std::max(b, y + 1); }
  Reach grown(int w) const { return {l - w / 2 - 2, t - w / 2 - 2, r + w / 2 + 2, b + w / 2 + 2}; }
};
Reach reach_of(const std::vector<POINT>& pts) {
  Reach r;
  for (const POINT& p : pts) r.add(p.x, p.y);
  return r;
}

// The outline of a polyline or polygon as a path of a vector page, with the
// pen the raster outline uses.
void page_outline(Dc& dc, const std::vector<POINT>& pts, bool close) {
  PolyPath path{&pts, 0.5, close};
  PagePath outline{trace_poly, &path, PathStyle{}};
  outline.style.stroke = true;
  outline.style.width = pen_device_width(dc);
  outline.style.round = pen_device_width(dc) > 1;
  page_figure(dc, nullptr, &outline);
}

BOOL draw_curve(HDC h, Curve kind, uint16_t meta_fn, int l, int t, int r, int b, int a, int bb, int c, int d) {
  Target tg = open_target(h);
  if (!tg.dc) return false;
  Dc& dc = *tg.dc;
  if (tg.record) {
    if (kind == Curve::Ellipse)
      meta_record(dc, meta_fn, {b, r, t, l});
    else if (kind == Curve::RoundRect)
      meta_record(dc, meta_fn, {bb, a, b, r, t, l});
    else
      meta_record(dc, meta_fn, {d, c, bb, a, b, r, t, l});
    return true;
  }
  Box box = map_box(dc.st, l, t, r, b);
  CurvePath p{kind, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (kind == Curve::RoundRect) {
    p.cw = map_width(dc.st, a);
    p.ch = map_height(dc.st, bb);
  } else if (kind != Curve::Ellipse) {
    POINT s = dev_point(dc, a, bb), e = dev_point(dc, c, d);
    p.xs = s.x, p.ys = s.y, p.xe = e.x, p.ye = e.y;
  }
  bool fills = kind != Curve::Arc;
  bool null_pen = pen_is_null(dc);
  int w = pen_device_width(dc);
  PageCall page(dc, box.l - w / 2 - 2, box.t - w / 2 - 2, box.r + w / 2 + 2, box.b + w / 2 + 2,
                dc.st.rop2 == R2_COPYPEN);
  CurvePath inner = p;
  Mask fill, outline;
  if (fills) {
    // Without a pen the figure loses its last column and row.
    int shrink = null_pen ? 1 : 0;
    inner.l = box.l, inner.t = box.t, inner.r = box.r - shrink, inner.b = box.b - shrink;
    fill = curve_mask(dc, box.l, box.t, box.r, box.b, inner, PathStyle{});
  }
  PathStyle style;
  if (!null_pen) {
    p.l = box.l + 0.5, p.t = box.t + 0.5, p.r = box.r - 0.5, p.b = box.b - 0.5;
    style.stroke = true;
    style.width = w;
    style.round = w > 1;
    int pad = w / 2 + 1;
    outline = curve_mask(dc, box.l - pad, box.t - pad, box.r + pad, box.b + pad, p, style);
  }
  if (page.vectors()) {
    PagePath fill_path{trace_curve, &inner, PathStyle{}}, outline_path{trace_curve, &p, style};
    page_figure(dc, fills ? &fill_path : nullptr, null_pen ? nullptr : &outline_path);
  }
  paint_figure(dc, fills ? &fill : nullptr, null_pen ? nullptr : &outline);
  return true;
}

}  // namespace

// Lines.

POINT MoveTo(HDC h, int x, int y) {
  Dc* dc = dc_of(h);
  if (!dc) return {};
  if (meta_recording(*dc)) meta_record(*dc, META_MOVETO, {y, x});
  POINT old{clamp16(dc->st.cur_x), clamp16(dc->st.cur_y)};
  dc->st.cur_x = x;
  dc->st.cur_y = y;
  return old;
}

POINT GetCurrentPosition(HDC h) {
  Dc* dc = dc_of(h);
  return dc ? POINT{clamp16(dc->st.cur_x), clamp16(dc->st.cur_y)} : POINT{};
}

BOOL LineTo(HDC h, int x, int y) {
  Target tg = open_target(h);
  if (!tg.dc) return false;
  Dc& dc = *tg.dc;
  POINT from = dev_point(dc, dc.st.cur_x, dc.st.cur_y);
  dc.st.cur_x = x;
  dc.st.cur_y = y;
  if (tg.record) {
    meta_record(dc, META_LINETO, {y, x});
    return true;
  }
  if (pen_is_null(dc)) return true;
  POINT to = dev_point(dc, x, y);
  std::vector<POINT> ends{from, to};
  Reach reach = reach_of(ends).grown(pen_device_width(dc));
  PageCall page(dc, reach.l, reach.t, reach.r, reach.b, dc.st.rop2 == R2_COPYPEN);
  if (page.vectors()) page_outline(dc, ends, false);
  if (pen_device_width(dc) == 1)
    paint_thin_line(dc, from.x, from.y, to.x, to.y, pen_source(dc), dc.st.rop2);
  else
    paint_wide_stroke(dc, ends, false, pen_device_width(dc), pen_source(dc), dc.st.rop2);
  return true;
}

BOOL Polyline(HDC h, const POINT* points, int count) {
  Target tg = open_target(h);
  if (!tg.dc || count < 2 || !points) return false;
  Dc& dc = *tg.dc;
  if (tg.record) {
    meta_record_points(dc, META_POLYLINE, points, count);
    return true;
  }
  if (pen_is_null(dc)) return true;
  std::vector<POINT> pts;
  pts.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) pts.push_back(dev_point(dc, points[i].x, points[i].y));
  Reach reach = reach_of(pts).grown(pen_device_width(dc));
  PageCall page(dc, reach.l, reach.t, reach.r, reach.b, dc.st.rop2 == R2_COPYPEN);
  if (page.vectors()) page_outline(dc, pts, false);
  if (pen_device_width(dc) == 1) {
    Source src = pen_source(dc);
    for (size_t i = 0; i + 1 < pts.size(); ++i)
      paint_thin_line(dc, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, src, dc.st.rop2);
  } else {
    paint_wide_stroke(dc, pts, false, pen_device_width(dc), pen_source(dc), dc.st.rop2);
  }
  return true;
}

BOOL Polygon(HDC h, const POINT* points, int count) {
  Target tg = open_target(h);
  if (!tg.dc || count < 2 || !points) return false;
  Dc& dc = *tg.dc;
  if (tg.record) {
    meta_record_points(dc, META_POLYGON, points, count);
    return true;
  }
  std::vector<POINT> pts;
  pts.reserve(static_cast<size_t>(count));
  int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  for (int i = 0; i < count; ++i) {
    POINT p = dev_point(dc, points[i].x, points[i].y);
    pts.push_back(p);
    l = std::min<int>(l, p.x), t = std::min<int>(t, p.y), r = std::max<int>(r, p.x), b = std::max<int>(b, p.y);
  }
  PolyPath path{&pts, 0, true};
  PathStyle style;
  style.even_odd = dc.st.poly_fill == ALTERNATE;
  bool null_pen = pen_is_null(dc);
  Reach reach = reach_of(pts).grown(pen_device_width(dc));
  PageCall page(dc, reach.l, reach.t, reach.r, reach.b, dc.st.rop2 == R2_COPYPEN);
  if (page.vectors()) {
    PagePath fill_path{trace_poly, &path, style};
    page_figure(dc, &fill_path, nullptr);
    if (!null_pen) page_outline(dc, pts, true);
  }
  Mask fill = mask_from_path(dc, l, t, r, b, trace_poly, &path, style);
  Mask outline;
  if (!null_pen) outline = outline_mask(dc, pts, true);
  paint_figure(dc, &fill, null_pen ? nullptr : &outline);
  return true;
}

// Figures.

BOOL Rectangle(HDC h, int l, int t, int r, int b) {
  Target tg = open_target(h);
  if (!tg.dc) return false;
  Dc& dc = *tg.dc;
  if (tg.record) {
    meta_record(dc, META_RECTANGLE, {b, r, t, l});
    return true;
  }
  Box box = map_box(dc.st, l, t, r, b);
  Source brush;
  bool has_brush = brush_source(dc, dc.st.brush, &brush);
  int rop = dc.st.rop2;
  int w = pen_device_width(dc);
  PageCall page(dc, box.l - w / 2 - 2, box.t - w / 2 - 2, box.r + w / 2 + 2, box.b + w / 2 + 2, rop == R2_COPYPEN);
  auto paint = [&](int pl, int pt, int pr, int pb, const Source& src) {
    paint_box(dc, pl, pt, pr, pb, src, rop);
    if (page.vectors()) page_box(dc, pl, pt, pr, pb, src);
  };
  if (pen_is_null(dc)) {
    if (has_brush) paint(box.l, box.t, box.r - 1, box.b - 1, brush);
    return true;
  }
  Source pen = pen_source(dc);
  if (w > 1) {
    std::vector<POINT> pts{{clamp16(box.l), clamp16(box.t)}, {clamp16(box.r - 1), clamp16(box.t)},
                           {clamp16(box.r - 1), clamp16(box.b - 1)}, {clamp16(box.l), clamp16(box.b - 1)}};
    PolyPath path{&pts, 0.5, true};
    PathStyle style;
    style.stroke = true;
    style.width = pen_device_width(dc);
    int pad = pen_device_width(dc) / 2 + 1;
    PathFn whole = [](void* c, const void* a) {
      const Box& bx = *static_cast<const Box*>(a);
      cairo_rectangle(static_cast<cairo_t*>(c), bx.l, bx.t, bx.r - bx.l, bx.b - bx.t);
    };
    if (page.vectors()) {
      PagePath fill_path{whole, &box, PathStyle{}}, outline_path{trace_poly, &path, style};
      page_figure(dc, &fill_path, &outline_path);
    }
    Mask outline = mask_from_path(dc, box.l - pad, box.t - pad, box.r + pad, box.b + pad, trace_poly, &path, style);
    Mask fill = mask_from_path(dc, box.l, box.t, box.r, box.b, whole, &box, PathStyle{});
    paint_figure(dc, &fill, &outline);
    return true;
  }
  if (box.r - box.l <= 2 || box.b - box.t <= 2) {
    paint(box.l, box.t, box.r, box.b, pen);
    return true;
  }
  paint(box.l, box.t, box.r, box.t + 1, pen);
  paint(box.l, box.b - 1, box.r, box.b, pen);
  paint(box.l, box.t + 1, box.l + 1, box.b - 1, pen);
  paint(box.r - 1, box.t + 1, box.r, box.b - 1, pen);
  if (has_brush) paint(box.l + 1, box.t + 1, box.r - 1, box.b - 1, brush);
  return true;
}

BOOL RoundRect(HDC dc, int l, int t, int r, int b, int cw, int ch) {
  return draw_curve(dc, Curve::RoundRect, META_ROUNDRECT, l, t, r, b, cw, ch, 0, 0);
}
BOOL Ellipse(HDC dc, int l, int t, int r, int b) {
  return draw_curve(dc, Curve::Ellipse, META_ELLIPSE, l, t, r, b, 0, 0, 0, 0);
}
BOOL Arc(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  return draw_curve(dc, Curve::Arc, META_ARC, l, t, r, b, xs, ys, xe, ye);
}
BOOL Chord(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  return draw_curve(dc, Curve::Chord, META_CHORD, l, t, r, b, xs, ys, xe, ye);
}
BOOL Pie(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  return draw_curve(dc, Curve::Pie, META_PIE, l, t, r, b, xs, ys, xe, ye);
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF c) {
  Target tg = open_target(h);
  if (!tg.dc) return CLR_INVALID;
  Dc& dc = *tg.dc;
  if (tg.record) {
    meta_record(dc, META_SETPIXEL, {static_cast<int>(c & 0xFFFF), static_cast<int>(c >> 16), y, x});
    return c;
  }
  POINT p = dev_point(dc, x, y);
  if (!effective_clip(dc).contains(p.x + dc.ox, p.y + dc.oy)) return CLR_INVALID;
  Source src = colour_source(dc, c);
  page_box(dc, p.x, p.y, p.x + 1, p.y + 1, src);
  paint_pixel(dc, p.x, p.y, src, R2_COPYPEN);
  return to_colorref(src.colour);
}

COLORREF GetPixel(HDC h, int x, int y) {
  Dc* dc = raster_dc(h);
  if (!dc) return CLR_INVALID;
  POINT p = dev_point(*dc, x, y);
  int sx = p.x + dc->ox, sy = p.y + dc->oy;
  if (!effective_clip(*dc).contains(sx, sy)) return CLR_INVALID;
  return to_colorref(target(*dc)->row(sy)[sx]);
}

// Fills.

int FillRect(HDC h, const RECT* r, HBRUSH brush) {
  Target tg = open_target(h);
  if (!tg.dc || !r) return 0;
  Dc& dc = *tg.dc;
  if (tg.record) {
    if (!object_as<BrushObj>(brush)) return 0;
    HGDIOBJ old = SelectObject(h, brush);
    PatBlt(h, r->left, r->top, r->right - r->left, r->bottom - r->top, PATCOPY);
    SelectObject(h, old);
    return 1;
  }
  Source src;
  if (!brush_source(dc, brush, &src)) return object_as<BrushObj>(brush) ? 1 : 0;
  Box box = map_box(dc.st, r->left, r->top, r->right, r->bottom);
  page_box(dc, box.l, box.t, box.r, box.b, src);
  paint_box(dc, box.l, box.t, box.r, box.b, src, R2_COPYPEN);
  return 1;
}

int FrameRect(HDC h, const RECT* r, HBRUSH brush) {
  Dc* dc = raster_dc(h);
  Source src;
  if (!dc || !r || !brush_source(*dc, brush, &src)) return 0;
  Box b = map_box(dc->st, r->left, r->top, r->right, r->bottom);
  if (b.r <= b.l || b.b <= b.t) return 1;
  auto paint = [&](int l, int t, int r, int bottom) {
    page_box(*dc, l, t, r, bottom, src);
    paint_box(*dc, l, t, r, bottom, src, R2_COPYPEN);
  };
  paint(b.l, b.t, b.r, b.t + 1);
  if (b.b - b.t > 1) paint(b.l, b.b - 1, b.r, b.b);
  paint(b.l, b.t + 1, b.l + 1, b.b - 1);
  if (b.r - b.l > 1) paint(b.r - 1, b.t + 1, b.r, b.b - 1);
  return 1;
}

void InvertRect(HDC h, const RECT* r) {
  Target tg = open_target(h);
  if (!tg.dc || !r) return;
  if (tg.record) {
    PatBlt(h, r->left, r->top, r->right - r->left, r->bottom - r->top, DSTINVERT);
    return;
  }
  Box b = map_box(tg.dc->st, r->left, r->top, r->right, r->bottom);
  PageCall page(*tg.dc, b.l, b.t, b.r, b.b, false);
  paint_box(*tg.dc, b.l, b.t, b.r, b.b, Source{}, R2_NOT);
}

namespace {

BOOL paint_region(HDC h, HRGN rgn, const Source* src, int rop2) {
  Dc* dc = raster_dc(h);
  const Region* reg = region_of(rgn);
  if (!dc || !reg) return false;
  for (const RECT& r : reg->rects()) {
    Box b = map_box(dc->st, r.left, r.top, r.right, r.bottom);
    PageCall page(*dc, b.l, b.t, b.r, b.b, rop2 == R2_COPYPEN && src);
    if (page.vectors()) page_box(*dc, b.l, b.t, b.r, b.b, *src);
    paint_box(*dc, b.l, b.t, b.r, b.b, src ? *src : Source{}, rop2);
  }
  return true;
}

}  // namespace

BOOL FillRgn(HDC h, HRGN rgn, HBRUSH brush) {
  Dc* dc = raster_dc(h);
  Source src;
  if (!dc || !brush_source(*dc, brush, &src)) return false;
  return paint_region(h, rgn, &src, R2_COPYPEN);
}

BOOL PaintRgn(HDC h, HRGN rgn) {
  Dc* dc = raster_dc(h);
  return dc ? FillRgn(h, rgn, dc->st.brush) : false;
}

BOOL InvertRgn(HDC h, HRGN rgn) { return paint_region(h, rgn, nullptr, R2_NOT); }

// Block transfers.

namespace {

bool uses_source(uint32_t rop) {
  uint8_t i = static_cast<uint8_t>(rop >> 16);
  return ((i >> 2) & 0x33) != (i & 0x33);
}

}  // namespace

BOOL PatBlt(HDC h, int x, int y, int w, int hgt, uint32_t rop) {
  Target tg = open_target(h);
  if (!tg.dc) return false;
  Dc& dc = *tg.dc;
  if (tg.record) {
    meta_record(dc, META_PATBLT, {static_cast<int>(rop & 0xFFFF), static_cast<int>(rop >> 16), hgt, w, y, x});
    return true;
  }
  if (uses_source(rop)) return false;
  Box b = map_box(dc.st, x, y, x + w, y + hgt);
  // Copying the brush, black or white is a fill; any other operation reads the page.
  Source fill;
  bool vectors = (rop == PATCOPY && brush_source(dc, dc.st.brush, &fill)) || rop == BLACKNESS || rop == WHITENESS;
  if (rop == BLACKNESS || rop == WHITENESS) fill = colour_source(dc, rop == BLACKNESS ? RGB(0, 0, 0) : RGB(255, 255, 255));
  PageCall page(dc, b.l, b.t, b.r, b.b, vectors);
  if (page.vectors()) page_box(dc, b.l, b.t, b.r, b.b, fill);
  blit_surface(dc, b.l, b.t, b.r - b.l, b.b - b.t, nullptr, false, 0, 0, 0, 0, 0, rop);
  return true;
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, uint32_t rop) {
  Target tg = open_target(dst);
  if (!tg.dc) return false;
  Dc& d = *tg.dc;
  if (!uses_source(rop)) return PatBlt(dst, x, y, w, h, rop);
  Dc* s = raster_dc(src);
  if (!s) return false;
  if (tg.record) {
    meta_record_blt(d, x, y, w, h, s, sx, sy, sw, sh, rop);
    return true;
  }
  // Device rectangles keep their signs: opposite signs mirror.
  int dx0 = map_x(d.st, x), dy0 = map_y(d.st, y), dx1 = map_x(d.st, x + w), dy1 = map_y(d.st, y + h);
  int sx0 = map_x(s->st, sx) + s->ox, sy0 = map_y(s->st, sy) + s->oy;
  int sx1 = map_x(s->st, sx + sw) + s->ox, sy1 = map_y(s->st, sy + sh) + s->oy;
  Surface* ss = target(*s);
  PageCall page(d, std::min(dx0, dx1), std::min(dy0, dy1), std::max(dx0, dx1), std::max(dy0, dy1), false);
  blit_surface(d, dx0, dy0, dx1 - dx0, dy1 - dy0, ss, ss->mono, s->st.bk, sx0, sy0, sx1 - sx0, sy1 - sy0, rop);
  return true;
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, uint32_t rop) {
  Dc* d = dc_of(dst);
  Dc* s = dc_of(src);
  if (!d) return false;
  if (!uses_source(rop) || !s) return StretchBlt(dst, x, y, w, h, src, sx, sy, w, h, rop);
  // The source extent is the destination's in device pixels, in the source's units.
  int dw = map_x(d->st, x + w) - map_x(d->st, x), dh = map_y(d->st, y + h) - map_y(d->st, y);
  int sw = unmap_x(s->st, map_x(s->st, sx) + dw) - sx, sh = unmap_y(s->st, map_y(s->st, sy) + dh) - sy;
  return StretchBlt(dst, x, y, w, h, src, sx, sy, sw, sh, rop);
}

}  // namespace pl
