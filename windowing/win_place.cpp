// Placing, showing, painting and scrolling windows in world coordinates,
// the dialog device context, and cursors.

#include <algorithm>
#include <cstring>

#include "foundation/app.h"
#include "platform/bitmap.h"
#include "platform/input.h"
#include "platform/msg.h"
#include "platform/stock.h"
#include "windowing/win_internal.h"

namespace {

// Bounds a pixel length to plus or minus GP_DEVICE_MAX, so that win_set_rect can add it to a
// corner and win_scroll can negate it.
int32_t clamp_pixels(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -GP_DEVICE_MAX, GP_DEVICE_MAX)); }

// The difference of two 32-bit coordinates can need 33 bits: 2,000,000,000 minus -2,000,000,000 is
// 4,000,000,000, which stops here at 2,147,483,647 instead of turning negative.
int32_t saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The frame window's lower-left corner in screen world units.
GeoPoint frame_origin() {
  // Without a frame window the rectangle stays zero, and the origin is then the world point of
  // screen pixel (0, 0).
  pl::RECT r{};
  if (g_win.frame) pl::GetWindowRect(g_win.frame, &r);
  GeoPoint p;
  win_screen_to_logical(pl::POINT{r.left, r.bottom}, &p);
  return p;
}

// Answers a pointer into the window's document extension, so a write through it changes the stored
// range. A window without that extension, or a bar that is neither of the two, raises WIN_E_STATE.
WinScrollRange* scroll_range(pl::HWND window, uint16_t bar) {
  WinDocumentExtension* ext = win_doc_extension(window);
  if (!ext || (bar != WIN_BAR_HORZ && bar != WIN_BAR_VERT)) err_raise(WIN_E_STATE);
  return bar == WIN_BAR_HORZ ? &ext->horizontal : &ext->vertical;
}

int system_bar(uint16_t bar) { return bar == WIN_BAR_HORZ ? pl::SB_HORZ : pl::SB_VERT; }

// Where the thumb stands for a position. The distance from the minimum
// times the bar's 1000 steps overflows 32 bits beyond 21 metres, so it is
// worked out in 64 bits and kept on the bar.
int thumb_of(const WinScrollRange& r) {
  int64_t span = int64_t{r.maximum} - r.minimum;
  // An empty or reversed range puts the thumb at 0 and keeps the division below from dividing by
  // zero.
  if (span <= 0) return 0;
  // With a range of 0 to 20000 and position 5000, 5000 * 1000 / 20000 gives step 250.
  int64_t t = (int64_t{r.position} - r.minimum) * WIN_SCROLL_UNITS / span;
  return static_cast<int>(std::clamp<int64_t>(t, 0, WIN_SCROLL_UNITS));
}

void apply_scroll_range(pl::HWND window, uint16_t bar, const WinScrollRange& r) {
  // Showing or hiding the bar changes the client area, so SetScrollRange can send WM_SIZE before
  // it returns. While this flag is up, document_size records the new size but sends no FM_TAILLE,
  // so a handler that sets ranges on a resize is not entered again from here.
  win_rec(window)->flags |= WIN_FLAG_SETTING_RANGE;
  // Equal limits of 0 and 0 make the system hide the bar, which is why the thumb is placed only
  // when the range is not empty.
  pl::SetScrollRange(window, system_bar(bar), 0, r.maximum == r.minimum ? 0 : WIN_SCROLL_UNITS, 1);
  win_rec(window)->flags &= static_cast<uint8_t>(~WIN_FLAG_SETTING_RANGE);
  if (r.maximum != r.minimum) pl::SetScrollPos(window, system_bar(bar), thumb_of(r), 1);
}

}  // namespace

// Screen conversions.

void win_screen_to_logical(pl::POINT pixels, GeoPoint* out) { gp_screen_to_logical(pixels, out); }
void win_logical_to_screen(GeoPoint world, pl::POINT* out) { gp_logical_to_screen(world, out); }

// Placement.

