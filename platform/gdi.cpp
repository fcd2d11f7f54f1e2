/*
 * Keeps drawing objects and device contexts in two handle tables and does the state work around
 * them: selection, saving, coordinate mapping and clipping. A call turns its handle into a Dc,
 * adds a record if the DC is recording a picture, then reads or changes the current DcState.
 * Objects count how many current and saved states hold them, and DeleteObject relies on those
 * counts, so whole states are swapped through replace_state. Logical coordinates are mapped to
 * device coordinates of the DC; its origin on the surface is added last, for clip tests. Code that
 * alters the origin, clip or surface must call clip_changed before effective_clip is used again.
 */
#include "platform/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gdi_impl.h"
#include "platform/gdi_internal.h"
#include "platform/screen.h"
#include "platform/stock.h"

namespace pl {

using namespace gdi;

namespace gdi {

// A function-local static is built on first use, so code running during static initialisation in
// another source file still finds a constructed table. dcs() works the same way.
HandleTable<GdiObject>& objects() {
  static HandleTable<GdiObject> table;
  return table;
}

GdiObject* object(HGDIOBJ h) { return objects().get(h); }

HGDIOBJ add_object(GdiObject obj) { return objects().add(std::move(obj)); }

HandleTable<Dc>& dcs() {
  static HandleTable<Dc> table;
  return table;
}

Dc* dc_of(HDC h) { return dcs().get(h); }

// Answers null for a DC that has no surface to draw on, which is the case raster_dc filters out
// for callers that need pixels.
Surface* target(Dc& dc) {
  if (dc.kind == DcKind::Screen) return screen_surface();
  return dc.surface.get();
}

Dc* raster_dc(HDC h) {
  Dc* dc = dc_of(h);
  return dc && target(*dc) ? dc : nullptr;
}

int device_width(const Dc& dc) {
  if (dc.kind == DcKind::Screen) return screen_config().width;
  return dc.surface ? dc.surface->width : 0;
}

int device_height(const Dc& dc) {
  if (dc.kind == DcKind::Screen) return screen_config().height;
  return dc.surface ? dc.surface->height : 0;
}

// Builds the drawable area in surface coordinates and caches it in the DC. A screen DC also
// compares screen_generation, so a cached region is dropped when that counter moves; other kinds
// use 0 and depend on clip_valid alone. The reference points into the DC and its contents change
// at the next rebuild.
const Region& effective_clip(Dc& dc) {
  uint64_t gen = dc.kind == DcKind::Screen ? screen_generation() : 0;
  if (dc.clip_valid && dc.clip_generation == gen) return dc.eff_clip;
  Surface* s = target(dc);
  dc.eff_clip.set(0, 0, s ? s->width : 0, s ? s->height : 0);
  if (dc.has_visible) dc.eff_clip.intersect(dc.visible);
  if (dc.st.has_clip) {
    // The user's clip is stored relative to the DC's origin, while the surface bounds and the
    // visible region are not. A copy is shifted so that the stored clip stays unshifted: with ox =
    // 100, a clip from 0 to 50 covers surface columns 100 to 149.
    Region user = dc.st.clip;
    user.translate(dc.ox, dc.oy);
    dc.eff_clip.intersect(user);
  }
  dc.eff_clip_simple = dc.eff_clip.complexity() == SIMPLEREGION;
  dc.clip_valid = true;
  dc.clip_generation = gen;
  return dc.eff_clip;
}

// Adds delta to the selection count of each object the state names; handles that name nothing are
// skipped. The clip region is held by value in the state, so it needs no count.
void hold_state(const DcState& st, int delta) {
  for (HGDIOBJ h : {st.pen, st.brush, st.font, st.bitmap})
    if (GdiObject* o = object(h)) o->selections += delta;
}

void replace_state(Dc& dc, DcState next) {
  // Counting the new state in before the old one out keeps an object that is in both from dropping
  // to zero in between.
  hold_state(next, +1);
  hold_state(dc.st, -1);
  dc.st = std::move(next);
  clip_changed(dc);
}

// Sets pen, brush and font but leaves the bitmap as the creator of the DC chose it.
void select_default_objects(Dc& dc) {
  DcState st = dc.st;
  st.pen = stock_object(BLACK_PEN);
  st.brush = stock_object(WHITE_BRUSH);
  st.font = stock_object(SYSTEM_FONT);
  replace_state(dc, std::move(st));
}

// The DC goes into the table first and gets its default objects there, through the stored copy. A
// handle of 0 from the table is passed on to the caller.
HDC add_dc(Dc dc) {
  HDC h = dcs().add(std::move(dc));
  if (h) select_default_objects(*dc_of(h));
  return h;
}

// Computes a * b / c rounded to nearest, halves away from zero, by working on magnitudes and
// putting the sign back: 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 * 1 / 2 gives -3. The result
// saturates at the 32-bit limits. The product must fit in 64 bits and c must not be 0.
int32_t muldiv(int64_t a, int64_t b, int64_t c) {
  int64_t n = a * b;
  bool neg = (n < 0) != (c < 0);
  int64_t an = n < 0 ? -n : n, ac = c < 0 ? -c : c;
  int64_t q = (an + ac / 2) / ac;
  q = neg ? -q : q;
  return static_cast<int32_t>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

// The sum is formed in 64 bits before clamping, so an origin near the 32-bit limit saturates
// instead of wrapping.
int32_t scale_from(int64_t origin, int64_t a, int64_t b, int64_t c) {
  return static_cast<int32_t>(std::clamp<int64_t>(origin + muldiv(a, b, c), INT32_MIN, INT32_MAX));
}

// These four convert lengths, so origins play no part and the sign is dropped: a mode whose y axis
// points up has a negative vey, yet a height must come out positive. The unmap pair divides by the
// viewport extents, which therefore must not be 0.
int32_t map_width(const DcState& s, int32_t w) { return std::abs(muldiv(w, s.vex, s.wex)); }
int32_t map_height(const DcState& s, int32_t h) { return std::abs(muldiv(h, s.vey, s.wey)); }
int32_t unmap_width(const DcState& s, int32_t w) { return std::abs(muldiv(w, s.wex, s.vex)); }
int32_t unmap_height(const DcState& s, int32_t h) { return std::abs(muldiv(h, s.wey, s.vey)); }

Box map_box(const DcState& s, int l, int t, int r, int b) {
  Box box{map_x(s, l), map_y(s, t), map_x(s, r), map_y(s, b)};
  // Mapping can reverse an axis, for example y in the metric modes, so the edges are put back in
  // order for callers that need l <= r and t <= b.
  if (box.l > box.r) std::swap(box.l, box.r);
  if (box.t > box.b) std::swap(box.t, box.b);
  return box;
}

}  // namespace gdi

// Rectangles.

void SetRect(RECT* r, int l, int t, int right, int bottom) { *r = make_rect(l, t, right, bottom); }
void SetRectEmpty(RECT* r) { *r = RECT{}; }
BOOL IsRectEmpty(const RECT* r) { return r->right <= r->left || r->bottom <= r->top; }
// Right and bottom edges are outside: a rectangle from 0 to 10 contains 0 and 9 but not 10.
BOOL PtInRect(const RECT* r, POINT p) {
  return p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

// The result is built in a local first, so out may be the same rectangle as a or b. Rectangles
// that merely touch count as not meeting, and out is then all zeros.
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *out = RECT{};
    return false;
  }
  *out = r;
  return true;
}

// An empty input contributes nothing, wherever it lies; otherwise an empty rectangle at 0,0 would
// stretch the union to the origin. Two empty inputs give a zeroed rectangle and FALSE.
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
  if (IsRectEmpty(a)) {
    *out = *b;
  } else if (IsRectEmpty(b)) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  if (IsRectEmpty(out)) {
    *out = RECT{};
    return false;
  }
  return true;
}

