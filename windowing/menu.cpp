// The menu registry: per registered menu, a paged array of MenuRegEntry in
// item order, found through the menu map.

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/app.h"
#include "foundation/arr.h"
#include "platform/mdi.h"
#include "platform/menu.h"
#include "windowing/menu.h"
#include "windowing/win_internal.h"

namespace {

constexpr uint16_t kEntriesPerPage = 1024;
constexpr uint16_t kHighByte = 0xFF00;

// Answers 0 both before the map exists and for a menu that is not registered, so callers test one
// value for either case.
MmHandle registry(pl::HMENU menu) {
  if (!g_win.menu_map || !menu) return 0;
  return win_map_find(g_win.menu_map, menu);
}

bool is_frame_bar(pl::HMENU menu) { return g_win.frame && menu == pl::GetMenu(g_win.frame); }

void redraw_if_frame_bar(pl::HMENU menu) {
  if (is_frame_bar(menu)) pl::DrawMenuBar(g_win.frame);
}

// The id a popup item is registered with: the high byte of its sub-menu's first id.
uint16_t popup_id(pl::HMENU sub) { return static_cast<uint16_t>(pl::GetMenuItemID(sub, 0) & kHighByte); }

MenuRegEntry entry_at(MmHandle reg, int16_t position) {
  MenuRegEntry e{};
  arr_get(reg, static_cast<uint32_t>(position), &e, 1);
  return e;
}

// The menu that directly holds an item, which may lie below the one searched, and the item's
// registry position there, without the system box.
struct Found {
  pl::HMENU menu;
  int16_t position;
};

Found find_or_raise(pl::HMENU menu, uint16_t id) {
  Found f{};
  if (!menu_find(menu, id, &f.menu, &f.position)) err_raise(MENU_E_NOT_FOUND);
  return f;
}

// Turns a registry position into the system's: with a maximised document, item 2 of the frame's
// bar is at system position 3. In other menus both are the same.
pl::UINT system_position(const Found& f) {
  return static_cast<pl::UINT>(f.position + win_menu_shift(f.menu));
}

// The item's check and grey flags as the system keeps them.
pl::UINT state_flags(pl::UINT state) {
  return (state & pl::MF_CHECKED) | (state & (pl::MF_GRAYED | pl::MF_DISABLED));
}

// Takes an item out of both the system menu and the registry, which must stay in step because
// positions link them. With destroy, a sub-menu dies with its item; without it, the sub-menu stays
// alive and registered for its holder.
void take_out(pl::HMENU menu, uint16_t id, bool destroy) {
  Found f = find_or_raise(menu, id);
  pl::HMENU sub = pl::GetSubMenu(f.menu, static_cast<int>(system_position(f)));
  // DeleteMenu destroys the sub-menu as well, so its registry goes first, while its items can
  // still be walked.
  if (sub && destroy) menu_register(sub, 0);
  if (destroy) pl::DeleteMenu(f.menu, system_position(f), pl::MF_BYPOSITION);
  else pl::RemoveMenu(f.menu, system_position(f), pl::MF_BYPOSITION);
  if (MmHandle reg = registry(f.menu)) arr_delete(reg, static_cast<uint32_t>(f.position), 1);
  redraw_if_frame_bar(menu);
}

}  // namespace

uint16_t win_menu_shift(pl::HMENU menu) {
  if (!is_frame_bar(menu) || !g_win.mdi_client) return 0;
  pl::LRESULT active = pl::SendMessage(g_win.mdi_client, pl::WM_MDIGETACTIVE, 0, 0);
  // The low word is the active document window and the high word tells whether it is maximised;
  // the box is on the bar only when both are set.
  return (active & 0xFFFF) && pl::HIWORD(active) ? 1 : 0;
}

