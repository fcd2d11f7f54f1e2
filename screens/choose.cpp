// Query-bound lists and the choosers: the list state, the default query and
// column program, filling, column layout, row drawing and the chooser dialog.
#include "screens/choose.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/arr.h"
#include "graphics/gp.h"
#include "objectdb/base.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/val_db.h"
#include "screens/ecran.h"
#include "screens/ecran_internal.h"
#include "windowing/dlg.h"

namespace {

constexpr uint16_t kMaxArgs = 8;          // query arguments of a list
constexpr uint16_t kRowsPerPage = 4096;   // 4-byte object handles
constexpr uint16_t kPrefixLength = 4;     // "cle_" before a link's key attribute, "le_" before the link

// One displayed column: its resolved spec, the room the column program writes the current row's
// value into, and the horizontal edges lay_out computes. Slot 0 of the array stays unused for
// drawing, because argument 0 of the program is the row itself.
struct ColumnState {
  ChooseColumnSpec spec;
  BdValueRoom value;
  int32_t left, right;
};

// The state of one list control, in the block its window slot names.
struct ListState {
  // choose_list_open fills the state once, fill_rows then runs the query for the row handles, and
  // choose_list_draw_row runs the column program for one row at a time, so column values are not
  // kept for the whole list.
  ChooseListSpec spec;
  const MetaClassRecord* cls;
  const MetaAttributeRecord* link;
  const MetaKeyRecord* key;      // the link's or the listed key
  const MetaClassRecord* listed;
  uint16_t args;                 // of the query, its last (the row) included
  MmHandle query, columns_program;
  uint16_t own_query, own_columns;  // built here, freed here
  uint16_t columns;              // column 0 is the row's occurrence
  MmHandle rows;                 // owned unless they are the caller's elements
  // Zero in a new state, so the first drawn row of a list with a width triggers the layout.
  int32_t laid_out_width;
  // The caller's arguments come first, then the group when rows are grouped, and the row last.
  // fill_rows binds these rooms directly to the query.
  BdValueRoom arg[kMaxArgs];
  ColumnState column[CHOOSE_MAX_COLUMNS];
};

// Tells a pointer to a schema record from a pointer to a name by asking whether the address lies
// in the given table. This is what lets a spec field hold either one.
bool is_record(const void* p, uint16_t table) {
  return p && res_table_contains(p, table);
}

const MetaClassRecord* resolve_class(const void* c) {
  if (!c) return nullptr;
  // The table test must come before the name lookup, since a record read as a string would give a
  // meaningless name.
  if (is_record(c, META_T_CLASS)) return static_cast<const MetaClassRecord*>(c);
  MetaClassRecord* found = bd_class_by_name(static_cast<const char*>(c));
  if (!found) err_raise(VAL_ERR_NO_RECORD);
  return found;
}

const MetaAttributeRecord* attribute_named(const MetaClassRecord* cls, const char* name) {
  MetaAttrNameRecord* n = bd_attr_name_find(name);
  MetaAttributeRecord* a = n && cls ? bd_name_attr_for_class(cls, n) : nullptr;
  if (!a) err_raise(VAL_ERR_NO_RECORD);
  return a;
}

// The link a key attribute "cle_x" mirrors (its keyed link, which the tables
// name, else "le_x" of the same class); null for any other attribute; 2304
// when no such link exists.
const MetaAttributeRecord* link_of_key_part(const MetaAttributeRecord* a) {
  // The link the tables name takes precedence; the name rule below serves key attributes without
  // one. For example "cle_x" is looked up as "le_x" in the class that owns the attribute.
  if (a->keyed_link() && a->keyed_link()->link()) return a->keyed_link();
  const char* name = a->name();
  if (std::strncmp(name, "cle_", kPrefixLength) != 0) return nullptr;
  char link[ECRAN_TEXT_BUFFER];
  std::snprintf(link, sizeof link, "le_%s", name + kPrefixLength);
  MetaAttrNameRecord* n = bd_attr_name_find(link);
  MetaAttributeRecord* l = n ? bd_name_attr_for_class(a->owner_class(), n) : nullptr;
  if (!l || !l->link()) err_raise(ECRAN_ERR_TABLES);
  return l;
}

bool excluded(const ChooseListSpec& spec, const MetaAttributeRecord* link) {
  for (uint16_t i = 0; i < spec.excluded_count; ++i) {
    const void* e = spec.excluded[i];
    if (e == link) return true;
    // An entry that is an attribute record other than this link must not reach strcmp, so only
    // entries outside the attribute table are compared as names.
    if (!is_record(e, META_T_ATTRIBUTE) && std::strcmp(static_cast<const char*>(e), link->name()) == 0)
      return true;
  }
  return false;
}

// Reads the class's identifier from an operand: plain parts into the next
// argument, a link's key part through a join into the linked occurrence,
// whose identifier is read the same way.
void read_identifier(const ChooseListSpec& spec, const MetaClassRecord* cls, BdTagged from, uint16_t* arg,
                     uint16_t* tmp) {
  const MetaKeyRecord* id = bd_class_identifier(cls);
  // A class without an identifier adds no column, which also ends the recursion for a linked class
  // of that kind.
  if (!id) return;
  MetaList<MetaKeyPartRecord> parts = id->parts();
  for (uint16_t i = 0; i < parts.size(); ++i) {
    const MetaAttributeRecord* a = parts[i]->attribute();
    if (const MetaAttributeRecord* link = link_of_key_part(a)) {
      // Excluding a link drops the whole identifier of the linked occurrence, nested links
      // included, not just one column.
      if (excluded(spec, link)) continue;
      // The temporary is reserved before the recursion, so a join made deeper down takes a higher
      // number and does not overwrite the operand still being read here.
      uint16_t t = (*tmp)++;
      bd_op(bd_join, from, link, bd_tmp(t));
      // Both counters are shared through the recursion, so columns follow the order of the key
      // parts. With parts "cle_x" and "name", where x's class is identified by "code", argument 1
      // receives x's code and argument 2 the name.
      read_identifier(spec, link->link()->target(), bd_tmp(t), arg, tmp);
      continue;
    }
    // Argument numbers index the column array, so the limit is tested before the instruction that
    // would use the number is emitted.
    if (*arg >= CHOOSE_MAX_COLUMNS) err_raise(ECRAN_ERR_TABLES);
    bd_op(bd_consulter, from, a, bd_arg((*arg)++));
  }
}

MmHandle compile_default_query(const ListState& s) {
  MmHandle p = 0;
  bd_prog_begin(&p);
  // The first two forms take the caller's occurrence in argument 0 and deliver the row in argument
  // 1. The last two need nothing from the caller and deliver the row in argument 0. In each form
  // the row is the last argument, as fill_rows expects.
  if (s.link && s.link->link()) bd_op(bd_join, bd_arg(0), s.link, bd_arg(1));
  else if (is_record(s.spec.link, META_T_KEY)) bd_op(bd_sjoin, bd_arg(0), s.key, bd_arg(1));
  else if (s.key) bd_op(bd_stable, s.key, bd_arg(0));
  else bd_op(bd_table, s.listed, bd_arg(0));
  bd_prog_end();
  return p;
}

MmHandle compile_default_columns(const ListState& s) {
  MmHandle p = 0;
  bd_prog_begin(&p);
  // Argument 0 is the row's occurrence, bound by choose_list_draw_row, so the columns start at 1.
  uint16_t arg = 1, tmp = 0;
  read_identifier(s.spec, s.listed, bd_arg(0), &arg, &tmp);
  bd_prog_end();
  return p;
}

uint16_t default_width(uint16_t type) {
  // These are relative weights, not screen units: choose_layout_columns scales them to the width
  // of the list.
  switch (type) {
    case VAL_UINT: return 14;
    case VAL_INT: return 16;
    case VAL_UDINT: return 20;
    case VAL_DINT: return 22;
    case VAL_BOOL: return 5;
    case VAL_DREAL: return 24;
    case VAL_TEXTE: return 5;
    default: return 50;
  }
}

// A long text is shown only as a mark that it exists; a null value is skipped before the formatter
// when the row comes from the column program.
void present_text(char* buffer, size_t size, const void*) { std::snprintf(buffer, size, "+"); }
void unknown_text(char* buffer, size_t size, const void*) { std::snprintf(buffer, size, "?"); }

ValToText default_formatter(const MetaTypeRecord* t) {
  uint16_t code = t ? t->code() : 0;
  // These two codes are tested first, so a text routine of the type itself is not used for them. A
  // type without a routine, or no type at all, shows "?".
  if (code == VAL_BOOL) return boulet_to_str;
  if (code == VAL_TEXTE) return present_text;
  if (t && t->to_text() && t->to_text()->routine()) return reinterpret_cast<ValToText>(t->to_text()->routine());
  return unknown_text;
}

void draw_text(MmHandle port, const char* text, const GeoRect* span) {
  // Only the width of the span is used here; the starting point is the pen position
  // choose_list_draw_row set just before.
  gp_draw_text_ellipsis(port, text, static_cast<int>(std::strlen(text)), span->x2 - span->x1);
}

MmHandle state_handle(pl::HWND window, uint16_t id) {
  uint32_t h = 0;
  win_get_slot(window, id, &h);
  return h;
}

ListState* state_of(pl::HWND window, uint16_t id) {
  MmHandle h = state_handle(window, id);
  return h ? mm_deref_as<ListState>(h, 0) : nullptr;
}

// The state of a new list: names resolved, programs given or built, columns
// described.
void build_state(ListState* s, const ChooseListSpec& spec) {
  *s = ListState{};
  s->spec = spec;
  s->cls = resolve_class(spec.cls);
  // The link may be a key record, an attribute record or an attribute name. A key makes the
  // default query a join through that key instead of through a link.
  if (is_record(spec.link, META_T_KEY)) {
    s->key = static_cast<const MetaKeyRecord*>(spec.link);
  } else if (spec.link) {
    s->link = is_record(spec.link, META_T_ATTRIBUTE)
                  ? static_cast<const MetaAttributeRecord*>(spec.link)
                  : attribute_named(s->cls, static_cast<const char*>(spec.link));
  }
  // A key given as the listed item replaces one given as the link, and leaves the listed class to
  // be derived further down.
  if (is_record(spec.listed, META_T_KEY)) s->key = static_cast<const MetaKeyRecord*>(spec.listed);
  else if (spec.listed) s->listed = resolve_class(spec.listed);
  if (s->link && s->link->link()) {
    const MetaLinkRecord* inverse = s->link->link()->inverse();
    MetaList<MetaKeyRecord> keys = inverse ? inverse->keys() : MetaList<MetaKeyRecord>{nullptr};
    // Takes the first key of the inverse link with kind 2 and rank 1, unless the caller already
    // named a key.
    for (uint16_t i = 0; i < keys.size() && !s->key; ++i)
      if (keys[i]->kind() == 2 && keys[i]->rank() == 1) s->key = keys[i];
    if (!s->listed) s->listed = s->link->link()->target();
  }
  // The listed class is settled in this order: the one given, the link's target, the key's owner,
  // and finally the list's own class. The default programs below depend on it, so it must be known
  // first.
  if (!s->listed && s->key) s->listed = s->key->owner_class();
  if (!s->listed) s->listed = s->cls;
  s->query = spec.query;
  if (!s->query && !spec.elements) {
    s->query = compile_default_query(*s);
    // Records that the program was compiled here; choose_list_close frees only such programs and
    // leaves a caller's program alone.
    s->own_query = 1;
  }
  s->args = s->query ? bd_prog_arg_count(s->query) : 0;
  // The query's arguments are bound to the fixed array of rooms, so a longer query is refused
  // before any slot is used.
  if (s->args > kMaxArgs) err_raise(ECRAN_ERR_TABLES);
  s->columns_program = spec.column_program;
  if (!s->columns_program && !(spec.flags & CHOOSE_ELEMENTS)) {
    s->columns_program = compile_default_columns(*s);
    s->own_columns = 1;
  }
  // The count includes slot 0. Three column specs with a given program make 4, while a compiled
  // program already counts the row as its argument 0.
  s->columns = spec.column_program || (spec.flags & CHOOSE_ELEMENTS) ? static_cast<uint16_t>(spec.column_count + 1u)
                                                                    : bd_prog_arg_count(s->columns_program);
  if (s->columns > CHOOSE_MAX_COLUMNS) err_raise(ECRAN_ERR_TABLES);
  for (uint16_t i = 0; i < kMaxArgs; ++i) s->arg[i].null = 1;
  for (uint16_t c = 1; c < s->columns; ++c) {
    ColumnState& col = s->column[c];
    col.value.null = 1;
    // Specs are numbered from 0 and columns from 1. Each spec is copied, so drawing does not read
    // the caller's array again.
    if (spec.columns) col.spec = spec.columns[c - 1u];
    if (!col.spec.attribute && s->columns_program) {
      // In a read instruction the attribute is the operand just before its destination argument,
      // so the column's attribute can be recovered from the program. A caller's program may have
      // something else there, hence the table test.
      BdOperand before = bd_prog_operand_before_arg(s->columns_program, bd_arg(c).word);
      auto* a = reinterpret_cast<const MetaAttributeRecord*>(static_cast<uintptr_t>(before));
      if (is_record(a, META_T_ATTRIBUTE)) col.spec.attribute = a;
    }
    // The order matters: the attribute gives the type, and the type then gives the default
    // formatter and width. Whatever the caller set is kept.
    if (!col.spec.type && col.spec.attribute) col.spec.type = col.spec.attribute->type();
    if (!col.spec.formatter) col.spec.formatter = default_formatter(col.spec.type);
    if (!col.spec.width) col.spec.width = default_width(col.spec.type ? col.spec.type->code() : 0);
    if (!col.spec.drawer) col.spec.drawer = draw_text;
  }
}

// The arguments a caller gives: all but the row (and the group with grouped rows).
uint16_t given_arguments(const ListState* s) {
  // With three query arguments, a plain list takes two from the caller and a grouped one takes
  // one. The comparison below keeps the unsigned subtraction from wrapping.
  uint16_t taken = (s->spec.flags & CHOOSE_GROUPED) ? 2 : 1;
  return s->args > taken ? static_cast<uint16_t>(s->args - taken) : 0;
}

// The caller's arguments, each copied into its slot with a reference of its own.
void set_arguments(ListState* s, const BdValue* const* args) {
  uint16_t given = given_arguments(s);
  for (uint16_t i = 0; i < given && args; ++i) {
    if (!s->arg[i].null) bd_value_release(&s->arg[i]);
    bd_value_copy(&s->arg[i], args[i]);
    // Balanced by the release in choose_list_close, which goes over the same given arguments.
    if (!s->arg[i].null) bd_value_addref(&s->arg[i]);
  }
}

uint32_t fill_rows(ListState* s) {
  if (s->spec.flags & CHOOSE_ELEMENTS) {
    // The caller's array is used in place and stays the caller's, which is why the paths that
    // destroy rows test this flag.
    s->rows = s->spec.elements;
    return s->rows ? arr_count(s->rows) : 0;
  }
  if (s->rows) arr_destroy(s->rows);
  s->rows = 0;
  arr_create(&s->rows, 0, sizeof(uint32_t), kRowsPerPage, 4);
  std::vector<BdOperand> argv;
  for (uint16_t i = 0; i < s->args; ++i) argv.push_back(bd_word(&s->arg[i]));
  BdValueRoom& row = s->arg[s->args - 1u];
  // Each fetch writes into the rooms bound here, so the loop reads its results straight from the
  // state's argument slots.
  BdCursor cursor = bd_cursor_open_argv(s->query, argv.data(), s->args);
  // Errors are caught so that the cursor is closed before they are raised again; the filter is a
  // caller's routine and may raise too.
  ErrCode code = err_catch([&] {
    bool grouped = s->spec.flags & CHOOSE_GROUPED;
    uint32_t group = 0;
    bool in_group = false, has_self = false;
    // Lists the group's handle once, and only if none of its rows equals argument 0. For self = b,
    // group 7 with rows a and b is left out, while group 9 with row c is listed.
    auto close_group = [&] {
      BdObjectKey k{};
      bd_key_set(&k, group);
      if (in_group && !has_self && (!s->spec.filter || s->spec.filter(&k, s->spec.filter_argument)))
        arr_insert(s->rows, ARR_END, &group, 1);
    };
    while (bd_cursor_fetch(cursor)) {
      if (!grouped) {
        if (row.null) continue;
        uint32_t h = bd_key_handle(&row);
        if (!s->spec.filter || s->spec.filter(&row, s->spec.filter_argument)) arr_insert(s->rows, ARR_END, &h, 1);
        continue;
      }
      const BdValueRoom& by = s->arg[s->args - 2u];
      uint32_t g = by.null ? 0 : bd_key_handle(&by);
      // A group ends when the handle changes, so the query must deliver the rows of a group
      // together; a group that came back later would be listed again. The in_group flag separates
      // the first row from a null group, whose handle is 0.
      if (!in_group || g != group) {
        close_group();
        group = g;
        in_group = true;
        has_self = false;
      }
      BdValueRoom first = s->arg[0];
      if (bd_op(bd_eq, static_cast<BdValue*>(&row), static_cast<BdValue*>(&first))) has_self = true;
    }
    // The last group has no following row to close it.
    if (grouped) close_group();
  });
  bd_cursor_close(cursor);
  if (code) err_raise(code);
  return arr_count(s->rows);
}

void lay_out(pl::HWND window, uint16_t id, ListState* s) {
  GeoRect list{};
  dlg_get_item_rect(window, id, &list);
  int32_t width = list.x2 - list.x1;
  // Called for every drawn row, so the columns are recomputed only when the width has changed.
  if (width == s->laid_out_width) return;
  s->laid_out_width = width;
  bool headers = false;
  // A single column with a header item is enough to align the list on headers instead of on
  // widths.
  for (uint16_t c = 1; c < s->columns; ++c) headers = headers || s->column[c].spec.header;
  if (headers) {
    for (uint16_t c = 1; c < s->columns; ++c) {
      GeoRect r = list;
      if (s->column[c].spec.header) dlg_get_item_rect(window, s->column[c].spec.header, &r);
      s->column[c].left = r.x1;
      // The last column runs to the list's right edge, whatever the width of its header. A column
      // without a header takes the whole list's span.
      s->column[c].right = c + 1u == s->columns ? list.x2 : r.x2;
    }
    return;
  }
  std::vector<uint16_t> widths;
  for (uint16_t c = 1; c < s->columns; ++c) widths.push_back(s->column[c].spec.width);
  std::vector<int32_t> lefts(widths.size()), rights(widths.size());
  choose_layout_columns(widths.data(), static_cast<uint16_t>(widths.size()), s->spec.gap ? s->spec.gap : 1,
                        list.x1, list.x2, lefts.data(), rights.data());
  for (uint16_t c = 1; c < s->columns; ++c) {
    s->column[c].left = lefts[c - 1u];
    s->column[c].right = rights[c - 1u];
  }
}

uint32_t row_handle(const ListState* s, uint32_t row) {
  uint32_t h = 0;
  // Answers 0 for a row out of range and for a list of caller elements, whose entries need not be
  // handles.
  if (s->rows && row < arr_count(s->rows) && !(s->spec.flags & CHOOSE_ELEMENTS)) arr_get(s->rows, row, &h, 1);
  return h;
}

// ---------------------------------------------------------------- the chooser

struct Chooser {
  // Lives on the stack of choose_general, while the dialog keeps only a pointer to it. This holds
  // because the dialog is modal and is over before choose_general returns.
  ChooseDescriptor d;
  ChooseListSpec spec;
  const BdValue* const* args;
  uint32_t count;
  uint32_t chosen;     // single
  // Created at the first chosen row and handed to the caller of choose_general; 0 while nothing is
  // chosen.
  MmHandle collection; // several
};

Chooser* chooser_of(pl::HWND dialog) {
  Chooser* c = nullptr;
  win_get_data(dialog, 0, sizeof c, &c);
  return c;
}

void choose_rows(pl::HWND dialog, Chooser* c) {
  int32_t row = -1;
  ListState* s = state_of(dialog, c->d.list_id);
  // The search starts after row -1, and each row found becomes the start of the next search.
  while (dlg_list_next_selected(dialog, c->d.list_id, row, &row)) {
    uint32_t h = row_handle(s, static_cast<uint32_t>(row));
    if (c->d.flags & CHOOSE_SINGLE) {
      c->chosen = h;
      c->count = 1;
      return;
    }
    // Made only when a row is selected, so confirming an empty selection leaves no array behind.
    if (!c->collection) arr_create(&c->collection, 0, sizeof(uint32_t), kRowsPerPage, 4);
    arr_insert(c->collection, ARR_END, &h, 1);
    ++c->count;
  }
}

}  // namespace

