// page_vector: what a PDF printer DC's calls leave in its page's vector
// record (a cairo recording surface in surface pixels, print.cpp). Each call
// draws under the DC's effective clip with device pixels as units, exactly
// where its pixels go; colours are the DC's own, already the device's.
#include <cairo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/cp1252.h"
#include "platform/gdi_impl.h"

namespace pl::gdi {

namespace {

// Null when the DC has no page record; the drawing functions here then do nothing.
cairo_t* page_cairo(Dc& dc) { return static_cast<cairo_t*>(print_page_record(dc)); }

// Opens one call's drawing: the DC's clip, then device pixels as units.
void begin(cairo_t* cr, Dc& dc) {
  // Each caller must end with cairo_restore, which undoes both the clip and the translation.
  cairo_save(cr);
  const Region& clip = effective_clip(dc);
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(clip.raw()), &n);
  cairo_new_path(cr);
  for (int i = 0; i < n; ++i)
    cairo_rectangle(cr, boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1);
  // The boxes are in surface pixels, so the clip is set before the origin is moved. With no boxes
  // the path is empty and cairo clips everything away.
  cairo_clip(cr);
  cairo_translate(cr, dc.ox, dc.oy);
}

void set_rgb(cairo_t* cr, uint32_t pixel) {
  // Red is in the high byte: 0xFF8000 gives 1.0, about 0.5 and 0.
  cairo_set_source_rgb(cr, ((pixel >> 16) & 0xFF) / 255.0, ((pixel >> 8) & 0xFF) / 255.0, (pixel & 0xFF) / 255.0);
}

// A solid colour, or the source's 8 x 8 pattern repeated from its origin,
// its kept pixels transparent.
void set_source(cairo_t* cr, Dc& dc, const Source& src) {
  if (src.solid) {
    set_rgb(cr, src.colour);
    return;
  }
  cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_surface_flush(tile);
  unsigned char* data = cairo_image_surface_get_data(tile);
  int stride = cairo_image_surface_get_stride(tile);
  for (int y = 0; y < 8; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < 8; ++x) {
      size_t i = static_cast<size_t>(y * 8 + x);
      // Alpha is either 0 or full, so the colours need no scaling for cairo's premultiplied
      // format.
      row[x] = src.keep[i] ? 0 : 0xFF000000 | (src.pattern[i] & kPixelMask);
    }
  }
  cairo_surface_mark_dirty(tile);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(tile);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
  cairo_matrix_t m;
  // A pattern matrix maps from drawing units to the tile, the reverse of placing it. With dc.ox 10
  // and org_x 3, x = 0 reads column 7 and x = 1 reads column 8, which repeats as column 0. The
  // pattern thus stays fixed to its surface origin.
  cairo_matrix_init_translate(&m, dc.ox - src.org_x, dc.oy - src.org_y);
  cairo_pattern_set_matrix(p, &m);
  cairo_set_source(cr, p);
  // The context holds its own reference to the pattern, and the pattern one to the tile, so these
  // calls release only the local ones.
  cairo_pattern_destroy(p);
  cairo_surface_destroy(tile);
}

void trace(cairo_t* cr, const PagePath& path) {
  cairo_new_path(cr);
  path.fn(cr, path.arg);
}

}  // namespace

// One call.

PageCall::PageCall(Dc& dc, int l, int t, int r, int b, bool vectors) {
  // For calls with no vector form, the constructor copies the pixels of the box and the destructor
  // records what changed. The object must therefore exist before the drawing starts and end after
  // it, with the DC keeping its surface meanwhile. With vectors set, only the flag is raised and
  // no pixels are compared.
  if (!page_cairo(dc)) return;
  Surface* s = target(dc);
  if (!s) return;
  if (vectors) {
    vectors_ = true;
    return;
  }
  // Moves the box to surface pixels and cuts it to the surface: l = -5 with dc.ox 2 gives -3, so
  // 0. An empty result leaves dc_ unset and the destructor idle.
  l_ = std::max(0, l + dc.ox), t_ = std::max(0, t + dc.oy);
  r_ = std::min(s->width, r + dc.ox), b_ = std::min(s->height, b + dc.oy);
  if (l_ >= r_ || t_ >= b_) return;
  dc_ = &dc;
  before_.reserve(static_cast<size_t>(r_ - l_) * (b_ - t_));
  // Rows are packed without gaps, so row y starts at y times the width when read back.
  for (int y = t_; y < b_; ++y) before_.insert(before_.end(), s->row(y) + l_, s->row(y) + r_);
}