void OffsetRect(RECT* r, int dx, int dy) {
  *r = make_rect(r->left + dx, r->top + dy, r->right + dx, r->bottom + dy);
}
void InflateRect(RECT* r, int dx, int dy) {
  *r = make_rect(r->left - dx, r->top - dy, r->right + dx, r->bottom + dy);
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// DCs.

HDC screen_dc_open(int x, int y, const Region& visible) {
  Dc dc;
  dc.kind = DcKind::Screen;
  dc.ox = x;
  dc.oy = y;
  dc.has_visible = true;
  dc.visible = visible;
  dc.dpi_x = dc.dpi_y = screen_config().dpi;
  return add_dc(std::move(dc));
}

// Moves an open screen DC without touching its selected objects or attributes. The user's clip
// moves along, since it is stored relative to the origin.
BOOL screen_dc_set_area(HDC h, int x, int y, const Region& visible) {
  Dc* dc = dc_of(h);
  if (!dc || dc->kind != DcKind::Screen) return false;
  dc->ox = x;
  dc->oy = y;
  dc->visible = visible;
  clip_changed(*dc);
  return true;
}

HDC CreateCompatibleDC(HDC like) {
  Dc* model = like ? dc_of(like) : nullptr;
  // A handle of 0 asks for the screen's resolution, but a nonzero handle that names no DC is an
  // error.
  if (like && !model) return 0;
  Dc dc;
  dc.kind = DcKind::Memory;
  dc.dpi_x = model ? model->dpi_x : screen_config().dpi;
  dc.dpi_y = model ? model->dpi_y : screen_config().dpi;
  HBITMAP bm = stock_object(kStockDefaultBitmap);
  dc.surface = object_as<BitmapObj>(bm)->surface;
  dc.st.bitmap = bm;
  return add_dc(std::move(dc));
}

BOOL DeleteDC(HDC h) {
  Dc* dc = dc_of(h);
  if (!dc) return false;
  if (dc->kind == DcKind::Printer) print_release(*dc);
  // The bitmap has to be freed from this DC, or select_bitmap would go on refusing it to other
  // DCs. The saved states hold counts of their own, so they are released as well, all before the
  // Dc leaves the table.
  if (BitmapObj* bm = object_as<BitmapObj>(dc->st.bitmap)) bm->selected_in = 0;
  hold_state(dc->st, -1);
  for (const DcState& s : dc->saved) hold_state(s, -1);
  dcs().remove(h);
  return true;
}

// Answers the depth of the stack after the push, which is the level RestoreDC takes to come back
// to this state. While recording, nothing is pushed and the answer is 1.
int SaveDC(HDC h) {
  Dc* dc = dc_of(h);
  if (!dc) return 0;
  if (meta_recording(*dc)) {
    meta_record(*dc, 0x001E, {});
    return 1;
  }
  hold_state(dc->st, +1);
  dc->saved.push_back(dc->st);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC h, int level) {
  Dc* dc = dc_of(h);
  if (!dc) return false;
  if (meta_recording(*dc)) {
    meta_record(*dc, 0x0127, {level});
    return true;
  }
  int n = static_cast<int>(dc->saved.size());
  // Negative levels count back from the newest: with three saved states, -1 becomes 3 and -3
  // becomes 1. Level 0 is refused by the next test.
  if (level < 0) level = n + 1 + level;
  if (level < 1 || level > n) return false;
  // Discards the states saved after the wanted one, giving back their counts. Restoring level 1 of
  // 3 drops the third and second here, then takes the first off too, leaving the stack empty.
  while (static_cast<int>(dc->saved.size()) > level) {
    hold_state(dc->saved.back(), -1);
    dc->saved.pop_back();
  }
  DcState st = std::move(dc->saved.back());
  dc->saved.pop_back();
  hold_state(st, -1);  // the saved copy's counts; replace_state counts it in again
  // A bitmap of a saved state may have been selected elsewhere since; the
  // memory DC then keeps drawing on the one it holds.
  BitmapObj* old_bm = object_as<BitmapObj>(dc->st.bitmap);
  BitmapObj* new_bm = object_as<BitmapObj>(st.bitmap);
  // A bitmap can be drawn on through one DC at a time, so the saved one is taken back just when it
  // is free or already here. Otherwise the current bitmap is written into the state, keeping
  // st.bitmap and dc->surface in step.
  if (dc->kind == DcKind::Memory && new_bm && (new_bm->selected_in == 0 || new_bm->selected_in == h)) {
    if (old_bm) old_bm->selected_in = 0;
    if (!object(st.bitmap)->stock) new_bm->selected_in = h;
    dc->surface = new_bm->surface;
  } else {
    st.bitmap = dc->st.bitmap;
  }
  replace_state(*dc, std::move(st));
  return true;
}

// Printer and information DCs ask the printing code first; an index it does not know falls through
// to the general answers.
int GetDeviceCaps(HDC h, int index) {
  Dc* dc = dc_of(h);
  if (!dc) return 0;
  if (dc->kind == DcKind::Printer || dc->kind == DcKind::Info) {
    bool known = false;
    int v = print_device_caps(*dc, index, &known);
    if (known) return v;
  }
  int w = device_width(*dc), hgt = device_height(*dc);
  switch (index) {
    case DRIVERVERSION: return 0x030A;
    case TECHNOLOGY:
      return dc->kind == DcKind::Metafile ? DT_METAFILE
             : dc->kind == DcKind::Printer || dc->kind == DcKind::Info ? DT_RASPRINTER
                                                                        : DT_RASDISPLAY;
    // Without a stated size in millimetres it is worked out from the resolution at 25.4 mm to the
    // inch: 960 pixels at 96 dpi give 960 * 254 / 960 = 254 mm.
    case HORZSIZE: return dc->width_mm ? dc->width_mm : muldiv(w, 254, dc->dpi_x * 10);
    case VERTSIZE: return dc->height_mm ? dc->height_mm : muldiv(hgt, 254, dc->dpi_y * 10);
    case HORZRES: return w;
    case VERTRES: return hgt;
    case BITSPIXEL: return dc->surface && dc->surface->mono ? 1 : 24;
    case PLANES: return 1;
    case NUMBRUSHES: return -1;
    case NUMPENS: return -1;
    case NUMFONTS: return face_count();
    case NUMCOLORS: return -1;
    case ASPECTX: return dc->dpi_x;
    case ASPECTY: return dc->dpi_y;
    // The diagonal of the two resolutions, rounded: 96 by 96 dpi gives 135.76, so 136.
    case ASPECTXY: return static_cast<int>(std::lround(std::hypot(dc->dpi_x, dc->dpi_y)));
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_STRETCHBLT;
    case LOGPIXELSX: return dc->dpi_x;
    case LOGPIXELSY: return dc->dpi_y;
    default: return 0;
  }
}

// Attributes.

namespace {

// Common path of the attribute setters: field picks the member of DcState to change, and bad is
// the answer for an invalid handle. A recording DC gets the record and the change to its own state
// as well, so the matching getter still works.
template <class T, class F>
T set_attr(HDC h, T bad, uint16_t meta_fn, T value, F&& field) {
  Dc* dc = dc_of(h);
  if (!dc) return bad;
  if (meta_recording(*dc)) {
    // A four-byte value is recorded as two 16-bit words, low word first: colour 0x123456 goes out
    // as 0x3456 and 0x0012.
    if constexpr (sizeof(T) == 4)
      meta_record(*dc, meta_fn, {static_cast<int>(value & 0xFFFF), static_cast<int>(value >> 16)});
    else
      meta_record(*dc, meta_fn, {static_cast<int>(value)});
  }
  T& f = field(dc->st);
  T old = f;
  f = value;
  return old;
}

template <class T, class F>
T get_attr(HDC h, T bad, F&& field) {
  Dc* dc = dc_of(h);
  return dc ? field(dc->st) : bad;
}

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF c) {
  return set_attr<COLORREF>(dc, CLR_INVALID, 0x0209, c & 0xFFFFFF, [](DcState& s) -> COLORREF& { return s.text; });
}
COLORREF GetTextColor(HDC dc) {
  return get_attr<COLORREF>(dc, CLR_INVALID, [](DcState& s) { return s.text; });
}
COLORREF SetBkColor(HDC dc, COLORREF c) {
  return set_attr<COLORREF>(dc, CLR_INVALID, 0x0201, c & 0xFFFFFF, [](DcState& s) -> COLORREF& { return s.bk; });
}
COLORREF GetBkColor(HDC dc) {
  return get_attr<COLORREF>(dc, CLR_INVALID, [](DcState& s) { return s.bk; });
}
int SetBkMode(HDC dc, int mode) {
  // An unknown mode is refused before set_attr, so it reaches neither the state nor a recording.
  // The other mode setters check their ranges in the same place.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return set_attr<int>(dc, 0, 0x0102, mode, [](DcState& s) -> int& { return s.bk_mode; });
}
int GetBkMode(HDC dc) {
  return get_attr<int>(dc, 0, [](DcState& s) { return s.bk_mode; });
}
int SetROP2(HDC dc, int rop2) {
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
  return set_attr<int>(dc, 0, 0x0104, rop2, [](DcState& s) -> int& { return s.rop2; });
}
int GetROP2(HDC dc) {
  return get_attr<int>(dc, 0, [](DcState& s) { return s.rop2; });
}
int SetPolyFillMode(HDC dc, int mode) {
  if (mode != ALTERNATE && mode != WINDING) return 0;
  return set_attr<int>(dc, 0, 0x0106, mode, [](DcState& s) -> int& { return s.poly_fill; });
}
int SetStretchBltMode(HDC dc, int mode) {
  if (mode < BLACKONWHITE || mode > COLORONCOLOR) return 0;
  return set_attr<int>(dc, 0, 0x0107, mode, [](DcState& s) -> int& { return s.stretch_mode; });
}
POINT SetBrushOrg(HDC h, int x, int y) {
  Dc* dc = dc_of(h);
  if (!dc) return {};
  POINT old{clamp16(dc->st.brush_org_x), clamp16(dc->st.brush_org_y)};
  // Brush patterns are 8 by 8 and repeat, so just the offset within one tile matters: 10 becomes 2
  // and -1 becomes 7.
  dc->st.brush_org_x = x & 7;
  dc->st.brush_org_y = y & 7;
  return old;
}

// Mapping modes.

namespace {

// Metric modes fix both extents: so many logical units to an inch.
int units_per_inch(int mode) {
  // The 0 for the other modes is what SetMapMode tests to tell them from the metric ones.
  switch (mode) {
    case MM_LOMETRIC: return 254;
    case MM_HIMETRIC: return 2540;
    case MM_LOENGLISH: return 100;
    case MM_HIENGLISH: return 1000;
    case MM_TWIPS: return 1440;
    default: return 0;
  }
}

// In MM_ISOTROPIC one logical unit is as long on both axes: the viewport
// extent along the axis that would stretch more is shrunk to match.
void fit_isotropic(DcState& s, const Dc& dc) {
  if (s.map_mode != MM_ISOTROPIC) return;
  // Compares pixels per logical unit, corrected for resolution: each axis is multiplied by the
  // other axis's dpi, which avoids dividing by its own. The factor of a million keeps the fraction
  // in integer arithmetic.
  int64_t xs = std::abs(static_cast<int64_t>(s.vex)) * 1000000 / std::abs(s.wex) * dc.dpi_y;
  int64_t ys = std::abs(static_cast<int64_t>(s.vey)) * 1000000 / std::abs(s.wey) * dc.dpi_x;
  if (xs > ys) {
    // With window extents 100 by 100, viewport 300 by 200 and equal dpi, x stretches more, so vex
    // becomes 100 * 200 / 100 = 200. The sign is kept apart, because it holds the direction of the
    // axis.
    int32_t v = muldiv(std::abs(s.wex), std::abs(s.vey) * static_cast<int64_t>(dc.dpi_x), std::abs(s.wey) * static_cast<int64_t>(dc.dpi_y));
    s.vex = s.vex < 0 ? -v : v;
  } else if (ys > xs) {
    int32_t v = muldiv(std::abs(s.wey), std::abs(s.vex) * static_cast<int64_t>(dc.dpi_y), std::abs(s.wex) * static_cast<int64_t>(dc.dpi_x));
    s.vey = s.vey < 0 ? -v : v;
  }
  // Shrinking can round an extent down to 0, and converting device to logical coordinates divides
  // by it.
  if (s.vex == 0) s.vex = 1;
  if (s.vey == 0) s.vey = 1;
}

bool scalable(int mode) { return mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC; }

// The state keeps 32-bit values, but POINT and SIZE carry 16-bit ones, so answers saturate instead
// of wrapping.
POINT pt(int32_t x, int32_t y) { return {clamp16(x), clamp16(y)}; }
SIZE sz(int32_t x, int32_t y) { return {clamp16(x), clamp16(y)}; }

}  // namespace

int SetMapMode(HDC h, int mode) {
  Dc* dc = dc_of(h);
  if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  if (meta_recording(*dc)) meta_record(*dc, 0x0103, {mode});
  DcState& s = dc->st;
  int old = s.map_mode;
  s.map_mode = mode;
  // Metric modes make one inch of logical units equal one inch of device pixels: MM_LOENGLISH at
  // 96 dpi maps 100 units to 96 pixels. The negative vey makes y grow upwards. Origins are left as
  // they were.
  if (int u = units_per_inch(mode)) {
    s.wex = u;
    s.wey = u;
    s.vex = dc->dpi_x;
    s.vey = -dc->dpi_y;
  } else if (mode == MM_TEXT) {
    s.wex = s.wey = s.vex = s.vey = 1;
  } else if (mode == MM_ISOTROPIC && !scalable(old)) {
    // Leaving a fixed mode keeps its scale, made isotropic.
    fit_isotropic(s, *dc);
  }
  return old;
}

int GetMapMode(HDC dc) {
  return get_attr<int>(dc, 0, [](DcState& s) { return s.map_mode; });
}

POINT SetWindowOrg(HDC h, int x, int y) {
  Dc* dc = dc_of(h);
  if (!dc) return {};
  // Records of the origin, extent and offset calls carry y before x. The state is changed as well,
  // so later conversions on the recording DC follow it.
  if (meta_recording(*dc)) meta_record(*dc, 0x020B, {y, x});
  POINT old = pt(dc->st.wox, dc->st.woy);
  dc->st.wox = x;
  dc->st.woy = y;
  return old;
}
POINT GetWindowOrg(HDC h) {
  Dc* dc = dc_of(h);
  return dc ? pt(dc->st.wox, dc->st.woy) : POINT{};
}

SIZE SetWindowExt(HDC h, int x, int y) {
  Dc* dc = dc_of(h);
  if (!dc) return {};
  if (meta_recording(*dc)) meta_record(*dc, 0x020C, {y, x});
  SIZE old = sz(dc->st.wex, dc->st.wey);
  // Fixed modes own their extents, and a zero extent would later be a divisor, so in both cases
  // the old extents are answered and nothing changes.
  if (!scalable(dc->st.map_mode) || x == 0 || y == 0) return old;
  dc->st.wex = x;
  dc->st.wey = y;
  // The refit alters viewport extents alone, so in MM_ISOTROPIC the window extent belongs before
  // the viewport extent. From 100 by 100 onto 96 by -96 at equal dpi, a window extent of 200 by
  // 100 shrinks vey to -48; a later SetViewportExt starts afresh from its own values.
  fit_isotropic(dc->st, *dc);
  return old;
}
SIZE GetWindowExt(HDC h) {
  Dc* dc = dc_of(h);
  return dc ? sz(dc->st.wex, dc->st.wey) : SIZE{};
}

POINT SetViewportOrg(HDC h, int x, int y) {
  Dc* dc = dc_of(h);
  if (!dc) return {};
  if (meta_recording(*dc)) meta_record(*dc, 0x020D, {y, x});
  POINT old = pt(dc->st.vox, dc->st.voy);
  dc->st.vox = x;
  dc->st.voy = y;
  return old;
}
POINT GetViewportOrg(HDC h) {
  Dc* dc = dc_of(h);
  return dc ? pt(dc->st.vox, dc->st.voy) : POINT{};
}

SIZE SetViewportExt(HDC h, int x, int y) {
  Dc* dc = dc_of(h);
  if (!dc) return {};
  if (meta_recording(*dc)) meta_record(*dc, 0x020E, {y, x});
  SIZE old = sz(dc->st.vex, dc->st.vey);
  if (!scalable(dc->st.map_mode) || x == 0 || y == 0) return old;
  dc->st.vex = x;
  dc->st.vey = y;
  fit_isotropic(dc->st, *dc);
  return old;
}
SIZE GetViewportExt(HDC h) {
  Dc* dc = dc_of(h);
  return dc ? sz(dc->st.vex, dc->st.vey) : SIZE{};
}

POINT OffsetWindowOrg(HDC h, int dx, int dy) {
  Dc* dc = dc_of(h);
  if (!dc) return {};
  if (meta_recording(*dc)) meta_record(*dc, 0x020F, {dy, dx});
  POINT old = pt(dc->st.wox, dc->st.woy);
  dc->st.wox += dx;
  dc->st.woy += dy;
  return old;
}

POINT OffsetViewportOrg(HDC h, int dx, int dy) {
  Dc* dc = dc_of(h);
  if (!dc) return {};
  if (meta_recording(*dc)) meta_record(*dc, 0x0211, {dy, dx});
  POINT old = pt(dc->st.vox, dc->st.voy);
  dc->st.vox += dx;
  dc->st.voy += dy;
  return old;
}

// Converts in place to device coordinates of the DC. Its origin on the surface is not added,
// unlike in the clip tests.
BOOL LPtoDP(HDC h, POINT* points, int count) {
  Dc* dc = dc_of(h);
  if (!dc || count < 0) return false;
  for (int i = 0; i < count; ++i)
    points[i] = pt(map_x(dc->st, points[i].x), map_y(dc->st, points[i].y));
  return true;
}

BOOL DPtoLP(HDC h, POINT* points, int count) {
  Dc* dc = dc_of(h);
  if (!dc || count < 0) return false;
  for (int i = 0; i < count; ++i)
    points[i] = pt(unmap_x(dc->st, points[i].x), unmap_y(dc->st, points[i].y));
  return true;
}

// Clipping.

namespace {

int clip_result(Dc& dc) { return effective_clip(dc).complexity(); }

}  // namespace

// The region is taken as device coordinates, without mapping, and copied into the state, so later
// changes to the handle's region do not reach the DC. Handle 0 removes the clip. That differs from
// selecting an empty region, which leaves has_clip set and lets nothing through.
int SelectClipRgn(HDC h, HRGN rgn) {
  Dc* dc = dc_of(h);
  if (!dc) return ERROR;
  if (meta_recording(*dc)) return ERROR;  // pictures are clipped by whoever plays them
  if (rgn == 0) {
    dc->st.has_clip = false;
    dc->st.clip = Region();
  } else {
    const Region* r = region_of(rgn);
    if (!r) return ERROR;
    dc->st.has_clip = true;
    dc->st.clip = *r;
  }
  clip_changed(*dc);
  return clip_result(*dc);
}

BOOL SelectClipBox(HDC h, int l, int t, int r, int b) {
  Dc* dc = dc_of(h);
  if (!dc || meta_recording(*dc)) return false;
  Region box(l, t, r, b);
  // Selecting the box already in force leaves the cached effective clip valid, which saves a
  // rebuild on repeated calls.
  if (dc->st.has_clip && dc->st.clip == box) return true;
  dc->st.has_clip = true;
  dc->st.clip = std::move(box);
  clip_changed(*dc);
  return true;
}

namespace {

// The clip region as it is now, in device coordinates (the whole device when none).
Region current_clip(Dc& dc) {
  if (dc.st.has_clip) return dc.st.clip;
  return Region(-32768, -32768, 32767, 32767);
}

// Maps the rectangle to device coordinates and cuts it from, or intersects it with, the current
// clip. With no clip set, excluding starts from the wide rectangle of current_clip, so there is
// something to subtract from. While recording, the edges go out in the order bottom, right, top,
// left and the clip stays unchanged.
int clip_with_rect(HDC h, int l, int t, int r, int b, bool exclude, uint16_t meta_fn) {
  Dc* dc = dc_of(h);
  if (!dc) return ERROR;
  if (meta_recording(*dc)) {
    meta_record(*dc, meta_fn, {b, r, t, l});
    return SIMPLEREGION;
  }
  Box box = map_box(dc->st, l, t, r, b);
  Region rect(box.l, box.t, box.r, box.b);
  Region clip = current_clip(*dc);
  if (exclude)
    clip.subtract(rect);
  else
    clip.intersect(rect);
  dc->st.has_clip = true;
  dc->st.clip = std::move(clip);
  clip_changed(*dc);
  return clip_result(*dc);
}

}  // namespace

int IntersectClipRect(HDC dc, int l, int t, int r, int b) { return clip_with_rect(dc, l, t, r, b, false, 0x0416); }
int ExcludeClipRect(HDC dc, int l, int t, int r, int b) { return clip_with_rect(dc, l, t, r, b, true, 0x0415); }

int GetClipBox(HDC h, RECT* out) {
  Dc* dc = dc_of(h);
  if (!dc) return ERROR;
  const Region& clip = effective_clip(*dc);
  RECT b = clip.bounds();
  if (clip.empty()) {
    *out = RECT{};
    return NULLREGION;
  }
  // The effective clip is in surface coordinates, so the DC's origin comes off before unmapping.
  // The swaps below restore the edge order when an axis runs backwards.
  int32_t l = unmap_x(dc->st, b.left - dc->ox), r = unmap_x(dc->st, b.right - dc->ox);
  int32_t t = unmap_y(dc->st, b.top - dc->oy), bt = unmap_y(dc->st, b.bottom - dc->oy);
  if (l > r) std::swap(l, r);
  if (t > bt) std::swap(t, bt);
  *out = make_rect(l, t, r, bt);
  return clip.complexity();
}

BOOL PtVisible(HDC h, int x, int y) {
  Dc* dc = dc_of(h);
  if (!dc) return false;
  // The point is mapped and then moved by the DC's origin, because the effective clip is in
  // surface coordinates.
  return effective_clip(*dc).contains(map_x(dc->st, x) + dc->ox, map_y(dc->st, y) + dc->oy);
}

BOOL RectVisible(HDC h, const RECT* r) {
  Dc* dc = dc_of(h);
  if (!dc) return false;
  Box b = map_box(dc->st, r->left, r->top, r->right, r->bottom);
  return effective_clip(*dc).overlaps(make_rect(b.l + dc->ox, b.t + dc->oy, b.r + dc->ox, b.b + dc->oy));
}

// Objects.

HPEN CreatePen(int style, int width, COLORREF colour) {
  if (style != PS_SOLID && style != PS_NULL) return 0;
  return add_object({PenObj{style, std::max(width, 0), colour & 0xFFFFFF}});
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  return lp ? CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor) : 0;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  BrushObj b;
  b.colour = colour & 0xFFFFFF;
  return add_object({b});
}

