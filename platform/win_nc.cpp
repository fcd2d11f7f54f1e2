// The non-client area: metrics, layout, hit tests, the system commands and the
// loops that move and size windows and track their scroll bars.

#include <algorithm>

#include "platform/input.h"
#include "platform/kernel.h"
#include "platform/msg.h"
#include "platform/win_internal.h"
#include "platform/win_system.h"

namespace pl {

namespace {

// Thickness of both scroll bars. The arrow boxes and the thumb normally have this length too, and
// a shorter track gets no thumb.
constexpr int kScrollBarWidth = 16;
constexpr int kCaptionHeight = 20;
constexpr int kMenuHeight = 20;
constexpr int kThickFrame = 4;
constexpr int kDialogFrame = 4;
constexpr int kIconSize = 32;
constexpr int kCursorSize = 32;
// Width of each caption box, and also how far a corner's sizing zone reaches along the border in
// hit_test.
constexpr int kCaptionButton = 18;
// The minimum sizes are the limits drag_frame proposes; a window can replace them when it answers
// WM_GETMINMAXINFO.
constexpr int kMinWidth = 100;
constexpr int kMinHeight = 28;
constexpr int kDoubleClickSlop = 4;

}  // namespace

// Answers from the constants that nc_layout uses, so sizes a program computes from these metrics
// agree with the real layout. An index not listed gives 0.
int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return screen_width();
    case SM_CYSCREEN: return screen_height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return kScrollBarWidth;
    case SM_CYCAPTION: return kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDialogFrame;
    case SM_CXFRAME:
    case SM_CYFRAME: return kThickFrame;
    case SM_CXICON:
    case SM_CYICON: return kIconSize;
    case SM_CXCURSOR:
    case SM_CYCURSOR: return kCursorSize;
    case SM_CYMENU: return kMenuHeight;
    case SM_CXSIZE:
    case SM_CYSIZE: return kCaptionButton;
    case SM_CXMIN: return kMinWidth;
    case SM_CYMIN: return kMinHeight;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return kDoubleClickSlop;
    default: return 0;
  }
}

namespace detail {

namespace {

// The order decides when several styles are set: a thick frame wins over a dialog frame, and that
// over a thin border. WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the masked comparison
// accepts only WS_DLGFRAME without WS_BORDER; an ordinary captioned window falls through to the
// one-pixel border.
int frame_of(const Window* w) {
  if (w->style & WS_THICKFRAME) return kThickFrame;
  if ((w->style & WS_CAPTION) == WS_DLGFRAME || (w->ex_style & WS_EX_DLGMODALFRAME)) return kDialogFrame;
  if (w->style & WS_BORDER) return 1;
  return 0;
}

}  // namespace

// Works from the outside in: frame, caption, menu bar, scroll bars, and the client area is what
// remains. Parts the window lacks keep their default rectangle. Painting, hit tests and scrolling
// must share this result, or clicks would miss what is drawn.
NcLayout nc_layout(const Window* w) {
  NcLayout l;
  int width = rect_width(w->rect);
  int height = rect_height(w->rect);
  if (w->style & WS_MINIMIZE) return l;  // an icon: all of it is caption
  l.frame = frame_of(w);
  int f = l.frame;
  // The max keeps the right and bottom edges from passing the left and top ones in a tiny window:
  // width 6 with frame 4 gives 4 to 4, not 4 to 2.
  l.inner = make_rect(f, f, std::max(f, width - f), std::max(f, height - f));
  int top = l.inner.top;
  // Both bits must be set, since either one alone asks only for a kind of border.
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    l.caption = make_rect(l.inner.left, top, l.inner.right, top + kCaptionHeight);
    top = l.caption.bottom;
    int right = l.caption.right;
    if (w->style & WS_SYSMENU)
      l.sysbox = make_rect(l.caption.left, l.caption.top, l.caption.left + kCaptionButton, l.caption.bottom);
    // Boxes are placed from the right, and `right` moves in only when a box is there, so a lone
    // minimise box takes the outer place. With the caption ending at 196, the maximise box is 178
    // to 196 and the minimise box 160 to 178.
    if (w->style & WS_MAXIMIZEBOX) {
      l.maxbox = make_rect(right - kCaptionButton, l.caption.top, right, l.caption.bottom);
      right = l.maxbox.left;
    }
    if (w->style & WS_MINIMIZEBOX)
      l.minbox = make_rect(right - kCaptionButton, l.caption.top, right, l.caption.bottom);
  }
  if (!(w->style & WS_CHILD) && w->menu) {
    l.menubar = make_rect(l.inner.left, top, l.inner.right, top + kMenuHeight);
    top = l.menubar.bottom;
  }
  // When caption and menu bar are taller than the window, the min stops the client area at the
  // inner bottom, leaving it empty rather than inverted.
  RECT c = make_rect(l.inner.left, std::min(top, static_cast<int>(l.inner.bottom)), l.inner.right, l.inner.bottom);
  bool v = w->style & WS_VSCROLL;
  bool h = w->style & WS_HSCROLL;
  // Each bar stops where the other begins. In an area of 100 by 80 with both bars, the vertical
  // one covers x 84 to 100 and y 0 to 64, the horizontal one x 0 to 84 and y 64 to 80, and the
  // corner the square left over.
  int right = v ? std::max<int>(c.left, c.right - kScrollBarWidth) : c.right;
  int bottom = h ? std::max<int>(c.top, c.bottom - kScrollBarWidth) : c.bottom;
  if (v) l.vscroll = make_rect(right, c.top, c.right, bottom);
  if (h) l.hscroll = make_rect(c.left, bottom, right, c.bottom);
  if (v && h) l.corner = make_rect(right, bottom, c.right, c.bottom);
  l.client = make_rect(c.left, c.top, right, bottom);
  return l;
}

