// stock: the system's predefined objects and the icon and cursor loaders.
//
// Stock objects are real GDI objects made once, on first use, with fixed
// handles for the rest of the run; DeleteObject leaves them alone. LoadCursor
// and LoadIcon with no instance answer the system cursors and icons, named by
// MAKEINTRESOURCE or "#id" (drawn here from text art), the same handle at
// every call; with an instance they
// load the instance's CURSOR or ICON resource through icon_resource_hook,
// whose default reads the installed resource directory (a blank icon for any
// name while none is installed) and answers 0 for a missing resource.
// LoadBitmap with no instance answers the system bitmaps (stock objects, also
// drawn from text art) and otherwise reads the BITMAP resource.
#pragma once

#include "platform/gdi.h"
#include "platform/types.h"

namespace pl {

// Stock object indexes.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int SYSTEM_FIXED_FONT = 16;

// System colour indexes; a class background of index + 1 paints in that colour.
constexpr int COLOR_WINDOW = 5;

// System cursors.
inline const char* const IDC_ARROW = MAKEINTRESOURCE(32512);
inline const char* const IDC_IBEAM = MAKEINTRESOURCE(32513);
inline const char* const IDC_WAIT  = MAKEINTRESOURCE(32514);
inline const char* const IDC_CROSS = MAKEINTRESOURCE(32515);

// System icons.
inline const char* const IDI_APPLICATION = MAKEINTRESOURCE(32512);
inline const char* const IDI_HAND        = MAKEINTRESOURCE(32513);
inline const char* const IDI_QUESTION    = MAKEINTRESOURCE(32514);
inline const char* const IDI_EXCLAMATION = MAKEINTRESOURCE(32515);
inline const char* const IDI_ASTERISK    = MAKEINTRESOURCE(32516);

// System bitmaps.
constexpr uint16_t OBM_MNARROW = 32739;  // the arrow of a menu item that opens a submenu

HGDIOBJ GetStockObject(int index);  // 0 for an unknown index
HCURSOR LoadCursor(HINSTANCE instance, const char* name);  // 0 for an unknown system cursor
HICON   LoadIcon(HINSTANCE instance, const char* name);    // 0 for an unknown system icon
// Instance 0 and an OBM_ id: the system bitmap, which DeleteObject leaves
// alone; else a new colour bitmap of the BITMAP resource, 0 when it is
// missing or damaged.
HBITMAP LoadBitmap(HINSTANCE instance, const char* name);

// Loads an icon or cursor resource of an instance; 0 when it is missing.
// A test may replace it.
using IconResourceLoader = HICON (*)(HINSTANCE instance, const char* name, bool cursor);
extern IconResourceLoader icon_resource_hook;

}  // namespace pl
