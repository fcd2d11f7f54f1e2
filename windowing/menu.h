// menu: the registry of the program's menus: per menu handle, per item
// position, the item's command id and a 32-bit user value.
//
// Every menu the program shows is registered (the frame's bars and their
// sub-menus, the menus of POPUP controls, the menus built at run time), so
// commands are addressed by command id wherever they lie in the menu tree.
// A popup item loaded from a resource is registered with the high byte of
// its sub-menu's first command id (low byte 0). Positions in the registry and
// in these calls never count the system box that a maximised document window
// puts at the front of the frame's bar; the calls add it where they address
// the system's items. Every call by command id raises MENU_E_NOT_FOUND when
// the id is not found below the menu. Start with menu_load and menu_find.
#pragma once

#include <cstdint>

#include "foundation/err.h"
#include "platform/types.h"

constexpr ErrCode MENU_E_NOT_FOUND = 2134;
constexpr uint16_t MENU_MAP_GROWTH = 20;
constexpr uint16_t MENU_TEXT_MAX = 49;     // characters kept by menu_set_item_submenu
constexpr uint16_t MENU_KIND_BAR = 1;

// Item kinds and states.
constexpr uint16_t MENU_ITEM_COMMAND = 0, MENU_ITEM_SEPARATOR = 2, MENU_ITEM_POPUP = 4;
constexpr uint16_t MENU_STATE_CHECKED = 1, MENU_STATE_GREYED = 2;
constexpr uint16_t MENU_SET_CHECK = 1, MENU_SET_GREY = 2;
constexpr int32_t MENU_ALL_ITEMS = -1;

// One registered item.
struct MenuRegEntry {
  uint16_t id;
  uint32_t value;
};

// An item to insert.
struct MenuItemSpec {
  int16_t position;          // -1 appends
  uint16_t id;
  uint16_t kind;             // MENU_ITEM_*
  uint16_t state;            // MENU_STATE_*
  const char* text;
  const pl::HMENU* submenu;  // popups
  uint32_t value;
};

// Making and destroying (memory errors; 2134 for a missing resource).
void menu_create(pl::HMENU* out, uint16_t kind);
void menu_load(pl::HMENU* out, uint16_t kind, uint16_t resource_id);
void menu_destroy(pl::HMENU menu);
void menu_register(pl::HMENU menu, uint16_t on);
void menu_destroy_all();

// Items.
int16_t menu_insert_item(pl::HMENU menu, int16_t position, uint16_t id, uint16_t kind, uint16_t state,
                         const char* text, const pl::HMENU* submenu, uint32_t value);
int16_t menu_insert_spec(pl::HMENU menu, const MenuItemSpec& spec);
void menu_delete_item(pl::HMENU menu, uint16_t id);
void menu_remove_item(pl::HMENU menu, uint16_t id);
bool menu_find(pl::HMENU menu, uint16_t id, pl::HMENU* found, int16_t* position);  // false when absent
uint16_t menu_get_count(pl::HMENU menu);
uint16_t menu_get_item_id(pl::HMENU menu, int16_t position);
uint16_t menu_get_item_state(pl::HMENU menu, uint16_t id);
void menu_set_item_state(pl::HMENU menu, int32_t id, uint16_t which, uint16_t state);
void menu_get_item_text(pl::HMENU menu, uint16_t id, char* buffer, uint16_t size);
void menu_set_item_text(pl::HMENU menu, uint16_t id, const char* text);
void menu_get_submenu(pl::HMENU menu, uint16_t id, pl::HMENU* out);
void menu_set_item_submenu(pl::HMENU menu, uint16_t id, const pl::HMENU* submenu);
uint32_t menu_get_item_value(pl::HMENU menu, uint16_t id);
void menu_set_item_value(pl::HMENU menu, uint16_t id, uint32_t value);

// Windows.
void menu_get_window_menu(pl::HWND window, pl::HMENU* out);
void menu_set_frame_menu(pl::HWND window, const pl::HMENU* menu);