// `bar` must be SB_HORZ or SB_VERT, because it also indexes the window's two ScrollBar records.
ScrollGeometry scroll_geometry(const Window* w, int bar) {
  NcLayout l = nc_layout(w);
  ScrollGeometry g;
  g.vertical = bar == SB_VERT;
  g.area = g.vertical ? l.vscroll : l.hscroll;
  if (rect_empty(g.area)) return g;
  int length = g.vertical ? rect_height(g.area) : rect_width(g.area);
  // A bar shorter than two full arrows shares its length between them: 20 pixels give two arrows
  // of 10, no track and no thumb.
  int arrow = std::min(kScrollBarWidth, length / 2);
  g.arrow = arrow;
  g.track = length - 2 * arrow;
  g.thumb_size = g.track >= kScrollBarWidth ? kScrollBarWidth : 0;
  const ScrollBar& b = w->bars[bar];
  int span = b.max - b.min;
  int room = g.track - g.thumb_size;
  // Maps the position onto the pixels the thumb can travel. A 132-pixel bar has a track of 100 and
  // room for 84; position 50 of 0 to 100 puts the thumb at 16 + 42 = 58. The product is taken in
  // 64 bits so a large range cannot overflow it, and an empty range leaves the thumb at the first
  // arrow.
  g.thumb = arrow + (span > 0 && room > 0 ? static_cast<int>(static_cast<int64_t>(b.pos - b.min) * room / span) : 0);
  return g;
}

}  // namespace detail

using namespace detail;

