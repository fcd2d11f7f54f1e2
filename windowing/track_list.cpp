// The right-button drag of list rows: reordering them inside the list, or
// dropping them onto a document window.

#include <algorithm>
#include <cstring>

#include "platform/ctl.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/msg.h"
#include "platform/stock.h"
#include "platform/win.h"
#include "windowing/dlg.h"
#include "windowing/track.h"
#include "windowing/win_internal.h"

namespace {

constexpr int kBarHeight = 2;
constexpr int kDoubleOffset = 4;  // the second outline of several rows

// What the drag holds, given back however it ends.
struct DragScope {
  pl::HWND list;
  pl::HDC dc;
  bool screen;
  // Dragging to the desktop draws on the screen's DC, as the outline leaves the list; reordering
  // draws in the list's client coordinates.
  DragScope(pl::HWND l, bool on_screen) : list(l), dc(pl::GetDC(on_screen ? 0 : l)), screen(on_screen) {
    pl::SetCapture(list);
  }
  ~DragScope() {
    pl::KillTimer(list, WIN_TRACK_TIMER);
    win_set_cursor(g_win.arrow);
    if (pl::GetCapture() == list) pl::ReleaseCapture();
    // The DC must be released with the same window it was obtained for, hence the stored flag.
    if (dc) pl::ReleaseDC(screen ? 0 : list, dc);
  }
  DragScope(const DragScope&) = delete;
  DragScope& operator=(const DragScope&) = delete;
};

// A one-pixel frame drawn by inversion; drawing it again takes it away.
void invert_frame(pl::HDC dc, const pl::RECT& r) {
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  // Each pixel must be inverted exactly once, or it would turn back. The sides therefore leave out
  // the corners: a frame 10 by 5 has two rows of 10 and two sides of 3. A single row or column is
  // drawn once.
  pl::PatBlt(dc, r.left, r.top, w, 1, pl::DSTINVERT);
  if (h > 1) pl::PatBlt(dc, r.left, r.bottom - 1, w, 1, pl::DSTINVERT);
  if (h > 2) {
    pl::PatBlt(dc, r.left, r.top + 1, 1, h - 2, pl::DSTINVERT);
    if (w > 1) pl::PatBlt(dc, r.right - 1, r.top + 1, 1, h - 2, pl::DSTINVERT);
  }
}

struct Drag {
  pl::HWND list;
  pl::HWND dialog;
  FmListeDeplDebutParams start;
  DragScope* scope;
  int row_height = 1;
  pl::RECT client{};
  pl::RECT row_rect{};     // the first dragged row, screen coordinates, centred on (0, 0)
  bool outline = false;    // an outline is on the screen
  // Must stay unchanged while outline is true, since erasing repeats the same drawing at this
  // place.
  pl::RECT drawn{};        // where: the row outline, or the bar
  pl::POINT pointer{};     // the last position, list client coordinates
  int direction = 0;       // auto-scroll: -1 up, +1 down
  bool accepted = false;   // the last position was accepted
  uint32_t destination = 0;
  bool cancelled = false;

  void draw() {
    if (start.desktop) {
      invert_frame(scope->dc, drawn);
      // Several rows show as two frames, the second 4 pixels right and down.
      if (start.nb_elem > 1) {
        pl::RECT second = drawn;
        pl::OffsetRect(&second, kDoubleOffset, kDoubleOffset);
        invert_frame(scope->dc, second);
      }
    } else {
      pl::PatBlt(scope->dc, drawn.left, drawn.top, drawn.right - drawn.left, drawn.bottom - drawn.top, pl::DSTINVERT);
    }
  }
  void erase() {
    if (outline) draw();
    outline = false;
  }

  int top() const { return static_cast<int>(pl::SendMessage(list, pl::LB_GETTOPINDEX, 0, 0)); }
  int count() const { return static_cast<int>(pl::SendMessage(list, pl::LB_GETCOUNT, 0, 0)); }

