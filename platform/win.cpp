/*
 * Keeps the tree of windows and carries out the calls that create, place, show, activate and
 * destroy them. Records are linked by handle: a window names its parent and owner, and its
 * children list runs from front to back, so list order is z-order. Both rect and client are held
 * relative to the parent's client area. Changes of size, order and visibility run through
 * SetWindowPos, which recomputes the client area, invalidates the screen and passes activation on.
 * SendMessage can run program code that destroys windows, so a handle is looked up again after
 * sending before its record is used.
 */
#include "platform/win.h"

#include <algorithm>
#include <cstring>

#include "platform/msg.h"
#include "platform/win_internal.h"
#include "platform/win_system.h"

namespace pl {

namespace detail {

// The state is built on the first call, so code that runs during static initialisation can use it
// too.
WinState& win_state() {
  static WinState state;
  return state;
}

// Callers keep the handle, not the pointer, across a SendMessage; a null answer then tells them
// that the window has gone.
Window* win_ptr(HWND hwnd) {
  Window* w = win_state().windows.get(hwnd);
  return w;
}

// The parent link decides, not WS_CHILD or WS_POPUP, so SetParent can change the answer for a
// window whose style stays the same.
bool is_top_level(const Window* w) { return w && w->parent == win_state().desktop; }

// Climbs until the next parent is the desktop. The desktop has no parent to climb to and comes
// back as itself, which SetActiveWindow has to rule out; a dead handle gives 0.
HWND top_level_of(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  while (w && w->parent && w->parent != win_state().desktop) w = win_ptr(w->parent);
  return w ? w->self : 0;
}

// A window counts as its own descendant, which lets callers ask in one test whether the focus or
// capture lies in a window or below it. Only parents are followed, not owners.
bool is_descendant(HWND ancestor, HWND hwnd) {
  for (Window* w = win_ptr(hwnd); w; w = win_ptr(w->parent))
    if (w->self == ancestor) return true;
  return false;
}

// Adds up the client corners of the window and its ancestors. With the desktop's client at 0,0, a
// top-level client at 104,123 and a child's client at 10,20 inside it, the child's origin is
// 114,143.
POINT client_origin(const Window* w) {
  POINT p{w->client.left, w->client.top};
  for (const Window* a = win_ptr(w->parent); a; a = win_ptr(a->parent)) {
    p.x += a->client.left;
    p.y += a->client.top;
  }
  return p;
}

// The parent's client origin turns the stored rect into screen coordinates; a window without a
// parent already has its rect in them.
RECT window_screen_rect(const Window* w) {
  const Window* p = win_ptr(w->parent);
  if (!p) return w->rect;
  POINT o = client_origin(p);
  return rect_offset(w->rect, o.x, o.y);
}

RECT client_screen_rect(const Window* w) {
  POINT o = client_origin(w);
  return make_rect(o.x, o.y, o.x + rect_width(w->client), o.y + rect_height(w->client));
}

// The walk includes the desktop, so that record must carry WS_VISIBLE as well or nothing would
// count as visible.
bool visible_chain(const Window* w) {
  for (; w; w = win_ptr(w->parent))
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

// The procedure gets the outer rect and shrinks it in place to the client area, still in the
// parent's coordinates. An answer turned inside out by a very small window is flattened to zero
// width or height, so sizes are never negative.
void recalc_client(Window* w) {
  RECT r = w->rect;
  SendMessage(w->self, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&r));
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  w->client = r;
}

}  // namespace detail

using namespace detail;

namespace {

constexpr int kDefaultStep = 24;   // cascade of default top-level positions
constexpr int kDefaultSlots = 8;

// Only the parent's list changes; the child's own parent field stays, and place_in_z relies on
// that to put it back.
void unlink_child(Window* parent, HWND child) {
  auto& c = parent->children;
  c.erase(std::remove(c.begin(), c.end(), child), c.end());
}

// Places a window in its sibling list: at the front, the back or behind another.
void place_in_z(Window* w, HWND after) {
  Window* p = win_ptr(w->parent);
  if (!p) return;
  // The window leaves the list before it is inserted again, so it cannot stand there twice and the
  // iterator found below is not upset by the removal.
  unlink_child(p, w->self);
  auto& c = p->children;
  // After the removal the window could not be found as its own neighbour, so naming itself is
  // taken as the front.
  if (after == HWND_TOP || after == w->self) {
    c.insert(c.begin(), w->self);
  } else if (after == HWND_BOTTOM) {
    c.push_back(w->self);
  } else {
    auto it = std::find(c.begin(), c.end(), after);
    // A handle that is not a sibling sends the window to the back; otherwise it lands directly
    // behind the one named.
    c.insert(it == c.end() ? c.end() : it + 1, w->self);
  }
}

// Keeps every window owned by a top-level window in front of it.
void raise_owned(HWND owner) {
  Window* desk = win_ptr(win_state().desktop);
  // The handles are collected first because place_in_z reorders the very list being walked.
  std::vector<HWND> owned;
  for (HWND h : desk->children)
    if (Window* o = win_ptr(h); o && o->owner == owner) owned.push_back(h);
  // Going from the back keeps the order among the owned windows: for A in front of B, B is raised
  // first and A after it, giving A, B again. The recursion then puts whatever each one owns in
  // front of it.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    place_in_z(win_ptr(*it), HWND_TOP);
    raise_owned(*it);
  }
}

// Whether only windows that top owns lie in front of it.
bool in_front(HWND top) {
  for (HWND h : win_ptr(win_state().desktop)->children) {
    if (h == top) return true;
    Window* w = win_ptr(h);
    bool owned = false;
    // Climbs the owner chain of a window lying in front, so a dialog owned by another dialog of
    // top is accepted too. The first window without top in its chain settles the answer as false.
    for (HWND o = w->owner; o && !owned; o = win_ptr(o) ? win_ptr(o)->owner : 0) owned = o == top;
    if (!owned) return false;
  }
  return false;
}

// The next top-level window to activate when hwnd goes away or hides.
HWND next_to_activate(HWND leaving) {
  Window* l = win_ptr(leaving);
  // The owner comes first even when other windows lie in front of it, so closing a dialog leads
  // back to the window it belongs to.
  if (l && l->owner) {
    Window* o = win_ptr(l->owner);
    if (o && !o->dying && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return o->self;
  }
  for (HWND h : win_ptr(win_state().desktop)->children) {
    Window* c = win_ptr(h);
    if (h == leaving || !c || c->dying || !(c->style & WS_VISIBLE) || (c->style & WS_DISABLED)) continue;
    // Windows owned by the leaving one are passed over, since DestroyWindow takes them along with
    // their owner.
    if (is_descendant(leaving, c->owner)) continue;
    return h;
  }
  return 0;
}

// WM_SIZE carries the client size and WM_MOVE the client corner in the parent's coordinates, not
// the outer rect. The handle is looked up between the two because the WM_SIZE handler may destroy
// the window.
void send_size_move(Window* w) {
  WPARAM kind = (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED
                : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
  HWND h = w->self;
  SendMessage(h, WM_SIZE, kind, MAKELPARAM(rect_width(w->client), rect_height(w->client)));
  if ((w = win_ptr(h))) SendMessage(h, WM_MOVE, 0, MAKELPARAM(w->client.left, w->client.top));
}

// Only x and cx are tested for CW_USEDEFAULT; when one has it, the y or cy given with it is
// overwritten.
void default_placement(CREATESTRUCT& cs, bool top) {
  if (!top) {
    if (cs.x == CW_USEDEFAULT) cs.x = cs.y = 0;
    if (cs.cx == CW_USEDEFAULT) cs.cx = cs.cy = 0;
    return;
  }
  WinState& s = win_state();
  if (cs.x == CW_USEDEFAULT) {
    // The slots run from 0 to 7, so the default corners go from 0,0 to 168,168 in steps of 24, and
    // the ninth window starts at 0,0 again.
    int slot = s.default_slot++ % kDefaultSlots;
    cs.x = cs.y = slot * kDefaultStep;
  }
  if (cs.cx == CW_USEDEFAULT) {
    // On a screen 640 wide this gives 480.
    cs.cx = screen_width() * 3 / 4;
    cs.cy = screen_height() * 3 / 4;
  }
}

// Frees the records of a window and its descendants after WM_NCDESTROY.
void free_tree(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  if (!w) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) free_tree(c);
  // The queue, caret and menu code and the focus, capture and active fields all drop the handle
  // before its record leaves the table, so none of them names a removed window. No messages go out
  // here, and the link in the parent's list is the caller's to cut.
  queue_forget_window(hwnd);
  caret_forget_window(hwnd);
  menu_forget_window(hwnd);
  WinState& s = win_state();
  if (s.focus == hwnd) s.focus = 0;
  if (s.capture == hwnd) s.capture = 0;
  if (s.active == hwnd) s.active = 0;
  win_state().windows.remove(hwnd);
}

// Parents hear WM_DESTROY before their children, so a handler can still reach its child windows.
// The child list is copied because handlers may change it, and dying is set first so that
// DestroyWindow called on a child from a handler returns at once.
void send_destroy(HWND hwnd) {
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  Window* w = win_ptr(hwnd);
  if (!w) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids)
    if (win_ptr(c)) {
      win_ptr(c)->dying = true;
      send_destroy(c);
    }
}

// Runs the other way round from send_destroy: the deepest children come first. A window that never
// got past WM_NCCREATE is not told.
void send_ncdestroy(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  if (!w) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) send_ncdestroy(c);
  if (win_ptr(hwnd) && win_ptr(hwnd)->created) SendMessage(hwnd, WM_NCDESTROY, 0, 0);
}

