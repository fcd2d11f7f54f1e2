// Occurrence lists (field type 18) with their column headers (3) and query
// clauses (39): the rows, one object handle each in a paged array of the
// list's value area, come from the list's rows query (or the field's own row
// routine) and follow the owner block's occurrence; the list's selection is
// the set of occurrences its rows block shows, both ways; a row is drawn
// column by column from one run of the list's columns program.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/arr.h"
#include "foundation/res.h"
#include "graphics/gp.h"
#include "objectdb/key.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/val_db.h"
#include "platform/kernel.h"
#include "screens/ecran.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_api.h"
#include "screens/ecran_query.h"
#include "windowing/dlg.h"

namespace {

constexpr uint16_t kRowsPerPage = 4096;  // 4-byte object handles
constexpr uint16_t kBulletVersion = 0x030A;  // the Windows version from which the bullet is 0x95

EcranListParams* params_of(ResCell* param) { return reinterpret_cast<EcranListParams*>(param); }
EcranListArea* area_of(EcranInstance* inst, const EcranListParams* list) {
  return static_cast<EcranListArea*>(ecran_value_area(inst, list->field()));
}
EcranFieldState* state_of(EcranInstance* inst, const EcranListParams* list) {
  return ecran_field_state(inst, list->field());
}

BdObjectKey key_of(uint32_t handle) {
  BdObjectKey k{};
  bd_key_set(&k, handle);
  return k;
}

uint32_t row_handle(const EcranListArea* a, uint32_t row) {
  uint32_t h = 0;
  if (a->rows && row < a->count) arr_get(a->rows, row, &h, 1);
  return h;
}

// The occurrences the rows block shows, as object handles (0 for a null key).
std::vector<uint32_t> shown_handles(EcranInstance* inst, const EcranBlock* block) {
  const EcranBlockState* bs = ecran_block_state(inst, block);
  std::vector<uint32_t> out;
  if (bs->count == 1) {
    out.push_back(bs->shown.null ? 0 : bd_key_handle(&bs->shown));
  } else if (bs->count > 1 && bs->shown_array) {
    for (uint32_t i = 0; i < bs->count; ++i) {
      BdObjectKey k{};
      arr_get(bs->shown_array, i, &k, 1);
      out.push_back(k.null ? 0 : bd_key_handle(&k));
    }
  }
  return out;
}

uint16_t find_row(const EcranListArea* a, uint32_t handle, uint32_t* row) {
  return handle && a->rows ? arr_find(a->rows, &handle, row) : 0;
}

// Every row deselected, then the rows of the occurrences the rows block
// shows selected, the first one scrolled into view.
void select_shown(EcranInstance* inst, pl::HWND w, const EcranControl* c, const EcranListParams* list) {
  const EcranListArea* a = area_of(inst, list);
  dlg_list_select(w, c->id(), -1, false);
  bool any = false;
  for (uint32_t h : shown_handles(inst, list->field()->block())) {
    uint32_t row = 0;
    if (!find_row(a, h, &row)) continue;
    dlg_list_select(w, c->id(), static_cast<int32_t>(row), true);
    any = true;
  }
  if (any) dlg_list_show_selection(w, c->id());
}

// A control brought up to the rows: redrawn when its count did not change,
// else given the new count with its top row kept where it can stay.
void update_control(EcranInstance* inst, pl::HWND w, const EcranControl* c, const EcranListParams* list) {
  const EcranListArea* a = area_of(inst, list);
  uint32_t shown = 0;
  dlg_list_get_count(w, c->id(), &shown);
  if (shown == a->count) {
    if (shown) dlg_list_redraw_rows(w, c->id(), 0, static_cast<int32_t>(shown - 1u));
  } else {
    int32_t top = 0;
    dlg_list_get_top(w, c->id(), &top);
    dlg_list_set_count(w, c->id(), a->count);
    dlg_list_set_top(w, c->id(), top, false);
  }
  select_shown(inst, w, c, list);
}

// The rows block may not show what the list no longer holds: such an
// occurrence becomes a null key and the block is due for a reload, as is a
// block that shows occurrences of a list without rows.
void drop_lost_occurrences(EcranInstance* inst, const EcranListParams* list) {
  const EcranListArea* a = area_of(inst, list);
  EcranBlockState* bs = ecran_block_state(inst, list->field()->block());
  if (!bs->count) return;
  if (!a->count) bs->state |= ECRAN_BLOCK_RELOAD;
  uint32_t row = 0;
  if (bs->count == 1) {
    if (!bs->shown.null && !find_row(a, bd_key_handle(&bs->shown), &row)) {
      bs->shown = BdObjectKey{};
      bs->shown.null = 1;
      bs->state |= ECRAN_BLOCK_RELOAD;
    }
    return;
  }
  for (uint32_t i = 0; bs->shown_array && i < bs->count; ++i) {
    BdObjectKey k{};
    arr_get(bs->shown_array, i, &k, 1);
    if (k.null || find_row(a, bd_key_handle(&k), &row)) continue;
    k = BdObjectKey{};
    k.null = 1;
    arr_put(bs->shown_array, i, &k, 1);
    bs->state |= ECRAN_BLOCK_RELOAD;
  }
}

// Filling: the row routine's new rows replace the old ones and every open
// control follows; while the instance refreshes after a commit the fill
// only becomes pending, and the refresh fills it later.
void fill(EcranInstance* inst, EcranListParams* list) {
  EcranListArea* a = area_of(inst, list);
  if (inst->flags & ECRAN_INSTANCE_REFRESHING) {
    a->flags |= ECRAN_LIST_REFILL;
    return;
  }
  a->flags &= static_cast<uint16_t>(~ECRAN_LIST_REFILL);
  MmHandle rows = a->row_routine(inst, reinterpret_cast<ResCell*>(list), a, state_of(inst, list));
  if (a->rows) arr_destroy(a->rows);
  a->rows = rows;
  a->count = rows ? arr_count(rows) : 0;
  EcranList<EcranControl> controls = list->controls();
  for (uint16_t i = 0; i < controls.size(); ++i)
    if (pl::HWND w = ecran_page_window(inst, controls[i]->page())) update_control(inst, w, controls[i], list);
  drop_lost_occurrences(inst, list);
}

bool rows_built(EcranInstance* inst, const EcranListParams* list) {
  return state_of(inst, list)->flags & ECRAN_FIELD_ROWS_BUILT;
}

// The default row query: the rows the list's query yields for the owner's
// occurrence and the clauses' values, sorted by the order key when its
// index is not kept (the query then gives them in no particular order).
const MetaKeyRecord* g_sort_key = nullptr;
int16_t compare_rows(const void* x, const void* y) {
  BdObjectKey a = key_of(*static_cast<const uint32_t*>(x)), b = key_of(*static_cast<const uint32_t*>(y));
  return bd_obj_compare_keys(&a, &b, g_sort_key);
}

MmHandle default_rows(EcranInstance* inst, ResCell* param, void* value, EcranFieldState* fs) {
  EcranListParams* list = params_of(param);
  auto* a = static_cast<EcranListArea*>(value);
  if (list->owner() && (fs->current.null || !bd_obj_is_live(&fs->current))) return 0;
  std::vector<BdOperand> argv = {bd_word(&fs->current), bd_word(a->source), 0};
  BdObjectKey row{};
  argv[2] = bd_word(&row);
  EcranList<EcranListClause> clauses = list->clauses();
  for (uint16_t i = 0; i < clauses.size(); ++i)
    if (clauses[i]->kind() <= ECRAN_CLAUSE_LAST_COMPARISON && !clauses[i]->constant())
      argv.push_back(bd_word(&ecran_field_state(inst, clauses[i]->field())->current));
  MmHandle rows = 0;
  arr_create(&rows, 0, sizeof(uint32_t), kRowsPerPage, 4);
  BdCursor cursor = bd_cursor_open_argv(ecran_list_rows_program(list), argv.data(),
                                        static_cast<uint16_t>(argv.size()));
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(cursor)) {
      uint32_t h = bd_key_handle(&row);
      arr_insert(rows, ARR_END, &h, 1);
    }
  });
  bd_cursor_close(cursor);
  if (code) {
    arr_destroy(rows);
    err_raise(code);
  }
  if (!arr_count(rows)) {
    arr_destroy(rows);
    return 0;
  }
  if (const MetaKeyRecord* key = list->order_key(); key && !key->maintained()) {
    g_sort_key = key;
    arr_sort(rows, compare_rows);
  }
  return rows;
}

