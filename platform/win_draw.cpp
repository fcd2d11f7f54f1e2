// Drawing of the window layer over the GDI: device contexts of windows (their
// visible regions), system colours, backgrounds, frames, captions and scroll
// bars, the caret's inversion and DrawText.

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/font.h"
#include "platform/gdi_internal.h"
#include "platform/metafile.h"
#include "platform/region.h"
#include "platform/screen.h"
#include "platform/win_internal.h"

namespace pl {

namespace {

constexpr int kSystemColours = 21;

// The fixed system colours, by index (COLOR_*).
constexpr COLORREF kColours[kSystemColours] = {
    RGB(192, 192, 192),  // scroll bar
    RGB(0, 128, 128),    // background
    RGB(0, 0, 128),      // active caption
    RGB(255, 255, 255),  // inactive caption
    RGB(255, 255, 255),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(192, 192, 192),  // active border
    RGB(192, 192, 192),  // inactive border
    RGB(192, 192, 192),  // application workspace
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(0, 0, 0),        // inactive caption text
    RGB(255, 255, 255),  // button highlight
};

using namespace detail;

// What of a window's area the screen shows: inside its ancestors' client
// areas, not under a window in front of it or of an ancestor, and (for its
// client area with WS_CLIPCHILDREN, or its frame) not under its children.
// A child shows only inside its parent's client area, so one larger than
// that area hides none of the frame.
Region visible_region(const Window* w, bool whole) {
  RECT area = whole ? window_screen_rect(w) : client_screen_rect(w);
  Region vis(area);
  vis.intersect(Region(0, 0, screen_width(), screen_height()));
  if (!visible_chain(w)) return Region();
  if (whole || (w->style & WS_CLIPCHILDREN)) {
    RECT client = client_screen_rect(w);
    for (HWND c : w->children)
      if (Window* k = win_ptr(c); k && (k->style & WS_VISIBLE))
        vis.subtract(Region(rect_intersect(window_screen_rect(k), client)));
  }
  for (const Window* cur = w; cur; cur = win_ptr(cur->parent)) {
    Window* p = win_ptr(cur->parent);
    if (!p) break;
    vis.intersect(Region(client_screen_rect(p)));
    for (HWND s : p->children) {
      if (s == cur->self) break;
      Window* k = win_ptr(s);
      if (k && (k->style & WS_VISIBLE)) vis.subtract(Region(window_screen_rect(k)));
    }
  }
  return vis;
}

// A DC of a window, as it was asked for: the client area or the whole
// window, narrowed by a clip (client coordinates), or the whole screen.
struct KeptDc {
  HWND hwnd = 0;
  bool whole = false;
  bool clipped = false;
  RECT clip;
  bool screen = false;
};

// Every window DC not yet released. They follow their windows: each time the
// windows change, refresh_window_dcs moves them and gives them their new
// visible regions, so a DC kept across a move draws where its window now is.
std::map<HDC, KeptDc>& kept_dcs() {
  static std::map<HDC, KeptDc> dcs;
  return dcs;
}

// Where a kept DC draws now: its origin in *area's top-left, its visible
// region answered; nothing once its window is gone.
Region kept_dc_area(const KeptDc& k, RECT* area) {
  *area = RECT{};
  if (k.screen) return Region(0, 0, screen_width(), screen_height());
  Window* w = win_ptr(k.hwnd);
  if (!w) return Region();
  *area = k.whole ? window_screen_rect(w) : client_screen_rect(w);
  Region vis = visible_region(w, k.whole);
  if (k.clipped) vis.intersect(Region(rect_offset(k.clip, area->left, area->top)));
  else if (w->painting && !k.whole) vis.intersect(Region(rect_offset(w->paint_rect, area->left, area->top)));
  return vis;
}

void paint_scroll_bar(HDC dc, const Window* w, int bar) {
  ScrollGeometry g = scroll_geometry(w, bar);
  if (rect_empty(g.area)) return;
  fill(dc, g.area, GetSysColor(COLOR_SCROLLBAR));
  auto part = [&](int from, int to) {
    return g.vertical ? make_rect(g.area.left, g.area.top + from, g.area.right, g.area.top + to)
                      : make_rect(g.area.left + from, g.area.top, g.area.left + to, g.area.bottom);
  };
  RECT up = part(0, g.arrow), down = part(g.arrow + g.track, 2 * g.arrow + g.track);
  raised_box(dc, up);
  raised_box(dc, down);
  draw_arrow(dc, up, g.vertical ? 0 : 2);
  draw_arrow(dc, down, g.vertical ? 1 : 3);
  const ScrollBar& b = w->bars[bar];
  if (g.thumb_size && b.max != b.min) raised_box(dc, part(g.thumb, g.thumb + g.thumb_size));
}

}  // namespace

COLORREF GetSysColor(int index) {
  return index >= 0 && index < kSystemColours ? kColours[index] : RGB(0, 0, 0);
}

int DrawText(HDC dc, const char* text, int count, RECT* r, UINT format) {
  if (!text || !r) return 0;
  std::string s = count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
  int underline = -1;
  if (!(format & DT_NOPREFIX)) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '&' && i + 1 < s.size()) {
        ++i;
        if (s[i] != '&' && underline < 0) underline = static_cast<int>(out.size());
      }
      out += s[i];
    }
    s = out;
  }
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  int width = rect_width(*r);
  // Lines: broken at line ends, and at blanks when words must wrap.
  std::vector<std::string> lines;
  std::string cur;
  auto flush = [&] { lines.push_back(cur); cur.clear(); };
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r') continue;
    if (c == '\n' && !(format & DT_SINGLELINE)) {
      flush();
      continue;
    }
    cur += c;
    if ((format & DT_WORDBREAK) && GetTextExtent(dc, cur.c_str(), static_cast<int>(cur.size())).cx > width) {
      size_t cut = cur.rfind(' ');
      if (cut == std::string::npos || cut == 0) continue;
      std::string rest = cur.substr(cut + 1);
      cur.resize(cut);
      flush();
      cur = rest;
    }
  }
  flush();
  int height = tm.tmHeight * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    int w = 0;
    for (const auto& l : lines) w = std::max(w, static_cast<int>(GetTextExtent(dc, l.c_str(), static_cast<int>(l.size())).cx));
    r->right = static_cast<int16_t>(r->left + w);
    r->bottom = static_cast<int16_t>(r->top + height);
    return height;
  }
  int y = r->top;
  if ((format & DT_VCENTER) && (format & DT_SINGLELINE)) y = (r->top + r->bottom - tm.tmHeight) / 2;
  if (format & DT_BOTTOM) y = r->bottom - height;
  int seen = 0;
  for (const auto& l : lines) {
    int lw = GetTextExtent(dc, l.c_str(), static_cast<int>(l.size())).cx;
    int x = r->left;
    if (format & DT_CENTER) x = (r->left + r->right - lw) / 2;
    else if (format & DT_RIGHT) x = r->right - lw;
    TextOut(dc, x, y, l.c_str(), static_cast<int>(l.size()));
    if (underline >= seen && underline < seen + static_cast<int>(l.size())) {
      int ux = x + GetTextExtent(dc, l.c_str(), underline - seen).cx;
      int uw = GetTextExtent(dc, l.c_str() + (underline - seen), 1).cx;
      RECT u = make_rect(ux, y + tm.tmAscent + 1, ux + uw, y + tm.tmAscent + 2);
      fill(dc, u, GetTextColor(dc));
    }
    seen += static_cast<int>(l.size());
    y += tm.tmHeight;
  }
  return height;
}

