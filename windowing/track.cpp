// The mouse tracking loop and its auto-scroll.

#include "windowing/track.h"

#include <cstdlib>

#include "platform/input.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "windowing/rap.h"
#include "windowing/win_internal.h"

namespace {

// What the loop holds, given back however it ends.
struct TrackScope {
  pl::HWND window;
  // Copied at the start, so that enter and leave stay paired even if rap_recording changes while
  // the loop runs.
  bool recording;
  bool scrolling = false;
  TrackScope(pl::HWND w, bool r) : window(w), recording(r) {
    if (recording) rap_journal_modal_enter();
    pl::SetCapture(window);
  }
  ~TrackScope() {
    if (scrolling) pl::KillTimer(window, WIN_TRACK_TIMER);
    // The capture may have passed to another window meanwhile; it is released only if this window
    // still has it.
    if (pl::GetCapture() == window) pl::ReleaseCapture();
    if (recording) rap_journal_modal_leave();
  }
  TrackScope(const TrackScope&) = delete;
  TrackScope& operator=(const TrackScope&) = delete;
};

struct Loop {
  pl::HWND window;
  WinTracker tracker;
  void* data;
  GeoPoint* point;
  MmHandle port;
  bool frame;
  TrackScope* scope;
  uint16_t buttons = WIN_TRACK_DOWN;
  uint16_t edges = 0;
  pl::RECT held_paint{};  // the painting that waits while the window scrolls by itself
  bool paint_held = false;

  // Without a tracker the answer is 0, which lets the loop start.
  int16_t call(uint16_t phase) { return tracker ? win_call_tracker(tracker, phase, data, point) : 0; }

  void reset_totals() { g_win.scrolled_x = g_win.scrolled_y = 0; }

  // Lets the held painting happen now.
  void repaint() {
    // UpdateWindow paints through the window procedure, not through this loop's queue, so
    // hold_paint cannot catch this paint again.
    if (paint_held) pl::InvalidateRect(window, &held_paint, 0);
    paint_held = false;
    pl::UpdateWindow(window);
  }

  void start_scrolling() {
    reset_totals();
    pl::SetTimer(window, WIN_TRACK_TIMER, WIN_TRACK_FIRST_MS, nullptr);
    scope->scrolling = true;
  }

  void stop_scrolling() {
    pl::KillTimer(window, WIN_TRACK_TIMER);
    scope->scrolling = false;
    repaint();
  }

  // Clamps a position on or beyond an edge into the client area and notes the edge.
  uint16_t clamp_to_edges(pl::POINT* p) const {
    pl::RECT client;
    pl::GetClientRect(window, &client);
    uint16_t e = 0;
    // The outermost pixel already counts as the edge. With client.right 400, x = 399 or more
    // becomes 399 with flags 4 + 8 = 12, and x = -5 becomes 0 with flag 4 alone.
    if (p->x <= 0) e |= WIN_EDGE_HORIZONTAL, p->x = 0;
    if (p->x >= client.right - 1) e |= WIN_EDGE_HORIZONTAL | WIN_EDGE_RIGHT, p->x = static_cast<int16_t>(client.right - 1);
    if (p->y <= 0) e |= WIN_EDGE_VERTICAL, p->y = 0;
    if (p->y >= client.bottom - 1) e |= WIN_EDGE_VERTICAL | WIN_EDGE_BOTTOM, p->y = static_cast<int16_t>(client.bottom - 1);
    return e;
  }

  // One mouse message; true ends the loop.
  bool mouse(const pl::MSG& msg) {
    bool button = msg.message != pl::WM_MOUSEMOVE;
    pl::POINT p = pl::lparam_point(msg.lParam);
    if (frame) pl::ClientToScreen(window, &p);
    if (!frame) edges = clamp_to_edges(&p);
    // A button event counts as inside even at an edge: scrolling stops, and the clamped position
    // is reported before the button phase.
    if (button) edges = 0;
    // Read before the state changes: the move that reaches an edge still gets the before phase but
    // no moved phase, and the move that comes back gets only the moved phase. The two stay paired
    // across the scrolling.
    bool scrolling = scope->scrolling;
    if (!scrolling) call(static_cast<uint16_t>(buttons + WIN_TRACK_BEFORE_MOVE));
    if (edges && !scrolling) start_scrolling();
    if (!edges && scrolling) stop_scrolling();
    // At an edge *point keeps its last inside value.
    if (!edges) {
      gp_device_to_world_point(port, p, point);
      call(static_cast<uint16_t>(buttons + WIN_TRACK_MOVED));
    }
    if (!button) return false;
    // Changed only after the move is reported, so the move carries the old bits and the button
    // phase the new ones. A release after a press gives 65, 66, then 32 + 4 = 36.
    buttons = msg.message == pl::WM_LBUTTONDOWN ? WIN_TRACK_DOWN
              : msg.message == pl::WM_LBUTTONUP ? WIN_TRACK_UP
                                                 : WIN_TRACK_DOUBLE;
    // With no tracker to ask, the first button event ends the loop.
    if (!tracker) return true;
    return call(static_cast<uint16_t>(buttons + WIN_TRACK_BUTTON)) != 0;
  }

