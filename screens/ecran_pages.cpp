/*
 * Supplies the page-specific behaviour of the screens: routines that turn a stored value into
 * text, event handlers that add checks or live concept lists to the common page handling, and a
 * reaction to messages on a model. ecran_page_routine is the way in: it maps a routine number to a
 * function, which must then be called with its real signature. Handlers pass what they do not
 * settle themselves to standard(). The two concept lists keep a record per page window in a map,
 * made at FM_CREER, used by drawing and by the trigger callbacks, and erased at FM_DETRUIRE.
 * ecran_pages_term resets this shared state.
 */
#include "screens/ecran_pages.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/coll.h"
#include "foundation/res.h"
#include "foundation/val.h"
#include "graphics/gp.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trigger.h"
#include "objectdb/val_db.h"
#include "platform/dlg.h"
#include "schema/meta_codes.h"
#include "screens/ecran.h"
#include "screens/ecran_api.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_tables.h"
#include "windowing/alert.h"
#include "windowing/dlg.h"

namespace {

// The common handling that the page handlers fall back on. Whether one calls it before, after or
// instead of its own work decides what that work can see or prevent.
int16_t standard(pl::HWND window, WinEvent* event) { return ecran_page_exec_hook(window, event); }

// Raises ECRAN_ERR_TABLES when the schema has no class of that name, so callers use the code
// without a test of their own.
uint32_t class_code(const char* name) {
  const MetaClassRecord* c = bd_class_by_name(name);
  if (!c) err_raise(ECRAN_ERR_TABLES);
  return c->code();
}

// Copies the value out as bytes, so the payload needs no particular alignment. T must be trivially
// copyable and no wider than what the payload holds: the routines below read 2 bytes for a number
// or flag and 4 for a class code.
template <class T>
T payload_of(const void* payload) {
  T v{};
  std::memcpy(&v, payload, sizeof v);
  return v;
}

// The size is narrowed to 16 bits, so a buffer passed here must be smaller than 65536 bytes.
void list_entry(char* buffer, size_t size, uint16_t list, uint16_t entry) {
  res_list_string(buffer, static_cast<uint16_t>(size), list, entry);
}

// Draws text at (x, y), shortened with an ellipsis where it would exceed width. The text must be
// zero-terminated, since its length is measured here.
void draw_cut(MmHandle port, int32_t x, int32_t y, int32_t width, const char* text) {
  gp_move_to(port, x, y);
  gp_draw_text_ellipsis(port, text, static_cast<int>(std::strlen(text)), width);
}

// ---------------------------------------------------------------- value-to-text routines

void categ_struc_to_str(char* buffer, size_t size, const void* payload) {
  list_entry(buffer, size, ECRAN_LIST_STRUCTURE_KIND, payload_of<uint16_t>(payload));
}
// The payload is a 4-byte class code: that of autre_repres picks entry 0, any other code entry 1.
// type_rep_to_str makes the same choice in the long list.
void cat_rep_to_str(char* buffer, size_t size, const void* payload) {
  list_entry(buffer, size, ECRAN_LIST_CATEGORY_SHORT, payload_of<uint32_t>(payload) == class_code("autre_repres") ? 0 : 1);
}
void type_rep_to_str(char* buffer, size_t size, const void* payload) {
  list_entry(buffer, size, ECRAN_LIST_CATEGORY_LONG, payload_of<uint32_t>(payload) == class_code("autre_repres") ? 0 : 1);
}
// The payload is a 2-byte number here, not a class code: zero picks entry 0, anything else entry
// 1. cat_comp_to_str_p does the same with the long list.
void cat_comp_to_str_l(char* buffer, size_t size, const void* payload) {
  list_entry(buffer, size, ECRAN_LIST_CATEGORY_SHORT, payload_of<uint16_t>(payload) ? 1 : 0);
}
void cat_comp_to_str_p(char* buffer, size_t size, const void* payload) {
  list_entry(buffer, size, ECRAN_LIST_CATEGORY_LONG, payload_of<uint16_t>(payload) ? 1 : 0);
}
// This routine and n_cat_to_ss_don share one list but use separate halves of it. A value of 2
// gives entry 1 here and entry 2 there; any other value gives entry 0 here and entry 3 there.
void n_cat_to_str_itc(char* buffer, size_t size, const void* payload) {
  list_entry(buffer, size, ECRAN_LIST_MEMBER_KIND, payload_of<uint16_t>(payload) == 2 ? 1 : 0);
}
void n_cat_to_ss_don(char* buffer, size_t size, const void* payload) {
  list_entry(buffer, size, ECRAN_LIST_MEMBER_KIND, payload_of<uint16_t>(payload) == 2 ? 2 : 3);
}
// The display name of the class of a code; empty for a code of no class.
void class_name_of_code(char* buffer, size_t size, const void* payload) {
  // Emptied first so that an unknown code leaves a valid empty string, which type_ea and
  // type_ent_ass can go on to process. The buffer must have room for at least one byte.
  buffer[0] = 0;
  if (const MetaClassRecord* c = bd_class_by_code(payload_of<uint32_t>(payload)))
    val_class_display_name(c, buffer, size);
}
// Reduces the class name to its first character in upper case: a display name "entity" would give
// "E". An empty name stays empty, and a one-byte buffer has no second byte to cut at.
void type_ea(char* buffer, size_t size, const void* payload) {
  class_name_of_code(buffer, size, payload);
  if (buffer[0] && size > 1) buffer[1] = 0;
  coll_upper(buffer);
}
void type_ent_ass(char* buffer, size_t size, const void* payload) {
  class_name_of_code(buffer, size, payload);
  coll_capitalise(buffer);
}

// ---------------------------------------------------------------- Words

constexpr uint16_t kWordsOk = 1, kWordName = 3, kWordModify = 8, kWordDelete = 9, kWordList = 10;

// A null value counts as a flag that is not set; the payload is looked at only after that test.
uint16_t flag_set(const BdValue& v) { return !v.null && payload_of<uint16_t>(v.payload()) != 0; }

// A word the expert uses keeps its name (but for the letter case) and stays.
int16_t p183_mots_exe(pl::HWND window, WinEvent* event) {
  if (event->code != FM_ACTION) return standard(window, event);
  uint16_t id = event->action.action;
  if (id != kWordsOk && id != kWordModify && id != kWordDelete) return standard(window, event);
  const MetaAttributeRecord* used_attr = ecran_schema_attr("mot", "utilise");
  // The number of selected rows decides whether a single current name exists to compare the typed
  // one with.
  uint32_t selected = 0;
  dlg_list_selected_count(window, kWordList, &selected);
  bool used = false;
  BdValueRoom name{};
  // Stays null unless exactly one word is selected. With two words selected, one of them in use,
  // no name can count as unchanged and a modification is refused.
  name.null = 1;
  // -1 stands before the first row; each call then resumes after the row it last returned. The
  // loop ends at the first word in use, as one is enough to refuse.
  int32_t row = -1;
  while (dlg_list_next_selected(window, kWordList, row, &row) && !used) {
    BdObjectKey word{};
    ecran_window_list_row_key(window, kWordList, static_cast<uint32_t>(row), &word);
    // A row without an object behind it has nothing to look up.
    if (word.null) continue;
    BdValueRoom u{};
    bd_op(bd_consulter, &word, used_attr, static_cast<BdValue*>(&u));
    used = flag_set(u);
    if (selected == 1) bd_op(bd_consulter, &word, ecran_schema_attr("mot", "nom"), static_cast<BdValue*>(&name));
  }
  BdValueRoom typed{};
  ecran_window_field_value(window, kWordName, &typed);
  // Both values take the case-blind type before the comparison, so "Order" typed over "order" is
  // the same name and passes.
  typed.type = VAL_NOCASE;
  if (!name.null) name.type = VAL_NOCASE;
  // A missing name on either side makes the names different, so emptying the name field of a used
  // word is refused as well.
  bool same = !typed.null && !name.null && bd_op(bd_eq, static_cast<BdValue*>(&typed), static_cast<BdValue*>(&name));
  // Deleting a used word is refused whatever its name; the other two actions only when the name
  // differs. Entry 1 of the list is the text for a deletion, entry 0 that for a change.
  if (used && (!same || id == kWordDelete)) {
    char text[ECRAN_TEXT_BUFFER];
    list_entry(text, sizeof text, ECRAN_LIST_WORD_USED, id == kWordDelete ? 1 : 0);
    dlg_alert(nullptr, text, DLG_ICON_STOP, DLG_BUTTONS_OK, 0);
    // Returning without standard() is what stops the action: the change or deletion is carried out
    // there.
    return 1;
  }
  standard(window, event);
  return 1;
}

// Runs the common handling for all events, but reports an action as handled whatever the common
// handling answered.
int16_t p184_mots_exe(pl::HWND window, WinEvent* event) {
  int16_t result = standard(window, event);
  return event->code == FM_ACTION ? 1 : result;
}

// ---------------------------------------------------------------- Attribute Description

constexpr uint16_t kPrimary = 11, kAlternate1 = 12, kAlternate2 = 13, kMeaningful = 20, kNullPossible = 21,
                   kSeveral = 22;

// Handle shared by all Attribute Description pages, passed to bd_prog_cached with the builder.
// ecran_pages_term sets it back to zero.
MmHandle g_attribute_program = 0;

// Of an attribute (arg 0): its owner's type_role (arg 1) and its three
// identifier flags (args 2 to 4).
MmHandle attribute_program() {
  // The argument numbers are a contract with attribute_created, which passes the attribute, the
  // role and the three flags to bd_prog_first in that same order.
  return bd_prog_cached(&g_attribute_program, [] {
    bd_op(bd_join, bd_arg(0), ecran_schema_attr("attribut", "le_ent_ass"), bd_tmp(0));
    // Makes the join above an outer one, so an attribute without an owner still yields its
    // identifier flags, with a null role.
    bd_op(bd_outer);
    bd_op(bd_consulter, bd_tmp(0), ecran_schema_attr("ent_ass", "type_role"), bd_arg(1));
    bd_op(bd_consulter, bd_arg(0), ecran_schema_attr("attribut", "code_ident"), bd_arg(2));
    bd_op(bd_consulter, bd_arg(0), ecran_schema_attr("attribut", "code_alter1"), bd_arg(3));
    bd_op(bd_consulter, bd_arg(0), ecran_schema_attr("attribut", "code_alter2"), bd_arg(4));
  });
}

// The page lays out the identifier boxes and the two they govern.
bool has_identifier_boxes(pl::HWND window) {
  // One item of another type is enough to answer false, and p168_att_ass_exe then leaves the page
  // to the common handling.
  for (uint16_t id : {kPrimary, kAlternate1, kAlternate2, kNullPossible, kSeveral}) {
    uint16_t kind = 0;
    dlg_get_item_type(window, id, &kind);
    if (kind != DLG_TYPE_CHECK) return false;
  }
  return true;
}

// Sets the starting state of the boxes from the stored attribute. It has to run after the standard
// handling of FM_CREER, and does nothing when the window has no main occurrence yet.
void attribute_created(pl::HWND window) {
  BdObjectKey attr{};
  ecran_window_main_occurrence(window, &attr);
  if (attr.null) return;
  BdValueRoom role{}, codes[3]{};
  // Role and flags start as null, so values the program does not fill in disable nothing.
  role.null = 1;
  for (BdValueRoom& c : codes) c.null = 1;
  bd_prog_first(attribute_program(), static_cast<BdValue*>(&attr), static_cast<BdValue*>(&role),
                static_cast<BdValue*>(&codes[0]), static_cast<BdValue*>(&codes[1]),
                static_cast<BdValue*>(&codes[2]));
  // A relationship's attribute cannot identify, so its identifier boxes are closed, and
  // kMeaningful with them.
  if (!role.null && payload_of<uint32_t>(role.payload()) == class_code("association"))
    for (uint16_t id : {kMeaningful, kPrimary, kAlternate1, kAlternate2}) dlg_enable_item(window, id, false);
  // One identifier flag suffices to close the two governed boxes; identifier_clicked opens them
  // again once no identifier box is ticked.
  if (flag_set(codes[0]) || flag_set(codes[1]) || flag_set(codes[2]))
    for (uint16_t id : {kNullPossible, kSeveral}) dlg_enable_item(window, id, false);
}

// An identifying attribute has one value, never null; without identifier
// boxes the two take their stored values again.
void identifier_clicked(pl::HWND window) {
  // Collects the boxes as they stand on the page, not the stored flags, so a change that is not
  // yet saved counts.
  uint16_t any = 0;
  for (uint16_t id : {kPrimary, kAlternate1, kAlternate2}) {
    uint16_t state = 0;
    dlg_get_check(window, id, &state);
    any |= state;
  }
  BdObjectKey attr{};
  ecran_window_main_occurrence(window, &attr);
  BdValueRoom stored[2]{};
  // Null reads as not set: for an attribute not yet stored, both boxes come back unticked when the
  // last identifier is cleared.
  stored[0].null = stored[1].null = 1;
  if (!attr.null) {
    bd_op(bd_consulter, &attr, ecran_schema_attr("attribut", "null_poss"), static_cast<BdValue*>(&stored[0]));
    bd_op(bd_consulter, &attr, ecran_schema_attr("attribut", "repetitive"), static_cast<BdValue*>(&stored[1]));
  }
  const uint16_t ids[2] = {kNullPossible, kSeveral};
  for (int i = 0; i < 2; ++i) {
    // With an identifier ticked, both boxes are cleared and closed. Without one they open with
    // their stored state: an attribute stored as repetitive gets kSeveral ticked again.
    dlg_set_check(window, ids[i], any ? 0 : flag_set(stored[i]));
    dlg_enable_item(window, ids[i], !any);
  }
  // Setting a box from code is followed by an action event for it, so the page's handler treats
  // the new state like a click. This is a second loop so that both boxes are in their final state
  // before the first event goes out. The ids sent are not identifier boxes, so p168_att_ass_exe
  // does not come back here.
  for (uint16_t id : ids) {
    WinEvent e = win_event(FM_ACTION);
    e.action.action = id;
    win_send(window, &e);
  }
}

// On creation the common handling goes first, because attribute_created needs the occurrence and
// the items in place. On an action the governed boxes are adjusted first, so the common handling
// sees them already consistent with the identifier that was clicked.
int16_t p168_att_ass_exe(pl::HWND window, WinEvent* event) {
  if ((event->code == FM_CREER || event->code == FM_ACTION) && !has_identifier_boxes(window))
    return standard(window, event);
  if (event->code == FM_CREER) {
    int16_t result = standard(window, event);
    attribute_created(window);
    return result;
  }
  if (event->code == FM_ACTION) {
    uint16_t id = event->action.action;
    if (id == kPrimary || id == kAlternate1 || id == kAlternate2) identifier_clicked(window);
  }
  return standard(window, event);
}

// ---------------------------------------------------------------- Attributes

constexpr uint16_t kAttributesOk = 1, kAttributesModify = 15, kAttributesList = 17;
// Items of the Attributes page; the boxes with the same role on the Attribute Description page
// have other numbers.
constexpr uint16_t kEditPrimary = 6, kEditAlternate1 = 7, kEditAlternate2 = 8;
constexpr uint16_t ECRAN_VIOL_RELATIONSHIP_IDENTIFIER = 3;  // entry of ECRAN_LIST_EXPERT_VIOLATIONS

MmHandle g_relationship_program = 0;

// Found when the attribute (arg 0) belongs to a relationship (arg 1: the
// class code of association).
MmHandle relationship_attribute_program() {
  // Yields no value: the answer is whether a row is found at all. The join is not an outer one, so
  // an attribute without an owner gives no row and does not count as a relationship's.
  return bd_prog_cached(&g_relationship_program, [] {
    bd_op(bd_join, bd_arg(0), ecran_schema_attr("attribut", "le_ent_ass"), bd_tmp(0));
    bd_op(bd_consulter, bd_tmp(0), ecran_schema_attr("ent_ass", "type_role"), bd_tmp(1));
    bd_op(bd_eq, bd_tmp(1), bd_arg(1));
  });
}

// Reads the page's boxes, so it tells what the pending modification would store, not what the
// selected attributes hold now.
bool identifier_box_set(pl::HWND window) {
  for (uint16_t id : {kEditPrimary, kEditAlternate1, kEditAlternate2}) {
    uint16_t state = 0;
    dlg_get_check(window, id, &state);
    if (state) return true;
  }
  return false;
}

// The first selected row that is a relationship's attribute, if any.
bool relationship_attribute_selected(pl::HWND window) {
  BdValueRoom association{};
  uint32_t code = class_code("association");
  // The class code is wrapped as a VAL_DOMAINE value because the program compares it with the
  // stored type_role through bd_eq.
  bd_value_set(&association, VAL_DOMAINE, &code);
  int32_t row = -1;
  while (dlg_list_next_selected(window, kAttributesList, row, &row)) {
    BdObjectKey attr{};
    ecran_window_list_row_key(window, kAttributesList, static_cast<uint32_t>(row), &attr);
    // Rows without an object are passed over; they cannot belong to a relationship.
    if (attr.null) continue;
    if (bd_prog_first(relationship_attribute_program(), static_cast<BdValue*>(&attr),
                      static_cast<BdValue*>(&association)))
      return true;
  }
  return false;
}

// A relationship's attribute never identifies: marking one is refused
// before the modification runs.
int16_t p166_id_ass_exe(pl::HWND window, WinEvent* event) {
  if (event->code != FM_ACTION) return standard(window, event);
  uint16_t id = event->action.action;
  // The conditions run from cheap to costly: the database is asked only when the action is one of
  // the two, the Modify button is enabled and an identifier box is ticked. OK is tested like
  // Modify, but only while that button is enabled.
  if ((id == kAttributesOk || id == kAttributesModify) && dlg_item_is_enabled(window, kAttributesModify) &&
      identifier_box_set(window) && relationship_attribute_selected(window)) {
    char text[ECRAN_TEXT_BUFFER];
    list_entry(text, sizeof text, ECRAN_LIST_EXPERT_VIOLATIONS, ECRAN_VIOL_RELATIONSHIP_IDENTIFIER);
    dlg_alert(nullptr, text, DLG_ICON_STOP, DLG_BUTTONS_OK, 0);
    // Leaves before standard() is reached, so none of the selected attributes is modified, even if
    // just one of them belongs to a relationship.
    return 1;
  }
  standard(window, event);
  return 1;
}

// ---------------------------------------------------------------- Model Description

// A concept row: its name and its count, each cut to its column.
struct ConceptColumns {
  // Left edges and widths of the two columns, measured from their header labels by columns_of.
  int32_t name_x, name_width, count_x, count_width;
};
// The event supplies only the height of the row; the horizontal positions come from the columns
// measured when the page was made.
void draw_concept_row(pl::HWND window, const WinEvent* event, const ConceptColumns& c, const char* name,
                      uint32_t count) {
  const auto* raw = reinterpret_cast<const uint8_t*>(&event->liste_dessine);
  GeoPoint pen;
  // The point is copied as bytes, so the read does not depend on how the field is aligned within
  // the event.
  std::memcpy(&pen, raw + offsetof(FmListeDessineParams, point), sizeof pen);
  MmHandle port = 0;
  win_get_port(window, &port);
  draw_cut(port, c.name_x, pen.y, c.name_width, name);
  // Room enough for any 32-bit count: the largest, 4294967295, takes ten digits and a terminator.
  char text[16];
  udint_to_str(text, sizeof text, &count);
  draw_cut(port, c.count_x, pen.y, c.count_width, text);
}

// The header labels define the columns: a label from x 10 to x 110 gives a column at 10 that is
// 100 wide. Moving a label in the page layout therefore moves its column.
ConceptColumns columns_of(pl::HWND window, uint16_t name_label, uint16_t count_label) {
  GeoRect name{}, count{};
  dlg_get_item_rect(window, name_label, &name);
  dlg_get_item_rect(window, count_label, &count);
  return {name.x1, name.x2 - name.x1, count.x1, count.x2 - count.x1};
}

// Creation and deletion are the kinds of change asked for, which is why the callbacks treat
// whatever is not a deletion as a creation.
constexpr uint16_t kConceptTrigger = BD_EVENT_OBJECT | BD_TRG_USER_DATA | BD_TRG_CREATED | BD_TRG_DELETED;

// The trigger of a concept list: objects of its classes made or deleted,
// after the commit, with the page window as user data.
MmHandle watch_concepts(pl::HWND window, const MetaClassRecord* const* classes, uint16_t count, BdTriggerFn callback) {
  BdTriggerLists l{};
  l.classes = classes;
  l.class_count = count;
  // The user data is the window handle itself and not a pointer to the page's record. The
  // callbacks look the record up by that handle, so a window no longer in the map is simply
  // ignored.
  l.data = &window;
  l.data_size = sizeof window;
  return bd_trigger_add(kConceptTrigger, callback, l);
}

// The events of a page with a concept list: made after the standard
// handling of FM_CREER, drawn row by row, selection and double click taken,
// and its trigger removed with the page. pages maps the page window to its
// record (with its trigger).
template <class Pages>
int16_t concept_page_event(pl::HWND window, WinEvent* event, uint16_t list, Pages& pages,
                           void (*created)(pl::HWND), void (*draw)(pl::HWND, const WinEvent*)) {
  switch (event->code) {
    case FM_CREER: {
      int16_t result = standard(window, event);
      created(window);
      return result;
    }
    case FM_LISTE_DESSINE:
      // Drawing requests are answered with 1 even for another list, but only the concept list is
      // drawn here.
      if (event->liste_dessine.item == list) draw(window, event);
      return 1;
    case FM_LISTE_SELECT:
    case FM_LISTE_EXEC:
      // Selection and double click in the concept list stop here, since its rows are not handled
      // by the common code; those of other lists go on to it.
      if (event->liste.item != list) return standard(window, event);
      return 1;
    case FM_DETRUIRE: {
      auto it = pages.find(window);
      if (it != pages.end()) {
        // The trigger handle is taken out before erase, which invalidates the iterator. With the
        // record gone first, a callback that still arrives finds no page and returns.
        MmHandle trigger = it->second.trigger;
        pages.erase(it);
        bd_trigger_remove(trigger);
      }
      return standard(window, event);
    }
    default:
      return standard(window, event);
  }
}

constexpr uint16_t kModelName = 3, kConceptLabel = 27, kCountLabel = 28, kConceptList = 29;
// Number of entries read from ECRAN_LIST_MODEL_CONCEPTS and of class names watched;
// model_page_created needs both to have this length.
constexpr uint16_t kModelConcepts = 6;

// A row keeps its own count, set when the page is made and then moved up or down by the trigger,
// so drawing needs no query.
struct ModelConceptRow {
  char name[256];
  uint32_t code;
  uint32_t count;
};
// The position in rows is the row number in the list on the page. A null model means there is no
// stored model to count for.
struct ModelConceptList {
  std::vector<ModelConceptRow> rows;
  ConceptColumns columns;
  BdObjectKey model;
  MmHandle trigger;
};
std::map<pl::HWND, ModelConceptList> g_model_pages;

// Finds the model that the created or deleted object belongs to and, if it is this page's model,
// adjusts the count of the matching row.
void model_concept_changed(BdTriggerEvent* event) {
  pl::HWND window = 0;
  std::memcpy(&window, event->user_data, sizeof window);
  auto it = g_model_pages.find(window);
  if (it == g_model_pages.end()) return;
  ModelConceptList& list = it->second;
  const MetaAttributeRecord* link = bd_name_attr_for_class(event->cls, bd_attr_name_find("le_repres_quills"));
  // A class without this link to a model cannot say which model it belongs to.
  if (!link) return;
  BdValueRoom pair{};
  // The value read holds both sides of the change, the new one and the old one.
  bd_change_attr_read(link, &pair);
  BdValueRoom model{};
  bd_value_copy(&model, &pair);
  // A deleted object has no new model, so the old value tells where it was. With neither side set,
  // the object belonged to no model.
  if (model.null) {
    BdValueRoom old{};
    bd_value_take_old(&old, &pair);
    if (old.null) return;
    model = old;
  }
  if (bd_value_compare(&model, &list.model) != 0) return;
  for (uint16_t r = 0; r < list.rows.size(); ++r) {
    // Rows are matched by class code, so the order of the watched classes need not follow that of
    // the rows. With 12 attributes shown, deleting one leaves 11 and redraws just that row.
    if (list.rows[r].code != event->cls->code()) continue;
    if (event->kind == BD_CHANGE_DELETED) --list.rows[r].count;
    else ++list.rows[r].count;
    dlg_list_redraw_rows(window, kConceptList, r, r);
    return;
  }
}

// Builds the page's record in full before the list gets its row count. The rows come from a
// resource list, so their order on the page is that of its entries.
void model_page_created(pl::HWND window) {
  ModelConceptList list{};
  EcranBlock* block = ecran_block_by_name(ecran_window_instance(window)->screen, "t53repres_quills");
  if (!block) err_raise(ECRAN_ERR_TABLES);
  // The model is the occurrence of this block, which is not necessarily the window's main one.
  ecran_window_block_occurrence(window, block, &list.model);
  list.columns = columns_of(window, kConceptLabel, kCountLabel);
  for (uint16_t i = 0; i < kModelConcepts; ++i) {
    char text[ECRAN_TEXT_BUFFER];
    list_entry(text, sizeof text, ECRAN_LIST_MODEL_CONCEPTS, i);
    // Each entry of the list is a class code written in decimal: "120" stands for the class with
    // code 120. A code of no class raises an error.
    uint32_t code = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
    const MetaClassRecord* cls = bd_class_by_code(code);
    if (!cls) err_raise(ECRAN_ERR_TABLES);
    ModelConceptRow row{};
    val_class_display_name(cls, row.name, sizeof row.name);
    row.code = code;
    const MetaAttributeRecord* link = bd_name_attr_for_class(cls, bd_attr_name_find("le_repres_quills"));
    const MetaLinkRecord* l = link ? link->link() : nullptr;
    // The count goes through the inverse of the link, the model's attribute that holds these
    // objects. Without a model or an inverse link the row keeps the zero it was initialised with.
    if (!list.model.null && l && l->inverse())
      row.count = bd_count_related(&list.model, l->inverse()->attribute(), nullptr, nullptr);
    list.rows.push_back(row);
  }
  const MetaClassRecord* watched[kModelConcepts];
  // For a row's count to follow changes, the class given by the resource list must also be named
  // here. A name missing from the schema raises an error.
  const char* names[kModelConcepts] = {"contrainte_int", "attribut", "entite", "association", "arc", "abreviation"};
  for (uint16_t i = 0; i < kModelConcepts; ++i) {
    watched[i] = bd_class_by_name(names[i]);
    if (!watched[i]) err_raise(ECRAN_ERR_TABLES);
  }
  list.trigger = watch_concepts(window, watched, kModelConcepts, model_concept_changed);
  uint32_t rows = static_cast<uint32_t>(list.rows.size());
  // The record must be in the map before the row count is set, because the drawing that follows
  // looks it up there.
  g_model_pages[window] = list;
  dlg_list_set_count(window, kConceptList, rows);
  dlg_focus_item(window, kModelName);
  // Selects the whole name, from 0 to 32767, so that typing replaces it at once.
  dlg_set_edit_selection(window, kModelName, 0, 0x7FFF);
}

// Draws nothing for a window without a record or for a row number past the end of the list.
void model_row_draw(pl::HWND window, const WinEvent* event) {
  auto it = g_model_pages.find(window);
  if (it == g_model_pages.end() || event->liste_dessine.elem >= it->second.rows.size()) return;
  const ModelConceptList& list = it->second;
  const ModelConceptRow& row = list.rows[event->liste_dessine.elem];
  draw_concept_row(window, event, list.columns, row.name, row.count);
}

int16_t p185_composantes_exe(pl::HWND window, WinEvent* event) {
  // A page laid out without the concept list is a plain page.
  if (!pl::GetDlgItem(window, kConceptList) || !pl::GetDlgItem(window, kConceptLabel) ||
      !pl::GetDlgItem(window, kCountLabel) || !pl::GetDlgItem(window, kModelName))
    return standard(window, event);
  return concept_page_event(window, event, kConceptList, g_model_pages, model_page_created, model_row_draw);
}

// ---------------------------------------------------------------- Project Description

constexpr uint16_t kProjectList = 10, kProjectConceptLabel = 21, kProjectCountLabel = 22;
// The order here is the order of the rows, and project_concepts yields one entry per name. Adding
// a class means changing kProjectConceptCount as well, since arrays and range checks use it.
constexpr const char* kProjectConcepts[] = {"item_commun", "domaine", "type_base", "structure", "represent",
                                            "categ_comp", "composante", "caract", "categ_corresp"};
constexpr uint16_t kProjectConceptCount = 9;

// A concept of the project: its class, its link to the project, and the
// project's attribute that holds its objects.
struct ProjectConceptRow {
  const MetaClassRecord* cls;
  const MetaAttributeRecord* link;
  const MetaAttributeRecord* held;
};
// Holds no counts, unlike the model's record: they are asked for whenever a row is drawn.
struct ProjectConceptList {
  BdObjectKey project;
  ConceptColumns columns;
  MmHandle trigger;
};
std::map<pl::HWND, ProjectConceptList> g_project_pages;

// Looks the classes and links up anew on each call. A class without a link to the project, or a
// link without an inverse, raises an error, so callers can use the three fields without testing
// them.
std::vector<ProjectConceptRow> project_concepts() {
  std::vector<ProjectConceptRow> rows;
  const MetaAttrNameRecord* name = bd_attr_name_find("le_projet");
  for (const char* c : kProjectConcepts) {
    const MetaClassRecord* cls = bd_class_by_name(c);
    const MetaAttributeRecord* link = cls && name ? bd_name_attr_for_class(cls, name) : nullptr;
    const MetaLinkRecord* l = link ? link->link() : nullptr;
    if (!l || !l->inverse()) err_raise(ECRAN_ERR_TABLES);
    rows.push_back({cls, link, l->inverse()->attribute()});
  }
  return rows;
}

// A concept object made or deleted in this page's project redraws its row.
void project_concept_changed(BdTriggerEvent* event) {
  pl::HWND window = 0;
  std::memcpy(&window, event->user_data, sizeof window);
  auto it = g_project_pages.find(window);
  if (it == g_project_pages.end()) return;
  std::vector<ProjectConceptRow> rows = project_concepts();
  for (uint16_t r = 0; r < rows.size(); ++r) {
    if (rows[r].cls != event->cls) continue;
    BdValueRoom pair{}, project{};
    bd_change_attr_read(rows[r].link, &pair);
    // A deleted object is placed by the project it had, a created one by the project it has now.
    if (event->kind == BD_CHANGE_DELETED) bd_value_take_old(&project, &pair);
    else bd_value_copy(&project, &pair);
    // The redraw alone updates the figure, since drawing a row counts its objects again. Objects
    // of other projects, or of none, cause no redraw.
    if (!project.null && bd_op(bd_eq, static_cast<BdValue*>(&project), &it->second.project))
      dlg_list_redraw_rows(window, kProjectList, r, r);
    return;
  }
}

void project_page_created(pl::HWND window) {
  std::vector<ProjectConceptRow> rows = project_concepts();
  ProjectConceptList list{};
  ecran_window_main_occurrence(window, &list.project);
  list.columns = columns_of(window, kProjectConceptLabel, kProjectCountLabel);
  const MetaClassRecord* classes[kProjectConceptCount];
  // rows has exactly kProjectConceptCount entries, because project_concepts raises an error rather
  // than leave one out.
  for (uint16_t i = 0; i < kProjectConceptCount; ++i) classes[i] = rows[i].cls;
  list.trigger = watch_concepts(window, classes, kProjectConceptCount, project_concept_changed);
  // Stored before the row count is set, since project_row_draw draws nothing for a window it
  // cannot find in the map.
  g_project_pages[window] = list;
  dlg_list_set_count(window, kProjectList, kProjectConceptCount);
}

// The counts are those of the moment the row is drawn.
void project_row_draw(pl::HWND window, const WinEvent* event) {
  auto it = g_project_pages.find(window);
  uint32_t r = event->liste_dessine.elem;
  if (it == g_project_pages.end() || r >= kProjectConceptCount) return;
  // Taken by value: the vector it comes from is gone at the end of this statement.
  ProjectConceptRow row = project_concepts()[r];
  char name[256];
  val_class_display_name(row.cls, name, sizeof name);
  // A project that is not stored yet has no objects, so its rows show 0 without a query.
  uint32_t count = it->second.project.null ? 0 : bd_count_related(&it->second.project, row.held, nullptr, nullptr);
  draw_concept_row(window, event, it->second.columns, name, count);
}

int16_t p8340_projet_exec(pl::HWND window, WinEvent* event) {
  // A page laid out without the concept list is a plain page.
  if (!pl::GetDlgItem(window, kProjectList) || !pl::GetDlgItem(window, kProjectConceptLabel) ||
      !pl::GetDlgItem(window, kProjectCountLabel))
    return standard(window, event);
  return concept_page_event(window, event, kProjectList, g_project_pages, project_page_created, project_row_draw);
}

// ---------------------------------------------------------------- lists that move a dragged row

// The attribute lists of entities (16) and relationships (13) and the
// characteristics of a component: a drop moves the row within its owner.
int16_t move_dragged(pl::HWND window, WinEvent* event, uint16_t list, const char* owner_cls, const char* owner_link,
                     const char* row_cls) {
  // Answers whether a drag may start: 1 for the page's own list, 0 for others. A list number of 0
  // accepts any list, so with 16 a drag in item 13 gets 0, while p8335_comp_exec gets 1 for both.
  if (event->code == FM_LISTE_DEPL_DEBUT) return list == 0 || event->liste_depl_debut.item == list ? 1 : 0;
  if (event->code != FM_LISTE_DEPL_FIN) return standard(window, event);
  // The new place is kept in the row's sequence attribute, among the rows reached through the
  // owner's link.
  ecran_list_move_row(window, event, ecran_schema_attr(owner_cls, owner_link), ecran_schema_attr(row_cls, "sequence"));
  return 1;
}
int16_t p171_attr_sequ_exe(pl::HWND window, WinEvent* event) {
  return move_dragged(window, event, 16, "ent_ass", "les_attribut", "attribut");
}
int16_t p178_attr_sequ_exe(pl::HWND window, WinEvent* event) {
  return move_dragged(window, event, 13, "ent_ass", "les_attribut", "attribut");
}
int16_t p8335_comp_exec(pl::HWND window, WinEvent* event) {
  return move_dragged(window, event, 0, "composante", "les_caract", "caract");
}

// ---------------------------------------------------------------- Component Description

// The data structure link shows only for a category of data structures.
int16_t p8331_comp_desc_exec(pl::HWND window, WinEvent* event) {
  if (event->code != FM_CREER) return standard(window, event);
  int16_t result = standard(window, event);
  BdObjectKey component{};
  ecran_window_main_occurrence(window, &component);
  bool structures = false;
  if (!component.null) {
    BdValueRoom zero{};
    uint16_t z = 0;
    bd_value_set(&zero, VAL_UINT, &z);
    // This program is built and run on the spot. It finds a row when the component's category has
    // struct_itc equal to 0; a component without a category finds none.
    bd_prog_begin(nullptr);
    bd_op(bd_join, static_cast<BdValue*>(&component), ecran_schema_attr("composante", "le_categ_comp"), bd_tmp(0));
    bd_op(bd_consulter, bd_tmp(0), ecran_schema_attr("categ_comp", "struct_itc"), bd_tmp(1));
    bd_op(bd_eq, bd_tmp(1), bd_prog_const(&zero));
    structures = bd_prog_end_first() != 0;
  }
  // The items are set either way, so a page without a component hides them. Numbers that the page
  // does not lay out are skipped.
  for (uint16_t id : {24, 10, 11, 12, 13})
    if (pl::GetDlgItem(window, id)) dlg_show_item(window, id, structures);
  return result;
}

// ---------------------------------------------------------------- the model's behaviour

constexpr uint16_t kMsgComment = 10, kMsgOpen = 13;
// Range of dialog numbers, both ends included, by which a comment page is recognised.
constexpr uint16_t kCommentFirst = 6000, kCommentLast = 6010;

// The diagram's comment tool opens the model's screen on its comment page,
// a double click on its description.
int16_t obj_repres_quills(const BdObjectKey* model, const void* message) {
  // The message starts with two 16-bit words: what happened, and the window it came from. Other
  // kinds of message get 0, meaning not handled here.
  uint16_t words[2] = {};
  std::memcpy(words, message, sizeof words);
  if (words[0] != kMsgComment && words[0] != kMsgOpen) return 0;
  EcranScreen* screen = ecran_screen_by_name("e53modele");
  EcranBlock* represent = screen ? ecran_block_by_name(screen, "t53represent") : nullptr;
  EcranBlock* quills = screen ? ecran_block_by_name(screen, "t53repres_quills") : nullptr;
  if (!represent || !quills) err_raise(ECRAN_ERR_TABLES);
  EcranList<EcranPage> pages = screen->pages();
  // The first page is the default, and it is also what the comment tool gets when no page falls in
  // the comment range.
  EcranPage* page = pages.size() ? pages[0] : nullptr;
  // Searches from the last page down to index 1, so the last comment page wins and page 0 is left
  // as the default. With 4 pages the indexes tried are 3, 2 and 1.
  if (words[0] == kMsgComment)
    for (uint16_t i = pages.size(); i-- > 1;)
      if (pages[i]->dialog() >= kCommentFirst && pages[i]->dialog() <= kCommentLast) {
        page = pages[i];
        break;
      }
  // Works on a copy of the model's key, as the caller's is const and the calls below take a
  // pointer that can be written through.
  BdObjectKey representation{}, m = *model;
  bd_op(bd_consulter, &m, ecran_schema_attr("repres_quills", "le_represent"), static_cast<BdValue*>(&representation));
  // A message that names no view's window opens the screen over the frame.
  pl::HWND owner = words[1] ? static_cast<pl::HWND>(words[1]) : win_frame();
  MmHandle h = 0;
  // The screen opens with one occurrence in each of its two blocks: the representation read above
  // and the model itself.
  ecran_open(&h, owner, screen, page, EcranRun{represent, 1, &representation}, EcranRun{quills, 1, &m});
  return 1;
}

}  // namespace

