/*
 * Keeps a list of the frame's child windows at the end of a menu and activates the window whose
 * item is picked. A rebuild removes the old items by id, then appends a separator and one item per
 * listed window; the item's value is the window handle, which the command routine reads back. Both
 * routines share g_list, so commands are refused until a list has been built.
 */
#include <algorithm>

#include "foundation/arr.h"
#include "shell/mdoc_frame.h"
#include "windowing/menu.h"

namespace {

constexpr uint16_t kTitleMax = 240;

// The bookkeeping of the list: the menu's items before the first list, the
// first id the list uses (the separator's), the windows the last rebuild saw.
struct WindowList {
  pl::HMENU menu = 0;
  uint16_t base_count = 0;
  uint16_t first_id = 0;
  uint16_t seen = 0;
};
WindowList g_list;

bool listed(pl::HWND w) {
  WinKind kind = 0;
  win_get_kind(w, &kind);
  return kind != WIN_KIND_FRAME && kind != WIN_KIND_FLOATING;
}

}  // namespace

void shell_window_list_menu(pl::HMENU menu) {
  if (!menu) return;
  if (g_list.menu != menu) {
    uint16_t n = menu_get_count(menu);
    // Ids continue from the menu's last item: after 500, the separator takes 501 and the windows
    // 502 onwards.
    g_list = WindowList{menu, n, static_cast<uint16_t>((n ? menu_get_item_id(menu, static_cast<int16_t>(n - 1)) : 0) + 1), 0};
  }
  for (uint16_t id = g_list.first_id; menu_get_count(menu) > g_list.base_count; ++id) {
    pl::HMENU holder = 0;
    int16_t position = 0;
    if (menu_find(menu, id, &holder, &position)) menu_delete_item(menu, id);
    // Without this stop the 16-bit id would wrap to 0 and go on to delete the menu's own items.
    if (id == 0xFFFF) break;
  }
  pl::HWND frame = win_frame();
  MmHandle children = frame ? win_get_children(frame) : 0;
  g_list.seen = 0;
  if (!children) return;
  menu_insert_item(menu, -1, g_list.first_id, MENU_ITEM_SEPARATOR, 0, nullptr, nullptr, 0);
  uint16_t item = 0;
  for (uint32_t i = 0; i < arr_count(children); ++i) {
    pl::HWND w = 0;
    arr_get(children, i, &w, 1);
    ++g_list.seen;
    if (!listed(w)) continue;
    char title[kTitleMax + 2];
    win_get_text(w, title, sizeof title);
    ++item;
    menu_insert_item(menu, -1, static_cast<uint16_t>(g_list.first_id + item), MENU_ITEM_COMMAND, 0, title, nullptr, w);
  }
}

int16_t shell_window_list_command(pl::HWND, uint16_t id) {
  // seen also counts unlisted windows, so this is only an upper bound; menu_find rejects the ids
  // left over.
  if (!g_list.menu || id <= g_list.first_id || id >= g_list.first_id + g_list.seen + 1) return 0;
  pl::HMENU holder = 0;
  int16_t position = 0;
  if (!menu_find(g_list.menu, id, &holder, &position)) return 0;
  auto w = static_cast<pl::HWND>(menu_get_item_value(g_list.menu, id));
  if (w && win_exists(w)) win_activate(w);
  return 1;
}
