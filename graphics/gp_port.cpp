// The port record: opening and closing, the attribute setters, push and pop,
// and the GDI objects a port owns.
#include <cstring>

#include "graphics/gp.h"
#include "graphics/gp_internal.h"
#include "platform/font.h"
#include "platform/print.h"
#include "platform/region.h"
#include "platform/stock.h"
#include "platform/win.h"

using namespace gp_detail;

// Must hold its factors before a port is opened: gp_open_port copies them into the port, and
// window sizes and default pen widths are computed from them.
GpScreen gp_screen;

namespace {

// These four stand in until real hooks are installed, so a hook can be called without a null test.
// With no_traits no window counts as the frame or a dialog.
uint16_t no_traits(pl::HWND) { return 0; }
void no_select(MmHandle) {}
// Answering false makes every attempt to open a printer port raise GP_E_PRINTER_OPEN.
bool no_printer(int16_t, uintptr_t, GpPrinterDevice*) { return false; }
MmHandle no_printer_fonts(uint32_t) { return 0; }

// The port of the frame window, or 0. open_window sets it, gp_close_port clears it, and text on
// picture ports is measured on it.
MmHandle g_reference = 0;

constexpr uint16_t kSpace = 1;

// Replaces the screen factors that gp_open_port put in, so a printer port converts at its own
// resolution, separately for each axis.
void factors_from_dc(GraphicsPort& p, pl::HDC dc) {
  int lx = pl::GetDeviceCaps(dc, pl::LOGPIXELSX), ly = pl::GetDeviceCaps(dc, pl::LOGPIXELSY);
  p.px_per_hu_x = px_per_hu(lx);
  p.px_per_hu_y = px_per_hu(ly);
  p.hu_per_px_x = hu_per_px(lx);
  p.hu_per_px_y = hu_per_px(ly);
}

// The frame's port works on the desktop window instead of its own source. Measuring in open_window
// and releasing in gp_close_port both go through here, so they agree on the window.
pl::HWND port_window(const GraphicsPort& p) {
  return is_frame(p) ? pl::GetDesktopWindow() : static_cast<pl::HWND>(p.source);
}

// Answers the window's traits; the device is its client area at screen resolution.
uint16_t open_window(GraphicsPort& p) {
  uint16_t traits = gp_window_traits_hook(static_cast<pl::HWND>(p.source));
  // Must come before port_window, which recognises the frame by comparing p.self with g_reference.
  // A later frame port takes the place of an earlier one.
  if (traits & GP_WIN_FRAME) g_reference = p.self;
  pl::RECT client;
  pl::GetClientRect(port_window(p), &client);
  // A client rectangle starts at 0, 0, so its right and bottom edges are its width and height in
  // pixels.
  p.device_width = gp_fixmul(client.right, gp_screen.hu_per_px_x);
  p.device_height = gp_fixmul(client.bottom, gp_screen.hu_per_px_y);
  return traits;
}

// Has to run after set_defaults, which would overwrite these colours and the back mode.
void dialog_colours(GraphicsPort& p) {
  p.foreground = gp_colour_from_gdi(pl::GetSysColor(pl::COLOR_WINDOWTEXT));
  p.background = gp_colour_from_gdi(pl::GetSysColor(pl::COLOR_WINDOW));
  p.back_mode = GP_BACK_TRANSPARENT;
}

void open_printer(MmHandle h, GraphicsPort& p) {
  GpPrinterDevice dev;
  // The caller has not received the handle yet, so on failure the record is released here before
  // the error is raised.
  if (!gp_printer_open_hook(p.kind, p.source, &dev) || !dev.dc) {
    mm_release(h, 1);
    err_raise(GP_E_PRINTER_OPEN);
  }
  p.dc = dev.dc;
  // From here on source is the printer's record instead of the value the port was opened with;
  // gp_attach_objects passes it on when it builds the font.
  p.source = dev.record;
  p.cancel = dev.cancel;
  p.cancel_context = dev.cancel_context;
  p.device_width = dev.page_width;
  p.device_height = dev.page_height;
  factors_from_dc(p, dev.dc);
}

void open_picture(GraphicsPort& p) {
  // The request belongs to the caller and must live until the port is closed, because
  // close_picture writes the finished picture into it.
  const auto* req = reinterpret_cast<const GpPictureRequest*>(p.source);
  p.device_width = req->bounds.x2 - req->bounds.x1;
  p.device_height = req->bounds.y2 - req->bounds.y1;
  // A null name keeps the metafile in memory.
  p.dc = pl::CreateMetaFile(nullptr);
  // Recorded as the first entry and matched by the RestoreDC in close_picture, so playing the
  // picture leaves the save stack balanced.
  pl::SaveDC(p.dc);
  pl::SetWindowOrg(p.dc, 0, 0);
  // These records replace the window extent that gp_draw_picture sets, so the drawing fills its
  // viewport whatever units the header uses. The added 1 makes room for the pixel on the far edge:
  // a width of 96 pixels gives an extent of 97.
  pl::SetWindowExt(p.dc, gp_fixmul(p.device_width, gp_screen.px_per_hu_x) + 1,
                   gp_fixmul(p.device_height, gp_screen.px_per_hu_y) + 1);
}

// The port's defaults once its device is known (x1, y1: the window's corner).
void set_defaults(GraphicsPort& p, int32_t x1, int32_t y1) {
  // Needs device_width and device_height, so the device must be opened first. Window and viewport
  // get the same size, hence the four scale factors of 1 below.
  p.window = {x1, y1, x1 + p.device_width, y1 + p.device_height};
  p.viewport = {0, 0, p.device_width, p.device_height};
  p.clip = p.window;
  // One screen pixel in whole hundredths of a millimetre: at 96 dots per inch a pixel is 26.46,
  // which the shift cuts to 26.
  p.pen_width = gp_screen.hu_per_px_y >> 16;
  p.draw_mode = GP_MODE_COPY;
  p.spare = 0;
  p.font = gp_font_port_default;
  p.font_realised = 1;
  p.w2v_x = p.w2v_y = p.v2w_x = p.v2w_y = GEO_FIX_ONE;
  gp_colour_set(&p.foreground, 0, 0, 0);
  gp_colour_set(&p.background, 0xFFFF, 0xFFFF, 0xFFFF);
  p.back_mode = GP_BACK_OPAQUE;
}

pl::HGDIOBJ make_brush(const GraphicsPort& p) { return pl::CreateSolidBrush(gp_colour_to_gdi(p.foreground)); }

// Other kinds of port create a new pen or brush at each change and delete the old one.
bool keeps_objects(const GraphicsPort& p) { return p.kind == GP_PORT_WINDOW; }

bool is_kept(const GraphicsPort& p, pl::HGDIOBJ object) {
  // Empty entries are skipped, so a null object never counts as kept.
  for (const GpKeptObject& k : p.kept)
    if (k.object && k.object == object) return true;
  return false;
}

// The kept pen (width >= 0) or brush (width -1) of the colour; 0 when none.
pl::HGDIOBJ kept_object(GraphicsPort& p, pl::COLORREF colour, int32_t width) {
  for (GpKeptObject& k : p.kept)
    if (k.object && k.colour == colour && k.width == width) {
      // Renewing the stamp on each hit is what lets keep find the entry that has gone unused
      // longest.
      k.used = ++p.kept_clock;
      return k.object;
    }
  return 0;
}

// Keeps a new object in a free entry, or in place of the one least recently
// selected that the DC does not hold, which is deleted.
void keep(GraphicsPort& p, pl::HGDIOBJ object, pl::COLORREF colour, int32_t width) {
  GpKeptObject* slot = nullptr;
  for (GpKeptObject& k : p.kept) {
    if (!k.object) {
      slot = &k;
      break;
    }
    // The current pen and brush are still selected into the DC at this point, and GDI objects must
    // not be deleted while selected.
    if (k.object == p.pen || k.object == p.brush) continue;
    // With stamps 7, 3 and 9 and no free entry, the one stamped 3 gives way.
    if (!slot || k.used < slot->used) slot = &k;
  }
  if (!slot) {
    pl::DeleteObject(object);
    return;
  }
  if (slot->object) pl::DeleteObject(slot->object);
  *slot = GpKeptObject{object, colour, width, ++p.kept_clock};
}

// Selects the port's new pen or brush; the old one is deleted unless kept.
void replace_object(GraphicsPort& p, pl::HGDIOBJ* current, pl::HGDIOBJ next) {
  pl::HGDIOBJ old = *current;
  *current = next;
  // The new object is selected before the old one is deleted, since the old one is in the DC until
  // then. When the same kept object is chosen again, old equals next and nothing is deleted.
  pl::SelectObject(p.dc, next);
  if (old != next && !is_kept(p, old)) pl::DeleteObject(old);
}

void replace_brush(MmHandle port) {
  GraphicsPort& p = rec(port);
  pl::COLORREF colour = gp_colour_to_gdi(p.foreground);
  if (!keeps_objects(p)) {
    replace_object(p, &p.brush, make_brush(p));
    return;
  }
  // The width -1 keeps a brush from being mistaken for a pen of the same colour, as both share one
  // table.
  pl::HGDIOBJ brush = kept_object(p, colour, -1);
  if (!brush) {
    brush = make_brush(p);
    keep(p, brush, colour, -1);
  }
  replace_object(p, &p.brush, brush);
}

// Deletes the kept objects the DC does not hold; the port's own go with it.
void free_kept(GraphicsPort& p) {
  // Runs after gp_release_objects has put the DC's original objects back. Deleting the current pen
  // or brush here as well would delete it twice, as that method does so next.
  for (GpKeptObject& k : p.kept) {
    if (k.object && k.object != p.pen && k.object != p.brush) pl::DeleteObject(k.object);
    k = GpKeptObject{};
  }
}

void free_chain(MmHandle saved) {
  while (saved) {
    // The link is read before the release, because it lives in the block being released.
    MmHandle next = rec(saved).saved;
    mm_release(saved, 1);
    saved = next;
  }
}

void close_picture(GraphicsPort& p, MmHandle port) {
  // Ends the SaveDC of open_picture while the metafile is still recording, so the restore becomes
  // part of the picture.
  pl::RestoreDC(p.dc, -1);
  gp_release_objects(port);
  // The record is looked up again after the call instead of reusing p, as blocks can move.
  GraphicsPort& q = rec(port);
  GpMetafilePict pict;
  pict.mapping_mode = pl::MM_ANISOTROPIC;
  // The longer side decides and both sides use one factor, which keeps the proportions. The
  // absolute values allow for bounds whose second corner lies before the first.
  int32_t big = std::max(std::abs(q.device_width), std::abs(q.device_height));
  int32_t f = big > GP_PICTURE_EXTENT_MAX ? GP_PICTURE_SCALE / big : GEO_FIX_ONE;
  pict.x_extent = static_cast<int16_t>(gp_fixmul(q.device_width, f));
  pict.y_extent = static_cast<int16_t>(gp_fixmul(q.device_height, f));
  // Ends the recording and uses up the DC, so the objects had to be taken out of it before this.
  pict.metafile = pl::CloseMetaFile(q.dc);
  auto* req = reinterpret_cast<GpPictureRequest*>(q.source);
  // Cleared before the next call, which allocates and may raise; otherwise the port would keep a
  // handle to a closed DC. The request pointer was fetched earlier, so the record is not needed
  // after that allocation.
  q.dc = 0;
  req->picture = gp_picture_from_metafile(pict);
}

}  // namespace