namespace {

// The window must exist; nc_default checks that before calling.
LRESULT hit_test(HWND hwnd, POINT screen) {
  Window* w = win_ptr(hwnd);
  RECT wr = window_screen_rect(w);
  if (!rect_contains(wr, screen)) return HTNOWHERE;
  if (w->style & WS_MINIMIZE) return HTCAPTION;
  POINT p = make_point(screen.x - wr.left, screen.y - wr.top);
  NcLayout l = nc_layout(w);
  if (rect_contains(l.client, p)) return HTCLIENT;
  if (rect_contains(l.vscroll, p)) return HTVSCROLL;
  if (rect_contains(l.hscroll, p)) return HTHSCROLL;
  if (rect_contains(l.menubar, p)) return HTMENU;
  // The boxes lie inside the caption rectangle, so they have to be tested before it.
  if (rect_contains(l.sysbox, p)) return HTSYSMENU;
  if (rect_contains(l.minbox, p)) return HTMINBUTTON;
  if (rect_contains(l.maxbox, p)) return HTMAXBUTTON;
  if (rect_contains(l.caption, p)) return HTCAPTION;
  // Only a thick frame that is not maximised can be sized; other frames fall through to HTBORDER,
  // which a button press ignores.
  if ((w->style & WS_THICKFRAME) && !(w->style & WS_MAXIMIZE)) {
    int width = rect_width(wr), height = rect_height(wr);
    bool left = p.x < l.frame, right = p.x >= width - l.frame;
    bool top = p.y < l.frame, bottom = p.y >= height - l.frame;
    // Corners reach 18 pixels along each edge, making them easier to grab than the 4-pixel frame
    // alone. In a window 200 wide, (10, 2) is the top-left corner while (100, 2) is the top edge.
    bool near_left = p.x < kCaptionButton, near_right = p.x >= width - kCaptionButton;
    bool near_top = p.y < kCaptionButton, near_bottom = p.y >= height - kCaptionButton;
    if ((top && near_left) || (left && near_top)) return HTTOPLEFT;
    if ((top && near_right) || (right && near_top)) return HTTOPRIGHT;
    if ((bottom && near_left) || (left && near_bottom)) return HTBOTTOMLEFT;
    if ((bottom && near_right) || (right && near_bottom)) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
  }
  return rect_contains(l.corner, p) ? HTNOWHERE : HTBORDER;
}

// Releases the capture however a loop ends.
struct CaptureGuard {
  explicit CaptureGuard(HWND hwnd) { SetCapture(hwnd); }
  ~CaptureGuard() { ReleaseCapture(); }
  // A copy would release the capture when it was destroyed, while the loop was still running.
  CaptureGuard(const CaptureGuard&) = delete;
  CaptureGuard& operator=(const CaptureGuard&) = delete;
};

// kMove also stands for steps where nothing relevant happened, so callers must cope with an
// unchanged point. kUp accepts the result, kCancel abandons it, and kQuit means the program is
// ending.
enum class LoopEvent { kMove, kUp, kCancel, kQuit };

// One step of a mouse loop: waits for the next mouse or key message and
// dispatches the others. Mouse positions are in screen pixels.
LoopEvent loop_step(POINT* pt) {
  MSG m;
  // GetMessage has consumed the quit message, so it is posted again for the outer message loop to
  // end as well.
  if (!GetMessage(&m, 0, 0, 0)) {
    PostQuitMessage(static_cast<int>(m.wParam));
    return LoopEvent::kQuit;
  }
  if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) {
    *pt = m.pt;
    if (m.message == WM_LBUTTONUP) return LoopEvent::kUp;
    return LoopEvent::kMove;
  }
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
    if (m.wParam == VK_ESCAPE) return LoopEvent::kCancel;
    // Return finishes the loop like a button release, at the last mouse position seen.
    if (m.wParam == VK_RETURN) return LoopEvent::kUp;
    return LoopEvent::kMove;
  }
  if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) return LoopEvent::kMove;
  DispatchMessage(&m);
  // A dispatched message may have led to the capture being released; without it the button release
  // could go elsewhere and the loop would not end.
  return GetCapture() ? LoopEvent::kMove : LoopEvent::kCancel;
}

// Moves (hit HTCAPTION) or sizes (a border hit) a window by following the mouse.
void drag_frame(HWND hwnd, LRESULT hit, POINT start) {
  Window* w = win_ptr(hwnd);
  if (!w || (w->style & WS_MAXIMIZE)) return;
  RECT orig = w->rect;
  MINMAXINFO mmi{};
  // These defaults go out with WM_GETMINMAXINFO, and the window may change them. They limit sizing
  // only, not moving.
  mmi.ptMinTrackSize = make_point(GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN));
  mmi.ptMaxTrackSize = make_point(screen_width() * 2, screen_height() * 2);
  SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  CaptureGuard capture(hwnd);
  POINT pt = start;
  for (;;) {
    LoopEvent e = loop_step(&pt);
    // Dispatched messages can destroy the window, so the handle is looked up again after each step
    // and `w` is not used inside the loop.
    if (!win_ptr(hwnd)) return;
    if (e == LoopEvent::kQuit) return;
    if (e == LoopEvent::kCancel) {
      SetWindowPos(hwnd, 0, orig.left, orig.top, rect_width(orig), rect_height(orig),
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return;
    }
    // The start point is in screen pixels and the rectangle in parent coordinates, but a
    // difference is the same in both.
    int dx = pt.x - start.x, dy = pt.y - start.y;
    // Each step starts from the original rectangle and the whole distance moved, so clamping in
    // one step does not build up in the next.
    RECT r = orig;
    if (hit == HTCAPTION) {
      r = rect_offset(orig, dx, dy);
    } else {
      if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT) r.left += dx;
      if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT) r.right += dx;
      if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT) r.top += dy;
      if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT) r.bottom += dy;
      int cx = std::clamp(rect_width(r), static_cast<int>(mmi.ptMinTrackSize.x), static_cast<int>(mmi.ptMaxTrackSize.x));
      int cy = std::clamp(rect_height(r), static_cast<int>(mmi.ptMinTrackSize.y), static_cast<int>(mmi.ptMaxTrackSize.y));
      // The edge being dragged gives way to the limits and the opposite one stays put. Dragging
      // the left edge of 100 to 300 by 150 leaves a width of 50; with a minimum of 100, left
      // becomes 200 and right stays 300.
      if (r.left != orig.left) r.left = r.right - cx; else r.right = r.left + cx;
      if (r.top != orig.top) r.top = r.bottom - cy; else r.bottom = r.top + cy;
    }
    SetWindowPos(hwnd, 0, r.left, r.top, rect_width(r), rect_height(r), SWP_NOZORDER | SWP_NOACTIVATE);
    if (e == LoopEvent::kUp) return;
  }
}

