// The Data Structure Description and member description pages.

#include "model/dict_struct_screen.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/coll.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "model/dict_struct.h"
#include "model/dict_struct_composer.h"
#include "model/mod_util.h"
#include "objectdb/object.h"
#include "objectdb/trigger.h"
#include "platform/dlg.h"
#include "schema/meta_codes.h"
#include "screens/ecran.h"
#include "screens/ecran_action.h"
#include "screens/ecran_api.h"
#include "screens/ecran_tables.h"
#include "shell/shell_services.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace {

// The open windows of each page, in the order opened.
std::vector<pl::HWND> g_structure_windows, g_member_windows;

// Keeps the order of the remaining windows, which window_showing depends on. A window that is not
// listed is ignored.
void forget(std::vector<pl::HWND>& windows, pl::HWND window) {
  for (size_t i = 0; i < windows.size(); ++i)
    if (windows[i] == window) {
      windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// Both ends of the range are included. Controls the dialog does not have are skipped.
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

// Gives the window opened first when several show the object, and 0 when none does or the object
// is null.
pl::HWND window_showing(const std::vector<pl::HWND>& windows, const BdValue* object) {
  if (!object || object->null) return 0;
  for (pl::HWND w : windows) {
    BdObjectKey shown{};
    ecran_window_main_occurrence(w, &shown);
    if (!shown.null && bd_key_handle(&shown) == bd_key_handle(object)) return w;
  }
  return 0;
}

// The member modification's temporary triggers.

std::vector<MmHandle> g_armed;
// Needed because the trigger runs after the link has changed, when the member no longer tells
// which structure it reused.
BdObjectKey g_reused_before{};  // the structure the member reused before a code 2 change
std::string g_new_structure;    // the typed name of the structure the store creates

const MetaAttributeRecord* ss(const char* name) { return mod_attr("sous_struct", name); }

// Gives the member's composition and its linked values to the structure just linked. A change that
// empties the link also fires the trigger and is passed over.
void on_new_structure(BdTriggerEvent* event) {
  BdObjectKey m = mod_event_object(event);
  BdObjectKey s = mod_read_link(&m, ss("le_structure"));
  if (s.null || !bd_key_handle(&s)) return;
  dict_move_composition(&m, &s);
  dict_copy_linked_values(&s, &m, 22);
}

void on_new_item(BdTriggerEvent* event) {
  BdObjectKey m = mod_event_object(event);
  BdObjectKey item = mod_read_link(&m, ss("le_item_commun"));
  if (item.null || !bd_key_handle(&item)) return;
  dict_copy_linked_values(&item, &m, 23);
}

void on_composition_dropped(BdTriggerEvent* event) {
  BdObjectKey m = mod_event_object(event);
  dict_delete_composition(&m);
}

// Copies the formerly reused structure's composition under the member's own node, so both nodes
// must exist.
void on_composition_copied(BdTriggerEvent* event) {
  BdObjectKey m = mod_event_object(event);
  BdObjectKey root = mod_read_link(&g_reused_before, mod_attr("structure", "le_noeud_struct"));
  BdObjectKey own = mod_read_link(&m, ss("le_noeud_struct"));
  if (!root.null && !own.null) dict_copy_composition(&root, &own);
}

// The subscription names an attribute and no object, which is why the callbacks take the member
// from the event. The handles are kept for disarm.
void arm(BdTriggerFn callback, const char* attr) {
  g_armed.push_back(mod_subscribe(BD_EVENT_ATTRIBUTE | BD_TRG_ATTRIBUTE | BD_TRG_FIRST_PASS, callback, nullptr,
                                  {ss(attr)}));
}

// The end of the modification's run, whatever its outcome.
void disarm(void*) {
  // Besides removing the triggers, this empties the saved name, so that a later dict_member_store
  // does not create a structure for a modification already over.
  for (MmHandle t : g_armed) bd_trigger_remove(t);
  g_armed.clear();
  bd_key_set(&g_reused_before, 0);
  g_new_structure.clear();
}

// The current text of a block's name field (empty when it has none).
std::string typed_name(EcranInstance* inst, EcranBlock* block) {
  if (!block) return "";
  EcranList<EcranField> fields = block->fields();
  for (uint16_t i = 0; i < fields.size(); ++i) {
    MetaAttributeRecord* a = fields[i]->attribute();
    if (!a || std::strcmp(a->name(), "nom") != 0) continue;
    EcranFieldState* fs = ecran_field_state(inst, fields[i]);
    if (fs->current.null) return "";
    char text[256];
    return msg_bd_value_text_hook(&fs->current, text, sizeof text) ? text : "";
  }
  return "";
}

// The project's occurrence of the class named so, ignoring case; a null key for none.
BdObjectKey named_in_project(const BdValue* project, const char* cls, const char* list, const std::string& name) {
  for (const BdObjectKey& o : mod_related(project, mod_attr("projet", list)))
    if (mod_same_name(mod_read_text(&o, mod_attr(cls, "nom")).c_str(), name.c_str())) return o;
  BdObjectKey none{};
  bd_key_set(&none, 0);
  return none;
}

// Does not return, so code after a call can take the check as passed.
[[noreturn]] void refuse() { err_raise(ECRAN_ERR_ABANDON); }

}  // namespace

// Compares the stored member with what was typed, reduces the difference to a change code and acts
// on it. The refusals come first and the triggers are armed last, so a refused change leaves
// nothing armed. It must run before dict_member_store, which uses the name saved here.
void dict_member_checks(EcranInstance* inst, EcranBlock* block) {
  BdObjectKey member{};
  ecran_block_single(inst, block, &member);
  if (member.null || !bd_key_handle(&member)) return;
  uint16_t sub = mod_read_number(&member, ss("categorie")) == DICT_KIND_SUBSTRUCTURE;
  BdObjectKey linked = mod_read_link(&member, ss(sub ? "le_structure" : "le_item_commun"));
  MemberEditState stored, typed;
  stored.is_substructure = typed.is_substructure = sub;
  // Stored and typed names go through buffers of the same size, so an overlong name is not seen as
  // changed merely because one side was cut.
  val_text_copy(stored.name, mod_read_text(&member, ss("nom")).c_str(), sizeof stored.name);
  if (!linked.null && bd_key_handle(&linked))
    val_text_copy(stored.link_name, mod_read_text(&linked, mod_attr(sub ? "structure" : "item_commun", "nom")).c_str(),
                  sizeof stored.link_name);
  val_text_copy(typed.name, typed_name(inst, block).c_str(), sizeof typed.name);
  EcranBlock* link_block = ecran_block_by_name(inst->screen, sub ? "tvkpss_structure" : "tvkpss_item_commun");
  val_text_copy(typed.link_name, typed_name(inst, link_block).c_str(), sizeof typed.link_name);
  uint16_t code = dict_member_change_code(&stored, &typed);
  // The comparison is exact, so a change of case alone is also checked.
  if (std::strcmp(typed.name, stored.name) != 0) {
    BdObjectKey parent = mod_read_link(&member, ss("le_noeud_struct_pere"));
    if (!dict_member_name_free(typed.name, sub ? DICT_KIND_SUBSTRUCTURE : DICT_KIND_ELEMENT, &parent, &member))
      refuse();
  }
  BdObjectKey project = mod_read_link(&member, ss("le_projet"));
  uint16_t created = 0;
  // These codes link the member to a structure by the typed name. An existing structure must not
  // contain the member, or the tree would hold itself. Code 8 also asks before the member's
  // composition is lost, but not when the name is new, because the composition then moves into the
  // new structure.
  if (code == 0 || code == 8) {
    BdObjectKey s = named_in_project(&project, "structure", "les_structure", typed.link_name);
    if (!s.null && bd_key_handle(&s)) {
      BdObjectKey root = mod_read_link(&s, mod_attr("structure", "le_noeud_struct"));
      if (dict_structure_contains(&root, &member)) {
        dict_struct_message(DICT_MSG_RECURSIVE, DLG_ICON_STOP, DLG_BUTTONS_OK);
        refuse();
      }
      if (code == 8 && !dict_confirm_composition_loss(&member)) refuse();
    } else {
      created = 1;
    }
  }
  // For a common item there is nothing to refuse; the question is just whether one of that name
  // exists.
  if (code == 5 || code == 12) {
    BdObjectKey item = named_in_project(&project, "item_commun", "les_item_commun", typed.link_name);
    created = item.null || !bd_key_handle(&item);
  }
  // From here on the run's end removes what is armed, on every path.
  ecran_action_on_end(disarm, nullptr);
  if (created && sub) g_new_structure = typed.link_name;
  // Both triggers are armed for either kind of member; the one whose attribute does not change
  // stays idle.
  if (created) {
    arm(on_new_structure, "le_structure");
    arm(on_new_item, "le_item_commun");
  }
  // A structure made from the typed name takes the member's composition,
  // so there is nothing to drop (whichever trigger the commit ran first).
  if (code == 8 && !created) arm(on_composition_dropped, "le_structure");
  if (code == 2) {
    g_reused_before = linked;
    arm(on_composition_copied, "le_structure");
  }
}

// Does nothing unless dict_member_checks saved a name. Writing the link is what sets off
// on_new_structure, so the structure must exist first.
void dict_member_store(EcranInstance* inst, EcranBlock* block) {
  if (g_new_structure.empty()) return;
  BdObjectKey member{};
  ecran_block_single(inst, block, &member);
  if (member.null || !bd_key_handle(&member)) return;
  BdObjectKey project = mod_read_link(&member, ss("le_projet")), structure{};
  dict_create_structure_if_missing(&project, g_new_structure.c_str(), &structure);
  mod_write(&member, ss("le_structure"), &structure);
}

// Falls back to 0 once disarm has run.
uint16_t dict_member_triggers_armed() { return static_cast<uint16_t>(g_armed.size()); }

int16_t dict_structure_description_screen(pl::HWND window, WinEvent* event) {
  if (event->code == FM_CREER) {
    g_structure_windows.push_back(window);
    int16_t result = ecran_page_exec(window, event);
    hide(window, 12, 17);
    return result;
  }
  // Leaves the list before the page is taken down, since window_showing asks each listed window
  // for its occurrence.
  if (event->code == FM_DETRUIRE) forget(g_structure_windows, window);
  return ecran_page_exec(window, event);
}

// One routine serves both kinds of member. The page's own creation handling runs first, then the
// member is read and the controls of the other kind are hidden. A window without a member is
// treated as an element.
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
  // "(12) Old" becomes "(12)" followed by the new title. strnlen keeps a title shorter than four
  // characters from being read past its end.
  if (current[0] == '(') title = std::string(current, strnlen(current, 4)) + title;
  win_set_text(window, title.c_str());
  hide(window, 50, 59);
  return result;
}

uint16_t dict_structure_windows_open() { return static_cast<uint16_t>(g_structure_windows.size()); }
uint16_t dict_member_windows_open() { return static_cast<uint16_t>(g_member_windows.size()); }

pl::HWND dict_member_window(const BdValue* member) { return window_showing(g_member_windows, member); }
pl::HWND dict_structure_window(const BdValue* structure) { return window_showing(g_structure_windows, structure); }

// The cast hides the signature from the compiler, so a page added here must take a window and a
// WinEvent pointer and return int16_t like the others. An unknown number gives null.
ResRoutine dict_page_routine(uint16_t number) {
  switch (number) {
    case META_ROUTINE_p8281_struc_exec: return reinterpret_cast<ResRoutine>(dict_structure_description_screen);
    case META_ROUTINE_p8361_s_str_exec: return reinterpret_cast<ResRoutine>(dict_substructure_screen);
    case META_ROUTINE_p8285_struc_exec: return reinterpret_cast<ResRoutine>(dict_structure_composition_screen);
    default: return nullptr;
  }
}