// Asked once, while a window port is opened; replacing the hook later does not change ports
// already open.
GpWindowTraits gp_window_traits_hook = no_traits;
void (*gp_select_port_dc_hook)(MmHandle) = no_select;
GpPrinterOpen gp_printer_open_hook = no_printer;
MmHandle (*gp_printer_fonts_hook)(uint32_t) = no_printer_fonts;

namespace gp_detail {

// A window port has no DC between gp_open_port and gp_attach_dc, nor after gp_detach_dc, so
// drawing then ends in this error.
pl::HDC require_dc(MmHandle port) {
  pl::HDC dc = rec(port).dc;
  if (!dc) err_raise(GP_E_NO_DC);
  return dc;
}

bool is_frame(const GraphicsPort& p) { return p.kind == GP_PORT_WINDOW && p.self == g_reference; }

}  // namespace gp_detail

namespace {

// The DC gets the overlap of clip and window, so nothing is drawn outside the window even when the
// clip is larger. The clip itself stays as it was set. On a picture port it is not put into the
// recording.
void apply_clip(MmHandle port) {
  GraphicsPort& p = rec(port);
  if (!p.dc || p.kind == GP_PORT_PICTURE) return;
  GeoRect r;
  geo_rect_intersect(&r, p.clip, p.window);
  pl::RECT d;
  gp_world_to_device_rect(port, r, &d);
  // The box excludes its right and bottom edges while the converted rectangle includes them: for
  // right = 20 the box ends at 21 and pixel 20 is still drawn.
  pl::SelectClipBox(p.dc, d.left, d.top, d.right + 1, d.bottom + 1);
}

// One screen pixel at least, scaled to the device's resolution, never zoomed.
int32_t pen_device_width(const GraphicsPort& p) {
  // Takes the width in screen pixels first, then multiplies by device pixels per screen pixel. On
  // a 300 dpi printer with a 96 dpi screen a one-pixel pen becomes 300 / 96, about 3 dots, so
  // lines look equally thick on both.
  int32_t screen_px = std::max(gp_fixmul(p.pen_width, gp_screen.px_per_hu_y), 1);
  return gp_fixmul(screen_px, gp_fixmul(gp_screen.hu_per_px_y, p.px_per_hu_y));
}

pl::HGDIOBJ new_pen(const GraphicsPort& p) {
  return pl::CreatePen(pl::PS_SOLID, pen_device_width(p), gp_colour_to_gdi(p.foreground));
}

// Needs a DC, which the setters check for first. A window port looks for a kept pen of the same
// colour and device width, so two world widths that round to the same pixels share one.
void make_pen(MmHandle port) {
  GraphicsPort& p = rec(port);
  if (!keeps_objects(p)) {
    replace_object(p, &p.pen, new_pen(p));
    return;
  }
  pl::COLORREF colour = gp_colour_to_gdi(p.foreground);
  int32_t width = pen_device_width(p);
  pl::HGDIOBJ pen = kept_object(p, colour, width);
  if (!pen) {
    pen = new_pen(p);
    keep(p, pen, colour, width);
  }
  replace_object(p, &p.pen, pen);
}

// A zero width on either side has no finite ratio: the factor saturates
// the way geo_fixdiv does and its inverse is 0.
void update_scales(GraphicsPort& p) {
  auto ratio = [](int64_t num, int64_t den) -> int32_t {
    // Two empty sides give the factor 1. With an empty viewport and a window 500 wide, v2w_x
    // saturates and w2v_x is 0 / 500 = 0.
    if (den == 0) return num == 0 ? GEO_FIX_ONE : GEO_FIX_OVERFLOW;
    double r = static_cast<double>(num) / static_cast<double>(den) * 65536.0;
    // Clamping comes before the cast because converting a double outside the int32 range is
    // undefined.
    return static_cast<int32_t>(std::clamp(r, -2147483647.0, 2147483647.0));
  };
  // Widened before subtracting, as the difference of two int32 coordinates may not fit in an
  // int32. A window 2000 wide on a viewport 1000 wide gives v2w_x = 131072 (2.0) and w2v_x = 32768
  // (0.5).
  int64_t ww = int64_t{p.window.x2} - p.window.x1, wh = int64_t{p.window.y2} - p.window.y1;
  int64_t vw = int64_t{p.viewport.x2} - p.viewport.x1, vh = int64_t{p.viewport.y2} - p.viewport.y1;
  p.v2w_x = ratio(ww, vw);
  p.v2w_y = ratio(wh, vh);
  p.w2v_x = ratio(vw, ww);
  p.w2v_y = ratio(vh, wh);
}

}  // namespace