// ---------------------------------------------------------------- lists

void choose_layout_columns(const uint16_t* widths, uint16_t count, uint16_t gap, int32_t left, int32_t right,
                           int32_t* lefts, int32_t* rights) {
  // Widths and gaps share the space in proportion. Widths 14 and 50 with gap 1 sum to 65; over 0
  // to 650 the first column gets 0 to 140, the gap 10, and the second 150 to 650. The 64-bit sums
  // keep the products from overflowing.
  int64_t w = right - left, sum = int64_t{count ? count - 1 : 0} * gap;
  for (uint16_t i = 0; i < count; ++i) sum += widths[i];
  int32_t x = left;
  for (uint16_t i = 0; i < count; ++i) {
    lefts[i] = x;
    // A zero sum would divide by zero, so each column then collapses onto the left edge. Division
    // truncates, so the last column can end slightly before the right edge.
    rights[i] = sum ? static_cast<int32_t>(x + widths[i] * w / sum) : x;
    x = sum ? static_cast<int32_t>(rights[i] + gap * w / sum) : x;
  }
}

uint32_t choose_list_open(pl::HWND window, uint16_t id, const ChooseListSpec& spec, const BdValue* const* args) {
  MmHandle h = mm_alloc(VAL_SPACE, sizeof(ListState));
  // The block stays locked while pointers into it are in use; fill_rows later gets a fresh pointer
  // from the handle.
  auto* s = mm_locked_as<ListState>(mm_lock(h, 1));
  ErrCode code = err_catch([&] {
    build_state(s, spec);
    set_arguments(s, args);
  });
  mm_unlock(h, 1);
  // The slot is set even when the build failed, because choose_list_close finds the state through
  // it and frees what was already made.
  win_set_slot(window, id, h);
  if (code) {
    choose_list_close(window, id);
    err_raise(code);
  }
  uint32_t n = 0;
  code = err_catch([&] { n = fill_rows(mm_deref_as<ListState>(h, 0)); });
  if (code) {
    choose_list_close(window, id);
    err_raise(code);
  }
  if (spec.row_height) dlg_list_set_row_height(window, id, spec.row_height);
  dlg_list_set_count(window, id, n);
  return n;
}

