/*
 * Runs two kinds of page: one where definitions are entered for a chosen class, and one where an
 * occurrence's values for its class's definitions are listed and edited. The class code joins
 * them: a definition stores it, and the values page looks up the project's definitions that carry
 * the code of its occurrence's class. State is kept per window in maps, filled after the standard
 * page hook has handled creation and dropped on destruction. Edits are stored in one transaction,
 * after which the rows are read again. Two triggers, one numbering new definitions and one
 * refreshing open values pages, stay installed until they are explicitly removed.
 */
#include "screens/ecran_cc.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/arr.h"
#include "foundation/coll.h"
#include "foundation/msg.h"
#include "foundation/val.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "objectdb/trigger.h"
#include "objectdb/val_db.h"
#include "platform/kernel.h"
#include "platform/win.h"
#include "screens/choose.h"
#include "screens/ecran.h"
#include "screens/ecran_action.h"
#include "screens/ecran_api.h"
#include "screens/ecran_internal.h"
#include "windowing/dlg.h"

namespace {

constexpr uint16_t kRowsPerPage = 512;

const MetaAttributeRecord* def_attr(const char* name) { return ecran_schema_attr("caracter_cplt", name); }
const MetaAttributeRecord* val_attr(const char* name) { return ecran_schema_attr("val_car_cplt", name); }

BdObjectKey key_of(uint32_t handle) {
  BdObjectKey k{};
  bd_key_set(&k, handle);
  return k;
}

// Reads an integer value of any width up to 32 bits into a zeroed 32-bit number, so a 16-bit code
// and a 32-bit code compare equal. Null reads as 0, so a caller that must tell null from a real 0
// has to test the null flag itself.
uint32_t number_of(const BdValue& v) {
  uint32_t n = 0;
  if (!v.null) std::memcpy(&n, v.payload(), bd_value_width(&v) < sizeof n ? bd_value_width(&v) : sizeof n);
  return n;
}

// The definitions of the project for a concept_code code, with their sequences.
struct Definition {
  uint32_t handle;
  uint32_t sequence;
  // Keeps a null sequence apart from a stored 0, since number_of gives 0 for both.
  bool has_sequence;
};
// Joins from the project to its definitions and filters on the code in the loop. A definition
// without a sequence sorts as 0, thus before the numbered ones, and the stable sort leaves equal
// sequences in the order they were fetched. A null project gives an empty list.
std::vector<Definition> definitions_of(const BdObjectKey& project, uint32_t concept_code) {
  std::vector<Definition> out;
  if (project.null) return out;
  BdObjectKey from = project, def{};
  BdValueRoom code{}, sequence{};
  // The calls up to bd_prog_end describe a query rather than read at once; each fetch then fills
  // def, code and sequence together, so these variables must outlive the cursor.
  bd_prog_begin(nullptr);
  bd_op(bd_join, static_cast<const BdValue*>(&from), ecran_schema_attr("projet", "les_caracter_cplt"),
        static_cast<BdValue*>(&def));
  bd_op(bd_consulter, static_cast<BdValue*>(&def), def_attr("no_composante"), static_cast<BdValue*>(&code));
  bd_op(bd_consulter, static_cast<BdValue*>(&def), def_attr("sequence"), static_cast<BdValue*>(&sequence));
  BdCursor c = bd_prog_end();
  // The error is held back until the cursor is closed, then raised again, so a failing fetch does
  // not leave the cursor open.
  ErrCode err = err_catch([&] {
    while (bd_cursor_fetch(c))
      if (!code.null && number_of(code) == concept_code)
        out.push_back({bd_key_handle(&def), number_of(sequence), !sequence.null});
  });
  bd_cursor_close(c);
  if (err) err_raise(err);
  std::stable_sort(out.begin(), out.end(), [](const Definition& a, const Definition& b) {
    return a.sequence < b.sequence;
  });
  return out;
}

// The value object of a definition for an occurrence, 0 when none.
uint32_t value_of(uint32_t definition, const BdObjectKey& occurrence) {
  BdObjectKey def = key_of(definition), value{}, owner{};
  // Walks from the definition to its values, and from each value to the occurrence it belongs to,
  // keeping the first whose owner equals the given occurrence. The 0 returned when nothing matches
  // is what the rows use to mean that no value object exists yet.
  bd_prog_begin(nullptr);
  bd_op(bd_join, static_cast<const BdValue*>(&def), def_attr("les_val_car_cplt"), static_cast<BdValue*>(&value));
  bd_op(bd_join, static_cast<BdValue*>(&value), val_attr("le_choix"), static_cast<BdValue*>(&owner));
  bd_op(bd_eq, static_cast<BdValue*>(&owner), static_cast<const BdValue*>(&occurrence));
  return bd_prog_end_first() ? bd_key_handle(&value) : 0;
}

// ---------------------------------------------------------------- the defaults of new definitions

MmHandle g_sequence_trigger = 0;

// Completes a definition that was just created or whose sequence changed. A null null_poss becomes
// 1, and a null sequence becomes the highest one among the other definitions of the same project
// and concept plus CC_SEQUENCE_STEP. A sequence already set is kept, which also ends the work when
// this routine's own write fires the trigger again.
void cc_sequence_default(BdTriggerEvent* event) {
  BdObjectKey def = event->change->object;
  if (!bd_obj_is_live(&def)) return;
  BdValueRoom null_poss{}, sequence{}, concept_code{}, project{};
  bd_op(bd_consulter, &def, def_attr("null_poss"), static_cast<BdValue*>(&null_poss));
  if (null_poss.null) {
    uint16_t yes = 1;
    bd_value_set(&null_poss, null_poss.type, &yes);
    bd_op(bd_modifier, &def, def_attr("null_poss"), static_cast<BdValue*>(&null_poss));
  }
  bd_op(bd_consulter, &def, def_attr("sequence"), static_cast<BdValue*>(&sequence));
  if (!sequence.null) return;
  bd_op(bd_consulter, &def, def_attr("no_composante"), static_cast<BdValue*>(&concept_code));
  bd_op(bd_consulter, &def, def_attr("le_projet"), static_cast<BdValue*>(&project));
  BdObjectKey owner{};
  std::memcpy(&owner, &project, sizeof owner);
  // A definition not yet linked to a project is numbered among those of the project
  // cc_find_project gives. The link itself is left null here.
  if (owner.null) cc_find_project(&owner);
  uint32_t highest = 0;
  // The definition itself is left out, and so are those without a sequence. With no other numbered
  // definition, highest stays 0 and the new one takes CC_SEQUENCE_STEP.
  for (const Definition& d : definitions_of(owner, number_of(concept_code)))
    if (d.has_sequence && d.handle != bd_key_handle(&def)) highest = std::max(highest, d.sequence);
  // The sum is made in 32 bits and held at 0xFFFF before it is narrowed, because a wrapped 16-bit
  // sequence would send the new definition to the top of the list.
  uint16_t next = static_cast<uint16_t>(std::min<uint32_t>(highest + CC_SEQUENCE_STEP, 0xFFFF));
  bd_value_set(&sequence, sequence.type, &next);
  bd_op(bd_modifier, &def, def_attr("sequence"), static_cast<BdValue*>(&sequence));
}

// ---------------------------------------------------------------- the values page

struct CcValuesState {
  BdObjectKey occurrence;
  // Set once by page_created from the class's answer; show_current and modify both depend on it.
  uint16_t editable;
  BdObjectKey project;
  MmHandle rows;  // paged array of CcValueRow, the list's elements; 0 none
  std::vector<uint32_t> selected;  // row indexes, in row order
  // cc_store_value compares the typed text with it to skip a store that changes nothing.
  BdValueRoom current;  // the single selected row's value; null otherwise
};
std::map<pl::HWND, CcValuesState> g_pages;

// Answers a row of zeros when there is no array or the index is past its end, and handle 0 then
// reads as no value. The result is a copy: writing to it does not change the list.
CcValueRow row_at(const CcValuesState& s, uint32_t i) {
  CcValueRow r{};
  if (s.rows && i < arr_count(s.rows)) arr_get(s.rows, i, &r, 1);
  return r;
}

// The two columns: the definition's name and the value's text.
void definition_text(char* buffer, size_t size, const void* field) {
  // The buffer is emptied first, so a zero handle, a deleted object or a null name shows as a
  // blank cell. A row can outlive its objects until the next rebuild, hence the test that the
  // object is live.
  buffer[0] = 0;
  uint32_t h = 0;
  std::memcpy(&h, field, sizeof h);
  BdObjectKey def = key_of(h);
  if (!h || !bd_obj_is_live(&def)) return;
  BdValueRoom name{};
  bd_op(bd_consulter, &def, def_attr("nom"), static_cast<BdValue*>(&name));
  if (!name.null) ident_to_str(buffer, size, name.payload());
}
void value_text(char* buffer, size_t size, const void* field) {
  buffer[0] = 0;
  uint32_t h = 0;
  std::memcpy(&h, field, sizeof h);
  BdObjectKey value = key_of(h);
  if (!h || !bd_obj_is_live(&value)) return;
  BdValueRoom text{};
  bd_op(bd_consulter, &value, val_attr("valeur"), static_cast<BdValue*>(&text));
  if (!text.null) chaine_to_str(buffer, size, text.payload());
}

// Each column hands its text routine the address of one handle inside the row, found by the
// offsetof, so both routines read a 32-bit handle and a change of those CcValueRow fields must
// keep that width. The list reads its rows from s.rows, which must stay alive until
// choose_list_close.
void open_list(pl::HWND window, CcValuesState& s) {
  static const ChooseColumnSpec columns[2] = {
      {nullptr, nullptr, 1, CC_ID_FIELD_HEADER, definition_text, nullptr, offsetof(CcValueRow, definition)},
      {nullptr, nullptr, 1, CC_ID_VALUE_HEADER, value_text, nullptr, offsetof(CcValueRow, value)},
  };
  ChooseListSpec spec{};
  spec.cls = "val_car_cplt";
  spec.flags = CHOOSE_ELEMENTS;
  spec.elements = s.rows;
  spec.columns = columns;
  spec.column_count = 2;
  if (s.rows) {
    choose_list_open(window, CC_ID_LIST, spec, nullptr);
  } else {
    dlg_list_set_count(window, CC_ID_LIST, 0);
  }
}

// With several rows or none selected, current is null and the edit is blank. The whole text is
// selected so that typing replaces it.
void show_current(pl::HWND window, CcValuesState& s) {
  char text[ECRAN_TEXT_BUFFER] = "";
  if (!s.current.null) chaine_to_str(text, sizeof text, s.current.payload());
  dlg_set_item_text(window, CC_ID_VALUE, text);
  dlg_set_edit_selection(window, CC_ID_VALUE, 0, 0x7FFF);
  dlg_enable_item(window, CC_ID_MODIFY, !s.selected.empty() && s.editable);
}

// Reads the selection back from the list control, so the rows must already be marked there when it
// is called. Row -1 starts the search before the first row, and each answer is the start of the
// next one. Only a single selected row loads its value; a row without a value object leaves
// current null.
void selection_changed(pl::HWND window, CcValuesState& s) {
  s.selected.clear();
  s.current = BdValueRoom{};
  s.current.null = 1;
  int32_t row = -1;
  while (dlg_list_next_selected(window, CC_ID_LIST, row, &row)) s.selected.push_back(static_cast<uint32_t>(row));
  if (s.selected.size() == 1) {
    CcValueRow r = row_at(s, s.selected[0]);
    BdObjectKey value = key_of(r.value);
    if (r.value && bd_obj_is_live(&value))
      bd_op(bd_consulter, &value, val_attr("valeur"), static_cast<BdValue*>(&s.current));
  }
  show_current(window, s);
}

void select_only(pl::HWND window, CcValuesState& s, uint32_t row) {
  dlg_list_select(window, CC_ID_LIST, -1, false);
  dlg_list_select(window, CC_ID_LIST, static_cast<int32_t>(row), true);
  // Scrolled into view: the row before it at the top, within the list's end.
  uint32_t visible = 0, count = s.rows ? arr_count(s.rows) : 0;
  dlg_list_visible_rows(window, CC_ID_LIST, &visible);
  int32_t top = 0;
  dlg_list_get_top(window, CC_ID_LIST, &top);
  // Scrolls only when the row lies outside the visible range. With 30 rows, 10 visible and top 0,
  // row 12 puts row 11 at the top; row 25 would ask for 24 but is held at 20, so the last page
  // stays full.
  if (static_cast<int32_t>(row) < top || row >= static_cast<uint32_t>(top) + visible) {
    int32_t want = row ? static_cast<int32_t>(row) - 1 : 0;
    int32_t last = count > visible ? static_cast<int32_t>(count - visible) : 0;
    dlg_list_set_top(window, CC_ID_LIST, std::min(want, last), false);
  }
  selection_changed(window, s);
}

// The rows built again after a store: their value objects may have come or
// gone; the selection stays on the same rows.
void rebuild_rows(pl::HWND window, CcValuesState& s) {
  // The new rows are built before anything is torn down, so an error raised here leaves the list
  // and its array as they were. After that the list is closed before its old array is destroyed,
  // because it draws from that array.
  MmHandle rows = cc_value_rows(&s.occurrence);
  choose_list_close(window, CC_ID_LIST);
  if (s.rows) arr_destroy(s.rows);
  s.rows = rows;
  open_list(window, s);
  for (uint32_t r : s.selected) dlg_list_select(window, CC_ID_LIST, static_cast<int32_t>(r), true);
}

// Stores the typed text into every selected row, all or nothing. A blank text becomes a null
// value, which makes cc_store_value delete the value objects of those rows.
void modify(pl::HWND window, CcValuesState& s) {
  if (s.selected.empty() || !s.editable) return;
  char text[ECRAN_TEXT_BUFFER];
  dlg_get_item_text(window, CC_ID_VALUE, text, sizeof text);
  BdValueRoom value{};
  value.null = 1;
  value.type = static_cast<uint16_t>(val_attr("valeur")->type()->code());
  if (!val_text_is_blank(text)) {
    MmHandle h = val_text_new(text);
    bd_value_set(&value, value.type, &h);
  }
  bd_trans_begin();
  ErrCode code = err_catch([&] {
    for (uint32_t i : s.selected) {
      CcValueRow r = row_at(s, i);
      // r is a local copy, so the handle that cc_store_value updates in it is lost at the end of
      // the turn; rebuild_rows later reads the real handles. The last argument allows the
      // comparison with current only for a single row, as current is null when several are
      // selected.
      cc_store_value(&s.occurrence, &s.project, &r, &value, &s.current, s.selected.size() == 1);
    }
  });
  // Drops the reference that val_text_new gave this routine; each object stored to has taken its
  // own. It comes before the error is raised again so that both outcomes release it.
  if (!value.null) bd_value_release(&value);
  if (code) {
    bd_trans_reset();
    err_raise(code);
  }
  bd_trans_end();
  uint32_t count = s.rows ? arr_count(s.rows) : 0;
  std::vector<uint32_t> was = s.selected;
  rebuild_rows(window, s);
  // After a single row the selection moves to the next one, ready for typing, and wraps at the
  // end: with 5 rows, row 4 goes to (4 + 1) % 5 = 0. Several rows stay selected.
  if (was.size() == 1 && count) select_only(window, s, (was[0] + 1) % count);
  else selection_changed(window, s);
  dlg_set_edit_selection(window, CC_ID_VALUE, 0, 0x7FFF);
}

// Values pages stay current after every commit, undo and redo: a change of
// a definition or a value rebuilds the rows of the pages it may concern,
// keeping their selection.
MmHandle g_refresh_trigger = 0;

void cc_values_refresh(BdTriggerEvent*) {
  for (auto& [window, s] : g_pages) {
    if (!win_exists(window)) continue;
    std::vector<uint32_t> was = s.selected;
    // rebuild_rows marks the old selection in the reopened list, and selection_changed then reads
    // it back and reloads the current value, so the two must run in this order.
    rebuild_rows(window, s);
    s.selected = was;
    selection_changed(window, s);
  }
}

// Called for each values page created, but the handle test lets only the first call install the
// trigger. It serves all pages and is not removed when one closes.
void watch_values() {
  if (g_refresh_trigger) return;
  const MetaClassRecord* classes[2] = {ecran_schema_attr("caracter_cplt", "cle")->owner_class(),
                                       ecran_schema_attr("val_car_cplt", "cle")->owner_class()};
  const MetaAttributeRecord* attrs[3] = {def_attr("nom"), def_attr("sequence"), val_attr("valeur")};
  BdTriggerLists l{};
  l.classes = classes;
  l.class_count = 2;
  l.attributes = attrs;
  l.attr_count = 3;
  g_refresh_trigger = bd_trigger_add(BD_TRG_CLASS_LIST | BD_TRG_ATTR_LIST | BD_TRG_ON_CLASSES | BD_TRG_ON_ATTRIBUTES |
                                         BD_TRG_CREATED | BD_TRG_DELETED | BD_TRG_ATTRIBUTE,
                                     cc_values_refresh, l);
}

// Needs the standard hook to have run, since it asks the page for its main occurrence. Without an
// occurrence the list is empty and Modify is disabled.
void page_created(pl::HWND window) {
  watch_values();
  CcValuesState s{};
  s.current.null = 1;
  ecran_window_main_occurrence(window, &s.occurrence);
  // The entity and relationship screens show the part common to both; the
  // values belong to the entity or relationship it stands for.
  const MetaClassRecord* common = bd_class_by_name("ent_ass");
  if (!s.occurrence.null && common && bd_obj_class(&s.occurrence) == common) {
    BdObjectKey role{};
    bd_prog_begin(nullptr);
    bd_op(bd_join, static_cast<BdValue*>(&s.occurrence), ecran_schema_attr("ent_ass", "le_role"),
          static_cast<BdValue*>(&role));
    // When nothing is linked through le_role, the page keeps the ent_ass occurrence itself.
    if (bd_prog_end_first()) s.occurrence = role;
  }
  s.editable = 1;
  if (const MetaClassRecord* cls = s.occurrence.null ? nullptr : bd_obj_class(&s.occurrence)) {
    const MetaRoutineRecord* r = cls->behaviour();
    auto behaviour = r ? reinterpret_cast<EcranBehaviour>(r->routine()) : nullptr;
    // Asks the class's behaviour routine, when it has one, whether this occurrence may be
    // modified; the answer comes back in the message's bits.
    EcranMayDoMessage m{ECRAN_MSG_MAY_DO, {}, ECRAN_OP_MODIFY};
    m.value.null = 1;
    if (behaviour) behaviour(&s.occurrence, &m);
    s.editable = (m.bits & ECRAN_OP_MODIFY) ? 1 : 0;
  }
  cc_find_project(&s.project);
  s.rows = s.occurrence.null ? 0 : cc_value_rows(&s.occurrence);
  // The state is copied into the map, and from here on the map's copy is the one to change,
  // because later events find it there by window. References into a std::map stay valid when other
  // pages are added.
  CcValuesState& kept = g_pages[window] = s;
  open_list(window, kept);
  if (kept.rows && arr_count(kept.rows)) select_only(window, kept, 0);
  else dlg_enable_item(window, CC_ID_MODIFY, false);
}

// Closes the list before destroying the array it shows. A window with no state is ignored, so a
// second call does nothing.
void page_destroyed(pl::HWND window) {
  auto it = g_pages.find(window);
  if (it == g_pages.end()) return;
  choose_list_close(window, CC_ID_LIST);
  if (it->second.rows) arr_destroy(it->second.rows);
  g_pages.erase(it);
}

// ---------------------------------------------------------------- the definition dialog

constexpr uint16_t kDefName = 3, kDefAdd = 4, kDefDelete = 7, kDefFields = 9, kConcepts = 10, kDefConcept = 14;

// The concept list of an open definition dialog (its rows are its elements).
std::map<pl::HWND, MmHandle> g_definition_pages;

void concept_text(char* buffer, size_t size, const void* field) {
  const MetaClassRecord* cls = nullptr;
  // The list element is itself a class pointer, not a structure holding one, which is why the
  // column's offset is 0.
  std::memcpy(&cls, field, sizeof cls);
  buffer[0] = 0;
  if (cls) val_class_display_name(cls, buffer, size);
}

// The concept of the selected row of list 10 as a DOMAINE value (null none).
BdValueRoom selected_concept(pl::HWND window) {
  BdValueRoom v{};
  v.null = 1;
  v.type = VAL_DOMAINE;
  int32_t row = -1;
  if (!dlg_list_next_selected(window, kConcepts, -1, &row)) return v;
  const MetaClassRecord* cls = nullptr;
  choose_list_get_row(window, kConcepts, static_cast<uint32_t>(row), &cls);
  if (!cls) return v;
  // The class code stored here is the number cc_value_rows later matches against the class of an
  // occurrence.
  uint32_t code = cls->code();
  bd_value_set(&v, VAL_DOMAINE, &code);
  return v;
}

// The definitions block's clause field on the concept, whose value selects
// the rows of list 9.
EcranField* concept_clause(pl::HWND window) {
  // Goes from the list control to its field and from there to the field's block, where the clause
  // is looked up. Null when the control or the field is missing.
  EcranControl* list = ecran_window_control(window, kDefFields);
  EcranField* f = list ? ecran_param_field(list->type(), list->param()) : nullptr;
  return f ? ecran_find_field(f->block(), ECRAN_FT_CLAUSE, def_attr("no_composante")) : nullptr;
}

void concept_selected(pl::HWND window) {
  BdValueRoom concept_value = selected_concept(window);
  // The block is emptied before the clause changes, so no definition of the previous concept stays
  // current. The clause is set with notification, as its value selects the rows of list 9, while
  // the concept control is set without.
  ecran_window_set_control_block(window, kDefFields, 0, nullptr);
  if (EcranField* clause = concept_clause(window)) ecran_window_set_field(window, clause, &concept_value);
  ecran_window_set_field_value(window, kDefConcept, &concept_value);
  dlg_focus_item(window, kDefName);
  dlg_set_edit_selection(window, kDefName, 0, 0x7FFF);
}

void definition_created(pl::HWND window) {
  const MetaRoutineRecord* r = ecran_window_page(window)->routine();
  // The page's routine name decides the mode, which selects both the concepts offered and the
  // class named in the caption. Renaming the routine in the page's resources would silently change
  // the mode.
  bool project_mode = r && std::strcmp(r->name(), "cc_definition_exec") == 0;
  MmHandle concepts = cc_concept_list(project_mode);
  g_definition_pages[window] = concepts;
  static const ChooseColumnSpec column = {nullptr, nullptr, 1, 0, concept_text, nullptr, 0};
  ChooseListSpec spec{};
  spec.cls = "caracter_cplt";
  spec.flags = CHOOSE_ELEMENTS;
  spec.elements = concepts;
  spec.columns = &column;
  spec.column_count = 1;
  choose_list_open(window, kConcepts, spec, nullptr);
  if (arr_count(concepts)) {
    dlg_list_select(window, kConcepts, 0, true);
    // Sends the message a user's click would cause, so the first concept goes through
    // concept_selected and its definitions are listed at once.
    WinEvent e = win_event(FM_LISTE_SELECT);
    e.liste.item = kConcepts;
    win_send(window, &e);
  }
  char caption[ECRAN_TEXT_BUFFER], templ[ECRAN_TEXT_BUFFER], name[ECRAN_TEXT_BUFFER];
  pl::GetWindowText(window, templ, sizeof templ);
  val_class_display_name(bd_class_by_name(project_mode ? "projet" : "repres_quills"), name, sizeof name);
  // The window's own title serves as the format, into which the class name is put.
  msg_format(caption, sizeof caption, templ, name);
  pl::SetWindowText(window, caption);
}

void definition_destroyed(pl::HWND window) {
  auto it = g_definition_pages.find(window);
  if (it == g_definition_pages.end()) return;
  choose_list_close(window, kConcepts);
  arr_destroy(it->second);
  g_definition_pages.erase(it);
}

}  // namespace

