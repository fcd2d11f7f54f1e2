// Menu records and the calls on their items, system menus, class menus and
// accelerator tables.

#include <map>

#include "platform/input.h"
#include "platform/menu_internal.h"
#include "platform/menutemplate.h"
#include "platform/resource.h"

namespace pl {

using namespace detail;

namespace {

// The state bits that a caller may set on an item.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBARBREAK | MF_MENUBREAK | MF_HELP;
// Only these bits and the state bits are stored in an item. A flag that merely steers a call, such
// as MF_BYPOSITION, is masked off in make_item.
constexpr UINT kKindBits = MF_POPUP | MF_SEPARATOR | MF_BITMAP;
// Accelerator ids from here up are sent as WM_SYSCOMMAND, lower ones as WM_COMMAND.
constexpr UINT kFirstSystemCommand = 0xF000;

// Handles are the only links between records: an item names its popup by handle, so each use looks
// it up again through menu_ptr.
struct MenuState {
  HandleTable<Menu> menus;
  std::map<HWND, HMENU> system_menus;
  HandleTable<std::vector<AccelEntry>> accels;
  std::map<const void*, HACCEL> loaded_accels;  // a resource loads to one table
};

// Built on first use, so a call made during another file's static initialisation finds it ready.
MenuState& ms() {
  static MenuState s;
  return s;
}

HMENU make_menu(bool bar) {
  Menu m;
  m.bar = bar;
  return ms().menus.add(std::move(m));
}

// Where an item is: its menu and position.
struct ItemRef {
  Menu* menu = nullptr;
  HMENU handle = 0;
  // Meaningful only while menu is set, and only until the menu's items are next inserted or
  // erased.
  int pos = -1;
  MenuItem* item() const { return menu ? &menu->items[static_cast<size_t>(pos)] : nullptr; }
};

// A menu's own items are tried before its popups, then the popups depth first, so of two equal ids
// the one directly in the menu wins. Popups and separators never match by id. The depth limit ends
// the search when menus contain each other.
ItemRef find_command(HMENU handle, UINT id, int depth = 0) {
  Menu* m = menu_ptr(handle);
  if (!m || depth > MT_MAX_DEPTH) return {};
  for (size_t i = 0; i < m->items.size(); ++i)
    if (!(m->items[i].flags & (MF_POPUP | MF_SEPARATOR)) && m->items[i].id == id) return {m, handle, static_cast<int>(i)};
  for (const MenuItem& it : m->items)
    if (it.flags & MF_POPUP)
      if (ItemRef r = find_command(it.popup, id, depth + 1); r.menu) return r;
  return {};
}

// By position only this one menu is looked at; by command its popups are searched too. The
// position is unsigned, so a negative one arrives as a huge number and fails the range test.
ItemRef find_item(HMENU handle, UINT item, UINT flags) {
  if (!(flags & MF_BYPOSITION)) return find_command(handle, item);
  Menu* m = menu_ptr(handle);
  if (!m || item >= m->items.size()) return {};
  return {m, handle, static_cast<int>(item)};
}

// An item as the flags and the id-or-popup word describe it; false when a
// popup names no menu.
bool make_item(UINT flags, UINT id_or_popup, const char* text, MenuItem* out) {
  MenuItem it;
  it.flags = flags & (kStateBits | kKindBits);
  if (flags & MF_SEPARATOR) {
    // A separator loses every other bit it came with, and keeps neither id nor text.
    it.flags = MF_SEPARATOR;
  } else if (flags & MF_POPUP) {
    // Checked before anything is written to out, so the caller's item is untouched on failure.
    if (!menu_ptr(id_or_popup)) return false;
    it.popup = id_or_popup;
  } else {
    it.id = id_or_popup;
  }
  if (!(flags & MF_SEPARATOR) && text) it.text = text;
  *out = std::move(it);
  return true;
}

void destroy_tree(HMENU handle, int depth) {
  Menu* m = menu_ptr(handle);
  if (!m || depth > MT_MAX_DEPTH) return;
  // The items are taken out and the record removed before going down. A popup that leads back here
  // then finds no menu and stops.
  std::vector<MenuItem> items = std::move(m->items);
  ms().menus.remove(handle);
  for (const MenuItem& it : items) {
    // A window's system menu shown in a bar stays its window's.
    Menu* sub = menu_ptr(it.popup);
    if ((it.flags & MF_POPUP) && sub && !sub->system_of) destroy_tree(it.popup, depth + 1);
  }
}

// Works from the leaves up: a popup is built whole before it is appended to its parent. Only the
// outermost menu can be a bar.
HMENU build(const std::vector<MenuTemplateItem>& items, bool bar) {
  HMENU menu = make_menu(bar);
  if (!menu) return 0;
  for (const MenuTemplateItem& t : items) {
    bool ok;
    if (t.popup) {
      HMENU sub = build(t.items, false);
      ok = sub && AppendMenu(menu, MF_POPUP | t.flags, sub, t.text.c_str());
    } else if (t.flags == 0 && t.id == 0 && t.text.empty()) {
      // An item with no flags, id or text stands for a separator in the template.
      ok = AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      ok = AppendMenu(menu, t.flags, t.id, t.text.c_str());
    }
    if (!ok) {
      // Popups already appended go with their parent, so the caller gets a complete menu or 0.
      DestroyMenu(menu);
      return 0;
    }
  }
  return menu;
}

// size is written only when the resource is found, so callers set it to 0 first. The result points
// at the resource itself, which lets LoadAccelerators use the address as a key.
const uint8_t* resource_bytes(HINSTANCE instance, const char* name, uint16_t type, size_t* size) {
  HRSRC res = FindResource(instance, name, MAKEINTRESOURCE(type));
  if (!res) return nullptr;
  *size = SizeofResource(instance, res);
  return static_cast<const uint8_t*>(LockResource(LoadResource(instance, res)));
}

// Only appends, so the menu must be empty beforehand. A document window gets nine items, other
// windows seven. The key names after the tabs are just text; nothing here binds them.
void add_system_items(HMENU menu, const Window* w) {
  bool mdi = (w->ex_style & WS_EX_MDICHILD) != 0;
  AppendMenu(menu, MF_STRING, SC_RESTORE, "&Restore");
  AppendMenu(menu, MF_STRING, SC_MOVE, "&Move");
  AppendMenu(menu, MF_STRING, SC_SIZE, "&Size");
  AppendMenu(menu, MF_STRING, SC_MINIMIZE, "Mi&nimize");
  AppendMenu(menu, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
  AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenu(menu, MF_STRING, SC_CLOSE, mdi ? "&Close\tCtrl+F4" : "&Close\tAlt+F4");
  if (mdi) {
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, SC_NEXTWINDOW, "Nex&t\tCtrl+F6");
  }
}

// The high bit tells whether the key is down; the low bit is its toggle state and is ignored.
bool key_down(uint8_t vk) { return (GetKeyState(vk) & 0x8000) != 0; }

bool accel_matches(const AccelEntry& e, const MSG& m) {
  if (e.flags & ACC_VIRTKEY) {
    if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return false;
    // Modifiers must match exactly: an entry for Ctrl+S doesn't fire on Ctrl+Shift+S.
    return e.key == m.wParam && ((e.flags & ACC_SHIFT) != 0) == key_down(VK_SHIFT) &&
           ((e.flags & ACC_CONTROL) != 0) == key_down(VK_CONTROL) && ((e.flags & ACC_ALT) != 0) == key_down(VK_MENU);
  }
  if (m.message != WM_CHAR && m.message != WM_SYSCHAR) return false;
  // Shift and Ctrl are not compared, since the character already reflects them. Alt shows in the
  // message being WM_SYSCHAR.
  return e.key == m.wParam && ((e.flags & ACC_ALT) != 0) == (m.message == WM_SYSCHAR);
}

// The popups from a bar down to the one holding id, each with its position.
bool popup_path(HMENU menu, UINT id, std::vector<std::pair<HMENU, int>>* path, int depth = 0) {
  Menu* m = menu_ptr(menu);
  if (!m || depth > MT_MAX_DEPTH) return false;
  // Same search order as find_command, so with duplicate ids the path leads to the item that
  // find_command returns. An id directly in the bar gives true with an empty path.
  for (const MenuItem& it : m->items)
    if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == id) return true;
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (!(m->items[i].flags & MF_POPUP)) continue;
    // Pushed before the descent and popped if it fails, so only the successful branch remains. An
    // item in the third popup of the bar's first popup gives positions 0, 2.
    path->emplace_back(m->items[i].popup, static_cast<int>(i));
    if (popup_path(m->items[i].popup, id, path, depth + 1)) return true;
    path->pop_back();
  }
  return false;
}

}  // namespace