namespace detail {

// A raised box: face, light top-left, shadow bottom-right, black frame.
void raised_box(HDC dc, RECT r) {
  fill(dc, r, GetSysColor(COLOR_BTNFACE));
  frame(dc, r, RGB(0, 0, 0));
  RECT in = make_rect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  fill(dc, make_rect(in.left, in.top, in.right, in.top + 1), GetSysColor(COLOR_BTNHIGHLIGHT));
  fill(dc, make_rect(in.left, in.top, in.left + 1, in.bottom), GetSysColor(COLOR_BTNHIGHLIGHT));
  fill(dc, make_rect(in.left, in.bottom - 1, in.right, in.bottom), GetSysColor(COLOR_BTNSHADOW));
  fill(dc, make_rect(in.right - 1, in.top, in.right, in.bottom), GetSysColor(COLOR_BTNSHADOW));
}

// A small glyph in a caption or scroll box: an arrow pointing by dir
// (0 up, 1 down, 2 left, 3 right) made of shrinking rows.
void draw_arrow(HDC dc, const RECT& r, int dir) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  for (int i = 0; i < 4; ++i) {
    RECT row;
    switch (dir) {
      case 0: row = make_rect(cx - i, cy - 2 + i, cx + i + 1, cy - 1 + i); break;
      case 1: row = make_rect(cx - i, cy + 2 - i, cx + i + 1, cy + 3 - i); break;
      case 2: row = make_rect(cx - 2 + i, cy - i, cx - 1 + i, cy + i + 1); break;
      default: row = make_rect(cx + 2 - i, cy - i, cx + 3 - i, cy + i + 1); break;
    }
    fill(dc, row, RGB(0, 0, 0));
  }
}

