// Invalid areas and painting: what needs WM_NCPAINT and WM_PAINT, and the
// device contexts of windows.

#include <algorithm>

#include "platform/input.h"
#include "platform/msg.h"
#include "platform/win_internal.h"

namespace pl {

namespace detail {

namespace {

// Invalidates the part of screen inside w (and, through clip, inside its
// ancestors' client areas), then the same for its children.
void invalidate_subtree(Window* w, const RECT& screen, const RECT& clip) {
  // A hidden window ends the walk here, so its children stay unmarked even when they carry
  // WS_VISIBLE themselves.
  if (!(w->style & WS_VISIBLE)) return;
  RECT wr = rect_intersect(rect_intersect(window_screen_rect(w), screen), clip);
  if (rect_empty(wr)) return;
  RECT cr = client_screen_rect(w);
  RECT in_client = rect_intersect(wr, cr);
  // Any damage that reaches beyond the client area marks the whole frame; no rectangle is kept for
  // it.
  if (!(in_client == wr)) w->nc_dirty = true;
  if (!rect_empty(in_client)) {
    // The update area is kept in client coordinates. With the client area at (110,130) on the
    // screen, damage (120,140,160,170) is stored as (10,10,50,40). The union is a bounding box, so
    // it can also take in pixels that nothing damaged.
    w->update = rect_union(w->update, rect_offset(in_client, -cr.left, -cr.top));
    w->erase = true;
  }
  // Children are cut to this client area as well, so the part of a child hidden by its parent's
  // edge is not marked.
  for (HWND c : w->children)
    if (Window* k = win_ptr(c)) invalidate_subtree(k, screen, rect_intersect(clip, cr));
}

RECT ancestors_clip(const Window* w) {
  RECT clip = window_screen_rect(win_ptr(win_state().desktop));
  for (const Window* a = win_ptr(w->parent); a; a = win_ptr(a->parent)) clip = rect_intersect(clip, client_screen_rect(a));
  return clip;
}

// Searches depth first and tests a parent before its children, so a parent is painted before what
// lies on it. A filter rejects a window but not its subtree: the descent goes on until the
// filtered window itself is found.
HWND find_paint(Window* w, HWND filter) {
  if (!(w->style & WS_VISIBLE)) return 0;
  if ((w->nc_dirty || !rect_empty(w->update)) && (!filter || filter == w->self)) return w->self;
  for (HWND c : w->children)
    if (Window* k = win_ptr(c))
      if (HWND h = find_paint(k, filter)) return h;
  return 0;
}

}  // namespace

void invalidate_screen(const RECT& screen) {
  Window* d = win_ptr(win_state().desktop);
  if (d) invalidate_subtree(d, screen, d->rect);
}

void invalidate_tree(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  if (!w || !visible_chain(w)) return;
  invalidate_subtree(w, window_screen_rect(w), ancestors_clip(w));
}

// Returns the next window that needs WM_PAINT, sending the WM_NCPAINT messages it meets on the
// way. A window with only a dirty frame is dealt with here and the search starts again from the
// desktop.
HWND next_paint_window(HWND filter) {
  for (;;) {
    Window* d = win_ptr(win_state().desktop);
    HWND h = d ? find_paint(d, filter) : 0;
    Window* w = win_ptr(h);
    if (!w) return 0;
    if (!w->nc_dirty) return h;
    // The frame is painted at once; the client area waits for WM_PAINT.
    w->nc_dirty = false;
    // The flag is already down, so the next pass does not find the same frame again. The handler
    // may destroy the window, hence the new lookup of the handle below.
    SendMessage(h, WM_NCPAINT, 0, 0);
    if ((w = win_ptr(h)) && !rect_empty(w->update)) return h;
  }
}

// Only marks the frame; WM_NCPAINT is sent later by next_paint_window, UpdateWindow or BeginPaint.
void nc_repaint(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  if (w && visible_chain(w)) w->nc_dirty = true;
}

}  // namespace detail

using namespace detail;

// A null handle means the desktop. Zero is returned only for an unknown window; a hidden window or
// an area outside the client area counts as success and marks nothing.
BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL erase) {
  Window* w = win_ptr(hwnd ? hwnd : win_state().desktop);
  if (!w) return 0;
  if (!visible_chain(w)) return 1;
  RECT client = make_rect(0, 0, rect_width(w->client), rect_height(w->client));
  RECT area = r ? rect_intersect(*r, client) : client;
  if (rect_empty(area)) return 1;
  w->update = rect_union(w->update, area);
  // The erase request is sticky: a later call without erase does not withdraw one that is still
  // waiting.
  if (erase) w->erase = true;
  // Without WS_CLIPCHILDREN the parent may draw over its children, so those under the area are
  // invalidated too, frames included.
  if (!(w->style & WS_CLIPCHILDREN)) {
    POINT o = client_origin(w);
    RECT screen = rect_offset(area, o.x, o.y);
    RECT clip = rect_intersect(ancestors_clip(w), client_screen_rect(w));
    for (HWND c : w->children)
      if (Window* k = win_ptr(c)) invalidate_subtree(k, screen, clip);
  }
  return 1;
}

