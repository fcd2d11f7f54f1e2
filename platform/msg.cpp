/*
 * Holds one process-wide queue and hands out its contents one message at a time. Backend events
 * wait raw in the input list; each look through peek_one converts them against the windows as they
 * are at that moment, so the same event can get another target on a later look. Taking an event
 * also sends hit-test, activation and cursor messages, and those procedures may re-enter this code
 * or destroy windows. Handles are therefore looked up again after such calls instead of keeping
 * Window pointers. Paint and quit messages are never stored: they are built from state when
 * nothing earlier in the order matches.
 */
#include "platform/msg.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "platform/input.h"
#include "platform/win_internal.h"
#include "platform/win_system.h"

namespace pl {

using namespace detail;

namespace {

constexpr UINT kFirstAutoTimer = 0x7F00;  // ids of timers without a window

struct Timer {
  HWND hwnd = 0;
  UINT id = 0;
  UINT interval = 0;
  DWORD due = 0;
  TIMERPROC proc = nullptr;
};

struct Click {
  // Holds the button-down form even for a non-client press, so both areas share one comparison;
  // c.hit tells them apart.
  UINT down = 0;  // client message of the button, 0 none
  HWND hwnd = 0;
  LRESULT hit = 0;
  DWORD time = 0;
  POINT pt;
};

struct Queue {
  std::deque<MSG> posted;
  std::deque<InputEvent> input;
  std::vector<Timer> timers;
  bool quit = false;
  int quit_code = 0;
  UINT next_auto_timer = kFirstAutoTimer;
  Click last_click;
  DWORD last_time = 0;
  POINT last_pos;
};

Queue& queue() {
  static Queue q;
  return q;
}

// Both ends zero mean no filter, so a range of exactly message 0 cannot be asked for.
bool in_range(UINT m, UINT first, UINT last) {
  return (first == 0 && last == 0) || (m >= first && m <= last);
}

// An input event made into a message, with what its taking must do.
struct Converted {
  MSG msg;
  LRESULT hit = HTCLIENT;
  bool captured = false;
  bool refused = false;  // a disabled window: only WM_SETCURSOR goes out
  UINT client_msg = 0;   // the client form of a mouse message
};

// The result is the base of three consecutive messages: base + 1 is the release and base + 2 the
// double click. For the right button these are 0x64, 0x65 and 0x66.
UINT button_base(uint8_t vk) {
  if (vk == VK_RBUTTON) return WM_RBUTTONDOWN;
  if (vk == VK_MBUTTON) return WM_MBUTTONDOWN;
  return WM_LBUTTONDOWN;
}

// The key state changes only when an event is taken, after conversion. The button of the event
// itself is therefore read from the event: a left press already carries MK_LBUTTON and its release
// no longer does.
WPARAM mouse_keys(const InputEvent& e) {
  auto down = [&](uint8_t vk) {
    if (e.kind == InputEvent::Kind::kButton && e.vk == vk) return e.down;
    return (GetKeyState(vk) & 0x8000) != 0;
  };
  WPARAM k = 0;
  if (down(VK_LBUTTON)) k |= MK_LBUTTON;
  if (down(VK_RBUTTON)) k |= MK_RBUTTON;
  if (down(VK_MBUTTON)) k |= MK_MBUTTON;
  if (down(VK_SHIFT)) k |= MK_SHIFT;
  if (down(VK_CONTROL)) k |= MK_CONTROL;
  return k;
}

// Button, window and hit code must all equal those of the stored press. The unsigned time
// difference stays right when the clock wraps. In the client area the window class must also ask
// for double clicks with CS_DBLCLKS; elsewhere, such as on a caption, no style is needed.
bool is_double_click(const Click& c, UINT down, HWND hwnd, LRESULT hit, const InputEvent& e) {
  if (c.down != down || c.hwnd != hwnd || c.hit != hit) return false;
  if (e.time - c.time > GetDoubleClickTime()) return false;
  int slop = GetSystemMetrics(SM_CXDOUBLECLK);
  if (std::abs(e.pt.x - c.pt.x) > slop || std::abs(e.pt.y - c.pt.y) > slop) return false;
  Window* w = win_ptr(hwnd);
  return hit != HTCLIENT || (w && (w->class_style & CS_DBLCLKS));
}

// A disabled parent disables its descendants, so the whole parent chain is walked.
bool disabled_chain(HWND hwnd) {
  for (Window* w = win_ptr(hwnd); w; w = win_ptr(w->parent))
    if (w->style & WS_DISABLED) return true;
  return false;
}

bool convert_mouse(const InputEvent& e, Converted* c) {
  WinState& s = win_state();
  HWND target = 0;
  // With a live capture there is no hit test and c->hit keeps HTCLIENT, so the message takes
  // client form even when the pointer is outside the window.
  c->captured = win_ptr(s.capture) != nullptr;
  if (c->captured) {
    target = s.capture;
  } else {
    target = WindowFromPoint(e.pt);
    if (!target) return false;
    if (disabled_chain(target)) {
      c->refused = true;
      c->hit = HTERROR;
    } else {
      c->hit = SendMessage(target, WM_NCHITTEST, 0, point_lparam(e.pt));
      // A transparent child passes the question to its parent until a window answers otherwise or
      // is no child. The handle is looked up anew each time, since the procedure just called may
      // have destroyed it.
      while (c->hit == HTTRANSPARENT && win_ptr(target) && (win_ptr(target)->style & WS_CHILD)) {
        target = win_ptr(target)->parent;
        c->hit = SendMessage(target, WM_NCHITTEST, 0, point_lparam(e.pt));
      }
      if (!win_ptr(target)) return false;
    }
  }
  UINT m = WM_MOUSEMOVE;
  if (e.kind == InputEvent::Kind::kButton) {
    UINT base = button_base(e.vk);
    m = e.down ? base : base + 1;
    if (e.down && is_double_click(queue().last_click, base, target, c->hit, e)) m = base + 2;
  }
  c->client_msg = m;
  c->msg.hwnd = target;
  c->msg.time = e.time;
  c->msg.pt = e.pt;
  if (c->captured || c->hit == HTCLIENT) {
    POINT p = e.pt;
    ScreenToClient(target, &p);
    c->msg.message = m;
    c->msg.wParam = mouse_keys(e);
    c->msg.lParam = point_lparam(p);
  } else {
    // The offset keeps the order of the client messages: WM_LBUTTONDOWN 0x61 becomes
    // WM_NCLBUTTONDOWN 0x71. A refused event takes this branch too, with HTERROR as its hit.
    c->msg.message = m + WM_NC_OFFSET;
    c->msg.wParam = static_cast<WPARAM>(c->hit);
    c->msg.lParam = point_lparam(e.pt);
  }
  return true;
}

bool convert_key(const InputEvent& e, Converted* c) {
  WinState& s = win_state();
  // Without a focus window the keys go to the active window, and then as system keys. With
  // neither, the conversion fails.
  HWND target = win_ptr(s.focus) ? s.focus : s.active;
  if (!win_ptr(target)) return false;
  c->msg.hwnd = target;
  c->msg.time = e.time;
  c->msg.pt = e.pt;
  if (e.kind == InputEvent::Kind::kChar) {
    c->msg.message = WM_CHAR;
    c->msg.wParam = e.ch;
    c->msg.lParam = 1;
    return true;
  }
  // When Alt itself is released the stored state still shows it down, so the release goes out as
  // WM_SYSKEYUP like its press.
  bool alt = e.vk == VK_MENU ? e.down || (GetKeyState(VK_MENU) & 0x8000) : (GetKeyState(VK_MENU) & 0x8000) != 0;
  bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  bool sys = (alt && !ctrl) || e.vk == VK_F10 || !win_ptr(s.focus);
  c->msg.message = sys ? (e.down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (e.down ? WM_KEYDOWN : WM_KEYUP);
  c->msg.wParam = e.vk;
  // Bit 0 is a repeat count of 1, bits 16 up hold the key, 29 is Alt, 30 is already down, 31 is
  // release. A held A key (0x41) repeating without Alt gives 0x40410001. The character, if known,
  // sits from bit 32 with bit 40 as its marker, so that a zero character differs from none.
  LPARAM lp = 1 | (static_cast<LPARAM>(e.vk) << 16);
  if (alt) lp |= LPARAM{1} << 29;
  if (GetKeyState(e.vk) & 0x8000) lp |= LPARAM{1} << 30;
  if (!e.down) lp |= LPARAM{1} << 31;
  if (e.has_ch) lp |= (static_cast<LPARAM>(e.ch) << 32) | (LPARAM{1} << 40);
  c->msg.lParam = lp;
  return true;
}

bool convert(const InputEvent& e, Converted* c) {
  *c = Converted{};
  if (e.kind == InputEvent::Kind::kMove || e.kind == InputEvent::Kind::kButton) return convert_mouse(e, c);
  return convert_key(e, c);
}

// What taking a mouse message does before it is handed out; false when the
// message is eaten.
bool take_mouse(const InputEvent& e, const Converted& c) {
  Queue& q = queue();
  // Done before anything is sent, so the procedures called below see the button's new state.
  if (e.kind == InputEvent::Kind::kButton) key_state_taken(e.vk, e.down);
  HWND target = c.msg.hwnd;
  bool down = e.kind == InputEvent::Kind::kButton && e.down;
  if (down) {
    UINT base = button_base(e.vk);
    // A double click clears the record, so a third quick press starts again as a plain press.
    if (c.client_msg == base + 2)
      q.last_click = Click{};
    else
      q.last_click = Click{base, target, c.hit, e.time, e.pt};
  }
  if (c.captured) return true;
  if (c.refused) {
    SendMessage(target, WM_SETCURSOR, target, MAKELPARAM(HTERROR, c.client_msg));
    return false;
  }
  if (down) {
    HWND top = top_level_of(target);
    LRESULT r = SendMessage(target, WM_MOUSEACTIVATE, top, MAKELPARAM(c.hit, c.client_msg));
    if ((r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) && win_ptr(top) && win_state().active != top &&
        top != win_state().desktop)
      activate_window(top, WA_CLICKACTIVE);
    // An eaten press can still have activated the window above. The next check covers a target
    // destroyed during activation.
    if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return false;
    if (!win_ptr(target)) return false;
  }
  SendMessage(target, WM_SETCURSOR, target, MAKELPARAM(c.hit, c.client_msg));
  return win_ptr(target) != nullptr;
}

// Also runs for looks that remove nothing, so GetMessageTime and GetMessagePos follow those too.
void take(MSG* out, const MSG& m) {
  *out = m;
  queue().last_time = m.time;
  queue().last_pos = m.pt;
}

MSG make_msg(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wp;
  m.lParam = lp;
  m.time = backend().now();
  GetCursorPos(&m.pt);
  return m;
}

bool peek_input(MSG* out, HWND hwnd, UINT first, UINT last, bool remove) {
  Queue& q = queue();
  for (size_t i = 0; i < q.input.size();) {
    InputEvent e = q.input[i];
    Converted c;
    if (!convert(e, &c)) {
      // Only the oldest event is dropped for want of a target, with its key state still applied so
      // that no key stays stuck. A later one is kept, because handling the events before it may
      // yet give it a window.
      if (i == 0) {
        if (e.kind == InputEvent::Kind::kKey || e.kind == InputEvent::Kind::kButton) key_state_taken(e.vk, e.down);
        q.input.pop_front();
      } else {
        ++i;
      }
      continue;
    }
    if ((hwnd && c.msg.hwnd != hwnd) || !in_range(c.msg.message, first, last)) {
      ++i;
      continue;
    }
    if (!remove) {
      take(out, c.msg);
      return true;
    }
    // The event leaves the queue before take_mouse sends messages: a procedure that pumps the
    // queue must not meet it again. The copy in e stays valid after the erase.
    q.input.erase(q.input.begin() + static_cast<long>(i));
    bool deliver = true;
    if (e.kind == InputEvent::Kind::kMove || e.kind == InputEvent::Kind::kButton)
      deliver = take_mouse(e, c);
    else if (e.kind == InputEvent::Kind::kKey)
      key_state_taken(e.vk, e.down);
    if (deliver) {
      take(out, c.msg);
      return true;
    }
    // The procedures may have changed the queue, so the old index means nothing and the scan
    // restarts.
    i = 0;
  }
  return false;
}

Timer* due_timer(HWND hwnd) {
  Queue& q = queue();
  DWORD now = backend().now();
  Timer* best = nullptr;
  for (Timer& t : q.timers) {
    if (hwnd && t.hwnd != hwnd) continue;
    // The signed difference survives clock wrap: now 5 and due 0xFFFFFFFB differ by 10, so the
    // timer is due. The returned pointer holds only until the timer list changes.
    if (static_cast<int32_t>(now - t.due) < 0) continue;
    if (!best || static_cast<int32_t>(t.due - best->due) < 0) best = &t;
  }
  return best;
}

bool peek_one(MSG* out, HWND hwnd, UINT first, UINT last, bool remove) {
  Queue& q = queue();
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if ((hwnd && it->hwnd != hwnd) || !in_range(it->message, first, last)) continue;
    take(out, *it);
    if (remove) q.posted.erase(it);
    return true;
  }
  if (peek_input(out, hwnd, first, last, remove)) return true;
  if (q.quit && in_range(WM_QUIT, first, last)) {
    take(out, make_msg(0, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0));
    if (remove) q.quit = false;
    return true;
  }
  if (in_range(WM_PAINT, first, last)) {
    if (HWND h = next_paint_window(hwnd)) {
      take(out, make_msg(h, WM_PAINT, 0, 0));
      return true;
    }
  }
  if (in_range(WM_TIMER, first, last)) {
    if (Timer* t = due_timer(hwnd)) {
      take(out, make_msg(t->hwnd, WM_TIMER, static_cast<WPARAM>(t->id), reinterpret_cast<LPARAM>(t->proc)));
      // Counts from now and not from the old due time, so missed periods are dropped: interval
      // 100, due at 1000, taken at 1350, next due at 1450.
      if (remove) t->due = backend().now() + t->interval;
      return true;
    }
  }
  return false;
}

// An overdue timer gives 0, no matching timer gives kWaitForever.
uint32_t wait_time(HWND hwnd) {
  Queue& q = queue();
  DWORD now = backend().now();
  uint32_t best = kWaitForever;
  for (const Timer& t : q.timers) {
    if (hwnd && t.hwnd != hwnd) continue;
    int32_t left = static_cast<int32_t>(t.due - now);
    uint32_t wait = left > 0 ? static_cast<uint32_t>(left) : 0;
    best = std::min(best, wait);
  }
  return best;
}

}  // namespace

namespace detail {

void queue_input(const InputEvent& e) {
  Queue& q = queue();
  // Moves coalesce: only the latest position of a run of moves matters.
  if (e.kind == InputEvent::Kind::kMove && !q.input.empty() && q.input.back().kind == InputEvent::Kind::kMove)
    q.input.back() = e;
  else
    q.input.push_back(e);
}

// Input events need no cleaning here, as they name no window until converted.
void queue_forget_window(HWND hwnd) {
  Queue& q = queue();
  q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                 q.posted.end());
  q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                 q.timers.end());
  if (q.last_click.hwnd == hwnd) q.last_click = Click{};
}

