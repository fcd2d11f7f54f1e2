// menu: menus and accelerators: menu bars and popups, the menu loop that the
// mouse and the keyboard drive, and accelerator tables.
//
// A menu is a record of the menu table, named by a 16-bit HMENU: an ordered
// list of items, each a command (its id), a popup (its sub-menu) or a
// separator, with a text ("&" marks the mnemonic, "\t" starts the key text
// shown at the right), and check and grey states. A menu bar belongs to a
// top-level window (SetMenu) and is destroyed with it; a popup belongs to the
// item that carries it and is destroyed with its parent menu. Items are
// addressed by command id (searched depth first through the sub-menus) or by
// position (MF_BYPOSITION). While a menu is open the menu loop owns the mouse
// (it holds the capture) and the keyboard; it tells the owner window, in this
// order: WM_INITMENU once, WM_INITMENUPOPUP before each popup opens,
// WM_MENUSELECT as the selection moves and once with flags 0xFFFF and menu 0
// when the menu closes, and then posts WM_COMMAND (or WM_SYSCOMMAND for a
// system menu) with the chosen id. The loop is exception neutral: an error
// raised by a procedure while it runs closes the popups, releases the capture
// and clears the bar's highlight before it goes on. An accelerator table maps
// keys to command ids; TranslateAccelerator sends the command as a menu would
// (WM_INITMENU and WM_INITMENUPOPUP first, nothing for a greyed item). Start
// with LoadMenu and TrackPopupMenu.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/msg.h"
#include "platform/types.h"
#include "platform/win_types.h"

namespace pl {

using HACCEL = uint16_t;

// Item flags (the state bits are those of the stored menus, menutemplate.h).
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_BITMAP = 0x0004;     // the system box of a maximised document window
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_MENUBARBREAK = 0x0020;
constexpr UINT MF_MENUBREAK = 0x0040;
constexpr UINT MF_HILITE = 0x0080;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_SYSMENU = 0x2000;    // WM_MENUSELECT: the item lies in a system menu
constexpr UINT MF_HELP = 0x4000;       // a bar item pushed to the right end
constexpr UINT MF_MOUSESELECT = 0x8000;
constexpr UINT MENU_NOT_FOUND = 0xFFFF;  // the answer of the state calls for a missing item
constexpr UINT MENU_CLOSED = 0xFFFF;     // WM_MENUSELECT flags when the menu closes

// TrackPopupMenu flags.
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;

// The class of the windows that show open popups.
constexpr const char* kMenuClass = "#32768";

// Making and destroying menus.
HMENU CreateMenu();        // an empty menu bar; 0 when the table is full
HMENU CreatePopupMenu();   // an empty popup
BOOL DestroyMenu(HMENU menu);  // with its sub-menus; 0 for a bad handle
BOOL IsMenu(HMENU menu);
// A MENU resource, or its stored bytes (menutemplate.h); 0 when missing or damaged.
HMENU LoadMenu(HINSTANCE instance, const char* name);
HMENU LoadMenuIndirect(const uint8_t* bytes, size_t size);

// Changing items. id_or_popup is the command id, or the sub-menu with
// MF_POPUP. Positions outside the menu append (InsertMenu) or fail.
BOOL AppendMenu(HMENU menu, UINT flags, UINT id_or_popup, const char* text);
BOOL InsertMenu(HMENU menu, UINT item, UINT flags, UINT id_or_popup, const char* text);
BOOL ModifyMenu(HMENU menu, UINT item, UINT flags, UINT id_or_popup, const char* text);
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);  // a popup item's sub-menu is destroyed
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);  // the sub-menu is kept

// Reading items.
int GetMenuItemCount(HMENU menu);              // -1 for a bad handle
UINT GetMenuItemID(HMENU menu, int position);  // MENU_NOT_FOUND for a popup or outside
HMENU GetSubMenu(HMENU menu, int position);    // 0 unless a popup is there
// Copies the text (at most size - 1 characters and a NUL); answers its length, 0 when missing.
int GetMenuString(HMENU menu, UINT item, char* buffer, int size, UINT flags);
// The item's MF_* state; a popup's also carries its item count in the high
// byte; MENU_NOT_FOUND when missing.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Both answer the previous state (MF_CHECKED, or MF_GRAYED | MF_DISABLED) or
// MENU_NOT_FOUND; a changed item of a shown bar is redrawn.
UINT CheckMenuItem(HMENU menu, UINT item, UINT flags);
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);

// Windows and menus (GetMenu, SetMenu and DrawMenuBar are in win.h).
// The window's system menu, made at the first call; revert rebuilds it.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);

// Shows a popup at a screen point and runs the menu loop until it closes;
// the command goes to owner. Answers 0 for a bad menu or owner. A popup lies
// inside the frame of its owner's program (the screen when the frame is
// hidden or too small): one that has no room to the right of x opens on the
// left of beside (screen pixels; of x when null), the box of what it opens
// from, so that it does not cover it; beside may be null.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* beside);

// Accelerators. A table lives until the platform stops.
HACCEL LoadAccelerators(HINSTANCE instance, const char* name);  // 0 when missing or damaged
HACCEL LoadAcceleratorsIndirect(const uint8_t* bytes, size_t size);
// Nonzero when the key message was an accelerator of the table: the command
// has then been sent to hwnd (WM_COMMAND with notification 1, or
// WM_SYSCOMMAND for a system command).
int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);

// Observation, for tests: the menu that the loop shows deepest and the
// position selected in it (-1 none); 0 while no menu loop runs.
HMENU menu_tracked(int* selected);

}  // namespace pl
