/*
 * Works on the page window a user sees: it turns a window and a control number into the screen
 * instance and the field behind them, then reads or sets values and occurrences there. The file
 * keeps no state of its own; values and list rows live in the instance, while the popup choice and
 * the list row routine are written into the field records. A row move in an ordered list reads the
 * rows, computes new sequence numbers with two pure functions, stores them in one transaction and
 * then shows the moved row. The active selection starts from the first page window found and
 * gathers its main occurrence followed by the selected list rows.
 */
#include "screens/ecran_api.h"

#include <algorithm>
#include <cstring>

#include "foundation/arr.h"
#include "foundation/res.h"
#include "foundation/strm.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "objectdb/val_db.h"
#include "screens/ecran_internal.h"
#include "windowing/dlg.h"

namespace {

constexpr uint16_t kKeysPerPage = 910;  // 18-byte keys of the active selection

BdObjectKey null_key() {
  BdObjectKey k{};
  k.null = 1;
  return k;
}

// The field of the control in a window's slot, null when the control has
// none; *slot tells whether the control had a slot at all.
EcranField* control_field(pl::HWND window, uint16_t id, bool* slot) {
  // A control without a slot and a control whose slot has no field both give null, so callers that
  // must tell them apart read *slot.
  EcranControl* c = ecran_window_control(window, id);
  *slot = c != nullptr;
  return c ? ecran_param_field(c->type(), c->param()) : nullptr;
}

// The keys of a list's rows, in row order.
std::vector<BdObjectKey> list_rows(EcranInstance* inst, const EcranField* list) {
  const auto* a = static_cast<const EcranListArea*>(ecran_value_area(inst, list));
  std::vector<BdObjectKey> out;
  // A list without a row array counts as empty. The array holds bare handles, and each is made
  // into a full key.
  uint32_t n = a->rows ? arr_count(a->rows) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t h = 0;
    arr_get(a->rows, i, &h, 1);
    BdObjectKey k{};
    bd_key_set(&k, h);
    out.push_back(k);
  }
  return out;
}

// A row whose sequence is null reads as 0, so it sorts before numbered rows in the move
// computation.
uint16_t sequence_of(const BdObjectKey& row, const MetaAttributeRecord* sequence) {
  BdValueRoom v{};
  BdObjectKey k = row;
  bd_op(bd_consulter, &k, sequence, static_cast<BdValue*>(&v));
  uint16_t n = 0;
  if (!v.null) std::memcpy(&n, v.payload(), sizeof n);
  return n;
}

// The value is built with the attribute's own type code. The caller must already have opened the
// transaction.
void write_sequence(const BdObjectKey& row, const MetaAttributeRecord* sequence, uint16_t n) {
  BdValueRoom v{};
  bd_value_set(&v, static_cast<uint16_t>(sequence->type()->code()), &n);
  BdObjectKey k = row;
  bd_op(bd_modifier, &k, sequence, static_cast<BdValue*>(&v));
}

// The key that orders the rows: it has the sequence as a part, its index is
// kept, and its scope is the link the owner holds the rows through (no scope
// without an owner link).
const MetaKeyRecord* ordering_key(const MetaAttributeRecord* owner_link, const MetaAttributeRecord* sequence) {
  // The link runs from owner to rows, but the key's scope is compared with its inverse. With no
  // owner link the scope is null, and only a key without a scope can match below.
  const MetaLinkRecord* scope = owner_link && owner_link->link() ? owner_link->link()->inverse() : nullptr;
  MetaList<MetaKeyPartRecord> parts = sequence->key_parts();
  for (uint16_t i = 0; i < parts.size(); ++i) {
    const MetaKeyRecord* k = parts[i]->key();
    if (k->maintained() && k->scope() == scope) return k;
  }
  // Without a maintained key of that scope there is no order to renumber in, so the move ends with
  // an error.
  err_raise(ECRAN_ERR_TABLES);
}

