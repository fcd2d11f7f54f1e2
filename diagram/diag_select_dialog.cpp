/*
 * Shows a modal list of object kinds and adds the objects of the chosen kinds to the diagram's
 * selection. The state lives on the stack of diag_select_dialog; the creation event stores its
 * address in the window, and later events fetch it from there. The kinds are parsed from the
 * module's string list at creation, so a list row is an index into that array. Confirming gathers
 * the chosen rows, runs diag_select_kind for each inside one transaction and closes the window.
 */
#include <cstdio>
#include <cstring>
#include <vector>

#include "diagram/diag_select.h"
#include "foundation/arr.h"
#include "foundation/res.h"
#include "graphics/gp.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "shell/mdoc_query.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"
#include "windowing/dlg.h"

namespace {

constexpr uint16_t kKindsPerPage = 52;
constexpr uint16_t kRuleMax = 64;

// What the dialog keeps while it is open.
struct SelectState {
  // Owned by the dialog and set to 0 once destroyed, so that the two places that free it do not
  // both do so.
  MmHandle kinds;
  int32_t list_width;
  // Borrowed from the caller of diag_select_dialog, and must stay valid until the modal dialog has
  // returned.
  const BdObjectKey* diagram;
};

SelectState* state_of(pl::HWND dialog) {
  SelectState* s = nullptr;
  win_get_data(dialog, 0, sizeof s, &s);
  return s;
}

DiagSelectKind kind_at(MmHandle kinds, uint32_t row) {
  DiagSelectKind k{};
  arr_get(kinds, row, &k, 1);
  return k;
}

// The value a kind tests on an object: its attribute's number, or for a link
// the class code of the linked object (absent when nothing is linked).
bool tested_value(const BdObjectKey& object, const MetaAttributeRecord* a, int32_t* out) {
  // A link is compared by the class of what it points to, so a rule can tell objects apart by the
  // type of their partner.
  if (a->type() && a->type()->is_link()) {
    BdObjectKey linked{};
    shell_read_link(&object, a, &linked);
    const MetaClassRecord* cls = linked.null ? nullptr : bd_obj_class(&linked);
    if (!cls) return false;
    *out = static_cast<int32_t>(cls->code());
    return true;
  }
  uint16_t present = 0;
  // A two-byte attribute is sign-extended before the comparison: a stored 65535 becomes -1 and
  // matches a rule that says -1.
  uint32_t v = shell_read_number(&object, a, &present);
  *out = a->type() && a->type()->width() == 2 ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
  // A missing value fails the test, even against a rule whose value is 0.
  return present != 0;
}

bool passes(const DiagSelectKind& kind, const BdObjectKey& kind_object) {
  if (!kind.attribute) return true;
  const MetaClassRecord* cls = bd_obj_class(&kind_object);
  const MetaAttributeRecord* first = cls ? bd_class_attr_by_code(cls, kind.attribute) : nullptr;
  // An object whose class lacks the attribute does not match; it is not an error.
  if (!first) return false;
  BdObjectKey tested = kind_object;
  const MetaAttributeRecord* a = first;
  // With two attributes the first is followed as a link, and the second is looked up in the class
  // of the linked object. An empty link means no match.
  if (kind.second_attribute) {
    shell_read_link(&kind_object, first, &tested);
    const MetaClassRecord* linked = tested.null ? nullptr : bd_obj_class(&tested);
    a = linked ? bd_class_attr_by_code(linked, kind.second_attribute) : nullptr;
    if (!a) return false;
  }
  int32_t v = 0;
  return tested_value(tested, a, &v) && v == kind.value;
}

void apply(pl::HWND dialog, SelectState* s) {
  ShellCursorScope hourglass;
  BdObjectKey diagram = *s->diagram;
  MdocView* view = mdoc_view_of_object(&diagram);
  MdocViewHold hold(view);
  // The search starts before the first row, and each row found is the starting point for the next
  // search.
  int32_t row = -1;
  std::vector<uint32_t> rows;
  while (dlg_list_next_selected(dialog, DIAG_SELECT_LIST, row, &row)) rows.push_back(static_cast<uint32_t>(row));
  // With no row chosen, or no view for the diagram, the dialog just closes and no undo step is
  // opened.
  if (view && !rows.empty()) {
    ShellBaseScope base(view->base);
    bd_trans_begin();
    for (uint32_t r : rows) diag_select_kind(view, kind_at(s->kinds, r));
    bd_trans_end();
  }
  win_close(dialog);
}

void draw_row(pl::HWND dialog, SelectState* s, const WinEvent* event) {
  // The record is packed: its point is copied out before use.
  const auto* raw = reinterpret_cast<const uint8_t*>(&event->liste_dessine);
  GeoPoint pen;
  GeoRect rect;
  std::memcpy(&pen, raw + offsetof(FmListeDessineParams, point), sizeof pen);
  std::memcpy(&rect, raw + offsetof(FmListeDessineParams, rect), sizeof rect);
  // A row past the end of the array draws nothing.
  if (event->liste_dessine.elem >= arr_count(s->kinds)) return;
  DiagSelectKind k = kind_at(s->kinds, event->liste_dessine.elem);
  MmHandle port = 0;
  win_get_port(dialog, &port);
  // The text starts at the row's left edge but takes its height from the event's point, and is
  // shortened to the list's width.
  gp_move_to(port, rect.x1, pen.y);
  gp_draw_text_ellipsis(port, k.label, static_cast<int>(std::strlen(k.label)), s->list_width);
}

int16_t select_event(pl::HWND dialog, WinEvent* event) {
  // Creation is handled before the state is fetched, because this is the event that stores it in
  // the window.
  if (event->code == FM_CREER) {
    auto* s = static_cast<SelectState*>(event->creer.params);
    win_set_data(dialog, 0, sizeof s, &s);
    GeoRect list{};
    dlg_get_item_rect(dialog, DIAG_SELECT_LIST, &list);
    s->list_width = list.x2 - list.x1;
    uint16_t n = 0;
    s->kinds = diag_select_kinds_build(&n);
    dlg_list_set_count(dialog, DIAG_SELECT_LIST, n);
    return 1;
  }
  SelectState* s = state_of(dialog);
  // Until the creation event has stored the state, other events are answered as not handled.
  if (!s) return 0;
  switch (event->code) {
    case FM_LISTE_DESSINE:
      if (event->liste_dessine.item != DIAG_SELECT_LIST) return 0;
      draw_row(dialog, s, event);
      return 1;
    // Executing a list row does the same as action 1: it applies the whole selection, not just
    // that row.
    case FM_LISTE_EXEC:
      if (event->liste.item != DIAG_SELECT_LIST) return 0;
      apply(dialog, s);
      return 1;
    case FM_ACTION:
      if (event->action.action == 1) apply(dialog, s);
      else if (event->action.action == 2) win_close(dialog);
      else return 0;
      return 1;
    case FM_DETRUIRE:
      if (s->kinds) arr_destroy(s->kinds);
      // Clearing the handle keeps diag_select_dialog from destroying the array a second time.
      s->kinds = 0;
      return 1;
    default: return 0;
  }
}

}  // namespace