  void scroll(uint16_t item, bool forward) {
    WinEvent e = win_event(FM_SCROLL);
    e.scroll.item = item;
    e.scroll.cmd = forward ? WIN_SCROLL_LINE_DOWN : WIN_SCROLL_LINE_UP;
    e.scroll.pos = -1;
    win_send(window, &e);
    // Each scroll step is journalled as phase 0 without a point.
    if (rap_recording) rap_record_mouse(0, nullptr);
  }

  void tick() {
    // In a corner both bars scroll in one tick; movement on either axis counts as moved.
    int32_t before_x = g_win.scrolled_x, before_y = g_win.scrolled_y;
    if (edges & WIN_EDGE_HORIZONTAL) scroll(WIN_BAR_HORZ, edges & WIN_EDGE_RIGHT);
    if (edges & WIN_EDGE_VERTICAL) scroll(WIN_BAR_VERT, edges & WIN_EDGE_BOTTOM);
    pl::RECT update;
    pl::GetUpdateRect(window, &update, 1);
    pl::RECT client;
    pl::GetClientRect(window, &client);
    bool moved = g_win.scrolled_x != before_x || g_win.scrolled_y != before_y;
    // The division comes first: a client 400 wide gives 3 * 100 = 300, so painting waits until 301
    // units have scrolled. A tick that moved nothing, as at the end of the document, paints at
    // once.
    if (std::abs(g_win.scrolled_x) > 3 * (client.right / 4) || std::abs(g_win.scrolled_y) > 3 * (client.bottom / 4) ||
        !moved) {
      repaint();
      reset_totals();
    }
    // Setting the same timer id again replaces its period, which turns the first 250 ms into 150
    // ms.
    pl::SetTimer(window, WIN_TRACK_TIMER, WIN_TRACK_NEXT_MS, nullptr);
  }

  // The paint of this window waits while it scrolls by itself.
  void hold_paint() {
    pl::RECT r;
    if (!pl::GetUpdateRect(window, &r, 0)) return;
    // Successive update areas are merged into one bounding rectangle, which repaint invalidates as
    // a whole.
    if (paint_held) pl::UnionRect(&held_paint, &held_paint, &r);
    else held_paint = r;
    paint_held = true;
    // The area must be validated, or Windows would keep producing WM_PAINT for it and the loop
    // would spin.
    pl::ValidateRect(window, &r);
  }

  // Escape; true ends the loop.
  bool escape() {
    // A tracker can refuse Escape by answering 0, and the loop goes on. Without a tracker Escape
    // always ends it.
    if (tracker && call(WIN_TRACK_ESCAPE) == 0) return false;
    if (scope->scrolling) {
      // The window is painted before the tracker hears the moved phase, so that whatever it draws
      // then is not painted over.
      stop_scrolling();
      call(static_cast<uint16_t>(buttons + WIN_TRACK_MOVED));
    }
    return true;
  }

  void run() {
    for (;;) {
      pl::MSG msg;
      // Timer messages have low priority in the queue; fetching them first keeps a stream of mouse
      // moves from starving the auto-scroll.
      if (!pl::PeekMessage(&msg, window, pl::WM_TIMER, pl::WM_TIMER, pl::PM_REMOVE) &&
          !pl::GetMessage(&msg, 0, 0, 0)) {
        // WM_QUIT is posted again so that the outer message loop also sees it.
        pl::PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      switch (msg.message) {
        case pl::WM_LBUTTONDOWN:
        case pl::WM_LBUTTONUP:
        case pl::WM_LBUTTONDBLCLK:
        case pl::WM_MOUSEMOVE:
          if (mouse(msg)) return;
          continue;
        case pl::WM_TIMER:
          if (msg.hwnd == window && msg.wParam == WIN_TRACK_TIMER) {
            // A tick still pending when scrolling stopped is swallowed here without scrolling.
            if (scope->scrolling) tick();
            continue;
          }
          break;
        case pl::WM_PAINT:
          if (msg.hwnd == window && scope->scrolling) {
            hold_paint();
            continue;
          }
          break;
        case pl::WM_KEYDOWN:
          if (msg.wParam == pl::VK_ESCAPE && escape()) return;
          continue;
        default:
          // Other keys are dropped, so no keyboard command runs in the middle of a drag.
          if (msg.message >= pl::WM_KEYFIRST && msg.message <= pl::WM_KEYLAST) continue;
          break;
      }
      pl::DispatchMessage(&msg);
    }
  }
};

}  // namespace

int16_t win_call_tracker(WinTracker tracker, uint16_t phase, void* data, const GeoPoint* point) {
  // Recorded before the call, so the phase is journalled even when the tracker raises.
  if (rap_recording) rap_record_mouse(phase, point);
  return tracker(phase, data);
}

void win_track_mouse(pl::HWND window, GeoPoint* point, WinTracker tracker, void* data) {
  if (rap_playing) {
    rap_play_mouse(window, point, tracker, data);
    return;
  }
  TrackScope scope(window, rap_recording != 0);
  MmHandle port;
  win_get_port(window, &port);
  bool frame = window == win_frame();
  if (frame) {
    gp_release_objects(port);
    gp_attach_objects(port);
  }
  Loop loop{window, tracker, data, point, port, frame, &scope};
  // A nonzero answer to the start phase skips the loop, but the end phase is still sent.
  if (loop.call(WIN_TRACK_START) == 0) loop.run();
  // WM_QUIT can end the loop in mid-scroll with painting still held.
  if (loop.paint_held) loop.repaint();
  loop.call(WIN_TRACK_END);
}