void queue_reset() { queue() = Queue{}; }

void queue_clear_input() { queue().input.clear(); }

bool queue_next_timer(DWORD* due) {
  Queue& q = queue();
  if (q.timers.empty()) return false;
  DWORD best = q.timers.front().due;
  for (const Timer& t : q.timers)
    if (static_cast<int32_t>(t.due - best) < 0) best = t.due;
  *due = best;
  return true;
}

}  // namespace detail

// A window without a procedure also answers 0. The Window pointer is not used after the call,
// which may destroy the window.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = win_ptr(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, msg, wp, lp);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (hwnd && !win_ptr(hwnd)) return 0;
  queue().posted.push_back(make_msg(hwnd, msg, wp, lp));
  return 1;
}

// Sets a flag instead of posting, so repeated calls before it is taken give one WM_QUIT, with the
// last code.
void PostQuitMessage(int exit_code) {
  queue().quit = true;
  queue().quit_code = exit_code;
}

// Polls the backend only when nothing is at hand, then looks again before sleeping, so that
// freshly polled input is not slept on.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last) {
  for (;;) {
    if (peek_one(msg, hwnd, first, last, true)) return msg->message != WM_QUIT;
    backend().poll();
    if (peek_one(msg, hwnd, first, last, true)) return msg->message != WM_QUIT;
    backend().wait(wait_time(hwnd));
  }
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT flags) {
  bool remove = (flags & PM_REMOVE) != 0;
  if (peek_one(msg, hwnd, first, last, remove)) return 1;
  backend().poll();
  return peek_one(msg, hwnd, first, last, remove);
}

