// gdi_impl: the GDI's own records, shared by its source files only.
//
// A `Dc` draws on a `Surface` (the screen's, a bitmap's or a printer page's)
// through its effective clip: the surface's bounds, the window layer's visible
// region and the DC's own clip region, all in surface pixels. Device point
// (0, 0) of a DC is surface pixel (ox, oy). Metafile DCs have no surface and
// record instead (metafile.cpp); information contexts have neither and only
// answer queries. Objects live in one handle table; a DC refers to its
// selected objects by handle and counts itself in their `selections`, so an
// object in use is never deleted. Read Dc and Source first.
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/font.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/region.h"

namespace pl::gdi {

// Pixels and surfaces.
constexpr uint32_t kPixelMask = 0x00FFFFFF;
constexpr uint32_t kWhitePixel = 0x00FFFFFF;

inline uint32_t to_pixel(COLORREF c) {
  return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
         GetBValue(c);
}
inline COLORREF to_colorref(uint32_t p) {
  return RGB(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p));
}
// The pixel a colour becomes on a monochrome surface: the nearer of black and white.
inline uint32_t mono_pixel(uint32_t p) {
  unsigned sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
  return sum >= 384 ? kWhitePixel : 0;
}

struct Surface {
  Surface(int w, int h, bool monochrome, uint32_t fill)
      : width(w), height(h), mono(monochrome), px(static_cast<size_t>(w) * h, fill) {}
  uint32_t* row(int y) { return px.data() + static_cast<size_t>(y) * width; }
  const uint32_t* row(int y) const { return px.data() + static_cast<size_t>(y) * width; }
  int width, height;
  bool mono;  // pixels are only 0 and kWhitePixel
  std::vector<uint32_t> px;
};
using SurfaceRef = std::shared_ptr<Surface>;

Surface* screen_surface();     // the framebuffer, owned by the screen (screen.cpp)
uint64_t screen_generation();  // changes when the screen is configured again
void screen_damage(int l, int t, int r, int b);

// Objects.
struct PenObj {
  int style = PS_SOLID;
  int width = 0;  // logical units; 0 is one device pixel
  COLORREF colour = 0;
};
struct BrushObj {
  int style = BS_SOLID;
  COLORREF colour = 0;
  int hatch = 0;
  std::array<uint32_t, 64> pattern{};  // BS_PATTERN: 8 x 8 pixels
  bool pattern_mono = false;           // pattern pixels stand for text (0) and background (white) colours
};
struct FontObj {
  LOGFONT lf;
};
struct BitmapObj {
  SurfaceRef surface;
  HDC selected_in = 0;
};
struct RegionObj {
  Region region;
};
struct IconObj {
  SurfaceRef and_mask;  // monochrome
  SurfaceRef image;     // colour
  int hot_x = 0, hot_y = 0;
};

struct GdiObject {
  std::variant<PenObj, BrushObj, FontObj, BitmapObj, RegionObj> body;
  bool stock = false;
  int selections = 0;  // DCs (and saved DC states) that hold it
};

HandleTable<GdiObject>& objects();
GdiObject* object(HGDIOBJ h);
template <class T>
T* object_as(HGDIOBJ h) {
  GdiObject* o = object(h);
  return o ? std::get_if<T>(&o->body) : nullptr;
}
HGDIOBJ add_object(GdiObject obj);  // 0 when the table is full
HandleTable<IconObj>& icons();      // icons and cursors share the HICON table
HGDIOBJ stock_object(int index);  // also kStockDefaultBitmap and kStockMenuArrow
constexpr int kStockDefaultBitmap = 17;  // the 1 x 1 monochrome bitmap of a new memory DC
constexpr int kStockMenuArrow = 18;      // the system menu-arrow bitmap (LoadBitmap, OBM_MNARROW)

// DCs.
enum class DcKind { Screen, Memory, Metafile, Printer, Info };

struct DcState {
  HPEN pen = 0;
  HBRUSH brush = 0;
  HFONT font = 0;
  HBITMAP bitmap = 0;  // memory DCs
  bool has_clip = false;
  Region clip;  // device coordinates
  COLORREF text = 0;
  COLORREF bk = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int map_mode = MM_TEXT;
  int32_t wox = 0, woy = 0, wex = 1, wey = 1;
  int32_t vox = 0, voy = 0, vex = 1, vey = 1;
  int32_t cur_x = 0, cur_y = 0;  // logical
  UINT text_align = 0;
  int poly_fill = ALTERNATE;
  int stretch_mode = BLACKONWHITE;
  int brush_org_x = 0, brush_org_y = 0;  // device
};

