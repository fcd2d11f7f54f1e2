// The menu loop: the layout and drawing of menu bars and popups, and the loop
// that the mouse and the keyboard drive while a menu is open.
//
// An open menu is a stack of levels: the bar (when the loop tracks a window's
// menu bar), then each open popup, shown in a window of the menu class in
// front of everything. The loop holds the capture, so every mouse message
// comes to it with its screen point; it takes key messages itself and
// dispatches everything else (paint, timers, posted messages), so the
// screen stays alive under the menu.

#include <algorithm>

#include "platform/font.h"
#include "platform/input.h"
#include "platform/kernel.h"
#include "platform/menu_internal.h"
#include "platform/win_system.h"

namespace pl {

using namespace detail;

namespace {

constexpr int kBarPad = 8;            // pixels each side of a bar item's text
constexpr int kSystemBoxWidth = 20;   // the bar item of a maximised document window's system menu
constexpr int kPopupItemHeight = 18;
constexpr int kSeparatorHeight = 8;
constexpr int kCheckMargin = 16;      // left of a popup item's text, where the check mark goes
constexpr int kArrowMargin = 16;      // right of it, where a sub-menu's arrow goes
constexpr int kKeyGap = 16;           // between a popup item's text and its key text
constexpr int kCascadeOverlap = 2;    // a sub-menu covers this much of its parent popup
constexpr int kMaxOwnerChain = 16;    // owners followed up to a frame; no chain of the program is longer

struct Level {
  HMENU menu = 0;
  int sel = -1;
  HWND window = 0;          // the popup's window; 0 for the bar
  RECT area;                // screen
  std::vector<RECT> items;  // screen
};

struct Tracker {
  HWND owner = 0;           // gets the menu messages
  HWND bar_window = 0;      // the window whose bar is levels[0]; 0 for a lone popup
  std::vector<Level> levels;
  bool done = false;
  bool chosen = false;
  UINT chosen_id = 0;
  HWND system_target = 0;   // the window of the system menu the command came from
  bool alt_pending = false; // Alt went down in the loop: its release closes the menu
  bool pressed = false;     // a button went down in the loop (or started it)
};

Tracker* g_track = nullptr;

bool is_system(HMENU menu) {
  Menu* m = menu_ptr(menu);
  return m && m->system_of;
}

// The text of an item without its key text.
std::string label_of(const std::string& text) { return text.substr(0, text.find('\t')); }
std::string key_text_of(const std::string& text) {
  size_t tab = text.find('\t');
  return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

// The width of a text as DrawText shows it ("&" marks taken out).
int text_width(HDC dc, const std::string& text) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return GetTextExtent(dc, shown.c_str(), static_cast<int>(shown.size())).cx;
}

struct MeasureDC {
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  ~MeasureDC() {
    SelectObject(dc, old);
    ReleaseDC(0, dc);
  }
};

// A popup's item rectangles in its client area, and the client size.
std::vector<RECT> popup_layout(HMENU menu, SIZE* size) {
  Menu* m = menu_ptr(menu);
  std::vector<RECT> rects;
  if (!m) return rects;
  MeasureDC mdc;
  int label = 0, key = 0;
  for (const MenuItem& it : m->items) {
    label = std::max(label, text_width(mdc.dc, label_of(it.text)));
    key = std::max(key, text_width(mdc.dc, key_text_of(it.text)));
  }
  int width = kCheckMargin + label + (key ? kKeyGap + key : 0) + kArrowMargin;
  int y = 0;
  for (const MenuItem& it : m->items) {
    int h = (it.flags & MF_SEPARATOR) ? kSeparatorHeight : kPopupItemHeight;
    rects.push_back(make_rect(0, y, width, y + h));
    y += h;
  }
  size->cx = clamp16(width);
  size->cy = clamp16(y);
  return rects;
}

COLORREF item_text_colour(const MenuItem& it, bool selected) {
  if (it.flags & (MF_GRAYED | MF_DISABLED)) return GetSysColor(COLOR_GRAYTEXT);
  return GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
}

void draw_check(HDC dc, const RECT& r, COLORREF c) {
  int x = r.left + 4, y = (r.top + r.bottom) / 2;
  for (int i = 0; i < 3; ++i) fill(dc, make_rect(x + i, y + i - 1, x + i + 1, y + i + 1), c);
  for (int i = 0; i < 5; ++i) fill(dc, make_rect(x + 3 + i, y + 1 - i, x + 4 + i, y + 3 - i), c);
}

void paint_popup_item(HDC dc, const MenuItem& it, const RECT& r, bool selected) {
  if (it.flags & MF_SEPARATOR) {
    int y = (r.top + r.bottom) / 2;
    fill(dc, make_rect(r.left, y, r.right, y + 1), GetSysColor(COLOR_GRAYTEXT));
    return;
  }
  if (selected) fill(dc, r, GetSysColor(COLOR_HIGHLIGHT));
  COLORREF colour = item_text_colour(it, selected);
  SetTextColor(dc, colour);
  if (it.flags & MF_CHECKED) draw_check(dc, r, colour);
  RECT text = make_rect(r.left + kCheckMargin, r.top, r.right - kArrowMargin, r.bottom);
  std::string label = label_of(it.text), key = key_text_of(it.text);
  DrawText(dc, label.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  if (!key.empty()) DrawText(dc, key.c_str(), -1, &text, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  if (it.flags & MF_POPUP) draw_arrow(dc, make_rect(r.right - kArrowMargin, r.top, r.right, r.bottom), 3);
}

Level* level_of_window(HWND popup) {
  if (!g_track) return nullptr;
  for (Level& l : g_track->levels)
    if (l.window == popup) return &l;
  return nullptr;
}

void paint_popup(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  Level* l = level_of_window(hwnd);
  Menu* m = l ? menu_ptr(l->menu) : nullptr;
  if (m) {
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    POINT origin = make_point(0, 0);
    ClientToScreen(hwnd, &origin);
    size_t n = std::min(m->items.size(), l->items.size());
    for (size_t i = 0; i < n; ++i)
      paint_popup_item(dc, m->items[i], rect_offset(l->items[i], -origin.x, -origin.y), l->sel == static_cast<int>(i));
    SelectObject(dc, old);
  }
  EndPaint(hwnd, &ps);
}

LRESULT popup_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paint_popup(hwnd);
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

// The bar's level: its area and items on the screen.
Level bar_level(HWND top) {
  Level l;
  Window* w = win_ptr(top);
  l.menu = w->menu;
  RECT wr = window_screen_rect(w);
  RECT bar = nc_layout(w).menubar;
  l.area = rect_offset(bar, wr.left, wr.top);
  for (const RECT& r : bar_item_rects(top, bar)) l.items.push_back(rect_offset(r, wr.left, wr.top));
  return l;
}

void redraw_level(const Tracker& t, size_t li) {
  const Level& l = t.levels[li];
  if (!l.window) {
    redraw_bar(t.bar_window);
    return;
  }
  InvalidateRect(l.window, nullptr, 1);
  UpdateWindow(l.window);
}

const MenuItem* item_at(const Level& l, int index) {
  Menu* m = menu_ptr(l.menu);
  if (!m || index < 0 || index >= static_cast<int>(m->items.size())) return nullptr;
  return &m->items[static_cast<size_t>(index)];
}

// The next item from `from` in a direction, passing separators, round the menu; -1 when none.
int next_selectable(HMENU menu, int from, int step) {
  Menu* m = menu_ptr(menu);
  if (!m || m->items.empty()) return -1;
  int n = static_cast<int>(m->items.size());
  int at = from < 0 ? (step > 0 ? -1 : n) : from;
  for (int i = 1; i <= n; ++i) {
    int k = ((at + step * i) % n + n) % n;
    if (!(m->items[static_cast<size_t>(k)].flags & MF_SEPARATOR)) return k;
  }
  return -1;
}

void select(Tracker& t, size_t li, int index, bool mouse) {
  Level& l = t.levels[li];
  const MenuItem* it = item_at(l, index);
  if (it && (it->flags & MF_SEPARATOR)) index = -1, it = nullptr;
  if (l.sel == index) return;
  l.sel = index;
  HMENU menu = l.menu;
  redraw_level(t, li);
  if (!it) return;
  UINT flags = (it->flags & ~MF_BITMAP) | MF_HILITE | (mouse ? MF_MOUSESELECT : 0) | (is_system(menu) ? MF_SYSMENU : 0);
  WPARAM what = (it->flags & MF_POPUP) ? it->popup : it->id;
  SendMessage(t.owner, WM_MENUSELECT, what, MAKELPARAM(flags, menu));
}

void close_from(Tracker& t, size_t li) {
  while (t.levels.size() > li) {
    HWND w = t.levels.back().window;
    t.levels.pop_back();
    if (IsWindow(w)) DestroyWindow(w);
  }
}

void update_system_states(HMENU menu) {
  Menu* m = menu_ptr(menu);
  Window* w = m ? win_ptr(m->system_of) : nullptr;
  if (!w) return;
  bool min = w->style & WS_MINIMIZE, max = w->style & WS_MAXIMIZE;
  auto set = [&](UINT id, bool on) { EnableMenuItem(menu, id, on ? MF_ENABLED : MF_GRAYED); };
  set(SC_RESTORE, min || max);
  set(SC_MOVE, !max);
  set(SC_SIZE, (w->style & WS_THICKFRAME) && !min && !max);
  set(SC_MINIMIZE, (w->style & WS_MINIMIZEBOX) && !min);
  set(SC_MAXIMIZE, (w->style & WS_MAXIMIZEBOX) && !max);
}

// Opens a popup with its top-left corner at a screen point, kept on the
// screen; false when the owner or the menu went away meanwhile.
// Where a popup of that size may lie: inside the frame of the program it
// belongs to (the top-level window at the end of its owner's chain), so that
// none of it falls outside what the user works in, or inside the screen when
// the frame is hidden or too small for it.
RECT popup_bounds(HWND owner, int cx, int cy) {
  RECT screen = make_rect(0, 0, screen_width(), screen_height());
  HWND frame = top_level_of(owner);
  for (int up = 0; up < kMaxOwnerChain; ++up) {
    HWND next = GetParent(frame);
    if (!next) break;
    frame = top_level_of(next);
  }
  RECT r;
  if (!IsWindowVisible(frame) || !GetWindowRect(frame, &r)) return screen;
  r = rect_intersect(r, screen);
  return rect_width(r) >= cx && rect_height(r) >= cy ? r : screen;
}

// The left edge of a popup cx wide asked at x: at x when it fits to the
// right inside the bounds; else on the other side of what it opens beside
// (its parent popup, a control), or of x, when it fits there; else as far
// right as the bounds let it.
int popup_left(int x, int cx, const RECT& bounds, const RECT* beside) {
  int last = std::max<int>(bounds.left, bounds.right - cx);
  if (x + cx <= bounds.right) return std::max<int>(x, bounds.left);
  int flipped = (beside ? std::min<int>(beside->left, x) : x) - cx;
  return flipped >= bounds.left ? std::min(flipped, last) : last;
}

bool push_popup(Tracker& t, HMENU menu, int parent_pos, int x, int y, const RECT* beside = nullptr) {
  update_system_states(menu);
  SendMessage(t.owner, WM_INITMENUPOPUP, menu, MAKELPARAM(parent_pos, is_system(menu)));
  if (!IsWindow(t.owner) || !IsMenu(menu)) {
    t.done = true;
    return false;
  }
  SIZE size;
  std::vector<RECT> items = popup_layout(menu, &size);
  int border = GetSystemMetrics(SM_CXBORDER);
  int cx = size.cx + 2 * border, cy = size.cy + 2 * border;
  RECT bounds = popup_bounds(t.owner, cx, cy);
  x = popup_left(x, cx, bounds, beside);
  y = std::clamp(y, static_cast<int>(bounds.top), std::max<int>(bounds.top, bounds.bottom - cy));
  HWND owner_top = top_level_of(t.owner);
  HWND window = CreateWindowEx(0, kMenuClass, "", WS_POPUP | WS_BORDER, x, y, cx, cy, owner_top, 0, 0, 0);
  if (!window) {
    t.done = true;
    return false;
  }
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  Level l;
  l.menu = menu;
  l.window = window;
  l.area = make_rect(x, y, x + cx, y + cy);
  for (const RECT& r : items) l.items.push_back(rect_offset(r, x + border, y + border));
  t.levels.push_back(std::move(l));
  UpdateWindow(window);
  return true;
}

// Opens the sub-menu of the selected item of level li.
void open_popup(Tracker& t, size_t li, bool select_first) {
  close_from(t, li + 1);
  const Level& l = t.levels[li];
  const MenuItem* it = item_at(l, l.sel);
  if (!it || !(it->flags & MF_POPUP) || (it->flags & (MF_GRAYED | MF_DISABLED))) return;
  const RECT& r = l.items[static_cast<size_t>(l.sel)];
  int x = l.window ? l.area.right - kCascadeOverlap : r.left;
  int y = l.window ? r.top - GetSystemMetrics(SM_CYBORDER) : l.area.bottom;
  HMENU sub = it->popup;
  if (!push_popup(t, sub, l.sel, x, y, l.window ? &l.area : nullptr)) return;
  if (select_first) select(t, t.levels.size() - 1, next_selectable(sub, -1, 1), false);
}

HWND bar_system_window(HMENU bar) {
  Menu* m = menu_ptr(bar);
  if (!m) return 0;
  for (const MenuItem& it : m->items)
    if ((it.flags & MF_BITMAP) && (it.flags & MF_POPUP) && menu_ptr(it.popup)) return menu_ptr(it.popup)->system_of;
  return 0;
}

void choose(Tracker& t, size_t li) {
  const Level& l = t.levels[li];
  const MenuItem* it = item_at(l, l.sel);
  if (!it || (it->flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))) return;
  if (it->flags & MF_POPUP) {
    open_popup(t, li, true);
    return;
  }
  t.chosen = true;
  t.chosen_id = it->id;
  t.system_target = menu_ptr(l.menu)->system_of;
  // A box on the bar (a maximised document's restore box) is a command of
  // the window whose system menu the bar carries.
  if ((it->flags & MF_BITMAP) && !l.window) t.system_target = bar_system_window(l.menu);
  t.done = true;
}

// Moves along the bar, opening the new item's popup when asked.
void bar_step(Tracker& t, int step, bool open) {
  close_from(t, 1);
  select(t, 0, next_selectable(t.levels[0].menu, t.levels[0].sel, step), false);
  if (open && !t.done) open_popup(t, 0, true);
}

char key_mnemonic(WPARAM vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<char>(vk);
  return 0;
}

int find_mnemonic(HMENU menu, char ch) {
  Menu* m = menu_ptr(menu);
  if (!m || !ch) return -1;
  if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  for (size_t i = 0; i < m->items.size(); ++i)
    if (!(m->items[i].flags & MF_SEPARATOR) && text_mnemonic(m->items[i].text) == ch) return static_cast<int>(i);
  return -1;
}

void handle_key(Tracker& t, WPARAM vk, LPARAM lp) {
  size_t d = t.levels.size() - 1;
  bool on_bar = !t.levels[d].window;
  const MenuItem* sel = item_at(t.levels[d], t.levels[d].sel);
  bool repeat = (lp & (LPARAM{1} << 30)) != 0;
  if (vk != VK_MENU) t.alt_pending = false;
  switch (vk) {
    case VK_MENU:
      if (!repeat) t.alt_pending = true;
      return;
    case VK_F10:
      t.done = true;
      return;
    case VK_ESCAPE:
      if (d == 0) t.done = true;
      else close_from(t, d);
      return;
    case VK_UP:
    case VK_DOWN:
      if (on_bar) open_popup(t, 0, true);
      else select(t, d, next_selectable(t.levels[d].menu, t.levels[d].sel, vk == VK_DOWN ? 1 : -1), false);
      return;
    case VK_LEFT:
      if (on_bar) bar_step(t, -1, false);
      else if (d >= 1 && t.levels[d - 1].window) close_from(t, d);
      else if (t.bar_window) bar_step(t, -1, true);
      return;
    case VK_RIGHT:
      if (on_bar) bar_step(t, 1, false);
      else if (sel && (sel->flags & MF_POPUP)) open_popup(t, d, true);
      else if (t.bar_window) bar_step(t, 1, true);
      return;
    case VK_RETURN:
      choose(t, d);
      return;
    default: {
      int i = find_mnemonic(t.levels[d].menu, key_mnemonic(vk));
      if (i < 0) {
        if (key_mnemonic(vk)) MessageBeep(0);
        return;
      }
      select(t, d, i, false);
      if (!t.done) choose(t, d);
      return;
    }
  }
}

// The level and item under a screen point, deepest level first.
bool hit(const Tracker& t, POINT p, size_t* li, int* index) {
  for (size_t i = t.levels.size(); i-- > 0;) {
    const Level& l = t.levels[i];
    if (!rect_contains(l.area, p)) continue;
    *li = i;
    *index = -1;
    for (size_t k = 0; k < l.items.size(); ++k)
      if (rect_contains(l.items[k], p)) *index = static_cast<int>(k);
    return true;
  }
  return false;
}

bool is_button_down(UINT msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK ||
         msg == WM_MBUTTONDOWN || msg == WM_MBUTTONDBLCLK;
}

bool is_button_up(UINT msg) { return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP; }

void handle_mouse(Tracker& t, UINT msg, POINT pt) {
  bool down = is_button_down(msg), up = is_button_up(msg);
  if (down) t.pressed = true;
  size_t li = 0;
  int index = -1;
  if (!hit(t, pt, &li, &index)) {
    if (down || (up && t.pressed)) {
      t.done = true;
      return;
    }
    size_t d = t.levels.size() - 1;
    if (t.levels[d].window && t.levels[d].sel >= 0) select(t, d, -1, true);
    return;
  }
  const MenuItem* it = item_at(t.levels[li], index);
  if (!t.levels[li].window) {
    bool open = t.levels.size() > 1;
    if (down && index == t.levels[0].sel && open) {
      t.done = true;
      return;
    }
    if (index >= 0 && index != t.levels[0].sel) {
      close_from(t, 1);
      select(t, 0, index, true);
      if (!t.done && (open || down) && it && (it->flags & MF_POPUP)) open_popup(t, 0, false);
    } else if (down && index >= 0 && !open) {
      open_popup(t, 0, false);
    }
    if (up && it && !(it->flags & MF_POPUP)) choose(t, 0);
    return;
  }
  bool sub_open = li + 1 < t.levels.size();
  if (!(sub_open && index == t.levels[li].sel)) {
    close_from(t, li + 1);
    select(t, li, index, true);
    if (!t.done && it && (it->flags & MF_POPUP)) open_popup(t, li, false);
  }
  if (up && it && !(it->flags & MF_POPUP)) choose(t, li);
}

void run_loop(Tracker& t) {
  while (!t.done) {
    if (!IsWindow(t.owner) || GetCapture() != t.owner) return;
    MSG m;
    if (!GetMessage(&m, 0, 0, 0)) {
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST)
      handle_mouse(t, m.message, m.pt);
    else if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN)
      handle_key(t, m.wParam, m.lParam);
    else if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP)
      t.done = t.done || (m.wParam == VK_MENU && t.alt_pending);
    else if (m.message < WM_KEYFIRST || m.message > WM_KEYLAST)
      DispatchMessage(&m);
    if (!IsWindow(t.owner)) return;
  }
}

// A menu loop's cleanup on every path: popups closed, the capture released,
// the bar's highlight cleared.
class TrackScope {
 public:
  explicit TrackScope(Tracker& t) : t_(t), outer_(g_track) {
    g_track = &t;
    SetCapture(t.owner);
  }
  ~TrackScope() {
    try {
      close_from(t_, 0);
    } catch (...) {
      t_.levels.clear();
    }
    g_track = outer_;
    if (GetCapture() == t_.owner) ReleaseCapture();
    if (IsWindow(t_.bar_window)) nc_repaint(t_.bar_window);
  }
  TrackScope(const TrackScope&) = delete;
  TrackScope& operator=(const TrackScope&) = delete;