// Clears the handles and page records kept between calls. Page triggers are not removed here but
// in the FM_DETRUIRE handling, which needs the record to find them.
void ecran_pages_term() {
  g_attribute_program = 0;
  g_relationship_program = 0;
  g_model_pages.clear();
  g_project_pages.clear();
}

// The number shown for a row of a concept list. A model page answers from its stored counts, a
// project page by counting in the database. An unknown window, a row out of range or a page
// without a project gives 0.
uint32_t ecran_concept_count(pl::HWND page, uint16_t row) {
  if (auto it = g_model_pages.find(page); it != g_model_pages.end())
    return row < it->second.rows.size() ? it->second.rows[row].count : 0;
  auto it = g_project_pages.find(page);
  if (it == g_project_pages.end() || row >= kProjectConceptCount || it->second.project.null) return 0;
  return bd_count_related(&it->second.project, project_concepts()[row].held, nullptr, nullptr);
}

// The cast drops the real signature, so the caller must know it from the kind of routine: buffer,
// size and payload for value-to-text, window and event for page handlers, model key and message
// for obj_repres_quills. Several numbers share a function where the comp and corr variants read
// alike. An unknown number gives nullptr.
ResRoutine ecran_page_routine(uint16_t number) {
  switch (number) {
    case META_ROUTINE_categ_struc_to_str: return reinterpret_cast<ResRoutine>(categ_struc_to_str);
    case META_ROUTINE_cat_rep_to_str: return reinterpret_cast<ResRoutine>(cat_rep_to_str);
    case META_ROUTINE_type_rep_to_str: return reinterpret_cast<ResRoutine>(type_rep_to_str);
    case META_ROUTINE_cat_comp_to_str_l:
    case META_ROUTINE_cat_corr_to_str_l: return reinterpret_cast<ResRoutine>(cat_comp_to_str_l);
    case META_ROUTINE_cat_comp_to_str_p:
    case META_ROUTINE_cat_corr_to_str_p: return reinterpret_cast<ResRoutine>(cat_comp_to_str_p);
    case META_ROUTINE_n_cat_to_str_itc:
    case META_ROUTINE_n_cat_corr_to_str_itc: return reinterpret_cast<ResRoutine>(n_cat_to_str_itc);
    case META_ROUTINE_n_cat_to_ss_don:
    case META_ROUTINE_n_cat_corr_to_ss_don: return reinterpret_cast<ResRoutine>(n_cat_to_ss_don);
    case META_ROUTINE_type_ea: return reinterpret_cast<ResRoutine>(type_ea);
    case META_ROUTINE_type_ent_ass: return reinterpret_cast<ResRoutine>(type_ent_ass);
    case META_ROUTINE_cc_no_comp_to_str: return reinterpret_cast<ResRoutine>(class_name_of_code);
    case META_ROUTINE_p183_mots_exe: return reinterpret_cast<ResRoutine>(p183_mots_exe);
    case META_ROUTINE_p184_mots_exe: return reinterpret_cast<ResRoutine>(p184_mots_exe);
    case META_ROUTINE_p168_att_ass_exe: return reinterpret_cast<ResRoutine>(p168_att_ass_exe);
    case META_ROUTINE_p166_id_ass_exe: return reinterpret_cast<ResRoutine>(p166_id_ass_exe);
    case META_ROUTINE_p185_composantes_exe: return reinterpret_cast<ResRoutine>(p185_composantes_exe);
    case META_ROUTINE_p8340_projet_exec: return reinterpret_cast<ResRoutine>(p8340_projet_exec);
    case META_ROUTINE_p171_attr_sequ_exe: return reinterpret_cast<ResRoutine>(p171_attr_sequ_exe);
    case META_ROUTINE_p178_attr_sequ_exe: return reinterpret_cast<ResRoutine>(p178_attr_sequ_exe);
    case META_ROUTINE_p8335_comp_exec: return reinterpret_cast<ResRoutine>(p8335_comp_exec);
    case META_ROUTINE_p8331_comp_desc_exec: return reinterpret_cast<ResRoutine>(p8331_comp_desc_exec);
    case META_ROUTINE_obj_repres_quills: return reinterpret_cast<ResRoutine>(obj_repres_quills);
    default: return nullptr;
  }
}
