/*
 * Keeps the keys, the pointer, the cursor and the caret in one static record. An injected event
 * changes the asynchronous keys or the pointer at once, is stamped with the pointer's place and
 * the time, and goes to the queue; key_state_taken later brings the second key table up to date.
 * The caret is drawn by inversion, so drawing and erasing are the same step and the drawn flag
 * must match the screen.
 */
#include "platform/input.h"

#include <algorithm>
#include <array>

#include "platform/msg.h"
#include "platform/stock.h"
#include "platform/win_internal.h"
#include "platform/win_system.h"

namespace pl {

using namespace detail;

namespace {

// These two bits make up an entry of a key table; state_of moves them to bits 15 and 0 of its
// answer.
constexpr uint8_t kDown = 0x80;
constexpr uint8_t kToggled = 0x01;
constexpr UINT kDoubleClickMs = 500;
constexpr uint16_t kFirstSystemCursor = 32512;
constexpr uint16_t kLastSystemCursor = 32515;

struct Caret {
  HWND owner = 0;
  int width = 0;
  int height = 0;
  POINT pos;
  int hidden = 1;  // a new caret is hidden until shown
  // True while the inversion is on the screen; one more inversion takes it off.
  bool drawn = false;
};

struct InputState {
  std::array<uint8_t, 256> queue_keys{};
  std::array<uint8_t, 256> async_keys{};
  POINT cursor_pos;
  HCURSOR cursor = 0;
  int cursor_count = 0;
  Caret caret;
  uint8_t last_down = 0;  // the key or button of the last press taken from the queue
};

InputState& in() {
  static InputState s;
  return s;
}

// The toggle bit flips only when the key was up, so a held key that repeats does not flip it
// again. From 0x00, a press gives 0x81, the release 0x01, the next press 0x80 and its release
// 0x00.
void set_key(std::array<uint8_t, 256>& keys, uint8_t vk, bool down) {
  if (down) {
    if (!(keys[vk] & kDown)) keys[vk] ^= kToggled;
    keys[vk] |= kDown;
  } else {
    keys[vk] &= static_cast<uint8_t>(~kDown);
  }
}

// A key that is down gives a negative number, since bit 15 is the sign: down and toggled is
// 0x8001. Codes outside 0 to 255 answer 0.
int16_t state_of(const std::array<uint8_t, 256>& keys, int vk) {
  if (vk < 0 || vk > 255) return 0;
  uint8_t k = keys[static_cast<size_t>(vk)];
  return static_cast<int16_t>(((k & kDown) ? 0x8000 : 0) | ((k & kToggled) ? 1 : 0));
}

// Takes the pointer's place as it is now, so a move must store the new place before it calls this.
InputEvent event(InputEvent::Kind kind) {
  InputEvent e;
  e.kind = kind;
  e.pt = in().cursor_pos;
  e.time = backend().now();
  return e;
}

// Inverts the caret's rectangle on the owner's client area.
void toggle_caret() {
  Caret& c = in().caret;
  RECT r = make_rect(c.pos.x, c.pos.y, c.pos.x + c.width, c.pos.y + c.height);
  invert_client_rect(c.owner, r);
  c.drawn = !c.drawn;
}

// Inverts only when the wanted and the drawn state differ, so it may be called after any change
// without making the caret flicker.
void caret_update() {
  Caret& c = in().caret;
  bool want = c.owner && c.hidden <= 0 && IsWindowVisible(c.owner);
  if (want != c.drawn) toggle_caret();
}

}  // namespace

namespace detail {

void key_state_taken(uint8_t vk, bool down) {
  set_key(in().queue_keys, vk, down);
  // Releases leave this alone, so it still names the key after it has gone up.
  if (down) in().last_down = vk;
}

uint8_t last_key_down_taken() { return in().last_down; }

// Drops the record without inverting, so nothing is drawn on the window's behalf.
void caret_forget_window(HWND hwnd) {
  if (in().caret.owner == hwnd) in().caret = Caret{};
}

void input_state_reset() { in() = InputState{}; }

}  // namespace detail

int16_t GetKeyState(int vk) { return state_of(in().queue_keys, vk); }
int16_t GetAsyncKeyState(int vk) { return state_of(in().async_keys, vk); }

void input_mouse_move(int x, int y) {
  // The last pixel is one less than the size: on a screen 640 wide, x = 700 becomes 639.
  x = std::clamp(x, 0, screen_width() - 1);
  y = std::clamp(y, 0, screen_height() - 1);
  in().cursor_pos = make_point(x, y);
  queue_input(event(InputEvent::Kind::kMove));
}

void input_mouse_button(int vk_button, bool down) {
  auto vk = static_cast<uint8_t>(vk_button);
  set_key(in().async_keys, vk, down);
  InputEvent e = event(InputEvent::Kind::kButton);
  e.vk = vk;
  e.down = down;
  queue_input(e);
}

void input_key(uint8_t vk, bool down, uint8_t ch) {
  set_key(in().async_keys, vk, down);
  InputEvent e = event(InputEvent::Kind::kKey);
  e.vk = vk;
  e.down = down;
  e.has_ch = ch != 0;
  e.ch = ch;
  queue_input(e);
}

void input_char(uint8_t ch) {
  InputEvent e = event(InputEvent::Kind::kChar);
  e.ch = ch;
  e.has_ch = true;
  queue_input(e);
}

// The pointer, the cursor and the caret keep their state; only keys, buttons and queued events are
// forgotten.
void input_reset() {
  queue_clear_input();
  in().queue_keys.fill(0);
  in().async_keys.fill(0);
}

// The order of the cases matters: a character sent with the key wins over all that follows, and
// Ctrl+Enter must come before plain Enter. Modifiers are read from GetKeyState, so they match the
// messages taken so far and not the newest input.
uint8_t key_message_char(UINT msg, WPARAM vk, LPARAM lp) {
  if (lp & (LPARAM{1} << 40)) return static_cast<uint8_t>((lp >> 32) & 0xFF);
  // Ctrl+Enter types a line feed, as on the keyboards the program knew.
  if (vk == VK_RETURN && (GetKeyState(VK_CONTROL) & 0x8000)) return '\n';
  if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE) return static_cast<uint8_t>(vk);
  bool letter = vk >= 'A' && vk <= 'Z';
  bool digit = vk >= '0' && vk <= '9';
  // Ctrl with a letter types its control character: 'C' is 67 - 65 + 1 = 3.
  if (letter && (GetKeyState(VK_CONTROL) & 0x8000) && !(GetKeyState(VK_MENU) & 0x8000))
    return static_cast<uint8_t>(vk - 'A' + 1);
  if (msg == WM_SYSKEYDOWN && (GetKeyState(VK_MENU) & 0x8000)) {
    if (letter) return static_cast<uint8_t>(vk - 'A' + 'a');
    if (digit || vk == VK_SPACE) return static_cast<uint8_t>(vk);
  }
  return 0;
}

