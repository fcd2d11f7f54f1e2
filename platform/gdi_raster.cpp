// The raster core: every figure becomes boxes, masks, lines or glyph bits in
// device pixels, combined with the surface's pixels through the DC's
// effective clip by a raster operation computed here, bit by bit.
#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "platform/gdi_impl.h"
#include "platform/stock.h"

namespace pl::gdi {

// Works on all 24 colour bits at once. The complements also set the unused top byte, so the mask
// at the end clears it and keeps results comparable with kWhitePixel. An unlisted code copies the
// source, as R2_COPYPEN does.
uint32_t rop2_apply(int rop2, uint32_t s, uint32_t d) {
  uint32_t r;
  switch (rop2) {
    case R2_BLACK: r = 0; break;
    case R2_NOTMERGEPEN: r = ~(s | d); break;
    case R2_MASKNOTPEN: r = ~s & d; break;
    case R2_NOTCOPYPEN: r = ~s; break;
    case R2_MASKPENNOT: r = s & ~d; break;
    case R2_NOT: r = ~d; break;
    case R2_XORPEN: r = s ^ d; break;
    case R2_NOTMASKPEN: r = ~(s & d); break;
    case R2_MASKPEN: r = s & d; break;
    case R2_NOTXORPEN: r = ~(s ^ d); break;
    case R2_NOP: r = d; break;
    case R2_MERGENOTPEN: r = ~s | d; break;
    case R2_MERGEPENNOT: r = s | ~d; break;
    case R2_MERGEPEN: r = s | d; break;
    case R2_WHITE: r = ~0u; break;
    default: r = s; break;
  }
  return r & kPixelMask;
}

// The index is a truth table: bit i gives the result where pattern, source and destination bits
// spell i as 4, 2 and 1. Each set bit adds one AND term. For 0x5A, bits 1, 3, 4 and 6 are set, the
// cases where pattern and destination differ whatever the source, so the result is p ^ d.
uint32_t rop3_apply(uint8_t index, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!(index & (1 << i))) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r & kPixelMask;
}

// Sources.

namespace {

// Sources are reduced to black or white here, before painting, so copying one to a monochrome
// surface keeps its two-value rule. Without a target the colour passes unchanged.
uint32_t device_pixel(Dc& dc, uint32_t p) {
  Surface* s = target(dc);
  return s && s->mono ? mono_pixel(p) : p;
}

// x and y are cell positions from 0 to 7. Straight lines lie on the last row or column, so
// repeated cells give one line every eight pixels.
bool hatch_bit(int hatch, int x, int y) {
  switch (hatch) {
    case HS_HORIZONTAL: return y == 7;
    case HS_VERTICAL: return x == 7;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x + y == 7;
    case HS_CROSS: return x == 7 || y == 7;
    default: return x == y || x + y == 7;
  }
}

}  // namespace

Source colour_source(Dc& dc, COLORREF c) {
  Source s;
  s.colour = device_pixel(dc, to_pixel(c));
  return s;
}

// A handle that is not a pen counts as a null pen, whereas pen_source gives black for it.
bool pen_is_null(Dc& dc) {
  PenObj* p = object_as<PenObj>(dc.st.pen);
  return !p || p->style == PS_NULL;
}

Source pen_source(Dc& dc) {
  PenObj* p = object_as<PenObj>(dc.st.pen);
  return colour_source(dc, p ? p->colour : 0);
}

// Widths up to 1 skip the mapping and stay one pixel at any scale; a wider pen that maps to 0 is
// raised to 1.
int pen_device_width(Dc& dc) {
  PenObj* p = object_as<PenObj>(dc.st.pen);
  if (!p || p->width <= 1) return 1;
  return std::max(1, map_width(dc.st, p->width));
}

// On false, *out is left untouched, so callers must test the result before using it.
bool brush_source(Dc& dc, HBRUSH brush, Source* out) {
  BrushObj* b = object_as<BrushObj>(brush);
  if (!b || b->style == BS_NULL) return false;
  Source s;
  if (b->style == BS_SOLID) {
    s.colour = device_pixel(dc, to_pixel(b->colour));
    *out = s;
    return true;
  }
  s.solid = false;
  // The painters look patterns up by surface pixel, so the device origin is added to the brush
  // origin. The pattern then stays fixed to the DC when its surface position changes.
  s.org_x = dc.st.brush_org_x + dc.ox;
  s.org_y = dc.st.brush_org_y + dc.oy;
  uint32_t fg = device_pixel(dc, to_pixel(b->style == BS_HATCHED ? b->colour : dc.st.text));
  uint32_t bg = device_pixel(dc, to_pixel(dc.st.bk));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      int i = y * 8 + x;
      if (b->style == BS_HATCHED) {
        bool on = hatch_bit(b->hatch, x, y);
        s.pattern[i] = on ? fg : bg;
        // Only the gaps between hatch lines can be kept, and only in transparent mode; any_keep
        // lets the painters skip the per-pixel test otherwise.
        s.keep[i] = !on && dc.st.bk_mode == TRANSPARENT;
        s.any_keep |= s.keep[i];
      } else if (b->pattern_mono) {
        s.pattern[i] = b->pattern[i] ? bg : fg;
      } else {
        s.pattern[i] = device_pixel(dc, b->pattern[i]);
      }
    }
  }
  *out = s;
  return true;
}

