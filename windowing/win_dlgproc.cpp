// The dialog procedure of every dialog and the procedures that subclass its
// controls: subclassed edits ask the handler about each typed or pasted
// character, owner-drawn lists get type-ahead and the start of a drag, and
// the in-place text editor ends on Enter.

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/arr.h"
#include "foundation/coll.h"
#include "platform/clip.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/font.h"
#include "platform/msg.h"
#include "platform/stock.h"
#include "windowing/dlg.h"
#include "windowing/rap.h"
#include "windowing/win_internal.h"

// Windows messages for a dialog enter at DLGWNDPROC, which turns them into events for the dialog's
// handler. WM_INITDIALOG runs init_dialog, which passes each control through ITEMPROC; that
// installs the edit and list procedures, and these ask the handler through the parent dialog and
// then pass on what they did not consume. The order of creation matters: map entry, port,
// controls, slots, then registration. Selection changes made by code raise g_win.changing, so that
// they are not reported as the user's. This hook receives an accepted list drag from start_drag;
// while it is null, the drag ends with the selection.
void (*dlg_list_drag_hook)(pl::HWND dialog, uint16_t id, const WinEvent* start) = nullptr;

namespace {

// The buffer holds one byte more for the terminator, so an eleventh character still fits and a
// twelfth is turned away by type_ahead.
constexpr uint16_t kTypeAheadMax = 11;
constexpr uint32_t kTypeAheadMs = 1000;
constexpr pl::UINT kTypeAheadTimer = 1;
constexpr int kEditLimit = 240;
constexpr int kMultiLineLimit = 32767;
constexpr pl::UINT kPlayPending = pl::WM_USER + 1;
constexpr int kRowIndent = 2;  // pixels between a list's border and its rows' text

// The type-ahead text, shared by every list.
char g_type_ahead[kTypeAheadMax + 1] = {};

MmHandle port_of(pl::HWND window) {
  MmHandle port;
  win_get_port(window, &port);
  return port;
}

pl::DWORD style_of(pl::HWND hwnd) { return static_cast<pl::DWORD>(pl::GetWindowLong(hwnd, pl::GWL_STYLE)); }

// Codes from 0x80 up count as characters, so accented letters are offered to the handler like any
// other.
bool is_control_char(uint8_t c) { return c < 0x20 || c == 0x7F; }

// Dialog creation.

void place_dialog(pl::HWND hwnd) {
  pl::RECT r{};
  pl::GetWindowRect(hwnd, &r);
  int w = pl::rect_width(r), h = pl::rect_height(r);
  pl::POINT p{0, 0};
  if (g_win.frame) {
    pl::RECT client{};
    pl::GetClientRect(g_win.frame, &client);
    p = pl::make_point((pl::rect_width(client) - w) / 2,
                       pl::GetSystemMetrics(pl::SM_CYCAPTION) + pl::GetSystemMetrics(pl::SM_CYFRAME));
    pl::ClientToScreen(g_win.frame, &p);
  }
  // The upper bound is applied first, so a dialog wider than the screen keeps its left edge
  // visible: with a screen of 640 and a width of 700 the bound is -60, and the outer max brings it
  // back to 0.
  int x = std::max(0, std::min<int>(p.x, pl::GetSystemMetrics(pl::SM_CXSCREEN) - w));
  int y = std::max(0, std::min<int>(p.y, pl::GetSystemMetrics(pl::SM_CYSCREEN) - h));
  pl::SetWindowPos(hwnd, 0, x, y, 0, 0, pl::SWP_NOSIZE | pl::SWP_NOZORDER | pl::SWP_NOACTIVATE);
}

// Runs on WM_INITDIALOG, where lp carries the handle of the record prepared for this dialog. A
// result of 0 tells the system that the focus is already settled, and 1 lets it focus the proposed
// control.
pl::BOOL init_dialog(pl::HWND hwnd, pl::WPARAM proposed, pl::LPARAM lp) {
  auto record = static_cast<MmHandle>(lp);
  // The map entry comes first, because win_rec, ITEMPROC and every send find the record through
  // it.
  win_enter_map(hwnd, record);
  MmHandle port;
  gp_open_port(&port, GP_PORT_WINDOW, hwnd);
  WinRecord* r = win_rec(hwnd);
  r->port = port;
  bool floating = r->kind == WIN_KIND_FLOATING;
  bool modal = r->kind == WIN_KIND_DIALOG && r->mode == WIN_DLG_MODAL;
  if (modal) g_win.modal_dialogs.push_back(hwnd);
  if (floating) {
    pl::HWND w = hwnd;
    arr_insert(g_win.floating_list, ARR_END, &w, 1);
    ++g_win.floating;
  }
  place_dialog(hwnd);
  for (int i = 0, n = pl::child_count(hwnd); i < n; ++i) ITEMPROC(pl::child_at(hwnd, i), hwnd);
  // Read only now, since ITEMPROC raises highest_id while it goes through the controls. An id of
  // 100 is accepted and 101 raises the error.
  uint16_t highest = win_rec(hwnd)->highest_id;
  if (highest > WIN_MAX_CONTROL_ID) err_raise(WIN_E_STATE);
  win_record_grow_slots(hwnd, highest);
  pl::SetWindowLongPtr(hwnd, pl::GWLP_WNDPROC, reinterpret_cast<pl::LONG_PTR>(DLGPALWNDPROC));
  // Registration sends FM_CREER, so it stands after the port, the control procedures and the
  // slots: the handler may use all of them in that event.
  win_register(hwnd);
  // Posted rather than called, so that playing resumes from the message queue after this procedure
  // has returned.
  if (rap_playing && modal) pl::PostMessage(hwnd, kPlayPending, 0, 0);
  pl::HWND focus = pl::GetFocus();
  // A floating window leaves the focus where it was, and a focus the handler set during FM_CREER
  // is kept.
  if ((focus && pl::IsChild(hwnd, focus)) || floating) return 0;
  // The focus is set here directly because the system's own way of focusing an edit also selects
  // its whole text, which the next key would replace in a multi-line edit.
  if (proposed && pl::window_class_name(proposed) == "Edit" && (style_of(proposed) & pl::ES_MULTILINE)) {
    pl::SetFocus(proposed);
    return 0;
  }
  return 1;
}

void destroy_dialog(pl::HWND hwnd) {
  // The handler gets FM_DETRUIRE here while the port is still open. The record stays in the map
  // after this call, so it can be read below.
  win_unregister(hwnd);
  WinRecord* r = win_rec(hwnd);
  if (r->kind == WIN_KIND_FLOATING) {
    win_list_remove(g_win.floating_list, hwnd);
    if (g_win.floating > 0) --g_win.floating;
  }
  MmHandle port = r->port;
  // The record and dc_owner let go of the port before it is closed, so neither still names it
  // afterwards; size_dialog takes a port of 0 as a reason to do nothing.
  r->port = 0;
  if (g_win.dc_owner == port) g_win.dc_owner = 0;
  gp_close_port(&port);
}

// Fits the port to the new client area, given in pixels in lp. A size message can come before
// init_dialog has entered the record or opened the port, and is then ignored.
void size_dialog(pl::HWND hwnd, pl::LPARAM lp) {
  WinRecord* r = win_rec_or_null(hwnd);
  if (!r || !r->port) return;
  MmHandle port = r->port;
  GraphicsPort* p = gp_port_data(port);
  p->device_width = gp_fixmul(pl::LOWORD(lp), gp_screen.hu_per_px_x);
  p->device_height = gp_fixmul(pl::HIWORD(lp), gp_screen.hu_per_px_y);
  // The window and viewport rectangles are the same, so drawing is neither scaled nor shifted when
  // the dialog changes size.
  GeoRect area{0, 0, p->device_width, p->device_height};
  gp_set_window_rect(port, area);
  gp_set_viewport_rect(port, area);
  gp_set_clip_rect(port, nullptr);
}

// For a plain dialog this reports the loss of activation to the handler, or does the activation
// bookkeeping. For a floating window it passes the change on to the active document and shows or
// hides the floating windows, except when the other window is the frame: moving between the frame
// and a palette changes nothing for them.
void activate_dialog(pl::HWND hwnd, pl::WPARAM state, pl::LPARAM lp) {
  if (g_win.menu_dialog) return;
  WinRecord* r = win_rec_or_null(hwnd);
  if (!r) return;
  bool active = state != pl::WA_INACTIVE;
  auto other = static_cast<pl::HWND>(pl::LOWORD(lp));
  if (r->kind == WIN_KIND_DIALOG) {
    if (!active) {
      WinEvent e = win_event(FM_DESACTIVER);
      win_send(hwnd, &e);
      return;
    }
    // The other window is missing or unregistered, so the activation did not come from one of the
    // program's own windows; the frame is then restacked next to the dialog, without being moved,
    // sized or activated.
    if ((!other || !win_is_registered(other)) && g_win.frame)
      pl::SetWindowPos(g_win.frame, pl::GetWindow(hwnd, pl::GW_HWNDPREV), 0, 0, 0, 0,
                       pl::SWP_NOMOVE | pl::SWP_NOSIZE | pl::SWP_NOACTIVATE);
    win_on_activate(hwnd);
    return;
  }
  if (r->kind == WIN_KIND_FLOATING && other != g_win.frame) {
    if (pl::HWND doc = win_active_document()) pl::SendMessage(doc, pl::WM_ACTIVATE, state, lp);
    win_show_floating(active);
  }
}

void send_action(pl::HWND hwnd, uint16_t action) {
  WinEvent e = win_event(FM_ACTION);
  e.action.action = action;
  win_send(hwnd, &e);
}

void dialog_command(pl::HWND hwnd, pl::WPARAM id, pl::LPARAM lp) {
  auto control = static_cast<pl::HWND>(pl::LOWORD(lp));
  pl::UINT note = pl::HIWORD(lp);
  // No control handle means that the command came from the keyboard. With Escape down, the button
  // found by ITEMPROC through its caption is used whatever its id, and a cancel_id of -1 makes the
  // key do nothing.
  if (!control) {
    if (pl::GetKeyState(pl::VK_ESCAPE) < 0) {
      int16_t cancel = win_rec(hwnd)->cancel_id;
      if (cancel != -1) send_action(hwnd, static_cast<uint16_t>(cancel));
      return;
    }
    control = pl::GetDlgItem(hwnd, id);
    if (!control) return;
    // A notification of 0 equals BN_CLICKED, so Enter on a default button with id 1 ends as
    // FM_ACTION 1, just like a mouse click. An edit or a list with that id matches no case below
    // and sends nothing.
    note = 0;
  }
  switch (win_control_class(control)) {
    case WIN_CLASS_BUTTON:
      if (note == pl::BN_CLICKED || note == pl::BN_DOUBLECLICKED) send_action(hwnd, id);
      break;
    case WIN_CLASS_EDIT:
      // Text set by code while g_win.changing is raised does not come back to the handler as
      // typing.
      if (note == pl::EN_CHANGE && !g_win.changing) send_action(hwnd, id);
      break;
    case WIN_CLASS_LISTBOX:
      if (g_win.changing) break;
      if (note == pl::LBN_SELCHANGE || note == pl::LBN_DBLCLK) {
        WinEvent e = win_event(note == pl::LBN_SELCHANGE ? FM_LISTE_SELECT : FM_LISTE_EXEC);
        e.liste.item = id;
        win_send(hwnd, &e);
      }
      break;
    default:
      break;
  }
}

// The focus rectangle, by inversion so that drawing it twice takes it away.
void invert_frame(pl::HDC dc, const pl::RECT& r) {
  // The side strips leave out the corners, because a pixel inverted twice would show no line
  // there. For a row from y 0 to 10, the top strip covers y 0, the bottom one y 9 and the sides y
  // 1 to 8.
  pl::RECT edges[4] = {pl::make_rect(r.left, r.top, r.right, r.top + 1),
                       pl::make_rect(r.left, r.bottom - 1, r.right, r.bottom),
                       pl::make_rect(r.left, r.top + 1, r.left + 1, r.bottom - 1),
                       pl::make_rect(r.right - 1, r.top + 1, r.right, r.bottom - 1)};
  for (const pl::RECT& e : edges) pl::InvertRect(dc, &e);
}

// Owner-drawn list rows, drawn by the handler through the dialog's port.
void draw_row(pl::HWND hwnd, const pl::DRAWITEMSTRUCT* di) {
  // An item number of 0xFFFF is the system's request to show the focus in an empty list, where
  // there is no row to draw.
  if (di->CtlType != pl::ODT_LISTBOX || di->itemID == 0xFFFF) return;
  pl::RECT list{};
  pl::GetClientRect(di->hwndItem, &list);
  // Rows cut by the list's top or bottom are left out: the drawing goes through the dialog's port
  // and is not confined to the list.
  if (di->rcItem.top < list.top || di->rcItem.bottom > list.bottom) return;
  // The row comes in the list's coordinates, while the port draws in the dialog's, so both corners
  // are mapped before anything is drawn.
  pl::POINT c[2] = {{di->rcItem.left, di->rcItem.top}, {di->rcItem.right, di->rcItem.bottom}};
  pl::MapWindowPoints(di->hwndItem, hwnd, c, 2);
  pl::RECT row{c[0].x, c[0].y, c[1].x, c[1].y};
  MmHandle port = port_of(hwnd);
  win_select_port_dc(port);
  pl::HDC dc = gp_port_data(port)->dc;
  if (!dc) return;
  // A full draw paints the background, lets the handler add the content and then applies the
  // selection and focus. The other actions only invert again, which relies on each state having
  // been inverted exactly once before.
  if (di->itemAction & pl::ODA_DRAWENTIRE) {
    pl::HBRUSH window = pl::CreateSolidBrush(pl::GetSysColor(pl::COLOR_WINDOW));
    pl::FillRect(dc, &row, window);
    pl::DeleteObject(window);
    GpFontSpec font = gp_font_port_default;
    gp_set_font(port, &font);
    GeoRect clip, rect;
    gp_device_to_world_rect(port, pl::RECT{row.left, row.top, static_cast<int16_t>(row.right - 1), row.bottom}, &clip);
    // The conversion to world coordinates can swap the edges; after normalising, y1 is the smaller
    // y, and the text's baseline stands one descent above it.
    geo_rect_normalise(&clip);
    gp_set_clip_rect(port, &clip);
    gp_device_to_world_rect(port, row, &rect);
    geo_rect_normalise(&rect);
    // The pen stands a little inside the row, so no text touches the list's border.
    GeoPoint pen{rect.x1 + gp_fixmul(kRowIndent, gp_screen.hu_per_px_x), rect.y1 + font.descent};
    gp_move_to(port, pen.x, pen.y);
    WinEvent e = win_event(FM_LISTE_DESSINE);
    e.liste_dessine.item = static_cast<uint16_t>(di->CtlID);
    e.liste_dessine.elem = di->itemID;
    e.liste_dessine.point = pen;
    e.liste_dessine.rect = rect;
    win_send(hwnd, &e);
    gp_set_clip_rect(port, nullptr);
    // The handler may have changed the port's DC during the send, so it is read again. The
    // inversion comes after the handler's drawing in order to cover the text as well.
    dc = gp_port_data(port)->dc;
    if (di->itemState & pl::ODS_SELECTED) pl::InvertRect(dc, &row);
    if (di->itemState & pl::ODS_FOCUS) invert_frame(dc, row);
    return;
  }
  if (di->itemAction & pl::ODA_SELECT) pl::InvertRect(dc, &row);
  if (di->itemAction & pl::ODA_FOCUS) invert_frame(dc, row);
}

pl::UINT default_row_height() {
  // The rounding to pixels could give 0 for a very small line height, so a row is at least one
  // pixel high.
  return static_cast<pl::UINT>(std::max(1, gp_fixmul(gp_font_port_default.line_height, gp_screen.px_per_hu_y)));
}

void measure_row(pl::HWND hwnd, pl::MEASUREITEMSTRUCT* mi) {
  // The system asks for the height while it creates the list, before init_dialog has entered the
  // record, so a missing record is normal here and gets the default height.
  WinRecord* r = win_rec_or_null(hwnd);
  mi->itemHeight = r && r->list_row_height > 0 ? static_cast<pl::UINT>(r->list_row_height) : default_row_height();
}

// Subclassed edits.

// Offers each character to the handler; false when one was refused.
bool offer_chars(pl::HWND edit, const std::string& text) {
  pl::HWND dialog = pl::GetParent(edit);
  for (char ch : text) {
    auto c = static_cast<uint8_t>(ch);
    if (is_control_char(c)) continue;
    WinEvent e = win_event(FM_VALIDCAR);
    e.validcar.item = static_cast<uint16_t>(pl::GetDlgCtrlID(edit));
    e.validcar.car = c;
    e.validcar.compte = 1;
    e.validcar.etat = 0;
    if (win_send(dialog, &e)) return false;
  }
  return true;
}

// Owner-drawn lists.

void clear_type_ahead(pl::HWND list) {
  // The timer is started only after a character has been stored, so an empty text needs no call.
  if (!g_type_ahead[0]) return;
  g_type_ahead[0] = 0;
  pl::KillTimer(list, kTypeAheadTimer);
}

// Adds the character and hands the whole text so far to the handler, which looks for the row:
// typing b and then r sends "b" and "br". The handler's answer is not used. False means that the
// text is full, and the caller then leaves the key to the list.
bool type_ahead(pl::HWND list, uint8_t c) {
  size_t n = std::strlen(g_type_ahead);
  if (n >= kTypeAheadMax) return false;
  g_type_ahead[n] = static_cast<char>(c);
  g_type_ahead[n + 1] = 0;
  WinEvent e = win_event(FM_LISTE_MATCH);
  e.liste_match.item = static_cast<uint16_t>(pl::GetDlgCtrlID(list));
  e.liste_match.string = g_type_ahead;
  win_send(pl::GetParent(list), &e);
  // Setting a timer with the same id restarts it, so the text is forgotten one second after the
  // last character, not after the first.
  pl::SetTimer(list, kTypeAheadTimer, kTypeAheadMs, nullptr);
  return true;
}

// The row of a list under a point of its client area, -1 when none.
int32_t row_under(pl::HWND list, pl::LPARAM lp) {
  pl::POINT p = pl::lparam_point(lp);
  pl::RECT client{};
  pl::GetClientRect(list, &client);
  if (!pl::rect_contains(client, p)) return -1;
  auto height = static_cast<int>(pl::SendMessage(list, pl::LB_GETITEMHEIGHT, 0, 0));
  if (height <= 0) return -1;
  auto count = static_cast<int>(pl::SendMessage(list, pl::LB_GETCOUNT, 0, 0));
  // With rows 16 pixels high, y 40 and row 5 at the top, this gives 2 + 5 = 7. All rows are taken
  // to be as high as row 0. The check below rejects the empty space under the last row.
  int row = p.y / height + static_cast<int>(pl::SendMessage(list, pl::LB_GETTOPINDEX, 0, 0));
  return row >= 0 && row < count ? row : -1;
}

// The one selected row of a list, -1 when none or several are selected.
int32_t sole_selected_row(pl::HWND list) {
  bool multiple = style_of(list) & (pl::LBS_MULTIPLESEL | pl::LBS_EXTENDEDSEL);
  if (!multiple) return static_cast<int32_t>(pl::SendMessage(list, pl::LB_GETCURSEL, 0, 0));
  // The count is checked first because the call below has room for a single row number.
  if (pl::SendMessage(list, pl::LB_GETSELCOUNT, 0, 0) != 1) return -1;
  int16_t row = -1;
  pl::SendMessage(list, pl::LB_GETSELITEMS, 1, reinterpret_cast<pl::LPARAM>(&row));
  return row;
}

// A click on the row that is already the only one selected changes no
// selection, yet the user chose that row: the dialog hears of it as of a
// selection, so a page whose fields were emptied shows the row again.
void reselected(pl::HWND list) {
  // A list without LBS_NOTIFY does not report its selections to the dialog, so a repeated one is
  // not reported either.
  if (!(style_of(list) & pl::LBS_NOTIFY) || g_win.changing) return;
  WinEvent e = win_event(FM_LISTE_SELECT);
  e.liste.item = static_cast<uint16_t>(pl::GetDlgCtrlID(list));
  win_send(pl::GetParent(list), &e);
}

// The list a left press went down in, and where, while the button is down.
struct LeftPress {
  pl::HWND list = 0;
  pl::LPARAM at = 0;
};
LeftPress g_left_press;

// A right click on a row may start a drag of it (or of the selection); a
// left press on a row carried out of the list starts only a drag onto a
// document window (out_only), as a user drags an item out of a list.
bool start_drag(pl::HWND list, pl::LPARAM lp, bool out_only = false) {
  // Asks the handler whether the row may be dragged, sets the list's selection to match its answer
  // and calls the hook. The handler may change the event's fields, so they are read back from the
  // event after the send. False means that no drag began and the caller goes on with the message.
  int32_t row = row_under(list, lp);
  if (row < 0) return false;
  auto count = static_cast<int>(pl::SendMessage(list, pl::LB_GETCOUNT, 0, 0));
  pl::HWND dialog = pl::GetParent(list);
  auto id = static_cast<uint16_t>(pl::GetDlgCtrlID(list));
  WinEvent e = win_event(FM_LISTE_DEPL_DEBUT);
  e.liste_depl_debut.item = id;
  e.liste_depl_debut.elem = static_cast<uint32_t>(row);
  e.liste_depl_debut.nb_elem = 1;
  e.liste_depl_debut.desktop = 0;
  e.liste_depl_debut.etat = 2;
  e.liste_depl_debut.min = 0;
  // The highest row number; row_under has found a row, so count is at least 1 here.
  e.liste_depl_debut.max = static_cast<uint32_t>(count - 1);
  // For a press carried out of the list, the handler must also have set desktop, otherwise the
  // list keeps the mouse and goes on with its own selection.
  if (!win_send(dialog, &e) || (out_only && !e.liste_depl_debut.desktop)) return false;
  // The list's own tracking of the press ends here: the drag takes the mouse.
  if (out_only) pl::CallWindowProc(g_win.listbox_proc, list, pl::WM_LBUTTONUP, 0, lp);
  if (win_is_floating(dialog) && g_win.frame) pl::SetActiveWindow(g_win.frame);
  bool multiple = style_of(list) & (pl::LBS_MULTIPLESEL | pl::LBS_EXTENDEDSEL);
  // Raised around the messages below so that dialog_command ignores any selection notice they
  // cause; it must be lowered again on every path.
  ++g_win.changing;
  if (e.liste_depl_debut.desktop) {
    bool selected = pl::SendMessage(list, pl::LB_GETSEL, static_cast<pl::WPARAM>(row), 0) > 0;
    // A row that belongs to a multiple selection drags the whole selection, so nb_elem becomes its
    // count and the selection stays. Any other row is first made the only one selected.
    if (selected && multiple) {
      e.liste_depl_debut.nb_elem = static_cast<uint32_t>(pl::SendMessage(list, pl::LB_GETSELCOUNT, 0, 0));
    } else if (multiple) {
      pl::SendMessage(list, pl::LB_SETSEL, 0, -1);
      pl::SendMessage(list, pl::LB_SETSEL, 1, row);
    } else {
      pl::SendMessage(list, pl::LB_SETCURSEL, static_cast<pl::WPARAM>(row), 0);
    }
  } else if (multiple) {
    pl::SendMessage(list, pl::LB_SETSEL, 0, -1);
    // Without desktop the handler chooses the range: elem 4 and nb_elem 3 select rows 4 to 6.
    uint32_t last = e.liste_depl_debut.elem + e.liste_depl_debut.nb_elem - 1;
    pl::SendMessage(list, pl::LB_SELITEMRANGE, 1, pl::MAKELPARAM(static_cast<int>(e.liste_depl_debut.elem),
                                                                  static_cast<int>(last)));
  } else {
    pl::SendMessage(list, pl::LB_SETCURSEL, static_cast<pl::WPARAM>(e.liste_depl_debut.elem), 0);
  }
  --g_win.changing;
  pl::InvalidateRect(list, nullptr, 1);
  // Painted at once, so that the new selection is visible before the hook starts. The event passed
  // to the hook is a local one and ends with this call.
  pl::UpdateWindow(list);
  if (dlg_list_drag_hook) dlg_list_drag_hook(dialog, id, &e);
  return true;
}

// The in-place editor's border: a white band of the frame's width inside a
// black line, and a second black line 2 pixels further in.
void draw_editor_border(pl::HWND hwnd) {
  pl::HDC dc = pl::GetWindowDC(hwnd);
  pl::RECT r{};
  pl::GetWindowRect(hwnd, &r);
  // A window DC has its origin at the window's top left corner, so the screen rectangle is moved
  // to 0, 0 and keeps only its size.
  r = pl::make_rect(0, 0, pl::rect_width(r), pl::rect_height(r));
  int bx = pl::GetSystemMetrics(pl::SM_CXFRAME), by = pl::GetSystemMetrics(pl::SM_CYFRAME);
  auto white = static_cast<pl::HBRUSH>(pl::GetStockObject(pl::WHITE_BRUSH));
  auto black = static_cast<pl::HBRUSH>(pl::GetStockObject(pl::BLACK_BRUSH));
  pl::RECT bands[4] = {pl::make_rect(r.left, r.top, r.right, r.top + by),
                       pl::make_rect(r.left, r.bottom - by, r.right, r.bottom),
                       pl::make_rect(r.left, r.top, r.left + bx, r.bottom),
                       pl::make_rect(r.right - bx, r.top, r.right, r.bottom)};
  for (const pl::RECT& b : bands) pl::FillRect(dc, &b, white);
  pl::FrameRect(dc, &r, black);
  pl::RECT inner = pl::make_rect(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2);
  pl::FrameRect(dc, &inner, black);
  pl::ReleaseDC(hwnd, dc);
}

}  // namespace

