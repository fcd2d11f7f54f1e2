// The window procedures of the frame, the document windows and the DESSIN
// control: system messages become the program's events, with points and
// rectangles in the receiving window's world coordinates.

#include <algorithm>

#include "foundation/app.h"
#include "platform/dlg.h"
#include "platform/mdi.h"
#include "platform/msg.h"
#include "platform/stock.h"
#include "windowing/dlg.h"
#include "windowing/dlg_std.h"
#include "windowing/menu.h"
#include "windowing/win_internal.h"

namespace {

MmHandle port_of(pl::HWND window) {
  MmHandle port;
  win_get_port(window, &port);
  return port;
}

// The mouse position arrives as client pixels packed in lp; going through the window's own port
// applies its current origin and scale.
GeoPoint world_point(pl::HWND window, pl::LPARAM lp) {
  GeoPoint p;
  gp_device_to_world_point(port_of(window), pl::lparam_point(lp), &p);
  return p;
}

// A client size in screen hundredths of a millimetre.
GeoPoint screen_size(pl::LPARAM lp) {
  return GeoPoint{gp_fixmul(pl::LOWORD(lp), gp_screen.hu_per_px_x), gp_fixmul(pl::HIWORD(lp), gp_screen.hu_per_px_y)};
}

// Both callers let only restored and maximised sizes through, so 0 stands for a restored window
// here.
uint16_t size_state(pl::WPARAM kind) { return kind == pl::SIZE_MAXIMIZED ? WIN_STATE_MAXIMISED : 0; }

void open_window_port(pl::HWND window, MmHandle record) {
  // The record must be in the map first, since win_rec looks the window up there when the port is
  // stored.
  win_enter_map(window, record);
  MmHandle port;
  gp_open_port(&port, GP_PORT_WINDOW, window);
  win_rec(window)->port = port;
}

// Does nothing for a window without a record or port, so a second call is harmless.
void close_window_port(pl::HWND window) {
  WinRecord* r = win_rec_or_null(window);
  if (!r || !r->port) return;
  MmHandle port = r->port;
  r->port = 0;
  // Otherwise win_select_port_dc would later try to detach a context from a port that is already
  // closed.
  if (g_win.dc_owner == port) g_win.dc_owner = 0;
  gp_close_port(&port);
}

// The top-level window under the mouse is a floating tool window.
bool floating_under_mouse() {
  pl::POINT p;
  pl::GetCursorPos(&p);
  // The search starts at the innermost window, so the mouse over a control within a tool window
  // counts too.
  for (pl::HWND w = pl::WindowFromPoint(p); w; w = pl::GetParent(w))
    if (win_is_floating(w)) return true;
  return false;
}

// The frame needs DefFrameProc instead of DefWindowProc, because that one also serves the MDI
// client: its size, its window list and the activation of its children.
pl::LRESULT frame_default(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp) {
  return pl::DefFrameProc(hwnd, g_win.mdi_client, msg, wp, lp);
}

// Builds the frame's state during WM_CREATE. The record's handle comes in through the creation
// parameter, and registration is the last step, so WM_SIZE and WM_ACTIVATE messages sent while the
// MDI client is being made raise no events.
void frame_create(pl::HWND hwnd, const pl::CREATESTRUCT* cs) {
  g_win.frame = hwnd;
  open_window_port(hwnd, static_cast<MmHandle>(cs->lpCreateParams));
  MmHandle port = win_rec(hwnd)->port;
  g_win.desktop_port = port;
  // The frame's port doubles as the desktop port, so it gets the context of the whole screen, not
  // that of the frame.
  gp_attach_dc(port, pl::GetDC(0));
  if (pl::HMENU bar = pl::GetMenu(hwnd)) menu_register(bar, 1);
  // Document windows get command ids from WIN_FIRST_MDI_CHILD upwards, which is how WM_COMMAND
  // tells them from the program's own menu items.
  pl::CLIENTCREATESTRUCT ccs{g_win.window_popup, WIN_FIRST_MDI_CHILD};
  pl::RECT client{};
  pl::GetClientRect(hwnd, &client);
  g_win.mdi_client = pl::CreateWindow(pl::kMdiClientClass, nullptr,
                                      pl::WS_CHILD | pl::WS_VISIBLE | pl::WS_CLIPCHILDREN, 0, 0,
                                      pl::rect_width(client), pl::rect_height(client), hwnd, 0,
                                      app_instance(), reinterpret_cast<pl::LPARAM>(&ccs));
  win_register(hwnd);
}

void frame_destroy(pl::HWND hwnd) {
  // Unregistered first, so that WM_SIZE and WM_ACTIVATE messages arriving during the teardown no
  // longer become events.
  win_unregister(hwnd);
  close_window_port(hwnd);
  if (pl::HMENU bar = pl::GetMenu(hwnd)) menu_register(bar, 0);
  win_frame_destroyed();
}

void frame_activate(pl::WPARAM state, pl::LPARAM lp) {
  auto other = static_cast<pl::HWND>(pl::LOWORD(lp));
  // Moving between the frame and a tool window, using the menu over a dialog, or a frame that is
  // an icon doesn't count as a change of activation.
  if (win_is_floating(other) || g_win.menu_dialog || pl::IsIconic(g_win.frame)) return;
  bool active = state != pl::WA_INACTIVE;
  if (pl::HWND doc = win_active_document()) {
    // The active document gets the same message and turns it into its own event. With no document
    // open, the frame itself is asked for its menu, but only when it becomes active.
    pl::SendMessage(doc, pl::WM_ACTIVATE, state, lp);
  } else if (active) {
    WinEvent e = win_event(FM_SETMENU);
    win_send(g_win.frame, &e);
  }
  if (g_win.documents > 0) win_show_floating(active);
}

pl::LRESULT frame_close() {
  // While a modal dialog runs the frame refuses to close; for WM_QUERYENDSESSION the 0 also
  // refuses the end of the session.
  if (g_win.modal_depth > 0) return 0;
  WinEvent e = win_event(FM_FERMER);
  // The handler's answer becomes the message's result, so for WM_QUERYENDSESSION a nonzero answer
  // lets the session end.
  return win_send(g_win.frame, &e);
}

void frame_command(pl::WPARAM id, pl::LPARAM lp) {
  WinEvent e = win_event(FM_MENU);
  e.menu.action = id;
  // A low word of 0 marks a menu or accelerator command, for which the key state is passed on; a
  // command from a control carries 0.
  e.menu.etat = pl::LOWORD(lp) == 0 ? win_key_state() : 0;
  pl::HWND target;
  win_get_active(&target);
  if (target) win_send_up(target, &e);
}

void frame_init_menu() {
  WinEvent e = win_event(FM_INITMENU);
  // A negative key state means the button is down, so the menu was opened with the mouse. Opened
  // from the keyboard it reports 0, and the Alt key used for it doesn't count as a modifier.
  e.initmenu.etat = pl::GetKeyState(pl::VK_LBUTTON) < 0 ? win_key_state() : 0;
  pl::HWND target;
  win_get_active(&target);
  if (target) win_send_chain(target, &e, 1);
}

// Document windows.

void document_create(pl::HWND hwnd, const pl::CREATESTRUCT* cs) {
  // An MDI child's creation parameter points to the MDICREATESTRUCT, and the record's handle
  // travels in its lParam.
  auto* mcs = reinterpret_cast<const pl::MDICREATESTRUCT*>(cs->lpCreateParams);
  open_window_port(hwnd, static_cast<MmHandle>(mcs->lParam));
  // A document keeps its own context attached from the start, unlike the dialogs, which take turns
  // through win_select_port_dc.
  gp_attach_dc(win_rec(hwnd)->port, pl::GetDC(hwnd));
  ++g_win.documents;
  win_register(hwnd);
}

void document_destroy(pl::HWND hwnd) {
  win_unregister(hwnd);
  // The floating windows go away with the last document. The count is lowered before that call and
  // never goes below zero.
  if (g_win.documents > 0 && --g_win.documents == 0) win_show_floating(false);
  close_window_port(hwnd);
}

void document_size(pl::HWND hwnd, pl::WPARAM kind, pl::LPARAM lp) {
  // A minimised window keeps the size it had before in its port.
  if (kind != pl::SIZE_RESTORED && kind != pl::SIZE_MAXIMIZED) return;
  MmHandle port = port_of(hwnd);
  GeoPoint device = screen_size(lp);
  GraphicsPort* p = gp_port_data(port);
  // Stored before the flags are tested, so that win_get_client_size is right even when no event
  // follows.
  p->device_width = device.x;
  p->device_height = device.y;
  // A scroll bar that appears or goes while its range is being set also resizes the client area;
  // reporting that could make the handler set the range again.
  if (win_rec(hwnd)->flags & (WIN_FLAG_CLOSING | WIN_FLAG_SETTING_RANGE)) return;
  WinEvent e = win_event(FM_TAILLE);
  // The event carries the size in the window's world units, whereas the port keeps it in screen
  // units.
  e.taille.taille = GeoPoint{gp_fixmul(device.x, p->v2w_x), gp_fixmul(device.y, p->v2w_y)};
  e.taille.etat = size_state(kind);
  win_send(hwnd, &e);
}

// Pairs BeginPaint with EndPaint for the whole of document_paint, handler included. BeginPaint
// validates the update region; without it WM_PAINT would keep coming.
struct PaintScope {
  pl::HWND hwnd;
  pl::PAINTSTRUCT ps;
  explicit PaintScope(pl::HWND h) : hwnd(h) { pl::BeginPaint(h, &ps); }
  ~PaintScope() { pl::EndPaint(hwnd, &ps); }
};

void document_paint(pl::HWND hwnd) {
  PaintScope paint(hwnd);
  WinEvent e = win_event(FM_DESSINE);
  GeoRect r;
  // Only the part that needs repainting is handed to the handler, in world coordinates.
  gp_device_to_world_rect(port_of(hwnd), paint.ps.rcPaint, &r);
  geo_rect_normalise(&r);
  e.dessine.rect = r;
  win_send(hwnd, &e);
}

// The thumb's place as a position of the range. The span times the thumb
// overflows 32 bits on long ranges, so it is worked out in 64 bits.
int32_t thumb_position(const WinScrollRange& r, int thumb) {
  // The reverse of thumb_of: for a range of 1000 to 21000, step 250 gives 1000 + 20000 * 250 /
  // 1000 = 6000. An empty range gives its minimum.
  int64_t span = int64_t{r.maximum} - r.minimum;
  int64_t pos = r.minimum + span * std::clamp(thumb, 0, int{WIN_SCROLL_UNITS}) / WIN_SCROLL_UNITS;
  return static_cast<int32_t>(std::clamp<int64_t>(pos, INT32_MIN, INT32_MAX));
}

// Only reports the request: neither the picture nor the thumb moves here, so that is left to the
// FM_SCROLL handler.
void document_scroll(pl::HWND hwnd, pl::UINT msg, pl::WPARAM code, pl::LPARAM lp) {
  uint16_t cmd;
  switch (code) {
    case pl::SB_LINEUP: cmd = WIN_SCROLL_LINE_UP; break;
    case pl::SB_LINEDOWN: cmd = WIN_SCROLL_LINE_DOWN; break;
    case pl::SB_PAGEUP: cmd = WIN_SCROLL_PAGE_UP; break;
    case pl::SB_PAGEDOWN: cmd = WIN_SCROLL_PAGE_DOWN; break;
    case pl::SB_THUMBTRACK: cmd = WIN_SCROLL_THUMB_TRACK; break;
    case pl::SB_THUMBPOSITION: cmd = WIN_SCROLL_THUMB_DONE; break;
    // Other codes, such as the one that ends a scroll, raise no event.
    default: return;
  }
  uint16_t bar = msg == pl::WM_HSCROLL ? WIN_BAR_HORZ : WIN_BAR_VERT;
  WinScrollRange range;
  win_get_scroll_range(hwnd, bar, &range);
  WinEvent e = win_event(FM_SCROLL);
  e.scroll.item = bar;
  e.scroll.cmd = cmd;
  // Relies on the two thumb commands having the highest WIN_SCROLL values. Line and page commands
  // carry the stored position instead.
  e.scroll.pos = cmd >= WIN_SCROLL_THUMB_TRACK ? thumb_position(range, pl::LOWORD(lp)) : range.position;
  win_send(hwnd, &e);
}

// The navigation keys: arrows and pages scroll, the rest of the keys from
// Page Up to Help become FM_CTRL.
void document_key(pl::HWND hwnd, pl::WPARAM vk, pl::LPARAM lp) {
  uint16_t keys = win_key_state();
  WinEvent e = win_event(FM_SCROLL);
  e.scroll.item = WIN_BAR_VERT;
  e.scroll.cmd = WIN_SCROLL_LINE_UP;
  // Scrolling by key reports no position; document_scroll fills one in for the bars.
  e.scroll.pos = -1;
  bool send = false;
  switch (vk) {
    // An arrow scrolls only when no modifier key is down; otherwise it goes on to the end of the
    // function and is sent as FM_CTRL.
    case pl::VK_UP: send = keys == 0; break;
    case pl::VK_DOWN: send = keys == 0; e.scroll.cmd = WIN_SCROLL_LINE_DOWN; break;
    case pl::VK_LEFT: send = keys == 0; e.scroll.item = WIN_BAR_HORZ; break;
    case pl::VK_RIGHT: send = keys == 0; e.scroll.item = WIN_BAR_HORZ; e.scroll.cmd = WIN_SCROLL_LINE_DOWN; break;
    case pl::VK_PRIOR:
    case pl::VK_NEXT:
      // Ctrl turns the page keys from vertical to horizontal; a further modifier makes them
      // FM_CTRL too.
      send = (keys & ~WIN_KEY_CTRL) == 0;
      if (keys & WIN_KEY_CTRL) e.scroll.item = WIN_BAR_HORZ;
      e.scroll.cmd = vk == pl::VK_PRIOR ? WIN_SCROLL_PAGE_UP : WIN_SCROLL_PAGE_DOWN;
      break;
    default: break;
  }
  if (send) {
    win_send(hwnd, &e);
    return;
  }
  // Keys outside this span are dropped here; those that produce characters arrive separately as
  // WM_CHAR.
  if (vk < pl::VK_PRIOR || vk > pl::VK_HELP) return;
  WinEvent k = win_event(FM_CTRL);
  k.car.car = static_cast<uint8_t>(vk);
  k.car.compte = pl::LOWORD(lp);
  k.car.etat = keys;
  win_send(hwnd, &k);
}

void document_mouse_move(pl::HWND hwnd, pl::LPARAM lp) {
  int16_t answer = 0;
  // Only the document with the focus is asked. When it isn't asked or answers 0, the arrow is set,
  // so a handler that chooses its own cursor must answer nonzero.
  if (pl::GetFocus() == hwnd) {
    WinEvent e = win_event(FM_MOUSE_MOVE);
    e.mouse.point = world_point(hwnd, lp);
    answer = win_send(hwnd, &e);
  }
  if (!answer) win_set_cursor(g_win.arrow);
}

void document_click(pl::HWND hwnd, pl::UINT msg, pl::LPARAM lp) {
  // While a text editor is open in the window, its text is flushed before the focus moves and
  // before the click is handled.
  if (pl::GetDlgItem(hwnd, WIN_EDITOR_ID)) {
    WinEvent flush = win_event(FM_FLUSH_TEXTE);
    win_send(hwnd, &flush);
  }
  pl::SetFocus(hwnd);
  WinEvent e = win_event(msg == pl::WM_LBUTTONDOWN ? FM_CLICK : FM_DOUBLECLICK);
  // Converted after the flush, so the point follows whatever scale and origin the port has by
  // then.
  e.click.point = world_point(hwnd, lp);
  e.click.etat = win_key_state();
  win_send(hwnd, &e);
}

// DESSIN controls: the dialog's handler draws them through the dialog's port.

void dessin_paint(pl::HWND hwnd) {
  pl::RECT update{};
  // The update rectangle must be read before ValidateRect empties it. Validating takes the place
  // of BeginPaint, since the drawing goes through the dialog's context, not the control's.
  pl::GetUpdateRect(hwnd, &update, 0);
  pl::ValidateRect(hwnd, nullptr);
  pl::HWND dialog = pl::GetParent(hwnd);
  MmHandle port = port_of(dialog);
  win_select_port_dc(port);
  pl::POINT corners[2] = {{update.left, update.top}, {update.right, update.bottom}};
  // The control's pixels become the dialog's, because the port measures from the dialog's client
  // corner.
  pl::MapWindowPoints(hwnd, dialog, corners, 2);
  pl::RECT area{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  // The port has no context if the system could not supply one.
  if (pl::HDC dc = gp_port_data(port)->dc)
    pl::FillRect(dc, &area, static_cast<pl::HBRUSH>(pl::GetStockObject(pl::WHITE_BRUSH)));
  GeoRect clip;
  gp_device_to_world_rect(port, area, &clip);
  geo_rect_normalise(&clip);
  // Keeps the handler's drawing within the part being repainted, so that it can't run over
  // neighbouring items of the same dialog.
  gp_set_clip_rect(port, &clip);
  // Each item starts from the default font, whatever was set on the port before.
  GpFontSpec font = gp_font_port_default;
  gp_set_font(port, &font);

  pl::RECT whole{};
  pl::GetClientRect(hwnd, &whole);
  // The far corner is the last pixel inside the control: one of 100 by 20 pixels gives (0, 0) and
  // (99, 19).
  pl::POINT c[2] = {{whole.left, whole.top}, {static_cast<int16_t>(whole.right - 1), static_cast<int16_t>(whole.bottom - 1)}};
  pl::MapWindowPoints(hwnd, dialog, c, 2);
  GeoRect rect;
  gp_device_to_world_rect(port, pl::RECT{c[0].x, c[0].y, c[1].x, c[1].y}, &rect);
  geo_rect_normalise(&rect);
  WinEvent e = win_event(FM_ITEM_DESSINE);
  e.item_dessine.item = static_cast<uint16_t>(pl::GetDlgCtrlID(hwnd));
  e.item_dessine.rect = rect;
  // The point is where text starts: at the left edge, raised from the bottom by the font's descent
  // so that descenders fit. The port's pen is moved there as well.
  e.item_dessine.point = GeoPoint{rect.x1, rect.y1 + font.descent};
  gp_move_to(port, rect.x1, rect.y1 + font.descent);
  win_send(dialog, &e);
  // The port serves the whole dialog, so the clip must not outlast this item.
  gp_set_clip_rect(port, nullptr);
}

// The event goes to the dialog, with the control's id to tell which item was hit; action is 1 for
// a double click and 0 for a single one.
void dessin_click(pl::HWND hwnd, pl::UINT msg) {
  WinEvent e = win_event(FM_DESSIN_ACTION);
  e.dessin_action.item = static_cast<uint16_t>(pl::GetDlgCtrlID(hwnd));
  e.dessin_action.action = msg == pl::WM_LBUTTONDBLCLK ? 1 : 0;
  e.dessin_action.etat = win_key_state();
  e.dessin_action.info = nullptr;
  win_send(pl::GetParent(hwnd), &e);
}

}  // namespace

// Unlike document_size, gives the size in screen units without a port's scale. Sizes sent before
// the window is registered are dropped.
void win_send_resized(pl::HWND window, pl::WPARAM kind, pl::LPARAM lp) {
  if ((kind != pl::SIZE_RESTORED && kind != pl::SIZE_MAXIMIZED) || !win_is_registered(window)) return;
  WinEvent e = win_event(FM_TAILLE);
  e.taille.taille = screen_size(lp);
  e.taille.etat = size_state(kind);
  win_send(window, &e);
}

pl::LRESULT DESKTOPWNDPROC(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp) {
  switch (msg) {
    case pl::WM_CREATE:
      frame_create(hwnd, reinterpret_cast<const pl::CREATESTRUCT*>(lp));
      return 0;
    case pl::WM_DESTROY:
      frame_destroy(hwnd);
      return 0;
    case pl::WM_SIZE:
      // The message still goes on to DefFrameProc, which fits the MDI client into the new area.
      win_send_resized(hwnd, wp, lp);
      break;
    case pl::WM_ACTIVATE:
      if (win_is_registered(hwnd)) frame_activate(wp, lp);
      break;
    case pl::WM_NCACTIVATE:
      // Keeps the frame's caption drawn as active when a click on a tool window takes the
      // activation away.
      if (!wp && floating_under_mouse()) wp = 1;
      break;
    case pl::WM_ACTIVATEAPP:
      // The dialog context is given back when the program loses the activation to another one.
      if (!wp) win_select_port_dc(0);
      break;
    case pl::WM_MOUSEACTIVATE:
      // A press on the frame's menu while a dialog is active: the dialog and its focus are noted
      // now, before the activation moves. frame_activate stays idle for as long as menu_dialog is
      // set.
      if (pl::LOWORD(lp) == pl::HTMENU) {
        pl::HWND active = pl::GetActiveWindow();
        WinRecord* r = win_rec_or_null(active);
        if (r && r->kind == WIN_KIND_DIALOG) {
          g_win.menu_dialog = active;
          g_win.menu_dialog_focus = pl::GetFocus();
        }
      }
      break;
    case pl::WM_CLOSE:
    case pl::WM_QUERYENDSESSION:
      // Returns without the default handling, which would destroy the frame on WM_CLOSE whatever
      // the handler decided.
      return frame_close();
    case pl::WM_COMMAND:
      win_forget_menu_dialog();
      // These ids belong to the MDI window list, and DefFrameProc brings the chosen document
      // forward.
      if (wp >= WIN_FIRST_MDI_CHILD) break;
      frame_command(wp, lp);
      break;
    case pl::WM_INITMENU:
      // Other menus, such as the system menu, raise no FM_INITMENU.
      if (wp == pl::GetMenu(hwnd)) frame_init_menu();
      break;
    case pl::WM_MENUSELECT:
      // The menu was closed, perhaps without a choice, in which case no WM_COMMAND would end the
      // dialog's special state.
      if (pl::LOWORD(lp) == pl::MENU_CLOSED && pl::HIWORD(lp) == 0) win_forget_menu_dialog();
      break;
    default:
      break;
  }
  return frame_default(hwnd, msg, wp, lp);
}

pl::LRESULT FENETREWNDPROC(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp) {
  switch (msg) {
    case pl::WM_CREATE:
      document_create(hwnd, reinterpret_cast<const pl::CREATESTRUCT*>(lp));
      return 0;
    case pl::WM_DESTROY:
      document_destroy(hwnd);
      return 0;
    case pl::WM_MOVE:
      // Moves during creation and closing are not reported; the default handling still sees them.
      if (win_is_registered(hwnd) && !(win_get_flags(hwnd) & WIN_FLAG_CLOSING)) {
        WinEvent e = win_event(FM_DEPLACER);
        win_send(hwnd, &e);
      }
      break;
    case pl::WM_SIZE:
      if (win_is_registered(hwnd)) document_size(hwnd, wp, lp);
      break;
    case pl::WM_ACTIVATE:
      // No activation event reaches a document that is half built or on its way out.
      if (!win_is_registered(hwnd) || (win_get_flags(hwnd) & WIN_FLAG_CLOSING)) return 0;
      if (wp != pl::WA_INACTIVE) {
        win_on_activate(hwnd);
      } else {
        WinEvent e = win_event(FM_DESACTIVER);
        win_send(hwnd, &e);
      }
      return 0;
    case pl::WM_MDIACTIVATE:
      // Switching documents counts as activation only while the frame is the active window.
      // Otherwise frame_activate tells the document once the frame becomes active.
      if (pl::GetActiveWindow() == g_win.frame && g_win.frame)
        pl::SendMessage(hwnd, pl::WM_ACTIVATE, wp ? pl::WA_ACTIVE : pl::WA_INACTIVE, 0);
      break;
    case pl::WM_PAINT:
      document_paint(hwnd);
      return 0;
    case pl::WM_CLOSE: {
      WinEvent e = win_event(FM_FERMER);
      // The window isn't destroyed here; closing is left to the FM_FERMER handler.
      win_send(hwnd, &e);
      return 0;
    }
    case pl::WM_CHAR: {
      WinEvent e = win_event(FM_CAR);
      e.car.car = static_cast<uint8_t>(wp);
      e.car.compte = pl::LOWORD(lp);
      e.car.etat = win_key_state();
      win_send(hwnd, &e);
      return 0;
    }
    case pl::WM_KEYDOWN:
      document_key(hwnd, wp, lp);
      return 0;
    case pl::WM_HSCROLL:
    case pl::WM_VSCROLL:
      document_scroll(hwnd, msg, wp, lp);
      return 0;
    case pl::WM_MOUSEMOVE:
      document_mouse_move(hwnd, lp);
      return 0;
    case pl::WM_LBUTTONDOWN:
    case pl::WM_LBUTTONDBLCLK:
      document_click(hwnd, msg, lp);
      return 0;
    default:
      break;
  }
  return pl::DefMDIChildProc(hwnd, msg, wp, lp);
}

pl::LRESULT PROCDESSIN(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp) {
  switch (msg) {
    case pl::WM_PAINT:
      dessin_paint(hwnd);
      return 0;
    case pl::WM_LBUTTONDOWN:
    case pl::WM_LBUTTONDBLCLK:
      dessin_click(hwnd, msg);
      return 0;
    default:
      return pl::DefWindowProc(hwnd, msg, wp, lp);
  }
}

// Each index must match the place of its window class in app_class_procs.
void win_install_class_procs() {
  app_class_procs[0] = DESKTOPWNDPROC;
  app_class_procs[1] = FENETREWNDPROC;
  app_class_procs[4] = PROCDESSIN;
  dlg_std_install_class_procs();
}