// Painting.

namespace {

inline void apply(uint32_t* px, uint32_t src, int rop2) { *px = rop2_apply(rop2, src, *px); }

// Takes surface coordinates already clipped by the caller, since nothing here checks them. Common
// solid operations get their own loops, avoiding the rop2_apply switch for each pixel.
void paint_row(Surface& s, int y, int l, int r, const Source& src, int rop2) {
  uint32_t* row = s.row(y);
  if (src.solid) {
    switch (rop2) {
      case R2_COPYPEN: std::fill(row + l, row + r, src.colour); return;
      case R2_XORPEN:
        for (int x = l; x < r; ++x) row[x] ^= src.colour;
        return;
      case R2_NOT:
        for (int x = l; x < r; ++x) row[x] = ~row[x] & kPixelMask;
        return;
      default:
        for (int x = l; x < r; ++x) apply(row + x, src.colour, rop2);
        return;
    }
  }
  for (int x = l; x < r; ++x)
    if (!src.any_keep || !src.kept(x, y)) apply(row + x, src.at(x, y), rop2);
}

}  // namespace

// Device coordinates become surface coordinates before clipping. R2_NOP leaves early, so it
// reports no damage either.
void paint_box(Dc& dc, int l, int t, int r, int b, const Source& src, int rop2) {
  Surface* s = target(dc);
  if (!s || rop2 == R2_NOP) return;
  l += dc.ox, r += dc.ox, t += dc.oy, b += dc.oy;
  if (l >= r || t >= b) return;
  for_each_clip_box(dc, l, t, r, b, [&](int cl, int ct, int cr, int cb) {
    for (int y = ct; y < cb; ++y) paint_row(*s, y, cl, cr, src, rop2);
    damage(dc, cl, ct, cr, cb);
  });
}

// The mask is indexed from its own corner, moved to surface pixels like the clip boxes. Only its
// nonzero bytes paint, so a figure and its clip combine without building a region.
void paint_mask(Dc& dc, const Mask& m, const Source& src, int rop2) {
  Surface* s = target(dc);
  if (!s || m.empty() || rop2 == R2_NOP) return;
  int l = m.x0 + dc.ox, t = m.y0 + dc.oy;
  for_each_clip_box(dc, l, t, l + m.w, t + m.h, [&](int cl, int ct, int cr, int cb) {
    for (int y = ct; y < cb; ++y) {
      const uint8_t* mrow = &m.a[static_cast<size_t>(y - t) * m.stride];
      uint32_t* row = s->row(y);
      for (int x = cl; x < cr; ++x) {
        // Most of a mask is uncovered: its empty stretches are passed over eight bytes at a time.
        if (uint64_t eight; x + 8 <= cr && (std::memcpy(&eight, mrow + (x - l), 8), eight == 0)) {
          // With the loop's own increment this moves eight pixels. The x + 8 <= cr test keeps the
          // read inside the clipped row, and memcpy allows any alignment.
          x += 7;
          continue;
        }
        if (!mrow[x - l]) continue;
        if (src.solid && rop2 == R2_COPYPEN) {
          row[x] = src.colour;
        } else if (src.solid) {
          apply(row + x, src.colour, rop2);
        } else if (!src.any_keep || !src.kept(x, y)) {
          apply(row + x, src.at(x, y), rop2);
        }
      }
    }
    damage(dc, cl, ct, cr, cb);
  });
}

void paint_pixel(Dc& dc, int x, int y, const Source& src, int rop2) {
  Surface* s = target(dc);
  if (!s) return;
  x += dc.ox, y += dc.oy;
  if (!effective_clip(dc).contains(x, y)) return;
  if (!src.solid && src.any_keep && src.kept(x, y)) return;
  apply(s->row(y) + x, src.solid ? src.colour : src.at(x, y), rop2);
  damage(dc, x, y, x + 1, y + 1);
}