// A result of 1 means the message is dealt with, and 0 leaves it to the system's dialog handling,
// as for WM_ACTIVATE, which still needs its default work. Most cases test the registration first,
// because controls send messages while the dialog is still being built.
pl::BOOL DLGWNDPROC(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp) {
  switch (msg) {
    case pl::WM_INITDIALOG:
      return init_dialog(hwnd, wp, lp);
    case pl::WM_DESTROY:
      if (win_is_registered(hwnd)) destroy_dialog(hwnd);
      return 1;
    case pl::WM_SIZE:
      // The port first, so that a handler that lays its controls out measures the new size.
      size_dialog(hwnd, lp);
      win_send_resized(hwnd, wp, lp);
      return 1;
    case pl::WM_ACTIVATE:
      activate_dialog(hwnd, wp, lp);
      return 0;
    case pl::WM_CLOSE: {
      if (!win_is_registered(hwnd)) return 1;
      WinEvent e = win_event(FM_FERMER);
      // Closing only asks: the dialog stays open unless the handler closes it in answer to this
      // event.
      win_send(hwnd, &e);
      return 1;
    }
    case pl::WM_COMMAND:
      if (win_is_registered(hwnd)) dialog_command(hwnd, wp, lp);
      return 1;
    case pl::WM_DRAWITEM:
      if (win_is_registered(hwnd)) draw_row(hwnd, reinterpret_cast<const pl::DRAWITEMSTRUCT*>(lp));
      return 1;
    case pl::WM_MEASUREITEM:
      measure_row(hwnd, reinterpret_cast<pl::MEASUREITEMSTRUCT*>(lp));
      return 1;
    case kPlayPending:
      // Tested again because playing may have ended between the posting and the arrival of the
      // message.
      if (rap_playing) rap_play_pending_statements();
      return 0;
    default:
      return 0;
  }
}