MmHandle cc_concept_list(uint16_t project_mode) {
  std::vector<const MetaClassRecord*> found;
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
    const MetaClassRecord* c = meta_record<MetaClassRecord>(i);
    if (!c->number<6>() || !c->number<70>()) continue;
    // Compares two truths: project mode keeps the classes owned by VKP, and the other mode keeps
    // those of every other owner.
    if ((std::strcmp(c->owner(), "VKP") == 0) == (project_mode != 0)) found.push_back(c);
  }
  std::stable_sort(found.begin(), found.end(), [](const MetaClassRecord* a, const MetaClassRecord* b) {
    return a->display_second() < b->display_second();
  });
  // The array belongs to the caller, which must destroy it after closing the list that shows it.
  // It is created even when no class qualifies, so the handle can be counted directly.
  MmHandle rows = 0;
  arr_create(&rows, 0, sizeof(const MetaClassRecord*), kRowsPerPage, 4);
  for (const MetaClassRecord* c : found) arr_insert(rows, ARR_END, &c, 1);
  return rows;
}

int16_t cc_definition_exec(pl::HWND window, WinEvent* event) {
  switch (event->code) {
    case FM_CREER: {
      int16_t result = ecran_page_exec_hook(window, event);
      // Set up only when the hook accepts the creation.
      if (result) definition_created(window);
      return result;
    }
    case FM_LISTE_SELECT:
      if (event->liste.item == kConcepts) {
        concept_selected(window);
        return 1;
      } else {
        // The hook runs first; the selected concept is then written back so that a following store
        // keeps it.
        int16_t result = ecran_page_exec_hook(window, event);
        BdValueRoom v = selected_concept(window);
        ecran_window_set_field_value(window, kDefConcept, &v);
        return result;
      }
    case FM_ACTION: {
      int16_t result = ecran_page_exec_hook(window, event);
      // Both clear the fields, the hidden concept among them; the next
      // definition typed goes to the concept still selected.
      if (event->action.action == kDefAdd || event->action.action == kDefDelete) {
        BdValueRoom v = selected_concept(window);
        ecran_window_set_field_value(window, kDefConcept, &v);
      }
      return result;
    }
    case FM_LISTE_EXEC:
      return event->liste.item == kDefFields ? ecran_page_exec_hook(window, event) : 1;
    case FM_LISTE_DEPL_DEBUT:
      return event->liste_depl_debut.item == kDefFields ? 1 : ecran_page_exec_hook(window, event);
    case FM_LISTE_DEPL_FIN:
      if (event->liste_depl.item != kDefFields) return ecran_page_exec_hook(window, event);
      // A dropped row is reordered within its project by rewriting the same sequence attribute
      // that definitions_of sorts on, so the values pages follow the new order.
      ecran_list_move_row(window, event, ecran_schema_attr("projet", "les_caracter_cplt"), def_attr("sequence"));
      return 1;
    case FM_LISTE_DESSINE:
      if (event->liste_dessine.item != kConcepts) return ecran_page_exec_hook(window, event);
      choose_list_draw_row(window, event);
      return 1;
    case FM_DETRUIRE:
      definition_destroyed(window);
      return ecran_page_exec_hook(window, event);
    default:
      return ecran_page_exec_hook(window, event);
  }
}