void choose_list_draw_row(pl::HWND window, const WinEvent* event) {
  uint16_t id = event->liste_dessine.item;
  ListState* s = state_of(window, id);
  if (!s) return;
  // The record is packed: its point and rectangle are copied out before use.
  const auto* raw = reinterpret_cast<const uint8_t*>(&event->liste_dessine);
  GeoPoint pen;
  GeoRect rect;
  std::memcpy(&pen, raw + offsetof(FmListeDessineParams, point), sizeof pen);
  std::memcpy(&rect, raw + offsetof(FmListeDessineParams, rect), sizeof rect);
  // Done at drawing time, so the columns follow a list whose width has changed.
  lay_out(window, id, s);
  uint32_t row = event->liste_dessine.elem;
  std::vector<uint8_t> element;
  if (s->spec.flags & CHOOSE_ELEMENTS) {
    if (!s->rows || row >= arr_count(s->rows)) return;
    element.resize(arr_element_size(s->rows));
    arr_get(s->rows, row, element.data(), 1);
  } else {
    uint32_t h = row_handle(s, row);
    // No handle means there is no occurrence to read, so the row stays blank.
    if (!h) return;
    BdObjectKey k{};
    bd_key_set(&k, h);
    // The order of this vector is the program's argument order: the row's key as argument 0, then
    // one room per column.
    std::vector<BdOperand> argv = {bd_word(&k)};
    for (uint16_t c = 1; c < s->columns; ++c) {
      // Each room is reset to null first, so a value the program does not find for this row is not
      // shown with the previous row's content.
      s->column[c].value = BdValueRoom{};
      s->column[c].value.null = 1;
      argv.push_back(bd_word(&s->column[c].value));
    }
    bd_prog_first_argv(s->columns_program, argv.data(), static_cast<uint16_t>(argv.size()));
  }
  MmHandle port = 0;
  win_get_port(window, &port);
  for (uint16_t c = 1; c < s->columns; ++c) {
    const ColumnState& col = s->column[c];
    char text[ECRAN_TEXT_BUFFER];
    // A filled element marks a list of caller elements: the formatter then reads the field at the
    // column's offset in the copy instead of a database value.
    if (!element.empty()) {
      col.spec.formatter(text, sizeof text, element.data() + col.spec.offset);
    } else {
      if (col.value.null) continue;
      col.spec.formatter(text, sizeof text, col.value.payload());
    }
    GeoRect span{col.left, rect.y1, col.right, rect.y2};
    gp_move_to(port, col.left, pen.y);
    col.spec.drawer(port, text, &span);
  }
}