// Opening and closing.

void gp_open_port(MmHandle* out, int16_t kind, uintptr_t source) {
  // Checked before the allocation, so a wrong kind leaves nothing to release.
  if (kind != GP_PORT_WINDOW && kind != GP_PORT_PRINTER && kind != GP_PORT_PICTURE && kind != GP_PORT_PRINTER_INFO)
    err_raise(GP_E_PORT_KIND);
  MmHandle h = mm_alloc(kSpace, sizeof(GraphicsPort));
  GraphicsPort& p = rec(h);
  p = GraphicsPort{};
  p.kind = kind;
  p.source = source;
  // Must be set before open_window, which stores it as the reference port.
  p.self = h;
  p.px_per_hu_x = gp_screen.px_per_hu_x;
  p.px_per_hu_y = gp_screen.px_per_hu_y;
  p.hu_per_px_x = gp_screen.hu_per_px_x;
  p.hu_per_px_y = gp_screen.hu_per_px_y;
  switch (kind) {
    case GP_PORT_WINDOW: {
      uint16_t traits = open_window(p);
      set_defaults(p, 0, 0);
      if (traits & GP_WIN_DIALOG) dialog_colours(p);
      break;
    }
    case GP_PORT_PICTURE: {
      const auto* req = reinterpret_cast<const GpPictureRequest*>(source);
      open_picture(p);
      // The window starts at the corner of the requested bounds, so callers draw in their own
      // coordinates.
      set_defaults(p, req->bounds.x1, req->bounds.y1);
      break;
    }
    default: open_printer(h, p); set_defaults(p, 0, 0); break;
  }
  *out = h;
  // Window ports stop here: they have no DC yet, and gp_attach_dc creates their objects later.
  if (!rec(h).dc) return;
  gp_attach_objects(h);
  if (kind == GP_PORT_PRINTER || kind == GP_PORT_PRINTER_INFO) {
    GraphicsPort& q = rec(h);
    // Follows gp_attach_objects, which has selected the font that the DC is asked about, and uses
    // the printer's factors.
    gp_font_spec_metrics(q.dc, q.hu_per_px_x, q.hu_per_px_y, &q.font);
  }
}