BOOL ValidateRect(HWND hwnd, const RECT* r) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  if (!r) {
    w->update = RECT{};
    w->erase = false;
    return 1;
  }
  RECT u = w->update;
  // The update area is one rectangle: what r covers of it across its whole
  // width or height is taken off; a hole in the middle stays invalid.
  if (r->left <= u.left && r->right >= u.right) {
    // With u = (0,0,100,80), an r of (0,0,100,30) moves the top to 30 and leaves (0,30,100,80). If
    // r covers all of u, top meets bottom and the result is empty.
    if (r->top <= u.top && r->bottom > u.top) u.top = std::min(r->bottom, u.bottom);
    if (r->bottom >= u.bottom && r->top < u.bottom) u.bottom = std::max(r->top, u.top);
  }
  if (r->top <= u.top && r->bottom >= u.bottom) {
    if (r->left <= u.left && r->right > u.left) u.left = std::min(r->right, u.right);
    if (r->right >= u.right && r->left < u.right) u.right = std::max(r->left, u.left);
  }
  w->update = rect_empty(u) ? RECT{} : u;
  // Once nothing is left to paint, a waiting erase is dropped with it.
  if (rect_empty(u)) w->erase = false;
  return 1;
}

BOOL GetUpdateRect(HWND hwnd, RECT* r, BOOL erase) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  if (r) *r = w->update;
  if (erase && w->erase && !rect_empty(w->update)) {
    HDC dc = GetDC(hwnd);
    // Cleared before the message, so that a nested call from the handler does not erase a second
    // time.
    w->erase = false;
    SendMessage(hwnd, WM_ERASEBKGND, dc, 0);
    ReleaseDC(hwnd, dc);
  }
  return !rect_empty(w->update);
}