 private:
  Tracker& t_;
  Tracker* outer_;
};

// After the loop: the owner learns that the menu closed, then gets the command.
void finish(const Tracker& t) {
  if (IsWindow(t.owner)) SendMessage(t.owner, WM_MENUSELECT, 0, MAKELPARAM(MENU_CLOSED, 0));
  if (!t.chosen) return;
  if (t.system_target)
    PostMessage(t.system_target, WM_SYSCOMMAND, t.chosen_id, 0);
  else if (IsWindow(t.owner))
    PostMessage(t.owner, WM_COMMAND, t.chosen_id, 0);
}

void system_popup(HWND hwnd, bool keyboard) {
  Window* w = win_ptr(hwnd);
  if (g_track || !w) return;
  HMENU sys = GetSystemMenu(hwnd, 0);
  RECT wr = window_screen_rect(w);
  NcLayout l = nc_layout(w);
  Tracker t;
  t.owner = hwnd;
  {
    TrackScope scope(t);
    SendMessage(hwnd, WM_INITMENU, sys, 0);
    if (IsWindow(hwnd) && push_popup(t, sys, 0, wr.left + l.sysbox.left, wr.top + l.sysbox.bottom)) {
      if (keyboard) select(t, 0, next_selectable(sys, -1, 1), false);
      run_loop(t);
    }
  }
  finish(t);
}

}  // namespace