constexpr int kCaptionSlack = 10;  // pixels beside a caption's text, at least what the frame keeps free

// The outer width less the client width is what the borders take. With an outer width of 10000, a
// client width of 9600 and a caption needing 5000, the client must be 4600 wide.
int32_t win_caption_client_width(pl::HWND window) {
  GeoRect outer, inner;
  win_get_rect(window, 0, &outer, nullptr);
  win_get_rect(window, WIN_RECT_CLIENT, &inner, nullptr);
  return win_caption_width(window) - ((outer.x2 - outer.x1) - (inner.x2 - inner.x1));
}

// Places the window in two passes: the first puts the client area's top at the owner's client top,
// which leaves the caption sticking out above; the second lowers everything by the height
// measured. With top 20000 and an outer top of 20700, the client top goes to 19300 and the caption
// ends at 20000.
void win_place_under_menu_bar(pl::HWND window, pl::HWND owner, int32_t left, int32_t width, int32_t height) {
  GeoRect inside;
  win_get_rect(owner, WIN_RECT_CLIENT, &inside, nullptr);
  // World y grows upwards, so y2 is the upper edge.
  int32_t top = inside.y2;
  GeoRect client{left, top - height, left + width, top};
  win_set_rect(window, WIN_RECT_CLIENT | WIN_RECT_WORLD, 0, &client);
  // The caption's height is known once the window has its size.
  GeoRect outer;
  win_get_rect(window, 0, &outer, nullptr);
  int32_t caption = outer.y2 - top;
  client.y1 -= caption;
  client.y2 -= caption;
  win_set_rect(window, WIN_RECT_CLIENT | WIN_RECT_WORLD, 0, &client);
}

int32_t win_caption_width(pl::HWND window) {
  char text[256];
  int n = pl::GetWindowText(window, text, sizeof text);
  // The text is measured on the screen's own device context; its former font goes back in before
  // the release.
  pl::HDC dc = pl::GetDC(0);
  // A narrow window's caption is drawn in the small caption font.
  pl::HGDIOBJ old = pl::SelectObject(dc, pl::GetStockObject(pl::ANSI_VAR_FONT));
  int px = pl::GetTextExtent(dc, text, n).cx;
  pl::SelectObject(dc, old);
  pl::ReleaseDC(0, dc);
  // Beside the text the caption needs room for a button, the slack and the frame on both sides.
  px += pl::GetSystemMetrics(pl::SM_CXSIZE) + kCaptionSlack + 2 * pl::GetSystemMetrics(pl::SM_CXFRAME);
  return gp_fixmul(px, gp_screen.hu_per_px_x);
}

// Answers the outer or the client rectangle in screen world units, or relative to the frame's
// lower-left corner with WIN_RECT_FRAME_RELATIVE. The state is optional and may be null.
void win_get_rect(pl::HWND window, uint16_t flags, GeoRect* out, uint16_t* state) {
  pl::RECT r{};
  if (flags & WIN_RECT_CLIENT) {
    pl::GetClientRect(window, &r);
    pl::POINT tl{r.left, r.top}, br{r.right, r.bottom};
    // GetClientRect measures from the client's own corner, so both corners are moved to screen
    // pixels to match what GetWindowRect gives.
    pl::ClientToScreen(window, &tl);
    pl::ClientToScreen(window, &br);
    r = pl::RECT{tl.x, tl.y, br.x, br.y};
  } else {
    pl::GetWindowRect(window, &r);
  }
  // Pixel y runs down and world y runs up, so the bottom-left and top-right corners are converted;
  // that yields y1 as the lower edge and y2 as the upper one.
  GeoPoint lb, rt;
  win_screen_to_logical(pl::POINT{r.left, r.bottom}, &lb);
  win_screen_to_logical(pl::POINT{r.right, r.top}, &rt);
  if (flags & WIN_RECT_FRAME_RELATIVE) {
    GeoPoint o = frame_origin();
    lb = {lb.x - o.x, lb.y - o.y};
    rt = {rt.x - o.x, rt.y - o.y};
  }
  *out = GeoRect{lb.x, lb.y, rt.x, rt.y};
  if (state) *state = pl::IsZoomed(window) ? WIN_STATE_MAXIMISED : pl::IsIconic(window) ? WIN_STATE_MINIMISED : 0;
}