// The first show of a list in an instance: its programs, its row source and
// its row routine.
void prepare(EcranInstance* inst, EcranListParams* list, EcranListArea* a) {
  ecran_list_rows_program(list);
  ecran_list_columns_program(list);
  const MetaKeyRecord* key = list->order_key();
  const MetaAttributeRecord* attr = list->field()->attribute();
  if (key && key->maintained()) a->source = key;
  else if (list->owner() && attr && attr->link() && attr->link()->inverse()) a->source = attr->link()->inverse()->attribute();
  else a->source = list->field()->block()->cls();
  a->count = 0;
  a->rows = 0;
  a->served = nullptr;
  auto own = reinterpret_cast<EcranListRowRoutine>(list->field()->slot<36>());
  a->row_routine = own ? own : default_rows;
  ecran_obs_list_open(inst, list);
}

// ---------------------------------------------------------------- type 18

void list_init(EcranInstance* inst, ResCell* param, void* value) {
  EcranListParams* list = params_of(param);
  state_of(inst, list)->flags &= static_cast<uint8_t>(~ECRAN_FIELD_ROWS_BUILT);
  *static_cast<EcranListArea*>(value) = EcranListArea{param, nullptr, 0, 0, 0, nullptr, nullptr};
}

void list_free(EcranInstance* inst, ResCell* param, void* value) {
  auto* a = static_cast<EcranListArea*>(value);
  if (!rows_built(inst, params_of(param))) return;
  ecran_obs_list_close(inst, params_of(param));
  if (a->rows) arr_destroy(a->rows);
  a->rows = 0;
  a->count = 0;
}