void gp_close_port(MmHandle* port) {
  MmHandle h = *port;
  if (!h) return;
  GraphicsPort& p = rec(h);
  if (p.dc) {
    switch (p.kind) {
      case GP_PORT_WINDOW: {
        pl::HWND w = port_window(p);
        // gp_detach_dc takes the port's objects out first, so the DC goes back to the system with
        // its original ones.
        pl::ReleaseDC(w, gp_detach_dc(h));
        break;
      }
      case GP_PORT_PICTURE: close_picture(p, h); break;
      default: {
        gp_release_objects(h);
        GraphicsPort& q = rec(h);
        // Only a printing port ends a document; an information port does not, and neither does a
        // port whose abort has bit 0 set. The DC must still exist for this, so DeleteDC comes
        // after.
        if (q.kind == GP_PORT_PRINTER && !(q.abort & 1)) pl::Escape(q.dc, pl::ENDDOC, 0, nullptr, nullptr);
        pl::DeleteDC(q.dc);
        break;
      }
    }
  }
  if (g_reference == h) g_reference = 0;
  // States pushed but never popped are released with the port, as is the spare copy below.
  free_chain(rec(h).saved);
  if (MmHandle copy = rec(h).free_copy) mm_release(copy, 1);
  mm_release(h, 1);
  *port = 0;
}

