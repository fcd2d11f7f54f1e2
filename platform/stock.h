// stock: the system's predefined objects and the icon and cursor loaders.
//
// Stock objects are fixed handles that are never freed. LoadCursor with no
// instance answers the system cursors; LoadIcon and LoadCursor with an
// instance look the resource up (see the resource layer) and answer 0 when it
// is missing.
#pragma once

#include "platform/types.h"

namespace pl {

// Stock object indexes.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;

// System colour indexes; a class background of index + 1 paints in that colour.
constexpr int COLOR_WINDOW = 5;

// System cursors.
inline const char* const IDC_ARROW = MAKEINTRESOURCE(32512);
inline const char* const IDC_IBEAM = MAKEINTRESOURCE(32513);
inline const char* const IDC_WAIT  = MAKEINTRESOURCE(32514);
inline const char* const IDC_CROSS = MAKEINTRESOURCE(32515);

HANDLE  GetStockObject(int index);  // 0 for an unknown index
HCURSOR LoadCursor(HINSTANCE instance, const char* name);
HICON   LoadIcon(HINSTANCE instance, const char* name);

}  // namespace pl