struct MetaRecorder;  // metafile.cpp
struct PrintJob;      // print.cpp

struct Dc {
  DcKind kind = DcKind::Memory;
  DcState st;
  std::vector<DcState> saved;
  SurfaceRef surface;  // memory and printer DCs; the screen's is looked up each time
  int ox = 0, oy = 0;  // device origin in surface pixels
  bool has_visible = false;
  Region visible;      // surface pixels
  int dpi_x = 96, dpi_y = 96;
  int width_mm = 0, height_mm = 0;  // 0: from the surface and the resolution
  std::shared_ptr<MetaRecorder> rec;
  std::shared_ptr<PrintJob> job;
  // The effective clip in surface pixels, rebuilt when `clip_valid` is false.
  bool clip_valid = false;
  uint64_t clip_generation = 0;
  Region eff_clip;
  bool eff_clip_simple = false;  // one rectangle
  // Printer DCs: the boxes of surface pixels drawn since the page began, so
  // that starting the next page whitens only what was drawn. One box
  // around them all would span a page from its header to its footer and
  // cost a whole page's pixels however little the page holds.
  struct DrawnBox {
    int l, t, r, b;
  };
  std::vector<DrawnBox> drawn;
};

HandleTable<Dc>& dcs();
Dc* dc_of(HDC h);
Dc* raster_dc(HDC h);  // a DC with a surface to draw on, or null
HDC add_dc(Dc dc);     // selects the stock objects; 0 when the table is full
Surface* target(Dc& dc);
const Region& effective_clip(Dc& dc);
inline void clip_changed(Dc& dc) { dc.clip_valid = false; }
void select_default_objects(Dc& dc);
// Swaps `dc.st` for `next`, moving the object selections from one to the other.
void replace_state(Dc& dc, DcState next);
void hold_state(const DcState& st, int delta);  // counts a state's objects in or out
int device_width(const Dc& dc);
int device_height(const Dc& dc);

// Logical to device mapping.
int32_t muldiv(int64_t a, int64_t b, int64_t c);  // a * b / c rounded half away from zero; c != 0
// origin + muldiv(a, b, c), held to 32 bits: far origins and large extents
// give the nearest device coordinate instead of overflowing.
int32_t scale_from(int64_t origin, int64_t a, int64_t b, int64_t c);
inline int32_t map_x(const DcState& s, int32_t x) { return scale_from(s.vox, int64_t{x} - s.wox, s.vex, s.wex); }
inline int32_t map_y(const DcState& s, int32_t y) { return scale_from(s.voy, int64_t{y} - s.woy, s.vey, s.wey); }
inline int32_t unmap_x(const DcState& s, int32_t x) { return scale_from(s.wox, int64_t{x} - s.vox, s.wex, s.vex); }
inline int32_t unmap_y(const DcState& s, int32_t y) { return scale_from(s.woy, int64_t{y} - s.voy, s.wey, s.vey); }
int32_t map_width(const DcState& s, int32_t w);   // a logical length along x, in device pixels
int32_t map_height(const DcState& s, int32_t h);  // along y
int32_t unmap_width(const DcState& s, int32_t w);
int32_t unmap_height(const DcState& s, int32_t h);
// A logical box mapped to device pixels, normalised (l <= r, t <= b).
struct Box {
  int32_t l, t, r, b;
};
Box map_box(const DcState& s, int l, int t, int r, int b);

// Raster operations.
uint32_t rop2_apply(int rop2, uint32_t src, uint32_t dst);
uint32_t rop3_apply(uint8_t index, uint32_t pat, uint32_t src, uint32_t dst);