// Prepares one control of the dialog: it counts the id towards the slots, notes the Cancel button
// and installs the procedure that fits the control's class. The dialog's record must already be in
// the map.
pl::BOOL ITEMPROC(pl::HWND control, pl::HWND dialog) {
  WinRecord* r = win_rec(dialog);
  // Labels without an id carry -1, which counts for no slot.
  auto id = static_cast<int16_t>(pl::GetDlgCtrlID(control));
  if (id > 0 && static_cast<uint16_t>(id) > r->highest_id) r->highest_id = static_cast<uint16_t>(id);
  pl::DWORD style = style_of(control);
  switch (win_control_class(control)) {
    case WIN_CLASS_BUTTON: {
      pl::DWORD kind = style & pl::BS_TYPEMASK;
      if (kind != pl::BS_PUSHBUTTON && kind != pl::BS_DEFPUSHBUTTON) break;
      char caption[WIN_CANCEL_CAPTION_MAX + 1];
      pl::GetWindowText(control, caption, sizeof caption);
      coll_upper(caption);
      // Both captions are compared in upper case and within 15 characters. If several push buttons
      // match, the last one is used for Escape.
      if (std::strcmp(caption, g_win.cancel_caption) == 0) win_rec(dialog)->cancel_id = static_cast<int16_t>(id);
      break;
    }
    case WIN_CLASS_EDIT:
      pl::SetWindowLongPtr(control, pl::GWLP_WNDPROC, reinterpret_cast<pl::LONG_PTR>(EDITWNDPROC));
      if (style & pl::ES_MULTILINE) {
        pl::LOGFONT lf;
        gp_font_spec_to_logfont(gp_font_comments, 0, gp_screen.px_per_hu_y, &lf);
        // Every multi-line edit owns its font, and EDITWNDPROC deletes it on WM_DESTROY.
        pl::HFONT font = pl::CreateFontIndirect(&lf);
        pl::SendMessage(control, pl::WM_SETFONT, font, 0);
        pl::SendMessage(control, pl::EM_LIMITTEXT, static_cast<pl::WPARAM>(kMultiLineLimit), 0);
      } else {
        pl::SendMessage(control, pl::EM_LIMITTEXT, kEditLimit, 0);
      }
      break;
    case WIN_CLASS_LISTBOX:
      // Lists without owner drawing keep the system's procedure, and so have neither type-ahead
      // nor drags.
      if (style & pl::LBS_OWNERDRAWFIXED)
        pl::SetWindowLongPtr(control, pl::GWLP_WNDPROC, reinterpret_cast<pl::LONG_PTR>(LISTBOXWNDPROC));
      break;
    default:
      break;
  }
  return 1;
}

