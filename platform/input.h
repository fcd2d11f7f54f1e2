// input: the keyboard and the mouse: virtual keys, key state, injected input,
// the pointer, cursors and the caret.
//
// Input arrives from the backend (the host's events, or a test) through the
// input_* calls, which queue it; the queue turns each event into a message
// when it is taken (msg.h). GetAsyncKeyState follows the injected events at
// once, GetKeyState only as their messages are taken. A key message's long
// parameter holds the repeat count (bits 0-15), 1 << 29 while Alt is down,
// 1 << 30 when the key was already down, 1 << 31 for a release, and, in bits
// 32-39 with bit 40 set, the character the key typed when the injector knew it
// (TranslateMessage makes WM_CHAR of it). The cursor and the caret are drawn by
// the layer on the virtual screen; the SDL backend also shows the host cursor.
#pragma once

#include <string>

#include "platform/types.h"
#include "platform/win_types.h"

namespace pl {

// Virtual-key codes.
constexpr uint8_t VK_LBUTTON = 0x01;
constexpr uint8_t VK_RBUTTON = 0x02;
constexpr uint8_t VK_MBUTTON = 0x04;
constexpr uint8_t VK_BACK = 0x08;
constexpr uint8_t VK_TAB = 0x09;
constexpr uint8_t VK_RETURN = 0x0D;
constexpr uint8_t VK_SHIFT = 0x10;
constexpr uint8_t VK_CONTROL = 0x11;
constexpr uint8_t VK_MENU = 0x12;  // Alt
constexpr uint8_t VK_CAPITAL = 0x14;
constexpr uint8_t VK_ESCAPE = 0x1B;
constexpr uint8_t VK_SPACE = 0x20;
constexpr uint8_t VK_PRIOR = 0x21;
constexpr uint8_t VK_NEXT = 0x22;
constexpr uint8_t VK_END = 0x23;
constexpr uint8_t VK_HOME = 0x24;
constexpr uint8_t VK_LEFT = 0x25;
constexpr uint8_t VK_UP = 0x26;
constexpr uint8_t VK_RIGHT = 0x27;
constexpr uint8_t VK_DOWN = 0x28;
constexpr uint8_t VK_SELECT = 0x29;
constexpr uint8_t VK_PRINT = 0x2A;
constexpr uint8_t VK_EXECUTE = 0x2B;
constexpr uint8_t VK_SNAPSHOT = 0x2C;
constexpr uint8_t VK_INSERT = 0x2D;
constexpr uint8_t VK_DELETE = 0x2E;
constexpr uint8_t VK_HELP = 0x2F;
// '0'-'9' and 'A'-'Z' are their own codes.
constexpr uint8_t VK_F1 = 0x70;
constexpr uint8_t VK_F3 = 0x72;
constexpr uint8_t VK_F4 = 0x73;
constexpr uint8_t VK_F6 = 0x75;
constexpr uint8_t VK_F10 = 0x79;
constexpr uint8_t VK_F12 = 0x7B;

// Key state: bit 15 down, bit 0 toggled.
int16_t GetKeyState(int vk);
int16_t GetAsyncKeyState(int vk);

// Injecting input (backends and tests). Points are in screen pixels; ch is the
// typed character or 0.
void input_mouse_move(int x, int y);
void input_mouse_button(int vk_button, bool down);  // VK_LBUTTON, VK_RBUTTON, VK_MBUTTON
void input_key(uint8_t vk, bool down, uint8_t ch = 0);
void input_char(uint8_t ch);  // a character without a key (host text input)
void input_reset();           // forgets queued input and all key and button state

// Character typed by a key message, as TranslateMessage sees it (0 none).
uint8_t key_message_char(UINT msg, WPARAM vk, LPARAM lp);

// The pointer.
BOOL GetCursorPos(POINT* p);
BOOL SetCursorPos(int x, int y);  // queues a move to there
UINT GetDoubleClickTime();

// Cursors.
HCURSOR SetCursor(HCURSOR cursor);  // answers the previous one
HCURSOR GetCursor();
int ShowCursor(BOOL show);          // the display count after the change

// The caret: one at most, owned by a window, drawn by inversion while shown.
BOOL CreateCaret(HWND hwnd, int width, int height);
BOOL DestroyCaret();
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
BOOL SetCaretPos(int x, int y);  // client coordinates of the owner
BOOL GetCaretPos(POINT* p);
HWND caret_owner();
bool caret_visible();  // shown and not hidden

}  // namespace pl