PageCall::~PageCall() {
  if (!dc_) return;
  cairo_t* cr = page_cairo(*dc_);
  Surface* s = target(*dc_);
  int w = r_ - l_, h = b_ - t_;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(img);
  unsigned char* data = cairo_image_surface_get_data(img);
  int stride = cairo_image_surface_get_stride(img);
  bool changed = false;
  for (int y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    const uint32_t* now = s->row(t_ + y) + l_;
    const uint32_t* was = before_.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      // Bits outside kPixelMask do not count as a change. A pixel drawn in the colour it already
      // had stays transparent in the image.
      bool differs = ((now[x] ^ was[x]) & kPixelMask) != 0;
      out[x] = differs ? 0xFF000000 | (now[x] & kPixelMask) : 0;
      changed = changed || differs;
    }
  }
  cairo_surface_mark_dirty(img);
  // A call that changed nothing adds nothing to the record.
  if (changed) {
    cairo_save(cr);
    // No begin here: the box is already in surface pixels, and only pixels that really changed are
    // painted.
    cairo_set_source_surface(cr, img, l_, t_);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_surface_destroy(img);
}

// Figures, boxes and texts.

void page_figure(Dc& dc, const PagePath* fill, const PagePath* outline) {
  cairo_t* cr = page_cairo(dc);
  if (!cr) return;
  begin(cr, dc);
  Source brush;
  if (fill && brush_source(dc, dc.st.brush, &brush)) {
    trace(cr, *fill);
    cairo_set_fill_rule(cr, fill->style.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    set_source(cr, dc, brush);
    cairo_fill(cr);
  }
  if (outline && !pen_is_null(dc)) {
    // The path is traced anew because cairo_fill consumed the earlier one.
    trace(cr, *outline);
    cairo_set_line_width(cr, outline->style.width);
    cairo_set_line_cap(cr, outline->style.round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, outline->style.round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    set_source(cr, dc, pen_source(dc));
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// The right and bottom edges are exclusive, so a box from 2 to 5 is 3 wide; empty or reversed
// boxes draw nothing.
void page_box(Dc& dc, int l, int t, int r, int b, const Source& src) {
  cairo_t* cr = page_cairo(dc);
  if (!cr || r <= l || b <= t) return;
  begin(cr, dc);
  cairo_rectangle(cr, l, t, r - l, b - t);
  set_source(cr, dc, src);
  cairo_fill(cr);
  cairo_restore(cr);
}

void page_text(Dc& dc, const RealFont& f, const char* text, int count, const int* x, int baseline) {
  cairo_t* cr = page_cairo(dc);
  auto* face = static_cast<cairo_font_face_t*>(font_cairo_face(f));
  if (!cr || !face) return;
  // One cluster a byte, so that the document's text reads as the program's;
  // a tab reads as a space and shows no glyph.
  std::string utf8;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  for (int i = 0; i < count; ++i) {
    auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x20) {
      if (c == '\t') {
        utf8 += ' ';
        // A cluster of one byte and no glyph keeps the byte counts in step, as cairo needs the
        // clusters to cover the whole text. Other control characters are left out of both.
        clusters.push_back({1, 0});
      }
      continue;
    }
    std::string u = cp1252_to_utf8(std::string_view(text + i, 1));
    utf8 += u;
    // x has one entry per byte of text, including skipped ones. For A, tab, é the text is 4 bytes
    // of UTF-8, with clusters {1,1}, {1,0}, {2,1} and two glyphs.
    glyphs.push_back({font_glyph_index(f, c), static_cast<double>(x[i]), static_cast<double>(baseline)});
    clusters.push_back({static_cast<int>(u.size()), 1});
  }
  if (glyphs.empty()) return;
  begin(cr, dc);
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, font_pixels_per_em(f));
  cairo_font_options_t* options = cairo_font_options_create();
  // Hinting is off so that the glyph outlines are not fitted to a pixel grid; their places come
  // from x and baseline alone.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  set_rgb(cr, to_pixel(dc.st.text));
  cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), glyphs.data(), static_cast<int>(glyphs.size()),
                         clusters.data(), static_cast<int>(clusters.size()), static_cast<cairo_text_cluster_flags_t>(0));
  cairo_restore(cr);
}

}  // namespace pl::gdi