int16_t gp_port_kind(MmHandle port) { return rec(port).kind; }
// The pointer is good only while the block stays put; fetch it again after any call that may
// allocate.
GraphicsPort* gp_port_data(MmHandle port) { return &rec(port); }
MmHandle gp_reference_port() { return g_reference; }

// Device contexts.

void gp_attach_dc(MmHandle port, pl::HDC dc) {
  rec(port).dc = dc;
  gp_attach_objects(port);
}

pl::HDC gp_detach_dc(MmHandle port) {
  // Comes before dc is cleared, since gp_release_objects does nothing without a DC. The attributes
  // stay in the record, so the next attach brings them back.
  gp_release_objects(port);
  GraphicsPort& p = rec(port);
  pl::HDC dc = p.dc;
  p.dc = 0;
  return dc;
}

// Brings a new DC in line with the whole record, which is why setters called without a DC need
// only store their value. The first pen and brush are not entered in the kept table, so
// replace_object deletes them when they are replaced.
void gp_attach_objects(MmHandle port) {
  apply_clip(port);
  GraphicsPort& p = rec(port);
  p.pen = new_pen(p);
  // The DC's original object is remembered, because gp_release_objects must select it back before
  // it can delete ours.
  p.saved_pen = pl::SelectObject(p.dc, p.pen);
  p.brush = make_brush(p);
  p.saved_brush = pl::SelectObject(p.dc, p.brush);
  pl::LOGFONT lf;
  gp_font_spec_to_logfont(p.font, p.kind == GP_PORT_PRINTER || p.kind == GP_PORT_PRINTER_INFO
                                      ? static_cast<uint32_t>(p.source) : 0,
                          p.px_per_hu_y, &lf);
  p.font_object = pl::CreateFontIndirect(&lf);
  p.saved_font = pl::SelectObject(p.dc, p.font_object);
  p.font_realised = 1;
  pl::SetROP2(p.dc, gp_mode_to_rop2(p.draw_mode));
  pl::SetTextColor(p.dc, gp_colour_to_gdi(p.foreground));
  pl::SetBkColor(p.dc, gp_colour_to_gdi(p.background));
  pl::SetBkMode(p.dc, p.back_mode == GP_BACK_OPAQUE ? pl::OPAQUE : pl::TRANSPARENT);
  // Drawing passes the top of the text, having already subtracted the ascent from the baseline, so
  // the DC must not align by baseline.
  pl::SetTextAlign(p.dc, pl::TA_TOP | pl::TA_LEFT);
}