namespace detail {

std::vector<RECT> bar_item_rects(HWND top, const RECT& bar) {
  std::vector<RECT> rects;
  Window* w = win_ptr(top);
  Menu* m = w ? menu_ptr(w->menu) : nullptr;
  if (!m) return rects;
  MeasureDC mdc;
  std::vector<int> widths;
  for (const MenuItem& it : m->items)
    widths.push_back((it.flags & MF_BITMAP) ? kSystemBoxWidth : text_width(mdc.dc, label_of(it.text)) + 2 * kBarPad);
  size_t help = m->items.size();
  for (size_t i = 0; i < m->items.size() && help == m->items.size(); ++i)
    if (m->items[i].flags & MF_HELP) help = i;
  int bottom = bar.bottom - 1;  // the bar's last row is its line
  int x = bar.left;
  for (size_t i = 0; i < help; ++i) {
    rects.push_back(make_rect(x, bar.top, x + widths[i], bottom));
    x += widths[i];
  }
  // From the help item on, the items sit against the right end.
  int right_width = 0;
  for (size_t i = help; i < widths.size(); ++i) right_width += widths[i];
  x = std::max(x, bar.right - right_width);
  for (size_t i = help; i < widths.size(); ++i) {
    rects.push_back(make_rect(x, bar.top, x + widths[i], bottom));
    x += widths[i];
  }
  return rects;
}

void paint_menu_bar(HWND top, HDC dc, const RECT& bar) {
  fill(dc, bar, GetSysColor(COLOR_MENU));
  fill(dc, make_rect(bar.left, bar.bottom - 1, bar.right, bar.bottom), RGB(0, 0, 0));
  Window* w = win_ptr(top);
  Menu* m = w ? menu_ptr(w->menu) : nullptr;
  if (!m) return;
  int sel = g_track && g_track->bar_window == top && !g_track->levels.empty() ? g_track->levels[0].sel : -1;
  std::vector<RECT> rects = bar_item_rects(top, bar);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  for (size_t i = 0; i < rects.size(); ++i) {
    const MenuItem& it = m->items[i];
    RECT r = rects[i];
    if (it.flags & MF_BITMAP) {
      RECT box = make_rect(r.left + 1, r.top + 1, r.right - 1, r.bottom);
      if (it.flags & MF_POPUP) system_box(dc, box);
      else restore_box(dc, box);
      if (sel == static_cast<int>(i)) InvertRect(dc, &r);
      continue;
    }
    bool selected = sel == static_cast<int>(i);
    if (selected) fill(dc, r, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, item_text_colour(it, selected));
    std::string label = label_of(it.text);
    DrawText(dc, label.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  SelectObject(dc, old);
}

void redraw_bar(HWND top) {
  Window* w = win_ptr(top);
  if (!w) return;
  RECT bar = nc_layout(w).menubar;
  if (rect_empty(bar)) return;
  HDC dc = window_dc(top, true, nullptr);
  paint_menu_bar(top, dc, bar);
  release_window_dc(dc);
}

void redraw_open_popup(HMENU menu) {
  if (!g_track) return;
  for (const Level& l : g_track->levels)
    if (l.menu == menu && l.window) InvalidateRect(l.window, nullptr, 1);
}

void menu_bar_command(HWND top, WPARAM sc, LPARAM lp) {
  Window* w = win_ptr(top);
  if (g_track || !w) return;
  auto ch = static_cast<char>(lp & 0xFF);
  if (sc == SC_KEYMENU && (ch == ' ' || !menu_ptr(w->menu))) {
    if (w->style & WS_SYSMENU) system_popup(top, true);
    return;
  }
  if (!menu_ptr(w->menu)) return;
  Tracker t;
  t.owner = top;
  t.bar_window = top;
  t.levels.push_back(bar_level(top));
  int start = -1;
  if (sc == SC_MOUSEMENU) {
    size_t li;
    if (!hit(t, lparam_point(lp), &li, &start) || start < 0) return;
    t.pressed = true;
  } else if (ch) {
    start = find_mnemonic(w->menu, ch);
    if (start < 0) {
      MessageBeep(0);
      return;
    }
  }
  {
    TrackScope scope(t);
    SendMessage(top, WM_INITMENU, w->menu, 0);
    if (IsWindow(top) && IsMenu(t.levels[0].menu)) {
      if (sc == SC_MOUSEMENU) {
        select(t, 0, start, true);
        if (!t.done) open_popup(t, 0, false);
      } else if (ch) {
        select(t, 0, start, false);
        if (!t.done) choose(t, 0);
      } else {
        select(t, 0, next_selectable(t.levels[0].menu, -1, 1), false);
      }
      run_loop(t);
    }
  }
  finish(t);
}

void menu_system_popup(HWND hwnd) { system_popup(hwnd, false); }

void register_menu_class() {
  WNDCLASS wc;
  wc.style = CS_SAVEBITS;
  wc.lpfnWndProc = popup_proc;
  wc.hbrBackground = COLOR_MENU + 1;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = kMenuClass;
  register_system_class(wc);
}

void menu_track_reset() { g_track = nullptr; }

}  // namespace detail

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT* beside) {
  if (!IsMenu(menu) || !IsWindow(owner) || g_track) return 0;
  SIZE size;
  popup_layout(menu, &size);
  if (flags & TPM_RIGHTALIGN) x -= size.cx;
  else if (flags & TPM_CENTERALIGN) x -= size.cx / 2;
  Tracker t;
  t.owner = owner;
  {
    TrackScope scope(t);
    SendMessage(owner, WM_INITMENU, menu, 0);
    if (IsWindow(owner) && push_popup(t, menu, 0, x, y, beside)) run_loop(t);
  }
  finish(t);
  return 1;
}

HMENU menu_tracked(int* selected) {
  if (!g_track || g_track->levels.empty()) {
    if (selected) *selected = -1;
    return 0;
  }
  const Level& l = g_track->levels.back();
  if (selected) *selected = l.sel;
  return l.menu;
}

}  // namespace pl