namespace detail {

Menu* menu_ptr(HMENU menu) { return ms().menus.get(menu); }

// Only top-level windows are searched, and only for this very handle: a change inside a popup
// redraws no bar, just the popup if it is open.
void menu_changed(HMENU menu) {
  if (Window* d = win_ptr(win_state().desktop))
    for (HWND h : d->children)
      if (Window* w = win_ptr(h); w && w->menu == menu) DrawMenuBar(h);
  redraw_open_popup(menu);
}

// A numeric id takes precedence over a name. Each call builds a new menu, so windows of one class
// don't share one.
HMENU class_menu(const WindowClass& cls, HINSTANCE instance) {
  if (cls.menu_id) return LoadMenu(instance, MAKEINTRESOURCE(cls.menu_id));
  if (!cls.menu_name.empty()) return LoadMenu(instance, cls.menu_name.c_str());
  return 0;
}

void menu_forget_window(HWND hwnd) {
  Window* w = win_ptr(hwnd);
  MenuState& s = ms();
  // Looked up by handle alone, so this part works even if the window record is already gone.
  if (auto it = s.system_menus.find(hwnd); it != s.system_menus.end()) {
    if (Menu* m = menu_ptr(it->second)) m->system_of = 0;
    DestroyMenu(it->second);
    s.system_menus.erase(it);
  }
  // The menu field of a child window is left alone. Another window's system menu shown in this bar
  // survives, because destroy_tree passes over marked popups.
  if (w && is_top_level(w) && w->menu) {
    DestroyMenu(w->menu);
    w->menu = 0;
  }
}

void menu_reset() {
  // Tracking is reset while the menu records still exist; the next line drops them all, tables and
  // caches included.
  menu_track_reset();
  ms() = MenuState{};
}

}  // namespace detail