// Presses a caption button: the command is given when the button is released over it.
bool track_button(HWND hwnd, LRESULT hit) {
  CaptureGuard capture(hwnd);
  POINT pt;
  for (;;) {
    LoopEvent e = loop_step(&pt);
    if (!win_ptr(hwnd) || e == LoopEvent::kQuit || e == LoopEvent::kCancel) return false;
    // Asks through WM_NCHITTEST rather than hit_test, so a window procedure with its own answer is
    // respected.
    if (e == LoopEvent::kUp) return SendMessage(hwnd, WM_NCHITTEST, 0, point_lparam(pt)) == hit;
  }
}

// The part of a scroll bar under a point: a scroll code, or SB_THUMBTRACK for the thumb.
WPARAM scroll_part(const ScrollGeometry& g, int along) {
  // `along` counts pixels from the bar's start. With a 132-pixel bar and the thumb at 58, 30 is a
  // page up, 60 the thumb, 80 a page down and 120 the end arrow. A track too short for a thumb is
  // still split into the two page areas at g.thumb.
  if (along < g.arrow) return SB_LINEUP;
  if (along >= g.arrow + g.track) return SB_LINEDOWN;
  if (g.thumb_size && along >= g.thumb && along < g.thumb + g.thumb_size) return SB_THUMBTRACK;
  return along < g.thumb ? SB_PAGEUP : SB_PAGEDOWN;
}

void track_scroll_bar(HWND hwnd, int bar, POINT screen) {
  Window* w = win_ptr(hwnd);
  UINT msg = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
  ScrollGeometry g = scroll_geometry(w, bar);
  RECT wr = window_screen_rect(w);
  // Turns a screen point into a distance along the bar, using the window's place when the press
  // began.
  auto along = [&](POINT p) { return g.vertical ? p.y - wr.top - g.area.top : p.x - wr.left - g.area.left; };
  WPARAM part = scroll_part(g, along(screen));
  // Arrows and page areas act once per press, with no repeat while the button is held. The
  // program's handler may destroy the window, hence the check before SB_ENDSCROLL.
  if (part != SB_THUMBTRACK) {
    SendMessage(hwnd, msg, part, 0);
    if (win_ptr(hwnd)) SendMessage(hwnd, msg, SB_ENDSCROLL, 0);
    return;
  }
  // Where inside the thumb it was gripped, kept so the thumb does not jump to the pointer on the
  // first move.
  int grab = along(screen) - g.thumb;
  // A copy, so the range stays fixed for the whole drag even if the program changes it while
  // handling SB_THUMBTRACK.
  const ScrollBar b = w->bars[bar];
  int pos = b.pos;
  CaptureGuard capture(hwnd);
  POINT pt = screen;
  for (;;) {
    LoopEvent e = loop_step(&pt);
    if (!win_ptr(hwnd) || e == LoopEvent::kQuit) return;
    // Cancelling sends no SB_THUMBPOSITION, only the closing SB_ENDSCROLL.
    if (e == LoopEvent::kCancel) break;
    int room = g.track - g.thumb_size;
    // The inverse of scroll_geometry: pixel 42 of a room of 84 gives position 50 in a range of 0
    // to 100. Pointers beyond the track are held at its ends.
    int at = std::clamp(along(pt) - grab - g.arrow, 0, std::max(room, 0));
    pos = b.min + (room > 0 ? static_cast<int>(static_cast<int64_t>(at) * (b.max - b.min) / room) : 0);
    if (e == LoopEvent::kUp) {
      SendMessage(hwnd, msg, SB_THUMBPOSITION, MAKELPARAM(pos, 0));
      break;
    }
    SendMessage(hwnd, msg, SB_THUMBTRACK, MAKELPARAM(pos, 0));
  }
  if (win_ptr(hwnd)) SendMessage(hwnd, msg, SB_ENDSCROLL, 0);
}

