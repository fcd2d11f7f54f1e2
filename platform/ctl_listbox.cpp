// The "ListBox" class: rows of text or owner-drawn rows, with single,
// multiple or extended selection, scrolling and type-ahead.

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ctl_internal.h"
#include "platform/input.h"
#include "platform/win_internal.h"

namespace pl::detail {

namespace {

// Runs a list box as a window procedure over one ListState per window. Messages change the rows,
// the selection, the caret or the top row through small helpers, and these also ask for the
// repaint of what they changed. Clicks, drags and type-ahead pass through user_select, whose
// result decides whether the parent hears of a new selection; selection messages from the program
// change the same state without notifying. A single selection is kept in current, a multiple or
// extended one in the flags of the rows, so drawing asks is_selected instead of reading either.
struct Row {
  std::string text;
  // In an owner-drawn list without LBS_HASSTRINGS this is the item itself, and text stays empty.
  LPARAM data = 0;
  // Counts in multiple and extended lists; a single-selection list goes by current.
  bool selected = false;
};

struct ListState {
  std::vector<Row> rows;
  // -1 means that no row is selected.
  int current = -1;  // the single selection
  // Stays 0 in an empty list, so it must be checked against the row count before it is used as an
  // index.
  int caret = 0;     // the row with the focus rectangle
  int anchor = 0;    // where an extended selection is extended from
  int top = 0;
  int row_height = kListRowHeight;
  // Cleared by WM_SETREDRAW: changes still take effect but nothing is invalidated until it is set
  // again.
  bool redraw = true;
  // Set by a press on a row and cleared by the button's release; mouse moves select only while it
  // is set.
  bool tracking = false;
  HFONT font = 0;
};

// The one store for all list boxes, built at first use. Its map keeps a state at the same address
// while other windows come and go, so a ListState pointer holds until its own window is dropped or
// the store is cleared.
ControlStates<ListState>& lists() {
  static ControlStates<ListState> s;
  return s;
}

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }
// True for extended lists too; a plain multiple list is multiple() && !extended().
bool multiple(HWND hwnd) { return style_of(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL); }
bool extended(HWND hwnd) { return style_of(hwnd) & LBS_EXTENDEDSEL; }
bool owner_drawn(HWND hwnd) { return style_of(hwnd) & LBS_OWNERDRAWFIXED; }
bool has_strings(HWND hwnd) { return !owner_drawn(hwnd) || (style_of(hwnd) & LBS_HASSTRINGS); }
int count(const ListState& s) { return static_cast<int>(s.rows.size()); }

// Counts whole rows: 100 pixels with rows of 16 give 6. The result is at least 1 even for a tiny
// window, and a zero row height cannot divide.
int visible_rows(HWND hwnd, const ListState& s) {
  RECT r;
  GetClientRect(hwnd, &r);
  return std::max(1, rect_height(r) / std::max(s.row_height, 1));
}

bool is_selected(HWND hwnd, const ListState& s, int row) {
  if (row < 0 || row >= count(s)) return false;
  return multiple(hwnd) ? s.rows[static_cast<size_t>(row)].selected : row == s.current;
}

// The top row starts at y 0: with top 3 and a height of 16, row 5 spans 32 to 48. Rows above the
// top get negative coordinates.
RECT row_rect(HWND hwnd, const ListState& s, int row) {
  RECT c;
  GetClientRect(hwnd, &c);
  int y = (row - s.top) * s.row_height;
  return make_rect(0, y, c.right, y + s.row_height);
}

void update_scroll(HWND hwnd, ListState& s) {
  if (!(style_of(hwnd) & WS_VSCROLL) && count(s) <= visible_rows(hwnd, s)) return;
  // With 20 rows and 6 visible the last top is 14, which puts row 19 at the bottom. Clamping pulls
  // top back when rows were deleted or the window grew.
  int last_top = std::max(0, count(s) - visible_rows(hwnd, s));
  s.top = std::clamp(s.top, 0, last_top);
  SetScrollRange(hwnd, SB_VERT, 0, last_top, 0);
  SetScrollPos(hwnd, SB_VERT, s.top, s.redraw);
}

void repaint_all(HWND hwnd, ListState& s) {
  update_scroll(hwnd, s);
  if (s.redraw) InvalidateRect(hwnd, nullptr, 1);
}

// Redraws one row: owner-drawn rows are asked of the parent at once with the
// action that changed, text rows are painted with the next WM_PAINT.
void redraw_row(HWND hwnd, ListState& s, int row, UINT action) {
  // A row of -1, which set_row_selected passes for "no selection", is below top and ends here as
  // well.
  if (!s.redraw || row < s.top || row >= s.top + visible_rows(hwnd, s) || row >= count(s)) return;
  RECT r = row_rect(hwnd, s, row);
  if (!owner_drawn(hwnd)) {
    InvalidateRect(hwnd, &r, 1);
    return;
  }
  HDC dc = GetDC(hwnd);
  // The selection and caret are read here, so callers must store the new state before they ask for
  // the redraw.
  draw_owner_row(hwnd, dc, row, action, is_selected(hwnd, s, row), GetFocus() == hwnd && row == s.caret, r,
                 s.rows[static_cast<size_t>(row)].data);
  ReleaseDC(hwnd, dc);
}

// Does not notify the parent. In a single-selection list, switching a row on moves the selection
// there, and switching one off matters only if it is the current row: with current 3, off for 5
// changes nothing.
void set_row_selected(HWND hwnd, ListState& s, int row, bool on) {
  if (row < 0 || row >= count(s)) return;
  if (multiple(hwnd)) {
    if (s.rows[static_cast<size_t>(row)].selected == on) return;
    s.rows[static_cast<size_t>(row)].selected = on;
    redraw_row(hwnd, s, row, ODA_SELECT);
    return;
  }
  int old = s.current;
  int now = on ? row : (row == s.current ? -1 : s.current);
  if (old == now) return;
  s.current = now;
  // Both rows are drawn after current has changed, so the old one appears unselected and the new
  // one selected.
  redraw_row(hwnd, s, old, ODA_SELECT);
  redraw_row(hwnd, s, now, ODA_SELECT);
}

void set_caret(HWND hwnd, ListState& s, int row) {
  if (row == s.caret) return;
  int old = s.caret;
  s.caret = row;
  // The focus rectangle shows only while the list has the focus; otherwise there is nothing to
  // redraw.
  if (GetFocus() == hwnd) {
    redraw_row(hwnd, s, old, ODA_FOCUS);
    redraw_row(hwnd, s, row, ODA_FOCUS);
  }
}

// Scrolls by the least that brings the row into view: with top 0 and 6 visible rows, row 8 gives
// top 3, showing rows 3 to 8.
void ensure_visible(HWND hwnd, ListState& s, int row) {
  int vis = visible_rows(hwnd, s);
  int top = s.top;
  if (row < top) top = row;
  if (row >= top + vis) top = row - vis + 1;
  if (top != s.top) {
    s.top = top;
    repaint_all(hwnd, s);
  }
}

// Goes through set_row_selected, which returns early for rows already in the wanted state, so just
// the changed ones are redrawn.
void select_only(HWND hwnd, ListState& s, int row) {
  for (int i = 0; i < count(s); ++i) set_row_selected(hwnd, s, i, i == row);
}

// Takes the two ends in either order. With only set, rows outside the range are deselected;
// without it the range is added to what is selected.
void select_range(HWND hwnd, ListState& s, int a, int b, bool only) {
  int lo = std::min(a, b), hi = std::max(a, b);
  for (int i = 0; i < count(s); ++i)
    if (i >= lo && i <= hi) set_row_selected(hwnd, s, i, true);
    else if (only) set_row_selected(hwnd, s, i, false);
}

// The selection a user's move to row makes, by selection kind and keys held.
bool user_select(HWND hwnd, ListState& s, int row, bool toggle_key, bool range_key, bool from_mouse) {
  if (row < 0 || row >= count(s)) return false;
  // The selection as it was, compared at the end so that choosing an already selected row returns
  // false and sends no notification.
  std::vector<bool> before;
  int before_current = s.current;
  for (const Row& r : s.rows) before.push_back(r.selected);
  if (!multiple(hwnd)) {
    set_row_selected(hwnd, s, row, true);
  } else if (!extended(hwnd)) {
    // In a plain multiple list a click toggles the row, while type-ahead merely moves the caret.
    if (from_mouse) set_row_selected(hwnd, s, row, !s.rows[static_cast<size_t>(row)].selected);
  } else if (range_key) {
    // The anchor stays where it is, so the next extension starts from the same row: anchor 2,
    // extended to 5 and then to 3, leaves 2 to 3 selected.
    select_range(hwnd, s, s.anchor, row, !toggle_key);
  } else if (toggle_key) {
    if (from_mouse) set_row_selected(hwnd, s, row, !s.rows[static_cast<size_t>(row)].selected);
    s.anchor = row;
  } else {
    select_only(hwnd, s, row);
    s.anchor = row;
  }
  set_caret(hwnd, s, row);
  ensure_visible(hwnd, s, row);
  bool change = s.current != before_current;
  for (size_t i = 0; i < s.rows.size() && !change; ++i) change = s.rows[i].selected != before[i];
  return change;
}

void notify_selection(HWND hwnd) {
  if (style_of(hwnd) & LBS_NOTIFY) notify_parent(hwnd, LBN_SELCHANGE);
}

// Gives -1 above or below the client area and past the last row. x is not looked at, so a captured
// drag that strays sideways still finds its row. With top 3 and a height of 16, y 40 is row 5.
int row_at(HWND hwnd, const ListState& s, POINT p) {
  RECT c;
  GetClientRect(hwnd, &c);
  if (p.y < 0 || p.y >= c.bottom) return -1;
  int row = s.top + p.y / std::max(s.row_height, 1);
  return row < count(s) ? row : -1;
}

// Ignores case for the letters a to z only; other characters compare by their char value.
bool text_less(const std::string& a, const std::string& b) {
  auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return fold(x) < fold(y); });
}