int clamp_min(int v, int lo) { return v < lo ? lo : v; }

}  // namespace

// --- Creating and destroying ---------------------------------------------------

HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* text, DWORD style, int x,
                    int y, int cx, int cy, HWND parent, HMENU menu_or_id, HINSTANCE instance,
                    LPARAM param) {
  WinState& s = win_state();
  const WindowClass* cls = find_window_class(class_name, instance);
  if (!cls || !s.desktop) return 0;
  bool child = (style & WS_CHILD) != 0;
  // A child cannot do without a live parent. A top-level window may pass 0, but a handle it does
  // pass must be live, as the next line checks.
  if (child && !win_ptr(parent)) return 0;
  if (parent && !win_ptr(parent)) return 0;

  Window w;
  w.proc = cls->proc;
  w.class_name = cls->name;
  w.class_style = cls->style;
  w.background = cls->background;
  w.cursor = cls->cursor;
  w.icon = cls->icon;
  w.instance = instance;
  w.text = text ? text : "";
  w.ex_style = ex_style;
  // Neither child nor popup means an overlapped window, which gets a caption whether asked for or
  // not. The changed style also goes into the CREATESTRUCT and decides on the size limits below.
  if (!child && !(style & WS_POPUP)) style |= WS_CAPTION | WS_CLIPSIBLINGS;
  // These three bits are held back until the window is complete. ShowWindow applies them at the
  // end, so WM_CREATE runs on a hidden window and the later change is seen as one.
  w.style = style & ~(WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE);
  w.parent = child ? parent : s.desktop;
  // Owners are top-level windows: passing a button as the parent of a dialog makes the window
  // around that button the owner.
  w.owner = child ? 0 : top_level_of(parent);
  // One argument serves two purposes: a child's id, or a top-level window's menu, where 0 falls
  // back on the menu of the class.
  if (child)
    w.id = menu_or_id;
  else
    w.menu = menu_or_id ? menu_or_id : class_menu(*cls, instance);
  w.extra.assign(cls->window_extra > 0 ? static_cast<size_t>(cls->window_extra) : 0, 0);
  HWND hwnd = s.windows.add(std::move(w));
  if (!hwnd) return 0;
  Window* rec = win_ptr(hwnd);
  rec->self = hwnd;
  Window* p = win_ptr(rec->parent);
  p->children.insert(p->children.begin(), hwnd);
  // An owner of 0 takes up the unowned windows in their existing order, so the new window, just
  // put at the front, ends up in front in either case.
  if (!child) raise_owned(rec->owner);

  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu_or_id;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = cx;
  cs.cy = cy;
  cs.style = style;
  cs.lpszName = text;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  default_placement(cs, !child);

  try {
    // WS_CAPTION is made of two bits, one of them WS_BORDER, so it is compared whole; a plain
    // border must not bring in the size limits.
    if ((style & WS_THICKFRAME) || (style & WS_CAPTION) == WS_CAPTION) {
      MINMAXINFO mmi{};
      mmi.ptMinTrackSize = make_point(GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN));
      mmi.ptMaxTrackSize = make_point(screen_width() * 2, screen_height() * 2);
      // The program may alter the limits before they are applied. A width of 10 against a minimum
      // of 100 becomes 100, and one beyond twice the screen is cut to that unless the handler
      // raised the maximum.
      SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
      cs.cx = std::clamp(cs.cx, static_cast<int>(mmi.ptMinTrackSize.x), static_cast<int>(mmi.ptMaxTrackSize.x));
      cs.cy = std::clamp(cs.cy, static_cast<int>(mmi.ptMinTrackSize.y), static_cast<int>(mmi.ptMaxTrackSize.y));
    }
    if (!win_ptr(hwnd)) return 0;
    win_ptr(hwnd)->rect = make_rect(cs.x, cs.y, cs.x + clamp_min(cs.cx, 0), cs.y + clamp_min(cs.cy, 0));
    // A zero answer refuses the window. Its record is taken out directly, without destroy
    // messages, because created is not yet set.
    if (!SendMessage(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
      if (Window* r = win_ptr(hwnd)) {
        unlink_child(win_ptr(r->parent), hwnd);
        s.windows.remove(hwnd);
      }
      return 0;
    }
    if (!(rec = win_ptr(hwnd))) return 0;
    // From here on the window is owed WM_DESTROY and WM_NCDESTROY; both sending steps in
    // DestroyWindow test this flag.
    rec->created = true;
    rec->normal = rec->rect;
    recalc_client(rec);
    // The window has passed WM_NCCREATE, so a refusal here goes through DestroyWindow and the
    // procedure can release what it has set up.
    if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
      DestroyWindow(hwnd);
      return 0;
    }
    if (!(rec = win_ptr(hwnd))) return 0;
    send_size_move(rec);
    if (child && !(ex_style & WS_EX_NOPARENTNOTIFY) && win_ptr(parent))
      SendMessage(parent, WM_PARENTNOTIFY, WM_CREATE, MAKELPARAM(hwnd, menu_or_id));
    if (!win_ptr(hwnd)) return 0;
    // ShowWindow finds the window in its normal state, so it keeps the rect set above as the one
    // to restore to.
    if (style & WS_MAXIMIZE)
      ShowWindow(hwnd, (style & WS_VISIBLE) ? SW_SHOWMAXIMIZED : SW_MAXIMIZE);
    else if (style & WS_MINIMIZE)
      ShowWindow(hwnd, (style & WS_VISIBLE) ? SW_SHOWMINIMIZED : SW_MINIMIZE);
    else if (style & WS_VISIBLE)
      ShowWindow(hwnd, SW_SHOW);
  } catch (...) {
    // An exception from a window procedure must not leave a half-made window in the tree; it is
    // destroyed before the exception travels on.
    if (win_ptr(hwnd)) DestroyWindow(hwnd);
    throw;
  }
  // The handlers run by ShowWindow may have destroyed the window, and the caller then gets 0
  // instead of a dead handle.
  return win_ptr(hwnd) ? hwnd : 0;
}