void list_show(EcranInstance* inst, ResCell* param, EcranControl* c) {
  EcranListParams* list = params_of(param);
  pl::HWND w = ecran_page_window(inst, c->page());
  EcranControlState* cs = ecran_control_state(inst, c);
  win_get_port(w, &cs->port);
  EcranFieldState* fs = state_of(inst, list);
  if (!(fs->flags & ECRAN_FIELD_ROWS_BUILT)) {
    prepare(inst, list, area_of(inst, list));
    fs->flags |= ECRAN_FIELD_ROWS_BUILT;
    fill(inst, list);
  } else {
    update_control(inst, w, c, list);
  }
}

void list_after_set(EcranInstance* inst, ResCell* param, void*, EcranFieldState*) {
  if (rows_built(inst, params_of(param))) fill(inst, params_of(param));
}

// After the rows block was read: the selection of every other open control
// follows what the block shows.
void list_load(EcranInstance* inst, EcranField* f, EcranFieldState*, const BdValue*) {
  EcranListParams* list = params_of(f->param());
  if (!rows_built(inst, list)) return;
  const EcranListArea* a = area_of(inst, list);
  EcranList<EcranControl> controls = list->controls();
  for (uint16_t i = 0; i < controls.size(); ++i) {
    if (controls[i] == a->served) continue;
    if (pl::HWND w = ecran_page_window(inst, controls[i]->page())) select_shown(inst, w, controls[i], list);
  }
}

// ---------------------------------------------------------------- types 3 and 39

void column_show(EcranInstance* inst, ResCell*, EcranControl* c) {
  GeoRect r{};
  dlg_get_item_rect(ecran_page_window(inst, c->page()), c->id(), &r);
  EcranControlState* cs = ecran_control_state(inst, c);
  cs->span.left = r.x1;
  cs->span.right = r.x2;
}

void clause_after_set(EcranInstance* inst, ResCell* param, void*, EcranFieldState*) {
  EcranListParams* list = reinterpret_cast<EcranListClause*>(param)->of_list();
  if (rows_built(inst, list)) fill(inst, list);
}

// ---------------------------------------------------------------- list events

// The selected rows become the occurrences of the rows block; with fewer
// than two, the focus goes to the block's identifying edit on the page.
void selection_changed(EcranInstance* inst, pl::HWND w, EcranControl* c, EcranListParams* list) {
  EcranListArea* a = area_of(inst, list);
  std::vector<uint32_t> rows;
  int32_t row = -1;
  while (dlg_list_next_selected(w, c->id(), row, &row)) rows.push_back(row_handle(a, static_cast<uint32_t>(row)));
  EcranBlock* block = list->field()->block();
  a->served = c;
  ErrCode code = err_catch([&] {
    if (rows.empty()) {
      ecran_block_set_occurrences(inst, block, 0, nullptr, 1);
    } else if (rows.size() == 1) {
      BdObjectKey k = key_of(rows[0]);
      ecran_block_set_occurrences(inst, block, 1, &k, 1);
    } else {
      MmHandle keys = 0;
      arr_create(&keys, 0, sizeof(BdObjectKey), ECRAN_KEYS_PER_PAGE, 4);
      for (uint32_t h : rows) {
        BdObjectKey k = key_of(h);
        arr_insert(keys, ARR_END, &k, 1);
      }
      ecran_block_set_occurrences(inst, block, static_cast<uint32_t>(rows.size()), &keys, 1);
    }
  });
  a->served = nullptr;
  if (code) err_raise(code);
  if (rows.size() < 2) ecran_focus_block(inst, w, c->page(), block);
}