bool diag_select_parse(const char* rule, DiagSelectKind* kind) {
  long n[4] = {};
  // The count of numbers read decides their meaning. "12 34 5" is class 12, attribute 34, value 5;
  // "12 34 56 7" is class 12, link attribute 34, attribute 56 of the linked object, value 7.
  int got = std::sscanf(rule, "%ld %ld %ld %ld", &n[0], &n[1], &n[2], &n[3]);
  kind->attribute = kind->second_attribute = 0;
  kind->value = 0;
  switch (got) {
    case 1: break;
    case 3:
      kind->attribute = static_cast<uint32_t>(n[1]);
      kind->value = static_cast<int32_t>(n[2]);
      break;
    case 4:
      kind->attribute = static_cast<uint32_t>(n[1]);
      kind->second_attribute = static_cast<uint32_t>(n[2]);
      kind->value = static_cast<int32_t>(n[3]);
      break;
    // Two numbers are refused, since an attribute without a value tests nothing; so is a rule with
    // no number at all.
    default: return false;
  }
  kind->class_code = static_cast<uint32_t>(n[0]);
  // A class code must be positive. The kind has been written to by now even when the answer is
  // false, so callers must drop it.
  return n[0] > 0;
}

// The caller owns the array and must destroy it. Without a module description it comes back empty.
MmHandle diag_select_kinds_build(uint16_t* count) {
  const ShellModuleDesc* desc = shell_current_desc;
  MmHandle kinds = 0;
  arr_create(&kinds, 0, sizeof(DiagSelectKind), kKindsPerPage, 0);
  for (uint16_t i = 0; desc && i < desc->select_kind_count; ++i) {
    char rule[kRuleMax];
    DiagSelectKind k{};
    // Rule and label sit side by side in the string list: kind 3 has its rule at index 6 and its
    // label at 7.
    res_list_string(rule, sizeof rule, desc->select_kinds_list, static_cast<uint16_t>(2 * i));
    // A rule that does not parse is skipped with its label, so a row number follows the array and
    // may differ from the position in the string list.
    if (!diag_select_parse(rule, &k)) continue;
    res_list_string(k.label, sizeof k.label, desc->select_kinds_list, static_cast<uint16_t>(2 * i + 1));
    arr_insert(kinds, ARR_END, &k, 1);
  }
  *count = static_cast<uint16_t>(arr_count(kinds));
  return kinds;
}

void diag_select_kind(MdocView* view, const DiagSelectKind& kind) {
  MdocRefValue ref{};
  mdoc_ref_value(&ref, view);
  // Handles are gathered first and the flags written after the cursor is closed, so the writes
  // cannot disturb the query being read.
  std::vector<uint32_t> chosen;
  BdObjectKey rep{};
  BdValueRoom surf{};
  BdCursor c = bd_cursor_open(mdoc_rep_query(10), &view->diagram_key, &rep, &surf);
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) {
      if (shell_read_bool(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE))) continue;
      // The class code is compared before the kind object is fetched, which spares following the
      // link for objects of other kinds.
      if (shell_read_number(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_TYPE_ROLE), nullptr) != kind.class_code) continue;
      BdObjectKey kind_object{};
      shell_read_link(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_ROLE), &kind_object);
      if (kind_object.null || !mdoc_rep_filter(&kind_object, &ref) || !passes(kind, kind_object)) continue;
      chosen.push_back(bd_key_handle(&rep));
    }
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  for (uint32_t h : chosen) {
    BdObjectKey k{};
    bd_key_set(&k, h);
    // The flag is only ever set here, so objects already selected stay selected and several kinds
    // add up.
    shell_write_bool(&k, mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_SELECT), 1);
  }
}

uint16_t diag_select_dialog(pl::HWND parent, const BdObjectKey* diagram) {
  SelectState s{0, 0, diagram};
  pl::HWND dialog = 0;
  // An error is held back until the array has been freed, then raised again.
  ErrCode code = err_catch([&] {
    win_open_dialog(&dialog, parent, DIAG_SELECT_DIALOG, WIN_DLG_MODAL, select_event, sizeof(SelectState*), &s);
  });
  // This frees the array when the dialog ended without its destroy event, for example after a
  // failure while opening.
  if (s.kinds) arr_destroy(s.kinds);
  if (code) err_raise(code);
  return 1;
}