HWND CreateWindow(const char* class_name, const char* text, DWORD style, int x, int y, int cx,
                  int cy, HWND parent, HMENU menu_or_id, HINSTANCE instance, LPARAM param) {
  return CreateWindowEx(0, class_name, text, style, x, y, cx, cy, parent, menu_or_id, instance,
                        param);
}

// Goes by stages: owned windows, hiding, activation, focus and capture, the messages, and only
// then the records. The handlers thus still find a whole tree to work with.
BOOL DestroyWindow(HWND hwnd) {
  WinState& s = win_state();
  Window* w = win_ptr(hwnd);
  if (!w || w->dying || hwnd == s.desktop) return 0;
  // Marks the window before any message goes out, so a handler that destroys it again gets 0 and
  // does not start a second pass.
  w->dying = true;
  bool top = is_top_level(w);
  // Owned windows go first.
  if (top) {
    std::vector<HWND> owned;
    for (HWND h : win_ptr(s.desktop)->children)
      if (Window* o = win_ptr(h); o && o->owner == hwnd) owned.push_back(h);
    for (HWND h : owned) DestroyWindow(h);
  }
  // A failure in a handler is held back until the records are freed, then thrown on. The first one
  // is kept and a later one dropped.
  std::exception_ptr failure;
  try {
    if ((w = win_ptr(hwnd)) && (w->style & WS_VISIBLE))
      SetWindowPos(hwnd, 0, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Hiding a visible active window has already passed activation on within SetWindowPos; this
    // catches one that was active without being visible.
    if (top && s.active == hwnd) {
      HWND next = next_to_activate(hwnd);
      if (next)
        activate_window(next, WA_ACTIVE);
      else
        activate_window(0, WA_INACTIVE);
    }
    // The focus of a child goes to its parent, unless that is itself being destroyed; with a
    // top-level window it is cleared.
    if (is_descendant(hwnd, s.focus)) {
      Window* p = win_ptr(win_ptr(hwnd)->parent);
      SetFocus(!top && p && !p->dying ? p->self : 0);
    }
    if (is_descendant(hwnd, s.capture)) s.capture = 0;
    w = win_ptr(hwnd);
    if (w && !top && !(w->ex_style & WS_EX_NOPARENTNOTIFY) && win_ptr(w->parent) &&
        !win_ptr(w->parent)->dying)
      SendMessage(w->parent, WM_PARENTNOTIFY, WM_DESTROY, MAKELPARAM(hwnd, w->id));
    if (win_ptr(hwnd) && win_ptr(hwnd)->created) send_destroy(hwnd);
  } catch (...) {
    failure = std::current_exception();
  }
  // A second try block lets WM_NCDESTROY go out even when a handler failed during the steps
  // before.
  try {
    send_ncdestroy(hwnd);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if ((w = win_ptr(hwnd))) {
    if (Window* p = win_ptr(w->parent)) unlink_child(p, hwnd);
    free_tree(hwnd);
  }
  refresh_window_dcs();
  if (failure) std::rethrow_exception(failure);
  return 1;
}

BOOL IsWindow(HWND hwnd) { return win_ptr(hwnd) != nullptr; }
HWND GetDesktopWindow() { return win_state().desktop; }

// --- The family ------------------------------------------------------------------

HWND GetParent(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  // A top-level window answers with its owner, which may be 0, and not with the desktop.
  return is_top_level(w) ? w->owner : w->parent;
}

// Returns the former parent, or 0 on failure. The rect's numbers are kept but now count from the
// new parent, so the window moves on the screen; its style bits stay as they are.
HWND SetParent(HWND child, HWND parent) {
  Window* w = win_ptr(child);
  if (!parent) parent = win_state().desktop;
  Window* p = win_ptr(parent);
  // Refuses a window itself or anything below it as the new parent, since that would close the
  // parent chain into a loop and the walks up it would not end.
  if (!w || !p || is_descendant(child, parent)) return 0;
  HWND old = w->parent;
  bool shown = w->style & WS_VISIBLE;
  // The old area must be invalidated before the link changes, because the screen rect is worked
  // out through the parent.
  if (shown) invalidate_screen(window_screen_rect(w));
  unlink_child(win_ptr(old), child);
  w->parent = parent;
  p->children.insert(p->children.begin(), child);
  refresh_window_dcs();
  if (shown) invalidate_tree(child);
  return old;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  // Owner and first child need no sibling list, so they are answered before the parent is asked
  // for; the desktop's children can be reached this way.
  if (relation == GW_OWNER) return w->owner;
  if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  Window* p = win_ptr(w->parent);
  if (!p) return 0;
  const auto& c = p->children;
  auto it = std::find(c.begin(), c.end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST: return c.front();
    case GW_HWNDLAST: return c.back();
    case GW_HWNDNEXT: return (it == c.end() || it + 1 == c.end()) ? 0 : *(it + 1);
    case GW_HWNDPREV: return (it == c.begin() || it == c.end()) ? 0 : *(it - 1);
    default: return 0;
  }
}

HWND GetTopWindow(HWND parent) {
  return GetWindow(parent ? parent : win_state().desktop, GW_CHILD);
}

HWND GetNextWindow(HWND hwnd, UINT relation) { return GetWindow(hwnd, relation); }

// A window is not its own child, and a top-level window is no child even of the desktop.
BOOL IsChild(HWND parent, HWND hwnd) {
  Window* w = win_ptr(hwnd);
  return w && parent != hwnd && !is_top_level(w) && is_descendant(parent, hwnd);
}

// Searches from front to back, and a null name or text matches any window. The text must match
// exactly.
HWND FindWindow(const char* class_name, const char* text) {
  for (HWND h : win_ptr(win_state().desktop)->children) {
    Window* w = win_ptr(h);
    if (class_name && !class_name_equal(w->class_name, class_name)) continue;
    if (text && w->text != text) continue;
    return h;
  }
  return 0;
}

int child_count(HWND parent) {
  Window* w = win_ptr(parent ? parent : win_state().desktop);
  return w ? static_cast<int>(w->children.size()) : 0;
}

// Index 0 is the front window, and indexes shift whenever the z-order changes.
HWND child_at(HWND parent, int index) {
  Window* w = win_ptr(parent ? parent : win_state().desktop);
  if (!w || index < 0 || index >= static_cast<int>(w->children.size())) return 0;
  return w->children[static_cast<size_t>(index)];
}

// --- Placement -------------------------------------------------------------------

BOOL GetWindowRect(HWND hwnd, RECT* r) {
  Window* w = win_ptr(hwnd);
  if (!w || !r) return 0;
  *r = window_screen_rect(w);
  return 1;
}

BOOL GetClientRect(HWND hwnd, RECT* r) {
  Window* w = win_ptr(hwnd);
  if (!w || !r) return 0;
  *r = make_rect(0, 0, rect_width(w->client), rect_height(w->client));
  return 1;
}

BOOL ClientToScreen(HWND hwnd, POINT* p) {
  Window* w = win_ptr(hwnd);
  if (!w || !p) return 0;
  POINT o = client_origin(w);
  p->x += o.x;
  p->y += o.y;
  return 1;
}

BOOL ScreenToClient(HWND hwnd, POINT* p) {
  Window* w = win_ptr(hwnd);
  if (!w || !p) return 0;
  POINT o = client_origin(w);
  p->x -= o.x;
  p->y -= o.y;
  return 1;
}

// A handle of 0 stands for the screen on either side. From a client origin of 100,50 to one of
// 30,20, the point 5,5 becomes 105,55 and then 75,35.
void MapWindowPoints(HWND from, HWND to, POINT* points, int count) {
  for (int i = 0; i < count; ++i) {
    if (from) ClientToScreen(from, &points[i]);
    if (to) ScreenToClient(to, &points[i]);
  }
}

BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint) {
  return SetWindowPos(hwnd, 0, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  WinState& s = win_state();
  Window* w = win_ptr(hwnd);
  if (!w || hwnd == s.desktop) return 0;
  WINDOWPOS wp{hwnd, insert_after, x, y, cx, cy, flags};
  // The current place and size are filled in for what is not to change, so handlers of
  // WM_WINDOWPOSCHANGING read true numbers instead of the caller's placeholders.
  if (flags & SWP_NOMOVE) {
    wp.x = w->rect.left;
    wp.y = w->rect.top;
  }
  if (flags & SWP_NOSIZE) {
    wp.cx = rect_width(w->rect);
    wp.cy = rect_height(w->rect);
  }
  SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  if (!(w = win_ptr(hwnd))) return 0;
  // The state before the change is taken only now, since the handler may have altered the window.
  // From here on wp counts rather than the arguments, because the handler can edit the place, the
  // order and the flags.
  bool was_visible = visible_chain(w);
  RECT old_screen = window_screen_rect(w);
  RECT old_rect = w->rect;
  RECT old_client = w->client;
  if (!(wp.flags & SWP_NOZORDER)) {
    place_in_z(w, wp.hwndInsertAfter);
    if (is_top_level(w) && wp.hwndInsertAfter == HWND_TOP) raise_owned(hwnd);
  }
  if (!(wp.flags & SWP_NOMOVE) || !(wp.flags & SWP_NOSIZE)) {
    w->rect = make_rect(wp.x, wp.y, wp.x + clamp_min(wp.cx, 0), wp.y + clamp_min(wp.cy, 0));
  }
  // A plain move recomputes the client too, as it is stored in the parent's coordinates and not
  // relative to the window's own corner.
  if ((wp.flags & SWP_FRAMECHANGED) || !(w->rect == old_rect)) recalc_client(w);
  if (!(w = win_ptr(hwnd))) return 0;
  if (wp.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if (wp.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
  bool now_visible = visible_chain(w);
  refresh_window_dcs();
  bool changed = !(w->rect == old_rect) || !(wp.flags & SWP_NOZORDER) ||
                 (wp.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_FRAMECHANGED));
  if (changed && !(wp.flags & SWP_NOREDRAW)) {
    // The old area shows what the window no longer covers and the new one the window itself; each
    // matters only if it was or is visible through all its parents.
    if (was_visible) invalidate_screen(old_screen);
    if (now_visible) invalidate_tree(hwnd);
  }
  if (is_top_level(w) && now_visible && !(wp.flags & SWP_NOACTIVATE) && s.active != hwnd &&
      !(w->style & WS_DISABLED))
    activate_window(hwnd, WA_ACTIVE);
  if (!(w = win_ptr(hwnd))) return 0;
  // This happens even with SWP_NOACTIVATE, which only stops a window from gaining activation
  // above. Without a successor no window is active.
  if (is_top_level(w) && !now_visible && was_visible && s.active == hwnd) {
    HWND next = next_to_activate(hwnd);
    activate_window(next, next ? WA_ACTIVE : WA_INACTIVE);
  }
  if (!(w = win_ptr(hwnd))) return 0;
  // The flags are worked out afresh to tell what really changed. If a new menu pushes the client
  // top down by 20 in an unchanged rect, both flags stay clear, because the client has moved and
  // shrunk.
  wp.flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
  if (w->rect.left == old_rect.left && w->rect.top == old_rect.top && w->client.left == old_client.left &&
      w->client.top == old_client.top)
    wp.flags |= SWP_NOMOVE;
  if (rect_width(w->client) == rect_width(old_client) && rect_height(w->client) == rect_height(old_client))
    wp.flags |= SWP_NOSIZE;
  wp.x = w->rect.left;
  wp.y = w->rect.top;
  wp.cx = rect_width(w->rect);
  wp.cy = rect_height(w->rect);
  SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  return 1;
}

BOOL BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

BOOL AdjustWindowRect(RECT* r, DWORD style, BOOL menu) { return AdjustWindowRectEx(r, style, menu, 0); }

BOOL AdjustWindowRectEx(RECT* r, DWORD style, BOOL menu, DWORD ex_style) {
  if (!r) return 0;
  Window probe;
  probe.style = style;
  probe.ex_style = ex_style;
  // Measures the frame on a trial window that never enters the table. If a 1000 by 1000 window had
  // its client from 4,24 to 996,996, the rect would grow by 4 at the left, 24 at the top and 4 at
  // the right and bottom.
  probe.rect = make_rect(0, 0, 1000, 1000);
  probe.menu = menu ? 1 : 0;
  probe.parent = (style & WS_CHILD) ? 0 : win_state().desktop;
  NcLayout l = nc_layout(&probe);
  r->left -= l.client.left;
  r->top -= l.client.top;
  r->right += 1000 - l.client.right;
  r->bottom += 1000 - l.client.bottom;
  return 1;
}

namespace {

// A point on the frame or caption belongs to the window itself, so children are tried only inside
// the client area.
HWND deepest_at(HWND hwnd, POINT screen) {
  Window* w = win_ptr(hwnd);
  if (!rect_contains(client_screen_rect(w), screen)) return hwnd;
  for (HWND c : w->children) {
    Window* k = win_ptr(c);
    if (!(k->style & WS_VISIBLE) || !rect_contains(window_screen_rect(k), screen)) continue;
    // A disabled child gives the point to its parent; siblings behind it are not tried.
    if (k->style & WS_DISABLED) return hwnd;
    return deepest_at(c, screen);
  }
  return hwnd;
}

}  // namespace

HWND WindowFromPoint(POINT screen) {
  for (HWND h : win_ptr(win_state().desktop)->children) {
    Window* w = win_ptr(h);
    if ((w->style & WS_VISIBLE) && rect_contains(w->rect, screen)) {
      // A disabled top-level window is returned itself, without a search among its children or the
      // windows behind it.
      if (w->style & WS_DISABLED) return h;
      return deepest_at(h, screen);
    }
  }
  Window* d = win_ptr(win_state().desktop);
  return rect_contains(d->rect, screen) ? d->self : 0;
}

// Takes client coordinates and looks only at direct children, disabled ones included. A point
// outside the client area gives 0, one that hits no child gives the parent.
HWND ChildWindowFromPoint(HWND parent, POINT client) {
  Window* w = win_ptr(parent);
  if (!w) return 0;
  if (!rect_contains(make_rect(0, 0, rect_width(w->client), rect_height(w->client)), client)) return 0;
  for (HWND c : w->children) {
    Window* k = win_ptr(c);
    if ((k->style & WS_VISIBLE) && rect_contains(k->rect, client)) return c;
  }
  return parent;
}

// --- Visibility and enabling -----------------------------------------------------

namespace detail {

// With a 640 by 480 screen and a frame of 4, a top-level window gets -4,-4 to 644,484. For a child
// the parent's client is the area, and an inner top of 4 with a caption of 20 puts its top at -24.
RECT maximised_rect(Window* w) {
  RECT area;
  if (is_top_level(w)) {
    area = make_rect(0, 0, screen_width(), screen_height());
  } else {
    Window* p = win_ptr(w->parent);
    area = make_rect(0, 0, rect_width(p->client), rect_height(p->client));
  }
  RECT r = area;
  // The layout is measured on a copy that already has the maximised style, so the real window is
  // unchanged until ShowWindow sets its rect.
  Window probe = *w;
  probe.style |= WS_MAXIMIZE;
  probe.rect = area;
  NcLayout l = nc_layout(&probe);
  // The frame and caption are pushed outside; a child keeps its caption out of
  // sight, a top-level window its frame only.
  int top = is_top_level(w) ? l.frame : l.inner.top + rect_height(l.caption);
  r.left -= l.frame;
  r.right += l.frame;
  r.top -= top;
  r.bottom += l.frame;
  return r;
}

constexpr int kIconSpacing = 72;
constexpr int kIconMargin = 2;

// An icon's window holds the icon and, below it, its title.
RECT icon_slot_rect(const Window* parent, int slot) {
  // Slots run from left to right along the bottom edge. Slot 2 starts at 2 * 72 + 2 = 146 and is
  // 72 - 4 = 68 wide, which leaves 4 between neighbours.
  int icon = GetSystemMetrics(SM_CYICON);
  int height = parent->self == win_state().desktop ? screen_height() : rect_height(parent->client);
  int x = slot * kIconSpacing + kIconMargin;
  int y = height - icon - kIconTitleHeight - kIconMargin;
  return make_rect(x, y, x + kIconSpacing - 2 * kIconMargin, y + icon + kIconTitleHeight);
}

int icon_row_height() { return kIconSpacing; }

}  // namespace detail

namespace {

RECT minimised_rect(Window* w) {
  Window* p = win_ptr(w->parent);
  // The slot is the number of other minimised siblings: with two of them there, this window gets
  // slot 2.
  int slot = 0;
  for (HWND h : p->children)
    if (Window* k = win_ptr(h); k && k != w && (k->style & WS_MINIMIZE)) ++slot;
  return icon_slot_rect(p, slot);
}

}  // namespace

BOOL ShowWindow(HWND hwnd, int cmd) {
  WinState& s = win_state();
  Window* w = win_ptr(hwnd);
  if (!w || hwnd == s.desktop) return 0;
  // The answer of the call is the window's own visible bit from before, whether or not its parents
  // are visible.
  bool was_visible = (w->style & WS_VISIBLE) != 0;
  UINT flags = SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;
  RECT target = w->rect;
  bool show = true;
  bool activate = false;
  // Starts from the present state, so commands that only show or hide leave a window minimised or
  // maximised.
  DWORD size_style = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
  switch (cmd) {
    case SW_HIDE:
      show = false;
      break;
    case SW_SHOWMAXIMIZED:  // also SW_MAXIMIZE
      activate = true;
      size_style = WS_MAXIMIZE;
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      size_style = WS_MINIMIZE;
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      activate = true;
      size_style = 0;
      break;
    case SW_SHOW:
      activate = true;
      break;
    default:  // SW_SHOWNOACTIVATE, SW_SHOWNA
      break;
  }
  if (show && size_style != (w->style & (WS_MINIMIZE | WS_MAXIMIZE))) {
    // The rect is saved only when leaving the normal state. Going from maximised to minimised must
    // not overwrite it with the maximised rect.
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normal = w->rect;
    w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | size_style;
    target = size_style == WS_MAXIMIZE ? maximised_rect(w)
             : size_style == WS_MINIMIZE ? minimised_rect(w) : w->normal;
    flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
    flags |= SWP_FRAMECHANGED;
  }
  if (show != was_visible) {
    SendMessage(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
    if (!(w = win_ptr(hwnd))) return was_visible;
  }
  // Leaves early when neither visibility nor size changes, unless a top-level window is still to
  // be activated.
  if (show == was_visible && (flags & SWP_NOSIZE) && !(activate && is_top_level(w) && s.active != hwnd))
    return was_visible;
  flags |= show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
  // Activation and z-order go together: a window to be activated also comes to the front, any
  // other keeps its place. Children are never activated.
  if (!activate || !is_top_level(w)) flags |= SWP_NOACTIVATE;
  else flags &= ~SWP_NOZORDER;
  SetWindowPos(hwnd, HWND_TOP, target.left, target.top, rect_width(target), rect_height(target), flags);
  // A minimised window hands activation on, but stays active if no other window can take it.
  if ((w = win_ptr(hwnd)) && size_style == WS_MINIMIZE && s.active == hwnd && is_top_level(w)) {
    HWND next = next_to_activate(hwnd);
    if (next) activate_window(next, WA_ACTIVE);
  }
  return was_visible;
}

// A window with its own bit set still answers no while one of its parents is hidden.
BOOL IsWindowVisible(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  return w && visible_chain(w);
}

BOOL IsIconic(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  return w && (w->style & WS_MAXIMIZE);
}

// Returns whether the window was disabled before. When it is already in the state asked for, no
// WM_ENABLE goes out.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  WinState& s = win_state();
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  bool was_disabled = (w->style & WS_DISABLED) != 0;
  if (was_disabled == !enable) return was_disabled;
  if (enable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
    // A disabled window must not go on receiving keys or captured mouse input, and neither must
    // its children.
    if (is_descendant(hwnd, s.focus)) SetFocus(0);
    if (is_descendant(hwnd, s.capture)) s.capture = 0;
  }
  SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
  return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  return w && !(w->style & WS_DISABLED);
}

// --- Activation, focus and capture ---------------------------------------------

namespace detail {

// The old window is told before the active field changes and the new one after it, so each handler
// sees a state that fits its message.
void activate_window(HWND top, WPARAM how) {
  WinState& s = win_state();
  HWND old = s.active;
  if (top == old) return;
  if (Window* o = win_ptr(old)) {
    SendMessage(old, WM_NCACTIVATE, 0, 0);
    if (win_ptr(old))
      SendMessage(old, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(top, (o = win_ptr(old)) && (o->style & WS_MINIMIZE)));
  }
  s.active = top;
  if (!top) {
    if (s.focus) SetFocus(0);
    return;
  }
  // The flag is set before sending, so an activation made from a handler does not announce the
  // program a second time. The list is copied because handlers may create or destroy windows.
  if (!s.app_active) {
    s.app_active = true;
    std::vector<HWND> tops = win_ptr(s.desktop)->children;
    for (HWND h : tops)
      if (win_ptr(h)) SendMessage(h, WM_ACTIVATEAPP, 1, 0);
  }
  // A handler may have activated another window meanwhile; that later call wins and this one
  // stops.
  if (s.active != top || !win_ptr(top)) return;
  // Owned windows may stay in front, so an owner with an open dialog is not moved for nothing.
  if (!in_front(top)) SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SendMessage(top, WM_NCACTIVATE, 1, 0);
  if (s.active != top || !win_ptr(top)) return;
  SendMessage(top, WM_ACTIVATE, how, MAKELPARAM(old, IsIconic(top)));
  // The WM_ACTIVATE handler has had its chance to set the focus; one still left in another
  // top-level window is cleared.
  if (s.active == top && s.focus && !is_descendant(top, s.focus)) SetFocus(0);
}

}  // namespace detail

HWND GetActiveWindow() { return win_state().active; }

HWND SetActiveWindow(HWND hwnd) {
  HWND old = win_state().active;
  HWND top = top_level_of(hwnd);
  // A child may be passed and its top-level window is activated. The desktop and dead handles are
  // refused with 0.
  if (!top || top == win_state().desktop) return 0;
  activate_window(top, WA_ACTIVE);
  return old;
}

HWND GetFocus() { return win_state().focus; }

HWND SetFocus(HWND hwnd) {
  WinState& s = win_state();
  HWND old = s.focus;
  if (hwnd == old) return old;
  if (hwnd) {
    Window* w = win_ptr(hwnd);
    if (!w || w->dying || hwnd == s.desktop) return 0;
    HWND top = top_level_of(hwnd);
    // The focus must lie in the active window, so its top-level window is activated first.
    // Handlers may move the focus during that, hence the second look at it and the fresh old
    // value.
    if (s.active != top) {
      activate_window(top, WA_ACTIVE);
      if (s.focus == hwnd || !win_ptr(hwnd)) return old;
      old = s.focus;
    }
  }
  // The losing window is told while the focus field still names it, the gaining one after the
  // change.
  if (win_ptr(old)) SendMessage(old, WM_KILLFOCUS, hwnd, 0);
  if (hwnd && !win_ptr(hwnd)) return old;
  s.focus = hwnd;
  if (hwnd) SendMessage(hwnd, WM_SETFOCUS, win_ptr(old) ? old : 0, 0);
  // The WM_SETFOCUS handler may have passed the focus on; the dialog code hears only of a focus
  // that stayed.
  if (hwnd && s.focus == hwnd) dialog_focus_moved(hwnd);
  return old;
}

HWND GetCapture() { return win_state().capture; }

HWND SetCapture(HWND hwnd) {
  HWND old = win_state().capture;
  // A dead handle leaves the present capture in place; ReleaseCapture is the way to clear it.
  if (win_ptr(hwnd)) win_state().capture = hwnd;
  return old;
}

void ReleaseCapture() { win_state().capture = 0; }

// --- Texts, classes, extra bytes -----------------------------------------------

void SetWindowText(HWND hwnd, const char* text) {
  SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Ends the buffer first, so it holds an empty string if the procedure writes nothing.
  buffer[0] = '\0';
  // The word parameter has 16 bits: a size of 70000 is passed as 65535, where a bare cast would
  // make it 4464.
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(std::min(size, 0xFFFF)),
                                      reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

std::string window_text(HWND hwnd) {
  int n = GetWindowTextLength(hwnd);
  // One byte more makes room for the ending NUL; the string is then cut to the length really
  // copied.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  int got = GetWindowText(hwnd, s.data(), n + 1);
  s.resize(static_cast<size_t>(got));
  return s;
}

int GetClassName(HWND hwnd, char* buffer, int size) {
  Window* w = win_ptr(hwnd);
  if (!w || !buffer || size <= 0) return 0;
  // Leaves room for the NUL: a size of 5 turns BUTTON into BUTT and returns 4.
  size_t n = std::min(w->class_name.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, w->class_name.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

std::string window_class_name(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  return w ? w->class_name : std::string();
}

int GetDlgCtrlID(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  return w && !is_top_level(w) ? w->id : 0;
}

namespace {

template <class T>
bool extra_fits(Window* w, int index) {
  // The sign is tested before the cast, which would turn a negative index into a huge one. With 4
  // extra bytes a 16-bit value fits at index 2 but not at 3.
  return w && index >= 0 && static_cast<size_t>(index) + sizeof(T) <= w->extra.size();
}

template <class T>
T read_extra(Window* w, int index) {
  T v{};
  // Copying bytes allows an index that is not aligned for the type, which a cast pointer would
  // not.
  std::memcpy(&v, w->extra.data() + index, sizeof(T));
  return v;
}

template <class T>
void write_extra(Window* w, int index, T v) {
  std::memcpy(w->extra.data() + index, &v, sizeof(T));
}

}  // namespace

uint16_t GetWindowWord(HWND hwnd, int index) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWW_ID: return w->id;
    case GWW_HINSTANCE: return w->instance;
    case GWW_HWNDPARENT: return GetParent(hwnd);
    default: return extra_fits<uint16_t>(w, index) ? read_extra<uint16_t>(w, index) : 0;
  }
}

uint16_t SetWindowWord(HWND hwnd, int index, uint16_t value) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  // The old value is read before the write and returned; an index that fits nowhere changes
  // nothing.
  uint16_t old = GetWindowWord(hwnd, index);
  if (index == GWW_ID)
    w->id = value;
  else if (extra_fits<uint16_t>(w, index))
    write_extra<uint16_t>(w, index, value);
  return old;
}

LONG GetWindowLong(HWND hwnd, int index) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->ex_style);
    default: return extra_fits<LONG>(w, index) ? read_extra<LONG>(w, index) : 0;
  }
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  LONG old = GetWindowLong(hwnd, index);
  if (index == GWL_STYLE) {
    // The style is stored as it is, without messages or a new layout. A change that affects the
    // frame needs a SetWindowPos with SWP_FRAMECHANGED afterwards.
    w->style = static_cast<DWORD>(value);
    refresh_window_dcs();
  } else if (index == GWL_EXSTYLE)
    w->ex_style = static_cast<DWORD>(value);
  else if (extra_fits<LONG>(w, index))
    write_extra<LONG>(w, index, value);
  return old;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(w->proc);
  return extra_fits<LONG_PTR>(w, index) ? read_extra<LONG_PTR>(w, index) : 0;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  LONG_PTR old = GetWindowLongPtr(hwnd, index);
  // A null procedure is ignored, so the window keeps one that messages can be sent to. The
  // returned old procedure can be chained to with CallWindowProc.
  if (index == GWLP_WNDPROC && value)
    w->proc = reinterpret_cast<WNDPROC>(value);
  else if (extra_fits<LONG_PTR>(w, index))
    write_extra<LONG_PTR>(w, index, value);
  return old;
}