// Answers the first occurrence of the class projet, or a null key when the class or an occurrence
// is missing. Callers must test for null.
void cc_find_project(BdObjectKey* out) {
  *out = BdObjectKey{};
  out->null = 1;
  const MetaClassRecord* projet = bd_class_by_name("projet");
  if (!projet) return;
  BdObjectKey found{};
  bd_prog_begin(nullptr);
  bd_op(bd_table, projet, static_cast<BdValue*>(&found));
  if (bd_prog_end_first()) *out = found;
}

// Gives one row per definition of the occurrence's class, in sequence order, with value 0 where
// nothing was entered yet. Returns 0 rather than an empty array when there is no class or no
// definition; otherwise the caller owns the array.
MmHandle cc_value_rows(const BdObjectKey* occurrence) {
  const MetaClassRecord* cls = bd_obj_class(occurrence);
  BdObjectKey project{};
  cc_find_project(&project);
  if (!cls) return 0;
  std::vector<Definition> defs = definitions_of(project, cls->code());
  if (defs.empty()) return 0;
  MmHandle rows = 0;
  arr_create(&rows, 0, sizeof(CcValueRow), kRowsPerPage, 4);
  ErrCode code = err_catch([&] {
    for (const Definition& d : defs) {
      CcValueRow r{d.handle, value_of(d.handle, *occurrence)};
      arr_insert(rows, ARR_END, &r, 1);
    }
  });
  if (code) {
    arr_destroy(rows);
    err_raise(code);
  }
  return rows;
}