// Registers or forgets a menu with its whole tree of sub-menus. Both ways can be repeated: a
// registered menu is left as it is, with its user values, and an unregistered one is passed over.
void menu_register(pl::HMENU menu, uint16_t on) {
  if (!menu || !g_win.menu_map) return;
  if (!on) {
    MmHandle reg = win_map_remove(g_win.menu_map, menu);
    if (!reg) return;
    arr_destroy(reg);
    // No shift is needed here, since every system position is visited and a sub-menu without a
    // registry returns at once.
    for (int i = 0, n = pl::GetMenuItemCount(menu); i < n; ++i)
      if (pl::HMENU sub = pl::GetSubMenu(menu, i)) menu_register(sub, 0);
    return;
  }
  if (registry(menu)) return;
  int shift = win_menu_shift(menu);
  // GetMenuItemCount answers -1 on failure, and the shift can take one more off; both end as an
  // empty registry.
  int n = std::max(0, pl::GetMenuItemCount(menu) - shift);
  MmHandle reg;
  arr_create(&reg, 0, sizeof(MenuRegEntry), kEntriesPerPage, 0);
  for (int i = 0; i < n; ++i) {
    pl::HMENU sub = pl::GetSubMenu(menu, i + shift);
    // A popup has no command id of its own, so it takes one from its sub-menu: a first id of
    // 0x0312 registers the popup as 0x0300. User values start at 0.
    MenuRegEntry e{static_cast<uint16_t>(sub ? popup_id(sub) : pl::GetMenuItemID(menu, i + shift)), 0};
    arr_insert(reg, ARR_END, &e, 1);
  }
  // The menu enters the map before its sub-menus are registered, each of which gets a registry of
  // its own.
  win_map_add(g_win.menu_map, menu, reg);
  for (int i = 0; i < n; ++i)
    if (pl::HMENU sub = pl::GetSubMenu(menu, i + shift)) menu_register(sub, 1);
}

void menu_create(pl::HMENU* out, uint16_t kind) {
  pl::HMENU menu = kind == MENU_KIND_BAR ? pl::CreateMenu() : pl::CreatePopupMenu();
  if (!menu) mm_raise(MM_ERR_NO_MEMORY);
  menu_register(menu, 1);
  *out = menu;
}

// For a kind other than a bar, the menu wanted is the first sub-menu of the loaded resource, and
// the bar around it is thrown away.
void menu_load(pl::HMENU* out, uint16_t kind, uint16_t resource_id) {
  pl::HMENU bar = pl::LoadMenu(app_instance(), pl::MAKEINTRESOURCE(resource_id));
  if (!bar) err_raise(MENU_E_NOT_FOUND);
  pl::HMENU menu = bar;
  if (kind != MENU_KIND_BAR) {
    menu = pl::GetSubMenu(bar, 0);
    // The sub-menu is detached first because DestroyMenu would destroy it along with the bar.
    pl::RemoveMenu(bar, 0, pl::MF_BYPOSITION);
    pl::DestroyMenu(bar);
    // Tested only after the bar is destroyed, so that a resource without a sub-menu does not leave
    // its bar behind.
    if (!menu) err_raise(MENU_E_NOT_FOUND);
  }
  menu_register(menu, 1);
  *out = menu;
}

// Does nothing for an unregistered menu. The registry goes first, because its walk over the
// sub-menus needs the handles that DestroyMenu then ends.
void menu_destroy(pl::HMENU menu) {
  if (!registry(menu)) return;
  menu_register(menu, 0);
  pl::DestroyMenu(menu);
}

// Empties the map before it touches any system menu. The items are then walked from last to first,
// since removing one moves those behind it down by one place.
void menu_destroy_all() {
  if (!g_win.menu_map) return;
  std::vector<pl::HMENU> menus;
  // Each turn takes the key answered for -1 as a menu still in the map and removes it, until the
  // answer is 0.
  while (uint32_t key = win_map_find(g_win.menu_map, -1)) {
    auto menu = static_cast<pl::HMENU>(key);
    arr_destroy(win_map_remove(g_win.menu_map, menu));
    menus.push_back(menu);
  }
  // Sub-menus come out of their parents first, so that none dies twice.
  for (pl::HMENU menu : menus)
    for (int i = pl::GetMenuItemCount(menu) - 1; i >= 0; --i)
      if (pl::GetSubMenu(menu, i)) pl::RemoveMenu(menu, static_cast<pl::UINT>(i), pl::MF_BYPOSITION);
  for (pl::HMENU menu : menus) pl::DestroyMenu(menu);
}

int16_t menu_insert_item(pl::HMENU menu, int16_t position, uint16_t id, uint16_t kind, uint16_t state,
                         const char* text, const pl::HMENU* submenu, uint32_t value) {
  return menu_insert_spec(menu, MenuItemSpec{position, id, kind, state, text, submenu, value});
}