BOOL GetCursorPos(POINT* p) {
  if (!p) return 0;
  *p = in().cursor_pos;
  return 1;
}

BOOL SetCursorPos(int x, int y) {
  input_mouse_move(x, y);
  return 1;
}

UINT GetDoubleClickTime() { return kDoubleClickMs; }

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = in().cursor;
  if (cursor == old) return old;
  in().cursor = cursor;
  uint16_t id = 0;
  // The backend is told a system cursor's id, found by comparing handles, or 0 when the cursor is
  // none of these.
  for (uint16_t sys = kFirstSystemCursor; sys <= kLastSystemCursor; ++sys)
    if (cursor && LoadCursor(0, MAKEINTRESOURCE(sys)) == cursor) id = sys;
  backend().cursor_changed(id);
  return old;
}

HCURSOR GetCursor() { return in().cursor; }

int ShowCursor(BOOL show) { return show ? ++in().cursor_count : --in().cursor_count; }

BOOL CreateCaret(HWND hwnd, int width, int height) {
  if (!IsWindow(hwnd)) return 0;
  // There is one record for all windows, so the former caret is erased and dropped before it is
  // filled again.
  DestroyCaret();
  Caret& c = in().caret;
  c.owner = hwnd;
  c.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
  c.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
  return 1;
}

BOOL DestroyCaret() {
  Caret& c = in().caret;
  if (!c.owner) return 0;
  if (c.drawn && IsWindow(c.owner)) toggle_caret();
  c = Caret{};
  return 1;
}

BOOL ShowCaret(HWND hwnd) {
  Caret& c = in().caret;
  if (!c.owner || (hwnd && hwnd != c.owner)) return 0;
  // Each HideCaret needs its own ShowCaret, but the count stops at 0, so extra shows are not saved
  // up against a later hide.
  if (c.hidden > 0) --c.hidden;
  caret_update();
  return 1;
}

BOOL HideCaret(HWND hwnd) {
  Caret& c = in().caret;
  if (!c.owner || (hwnd && hwnd != c.owner)) return 0;
  ++c.hidden;
  caret_update();
  return 1;
}

BOOL SetCaretPos(int x, int y) {
  Caret& c = in().caret;
  if (!c.owner) return 0;
  bool drawn = c.drawn;
  // The first inversion erases at the old place and must come before the position changes; the
  // second draws at the new one.
  if (drawn) toggle_caret();
  c.pos = make_point(x, y);
  if (drawn) toggle_caret();
  return 1;
}

BOOL GetCaretPos(POINT* p) {
  if (!p || !in().caret.owner) return 0;
  *p = in().caret.pos;
  return 1;
}

HWND caret_owner() { return in().caret.owner; }
bool caret_visible() { return in().caret.owner && in().caret.drawn; }

}  // namespace pl