// Has four outcomes: a missing object is created for a non-null value, nothing happens for a null
// value without an object, a null value deletes an existing object, and any other value overwrites
// it. Must run inside the caller's transaction, because a creation takes several writes. The row's
// handle is updated to match.
void cc_store_value(const BdObjectKey* occurrence, const BdObjectKey* project, CcValueRow* row,
                    const BdValue* value, const BdValue* current, uint16_t only) {
  BdObjectKey object = key_of(row->value);
  if (!row->value || !bd_obj_is_live(&object)) {
    if (value->null) return;
    BdObjectKey added{}, def = key_of(row->definition), owner = *occurrence, in = *project;
    bd_service<BD_SVC_CREATE>(&added, ecran_schema_attr("val_car_cplt", "cle")->owner_class());
    bd_op(bd_modifier, &added, val_attr("le_caracter_cplt"), static_cast<BdValue*>(&def));
    bd_op(bd_modifier, &added, val_attr("le_choix"), static_cast<BdValue*>(&owner));
    BdValueRoom text{};
    bd_value_copy(&text, value);
    bd_value_addref(&text);  // the object's own reference
    bd_op(bd_modifier, &added, val_attr("valeur"), static_cast<BdValue*>(&text));
    if (!in.null) bd_op(bd_modifier, &added, val_attr("le_projet"), static_cast<BdValue*>(&in));
    row->value = bd_key_handle(&added);
    return;
  }
  // Trusts current to be the stored value of this very row, which holds only when it is the one
  // row selected.
  if (only && bd_value_compare(value, current) == 0) return;
  if (value->null) {
    bd_op(bd_detruire, &object);
    row->value = 0;
    return;
  }
  BdValueRoom text{};
  bd_value_copy(&text, value);
  // The caller releases its own reference after the stores, so the stored copy needs one of its
  // own.
  bd_value_addref(&text);
  bd_op(bd_modifier, &object, val_attr("valeur"), static_cast<BdValue*>(&text));
}