BOOL queue_is_empty() {
  MSG m;
  return !peek_one(&m, 0, 0, 0, false);
}

void WaitMessage() {
  backend().poll();
  if (queue_is_empty()) backend().wait(wait_time(0));
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return 0;
  uint8_t ch = key_message_char(msg->message, msg->wParam, msg->lParam);
  if (!ch) return 0;
  // Posted messages go before input, so the character arrives before the next key event. The mask
  // strips the character and its marker from lParam.
  PostMessage(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg->lParam & 0xFFFFFFFF);
  return 1;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  // A nonzero lParam is called as a function, so whoever posts WM_TIMER by hand must pass a real
  // TIMERPROC or 0.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD GetMessageTime() { return queue().last_time; }
POINT GetMessagePos() { return queue().last_pos; }

UINT SetTimer(HWND hwnd, UINT id, UINT elapse_ms, TIMERPROC proc) {
  if (hwnd && !win_ptr(hwnd)) return 0;
  Queue& q = queue();
  // The caller's id is ignored without a window; the returned one is what KillTimer needs.
  if (!hwnd) id = q.next_auto_timer++;
  DWORD due = backend().now() + elapse_ms;
  for (Timer& t : q.timers)
    if (t.hwnd == hwnd && t.id == id) {
      // Setting an existing timer again replaces its interval and procedure and restarts its wait.
      t = Timer{hwnd, id, elapse_ms, due, proc};
      return id ? id : 1;
    }
  q.timers.push_back(Timer{hwnd, id, elapse_ms, due, proc});
  return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT id) {
  Queue& q = queue();
  auto it = std::find_if(q.timers.begin(), q.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == q.timers.end()) return 0;
  q.timers.erase(it);
  return 1;
}

DWORD GetTickCount() { return backend().now(); }

}  // namespace pl