HMENU CreateMenu() { return make_menu(true); }
HMENU CreatePopupMenu() { return make_menu(false); }

// Takes the popups below along, but doesn't clear the handle from a window or parent menu that
// holds it.
BOOL DestroyMenu(HMENU menu) {
  if (!menu_ptr(menu)) return 0;
  destroy_tree(menu, 0);
  return 1;
}

BOOL IsMenu(HMENU menu) { return menu_ptr(menu) != nullptr; }

HMENU LoadMenuIndirect(const uint8_t* bytes, size_t size) {
  std::vector<MenuTemplateItem> items;
  if (!bytes || !menu_template_read(bytes, size, items)) return 0;
  return build(items, true);
}

// Nothing is cached, unlike accelerator tables: two loads of one resource give two independent
// menus.
HMENU LoadMenu(HINSTANCE instance, const char* name) {
  size_t size = 0;
  const uint8_t* bytes = resource_bytes(instance, name, RT_MENU, &size);
  return bytes ? LoadMenuIndirect(bytes, size) : 0;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT id_or_popup, const char* text) {
  Menu* m = menu_ptr(menu);
  if (!m) return 0;
  // MF_BYPOSITION is forced so that the count is read as a position; without it, a count of 3
  // would mean "before command 3".
  return InsertMenu(menu, static_cast<UINT>(m->items.size()), flags | MF_BYPOSITION, id_or_popup, text);
}

