// The MDI client and the default procedures of frames and documents.

#include "platform/mdi.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/ctl_internal.h"
#include "platform/input.h"
#include "platform/menu.h"
#include "platform/win_internal.h"

namespace pl {

using namespace detail;

namespace {

// Each document gets these styles, whatever its creator asks for.
constexpr DWORD kDocumentStyle =
    WS_CHILD | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr int kDefaultSlots = 8;  // default positions of new documents, stepped down and right

// The state of one MDI client, from its WM_CREATE to its WM_NCDESTROY. A document's id is first_id
// plus its index in docs; the window menu, the frame's WM_COMMAND and forget all rely on that.
struct Client {
  HWND frame = 0;
  HMENU window_menu = 0;
  UINT first_id = 0;
  std::vector<HWND> docs;  // in the order of their ids
  HWND active = 0;
  HWND system_shown = 0;   // the document whose system menu the frame's bar carries
  HMENU system_bar = 0;    // the bar that carries it
  bool separator = false;  // the window menu's last separator is ours
  // The count at the last refresh, which may differ from docs.size() by now; take_list_out needs
  // it to know which ids are in the menu.
  size_t listed = 0;       // documents listed in the window menu
  int next_slot = 0;
};

ControlStates<Client>& clients() {
  static ControlStates<Client> c;
  return c;
}

// Null once the client is gone. Sending a message can end the client, so code that goes on
// afterwards asks again instead of keeping the pointer.
Client* state(HWND client) { return clients().get(client); }

HWND client_of(HWND doc) {
  Window* w = win_ptr(doc);
  return w && state(w->parent) ? w->parent : 0;
}

bool is_doc(const Client& c, HWND h) { return std::find(c.docs.begin(), c.docs.end(), h) != c.docs.end(); }

// A window being destroyed still has its record, but must no longer be shown, activated or given
// the focus.
bool usable(HWND h) {
  Window* w = win_ptr(h);
  return w && !w->dying;
}

// The documents front to back, as the client's children are.
std::vector<HWND> z_order(HWND client, bool with_icons) {
  std::vector<HWND> out;
  Client* c = state(client);
  Window* w = win_ptr(client);
  if (!c || !w) return out;
  // Children not yet in docs, such as a document still being created, are passed over.
  for (HWND h : w->children)
    if (is_doc(*c, h) && usable(h) && (win_ptr(h)->style & WS_VISIBLE) && (with_icons || !IsIconic(h)))
      out.push_back(h);
  return out;
}

// Takes the list of documents out of the window menu.
void take_list_out(Client& c) {
  HMENU menu = c.window_menu;
  // Goes from the end, because a deletion moves the later items down. With first_id 100 and three
  // listed, the ids 100 to 102 are deleted and the program's own items stay.
  for (int pos = GetMenuItemCount(menu) - 1; pos >= 0 && c.listed > 0; --pos) {
    UINT id = GetMenuItemID(menu, pos);
    if (id != MENU_NOT_FOUND && id >= c.first_id && static_cast<size_t>(id - c.first_id) < c.listed)
      DeleteMenu(menu, static_cast<UINT>(pos), MF_BYPOSITION);
  }
  // With the list gone, our separator is the last item; if something else stands there, it is left
  // alone.
  int last = GetMenuItemCount(menu) - 1;
  if (c.separator && last >= 0 && (GetMenuState(menu, static_cast<UINT>(last), MF_BYPOSITION) & MF_SEPARATOR))
    DeleteMenu(menu, static_cast<UINT>(last), MF_BYPOSITION);
  c.separator = false;
  c.listed = 0;
}

// Builds the list anew each time, so it must be called after any change of the documents, their
// titles or the active one.
void refresh_window_menu(HWND client) {
  Client* c = state(client);
  if (!c || !IsMenu(c->window_menu)) return;
  take_list_out(*c);
  if (c->docs.empty()) return;
  HMENU menu = c->window_menu;
  // The separator parts the program's items from the list, so an empty menu gets none.
  if (GetMenuItemCount(menu) > 0) {
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    c->separator = true;
  }
  for (size_t i = 0; i < c->docs.size(); ++i) {
    // The second document, titled Report, reads "&2 Report", which makes its number the menu key.
    std::string text = std::string("&").append(std::to_string(i + 1)).append(" ").append(window_text(c->docs[i]));
    UINT check = c->docs[i] == c->active ? MF_CHECKED : MF_UNCHECKED;
    AppendMenu(menu, MF_STRING | check, static_cast<UINT>(c->first_id + i), text.c_str());
  }
  c->listed = c->docs.size();
}

// Puts the maximised active document's system menu at position 0 of the
// frame's bar, or takes it away.
// Takes a maximised document's system menu and restore box off the bar that holds them.
void take_boxes_off(Client& c) {
  if (c.system_shown && IsMenu(c.system_bar)) {
    int last = GetMenuItemCount(c.system_bar) - 1;
    // Both ends are checked before removal, as the program may have changed the bar since.
    // RemoveMenu is used and not DeleteMenu, because the document's system menu must outlive its
    // place on the bar.
    if (last >= 0 && GetMenuItemID(c.system_bar, last) == SC_RESTORE &&
        (GetMenuState(c.system_bar, static_cast<UINT>(last), MF_BYPOSITION) & MF_BITMAP))
      RemoveMenu(c.system_bar, static_cast<UINT>(last), MF_BYPOSITION);
    if (GetMenuState(c.system_bar, 0, MF_BYPOSITION) & MF_BITMAP) RemoveMenu(c.system_bar, 0, MF_BYPOSITION);
  }
  c.system_shown = 0;
  c.system_bar = 0;
}

// Brings the frame's bar in line with the active document: boxes when it is maximised, none
// otherwise. It returns at once when neither the document nor the bar has changed, so it can be
// called freely after anything that may alter them.
void sync_bar(HWND client) {
  Client* c = state(client);
  if (!c) return;
  HMENU bar = GetMenu(c->frame);
  HWND want = usable(c->active) && IsZoomed(c->active) ? c->active : 0;
  if (c->system_shown == want && c->system_bar == bar) return;
  // The old boxes come off the bar they were put on, which need not be the frame's present one.
  take_boxes_off(*c);
  if (want && bar) {
    // The document's system menu at the bar's left end, its restore box at the right.
    InsertMenu(bar, 0, MF_BYPOSITION | MF_POPUP | MF_BITMAP, GetSystemMenu(want, 0), nullptr);
    AppendMenu(bar, MF_BITMAP | MF_HELP, SC_RESTORE, nullptr);
    c->system_shown = want;
    c->system_bar = bar;
  }
  DrawMenuBar(c->frame);
}

// Makes doc the active document, or none for 0. The old one is told first, then the new one is
// raised and told, and last the menu and the bar follow. The documents' procedures run in between
// and may destroy windows, hence the repeated usable tests.
void activate(HWND client, HWND doc) {
  Client* c = state(client);
  if (!c || doc == c->active || (doc && !is_doc(*c, doc))) return;
  HWND old = c->active;
  // Read before any message goes out, while the old document's state is still untouched.
  bool maximised = usable(old) && IsZoomed(old);
  HWND frame = c->frame;
  // Set before the messages, because SetFocus and others lead back here through DefMDIChildProc;
  // the nested call then finds doc already active and stops.
  c->active = doc;
  if (usable(old)) {
    SendMessage(old, WM_NCACTIVATE, 0, 0);
    SendMessage(old, WM_MDIACTIVATE, 0, MAKELPARAM(doc, old));
  }
  if (usable(doc)) {
    // The maximised state goes over to the new active document.
    if (maximised) {
      ShowWindow(doc, SW_SHOWMAXIMIZED);
      if (usable(old)) ShowWindow(old, SW_RESTORE);
    }
    SetWindowPos(doc, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessage(doc, WM_NCACTIVATE, GetActiveWindow() == frame, 0);
    SendMessage(doc, WM_MDIACTIVATE, 1, MAKELPARAM(doc, old));
    // While another window is active, the focus stays where it is; the client passes it on when
    // the frame gets it later.
    if (GetActiveWindow() == frame && usable(doc)) SetFocus(doc);
  }
  refresh_window_menu(client);
  sync_bar(client);
}

// A document went away (its WM_PARENTNOTIFY): the next one becomes active,
// maximised when the one that went was.
void forget(HWND client, HWND doc) {
  Client* c = state(client);
  if (!c || !is_doc(*c, doc)) return;
  bool was_active = c->active == doc;
  // Asked of the window itself, so this must run while the document's handle still works.
  bool maximised = IsZoomed(doc);
  c->docs.erase(std::find(c->docs.begin(), c->docs.end(), doc));
  // Closes the gap in the ids: with first_id 100, removing the second of three documents turns id
  // 102 into 101.
  for (size_t i = 0; i < c->docs.size(); ++i) SetWindowWord(c->docs[i], GWW_ID, static_cast<uint16_t>(c->first_id + i));
  if (!was_active) {
    refresh_window_menu(client);
    return;
  }
  // Cleared first, so that sync_bar takes the lost document's boxes off and activate sends it no
  // messages. With no old document, activate cannot carry the maximised state over, so that is
  // done here.
  c->active = 0;
  sync_bar(client);
  std::vector<HWND> order = z_order(client, true);
  HWND next = order.empty() ? 0 : order.front();
  if (next && maximised) ShowWindow(next, SW_SHOWMAXIMIZED);
  if (next) activate(client, next);
  else refresh_window_menu(client);
}

// The client's area for laying out documents, less one row at the bottom when there are icons; the
// height does not fall below 0.
RECT arrange_area(HWND client) {
  RECT r;
  GetClientRect(client, &r);
  bool icons = false;
  for (HWND h : z_order(client, true)) icons = icons || IsIconic(h);
  if (icons) r.bottom = static_cast<int16_t>(std::max<int>(r.top, r.bottom - icon_row_height()));
  return r;
}

void restore_maximised(HWND client) {
  Client* c = state(client);
  if (c && usable(c->active) && IsZoomed(c->active)) ShowWindow(c->active, SW_RESTORE);
  sync_bar(client);
}

void place(HWND doc, int x, int y, int cx, int cy) {
  SetWindowPos(doc, 0, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Goes from back to front, so the front document ends up lowest and keeps its caption uncovered.
// In an area 400 high the documents are 300 high; with a step of 24, 100 / 24 + 1 = 5 places fit
// and the sixth document starts at the top again.
void cascade(HWND client) {
  restore_maximised(client);
  std::vector<HWND> order = z_order(client, false);
  RECT area = arrange_area(client);
  int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  int cx = rect_width(area) * 3 / 4, cy = rect_height(area) * 3 / 4;
  int rows = std::max(1, (rect_height(area) - cy) / step + 1);
  int i = 0;
  for (auto it = order.rbegin(); it != order.rend(); ++it, ++i) {
    int k = i % rows;
    place(*it, area.left + k * step, area.top + k * step, cx, cy);
  }
}

// Lays the open documents side by side without overlap; icons keep their places. A maximised
// document is restored first, since it could not take a tile's size and stay maximised.
void tile(HWND client, WPARAM how) {
  restore_maximised(client);
  std::vector<HWND> order = z_order(client, false);
  if (how & MDITILE_SKIPDISABLED)
    order.erase(std::remove_if(order.begin(), order.end(), [](HWND h) { return !IsWindowEnabled(h); }), order.end());
  int n = static_cast<int>(order.size());
  if (n == 0) return;
  RECT area = arrange_area(client);
  int w = rect_width(area), h = rect_height(area);
  if (how & MDITILE_HORIZONTAL) {
    // Each height is the difference of two rounded edges, so no gap is left: 100 pixels for three
    // documents give 33, 33 and 34.
    for (int i = 0; i < n; ++i)
      place(order[static_cast<size_t>(i)], area.left, area.top + h * i / n, w, h * (i + 1) / n - h * i / n);
    return;
  }
  // Side by side in columns; with more than three documents, in a grid
  // whose last columns take the ones left over.
  int cols = n <= 3 ? n : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  int at = 0;
  for (int col = 0; col < cols; ++col) {
    // Five documents make 3 columns, with 5 / 3 = 1 row each and one more in the last two: 1, 2
    // and 2.
    int rows = n / cols + (col >= cols - n % cols ? 1 : 0);
    for (int row = 0; row < rows; ++row, ++at)
      place(order[static_cast<size_t>(at)], area.left + w * col / cols, area.top + h * row / rows,
            w * (col + 1) / cols - w * col / cols, h * (row + 1) / rows - h * row / rows);
  }
}

// Gives the icons slots 0, 1, 2 and so on in front to back order, so the frontmost icon gets the
// first slot.
void arrange_icons(HWND client) {
  Window* w = win_ptr(client);
  int slot = 0;
  for (HWND h : z_order(client, true))
    if (IsIconic(h)) {
      RECT r = icon_slot_rect(w, slot++);
      place(h, r.left, r.top, rect_width(r), rect_height(r));
    }
}

// Steps through the documents, icons included. From the order A, B, C, going on raises B and sends
// A to the back, giving B, C, A; going back raises the rearmost, which undoes that step. Without
// sending A to the back, two documents would just take turns.
void next(HWND client, HWND from, bool previous) {
  Client* c = state(client);
  if (!c) return;
  std::vector<HWND> order = z_order(client, true);
  if (!from) from = c->active;
  if (order.size() < 2 || !is_doc(*c, from)) return;
  if (previous) {
    activate(client, order.back());
    return;
  }
  auto it = std::find(order.begin(), order.end(), from);
  HWND target = (it == order.end() || it + 1 == order.end()) ? order.front() : *(it + 1);
  activate(client, target);
  if (usable(from)) SetWindowPos(from, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

HWND create_doc(HWND client, const MDICREATESTRUCT* mc) {
  Client* c = state(client);
  if (!c || !mc) return 0;
  RECT area;
  GetClientRect(client, &area);
  int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  int x = mc->x, y = mc->y, cx = mc->cx, cy = mc->cy;
  if (x == CW_USEDEFAULT) {
    // Counts the default placements made, not the documents open; the ninth starts again at the
    // corner. The caller's y is not used then.
    int slot = c->next_slot++ % kDefaultSlots;
    x = y = slot * step;
  }
  // A default width sets the height as well, whatever cy holds.
  if (cx == CW_USEDEFAULT) {
    cx = rect_width(area) * 3 / 4;
    cy = rect_height(area) * 3 / 4;
  }
  // The document is created hidden and in normal size, because it is not in docs yet and would not
  // be found as one. The state asked for is applied below, once it has been listed and activated.
  DWORD style = (mc->style | kDocumentStyle) & ~(WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE | WS_POPUP);
  // For a child window the menu argument of CreateWindowEx carries its id.
  auto id = static_cast<HMENU>(c->first_id + c->docs.size());
  HWND doc = CreateWindowEx(WS_EX_MDICHILD, mc->szClass, mc->szTitle, style, x, y, cx, cy, client, id, mc->hOwner,
                            reinterpret_cast<LPARAM>(mc));
  // Creation runs the program's own code, which may have ended the client, so its state is looked
  // up again before it is used.
  if (!doc || !(c = state(client))) return 0;
  c->docs.push_back(doc);
  ShowWindow(doc, SW_SHOW);
  // If the former active document was maximised, this one becomes so too, even without
  // WS_MAXIMIZE.
  activate(client, doc);
  if ((mc->style & WS_MAXIMIZE) && usable(doc)) ShowWindow(doc, SW_SHOWMAXIMIZED);
  else if ((mc->style & WS_MINIMIZE) && usable(doc)) ShowWindow(doc, SW_SHOWMINNOACTIVE);
  sync_bar(client);
  return usable(doc) ? doc : 0;
}

// Puts new menus on the frame and answers the frame's former one; a 0 or an unchanged menu leaves
// that one as it is. With refresh_only the menus passed are ignored and just the list and the
// boxes are brought up to date.
HMENU set_menu(HWND client, bool refresh_only, HMENU frame_menu, HMENU window_menu) {
  Client* c = state(client);
  if (!c) return 0;
  HMENU old = GetMenu(c->frame);
  if (!refresh_only) {
    if (window_menu && window_menu != c->window_menu) {
      // The list leaves the old menu before the switch. The new menu starts with nothing listed,
      // so that the next refresh deletes none of the program's items there.
      if (IsMenu(c->window_menu)) take_list_out(*c);
      c->window_menu = window_menu;
      c->separator = false;
      c->listed = 0;
    }
    if (frame_menu && frame_menu != old) {
      // Done before SetMenu, so that the program gets its old bar back without a document's boxes
      // on it.
      take_boxes_off(*c);
      SetMenu(c->frame, frame_menu);
    }
  }
  refresh_window_menu(client);
  sync_bar(client);
  return old;
}

LRESULT client_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Client* c = state(hwnd);
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCT*>(lp);
      auto* ccs = reinterpret_cast<const CLIENTCREATESTRUCT*>(cs->lpCreateParams);
      Client& st = clients().make(hwnd);
      st.frame = GetParent(hwnd);
      // Without creation data the client has no window menu and its document ids start at 0.
      if (ccs) {
        st.window_menu = ccs->hWindowMenu;
        st.first_id = ccs->idFirstChild;
      }
      return 0;
    }
    // The state goes here and not at WM_DESTROY, so that notices which come between the two still
    // find it.
    case WM_NCDESTROY:
      clients().drop(hwnd);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_MDICREATE:
      return create_doc(hwnd, reinterpret_cast<const MDICREATESTRUCT*>(lp));
    case WM_MDIDESTROY:
      // The entry in docs is not removed here; the WM_PARENTNOTIFY of the destruction does that
      // through forget.
      if (c && is_doc(*c, wp)) DestroyWindow(wp);
      return 0;
    case WM_MDIACTIVATE:
      // Choosing an icon (from the window menu) opens it, the active one too.
      if (c && is_doc(*c, wp) && IsIconic(wp)) ShowWindow(wp, SW_RESTORE);
      activate(hwnd, wp);
      return 0;
    case WM_MDINEXT:
      next(hwnd, wp, lp != 0);
      return 0;
    case WM_MDIMAXIMIZE:
      if (c && is_doc(*c, wp)) {
        // Activation comes first, as the bar shows boxes only for the active document and the one
        // maximised before is restored on the way.
        activate(hwnd, wp);
        ShowWindow(wp, SW_SHOWMAXIMIZED);
        sync_bar(hwnd);
      }
      return 0;
    case WM_MDIRESTORE:
      if (c && is_doc(*c, wp)) {
        ShowWindow(wp, SW_RESTORE);
        sync_bar(hwnd);
      }
      return 0;
    case WM_MDICASCADE:
      cascade(hwnd);
      return 1;
    case WM_MDITILE:
      tile(hwnd, wp);
      return 1;
    case WM_MDIICONARRANGE:
      arrange_icons(hwnd);
      return 0;
    case WM_MDIGETACTIVE:
      // The low word is the active document, the high word 1 when it is maximised.
      return c ? MAKELPARAM(c->active, usable(c->active) && IsZoomed(c->active)) : 0;
    case WM_MDISETMENU:
      return set_menu(hwnd, wp != 0, LOWORD(lp), HIWORD(lp));
    case WM_PARENTNOTIFY:
      if (wp == WM_DESTROY) forget(hwnd, LOWORD(lp));
      return 0;
    case WM_SETFOCUS:
      // Passes the focus on to the active document, but not to one that is an icon.
      if (c && usable(c->active) && !IsIconic(c->active)) SetFocus(c->active);
      return 0;
    case WM_SIZE:
      // A maximised document fills the client at every size.
      if (c && usable(c->active) && IsZoomed(c->active)) {
        RECT r = maximised_rect(win_ptr(c->active));
        place(c->active, r.left, r.top, rect_width(r), rect_height(r));
      }
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

}  // namespace

namespace detail {

void register_mdi_class() {
  WNDCLASS wc;
  wc.lpfnWndProc = client_proc;
  // A system colour used as a brush is given as its index plus 1, so that 0 can mean no brush.
  wc.hbrBackground = COLOR_APPWORKSPACE + 1;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = kMdiClientClass;
  register_system_class(wc);
}

void mdi_reset() { clients().clear(); }

}  // namespace detail

LRESULT DefFrameProc(HWND frame, HWND client, UINT msg, WPARAM wp, LPARAM lp) {
  Client* c = state(client);
  if (!c) return DefWindowProc(frame, msg, wp, lp);
  switch (msg) {
    case WM_COMMAND:
      // With first_id 100 and three documents, 100 to 102 are ours. The lower bound is tested
      // before the subtraction, and lp must be 0 because a control's command carries data there.
      if (wp >= c->first_id && static_cast<size_t>(wp - c->first_id) < c->docs.size() && lp == 0) {
        SendMessage(client, WM_MDIACTIVATE, c->docs[wp - c->first_id], 0);
        return 0;
      }
      return DefWindowProc(frame, msg, wp, lp);
    case WM_SETFOCUS:
      // The client then hands the focus on to its active document.
      if (!IsIconic(frame)) SetFocus(client);
      return 0;
    case WM_SIZE:
      MoveWindow(client, 0, 0, LOWORD(lp), HIWORD(lp), 1);
      return 0;
    case WM_NCACTIVATE: {
      LRESULT r = DefWindowProc(frame, msg, wp, lp);
      // The default handling may have ended the client, so the state is fetched again. The active
      // document's caption follows the frame's.
      if ((c = state(client)) && usable(c->active)) SendMessage(c->active, WM_NCACTIVATE, wp, 0);
      return r;
    }
    default:
      return DefWindowProc(frame, msg, wp, lp);
  }
}

// The default handling of a document: it does what DefWindowProc does and keeps the client's
// active document, menu list and bar in step. A window whose parent is no MDI client gets the
// plain default.
LRESULT DefMDIChildProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  HWND client = client_of(hwnd);
  if (!client) return DefWindowProc(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_SETFOCUS:
    case WM_CHILDACTIVATE:
      // Harmless for the document that is active already, as activate returns at once.
      activate(client, hwnd);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_MOUSEACTIVATE: {
      LRESULT r = DefWindowProc(hwnd, msg, wp, lp);
      if (r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) activate(client, hwnd);
      return r;
    }
    case WM_CLOSE:
      // Closing goes through the client, which destroys only windows it lists.
      SendMessage(client, WM_MDIDESTROY, hwnd, 0);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are used by the system and must be masked off:
      // 0xF032 is still SC_MAXIMIZE, 0xF030.
      switch (wp & 0xFFF0) {
        case SC_NEXTWINDOW:
        case SC_PREVWINDOW:
          SendMessage(client, WM_MDINEXT, hwnd, (wp & 0xFFF0) == SC_PREVWINDOW);
          return 0;
        case SC_MAXIMIZE:
          activate(client, hwnd);
          DefWindowProc(hwnd, msg, wp, lp);
          sync_bar(client);
          return 0;
        case SC_MINIMIZE: {
          // The work goes on in the next document that is not an icon.
          LRESULT r = DefWindowProc(hwnd, msg, wp, lp);
          Client* c = state(client);
          if (c && c->active == hwnd && IsIconic(hwnd)) {
            std::vector<HWND> open = z_order(client, false);
            // When all the others are icons too, the minimised document stays active.
            if (!open.empty()) activate(client, open.front());
          }
          sync_bar(client);
          return r;
        }
        default: {
          LRESULT r = DefWindowProc(hwnd, msg, wp, lp);
          sync_bar(client);
          return r;
        }
      }
    case WM_SIZE:
      // A change to or from maximised also changes the size, so the bar follows here whoever
      // caused it.
      sync_bar(client);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wp, lp);
      // Must come after the default handling has stored the new title, or the menu would list the
      // old one.
      refresh_window_menu(client);
      return r;
    }
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

// Turns Ctrl+F4 into closing the active document and Ctrl+F6 into a step to the next, or with
// Shift to the previous. It answers 1 when it has used the message, which should then not be
// dispatched as well.
BOOL TranslateMDISysAccel(HWND client, const MSG* msg) {
  Client* c = state(client);
  if (!c || !msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return 0;
  if (!usable(c->active) || !IsWindowEnabled(c->active)) return 0;
  bool ctrl = GetKeyState(VK_CONTROL) & 0x8000, alt = GetKeyState(VK_MENU) & 0x8000;
  bool shift = GetKeyState(VK_SHIFT) & 0x8000;
  if (!ctrl || alt) return 0;
  WPARAM command;
  if (msg->wParam == VK_F4) command = SC_CLOSE;
  else if (msg->wParam == VK_F6) command = shift ? SC_PREVWINDOW : SC_NEXTWINDOW;
  else return 0;
  // Sent to the document and not the client, so that the document's own procedure sees the command
  // first.
  SendMessage(c->active, WM_SYSCOMMAND, command, 0);
  return 1;
}

}  // namespace pl