MmHandle choose_list_rows(pl::HWND window, uint16_t id) {
  ListState* s = state_of(window, id);
  return s ? s->rows : 0;
}

void choose_list_get_row(pl::HWND window, uint16_t id, uint32_t row, void* out) {
  ListState* s = state_of(window, id);
  // An invalid row leaves the output untouched. The output must have room for a whole element: 4
  // bytes for a handle, or the size of the caller's elements.
  if (s && s->rows && row < arr_count(s->rows)) arr_get(s->rows, row, out, 1);
}

uint32_t choose_list_set_rows(pl::HWND window, uint16_t id, MmHandle rows) {
  ListState* s = state_of(window, id);
  if (!s) return 0;
  // The old array is destroyed unless it is the same one or belongs to the caller. In a list
  // without caller elements the new array becomes the list's own, and choose_list_close destroys
  // it.
  if (s->rows && s->rows != rows && !(s->spec.flags & CHOOSE_ELEMENTS)) arr_destroy(s->rows);
  s->rows = rows;
  uint32_t n = rows ? arr_count(rows) : 0;
  int32_t top = 0;
  // Read before the count is set and put back after it, so the list keeps its scroll position when
  // its rows are replaced.
  dlg_list_get_top(window, id, &top);
  dlg_list_set_count(window, id, n);
  dlg_list_set_top(window, id, top, false);
  return n;
}