// The header of a column on the page of a list control, null when none.
EcranControl* header_on(const EcranColumnParams* column, const EcranPage* page) {
  EcranList<EcranControl> controls = column->controls();
  for (uint16_t i = 0; i < controls.size(); ++i)
    if (controls[i]->page() == page) return controls[i];
  return nullptr;
}

void draw_row(EcranInstance* inst, EcranControl* c, EcranListParams* list, const WinEvent* event) {
  // The record is packed: its point and rectangle are copied out before use.
  const auto* raw = reinterpret_cast<const uint8_t*>(&event->liste_dessine);
  GeoPoint pen;
  GeoRect rect;
  std::memcpy(&pen, raw + offsetof(FmListeDessineParams, point), sizeof pen);
  std::memcpy(&rect, raw + offsetof(FmListeDessineParams, rect), sizeof rect);
  const EcranListArea* a = area_of(inst, list);
  uint32_t h = row_handle(a, event->liste_dessine.elem);
  if (!h) return;
  BdObjectKey row = key_of(h);
  if (!bd_obj_is_live(&row)) return;
  EcranList<EcranColumnParams> columns = list->columns();
  std::vector<BdValueRoom> values(columns.size());
  std::vector<BdOperand> argv = {bd_word(&row)};
  for (BdValueRoom& v : values) {
    v.null = 1;
    argv.push_back(bd_word(&v));
  }
  bd_prog_first_argv(ecran_list_columns_program(list), argv.data(), static_cast<uint16_t>(argv.size()));
  MmHandle port = ecran_control_state(inst, c)->port;
  for (uint16_t i = 0; i < columns.size(); ++i) {
    EcranControl* header = header_on(columns[i], c->page());
    if (!header) continue;
    const EcranControlState* hs = ecran_control_state(inst, header);
    GeoRect span{hs->span.left, rect.y1, hs->span.right, rect.y2};
    gp_move_to(port, span.x1, pen.y);
    auto drawer = reinterpret_cast<EcranValueDrawer>(columns[i]->drawer() ? columns[i]->drawer()->routine() : nullptr);
    (drawer ? drawer : ecran_draw_value)(port, columns[i]->field(), &values[i], &span);
  }
}

// The occurrence a page link's block shows for a row: the row itself when
// the block shows the row's class, else the one occurrence of the block's
// class the row links to (the common part of an entity's or relationship's
// role object, which lists of entities and relationships show as rows).
BdObjectKey occurrence_for_block(const BdObjectKey& row, const EcranBlock* block) {
  const MetaClassRecord* wanted = block->cls();
  const MetaClassRecord* have = row.null ? nullptr : bd_obj_class(&row);
  if (!have || !wanted || have == wanted) return row;
  MetaList<MetaLinkRecord> links = have->links_out();
  for (uint16_t i = 0; i < links.size(); ++i) {
    const MetaLinkRecord* l = links[i];
    if (l->target() != wanted || l->max() != 1 || !l->attribute()) continue;
    BdValueRoom v{};
    bd_op(bd_consulter, &row, l->attribute(), static_cast<BdValue*>(&v));
    BdObjectKey reached = key_of(v.null ? 0 : bd_key_handle(&v));
    reached.null = v.null;
    return reached;
  }
  return row;
}

// A double click on one row opens the page its page link names, on the
// occurrence the link reaches from the row; a link that reaches none beeps.
void row_opened(EcranInstance* inst, pl::HWND w, EcranControl* c, EcranListParams* list) {
  uint32_t selected = 0;
  dlg_list_selected_count(w, c->id(), &selected);
  EcranPageLink* link = list->page_link();
  if (selected != 1 || !link) return;
  int32_t row = -1;
  dlg_list_next_selected(w, c->id(), row, &row);
  BdObjectKey from = key_of(row_handle(area_of(inst, list), static_cast<uint32_t>(row)));
  BdObjectKey target = from;
  if (link->field()) {
    if (MmHandle p = ecran_page_link_program(link)) ecran_path_value(p, &from, &target);
  }
  if (!target.null && link->block()) target = occurrence_for_block(target, link->block());
  if (target.null || !link->block() || !link->target()) {
    pl::MessageBeep(0);
    return;
  }
  win_set_parent(w, inst->owner);
  MmHandle opened = 0;
  ecran_open(&opened, inst->owner, link->block()->screen(), link->target(), EcranRun{link->block(), 1, &target});
}

}  // namespace

// ---------------------------------------------------------------- what the engine calls