BOOL InsertMenu(HMENU menu, UINT item, UINT flags, UINT id_or_popup, const char* text) {
  Menu* m = menu_ptr(menu);
  MenuItem it;
  if (!m || !make_item(flags, id_or_popup, text, &it)) return 0;
  if (flags & MF_BYPOSITION) {
    // A position past the end appends: with 3 items, 7 becomes 3.
    size_t at = item < m->items.size() ? item : m->items.size();
    m->items.insert(m->items.begin() + static_cast<long>(at), std::move(it));
  } else {
    // The command may sit in a nested popup, and the new item then goes in there, before it. If it
    // is found nowhere, the item is appended to the menu given.
    ItemRef r = find_command(menu, item);
    if (r.menu)
      r.menu->items.insert(r.menu->items.begin() + r.pos, std::move(it));
    else
      m->items.push_back(std::move(it));
    // The redraw must name the menu that really changed, which may be that popup.
    menu = r.menu ? r.handle : menu;
  }
  menu_changed(menu);
  return 1;
}

// flags serves twice: to find the item and to describe its replacement. Nothing of the old item is
// kept, so a checked item modified without MF_CHECKED ends up unchecked.
BOOL ModifyMenu(HMENU menu, UINT item, UINT flags, UINT id_or_popup, const char* text) {
  ItemRef r = find_item(menu, item, flags);
  MenuItem it;
  if (!r.menu || !make_item(flags, id_or_popup, text, &it)) return 0;
  *r.item() = std::move(it);
  menu_changed(r.handle);
  return 1;
}

namespace {

BOOL take_out(HMENU menu, UINT item, UINT flags, bool destroy) {
  ItemRef r = find_item(menu, item, flags);
  if (!r.menu) return 0;
  // Copied, because the erase below destroys the original while its popup handle is still needed.
  MenuItem it = *r.item();
  r.menu->items.erase(r.menu->items.begin() + r.pos);
  if (destroy && (it.flags & MF_POPUP)) {
    Menu* sub = menu_ptr(it.popup);
    // Even a deletion spares a window's system menu, which belongs to its window.
    if (sub && !sub->system_of) DestroyMenu(it.popup);
  }
  menu_changed(r.handle);
  return 1;
}

}  // namespace

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) { return take_out(menu, item, flags, true); }
// A removed popup stays alive, and the caller has to reuse or destroy it. Popups can be removed
// only by position, as the search by command skips them.
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) { return take_out(menu, item, flags, false); }