HBRUSH CreateHatchBrush(int hatch, COLORREF colour) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return 0;
  BrushObj b;
  b.style = BS_HATCHED;
  b.hatch = hatch;
  b.colour = colour & 0xFFFFFF;
  return add_object({b});
}

// Copies an 8 by 8 tile out of the bitmap, so the brush does not need it afterwards. Smaller
// bitmaps repeat through the modulo, a 4-pixel-wide one twice across; of larger ones just the top
// left corner is used.
HBRUSH CreatePatternBrush(HBITMAP pattern) {
  BitmapObj* bm = object_as<BitmapObj>(pattern);
  if (!bm) return 0;
  BrushObj b;
  b.style = BS_PATTERN;
  b.pattern_mono = bm->surface->mono;
  const Surface& s = *bm->surface;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      b.pattern[y * 8 + x] = s.row(y % s.height)[x % s.width];
  return add_object({b});
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return 0;
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_NULL: {
      BrushObj b;
      b.style = BS_NULL;
      return add_object({b});
    }
    case BS_HATCHED: return CreateHatchBrush(lb->lbHatch, lb->lbColor);
    default: return 0;
  }
}

int GetObjectType(HGDIOBJ h) {
  GdiObject* o = object(h);
  if (!o) return 0;
  // The order must match the alternatives of GdiObject's body, as the index picks the entry. The
  // switch in SelectObject depends on the same order.
  static constexpr int kTypes[] = {OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP, OBJ_REGION};
  return kTypes[o->body.index()];
}