// Answers the registry position the item really got, which differs from spec.position when that
// was out of range.
int16_t menu_insert_spec(pl::HMENU menu, const MenuItemSpec& spec) {
  MmHandle reg = registry(menu);
  auto count = static_cast<int16_t>(reg ? arr_count(reg) : 0);
  // With three items, -1 and 7 both become 3, the end. An unregistered menu counts as empty, so
  // its item goes in at 0 and gets no entry.
  int16_t position = spec.position < 0 || spec.position > count ? count : spec.position;
  auto at = static_cast<pl::UINT>(position + win_menu_shift(menu));
  pl::UINT flags = pl::MF_BYPOSITION;
  pl::UINT what = spec.id;
  if (spec.kind == MENU_ITEM_SEPARATOR) {
    flags |= pl::MF_SEPARATOR;
  } else if (spec.kind == MENU_ITEM_POPUP) {
    flags |= pl::MF_POPUP;
    // For a popup, InsertMenu takes the sub-menu's handle where a command has its id, so spec.id
    // reaches the registry only. The state flags are used for commands alone.
    what = spec.submenu ? *spec.submenu : 0;
  } else {
    if (spec.state & MENU_STATE_CHECKED) flags |= pl::MF_CHECKED;
    if (spec.state & MENU_STATE_GREYED) flags |= pl::MF_GRAYED;
  }
  // A failure raises before the registry is changed, so the two still agree.
  if (!pl::InsertMenu(menu, at, flags, what, spec.text)) mm_raise(MM_ERR_NO_MEMORY);
  redraw_if_frame_bar(menu);
  if (reg) {
    MenuRegEntry e{spec.id, spec.value};
    arr_insert(reg, static_cast<uint32_t>(position), &e, 1);
  }
  return position;
}

void menu_delete_item(pl::HMENU menu, uint16_t id) { take_out(menu, id, true); }
void menu_remove_item(pl::HMENU menu, uint16_t id) { take_out(menu, id, false); }

// Looks through the menu's own items before it goes down into each sub-menu in turn, so with a
// duplicate id the upper level wins. Unregistered sub-menus are not searched, and the outputs are
// left alone when the answer is false.
bool menu_find(pl::HMENU menu, uint16_t id, pl::HMENU* found, int16_t* position) {
  MmHandle reg = registry(menu);
  if (!reg) return false;
  uint32_t n = arr_count(reg);
  for (uint32_t i = 0; i < n; ++i)
    if (entry_at(reg, static_cast<int16_t>(i)).id == id) {
      *found = menu;
      *position = static_cast<int16_t>(i);
      return true;
    }
  uint16_t shift = win_menu_shift(menu);
  for (uint32_t i = 0; i < n; ++i)
    if (pl::HMENU sub = pl::GetSubMenu(menu, static_cast<int>(i + shift)))
      if (menu_find(sub, id, found, position)) return true;
  return false;
}

uint16_t menu_get_count(pl::HMENU menu) {
  MmHandle reg = registry(menu);
  return static_cast<uint16_t>(reg ? arr_count(reg) : 0);
}

// An unregistered menu or a position out of range answers 0, the same as an item registered with
// id 0.
uint16_t menu_get_item_id(pl::HMENU menu, int16_t position) {
  MmHandle reg = registry(menu);
  if (!reg || position < 0 || static_cast<uint32_t>(position) >= arr_count(reg)) return 0;
  return entry_at(reg, position).id;
}

uint16_t menu_get_item_state(pl::HMENU menu, uint16_t id) {
  Found f = find_or_raise(menu, id);
  pl::UINT s = pl::GetMenuState(f.menu, system_position(f), pl::MF_BYPOSITION);
  // An item that opens a sub-menu answers 0 whatever its flags are.
  if (s == pl::MENU_NOT_FOUND || (s & pl::MF_POPUP)) return 0;
  return static_cast<uint16_t>(((s & pl::MF_CHECKED) ? MENU_STATE_CHECKED : 0) |
                               ((s & pl::MF_GRAYED) ? MENU_STATE_GREYED : 0));
}

// which picks the flags to change and state gives their new values: MENU_SET_GREY with state 0
// enables the item and leaves its check mark alone.
void menu_set_item_state(pl::HMENU menu, int32_t id, uint16_t which, uint16_t state) {
  auto apply = [&](pl::HMENU m, pl::UINT at) {
    if (which & MENU_SET_CHECK)
      pl::CheckMenuItem(m, at, pl::MF_BYPOSITION | ((state & MENU_STATE_CHECKED) ? pl::MF_CHECKED : pl::MF_UNCHECKED));
    if (which & MENU_SET_GREY)
      pl::EnableMenuItem(m, at, pl::MF_BYPOSITION | ((state & MENU_STATE_GREYED) ? pl::MF_GRAYED : pl::MF_ENABLED));
  };
  // All items means those of this menu only; sub-menus keep their states, and an unregistered menu
  // has none to change.
  if (id == MENU_ALL_ITEMS) {
    uint16_t shift = win_menu_shift(menu);
    for (uint16_t i = 0, n = menu_get_count(menu); i < n; ++i) apply(menu, i + shift);
  } else {
    Found f = find_or_raise(menu, static_cast<uint16_t>(id));
    apply(f.menu, system_position(f));
  }
  redraw_if_frame_bar(menu);
}