// The rows in key order that share the moved row's other ordering parts.
std::vector<BdObjectKey> rows_in_key_order(const BdObjectKey& owner, const MetaKeyRecord* key,
                                           const MetaAttributeRecord* sequence, const BdObjectKey& moved) {
  // Builds a small database program with three arguments, in the order given to the cursor: 0 the
  // owner, 1 the moved row, 2 the row being walked. A null owner walks the whole key, otherwise
  // only the rows joined to the owner.
  MmHandle p = 0;
  bd_prog_begin(&p);
  if (owner.null) bd_op(bd_stable, key, bd_arg(2));
  else bd_op(bd_sjoin, bd_arg(0), key, bd_arg(2));
  // Each key part except the sequence adds one equality test between the moved row and the walked
  // row, using its own pair of temporaries: 0 and 1, then 2 and 3. From the second test on, an
  // "and" joins it to the result so far, so two parts give eq, eq, and.
  uint16_t tmp = 0, tests = 0;
  MetaList<MetaKeyPartRecord> parts = key->parts();
  for (uint16_t i = 0; i < parts.size(); ++i) {
    const MetaAttributeRecord* a = parts[i]->attribute();
    if (a == sequence) continue;
    bd_op(bd_consulter, bd_arg(1), a, bd_tmp(tmp));
    bd_op(bd_consulter, bd_arg(2), a, bd_tmp(static_cast<uint16_t>(tmp + 1)));
    bd_op(bd_eq, bd_tmp(tmp), bd_tmp(static_cast<uint16_t>(tmp + 1)));
    if (tests++) bd_op(bd_and);
    tmp = static_cast<uint16_t>(tmp + 2);
  }
  bd_prog_end();
  std::vector<BdObjectKey> out;
  BdObjectKey o = owner, m = moved, row{};
  BdCursor c = bd_cursor_open(p, &o, &m, static_cast<BdValue*>(&row));
  // The error is held back until the cursor and the program are released, then raised again.
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) out.push_back(row);
  });
  bd_cursor_close(c);
  bd_prog_free(p);
  if (code) err_raise(code);
  return out;
}

// Rows are compared by handle. A row that is absent raises an error, for example a target whose
// other key parts differ from those of the moved row.
size_t position_of(const std::vector<BdObjectKey>& rows, const BdObjectKey& k) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (bd_key_handle(&rows[i]) == bd_key_handle(&k)) return i;
  err_raise(ECRAN_ERR_TABLES);
}

}  // namespace

// ---------------------------------------------------------------- page windows

EcranInstance* ecran_window_instance(pl::HWND window) {
  EcranPageWindowData d{};
  ecran_page_data(window, &d);
  return mm_deref_as<EcranInstance>(d.instance, 0);
}

EcranPage* ecran_window_page(pl::HWND window) {
  EcranPageWindowData d{};
  ecran_page_data(window, &d);
  return d.page;
}

// Returns 0 for a window that is not a page window instead of raising, which lets
// ecran_find_active_page_window probe every window.
uint16_t ecran_window_page_number(pl::HWND window) {
  EcranPageWindowData d{};
  return ecran_page_data_of(window, &d) ? d.page->dialog() : 0;
}

void ecran_window_block_occurrence(pl::HWND window, const EcranBlock* block, BdObjectKey* out) {
  ecran_block_single(ecran_window_instance(window), block, out);
}

void ecran_window_main_occurrence(pl::HWND window, BdObjectKey* out) {
  EcranInstance* inst = ecran_window_instance(window);
  *out = null_key();
  // The first block marked main decides. A screen without one leaves the null key set above.
  EcranList<EcranBlock> blocks = inst->screen->blocks();
  for (uint16_t i = 0; i < blocks.size(); ++i)
    if (blocks[i]->is_main()) {
      ecran_block_single(inst, blocks[i], out);
      return;
    }
}

void ecran_window_list_row_key(pl::HWND window, uint16_t id, uint32_t row, BdObjectKey* out) {
  EcranInstance* inst = ecran_window_instance(window);
  *out = null_key();
  bool slot = false;
  EcranField* f = control_field(window, id, &slot);
  // The null key stays in *out for a control that is not a list, a list without rows, or a row
  // number past the end.
  if (!f || f->type() != ECRAN_FT_LIST) return;
  const auto* a = static_cast<const EcranListArea*>(ecran_value_area(inst, f));
  if (!a->rows || row >= arr_count(a->rows)) return;
  uint32_t h = 0;
  arr_get(a->rows, row, &h, 1);
  bd_key_set(out, h);
}

// ---------------------------------------------------------------- field values

void ecran_window_field_value(pl::HWND window, uint16_t id, BdValue* out) {
  ecran_window_instance(window);  // a page window, or ECRAN_ERR_NOT_PAGE
  bool slot = false;
  EcranField* f = control_field(window, id, &slot);
  // A control without a slot yields a null value. One that has a slot but no field leaves *out as
  // the caller passed it.
  if (!slot) {
    *out = BdValue{};
    out->null = 1;
    return;
  }
  if (f) ecran_window_get_field(window, f, out);
}