// Creation and destruction are handled before the state is looked up, since the state is made by
// the first and dropped by the second. Events for controls other than the list, the edit and the
// button go to the standard hook.
int16_t cc_saisie_exec(pl::HWND window, WinEvent* event) {
  int16_t result = 0;
  switch (event->code) {
    case FM_CREER:
      result = ecran_page_exec_hook(window, event);
      page_created(window);
      return result;
    case FM_DETRUIRE:
      page_destroyed(window);
      return ecran_page_exec_hook(window, event);
    default:
      break;
  }
  auto it = g_pages.find(window);
  if (it == g_pages.end()) return ecran_page_exec_hook(window, event);
  CcValuesState& s = it->second;
  switch (event->code) {
    case FM_LISTE_SELECT:
      if (event->liste.item != CC_ID_LIST) return ecran_page_exec_hook(window, event);
      selection_changed(window, s);
      return 1;
    case FM_LISTE_DESSINE:
      if (event->liste_dessine.item != CC_ID_LIST) return ecran_page_exec_hook(window, event);
      choose_list_draw_row(window, event);
      return 1;
    case FM_LISTE_EXEC:
      if (event->liste.item != CC_ID_LIST) return ecran_page_exec_hook(window, event);
      return 1;
    case FM_VALIDCAR:
      if (event->validcar.item != CC_ID_VALUE) return ecran_page_exec_hook(window, event);
      // Answering 0 lets a printable character through; anything else beeps and is answered 1.
      if (coll_is(event->validcar.car, COLL_CT_PRINTABLE)) return 0;
      pl::MessageBeep(0);
      return 1;
    case FM_ACTION:
      if (event->action.action == CC_ID_VALUE) return 1;
      if (event->action.action == CC_ID_MODIFY) modify(window, s);
      return ecran_page_exec_hook(window, event);
    default:
      return ecran_page_exec_hook(window, event);
  }
}