void gp_release_objects(MmHandle port) {
  GraphicsPort& p = rec(port);
  if (!p.dc) return;
  pl::SelectObject(p.dc, p.saved_pen);
  pl::SelectObject(p.dc, p.saved_brush);
  pl::SelectObject(p.dc, p.saved_font);
  // Goes before the loop that zeroes pen and brush, since free_kept compares against those
  // handles.
  free_kept(p);
  for (pl::HGDIOBJ* o : {&p.pen, &p.brush, &p.font_object}) {
    if (*o) pl::DeleteObject(*o);
    *o = 0;
  }
  p.saved_pen = p.saved_brush = p.saved_font = 0;
}

// Getters.

GeoRect gp_get_window_rect(MmHandle port) { return rec(port).window; }
GeoRect gp_get_viewport_rect(MmHandle port) { return rec(port).viewport; }
// The clip as it was set, not its overlap with the window.
GeoRect gp_get_clip_rect(MmHandle port) { return rec(port).clip; }
GpColour gp_get_fore_colour(MmHandle port) { return rec(port).foreground; }
GpColour gp_get_back_colour(MmHandle port) { return rec(port).background; }
GeoPoint gp_get_pen_position(MmHandle port) { return rec(port).pen_position; }
int32_t gp_get_pen_width(MmHandle port) { return rec(port).pen_width; }
int16_t gp_get_draw_mode(MmHandle port) { return rec(port).draw_mode; }
int16_t gp_get_spare(MmHandle port) { return rec(port).spare; }
void gp_get_font(MmHandle port, GpFontSpec* out) { *out = rec(port).font; }
int16_t gp_get_back_mode(MmHandle port) { return rec(port).back_mode; }

// Setters.

void gp_set_window_rect(MmHandle port, const GeoRect& r) {
  GraphicsPort& p = rec(port);
  // The window of a picture is fixed by its request when the port is opened, and its recorded
  // extents depend on it.
  if (p.kind == GP_PORT_PICTURE) return;
  p.window = r;
  update_scales(p);
  p.dirty |= gp_dirty_bit(GP_ATTR_WINDOW);
  // A new window resets the clip to itself, and marks the clip as changed too, so a pop restores
  // the saved clip as well.
  gp_set_clip_rect(port, &r);
}

void gp_set_viewport_rect(MmHandle port, const GeoRect& r) {
  GraphicsPort& p = rec(port);
  if (p.kind == GP_PORT_PICTURE) return;
  p.viewport = r;
  update_scales(p);
  p.dirty |= gp_dirty_bit(GP_ATTR_VIEWPORT);
  // The clip is unchanged in world units but now covers other device pixels.
  apply_clip(port);
}