// Works in three steps: find a target rectangle in screen pixels, derive the window's place and
// size from it according to the flags, then turn the place into the parent's coordinates and move
// the window.
void win_set_rect(pl::HWND window, uint16_t flags, pl::HWND other, const GeoRect* rect) {
  // These two flags override the others. The change is posted, so the window still has its old
  // state when this returns; a window already in that state gets no message.
  if (flags & (WIN_RECT_MAXIMISE | WIN_RECT_MINIMISE)) {
    bool max = flags & WIN_RECT_MAXIMISE;
    if (max ? !pl::IsZoomed(window) : !pl::IsIconic(window))
      pl::PostMessage(window, pl::WM_SYSCOMMAND, max ? pl::SC_MAXIMIZE : pl::SC_MINIMIZE, 0);
    return;
  }
  bool has_target = false;
  pl::RECT target{};
  if (flags & WIN_RECT_OTHER) {
    // WIN_RECT_OTHER wins over a world rectangle. If the other window's rectangle can't be read
    // there is no target, which raises below for centre and cascade and does nothing for the other
    // modes.
    has_target = pl::GetWindowRect(other, &target);
  } else if ((flags & WIN_RECT_WORLD) && rect) {
    GeoRect w = *rect;
    if (flags & WIN_RECT_FRAME_RELATIVE) {
      GeoPoint o = frame_origin();
      w = {w.x1 + o.x, w.y1 + o.y, w.x2 + o.x, w.y2 + o.y};
    }
    pl::POINT lb;
    win_logical_to_screen({w.x1, w.y1}, &lb);
    // The size is converted from the difference of the edges, not from two converted corners, so
    // rounding can't make it vary with the position.
    int32_t cx = clamp_pixels(gp_fixmul(saturate(int64_t{w.x2} - w.x1), gp_screen.px_per_hu_x));
    int32_t cy = clamp_pixels(gp_fixmul(saturate(int64_t{w.y2} - w.y1), gp_screen.px_per_hu_y));
    target = pl::make_rect(lb.x, lb.y - cy, lb.x + cx, lb.y);
    has_target = true;
  }
  if ((flags & (WIN_RECT_CENTRE | WIN_RECT_CASCADE)) && !has_target) err_raise(WIN_E_MOVE_FLAGS);
  if (!has_target) return;

  pl::RECT now{};
  pl::GetWindowRect(window, &now);
  // Centre, cascade and position keep the window's present size; only the last branch takes the
  // size from the target.
  int w = pl::rect_width(now), h = pl::rect_height(now);
  int x, y;
  if (flags & WIN_RECT_CENTRE) {
    // A window 300 wide over a target 800 wide at 100 lands at 100 + 250 = 350. One larger than
    // the target sticks out on both sides.
    x = target.left + (pl::rect_width(target) - w) / 2;
    y = target.top + (pl::rect_height(target) - h) / 2;
  } else if (flags & WIN_RECT_CASCADE) {
    // The steps right and down leave the target's caption and left edge in view.
    x = target.left + pl::GetSystemMetrics(pl::SM_CXVSCROLL) + pl::GetSystemMetrics(pl::SM_CXFRAME);
    y = target.top + pl::GetSystemMetrics(pl::SM_CYCAPTION) + pl::GetSystemMetrics(pl::SM_CYFRAME);
  } else if (flags & WIN_RECT_POSITION) {
    x = target.left;
    y = target.bottom - h;  // the lower-left corner goes there
  } else {
    pl::RECT r = target;
    // The target describes the client area here, so it is enlarged by the borders, caption and
    // menu that the window's styles call for.
    if (flags & WIN_RECT_CLIENT)
      pl::AdjustWindowRectEx(&r, static_cast<pl::DWORD>(pl::GetWindowLong(window, pl::GWL_STYLE)),
                             pl::GetMenu(window) != 0, static_cast<pl::DWORD>(pl::GetWindowLong(window, pl::GWL_EXSTYLE)));
    x = r.left;
    y = r.top;
    w = pl::rect_width(r);
    h = pl::rect_height(r);
  }
  pl::DWORD style = static_cast<pl::DWORD>(pl::GetWindowLong(window, pl::GWL_STYLE));
  // MoveWindow takes a child's place in its parent's client coordinates and other windows' places
  // in screen pixels.
  pl::HWND parent = (style & pl::WS_CHILD) ? pl::GetParent(window) : 0;
  pl::POINT p{pl::clamp16(x), pl::clamp16(y)};
  if (parent) pl::ScreenToClient(parent, &p);
  x = p.x;
  y = p.y;
  if (flags & WIN_RECT_INSIDE) {
    pl::RECT area{};
    if (parent) pl::GetClientRect(parent, &area);
    else area = pl::make_rect(0, 0, pl::GetSystemMetrics(pl::SM_CXSCREEN), pl::GetSystemMetrics(pl::SM_CYSCREEN));
    // The size is cut before the place is worked out, so area.right - w can't be negative. In an
    // area 640 wide, a window 200 wide at 500 moves back to 440.
    w = std::min(w, pl::rect_width(area));
    h = std::min(h, pl::rect_height(area));
    x = std::max(0, std::min(x, area.right - w));
    y = std::max(0, std::min(y, area.bottom - h));
  }
  pl::MoveWindow(window, x, y, w, h, 1);
}