void UpdateWindow(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  if (!w || !visible_chain(w)) return;
  if (w->nc_dirty) {
    w->nc_dirty = false;
    SendMessage(hwnd, WM_NCPAINT, 0, 0);
  }
  // WM_PAINT goes straight to the procedure, without waiting for next_paint_window. The handle is
  // looked up again after each message because a handler may destroy the window.
  if ((w = win_ptr(hwnd)) && !rect_empty(w->update)) SendMessage(hwnd, WM_PAINT, 0, 0);
  if (!(w = win_ptr(hwnd))) return;
  // Works on a copy, since handlers may add or remove children during the loop; a child that has
  // gone is skipped by the recursive call's own lookup.
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) UpdateWindow(c);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  Window* w = win_ptr(hwnd);
  if (!w || !ps) return 0;
  *ps = PAINTSTRUCT{};
  HideCaret(hwnd);
  if (w->nc_dirty) {
    w->nc_dirty = false;
    SendMessage(hwnd, WM_NCPAINT, 0, 0);
    if (!(w = win_ptr(hwnd))) return 0;
  }
  // The update area is taken and cleared before the erase message and the program's drawing, so
  // whatever is invalidated from then on starts a new area instead of being lost.
  ps->rcPaint = w->update;
  bool erase = w->erase;
  w->update = RECT{};
  w->erase = false;
  ps->hdc = window_dc(hwnd, false, &ps->rcPaint);
  // Only the outermost of nested BeginPaint calls sets the paint rectangle; EndPaint counts back
  // down and refreshes the contexts at zero.
  if (ps->hdc && w->painting++ == 0) {
    w->paint_rect = ps->rcPaint;
    refresh_window_dcs();
  }
  // fErase tells the program to erase the background itself, because the handler answered zero.
  if (erase && !rect_empty(ps->rcPaint)) ps->fErase = !SendMessage(hwnd, WM_ERASEBKGND, ps->hdc, 0);
  return ps->hdc;
}

void EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (ps && ps->hdc) {
    release_window_dc(ps->hdc);
    Window* w = win_ptr(hwnd);
    if (w && w->painting > 0 && --w->painting == 0) refresh_window_dcs();
  }
  ShowCaret(hwnd);
}

HDC GetDC(HWND hwnd) {
  if (!hwnd) return screen_window_dc();
  if (!win_ptr(hwnd)) return 0;
  return window_dc(hwnd, false, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
  if (!hwnd) return screen_window_dc();
  if (!win_ptr(hwnd)) return 0;
  return window_dc(hwnd, true, nullptr);
}

int ReleaseDC(HWND, HDC dc) {
  if (!dc) return 0;
  release_window_dc(dc);
  return 1;
}

void ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
  Window* w = win_ptr(hwnd);
  if (!w) return;
  RECT client = make_rect(0, 0, rect_width(w->client), rect_height(w->client));
  RECT area = scroll ? rect_intersect(*scroll, client) : client;
  if (clip) area = rect_intersect(area, *clip);
  // Child windows travel along only when the whole client area scrolls, that is, when no scroll
  // rectangle is given.
  if (!scroll) {
    for (HWND c : w->children) {
      Window* k = win_ptr(c);
      k->rect = rect_offset(k->rect, dx, dy);
      k->client = rect_offset(k->client, dx, dy);
    }
    refresh_window_dcs();
  }
  POINT caret;
  if (caret_owner() == hwnd && GetCaretPos(&caret)) SetCaretPos(caret.x + dx, caret.y + dy);
  // The part of the area that still lies inside it after the shift: (0,0,100,80) with dy = -10
  // gives (0,0,100,70).
  RECT moved = rect_intersect(rect_offset(area, dx, dy), area);
  // With nothing left to reuse, or when the pixels could not be copied, the whole area is
  // repainted.
  if (rect_empty(moved) || !scroll_screen_pixels(hwnd, area, dx, dy)) {
    InvalidateRect(hwnd, &area, 1);
    return;
  }
  // What waited for painting moves with the pixels; the strips they left need painting.
  if (!rect_empty(w->update)) w->update = rect_intersect(rect_offset(w->update, dx, dy), client);
  RECT strip = area;
  if (dx > 0) strip.right = moved.left;
  if (dx < 0) strip.left = moved.right;
  if (dx) InvalidateRect(hwnd, &strip, 1);
  // In the example above the strip becomes (0,70,100,80). When dx and dy are both nonzero, the two
  // strips join in the update area into a box as large as the whole area.
  strip = area;
  if (dy > 0) strip.bottom = moved.top;
  if (dy < 0) strip.top = moved.bottom;
  if (dy) InvalidateRect(hwnd, &strip, 1);
}

}  // namespace pl