void ecran_window_get_field(pl::HWND window, EcranField* field, BdValue* out) {
  EcranFieldState* fs = ecran_field_state(ecran_window_instance(window), field);
  // The duplicate is made from a local copy, so the operation gets no pointer into the field's
  // state.
  BdValueRoom v = fs->current;
  bd_op(bd_dupl, out, static_cast<BdValue*>(&v));
}

void ecran_window_set_field_value(pl::HWND window, uint16_t id, const BdValue* value) {
  EcranInstance* inst = ecran_window_instance(window);
  bool slot = false;
  // A control without a field is ignored without an error.
  if (EcranField* f = control_field(window, id, &slot))
    ecran_field_set_value(inst, ecran_field_state(inst, f), value, 0);
}

void ecran_window_set_field(pl::HWND window, EcranField* field, const BdValue* value) {
  EcranInstance* inst = ecran_window_instance(window);
  ecran_field_set_value(inst, ecran_field_state(inst, field), value, 1);
}

// Both the type and the attribute must match, since one attribute may be shown by several kinds of
// field. The first match wins.
EcranField* ecran_find_field(const EcranBlock* block, uint16_t type, const MetaAttributeRecord* attribute) {
  EcranList<EcranField> fields = block->fields();
  for (uint16_t i = 0; i < fields.size(); ++i)
    if (fields[i]->type() == type && fields[i]->attribute() == attribute) return fields[i];
  return nullptr;
}

// ---------------------------------------------------------------- occurrences shown

void ecran_window_set_occurrences(pl::HWND window, EcranBlock* block, uint32_t count, const void* occurrences) {
  ecran_block_set_occurrences(ecran_window_instance(window), block, count, occurrences, 1);
}

void ecran_window_set_control_block(pl::HWND window, uint16_t id, uint32_t count, const void* occurrences) {
  bool slot = false;
  if (EcranField* f = control_field(window, id, &slot))
    ecran_window_set_occurrences(window, f->block(), count, occurrences);
}

// ---------------------------------------------------------------- ordered lists

// The row move: the moved row takes the middle of the bounds of its new
// place when it fits there; else every row of its list is renumbered in key
// order, the moved row at the target's place. The rows are read before any
// is written, so the walk never sees its own writes.
void ecran_list_move_row(pl::HWND window, const WinEvent* drop, const MetaAttributeRecord* owner_link,
                         const MetaAttributeRecord* sequence) {
  EcranInstance* inst = ecran_window_instance(window);
  bool slot = false;
  EcranField* list = control_field(window, drop->liste_depl.item, &slot);
  if (!list || list->type() != ECRAN_FT_LIST) return;
  std::vector<BdObjectKey> rows = list_rows(inst, list);
  uint32_t source = drop->liste_depl.elem, target = drop->liste_depl.a;
  // Positions outside the list are dropped here, before any transaction is opened.
  if (source >= rows.size() || target >= rows.size()) return;
  BdObjectKey moved = rows[source];
  std::vector<uint16_t> values;
  for (const BdObjectKey& r : rows) values.push_back(sequence_of(r, sequence));
  bd_trans_begin();
  // The steps sit in a lambda so that the early return of the cheap case still reaches
  // bd_trans_end.
  [&] {
    uint16_t middle = 0;
    // The usual case writes one row only. Renumbering is needed when the neighbours leave no free
    // number between them.
    if (ecran_row_move_value(values, source, target, &middle)) {
      write_sequence(moved, sequence, middle);
      return;
    }
    // The owner is looked up only when the rows hang on a link. Otherwise it stays null and the
    // whole key is walked.
    BdObjectKey owner = null_key();
    if (owner_link) {
      auto* p = reinterpret_cast<EcranListParams*>(list->param());
      if (p->owner()) ecran_block_single(inst, p->owner(), &owner);
    }
    std::vector<BdObjectKey> ordered =
        rows_in_key_order(owner, ordering_key(owner_link, sequence), sequence, moved);
    // Both places are searched again in the key-ordered rows, because their positions there can
    // differ from those in the displayed list.
    std::vector<uint16_t> numbers = ecran_row_renumber(
        static_cast<uint32_t>(ordered.size()), static_cast<uint32_t>(position_of(ordered, moved)),
        static_cast<uint32_t>(position_of(ordered, rows[target])));
    for (size_t i = 0; i < ordered.size(); ++i) write_sequence(ordered[i], sequence, numbers[i]);
  }();
  bd_trans_end();
  // Done after the transaction has ended, so the block is shown with the stored sequence.
  ecran_block_set_occurrences(inst, list->block(), moved.null ? 0 : 1, &moved, 1);
}