void system_box(HDC dc, const RECT& r) {
  raised_box(dc, make_rect(r.left, r.top, r.right, r.bottom - 1));
  int cy = (r.top + r.bottom) / 2;
  fill(dc, make_rect(r.left + 4, cy - 1, r.right - 4, cy + 1), RGB(0, 0, 0));
}

void restore_box(HDC dc, const RECT& r) {
  RECT box = make_rect(r.left, r.top, r.right, r.bottom - 1);
  raised_box(dc, box);
  int middle = (box.top + box.bottom) / 2;
  draw_arrow(dc, make_rect(box.left, box.top, box.right, middle), 0);
  draw_arrow(dc, make_rect(box.left, middle, box.right, box.bottom), 1);
}

void fill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void frame(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FrameRect(dc, &r, b);
  DeleteObject(b);
}

HDC window_dc(HWND hwnd, bool whole, const RECT* clip) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  KeptDc kept{hwnd, whole, clip != nullptr, clip ? *clip : RECT{}};
  RECT area;
  Region vis = kept_dc_area(kept, &area);
  HDC dc = screen_dc_open(area.left, area.top, vis);
  if (dc) kept_dcs()[dc] = kept;
  return dc;
}

HDC screen_window_dc() {
  HDC dc = screen_dc_open(0, 0, Region(0, 0, screen_width(), screen_height()));
  if (dc) kept_dcs()[dc] = KeptDc{win_state().desktop, true, false, RECT{}, true};
  return dc;
}

void release_window_dc(HDC dc) {
  kept_dcs().erase(dc);
  DeleteDC(dc);
}

void refresh_window_dcs() {
  auto& dcs = kept_dcs();
  for (auto it = dcs.begin(); it != dcs.end();) {
    RECT area;
    Region vis = kept_dc_area(it->second, &area);
    // A DC deleted without ReleaseDC is forgotten, whatever now holds its handle.
    it = screen_dc_set_area(it->first, area.left, area.top, vis) ? std::next(it) : dcs.erase(it);
  }
}

bool scroll_screen_pixels(HWND hwnd, const RECT& client_area, int dx, int dy) {
  Window* w = win_ptr(hwnd);
  if (!w) return false;
  POINT o = client_origin(w);
  RECT from = rect_offset(client_area, o.x, o.y);
  Region vis = visible_region(w, false);
  // Pixels can only move from and to where the window shows on the screen.
  Region whole(from);
  Region hidden = whole;
  hidden.subtract(vis);
  if (!hidden.empty()) return false;
  screen_copy(from, dx, dy, vis);
  return true;
}

BOOL erase_background(HWND hwnd, HDC dc) {
  Window* w = win_ptr(hwnd);
  if (!w || !w->background) return 0;
  RECT r = make_rect(0, 0, rect_width(w->client), rect_height(w->client));
  if (w->background <= kSystemColours) {
    fill(dc, r, GetSysColor(w->background - 1));
  } else {
    FillRect(dc, &r, w->background);
  }
  return 1;
}

// A caption's font: the system font, or the small one for a narrow window
// (a tool palette) whose title the system font would cut.
int caption_font(HDC dc, const std::string& text, int room) {
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  bool fits = GetTextExtent(dc, text.c_str(), static_cast<int>(text.size())).cx + kCaptionTextPad <= room;
  SelectObject(dc, old);
  return fits ? SYSTEM_FONT : ANSI_VAR_FONT;
}