bool has_prefix(const std::string& text, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// Starts at the row after the given one, wraps round and tries that row itself last: with 5 rows
// and after 3 the order is 4, 0, 1, 2, 3. An after of -1 starts at row 0. Returns -1 if nothing
// matches or the list is empty.
int find_prefix(const ListState& s, int after, const char* prefix) {
  int n = count(s);
  for (int k = 1; k <= n; ++k) {
    int i = ((after + k) % n + n) % n;
    if (has_prefix(s.rows[static_cast<size_t>(i)].text, prefix)) return i;
  }
  return -1;
}

LRESULT insert(HWND hwnd, ListState& s, int at, LPARAM lp) {
  Row r;
  // The text is copied into the row, so the caller's buffer need not outlive the message.
  if (has_strings(hwnd)) r.text = lp ? reinterpret_cast<const char*>(lp) : "";
  else r.data = lp;
  if (at < 0 || at > count(s)) at = count(s);
  // Sorting applies when the row would go at the end. The search stops at the first greater row,
  // so equal texts keep their order of arrival: "bar" into "Ape", "Bar", "cat" goes to index 2.
  if (at == count(s) && (style_of(hwnd) & LBS_SORT) && has_strings(hwnd)) {
    at = 0;
    while (at < count(s) && !text_less(r.text, s.rows[static_cast<size_t>(at)].text)) ++at;
  }
  s.rows.insert(s.rows.begin() + at, r);
  // Keeps the selection on the same item when a row is put in at or before it; -1 stays -1.
  if (s.current >= at) ++s.current;
  repaint_all(hwnd, s);
  return at;
}

void key_down(HWND hwnd, ListState& s, WPARAM vk) {
  bool shift = GetKeyState(VK_SHIFT) & 0x8000;
  bool ctrl = GetKeyState(VK_CONTROL) & 0x8000;
  if (count(s) == 0) return;
  // Multiple and extended lists move from the caret, single ones from the selection, with no
  // selection counting as row 0.
  int from = multiple(hwnd) ? s.caret : std::max(s.current, 0);
  int page = visible_rows(hwnd, s);
  int row = from;
  switch (vk) {
    case VK_UP: row = from - 1; break;
    case VK_DOWN: row = from + 1; break;
    // A page move keeps one row in common: with 6 visible rows, row 10 goes to 5 or 15.
    case VK_PRIOR: row = from - page + 1; break;
    case VK_NEXT: row = from + page - 1; break;
    case VK_HOME: row = 0; break;
    case VK_END: row = count(s) - 1; break;
    case VK_SPACE:
      // An extended list needs Ctrl with the space bar. A toggle always changes the selection, so
      // the parent is notified without a comparison.
      if (multiple(hwnd) && (!extended(hwnd) || ctrl)) {
        set_row_selected(hwnd, s, s.caret, !s.rows[static_cast<size_t>(s.caret)].selected);
        s.anchor = s.caret;
        notify_selection(hwnd);
      }
      return;
    default:
      return;
  }
  row = std::clamp(row, 0, count(s) - 1);
  // Here the arrows move the caret alone and leave the selection as it is; the space bar then
  // toggles the row reached.
  if (multiple(hwnd) && (!extended(hwnd) || ctrl)) {
    set_caret(hwnd, s, row);
    ensure_visible(hwnd, s, row);
    return;
  }
  if (user_select(hwnd, s, row, false, shift, false)) notify_selection(hwnd);
}

void scroll(HWND hwnd, ListState& s, WPARAM code, int pos) {
  int vis = visible_rows(hwnd, s);
  int top = scrolled_top(code, pos, s.top, vis, count(s) - vis);
  // A negative top marks a code that does not scroll.
  if (top < 0 || top == s.top) return;
  s.top = top;
  repaint_all(hwnd, s);
}

void paint(HWND hwnd, ListState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  // One row more than fits whole, for the row cut off at the bottom edge.
  int last = std::min(count(s), s.top + visible_rows(hwnd, s) + 1);
  bool focus = GetFocus() == hwnd;
  for (int row = s.top; row < last; ++row) {
    RECT r = row_rect(hwnd, s, row);
    if (rect_empty(rect_intersect(r, ps.rcPaint))) continue;
    const Row& rw = s.rows[static_cast<size_t>(row)];
    if (owner_drawn(hwnd))
      draw_owner_row(hwnd, dc, row, ODA_DRAWENTIRE, is_selected(hwnd, s, row), focus && row == s.caret, r, rw.data);
    else
      draw_text_row(dc, rw.text, r, is_selected(hwnd, s, row), focus && row == s.caret, s.font);
  }
  EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT listbox_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Null before WM_NCCREATE has made the state and after WM_NCDESTROY has dropped it, so the cases
  // below test it before use.
  ListState* s = lists().get(hwnd);
  switch (msg) {
    case WM_NCCREATE:
      lists().make(hwnd);
      break;
    case WM_CREATE:
      if (s && owner_drawn(hwnd)) {
        MEASUREITEMSTRUCT mi;
        mi.CtlType = ODT_LISTBOX;
        mi.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        // The default height goes in first, so a parent that leaves the field alone gets ordinary
        // rows.
        mi.itemHeight = static_cast<UINT>(kListRowHeight);
        SendMessage(GetParent(hwnd), WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
        // Looks the state up again, because the parent's handler ran in between and may have
        // destroyed the window. A height of 0 is ignored.
        if ((s = lists().get(hwnd)) && mi.itemHeight > 0) s->row_height = static_cast<int>(mi.itemHeight);
      }
      return 0;
    case WM_NCDESTROY:
      lists().drop(hwnd);
      break;
    case WM_GETDLGCODE:
      // Tells a dialog to leave arrow keys and characters to the list instead of using them for
      // navigation.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SIZE:
      if (s) update_scroll(hwnd, *s);
      return 0;
    case WM_SETREDRAW:
      if (s) {
        s->redraw = wp != 0;
        // Switching redraw back on shows all changes made meanwhile in one repaint.
        if (s->redraw) repaint_all(hwnd, *s);
      }
      return 0;
    case LB_ADDSTRING:
      return s ? insert(hwnd, *s, -1, lp) : LB_ERR;
    case LB_INSERTSTRING:
      return s ? insert(hwnd, *s, static_cast<int16_t>(wp) < 0 ? count(*s) : wp, lp) : LB_ERR;
    case LB_DELETESTRING:
      // The comparison is unsigned, so a negative index counts as too large.
      if (!s || wp >= s->rows.size()) return LB_ERR;
      s->rows.erase(s->rows.begin() + wp);
      if (s->current == wp) s->current = -1;
      else if (s->current > wp) --s->current;
      s->caret = std::clamp(s->caret, 0, std::max(count(*s) - 1, 0));
      repaint_all(hwnd, *s);
      return count(*s);
    case LB_RESETCONTENT:
      if (!s) return 0;
      s->rows.clear();
      s->current = -1;
      s->caret = s->anchor = s->top = 0;
      repaint_all(hwnd, *s);
      return 0;
    case LB_GETCOUNT:
      return s ? count(*s) : 0;
    case LB_SETSEL: {
      if (!s || !multiple(hwnd)) return LB_ERR;
      // The row is the signed low word of lp; -1 applies the change to every row.
      int row = static_cast<int16_t>(lp);
      if (row < 0)
        for (int i = 0; i < count(*s); ++i) set_row_selected(hwnd, *s, i, wp != 0);
      else if (row < count(*s))
        set_row_selected(hwnd, *s, row, wp != 0);
      else
        return LB_ERR;
      return 0;
    }
    case LB_SELITEMRANGE:
      if (!s || !multiple(hwnd)) return LB_ERR;
      // Both ends are included, and the part of the range past the last row is ignored.
      for (int i = LOWORD(lp); i <= HIWORD(lp) && i < count(*s); ++i) set_row_selected(hwnd, *s, i, wp != 0);
      return 0;
    case LB_SETCURSEL: {
      if (!s || multiple(hwnd)) return LB_ERR;
      int row = static_cast<int16_t>(wp);
      if (row < 0 || row >= count(*s)) {
        // An index of -1 is how a program clears the selection; LB_ERR is returned then too,
        // although the clearing worked.
        set_row_selected(hwnd, *s, s->current, false);
        return LB_ERR;
      }
      set_row_selected(hwnd, *s, row, true);
      set_caret(hwnd, *s, row);
      ensure_visible(hwnd, *s, row);
      return row;
    }
    case LB_GETSEL:
      return s && wp < s->rows.size() ? is_selected(hwnd, *s, wp) : LB_ERR;
    case LB_GETCURSEL:
      if (!s) return LB_ERR;
      // Without a single selection to report, a multiple or extended list gives its caret row.
      return multiple(hwnd) ? s->caret : s->current;
    case LB_GETSELCOUNT: {
      if (!s || !multiple(hwnd)) return LB_ERR;
      return std::count_if(s->rows.begin(), s->rows.end(), [](const Row& r) { return r.selected; });
    }
    case LB_GETSELITEMS: {
      if (!s || !multiple(hwnd)) return LB_ERR;
      auto* out = reinterpret_cast<int16_t*>(lp);
      int n = 0;
      // Writes at most wp indices of 16 bits each, so the caller's array must have room for that
      // many.
      for (int i = 0; i < count(*s) && n < static_cast<int>(wp); ++i)
        if (s->rows[static_cast<size_t>(i)].selected) out[n++] = static_cast<int16_t>(i);
      return n;
    }
    case LB_SETCARETINDEX:
      if (!s || wp >= s->rows.size()) return LB_ERR;
      set_caret(hwnd, *s, wp);
      ensure_visible(hwnd, *s, wp);
      return 0;
    case LB_GETCARETINDEX:
      return s ? s->caret : 0;
    case LB_GETTEXT:
      if (!s || wp >= s->rows.size() || !lp) return LB_ERR;
      if (!has_strings(hwnd)) {
        std::memcpy(reinterpret_cast<void*>(lp), &s->rows[wp].data, sizeof(LPARAM));
        return sizeof(LPARAM);
      }
      // Copies the terminating zero as well, so the buffer needs one byte more than LB_GETTEXTLEN
      // reports. The returned length leaves it out.
      std::memcpy(reinterpret_cast<char*>(lp), s->rows[wp].text.c_str(), s->rows[wp].text.size() + 1);
      return static_cast<LRESULT>(s->rows[wp].text.size());
    case LB_GETTEXTLEN:
      if (!s || wp >= s->rows.size()) return LB_ERR;
      return has_strings(hwnd) ? static_cast<LRESULT>(s->rows[wp].text.size()) : sizeof(LPARAM);
    case LB_GETITEMDATA:
      return s && wp < s->rows.size() ? s->rows[wp].data : LB_ERR;
    case LB_SETITEMDATA:
      if (!s || wp >= s->rows.size()) return LB_ERR;
      s->rows[wp].data = lp;
      return 0;
    case LB_FINDSTRING:
    case LB_SELECTSTRING: {
      if (!s || !lp || count(*s) == 0 || !has_strings(hwnd)) return LB_ERR;
      int row = find_prefix(*s, static_cast<int16_t>(wp), reinterpret_cast<const char*>(lp));
      // Sends LB_SETCURSEL to itself so that selection, caret and scrolling follow one path.
      // Multiple and extended lists just get the row found.
      if (row >= 0 && msg == LB_SELECTSTRING && !multiple(hwnd)) SendMessage(hwnd, LB_SETCURSEL, row, 0);
      return row;
    }
    case LB_GETTOPINDEX:
      return s ? s->top : 0;
    case LB_SETTOPINDEX:
      // The minimum of 1 lets index 0 through in an empty list.
      if (!s || wp >= std::max<size_t>(s->rows.size(), 1)) return LB_ERR;
      s->top = wp;
      // Also limits the new top: with 20 rows and 6 visible, a request for 18 ends at 14.
      repaint_all(hwnd, *s);
      return 0;
    case LB_GETITEMRECT:
      if (!s || !lp) return LB_ERR;
      *reinterpret_cast<RECT*>(lp) = row_rect(hwnd, *s, wp);
      return 0;
    case LB_SETITEMHEIGHT:
      if (!s || LOWORD(lp) == 0) return LB_ERR;
      s->row_height = LOWORD(lp);
      repaint_all(hwnd, *s);
      return 0;
    case LB_GETITEMHEIGHT:
      return s ? s->row_height : 0;
    case LB_SETTABSTOPS:
      return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!s) return 0;
      SetFocus(hwnd);
      // Taking the focus notifies the parent, whose handler may destroy this window, so the
      // earlier pointer cannot be relied on.
      if (!(s = lists().get(hwnd))) return 0;
      int row = row_at(hwnd, *s, lparam_point(lp));
      if (row < 0) return 0;
      // The capture keeps mouse moves and the release coming while the pointer is outside. A press
      // below the last row has already returned and starts no drag.
      SetCapture(hwnd);
      s->tracking = true;
      if (user_select(hwnd, *s, row, wp & MK_CONTROL, wp & MK_SHIFT, true)) notify_selection(hwnd);
      // Comes after any selection notice, so the parent knows the new selection when the double
      // click arrives. The state is not touched again, as a handler may have ended it.
      if (msg == WM_LBUTTONDBLCLK && (style_of(hwnd) & LBS_NOTIFY)) notify_parent(hwnd, LBN_DBLCLK);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s && s->tracking && (!multiple(hwnd) || extended(hwnd))) {
        int row = row_at(hwnd, *s, lparam_point(lp));
        // The caret test skips moves within one row. In an extended list the drag extends from the
        // anchor; in a single-selection one the selection follows the pointer.
        if (row >= 0 && row != s->caret && user_select(hwnd, *s, row, false, extended(hwnd), false))
          notify_selection(hwnd);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s && s->tracking) {
        // Cleared before the capture is released, so that messages caused by the release find the
        // drag over.
        s->tracking = false;
        ReleaseCapture();
      }
      return 0;
    case WM_KEYDOWN:
      if (s) key_down(hwnd, *s, wp);
      return 0;
    case WM_CHAR:
      // The space is left out because key_down uses it to toggle; control characters are left out
      // too.
      if (s && has_strings(hwnd) && wp > ' ' && count(*s) > 0) {
        char prefix[2] = {static_cast<char>(wp), '\0'};
        // The search begins after the present row, so typing the same letter again steps through
        // the rows that start with it.
        int row = find_prefix(*s, multiple(hwnd) ? s->caret : s->current, prefix);
        if (row >= 0 && user_select(hwnd, *s, row, false, false, false)) notify_selection(hwnd);
      }
      return 0;
    case WM_VSCROLL:
      if (s) scroll(hwnd, *s, wp, LOSHORT(lp));
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus rectangle depends on who has the focus, so the caret row is redrawn on gain and
      // loss alike.
      if (s) redraw_row(hwnd, *s, s->caret, ODA_FOCUS);
      notify_parent(hwnd, msg == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
      return 0;
    case WM_SETFONT:
      if (s) s->font = wp;
      if (lp) InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_GETFONT:
      return s ? s->font : 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_PAINT:
      if (s) paint(hwnd, *s);
      else return DefWindowProc(hwnd, msg, wp, lp);
      return 0;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Windows that still exist afterwards have no state, and their messages take the null branches of
// listbox_proc.
void listbox_reset() { lists().clear(); }

}  // namespace pl::detail