// Moves one part of the value class's identifier from valeur to cle_choix by editing the loaded
// schema records in place. Both directions must agree: the part names its attribute, and each
// attribute lists its parts. Stops at the first part found on valeur, and does nothing when there
// is none.
void ecran_cc_rewire_value_attribute() {
  const MetaKeyRecord* id = bd_class_identifier(ecran_schema_attr("val_car_cplt", "cle")->owner_class());
  auto* valeur = const_cast<MetaAttributeRecord*>(val_attr("valeur"));
  auto* cle_choix = const_cast<MetaAttributeRecord*>(val_attr("cle_choix"));
  MetaList<MetaKeyPartRecord> parts = id ? id->parts() : MetaList<MetaKeyPartRecord>{nullptr};
  for (uint16_t i = 0; i < parts.size(); ++i) {
    MetaKeyPartRecord* part = parts[i];
    if (part->attribute() != valeur) continue;
    part->field[meta_field<META_T_KEY_PART, 4>()].record = reinterpret_cast<ResCell*>(cle_choix);
    part->field[meta_field<META_T_KEY_PART, 10>()].record = nullptr;  // no collation type
    // valeur keeps its other key parts; cle_choix has this one alone.
    auto* uses = const_cast<ResList*>(valeur->key_parts().list);
    auto** items = const_cast<ResCell**>(uses ? uses->items : nullptr);
    uint16_t kept = 0;
    // Closes the gap within the existing list: parts a, moved, b become a, b and the count drops
    // from 3 to 2.
    for (uint16_t j = 0; uses && j < uses->count; ++j)
      if (items[j] != reinterpret_cast<ResCell*>(part)) items[kept++] = items[j];
    if (uses) uses->count = kept;
    // Static because the attribute record keeps pointing at this list after the routine returns.
    static ResCell* rewired_item[1];
    static ResList rewired_list;
    rewired_item[0] = reinterpret_cast<ResCell*>(part);
    rewired_list = ResList{1, rewired_item};
    cle_choix->field[meta_field<META_T_ATTRIBUTE, 30>()].list = &rewired_list;
    return;
  }
}