pl::LRESULT EDITWNDPROC(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp) {
  switch (msg) {
    case pl::WM_CHAR:
      // Control characters such as Backspace go straight to the edit; the handler is asked only
      // about text.
      if (!is_control_char(static_cast<uint8_t>(wp)) && !offer_chars(hwnd, std::string(1, static_cast<char>(wp))))
        return 0;
      break;
    case pl::WM_KEYDOWN:
      // Shift+Insert is a paste by keyboard, so it falls through to the same check. A negative key
      // state means that the key is down.
      if (wp != pl::VK_INSERT || pl::GetKeyState(pl::VK_SHIFT) >= 0) break;
      [[fallthrough]];
    case pl::WM_PASTE:
      if (!offer_chars(hwnd, pl::clipboard_text())) return 0;
      break;
    case pl::WM_DESTROY:
      if (style_of(hwnd) & pl::ES_MULTILINE) {
        // The font is fetched before the edit is torn down and deleted only after, when the edit
        // no longer uses it. Whatever font the edit holds at that moment is deleted, so it must
        // not be given a shared one.
        auto font = static_cast<pl::HFONT>(pl::SendMessage(hwnd, pl::WM_GETFONT, 0, 0));
        pl::LRESULT r = pl::CallWindowProc(g_win.edit_proc, hwnd, msg, wp, lp);
        if (font) pl::DeleteObject(font);
        return r;
      }
      break;
    default:
      break;
  }
  return pl::CallWindowProc(g_win.edit_proc, hwnd, msg, wp, lp);
}