uint16_t ecran_row_move_value(const std::vector<uint16_t>& values, uint32_t source, uint32_t target,
                              uint16_t* out) {
  // A row moved down lands after the target, a row moved up lands before it. With values 100, 200,
  // 300, moving row 0 to 1 takes the bounds 200 and 300 and gives 250; moving row 2 to 0 takes 0
  // and 100 and gives 50. Source and target must be below the size of values.
  uint32_t lower = 0, upper = 0;
  if (source < target) {
    lower = values[target];
    // Below the last row there is no upper bound, so one is made up two steps away, which puts the
    // middle exactly one step after the last value.
    upper = target + 1u < values.size() ? values[target + 1u] : lower + 2u * ECRAN_SEQUENCE_STEP;
  } else {
    lower = target ? values[target - 1u] : 0;
    upper = values[target];
  }
  uint32_t middle = (lower + upper) / 2u;
  // Bounds 200 and 201 give 200, which is already taken, so the move is refused; equal or reversed
  // bounds fail the same way. A middle above 65535 would not fit the 16-bit sequence.
  if (lower >= middle || middle > UINT16_MAX) return 0;
  *out = static_cast<uint16_t>(middle);
  return 1;
}

// out[i] is the new number of the row now at i. Numbers start at one step, not 0, which leaves
// room before the first row. Source and target must be below count.
std::vector<uint16_t> ecran_row_renumber(uint32_t count, uint32_t source, uint32_t target) {
  // With fewer than 65535 rows the reduced step below is at least 1, so the numbers stay distinct.
  if (count >= UINT16_MAX) err_raise(ECRAN_ERR_TABLES);
  uint32_t step = ECRAN_SEQUENCE_STEP;
  // The product is taken in 64 bits so that it cannot wrap. When 1000 rows do not fit at the
  // normal step, the step becomes 65 and the last number 65000.
  if (uint64_t{count} * step > UINT16_MAX) step = UINT16_MAX / count;
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < count; ++i)
    if (i != source) order.push_back(i);
  // The moved row was left out first, so inserting at target gives it that final place in either
  // direction. For 4 rows, source 0 and target 2, the order becomes 1, 2, 0, 3.
  order.insert(order.begin() + target, source);
  std::vector<uint16_t> out(count);
  for (uint32_t place = 0; place < count; ++place)
    out[order[place]] = static_cast<uint16_t>((place + 1u) * step);
  return out;
}

void ecran_set_list_row_routine(EcranBlock* block, const MetaAttributeRecord* attribute,
                                EcranListRowRoutine routine) {
  EcranField* f = ecran_find_field(block, ECRAN_FT_LIST, attribute);
  if (!f) err_raise(ECRAN_ERR_TABLES);
  // The routine is kept in the field record itself, not in a window's instance.
  f->set_slot<36>(reinterpret_cast<void*>(routine));
}

// ---------------------------------------------------------------- coded values

void ecran_find_choice(EcranChoice* out, ResCell* param, const char* text) {
  // A parameter without a field or attribute gives an empty value list, so it ends in the same
  // error as a text that matches nothing.
  const EcranField* f = ecran_param_field(ECRAN_FT_EDIT, param);
  MetaList<MetaEnumValueRecord> values = f && f->attribute() ? f->attribute()->enum_values()
                                                             : MetaList<MetaEnumValueRecord>{nullptr};
  char entry[ECRAN_TEXT_BUFFER];
  for (uint16_t i = 0; i < values.size(); ++i) {
    res_list_string(entry, sizeof entry, values[i]->caption_list(), 3);
    // The text must equal the caption exactly, case included. If two values share a caption, the
    // first is returned with its position.
    if (std::strcmp(entry, text) == 0) {
      *out = {values[i], i};
      return;
    }
  }
  err_raise(ECRAN_ERR_TABLES);
}

void ecran_make_popup_choice(EcranField* field, uint16_t init_string) {
  // Only an edit field can be changed, so a second call on the same field raises.
  if (field->type() != ECRAN_FT_EDIT) err_raise(ECRAN_ERR_TABLES);
  auto* p = reinterpret_cast<EcranEditParams*>(field->param());
  field->set_number<4>(ECRAN_FT_CHOICE);
  if (init_string) field->set_number<30>(init_string);
  EcranList<EcranControl> controls = p->controls();
  // The controls carry a type of their own, and control_field looks fields up by it, so they must
  // change together with the field.
  for (uint16_t i = 0; i < controls.size(); ++i) controls[i]->set_number<4>(ECRAN_FT_CHOICE);
}