void gp_set_clip_rect(MmHandle port, const GeoRect* r) {
  GraphicsPort& p = rec(port);
  // Null means the whole window.
  p.clip = r ? *r : p.window;
  p.dirty |= gp_dirty_bit(GP_ATTR_CLIP);
  apply_clip(port);
}

void gp_set_back_colour(MmHandle port, const GpColour& c) {
  GraphicsPort& p = rec(port);
  p.background = c;
  p.dirty |= gp_dirty_bit(GP_ATTR_BACK_COLOUR);
  if (p.dc) pl::SetBkColor(p.dc, gp_colour_to_gdi(c));
}

void gp_set_fore_colour(MmHandle port, const GpColour& c) {
  GraphicsPort& p = rec(port);
  // Setting the same colour again costs no GDI work and leaves the dirty mask alone.
  if (gp_colour_equal(p.foreground, c)) return;
  p.foreground = c;
  p.dirty |= gp_dirty_bit(GP_ATTR_FORE_COLOUR);
  if (!p.dc) return;
  // Pen, brush and text colour all come from the foreground, so all three must change together.
  make_pen(port);
  replace_brush(port);
  pl::SetTextColor(p.dc, gp_colour_to_gdi(c));
}

// Kept in world units in the record alone; the DC's own position is not touched.
void gp_set_pen_position(MmHandle port, GeoPoint pt) {
  GraphicsPort& p = rec(port);
  p.pen_position = pt;
  p.dirty |= gp_dirty_bit(GP_ATTR_PEN_POSITION);
}

void gp_set_pen_width(MmHandle port, int32_t width) {
  GraphicsPort& p = rec(port);
  if (p.pen_width == width) return;
  p.pen_width = width;
  p.dirty |= gp_dirty_bit(GP_ATTR_PEN_WIDTH);
  if (p.dc) make_pen(port);
}

void gp_set_draw_mode(MmHandle port, int16_t mode) {
  GraphicsPort& p = rec(port);
  p.draw_mode = mode;
  p.dirty |= gp_dirty_bit(GP_ATTR_DRAW_MODE);
  if (p.dc) pl::SetROP2(p.dc, gp_mode_to_rop2(mode));
}

void gp_set_spare(MmHandle port, int16_t spare) {
  GraphicsPort& p = rec(port);
  p.spare = spare;
  p.dirty |= gp_dirty_bit(GP_ATTR_SPARE);
}

// Any mode other than GP_BACK_OPAQUE is drawn as transparent.
void gp_set_back_mode(MmHandle port, int16_t mode) {
  GraphicsPort& p = rec(port);
  p.back_mode = mode;
  p.dirty |= gp_dirty_bit(GP_ATTR_BACK_MODE);
  if (p.dc) pl::SetBkMode(p.dc, mode == GP_BACK_OPAQUE ? pl::OPAQUE : pl::TRANSPARENT);
}

void gp_move_to(MmHandle port, int32_t x, int32_t y) { gp_set_pen_position(port, {x, y}); }

void gp_move_by(MmHandle port, int32_t dx, int32_t dy) {
  GeoPoint p = rec(port).pen_position;
  gp_set_pen_position(port, {p.x + dx, p.y + dy});
}

// Push and pop.

// A drawing pushes and pops the state around every figure it draws, so the
// block of the last copy popped is kept for the next push.
void gp_push_state(MmHandle port) {
  MmHandle copy = rec(port).free_copy;
  // The field is cleared before the record is copied, so a saved copy never refers to itself as
  // the spare block.
  if (copy) rec(port).free_copy = 0;
  else copy = mm_alloc(kSpace, sizeof(GraphicsPort));
  GraphicsPort& p = rec(port);
  GraphicsPort& c = rec(copy);
  std::memcpy(&c, &p, sizeof p);  // keeps the previous link and dirty mask
  p.saved = copy;
  // Starting from an empty mask makes it list just what changes after this push, which is all that
  // gp_pop_state has to restore.
  p.dirty = 0;
}