pl::LRESULT LISTBOXWNDPROC(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp) {
  switch (msg) {
    case pl::WM_CHAR:
      // The space key is left to the list, which uses it for selecting, and nothing is searched
      // while the mouse is captured.
      if (wp > ' ' && !pl::GetCapture() && type_ahead(hwnd, static_cast<uint8_t>(wp))) return 0;
      break;
    case pl::WM_TIMER:
      // Other timers, such as the list's own, pass through to the system's procedure.
      if (wp == kTypeAheadTimer && g_type_ahead[0]) {
        clear_type_ahead(hwnd);
        return 0;
      }
      break;
    case pl::WM_KILLFOCUS:
      clear_type_ahead(hwnd);
      break;
    case pl::WM_LBUTTONDOWN: {
      clear_type_ahead(hwnd);
      g_left_press = {hwnd, lp};
      // The selection is compared before and after the list's own handling. If row 3 was selected
      // and is clicked again, reselected reports it; a click on row 5 changes the selection, and
      // the list sends its own notice, so nothing is reported twice.
      int32_t was = sole_selected_row(hwnd);
      pl::LRESULT r = pl::CallWindowProc(g_win.listbox_proc, hwnd, msg, wp, lp);
      if (was >= 0 && was == row_under(hwnd, lp) && sole_selected_row(hwnd) == was) reselected(hwnd);
      return r;
    }
    case pl::WM_RBUTTONDOWN:
      clear_type_ahead(hwnd);
      if (start_drag(hwnd, lp)) return 0;
      break;
    case pl::WM_MOUSEMOVE:
      if (g_left_press.list == hwnd && (wp & pl::MK_LBUTTON)) {
        pl::RECT client{};
        pl::GetClientRect(hwnd, &client);
        if (!pl::rect_contains(client, pl::lparam_point(lp))) {
          pl::LPARAM press = g_left_press.at;
          // Cleared before the drag is tried, so that one press asks the handler only once, even
          // if it refuses. The point of the press is passed on, since the pointer is now outside
          // the list and would hit no row.
          g_left_press = {};
          if (start_drag(hwnd, press, true)) return 0;
        }
      }
      break;
    case pl::WM_LBUTTONUP:
      g_left_press = {};
      break;
    default:
      break;
  }
  return pl::CallWindowProc(g_win.listbox_proc, hwnd, msg, wp, lp);
}