// Uses the size that document_size last stored in the port, scaled to the window's world units;
// the system isn't asked.
void win_get_client_size(pl::HWND window, int32_t* width, int32_t* height) {
  MmHandle port;
  win_get_port(window, &port);
  const GraphicsPort* p = gp_port_data(port);
  *width = gp_fixmul(p->device_width, p->v2w_x);
  *height = gp_fixmul(p->device_height, p->v2w_y);
}

// Visibility and painting.

void win_show(pl::HWND window, bool show) {
  if (show) {
    // The flag changes before the event goes out, so win_is_shown already answers true inside the
    // FM_MONTRER handler, which runs before the window appears.
    win_rec(window)->flags &= static_cast<uint8_t>(~WIN_FLAG_HIDDEN);
    WinEvent e = win_event(FM_MONTRER);
    win_send(window, &e);
    // A floating window comes up at once only while the frame is active and a document is open.
    // Otherwise just the cleared flag records that it is wanted.
    if (win_is_floating(window)) {
      if (pl::GetActiveWindow() == g_win.frame && g_win.documents > 0)
        pl::SetWindowPos(window, pl::HWND_TOP, 0, 0, 0, 0,
                         pl::SWP_NOMOVE | pl::SWP_NOSIZE | pl::SWP_NOACTIVATE | pl::SWP_SHOWWINDOW);
      return;
    }
    pl::SetWindowPos(window, 0, 0, 0, 0, 0,
                     pl::SWP_NOMOVE | pl::SWP_NOSIZE | pl::SWP_NOACTIVATE | pl::SWP_NOZORDER | pl::SWP_SHOWWINDOW);
    return;
  }
  win_rec(window)->flags |= WIN_FLAG_HIDDEN;
  WinEvent e = win_event(FM_CACHER);
  win_send(window, &e);
  pl::ShowWindow(window, pl::SW_HIDE);
}

// Tells what was asked for, not what is on screen: a floating window shown while no document is
// open counts as shown.
bool win_is_shown(pl::HWND window) { return !(win_rec(window)->flags & WIN_FLAG_HIDDEN); }