// Restores through the setters instead of copying the record back whole: the copy may hold pen,
// brush or font handles deleted since the push, and the DC has to follow each change.
void gp_pop_state(MmHandle port) {
  MmHandle copy = rec(port).saved;
  if (!copy) err_raise(GP_E_NO_STATE);
  // Taken once before the loop, because the setters below mark bits in the record again.
  uint32_t dirty = rec(port).dirty;
  for (int n = 0; n < GP_ATTR_COUNT; ++n) {
    if (!(dirty & gp_dirty_bit(n))) continue;
    // Each setter may move blocks: the copy's attribute is read afresh, as a
    // value, for every attribute.
    auto saved = [copy](auto GraphicsPort::*attribute) { return rec(copy).*attribute; };
    switch (n) {
      case GP_ATTR_WINDOW: gp_set_window_rect(port, saved(&GraphicsPort::window)); break;
      case GP_ATTR_VIEWPORT: gp_set_viewport_rect(port, saved(&GraphicsPort::viewport)); break;
      case GP_ATTR_CLIP: {
        GeoRect clip = saved(&GraphicsPort::clip);
        gp_set_clip_rect(port, &clip);
        break;
      }
      case GP_ATTR_BACK_COLOUR: gp_set_back_colour(port, saved(&GraphicsPort::background)); break;
      case GP_ATTR_FORE_COLOUR: gp_set_fore_colour(port, saved(&GraphicsPort::foreground)); break;
      case GP_ATTR_PEN_POSITION: gp_set_pen_position(port, saved(&GraphicsPort::pen_position)); break;
      case GP_ATTR_PEN_WIDTH: gp_set_pen_width(port, saved(&GraphicsPort::pen_width)); break;
      case GP_ATTR_DRAW_MODE: gp_set_draw_mode(port, saved(&GraphicsPort::draw_mode)); break;
      case GP_ATTR_SPARE: gp_set_spare(port, saved(&GraphicsPort::spare)); break;
      case GP_ATTR_FONT: {
        GpFontSpec font = saved(&GraphicsPort::font);
        gp_set_font(port, &font);
        break;
      }
      case GP_ATTR_BACK_MODE: gp_set_back_mode(port, saved(&GraphicsPort::back_mode)); break;
    }
  }
  GraphicsPort& p = rec(port);
  const GraphicsPort& c = rec(copy);
  // Drops the marks the setters just made and returns to the outer level's mask. After push,
  // colour, push, width, pop, only the width has been restored and the mask again holds the colour
  // for the outer pop.
  p.dirty = c.dirty;
  p.saved = c.saved;
  // At most one spare block is held for each port; when there is already one, this copy is
  // released.
  if (p.free_copy) mm_release(copy, 1);
  else p.free_copy = copy;
}

// Colours.

pl::COLORREF gp_colour_to_gdi(const GpColour& c) {
  return pl::RGB(static_cast<uint8_t>(c.red >> 8), static_cast<uint8_t>(c.green >> 8),
                 static_cast<uint8_t>(c.blue >> 8));
}

// The low byte comes out as 0, so white is 0xFF00 per channel and differs from the 0xFFFF of
// set_defaults, though both turn into 255 again.
GpColour gp_colour_from_gdi(pl::COLORREF c) {
  return {static_cast<uint16_t>(pl::GetRValue(c) << 8), static_cast<uint16_t>(pl::GetGValue(c) << 8),
          static_cast<uint16_t>(pl::GetBValue(c) << 8)};
}

// GP_MODE_COPY and unknown modes both take the default, plain copying.
int gp_mode_to_rop2(int16_t mode) {
  switch (mode) {
    case GP_MODE_OR: return pl::R2_MERGEPEN;
    case GP_MODE_NOT_XOR: return pl::R2_NOTXORPEN;
    case GP_MODE_NOT_COPY: return pl::R2_NOTCOPYPEN;
    case GP_MODE_NOT_OR: return pl::R2_NOTMERGEPEN;
    case GP_MODE_XOR: return pl::R2_XORPEN;
    default: return pl::R2_COPYPEN;
  }
}