HMENU GetMenu(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  // A child keeps an id rather than a menu, so it answers 0.
  return w && is_top_level(w) ? w->menu : 0;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  Window* w = win_ptr(hwnd);
  if (!w || !is_top_level(w)) return 0;
  w->menu = menu;
  // The menu takes its room from the client area, so the frame is laid out anew even though the
  // window keeps its place. The former menu is not destroyed here.
  SetWindowPos(hwnd, 0, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return 1;
}

void DrawMenuBar(HWND hwnd) { nc_repaint(hwnd); }

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!proc || !win_ptr(hwnd)) return 0;
  return proc(hwnd, msg, wp, lp);
}

// --- Scroll bars of windows --------------------------------------------------------

namespace {

ScrollBar* bar_of(HWND hwnd, int bar) {
  Window* w = win_ptr(hwnd);
  // The bar number is used as an index into bars, so SB_BOTH and other values have to be turned
  // away.
  if (!w || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
  return &w->bars[bar];
}

// The caller must have checked the handle. The bar takes room from the client area, so a real
// change forces a new layout, while an unchanged bit returns without messages.
void set_bar_shown(HWND hwnd, int bar, bool show) {
  Window* w = win_ptr(hwnd);
  DWORD bit = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
  if (((w->style & bit) != 0) == show) return;
  w->style = show ? (w->style | bit) : (w->style & ~bit);
  SetWindowPos(hwnd, 0, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  ScrollBar* b = bar_of(hwnd, bar);
  if (!b) return 0;
  int old = b->pos;
  // The limits are put in order first, as std::clamp needs the lower one first. A range from 100
  // down to 0 is thus accepted, and position 150 becomes 100.
  b->pos = std::clamp(pos, std::min(b->min, b->max), std::max(b->min, b->max));
  if (redraw) nc_repaint(hwnd);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  ScrollBar* b = bar_of(hwnd, bar);
  return b ? b->pos : 0;
}

void SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) {
  ScrollBar* b = bar_of(hwnd, bar);
  if (!b) return;
  b->min = min;
  b->max = max;
  // A smaller range pulls the position in: 80 becomes 50 when the range changes to 0 to 50.
  b->pos = std::clamp(b->pos, std::min(min, max), std::max(min, max));
  // An empty range takes the bar away, as the program's windows expect.
  set_bar_shown(hwnd, bar, min != max);
  if (redraw) nc_repaint(hwnd);
}

void GetScrollRange(HWND hwnd, int bar, int* min, int* max) {
  ScrollBar* b = bar_of(hwnd, bar);
  // Either pointer may be null, and a window or bar that does not exist reads as the range 0 to 0.
  if (min) *min = b ? b->min : 0;
  if (max) *max = b ? b->max : 0;
}

void ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (!win_ptr(hwnd)) return;
  if (bar == SB_HORZ || bar == SB_BOTH) set_bar_shown(hwnd, SB_HORZ, show);
  if (bar == SB_VERT || bar == SB_BOTH) set_bar_shown(hwnd, SB_VERT, show);
}

}  // namespace pl