// -1 means no such menu, as distinct from 0 for an empty one.
int GetMenuItemCount(HMENU menu) {
  Menu* m = menu_ptr(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

// A popup has no id, so it gives the same answer as a bad position.
UINT GetMenuItemID(HMENU menu, int position) {
  Menu* m = menu_ptr(menu);
  if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return MENU_NOT_FOUND;
  const MenuItem& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? MENU_NOT_FOUND : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  Menu* m = menu_ptr(menu);
  if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return 0;
  const MenuItem& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? it.popup : 0;
}

int GetMenuString(HMENU menu, UINT item, char* buffer, int size, UINT flags) {
  ItemRef r = find_item(menu, item, flags);
  // Cleared before the lookup is judged, so a failed call leaves an empty string.
  if (buffer && size > 0) buffer[0] = '\0';
  if (!r.menu || !buffer || size <= 0) return 0;
  const std::string& t = r.item()->text;
  // size includes the terminator: "Restore" with size 5 gives "Rest" and returns 4.
  size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
  t.copy(buffer, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  ItemRef r = find_item(menu, item, flags);
  if (!r.menu) return MENU_NOT_FOUND;
  const MenuItem& it = *r.item();
  UINT state = it.flags & (kStateBits | kKindBits);
  // A popup's item count is added from bit 8 up: 3 items add 0x300.
  if (it.flags & MF_POPUP) state |= static_cast<UINT>(GetMenuItemCount(it.popup) << 8);
  return state;
}

UINT CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  ItemRef r = find_item(menu, item, flags);
  if (!r.menu) return MENU_NOT_FOUND;
  MenuItem& it = *r.item();
  UINT old = it.flags & MF_CHECKED;
  it.flags = (it.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  // Redrawn only on a real change, so setting the same check repeatedly costs no drawing.
  if (old != (it.flags & MF_CHECKED)) menu_changed(r.handle);
  return old;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  ItemRef r = find_item(menu, item, flags);
  if (!r.menu) return MENU_NOT_FOUND;
  MenuItem& it = *r.item();
  UINT old = it.flags & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together; flags with neither of them enables the item.
  it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  if (old != (it.flags & (MF_GRAYED | MF_DISABLED))) menu_changed(r.handle);
  return old;
}

// The menu is made on the first request and kept per window. If it was destroyed in the meantime,
// a new one takes its place.
HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  Window* w = win_ptr(hwnd);
  if (!w) return 0;
  MenuState& s = ms();
  auto it = s.system_menus.find(hwnd);
  if (it != s.system_menus.end() && menu_ptr(it->second)) {
    if (!revert) return it->second;
    Menu* m = menu_ptr(it->second);
    // Reverting refills the same menu, so its handle stays good for a bar that shows it.
    m->items.clear();
    add_system_items(it->second, w);
    return it->second;
  }
  HMENU menu = make_menu(false);
  if (!menu) return 0;
  // This mark keeps the menu alive when a bar holding it is destroyed or has the item deleted.
  menu_ptr(menu)->system_of = hwnd;
  add_system_items(menu, w);
  s.system_menus[hwnd] = menu;
  return menu;
}

HACCEL LoadAcceleratorsIndirect(const uint8_t* bytes, size_t size) {
  std::vector<AccelEntry> entries;
  if (!bytes || !accel_template_read(bytes, size, entries)) return 0;
  return ms().accels.add(std::move(entries));
}

HACCEL LoadAccelerators(HINSTANCE instance, const char* name) {
  size_t size = 0;
  const uint8_t* bytes = resource_bytes(instance, name, RT_ACCELERATOR, &size);
  if (!bytes) return 0;
  MenuState& s = ms();
  // The cached handle is tested too, since its table may no longer exist; the resource is then
  // read again.
  if (auto it = s.loaded_accels.find(bytes); it != s.loaded_accels.end() && s.accels.get(it->second))
    return it->second;
  HACCEL table = LoadAcceleratorsIndirect(bytes, size);
  if (table) s.loaded_accels[bytes] = table;
  return table;
}

int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg) {
  const std::vector<AccelEntry>* entries = ms().accels.get(table);
  if (!entries || !msg || !IsWindow(hwnd)) return 0;
  const AccelEntry* hit = nullptr;
  for (const AccelEntry& e : *entries)
    if (accel_matches(e, *msg)) {
      // The first matching entry wins, so order in the table matters.
      hit = &e;
      break;
    }
  if (!hit) return 0;
  UINT id = hit->cmd;
  // System commands skip the menu preparation and the greyed test below.
  if (id >= kFirstSystemCommand) {
    SendMessage(hwnd, WM_SYSCOMMAND, id, 0);
    return 1;
  }
  // The owner sets the item's state when its menu would open, as it does for the menu loop.
  HMENU bar = GetMenu(hwnd);
  std::vector<std::pair<HMENU, int>> path;
  // An id that is in no menu of the bar skips this block and goes out as WM_COMMAND directly.
  if (bar && IsWindowEnabled(hwnd) && !GetCapture() && popup_path(bar, id, &path)) {
    SendMessage(hwnd, WM_INITMENU, bar, 0);
    // Outermost popup first, as if opened by hand. Each message runs the owner's code, which may
    // destroy the window or a popup, hence the test before every send.
    for (const auto& [popup, pos] : path)
      if (IsWindow(hwnd) && IsMenu(popup)) SendMessage(hwnd, WM_INITMENUPOPUP, popup, MAKELPARAM(pos, 0));
    // Searched afresh, because those handlers may have changed the items. A greyed command is not
    // sent, yet 1 is returned so the key counts as used.
    ItemRef r = find_command(bar, id);
    if (r.menu && (r.item()->flags & (MF_GRAYED | MF_DISABLED))) return 1;
  }
  // The 1 in the high word marks the command as coming from an accelerator rather than a menu.
  if (IsWindow(hwnd)) SendMessage(hwnd, WM_COMMAND, id, MAKELPARAM(0, 1));
  return 1;
}

}  // namespace pl