// What the pixels of a figure become: a solid colour, or a pattern of 8 x 8
// pixels tied to the brush origin, some of whose pixels may be left alone.
struct Source {
  bool solid = true;
  uint32_t colour = 0;
  std::array<uint32_t, 64> pattern{};
  std::array<bool, 64> keep{};  // pattern pixels that do not paint (hatches in transparent mode)
  bool any_keep = false;
  int org_x = 0, org_y = 0;  // surface coordinates of the pattern's (0, 0)
  uint32_t at(int x, int y) const { return pattern[(((y - org_y) & 7) << 3) | ((x - org_x) & 7)]; }
  bool kept(int x, int y) const { return keep[(((y - org_y) & 7) << 3) | ((x - org_x) & 7)]; }
};
Source pen_source(Dc& dc);            // the selected pen's colour
Source colour_source(Dc& dc, COLORREF c);
bool brush_source(Dc& dc, HBRUSH brush, Source* out);  // false for the null brush or a bad handle
bool pen_is_null(Dc& dc);
int pen_device_width(Dc& dc);  // at least 1

// A coverage mask over a box of device pixels: one byte a pixel, nonzero covered.
struct Mask {
  int x0 = 0, y0 = 0, w = 0, h = 0, stride = 0;
  std::vector<uint8_t> a;
  bool empty() const { return w <= 0 || h <= 0; }
  bool at(int x, int y) const { return a[static_cast<size_t>(y - y0) * stride + (x - x0)] != 0; }
};

// Calls f(l, t, r, b) for each part of the surface box (l, t, r, b) inside
// the DC's clip, top to bottom.
template <class F>
void for_each_clip_box(Dc& dc, int l, int t, int r, int b, F&& f) {
  const Region& clip = effective_clip(dc);
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(clip.raw()), &n);
  for (int i = 0; i < n; ++i) {
    const pixman_box32_t& c = boxes[i];
    if (c.y1 >= b) break;
    int cl = c.x1 > l ? c.x1 : l, ct = c.y1 > t ? c.y1 : t;
    int cr = c.x2 < r ? c.x2 : r, cb = c.y2 < b ? c.y2 : b;
    if (cl < cr && ct < cb) f(cl, ct, cr, cb);
  }
}
inline void damage(Dc& dc, int l, int t, int r, int b) {
  if (dc.kind == DcKind::Screen) {
    screen_damage(l, t, r, b);
  } else if (dc.kind == DcKind::Printer && l < r && t < b) {
    // A call inside the last box, or on the same rows touching it (a line
    // of text drawn word by word), joins it.
    if (!dc.drawn.empty()) {
      Dc::DrawnBox& last = dc.drawn.back();
      if (l >= last.l && r <= last.r && t >= last.t && b <= last.b) return;
      if (t == last.t && b == last.b && l <= last.r && r >= last.l) {
        last.l = std::min(last.l, l), last.r = std::max(last.r, r);
        return;
      }
    }
    dc.drawn.push_back({l, t, r, b});
  }
}

// Painting in device pixels through the effective clip, with a raster operation.
void paint_box(Dc& dc, int l, int t, int r, int b, const Source& src, int rop2);
void paint_mask(Dc& dc, const Mask& m, const Source& src, int rop2);
void paint_pixel(Dc& dc, int x, int y, const Source& src, int rop2);
// Draws a one-pixel line from (x0, y0) up to but not including (x1, y1).
void paint_thin_line(Dc& dc, int x0, int y0, int x1, int y1, const Source& src, int rop2);
// Copies a glyph of 0/1 bytes in one colour, ignoring the raster operation.
void paint_bits(Dc& dc, int x, int y, int w, int h, const uint8_t* bits, int pitch, uint32_t pixel);

// Building masks with Cairo (no antialiasing: a pixel is covered when its
// centre is inside the path). The callback traces the path in device pixels.
struct PathStyle {
  bool stroke = false;
  double width = 1;
  bool round = false;  // round caps and joins (wide pens), else butt caps and mitred joins
  bool even_odd = true;
};
using PathFn = void (*)(void* cairo, const void* arg);
// The mask covers the device box (l, t, r, b) cut to the DC's clip.
Mask mask_from_path(Dc& dc, int l, int t, int r, int b, PathFn path, const void* arg, const PathStyle& style);
// The box and stride mask_from_path gives a mask over (l, t, r, b), without its bytes.
Mask mask_frame(Dc& dc, int l, int t, int r, int b);
void mask_subtract(Mask& m, const Mask& other);