LRESULT sys_command(HWND hwnd, WPARAM cmd, LPARAM lp) {
  Window* w = win_ptr(hwnd);
  POINT pt = lparam_point(lp);
  // The low four bits are not part of the command; SC_SIZE carries the edge to drag in them.
  switch (cmd & 0xFFF0) {
    case SC_MOVE:
      drag_frame(hwnd, HTCAPTION, pt);
      return 0;
    case SC_SIZE: {
      LRESULT hit = static_cast<LRESULT>(cmd & 0x000F);
      // Undoes the coding made in nc_default: 1 is HTLEFT, 3 is HTTOP, 8 is HTBOTTOMRIGHT. Zero
      // names no edge, so nothing happens.
      if (hit) drag_frame(hwnd, hit + HTLEFT - 1, pt);
      return 0;
    }
    case SC_MINIMIZE:
      ShowWindow(hwnd, SW_MINIMIZE);
      return 0;
    case SC_MAXIMIZE:
      ShowWindow(hwnd, SW_SHOWMAXIMIZED);
      return 0;
    case SC_RESTORE:
      ShowWindow(hwnd, SW_RESTORE);
      return 0;
    case SC_CLOSE:
      // Sent as a message so that the window procedure decides whether the window really closes.
      SendMessage(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case SC_MOUSEMENU:
    case SC_KEYMENU:
      if (w) menu_bar_command(top_level_of(hwnd), cmd & 0xFFF0, lp);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

namespace detail {

LRESULT nc_default(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  // Hit codes are signed 16-bit values, and some are negative, so the low word is sign-extended
  // before comparing.
  LRESULT hit = static_cast<int16_t>(wp);
  POINT pt = lparam_point(lp);
  switch (msg) {
    case WM_NCHITTEST:
      return hit_test(hwnd, pt);
    case WM_SYSCOMMAND:
      return sys_command(hwnd, wp, lp);
    case WM_NCLBUTTONDOWN:
      switch (hit) {
        case HTCAPTION:
          // Mouse actions become WM_SYSCOMMAND messages instead of direct calls, which lets a
          // window procedure intercept or refuse them before they come back here as defaults.
          SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE, lp);
          return 0;
        case HTMINBUTTON:
          if (track_button(hwnd, hit)) SendMessage(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, lp);
          return 0;
        case HTMAXBUTTON:
          if (track_button(hwnd, hit))
            SendMessage(hwnd, WM_SYSCOMMAND, (w->style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE, lp);
          return 0;
        case HTSYSMENU:
          menu_system_popup(hwnd);
          return 0;
        case HTMENU:
          SendMessage(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, lp);
          return 0;
        case HTVSCROLL:
          track_scroll_bar(hwnd, SB_VERT, pt);
          return 0;
        case HTHSCROLL:
          track_scroll_bar(hwnd, SB_HORZ, pt);
          return 0;
        default:
          // The eight sizing codes run without a gap from HTLEFT to HTBOTTOMRIGHT, so the offset
          // plus one fits in the low bits of SC_SIZE. HTBORDER lies outside the range and does
          // nothing.
          if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)
            SendMessage(hwnd, WM_SYSCOMMAND, SC_SIZE + static_cast<WPARAM>(hit - HTLEFT + 1), lp);
          return 0;
      }
    case WM_NCLBUTTONDBLCLK:
      // A second quick click on a scroll bar is one more click on it.
      if (hit == HTVSCROLL || hit == HTHSCROLL) return nc_default(hwnd, WM_NCLBUTTONDOWN, wp, lp);
      // The caption toggles between maximised and restored only with a maximise box, and this
      // holds for restoring an icon too.
      if (hit == HTSYSMENU) SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, lp);
      else if (hit == HTCAPTION && (w->style & WS_MAXIMIZEBOX))
        SendMessage(hwnd, WM_SYSCOMMAND, (w->style & (WS_MAXIMIZE | WS_MINIMIZE)) ? SC_RESTORE : SC_MAXIMIZE, lp);
      return 0;
    default:
      return 0;
  }
}

}  // namespace detail

}  // namespace pl