// ---------------------------------------------------------------- the active selection

uint16_t ecran_find_active_page_window(pl::HWND* window, uint16_t* page_number) {
  // Takes the first window in the windowing layer's order that has a page number. When none has,
  // both outputs are left untouched.
  for (uint32_t i = 0;; ++i) {
    pl::HWND w = win_window_at(i);
    if (!w) return 0;
    if (uint16_t n = ecran_window_page_number(w)) {
      *window = w;
      *page_number = n;
      return 1;
    }
  }
}

// The result tells only whether a page window exists. The occurrence may still be null, so callers
// must test it too.
uint16_t ecran_active_main_occurrence(BdObjectKey* out) {
  pl::HWND w = 0;
  uint16_t n = 0;
  *out = null_key();
  if (!ecran_find_active_page_window(&w, &n)) return 0;
  ecran_window_main_occurrence(w, out);
  return 1;
}

uint16_t ecran_collect_active_selection(MmHandle* out) {
  // The array exists even when nothing is selected and 0 is returned, so the caller must destroy
  // it whenever the handle is not 0.
  arr_create(out, 0, sizeof(BdObjectKey), kKeysPerPage, 4);
  uint16_t found = 0;
  ErrCode code = err_catch([&] {
    BdObjectKey main{};
    if (!ecran_active_main_occurrence(&main) || main.null) return;
    found = 1;
    // The main occurrence goes in first, and readers of the array rely on item 0 being the parent.
    arr_insert(*out, ARR_END, &main, 1);
    pl::HWND w = 0;
    uint16_t number = 0;
    ecran_find_active_page_window(&w, &number);
    for (uint16_t p = 0; p < meta_count(ECRAN_T_PAGE); ++p) {
      EcranPage* page = ecran_record<EcranPage>(p);
      // The page records are matched by dialog number, and the walk goes on after a match, so each
      // page with that number contributes its lists.
      if (page->dialog() != number) continue;
      EcranList<EcranControl> controls = page->controls();
      for (uint16_t c = 0; c < controls.size(); ++c) {
        if (controls[c]->type() != ECRAN_FT_LIST) continue;
        // Starting at -1 makes the search begin at row 0. Each call then continues after the row
        // it last returned.
        int32_t row = -1;
        while (dlg_list_next_selected(w, controls[c]->id(), row, &row)) {
          BdObjectKey k{};
          ecran_window_list_row_key(w, controls[c]->id(), static_cast<uint32_t>(row), &k);
          arr_insert(*out, ARR_END, &k, 1);
        }
      }
    }
  });
  // On an error the partly filled array is destroyed and the handle set to 0. The error is not
  // passed on.
  if (code) {
    arr_destroy(*out);
    *out = 0;
    found = 0;
  }
  return found;
}

// A debug listing: the parent, the children, and each key's identifier parts.
void ecran_dump_active_selection() {
  MmHandle keys = 0;
  ecran_collect_active_selection(&keys);
  // A zero handle means that collecting failed. An empty array goes on to the end, where it is
  // destroyed without opening a stream.
  if (!keys) return;
  uint32_t n = arr_count(keys);
  StrmStream s;
  if (n && strm_open(s, STRM_KIND_MEMORY_DIALOG, 0, StrmData{}, nullptr) == STRM_OK) {
    strm_printf(s, "Selection active pour \x82""crans g\x82n\x82riques:$n$n");
    for (uint32_t i = 0; i < n; ++i) {
      BdObjectKey k{};
      arr_get(keys, i, &k, 1);
      const MetaClassRecord* cls = bd_obj_class(&k);
      const char* name = cls ? cls->name() : "";
      if (i == 0) strm_printf(s, "parent: %0$n", name);
      // Only the second key prints this heading and class name; later keys follow under it with
      // their values alone.
      if (i == 1) strm_printf(s, " enfants: %0$n", name);
      strm_printf(s, " Valeur: ");
      const MetaKeyRecord* id = cls ? bd_class_identifier(cls) : nullptr;
      // A key without a class or an identifier prints no parts, only the line's label.
      for (uint16_t p = 0; id && p < id->parts().size(); ++p) {
        char text[ECRAN_TEXT_BUFFER] = "";
        val_attribute_text(text, &k, id->parts()[p]->attribute(), 0, ECRAN_TEXT_MAX);
        strm_printf(s, "    %0,", text);
      }
      strm_printf(s, "$n");
    }
    strm_close(s, nullptr);
  }
  arr_destroy(keys);
}