HGDIOBJ GetCurrentObject(HDC h, int type) {
  Dc* dc = dc_of(h);
  if (!dc) return 0;
  switch (type) {
    case OBJ_PEN: return dc->st.pen;
    case OBJ_BRUSH: return dc->st.brush;
    case OBJ_FONT: return dc->st.font;
    case OBJ_BITMAP: return dc->st.bitmap;
    default: return 0;
  }
}

namespace {

// Moves one selection count from the old object to the new and answers the old handle, so the
// caller can select it back later. obj must name a live object, which SelectObject has checked.
HGDIOBJ swap_selected(HGDIOBJ& slot, HGDIOBJ obj) {
  HGDIOBJ old = slot;
  if (GdiObject* o = object(old)) --o->selections;
  object(obj)->selections++;
  slot = obj;
  return old;
}

HGDIOBJ select_bitmap(HDC h, Dc& dc, HBITMAP bm) {
  BitmapObj* b = object_as<BitmapObj>(bm);
  if (dc.kind != DcKind::Memory) return 0;
  // A bitmap held by another memory DC is refused with 0 and nothing has changed yet; selecting
  // again the one this DC holds is allowed.
  if (b->selected_in && b->selected_in != h) return 0;
  if (BitmapObj* old = object_as<BitmapObj>(dc.st.bitmap)) old->selected_in = 0;
  // The stock bitmap stands for "none" and may sit in any number of DCs.
  if (!object(bm)->stock) b->selected_in = h;
  dc.surface = b->surface;
  clip_changed(dc);
  return swap_selected(dc.st.bitmap, bm);
}

}  // namespace

HGDIOBJ SelectObject(HDC h, HGDIOBJ obj) {
  Dc* dc = dc_of(h);
  GdiObject* o = object(obj);
  if (!dc || !o) return 0;
  // A region becomes the clip, and the answer is its complexity code, not a previous handle that
  // could be selected back.
  if (std::holds_alternative<RegionObj>(o->body)) return static_cast<HGDIOBJ>(SelectClipRgn(h, obj));
  if (meta_recording(*dc)) meta_record_select(*dc, obj);
  switch (o->body.index()) {
    case 0: return swap_selected(dc->st.pen, obj);
    case 1: return swap_selected(dc->st.brush, obj);
    case 2: return swap_selected(dc->st.font, obj);
    case 3: return select_bitmap(h, *dc, obj);
    default: return 0;
  }
}

// Refuses an object that a DC still holds, including in a state pushed by SaveDC, since those are
// counted too. Stock objects report success but stay. The recording code is told before removal,
// while the handle still names the object.
BOOL DeleteObject(HGDIOBJ h) {
  GdiObject* o = object(h);
  if (!o) return false;
  if (o->stock) return true;
  if (o->selections > 0) return false;
  meta_forget_object(h);
  return objects().remove(h);
}

}  // namespace pl