// A minimised window: its icon (a caption-coloured square without one) in
// the middle of the top, its title below, highlighted while it is active.
void paint_icon(HDC dc, const Window* w, const RECT& all, bool active) {
  Window* parent = win_ptr(w->parent);
  bool on_desktop = !parent || parent->self == win_state().desktop;
  fill(dc, all, GetSysColor(on_desktop ? COLOR_BACKGROUND : COLOR_APPWORKSPACE));
  int size = GetSystemMetrics(SM_CYICON);
  int left = (rect_width(all) - size) / 2;
  RECT icon = make_rect(left, 0, left + size, size);
  if (w->icon) {
    DrawIcon(dc, icon.left, icon.top, w->icon);
  } else {
    fill(dc, icon, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    frame(dc, icon, RGB(0, 0, 0));
  }
  HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  RECT title = make_rect(0, size + 1, rect_width(all), rect_height(all));
  RECT need = title;
  DrawText(dc, w->text.c_str(), -1, &need, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
  int width = std::min(rect_width(all), rect_width(need) + 4);
  RECT band = make_rect((rect_width(all) - width) / 2, title.top, (rect_width(all) + width) / 2,
                        std::min<int>(title.bottom, title.top + rect_height(need)));
  fill(dc, band, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_WINDOW));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_WINDOWTEXT));
  DrawText(dc, w->text.c_str(), -1, &title, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
}

void paint_frame(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  if (!w) return;
  HDC dc = window_dc(hwnd, true, nullptr);
  NcLayout l = nc_layout(w);
  // The frame alone: a frame repainted without its client area leaves the client as it was.
  if (!(w->style & WS_MINIMIZE)) ExcludeClipRect(dc, l.client.left, l.client.top, l.client.right, l.client.bottom);
  RECT all = make_rect(0, 0, rect_width(w->rect), rect_height(w->rect));
  // A child with a caption looks active when it is the front one of its parent.
  Window* parent = win_ptr(w->parent);
  bool active = win_state().active == top_level_of(hwnd) &&
                (is_top_level(w) || (parent && !parent->children.empty() && parent->children.front() == hwnd));
  if (w->style & WS_MINIMIZE) {
    paint_icon(dc, w, all, active);
    release_window_dc(dc);
    return;
  }
  if (l.frame > 1) {
    fill(dc, all, GetSysColor(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER));
    frame(dc, make_rect(l.frame - 1, l.frame - 1, all.right - l.frame + 1, all.bottom - l.frame + 1), RGB(0, 0, 0));
  }
  if (l.frame > 0) frame(dc, all, RGB(0, 0, 0));
  if (!rect_empty(l.caption)) {
    fill(dc, l.caption, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    fill(dc, make_rect(l.caption.left, l.caption.bottom - 1, l.caption.right, l.caption.bottom), RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    RECT text = make_rect(l.caption.left + rect_width(l.sysbox), l.caption.top,
                          (rect_empty(l.minbox) ? (rect_empty(l.maxbox) ? l.caption.right : l.maxbox.left) : l.minbox.left),
                          l.caption.bottom - 1);
    HGDIOBJ old = SelectObject(dc, GetStockObject(caption_font(dc, w->text, rect_width(text))));
    DrawText(dc, w->text.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    if (!rect_empty(l.sysbox)) system_box(dc, l.sysbox);
    if (!rect_empty(l.minbox)) {
      raised_box(dc, make_rect(l.minbox.left, l.minbox.top, l.minbox.right, l.minbox.bottom - 1));
      draw_arrow(dc, l.minbox, 1);
    }
    if (!rect_empty(l.maxbox)) {
      if (w->style & WS_MAXIMIZE) {
        restore_box(dc, l.maxbox);
      } else {
        raised_box(dc, make_rect(l.maxbox.left, l.maxbox.top, l.maxbox.right, l.maxbox.bottom - 1));
        draw_arrow(dc, l.maxbox, 0);
      }
    }
  }
  if (!rect_empty(l.menubar)) paint_menu_bar(hwnd, dc, l.menubar);
  paint_scroll_bar(dc, w, SB_VERT);
  paint_scroll_bar(dc, w, SB_HORZ);
  if (!rect_empty(l.corner)) fill(dc, l.corner, GetSysColor(COLOR_BTNFACE));
  release_window_dc(dc);
}

void invert_client_rect(HWND hwnd, const RECT& r) {
  HDC dc = GetDC(hwnd);
  InvertRect(dc, &r);
  ReleaseDC(hwnd, dc);
}

void screen_start(const PlatformSettings& settings) {
  ScreenConfig c;
  c.width = settings.width;
  c.height = settings.height;
  c.dpi = settings.dpi;
  screen_configure(c);
}

bool write_screen_png(const std::string& path) { return screen_write_png(path); }

void delete_clipboard_metafile(uint16_t metafile) { DeleteMetaFile(metafile); }

}  // namespace detail

}  // namespace pl