void win_under_cursor(pl::HWND* out) {
  *out = 0;
  pl::POINT p;
  pl::GetCursorPos(&p);
  // Climbs from the innermost window under the cursor to the first document window, so a control
  // inside a document leads to that document.
  for (pl::HWND w = pl::WindowFromPoint(p); w; w = pl::GetParent(w)) {
    WinRecord* r = win_rec_or_null(w);
    if (!r || r->kind != WIN_KIND_DOCUMENT) continue;
    pl::POINT c = p;
    pl::ScreenToClient(w, &c);
    pl::RECT client{};
    pl::GetClientRect(w, &client);
    // Over the document's caption, border or scroll bars the answer stays 0.
    if (pl::rect_contains(client, c)) *out = w;
    return;
  }
}

void win_invalidate(pl::HWND window, const GeoRect* rect) {
  if (!rect) {
    pl::InvalidateRect(window, nullptr, 1);
    return;
  }
  MmHandle port;
  win_get_port(window, &port);
  GeoRect w = *rect;
  // The caller's corners may come in either order.
  geo_rect_normalise(&w);
  pl::RECT d;
  gp_world_to_device_rect(port, w, &d);
  // InvalidateRect leaves out the right and bottom edges, so one pixel is added; a rectangle that
  // shrinks to a single point still repaints one pixel.
  d = pl::make_rect(d.left, d.top, d.right + 1, d.bottom + 1);
  pl::InvalidateRect(window, &d, 1);
}

// Scrolling.

void win_scroll(pl::HWND window, int32_t dx, int32_t dy) {
  MmHandle port;
  win_get_port(window, &port);
  const GraphicsPort* p = gp_port_data(port);
  // Two conversions in turn: world to view by the port's scale, then view to pixels by the
  // screen's.
  int32_t px = clamp_pixels(gp_fixmul(gp_fixmul(dx, p->w2v_x), gp_screen.px_per_hu_x));
  // Pixel y runs down, so a positive dy moves the picture up.
  int32_t py = -clamp_pixels(gp_fixmul(gp_fixmul(dy, p->w2v_y), gp_screen.px_per_hu_y));
  // These totals are shared by the windows and keep adding up; the pixels moved by one scroll are
  // the difference of win_scrolled_pixels before and after it.
  g_win.scrolled_x = saturate(int64_t{g_win.scrolled_x} + px);
  g_win.scrolled_y = saturate(int64_t{g_win.scrolled_y} + py);
  pl::ScrollWindow(window, px, py, nullptr, nullptr);
}

void win_scrolled_pixels(int32_t* dx, int32_t* dy) {
  *dx = g_win.scrolled_x;
  *dy = g_win.scrolled_y;
}

void win_set_scroll_range(pl::HWND window, uint16_t bar, const WinScrollRange& range) {
  *scroll_range(window, bar) = range;
  apply_scroll_range(window, bar, range);
}

void win_get_scroll_range(pl::HWND window, uint16_t bar, WinScrollRange* out) { *out = *scroll_range(window, bar); }

// The position is stored as given; thumb_of confines only the drawn thumb to the bar.
void win_set_scroll_pos(pl::HWND window, uint16_t bar, int32_t position) {
  WinScrollRange* r = scroll_range(window, bar);
  r->position = position;
  // SetScrollRange can dispatch messages before it returns, so a copy is passed instead of a
  // reference into the extension.
  WinScrollRange copy = *r;
  apply_scroll_range(window, bar, copy);
}

void win_get_scroll_pos(pl::HWND window, uint16_t bar, int32_t* out) { *out = scroll_range(window, bar)->position; }

// Captions.

void win_get_text(pl::HWND window, char* buffer, uint16_t size) {
  if (size == 0) return;
  // The buffer holds a valid empty string even when it has room for one byte only or no text can
  // be read.
  buffer[0] = 0;
  if (size >= 2) pl::GetWindowText(window, buffer, size - 1);
}

void win_set_text(pl::HWND window, const char* text) { pl::SetWindowText(window, text); }