// The id is looked up before the size is tested, so an unknown id raises even for an empty buffer.
void menu_get_item_text(pl::HMENU menu, uint16_t id, char* buffer, uint16_t size) {
  Found f = find_or_raise(menu, id);
  if (size == 0) return;
  buffer[0] = 0;
  pl::GetMenuString(f.menu, system_position(f), buffer, size, pl::MF_BYPOSITION);
}

// ModifyMenu replaces the item as a whole, so the sub-menu, or the flags and the id, are read
// first and handed back with the new text. The registry entry stays, as neither id nor value
// changes.
void menu_set_item_text(pl::HMENU menu, uint16_t id, const char* text) {
  Found f = find_or_raise(menu, id);
  pl::UINT at = system_position(f);
  pl::HMENU sub = pl::GetSubMenu(f.menu, static_cast<int>(at));
  if (sub) {
    pl::ModifyMenu(f.menu, at, pl::MF_BYPOSITION | pl::MF_POPUP, sub, text);
  } else {
    pl::UINT s = pl::GetMenuState(f.menu, at, pl::MF_BYPOSITION);
    pl::ModifyMenu(f.menu, at, pl::MF_BYPOSITION | pl::MF_STRING | state_flags(s), pl::GetMenuItemID(f.menu, static_cast<int>(at)),
                   text);
  }
  redraw_if_frame_bar(menu);
}

void menu_get_submenu(pl::HMENU menu, uint16_t id, pl::HMENU* out) {
  Found f = find_or_raise(menu, id);
  *out = pl::GetSubMenu(f.menu, static_cast<int>(system_position(f)));
}

// Swaps the item's sub-menu, or makes it a plain command when none is given, and keeps its text
// and registry entry. The new sub-menu is not registered here, so menu_find sees its items only if
// it is registered elsewhere.
void menu_set_item_submenu(pl::HMENU menu, uint16_t id, const pl::HMENU* submenu) {
  Found f = find_or_raise(menu, id);
  pl::UINT at = system_position(f);
  if (pl::HMENU current = pl::GetSubMenu(f.menu, static_cast<int>(at))) menu_register(current, 0);
  char text[MENU_TEXT_MAX + 1] = {};
  pl::GetMenuString(f.menu, at, text, sizeof text, pl::MF_BYPOSITION);
  if (submenu && *submenu) {
    // The item lets go of its old sub-menu, which its owner keeps.
    pl::ModifyMenu(f.menu, at, pl::MF_BYPOSITION | pl::MF_POPUP, *submenu, text);
  } else {
    pl::ModifyMenu(f.menu, at, pl::MF_BYPOSITION | pl::MF_STRING, id, text);
  }
  redraw_if_frame_bar(menu);
}

uint32_t menu_get_item_value(pl::HMENU menu, uint16_t id) {
  Found f = find_or_raise(menu, id);
  // The registry cannot be 0 here, because menu_find found the item in it.
  return entry_at(registry(f.menu), f.position).value;
}

void menu_set_item_value(pl::HMENU menu, uint16_t id, uint32_t value) {
  Found f = find_or_raise(menu, id);
  MmHandle reg = registry(f.menu);
  // The entry is written back as a whole, so it is read first to keep its id.
  MenuRegEntry e = entry_at(reg, f.position);
  e.value = value;
  arr_put(reg, static_cast<uint32_t>(f.position), &e, 1);
}

void menu_get_window_menu(pl::HWND window, pl::HMENU* out) { *out = pl::GetMenu(window); }

// With an MDI client the bar has to go through the client, which also keeps its list of open
// documents in the window popup passed along. A null menu sets handle 0.
void menu_set_frame_menu(pl::HWND window, const pl::HMENU* menu) {
  pl::HMENU bar = menu ? *menu : 0;
  if (g_win.mdi_client)
    pl::SendMessage(g_win.mdi_client, pl::WM_MDISETMENU, 0, pl::MAKELPARAM(bar, g_win.window_popup));
  else
    pl::SetMenu(window, bar);
  pl::DrawMenuBar(window);
}