// Recording into metafiles (metafile.cpp): each answers true when dc records,
// in which case the caller draws nothing.
bool meta_recording(const Dc& dc);
void meta_record(Dc& dc, uint16_t function, std::initializer_list<int> params);
void meta_record_points(Dc& dc, uint16_t function, const POINT* points, int count);
void meta_record_text(Dc& dc, int x, int y, const char* text, int count);
void meta_record_select(Dc& dc, HGDIOBJ obj);
void meta_record_blt(Dc& dc, int x, int y, int w, int h, Dc* src, int sx, int sy, int sw, int sh,
                     uint32_t rop);
void meta_forget_object(HGDIOBJ obj);  // the object is being deleted: recorders drop or record it

// Bitmaps as device-independent bitmaps (bitmap.cpp).
SurfaceRef surface_from_dib(const uint8_t* data, size_t size, size_t* used);  // null when malformed
std::vector<uint8_t> dib_from_surface(const Surface& s, int x, int y, int w, int h);
// Blits a surface onto a DC's device rectangle with a ternary raster operation.
void blit_surface(Dc& dst, int x, int y, int w, int h, const Surface* src, bool src_mono, COLORREF src_bk,
                  int sx, int sy, int sw, int sh, uint32_t rop);

// Fonts (font.cpp).
struct Glyph {
  int left = 0, top = 0, w = 0, h = 0;  // top: rows above the baseline
  int advance = 0;
  std::vector<uint8_t> bits;  // w * h bytes, 0 or 1
};
struct RealFont;
const RealFont* realize_font(Dc& dc);  // the selected font at the DC's scale; never null
const Glyph& font_glyph(const RealFont& f, uint8_t ch);
int font_advance(const RealFont& f, uint8_t ch);
void font_metrics(const RealFont& f, TEXTMETRIC* tm);
bool font_is_oem(const RealFont& f);
int font_underline_pos(const RealFont& f);  // rows below the baseline
int font_strike_pos(const RealFont& f);     // rows above the baseline
int font_line_thickness(const RealFont& f);

// Printing (print.cpp).
int print_device_caps(const Dc& dc, int index, bool* known);
void print_release(Dc& dc);  // the DC is deleted: an open document is aborted
// The vector record of a PDF printer DC's page, in surface pixels; null for
// every other DC.
void* print_page_record(Dc& dc);

// Vector pages (page_vector.cpp). A PDF printer DC draws each call twice: on
// its page's pixels like every DC, and into the page's vector record, which
// is what the document gets. Figures, fills and texts go as paths and glyphs
// of the embedded fonts, in the DC's clip. What a PDF cannot express (a
// raster operation other than copying, and blocks of bitmap pixels) goes as
// an image of the pixels the call changed. A drawing call opens a PageCall
// over the device box it may change before it paints; when vectors() is
// true it sends its paths too.
struct PagePath {
  PathFn fn = nullptr;
  const void* arg = nullptr;
  PathStyle style;
};

class PageCall {
 public:
  // `vectors`: the call can be expressed as paths (it copies its colours).
  PageCall(Dc& dc, int l, int t, int r, int b, bool vectors);
  ~PageCall();  // a call that could not: the pixels it changed, as an image
  PageCall(const PageCall&) = delete;
  PageCall& operator=(const PageCall&) = delete;
  bool vectors() const { return vectors_; }

 private:
  Dc* dc_ = nullptr;
  bool vectors_ = false;
  int l_ = 0, t_ = 0, r_ = 0, b_ = 0;  // surface pixels; the box kept before the call
  std::vector<uint32_t> before_;
};

// A figure in device pixels: `fill` in the DC's brush, then `outline` in its pen (either null).
void page_figure(Dc& dc, const PagePath* fill, const PagePath* outline);
// The device box l <= x < r, t <= y < b in one source.
void page_box(Dc& dc, int l, int t, int r, int b, const Source& src);
// A text in the selected font: each byte's glyph with its origin at
// (x[i], baseline), device pixels; tabs and control characters show none.
void page_text(Dc& dc, const RealFont& f, const char* text, int count, const int* x, int baseline);

// What a page's text needs of a realised font (font.cpp).
void* font_cairo_face(const RealFont& f);  // a cairo font face of the font's file; null without one
int font_pixels_per_em(const RealFont& f);
uint32_t font_glyph_index(const RealFont& f, uint8_t ch);  // 0 for none

}  // namespace pl::gdi
