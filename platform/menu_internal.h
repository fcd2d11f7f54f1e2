// menu_internal: the menu records and the menu loop's drawing, shared by
// menu.cpp (the records, the calls on items, accelerators) and
// menu_track.cpp (layout, drawing and the menu loop). Not for the program.
#pragma once

#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/win_internal.h"

namespace pl::detail {

struct MenuItem {
  UINT flags = 0;   // MF_* without MF_BYPOSITION
  UINT id = 0;      // the command; 0 for a popup or a separator
  HMENU popup = 0;  // the sub-menu of an MF_POPUP item
  std::string text;
};

struct Menu {
  bool bar = false;
  std::vector<MenuItem> items;
  HWND system_of = 0;  // the window whose system menu this is (its commands are WM_SYSCOMMAND)
};

Menu* menu_ptr(HMENU menu);  // null for a dead or unknown handle
// Redraws what shows a menu: the bars that carry it, the popup that shows it.
void menu_changed(HMENU menu);

// Layout and drawing (menu_track.cpp).
std::vector<RECT> bar_item_rects(HWND top, const RECT& bar);  // window coordinates
void redraw_bar(HWND top);           // now, on the screen
void redraw_open_popup(HMENU menu);  // the open popup that shows menu, if any
void menu_track_reset();

}  // namespace pl::detail