void choose_list_close(pl::HWND window, uint16_t id) {
  MmHandle h = state_handle(window, id);
  // The slot is cleared at the end, so closing a list twice, or one that was not opened, does
  // nothing.
  if (!h) return;
  auto* s = mm_deref_as<ListState>(h, 0);
  if (s->own_query && s->query) bd_prog_free(s->query);
  if (s->own_columns && s->columns_program) bd_prog_free(s->columns_program);
  // Only the caller's arguments hold a reference taken by set_arguments; the group and row slots
  // are filled by the cursor and are not released here.
  for (uint16_t i = 0; i < given_arguments(s); ++i)
    if (!s->arg[i].null) bd_value_release(&s->arg[i]);
  if (s->rows && !(s->spec.flags & CHOOSE_ELEMENTS)) arr_destroy(s->rows);
  mm_release(h, 0);
  win_set_slot(window, id, 0);
}

// ---------------------------------------------------------------- choosers

int16_t choose_dialog_event(pl::HWND dialog, WinEvent* event) {
  if (event->code == FM_CREER) {
    Chooser* c = static_cast<Chooser*>(event->creer.params);
    // The pointer is stored before the list is opened, because the other events are ignored until
    // chooser_of finds it.
    win_set_data(dialog, 0, sizeof c, &c);
    choose_list_open(dialog, c->d.list_id, c->spec, c->args);
    // A single choice needs a row, so the button stays disabled until a selection event reports
    // one. A choice of several may be confirmed with none.
    if (c->d.flags & CHOOSE_SINGLE) dlg_enable_item(dialog, c->d.ok_id, false);
    return 1;
  }
  Chooser* c = chooser_of(dialog);
  if (!c) return 0;
  switch (event->code) {
    case FM_LISTE_DESSINE:
      if (event->liste_dessine.item != c->d.list_id) return 0;
      choose_list_draw_row(dialog, event);
      return 1;
    case FM_LISTE_SELECT: {
      if (event->liste.item != c->d.list_id || !(c->d.flags & CHOOSE_SINGLE)) return 0;
      uint32_t n = 0;
      dlg_list_selected_count(dialog, c->d.list_id, &n);
      dlg_enable_item(dialog, c->d.ok_id, n > 0);
      return 1;
    }
    case FM_LISTE_EXEC: {
      if (event->liste.item != c->d.list_id) return 0;
      // Executing a row is turned into the confirming action, so both ways of confirming run the
      // same code.
      WinEvent ok = win_event(FM_ACTION);
      ok.action.action = c->d.ok_id;
      return win_send(dialog, &ok);
    }
    case FM_ACTION:
      if (event->action.action == c->d.ok_id) {
        // The selection is read before the window closes, since destroying the dialog closes the
        // list and frees its rows.
        choose_rows(dialog, c);
      } else if (event->action.action == c->d.cancel_id) {
        c->count = 0;
      } else {
        return 0;
      }
      win_close(dialog);
      return 1;
    case FM_DETRUIRE:
      choose_list_close(dialog, c->d.list_id);
      return 1;
    default:
      return 0;
  }
}

