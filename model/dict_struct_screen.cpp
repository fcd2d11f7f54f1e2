// The Data Structure Description and member description pages.

#include "model/dict_struct_screen.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/res.h"
#include "model/dict_struct.h"
#include "model/dict_struct_composer.h"
#include "model/mod_util.h"
#include "objectdb/object.h"
#include "platform/dlg.h"
#include "schema/meta_codes.h"
#include "screens/ecran_api.h"
#include "shell/shell_services.h"
#include "windowing/dlg.h"

namespace {

// The open windows of each page, in the order opened.
std::vector<pl::HWND> g_structure_windows, g_member_windows;

void forget(std::vector<pl::HWND>& windows, pl::HWND window) {
  for (size_t i = 0; i < windows.size(); ++i)
    if (windows[i] == window) {
      windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void hide(pl::HWND window, uint16_t first, uint16_t last) {
  for (uint16_t id = first; id <= last; ++id)
    if (pl::GetDlgItem(window, id)) dlg_show_item(window, id, false);
}

void hide(pl::HWND window, std::initializer_list<uint16_t> ids) {
  for (uint16_t id : ids)
    if (pl::GetDlgItem(window, id)) dlg_show_item(window, id, false);
}

std::string label(uint16_t item) {
  char text[256];
  res_list_string(text, sizeof text, DICT_LIST_STRUCT_LABELS, item);
  return text;
}

pl::HWND window_showing(const std::vector<pl::HWND>& windows, const BdValue* object) {
  if (!object || object->null) return 0;
  for (pl::HWND w : windows) {
    BdObjectKey shown{};
    ecran_window_main_occurrence(w, &shown);
    if (!shown.null && bd_key_handle(&shown) == bd_key_handle(object)) return w;
  }
  return 0;
}

}  // namespace

int16_t dict_structure_description_screen(pl::HWND window, WinEvent* event) {
  if (event->code == FM_CREER) {
    g_structure_windows.push_back(window);
    int16_t result = ecran_page_exec(window, event);
    hide(window, 12, 17);
    return result;
  }
  if (event->code == FM_DETRUIRE) forget(g_structure_windows, window);
  return ecran_page_exec(window, event);
}

int16_t dict_substructure_screen(pl::HWND window, WinEvent* event) {
  if (event->code == FM_DETRUIRE) forget(g_member_windows, window);
  if (event->code != FM_CREER) return ecran_page_exec(window, event);
  g_member_windows.push_back(window);
  int16_t result = ecran_page_exec(window, event);
  BdObjectKey member{};
  ecran_window_main_occurrence(window, &member);
  bool substructure = !member.null && mod_read_number(&member, mod_attr("sous_struct", "categorie")) ==
                                          DICT_KIND_SUBSTRUCTURE;
  if (substructure)
    hide(window, {6, 8, 12, 13, 14, 15, 16, 17, 37, 38, 39});
  else
    hide(window, {7, 9, 23, 24, 25, 26, 27, 44, 45, 48, 49});
  if (pl::GetDlgItem(window, 30))
    dlg_set_item_text(window, 30, label(substructure ? DICT_LABEL_SUBSTRUCTURE : DICT_LABEL_ELEMENT).c_str());
  // A title that begins with "(" keeps its first four characters in front.
  char current[256];
  win_get_text(window, current, sizeof current);
  std::string title = label(substructure ? DICT_TITLE_SUBSTRUCTURE : DICT_TITLE_ELEMENT);
  if (current[0] == '(') title = std::string(current, strnlen(current, 4)) + title;
  win_set_text(window, title.c_str());
  hide(window, 50, 59);
  return result;
}

uint16_t dict_structure_windows_open() { return static_cast<uint16_t>(g_structure_windows.size()); }
uint16_t dict_member_windows_open() { return static_cast<uint16_t>(g_member_windows.size()); }

pl::HWND dict_member_window(const BdValue* member) { return window_showing(g_member_windows, member); }
pl::HWND dict_structure_window(const BdValue* structure) { return window_showing(g_structure_windows, structure); }

ResRoutine dict_page_routine(uint16_t number) {
  switch (number) {
    case META_ROUTINE_p8281_struc_exec: return reinterpret_cast<ResRoutine>(dict_structure_description_screen);
    case META_ROUTINE_p8361_s_str_exec: return reinterpret_cast<ResRoutine>(dict_substructure_screen);
    case META_ROUTINE_p8285_struc_exec: return reinterpret_cast<ResRoutine>(dict_structure_composition_screen);
    default: return nullptr;
  }
}