  // The row boundary nearest the pointer, proposed to the dialog.
  void propose() {
    accepted = false;
    if (pointer.y >= client.bottom) return;
    // Adding half a row rounds to the nearest boundary. With rows of 16, y = 25 and top row 3, (25
    // + 8) / 16 = 2 and row is 5, the boundary above row 5.
    int row = (pointer.y + row_height / 2) / row_height + top();
    auto elem = static_cast<int64_t>(start.elem), n = static_cast<int64_t>(start.nb_elem);
    // max + 1 is allowed because it is the boundary below row max.
    if (row < static_cast<int64_t>(start.min) || row > static_cast<int64_t>(start.max) + 1) return;
    // The block's own boundaries would move nothing. With elem 4 and n 2, rows 4, 5 and 6 are
    // refused, while 3 and 7 pass.
    if (!(row - elem > n || row < elem)) return;
    // The destination is the index once the dragged rows are taken out: below the block, boundary
    // 9 with n 2 gives 7; above it, the boundary is the index itself.
    uint32_t a = static_cast<uint32_t>(row <= elem ? row : row - n);
    WinEvent e = win_event(FM_LISTE_DEPL_VALIDE);
    e.liste_depl.item = start.item;
    e.liste_depl.elem = start.elem;
    e.liste_depl.a = a;
    // The dialog accepts with 0; any other answer refuses the place.
    if (win_send(dialog, &e) != 0) return;
    accepted = true;
    destination = a;
    // The bar straddles the boundary: for the second one at row height 16 it covers pixels 31 and
    // 32. The limits keep it whole at the top and bottom of the list.
    int y = (row - top()) * row_height - 1;
    if (y < 0) y = 0;
    if (y > client.bottom - kBarHeight) y = client.bottom - kBarHeight;
    drawn = pl::make_rect(0, y, client.right, y + kBarHeight);
  }

  void follow() {
    pl::POINT screen = pointer;
    pl::ClientToScreen(list, &screen);
    drawn = row_rect;
    pl::OffsetRect(&drawn, screen.x, screen.y);
  }

  void steer() {
    int d = pointer.y < 0 ? -1 : pointer.y >= client.bottom ? 1 : 0;
    // The timer is set only when the direction changes; setting it on every move would restart the
    // period and delay the ticks.
    if (d && d != direction) pl::SetTimer(list, WIN_TRACK_TIMER, WIN_LIST_DRAG_MS, nullptr);
    if (!d && direction) pl::KillTimer(list, WIN_TRACK_TIMER);
    direction = d;
  }

  // A button up or a move; true ends the drag.
  bool mouse(const pl::MSG& msg) {
    // The old outline goes first, because the next step overwrites drawn, which erasing needs.
    erase();
    pointer = pl::lparam_point(msg.lParam);
    if (start.desktop) follow();
    else propose();
    // The release position has been evaluated too, so finish uses the final place; nothing is
    // drawn again.
    if (msg.message != pl::WM_MOUSEMOVE) return true;
    steer();
    if (!start.desktop) win_set_cursor(accepted ? g_win.arrow : g_win.no_drop);
    if (start.desktop || accepted) {
      draw();
      outline = true;
    }
    return false;
  }

  void tick() {
    // Only whole rows count. A client height of 100 with rows of 16 shows 6, so a list of 20 stops
    // at top row 14.
    int t = top(), visible = client.bottom / row_height;
    if (direction < 0 && t > 0) --t;
    else if (direction > 0 && visible < count() - t) ++t;
    else return;
    // Scrolling would carry inverted pixels along, so the outline is removed first and the list
    // painted at once. The next mouse move draws it again.
    erase();
    pl::SendMessage(list, pl::LB_SETTOPINDEX, static_cast<pl::WPARAM>(t), 0);
    pl::UpdateWindow(list);
  }

  void run() {
    for (;;) {
      pl::MSG msg;
      if (!pl::GetMessage(&msg, 0, 0, 0)) {
        // WM_QUIT is passed on to the outer loop and counts as a cancel here.
        pl::PostQuitMessage(static_cast<int>(msg.wParam));
        cancelled = true;
        return;
      }
      switch (msg.message) {
        case pl::WM_LBUTTONUP:
        case pl::WM_RBUTTONUP:
        case pl::WM_MOUSEMOVE:
          if (mouse(msg)) return;
          continue;
        case pl::WM_TIMER:
          if (msg.hwnd == list && msg.wParam == WIN_TRACK_TIMER) {
            tick();
            continue;
          }
          break;
        case pl::WM_KEYDOWN:
          if (msg.wParam == pl::VK_ESCAPE) {
            cancelled = true;
            return;
          }
          continue;
        default:
          // Other keys and mouse messages, such as a further button press, are dropped so that
          // they start nothing during the drag.
          if ((msg.message >= pl::WM_KEYFIRST && msg.message <= pl::WM_KEYLAST) ||
              (msg.message >= pl::WM_MOUSEFIRST && msg.message <= pl::WM_MOUSELAST))
            continue;
          break;
      }
      pl::DispatchMessage(&msg);
    }
  }