void ecran_cc_term() {
  for (MmHandle* t : {&g_refresh_trigger, &g_sequence_trigger}) {
    // An error while removing one trigger is swallowed so that the other is still removed and the
    // maps are still cleared.
    if (*t) err_catch([&] { bd_trigger_remove(*t); });
    *t = 0;
  }
  g_pages.clear();
  g_definition_pages.clear();
}

// Message code 1 installs the numbering trigger and answers 1; code 2 removes it and answers 0, as
// does any other code. Testing the handle keeps a repeated 1 from installing a second trigger and
// a repeated 2 from removing one twice.
uint16_t ecran_cc_watch_sequence(const BdObjectKey*, const void* message) {
  uint16_t code = 0;
  std::memcpy(&code, message, sizeof code);
  if (code == 2 && g_sequence_trigger) {
    bd_trigger_remove(g_sequence_trigger);
    g_sequence_trigger = 0;
  }
  if (code != 1) return 0;
  const MetaClassRecord* cls = ecran_schema_attr("caracter_cplt", "cle")->owner_class();
  const MetaAttributeRecord* sequence = def_attr("sequence");
  BdTriggerLists l{};
  l.classes = &cls;
  l.class_count = 1;
  l.attributes = &sequence;
  l.attr_count = 1;
  if (!g_sequence_trigger)
    g_sequence_trigger = bd_trigger_add(BD_TRG_CLASS_LIST | BD_TRG_ATTR_LIST | BD_TRG_ON_CLASSES |
                                            BD_TRG_ON_ATTRIBUTES | BD_TRG_FIRST_PASS | BD_TRG_ATTRIBUTE |
                                            BD_TRG_CREATED,
                                        cc_sequence_default, l);
  return 1;
}