// Bresenham's algorithm with dy held negative, so one error term serves all directions. From (0,
// 0) to (3, 1) err starts at 2 and the pixels are (0, 0), (1, 0) and (2, 1). Only src.colour is
// read, so the source should be solid.
void paint_thin_line(Dc& dc, int x0, int y0, int x1, int y1, const Source& src, int rop2) {
  Surface* s = target(dc);
  if (!s || (x0 == x1 && y0 == y1)) return;
  x0 += dc.ox, x1 += dc.ox, y0 += dc.oy, y1 += dc.oy;
  const Region& clip = effective_clip(dc);
  // Pixman boxes exclude their right and bottom edges, hence the + 1, which also gives horizontal
  // and vertical lines a nonempty box.
  pixman_box32_t box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
  pixman_region_overlap_t where =
      pixman_region32_contains_rectangle(const_cast<pixman_region32_t*>(clip.raw()), &box);
  if (where == PIXMAN_REGION_OUT) return;
  // A line wholly inside the clip needs no test per pixel; one that is partly inside tests each
  // pixel but still steps through all of them, so clipping does not alter its shape.
  bool check = where != PIXMAN_REGION_IN;
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int x = x0, y = y0;
  while (x != x1 || y != y1) {
    if (!check || clip.contains(x, y)) apply(s->row(y) + x, src.colour, rop2);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  damage(dc, box.x1, box.y1, box.x2, box.y2);
}

// Zero bytes leave the surface alone, so any text background must be painted separately. Rows are
// pitch bytes apart, and clipping on the left or top starts partway into the glyph.
void paint_bits(Dc& dc, int x, int y, int w, int h, const uint8_t* bits, int pitch, uint32_t pixel) {
  Surface* s = target(dc);
  if (!s || w <= 0 || h <= 0) return;
  x += dc.ox, y += dc.oy;
  pixel = s->mono ? mono_pixel(pixel) : pixel;
  for_each_clip_box(dc, x, y, x + w, y + h, [&](int cl, int ct, int cr, int cb) {
    for (int yy = ct; yy < cb; ++yy) {
      const uint8_t* brow = bits + static_cast<size_t>(yy - y) * pitch;
      uint32_t* row = s->row(yy);
      for (int xx = cl; xx < cr; ++xx)
        if (brow[xx - x]) row[xx] = pixel;
    }
    damage(dc, cl, ct, cr, cb);
  });
}

// Masks.

Mask mask_frame(Dc& dc, int l, int t, int r, int b) {
  Mask m;
  RECT c = effective_clip(dc).bounds();
  m.x0 = std::max(l, c.left - dc.ox);
  m.y0 = std::max(t, c.top - dc.oy);
  m.w = std::min(r, c.right - dc.ox) - m.x0;
  m.h = std::min(b, c.bottom - dc.oy) - m.y0;
  if (m.w <= 0 || m.h <= 0) {
    m.w = m.h = 0;
    return m;
  }
  // Cairo requires its own row alignment, so the stride can exceed w; rows must be stepped by
  // stride.
  m.stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, m.w);
  return m;
}

Mask mask_from_path(Dc& dc, int l, int t, int r, int b, PathFn path, const void* arg, const PathStyle& style) {
  Mask m = mask_frame(dc, l, t, r, b);
  if (m.empty()) return m;
  // Cairo draws straight into this buffer, so it must be sized and zeroed first and not be resized
  // while the surface exists.
  m.a.assign(static_cast<size_t>(m.stride) * m.h, 0);
  cairo_surface_t* cs = cairo_image_surface_create_for_data(m.a.data(), CAIRO_FORMAT_A8, m.w, m.h, m.stride);
  cairo_t* cr = cairo_create(cs);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // Moves the mask's corner to (0, 0), letting the callback use plain device coordinates; it must
  // precede the path, whose points are transformed as they are added.
  cairo_translate(cr, -m.x0, -m.y0);
  path(cr, arg);
  if (style.stroke) {
    cairo_set_line_width(cr, style.width);
    cairo_set_line_cap(cr, style.round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, style.round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
  } else {
    cairo_set_fill_rule(cr, style.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  // Flushing completes pending drawing before the bytes are read directly.
  cairo_surface_flush(cs);
  cairo_surface_destroy(cs);
  return m;
}

// Clears the pixels of m that other covers, for instance to keep two figures from painting the
// same pixel twice. Only the overlap is visited, and each mask is indexed with its own corner and
// stride, so their frames may differ.
void mask_subtract(Mask& m, const Mask& other) {
  if (m.empty() || other.empty()) return;
  int l = std::max(m.x0, other.x0), r = std::min(m.x0 + m.w, other.x0 + other.w);
  int t = std::max(m.y0, other.y0), b = std::min(m.y0 + m.h, other.y0 + other.h);
  for (int y = t; y < b; ++y) {
    uint8_t* row = &m.a[static_cast<size_t>(y - m.y0) * m.stride + (l - m.x0)];
    const uint8_t* cut = &other.a[static_cast<size_t>(y - other.y0) * other.stride + (l - other.x0)];
    for (int i = 0; i < r - l; ++i)
      if (cut[i]) row[i] = 0;
  }
}

}  // namespace pl::gdi