  // The document window under a screen point, when the point is in its client area.
  static pl::HWND document_at(pl::POINT screen) {
    for (pl::HWND w = pl::WindowFromPoint(screen); w; w = pl::GetParent(w)) {
      // The climb stops at the direct child of the MDI client. The second test matters when there
      // is no MDI client: a top-level window's null parent would otherwise match.
      if (pl::GetParent(w) != win_mdi_client() || !win_mdi_client()) continue;
      pl::POINT p = screen;
      pl::ScreenToClient(w, &p);
      pl::RECT r;
      pl::GetClientRect(w, &r);
      // A point on the title bar or border gives no document.
      return pl::PtInRect(&r, p) ? w : 0;
    }
    return 0;
  }

  int16_t finish() {
    if (start.desktop) {
      if (cancelled) return 0;
      pl::POINT screen = pointer;
      pl::ClientToScreen(list, &screen);
      pl::HWND doc = document_at(screen);
      // No document under the pointer means no event at all, and the answer is 0.
      if (!doc || !win_exists(doc)) return 0;
      pl::POINT p = screen;
      pl::ScreenToClient(doc, &p);
      MmHandle port;
      win_get_port(doc, &port);
      GeoPoint world;
      gp_device_to_world_point(port, p, &world);
      WinEvent e = win_event(FM_LISTE_DEPL_FIN);
      e.liste_depl.item = start.item;
      e.liste_depl.elem = start.elem;
      e.liste_depl.hf = doc;
      std::memcpy(&e.liste_depl.pt, &world, sizeof world);
      return win_send(dialog, &e);
    }
    // In a reorder without a valid place the dialog gets a selection event instead of the final
    // one.
    if (cancelled || !accepted) {
      WinEvent e = win_event(FM_LISTE_SELECT);
      e.liste.item = start.item;
      return win_send(dialog, &e);
    }
    WinEvent e = win_event(FM_LISTE_DEPL_FIN);
    e.liste_depl.item = start.item;
    e.liste_depl.elem = start.elem;
    // The same index the dialog accepted in propose.
    e.liste_depl.a = destination;
    return win_send(dialog, &e);
  }
};

}  // namespace

int16_t dlg_list_drag(pl::HWND list, const WinEvent* start) {
  Drag drag{list, pl::GetParent(list), {}, nullptr};
  std::memcpy(&drag.start, &start->liste_depl_debut, sizeof drag.start);
  {
    DragScope scope(list, drag.start.desktop != 0);
    drag.scope = &scope;
    pl::GetClientRect(list, &drag.client);
    // At least 1, since propose and tick divide by it and the list box answers a negative value on
    // failure.
    drag.row_height = std::max<int>(1, static_cast<int>(pl::SendMessage(list, pl::LB_GETITEMHEIGHT, 0, 0)));
    if (drag.start.desktop) {
      pl::RECT r;
      pl::SendMessage(list, pl::LB_GETITEMRECT, drag.start.elem, reinterpret_cast<pl::LPARAM>(&r));
      int w = r.right - r.left, h = r.bottom - r.top;
      // The rectangle is centred on the origin, so follow need only add the pointer's position.
      // Taking w - w / 2 keeps odd sizes whole: 101 gives -50 to 51.
      drag.row_rect = pl::make_rect(-w / 2, -h / 2, w - w / 2, h - h / 2);
    } else {
      win_set_cursor(g_win.no_drop);
    }
    drag.run();
    // Escape can leave an outline drawn; it must go while the scope still holds the DC.
    drag.erase();
  }
  // The final event is sent after the scope has ended, so the dialog's handler runs with the
  // capture, timer and DC given back.
  return drag.finish();
}