// The dialog device context: one dialog port holds a DC at a time.

void win_select_port_dc(MmHandle port) {
  // Asking again for the port that already holds the context costs nothing. Port 0 just gives the
  // held context back.
  if (port && port == g_win.dc_owner) return;
  if (MmHandle old = g_win.dc_owner) {
    g_win.dc_owner = 0;
    // The context must be released with the window it came from, which the old port's source still
    // names.
    auto window = static_cast<pl::HWND>(gp_port_data(old)->source);
    pl::HDC dc = gp_detach_dc(old);
    if (dc) pl::ReleaseDC(window, dc);
  }
  if (!port) return;
  auto window = static_cast<pl::HWND>(gp_port_data(port)->source);
  pl::HDC dc = pl::GetDC(window);
  // On failure no port is the owner, so the next call with this port tries again.
  if (!dc) return;
  gp_attach_dc(port, dc);
  g_win.dc_owner = port;
}

// Cursors.

void win_load_cursor(pl::HCURSOR* out, uint16_t id) {
  switch (id) {
    case WIN_CURSOR_ARROW: *out = pl::LoadCursor(0, pl::IDC_ARROW); return;
    case WIN_CURSOR_IBEAM: *out = pl::LoadCursor(0, pl::IDC_IBEAM); return;
    case WIN_CURSOR_WAIT: *out = pl::LoadCursor(0, pl::IDC_WAIT); return;
    default: *out = pl::LoadCursor(app_instance(), pl::MAKEINTRESOURCE(id)); return;
  }
}

// Remembers the cursor as well, so that win_get_cursor can answer without asking the system.
// Setting one past this function would leave that answer stale.
void win_set_cursor(pl::HCURSOR cursor) {
  pl::SetCursor(cursor);
  g_win.current_cursor = cursor;
}

pl::HCURSOR win_get_cursor() { return g_win.current_cursor; }

// LoadCursor hands out shared cursors, which are not freed one by one, so there is nothing to do.
void win_free_cursor(pl::HCURSOR) {}

// The bitmap put in *out belongs to the caller, who must delete it.
void win_cursor_bitmap(pl::HBITMAP* out, pl::HCURSOR cursor) {
  // The cursor drawn whole on white, then shrunk to half its size, black
  // kept over white so that thin strokes survive.
  int full_w = pl::GetSystemMetrics(pl::SM_CXCURSOR), full_h = pl::GetSystemMetrics(pl::SM_CYCURSOR);
  // Odd sizes round up: 33 pixels become 17, and 32 become 16.
  int w = (full_w + 1) / 2, h = (full_h + 1) / 2;
  pl::HBITMAP whole = pl::CreateBitmap(full_w, full_h, 1, 24, nullptr);
  *out = whole ? pl::CreateBitmap(w, h, 1, 24, nullptr) : 0;
  // If either bitmap is missing, the one that was made is deleted and *out is 0 when the error is
  // raised.
  if (!*out) {
    if (whole) pl::DeleteObject(whole);
    mm_raise(MM_ERR_NO_MEMORY);
  }
  pl::HDC from = pl::CreateCompatibleDC(0), to = pl::CreateCompatibleDC(0);
  pl::HGDIOBJ old_from = pl::SelectObject(from, whole), old_to = pl::SelectObject(to, *out);
  pl::PatBlt(from, 0, 0, full_w, full_h, pl::WHITENESS);
  pl::DrawIcon(from, 0, 0, cursor);
  pl::SetStretchBltMode(to, pl::BLACKONWHITE);
  pl::StretchBlt(to, 0, 0, w, h, from, 0, 0, full_w, full_h, pl::SRCCOPY);
  // The bitmaps must leave their contexts first: a selected bitmap can't be deleted, and the
  // caller could not select *out elsewhere.
  pl::SelectObject(from, old_from);
  pl::SelectObject(to, old_to);
  pl::DeleteDC(from);
  pl::DeleteDC(to);
  pl::DeleteObject(whole);
}