uint32_t choose_general(void* out, const ChooseDescriptor* templ, const ChooseListSpec& spec,
                        const BdValue* const* args) {
  Chooser c{};
  c.d = templ ? *templ : ChooseDescriptor{};
  if (!c.d.dialog) {
    // Without a dialog of its own the descriptor gets the standard one and its item numbers; the
    // flags, the routine and the caller's value are kept.
    c.d = {c.d.flags, static_cast<uint16_t>(c.d.flags & CHOOSE_SINGLE ? CHOOSE_DIALOG_ONE : CHOOSE_DIALOG_SEVERAL),
           WIN_DLG_MODAL, CHOOSE_ID_LIST, CHOOSE_ID_OK, CHOOSE_ID_CANCEL, c.d.routine, c.d.caller_value};
  }
  c.spec = spec;
  c.args = args;
  if (c.d.mode != WIN_DLG_MODAL) return 0;  // only modal choosers answer
  pl::HWND parent = 0, dialog = 0;
  win_get_active(&parent);
  ErrCode code = err_catch([&] {
    win_open_dialog(&dialog, parent, c.d.dialog, WIN_DLG_MODAL, c.d.routine ? c.d.routine : choose_dialog_event,
                    sizeof(Chooser*), &c);
  });
  if (code) {
    // The caller receives nothing when an error is raised, so an array already started is
    // destroyed here.
    if (c.collection) arr_destroy(c.collection);
    err_raise(code);
  }
  if (c.d.flags & CHOOSE_SINGLE) {
    if (c.d.flags & CHOOSE_BARE_HANDLE) {
      // 0xFFFFFFFF stands for no choice in this form; the key form below answers a null key
      // instead.
      uint32_t h = c.count ? c.chosen : 0xFFFFFFFF;
      std::memcpy(out, &h, sizeof h);
    } else {
      auto* key = static_cast<BdObjectKey*>(out);
      *key = BdObjectKey{};
      key->null = 1;
      if (c.count) bd_key_set(key, c.chosen);
    }
  } else {
    if (!c.count && c.collection) {
      arr_destroy(c.collection);
      c.collection = 0;
    }
    // The array passes to the caller, who must destroy it; it is 0 when nothing was chosen.
    std::memcpy(out, &c.collection, sizeof c.collection);
  }
  return c.count;
}

uint16_t choose_one(BdObjectKey* out, const ChooseListSpec& spec, const BdValue* const* args) {
  ChooseDescriptor d{};
  // No dialog is named, so choose_general uses the standard single-choice one. The key is null
  // when the user cancels.
  d.flags = CHOOSE_SINGLE;
  return choose_general(out, &d, spec, args) ? 1 : 0;
}

uint32_t choose_several(MmHandle* out, const ChooseListSpec& spec, const BdValue* const* args) {
  // A null descriptor has no single flag, which selects the standard dialog for several rows.
  return choose_general(out, nullptr, spec, args);
}