const EcranFieldType ecran_list_type{sizeof(EcranListArea), 0, list_init, list_free, list_show, nullptr,
                                     nullptr, nullptr, nullptr, list_after_set, nullptr, list_load};
const EcranFieldType ecran_column_type{0, 8, nullptr, nullptr, column_show};
const EcranFieldType ecran_clause_type{0, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, clause_after_set};

// The list's value follows its owner block: its single occurrence, or null.
// A reload fills the list again even when that occurrence stays the same,
// since what it is related to may have changed.
void ecran_list_follow_owner(EcranInstance* inst, EcranListParams* list, uint16_t reload) {
  BdObjectKey owner{};
  ecran_block_single(inst, list->owner(), &owner);
  EcranFieldState* fs = state_of(inst, list);
  bool same = owner.null == fs->current.null && (owner.null || bd_key_handle(&owner) == bd_key_handle(&fs->current));
  ecran_field_set_value(inst, fs, &owner, 1);
  if (same && reload && rows_built(inst, list)) fill(inst, list);
}

int16_t ecran_list_event(EcranInstance* inst, pl::HWND window, EcranControl* c, WinEvent* event) {
  EcranListParams* list = params_of(c->param());
  if (!rows_built(inst, list)) return 1;
  switch (event->code) {
    case FM_LISTE_DESSINE: draw_row(inst, c, list, event); return 1;
    case FM_LISTE_SELECT: selection_changed(inst, window, c, list); return 1;
    case FM_LISTE_EXEC: row_opened(inst, window, c, list); return 1;
    default: return 0;
  }
}

void ecran_list_fill(EcranInstance* inst, EcranListParams* list) {
  if (rows_built(inst, list)) fill(inst, list);
}

void ecran_window_refill_list(pl::HWND window, uint16_t id) {
  EcranPageWindowData d{};
  ecran_page_data(window, &d);
  EcranControl* c = ecran_window_control(window, id);
  if (!c || c->type() != ECRAN_FT_LIST) return;
  auto* inst = mm_deref_as<EcranInstance>(d.instance, 0);
  EcranListParams* list = params_of(c->param());
  if (rows_built(inst, list) && area_of(inst, list)->rows) fill(inst, list);
}

// The text a list column shows for a value: nothing for a null value; else,
// in this order, the field's own to-text routine, "+" for a text, the shown
// text of the attribute's coded value, the bullet of a set flag, the type's
// to-text routine, or "?".
void ecran_value_display_text(const EcranField* field, const BdValue* value, char* text, uint16_t size) {
  text[0] = 0;
  if (value->null) return;
  const MetaAttributeRecord* a = field ? field->attribute() : nullptr;
  const MetaTypeRecord* t = a ? a->type() : nullptr;
  const auto* payload = static_cast<const uint8_t*>(value->payload());
  const MetaEnumValueRecord* coded =
      a && a->enum_values().size() ? val_enum_value_of(a, val_enum_number(t, payload)) : nullptr;
  auto own = field && field->to_text() ? reinterpret_cast<ValToText>(field->to_text()->routine()) : nullptr;
  auto type_text = t && t->to_text() ? reinterpret_cast<ValToText>(t->to_text()->routine()) : nullptr;
  if (own) own(text, size, payload);
  else if (value->type == VAL_TEXTE) std::snprintf(text, size, "+");
  else if (coded) res_list_string(text, size, coded->caption_list(), 0);
  else if (value->type == VAL_BOOL) boulet_to_str(text, size, payload);
  else if (type_text) type_text(text, size, payload);
  else std::snprintf(text, size, "?");
}

// The default drawer: the value's text cut with "..." to the span.
void ecran_draw_value(MmHandle port, const EcranField* field, const BdValue* value, const GeoRect* span) {
  char text[ECRAN_TEXT_BUFFER];
  ecran_value_display_text(field, value, text, sizeof text);
  if (text[0]) gp_draw_text_ellipsis(port, text, static_cast<int>(std::strlen(text)), span->x2 - span->x1);
}

// The list bullet for a set flag, nothing for a clear one: character 0x95
// from Windows 3.10 on, "*" before.
void boulet_to_str(char* buffer, size_t size, const void* payload) {
  uint16_t set = 0;
  std::memcpy(&set, payload, sizeof set);
  uint32_t v = pl::GetVersion();
  uint16_t version = static_cast<uint16_t>((v & 0xFF) << 8 | ((v >> 8) & 0xFF));
  const char* bullet = version >= kBulletVersion && !gp_non_ansi ? "\x95" : "*";
  std::strncpy(buffer, set ? bullet : "", size);
  buffer[size - 1] = 0;
}