pl::LRESULT DLGPALWNDPROC(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp) {
  // A wp of 1 makes the system draw the caption as active, so floating windows keep that look
  // while another window is active, as do dialogs while menu_dialog is set.
  if (msg == pl::WM_NCACTIVATE && (g_win.menu_dialog || win_is_floating(hwnd))) wp = 1;
  return pl::CallWindowProc(g_win.dialog_proc, hwnd, msg, wp, lp);
}

pl::LRESULT TEXTEPROC(pl::HWND hwnd, pl::UINT msg, pl::WPARAM wp, pl::LPARAM lp) {
  // Ctrl+Enter is let through to the editor. The handler may destroy the editor during the send,
  // so hwnd is not used after it.
  if (msg == pl::WM_KEYDOWN && wp == pl::VK_RETURN && pl::GetKeyState(pl::VK_CONTROL) >= 0) {
    WinEvent e = win_event(FM_FLUSH_TEXTE);
    win_send(pl::GetParent(hwnd), &e);
    return 0;
  }
  pl::LRESULT r = pl::CallWindowProc(g_win.edit_proc, hwnd, msg, wp, lp);
  // Drawn after the edit's own painting, so that the border lies on top of it.
  if (msg == pl::WM_PAINT) draw_editor_border(hwnd);
  return r;
}
