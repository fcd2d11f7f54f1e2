// The Fonts dialog of diagrams (DIALOG 9001).
//
// The dialog's state lives in one memory block, pinned while the dialog
// runs so that the handler may hold its address across the calls that
// redraw rows (and so call the handler again). The rows are a paged array
// of FontSlot; each slot holds one reference of its face text from the
// load until the dialog is destroyed.

#include "windowing/font_diagram.h"

#include <cstddef>
#include <cstring>

#include "foundation/arr.h"
#include "foundation/res.h"
#include "graphics/gp.h"
#include "graphics/prn.h"
#include "objectdb/meta.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/trans.h"
#include "platform/stock.h"
#include "schema/meta_codes.h"
#include "windowing/dlg.h"
#include "windowing/font.h"
#include "windowing/win.h"

namespace {

constexpr uint16_t kSpace = 1;
constexpr uint16_t kNumberText = 8;  // a 16-bit number and its NUL
constexpr int kColumns = 3;
constexpr uint16_t kColumnLabels[kColumns] = {FONT_DIAGRAM_ID_CONCEPT, FONT_DIAGRAM_ID_FACE, FONT_DIAGRAM_ID_SIZE};

struct DialogState {
  uint16_t changed;               // rows given a font by "Change Font..."
  const BdObjectKey* diagrams;    // the caller's array, alive while the dialog runs
  uint16_t count;
  void* view;                     // the first diagram's view
  PrnFontSlots desc;              // its module's font slots
  pl::HWND parent;                // owner of the chooser
  MmHandle slots;                 // FontSlot rows, 0 before the load and after the end
  int16_t result;                 // 1 OK
  int32_t column_x[kColumns], column_width[kColumns];
};

const MetaAttributeRecord* attribute(uint32_t code) { return bd_class_attr_by_code(nullptr, code); }

// The queries over a diagram's fonts. Each is compiled for one dialog or one
// OK, and run there as often as needed; no program outlives the dialog, so
// none can outlive the database it was compiled for.
// (diagram, out font object, out numero, out fonte): every font of the diagram.
MmHandle read_fonts_program() {
  MmHandle p = 0;
  bd_prog_begin(&p);
  bd_op(bd_join, bd_arg(0), attribute(META_ATTR_diagramme_les_fonte), bd_arg(1));
  bd_op(bd_consulter, bd_arg(1), attribute(META_ATTR_fonte_numero), bd_arg(2));
  bd_op(bd_consulter, bd_arg(1), attribute(META_ATTR_fonte_fonte), bd_arg(3));
  bd_prog_end();
  return p;
}

// (diagram, numero, fonte): writes fonte.fonte of the diagram's slot of that number.
MmHandle write_font_program() {
  MmHandle p = 0;
  bd_prog_begin(&p);
  bd_op(bd_join, bd_arg(0), attribute(META_ATTR_diagramme_les_fonte), bd_tmp(0));
  bd_op(bd_consulter, bd_tmp(0), attribute(META_ATTR_fonte_numero), bd_tmp(1));
  bd_op(bd_eq, bd_tmp(1), bd_arg(1));
  bd_op(bd_modifier, bd_tmp(0), attribute(META_ATTR_fonte_fonte), bd_arg(2));
  bd_prog_end();
  return p;
}

DialogState* state_of(pl::HWND dialog) {
  MmHandle h = 0;
  win_get_data(dialog, 0, sizeof h, &h);
  return mm_deref_as<DialogState>(h, 1);
}

FontSlot slot_at(const DialogState* st, uint32_t row) {
  FontSlot s{};
  if (st->slots && row < arr_count(st->slots)) arr_get(st->slots, row, &s, 1);
  return s;
}

int16_t by_order(const void* a, const void* b) {
  uint16_t x = static_cast<const FontSlot*>(a)->order, y = static_cast<const FontSlot*>(b)->order;
  return x < y ? -1 : x > y ? 1 : 0;
}

// One row per font object of the first diagram but the left-out slot, in
// display order; the name and the order are the slot's pair in the list.
void load_slots(DialogState* st) {
  const PrnFontSlots& desc = st->desc;
  MmHandle slots = 0;
  arr_create(&slots, 0, sizeof(FontSlot), 0, 0);
  st->slots = slots;
  BdObjectKey font_object{};
  BdValueRoom number{}, font{};
  MmHandle program = read_fonts_program();
  BdCursor c = nullptr;
  try {
    c = bd_cursor_open(program, &st->diagrams[0], &font_object, static_cast<BdValue*>(&number),
                       static_cast<BdValue*>(&font));
    while (bd_cursor_fetch(c)) {
      if (number.null) continue;
      uint16_t n = 0;
      std::memcpy(&n, number.payload(), sizeof n);
      if (n == desc.left_out || n < desc.first) continue;
      FontSlot s{};
      s.number = static_cast<int16_t>(n);
      if (!font.null) std::memcpy(&s.font, font.payload(), sizeof s.font);
      auto pair = static_cast<uint16_t>(2 * (n - desc.first));
      res_list_string(s.name, sizeof s.name, desc.names, pair);
      char order[kNumberText];
      res_list_string(order, sizeof order, desc.names, static_cast<uint16_t>(pair + 1));
      str_to_uint(&s.order, order);
      if (s.font.face) mm_add_ref(s.font.face);
      arr_insert(slots, ARR_END, &s, 1);
    }
  } catch (...) {
    if (c) bd_cursor_close(c);
    bd_prog_free(program);
    throw;
  }
  bd_cursor_close(c);
  bd_prog_free(program);
  arr_sort(slots, by_order);
}

void on_create(pl::HWND dialog, WinEvent* event) {
  win_set_data(dialog, 0, sizeof(MmHandle), event->creer.params);
  DialogState* st = state_of(dialog);
  for (int i = 0; i < kColumns; ++i) {
    GeoRect r;
    dlg_get_item_rect(dialog, kColumnLabels[i], &r);
    st->column_x[i] = r.x1;
    st->column_width[i] = r.x2 - r.x1;
  }
  load_slots(st);
  dlg_enable_item(dialog, FONT_DIAGRAM_ID_CHANGE, false);
  dlg_list_set_count(dialog, FONT_DIAGRAM_ID_LIST, arr_count(st->slots));
}

void draw_row(pl::HWND dialog, uint32_t elem, GeoPoint at) {
  FontRowTexts row{};
  font_diagram_row_texts(dialog, elem, &row);
  const char* texts[kColumns] = {row.name, row.face, row.size};
  const DialogState* st = state_of(dialog);
  MmHandle port = 0;
  win_get_port(dialog, &port);
  for (int i = 0; i < kColumns; ++i) {
    gp_move_to(port, st->column_x[i], at.y);
    gp_draw_text_ellipsis(port, texts[i], static_cast<int>(std::strlen(texts[i])), st->column_width[i]);
  }
}

int32_t first_selected(pl::HWND dialog) {
  int32_t row = -1;
  return dlg_list_next_selected(dialog, FONT_DIAGRAM_ID_LIST, -1, &row) ? row : -1;
}

// Gives every selected row the chosen face (a new text each), size and style.
void apply_font(pl::HWND dialog, DialogState* st, const GpFontSpec& spec) {
  int32_t first = -1, last = -1;
  for (int32_t row = first_selected(dialog); row >= 0;) {
    FontSlot s = slot_at(st, static_cast<uint32_t>(row));
    MmHandle old = s.font.face;
    s.font = font_value_from_spec(spec);
    s.changed = 1;
    arr_put(st->slots, static_cast<uint32_t>(row), &s, 1);
    if (old) mm_release(old, 0);
    st->changed = 1;
    if (first < 0) first = row;
    last = row;
    if (!dlg_list_next_selected(dialog, FONT_DIAGRAM_ID_LIST, row, &row)) break;
  }
  if (first >= 0) dlg_list_redraw_rows(dialog, FONT_DIAGRAM_ID_LIST, first, last);
}

// "Change Font...": the chooser on the first selected row's font, offering
// the diagram's printer's fonts too.
void change_font(pl::HWND dialog, DialogState* st) {
  int32_t row = first_selected(dialog);
  if (row < 0) return;
  FontSlot s = slot_at(st, static_cast<uint32_t>(row));
  GpFontSpec spec{};
  font_spec_from_value(&spec, s.font);
  MmHandle printer = prn_diagram_services.stored_printer(st->view);
  int16_t chosen = 0;
  try {
    chosen = font_choose(st->parent, printer, &spec);
  } catch (...) {
    prn_free_printer(printer);
    throw;
  }
  prn_free_printer(printer);
  if (chosen) apply_font(dialog, state_of(dialog), spec);
}

// Every changed slot into the font object of its number in every diagram,
// in one transaction; the store keeps a reference of the face per write.
void write_slots(const DialogState* st) {
  MmHandle program = write_font_program();
  try {
    bd_trans_begin();
    uint32_t n = arr_count(st->slots);
    for (uint32_t i = 0; i < n; ++i) {
      FontSlot s = slot_at(st, i);
      if (!s.changed) continue;
      for (uint16_t d = 0; d < st->count; ++d) {
        BdValueRoom number{}, font{};
        uint16_t numero = static_cast<uint16_t>(s.number);
        bd_value_set(&number, VAL_UINT, &numero);
        bd_value_set(&font, VAL_FONTE, &s.font);
        if (s.font.face) mm_add_ref(s.font.face);
        bd_cursor_open(program, &st->diagrams[d], static_cast<BdValue*>(&number), static_cast<BdValue*>(&font));
      }
    }
    bd_trans_end();
  } catch (...) {
    bd_prog_free(program);
    throw;
  }
  bd_prog_free(program);
}

void accept(pl::HWND dialog, DialogState* st) {
  if (st->changed) {
    pl::HCURSOR cursor = pl::SetCursor(pl::LoadCursor(0, pl::IDC_WAIT));
    try {
      write_slots(st);
    } catch (...) {
      pl::SetCursor(cursor);
      throw;
    }
    pl::SetCursor(cursor);
  }
  st->result = 1;
  win_close(dialog);
}

void on_destroy(DialogState* st) {
  MmHandle slots = st->slots;
  st->slots = 0;
  if (!slots) return;
  uint32_t n = arr_count(slots);
  for (uint32_t i = 0; i < n; ++i) {
    FontSlot s{};
    arr_get(slots, i, &s, 1);
    if (s.font.face) mm_release(s.font.face, 0);
  }
  arr_destroy(slots);
}

int16_t fonts_handler(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER:
      on_create(dialog, event);
      return 1;
    case FM_LISTE_DESSINE: {
      // The record is packed: its point is copied out before use.
      GeoPoint at;
      std::memcpy(&at, reinterpret_cast<const uint8_t*>(&event->liste_dessine) + offsetof(FmListeDessineParams, point),
                  sizeof at);
      if (event->liste_dessine.item == FONT_DIAGRAM_ID_LIST) draw_row(dialog, event->liste_dessine.elem, at);
      return 1;
    }
    case FM_LISTE_SELECT:
      if (event->liste.item != FONT_DIAGRAM_ID_LIST) return 0;
      dlg_enable_item(dialog, FONT_DIAGRAM_ID_CHANGE, first_selected(dialog) >= 0);
      return 1;
    case FM_LISTE_EXEC:
      if (event->liste.item != FONT_DIAGRAM_ID_LIST) return 0;
      change_font(dialog, state_of(dialog));
      return 1;
    case FM_ACTION:
      switch (event->action.action) {
        case FONT_DIAGRAM_ID_OK: accept(dialog, state_of(dialog)); return 1;
        case FONT_DIAGRAM_ID_CANCEL:
          state_of(dialog)->result = 0;
          win_close(dialog);
          return 1;
        case FONT_DIAGRAM_ID_CHANGE: change_font(dialog, state_of(dialog)); return 1;
        default: return 0;
      }
    case FM_VALIDCAR:
      return valid_uint_car(event->validcar.car) ? 0 : 1;
    case FM_DETRUIRE:
      on_destroy(state_of(dialog));
      return 1;
    default:
      return 0;
  }
}

}  // namespace

uint16_t font_diagram_row_texts(pl::HWND dialog, uint32_t row, FontRowTexts* out) {
  *out = FontRowTexts{};
  const DialogState* st = state_of(dialog);
  if (!st || !st->slots || row >= arr_count(st->slots)) return 0;
  FontSlot s = slot_at(st, row);
  std::memcpy(out->name, s.name, sizeof out->name);
  if (s.font.face) std::strncpy(out->face, static_cast<const char*>(mm_deref(s.font.face, 0)), sizeof out->face - 1);
  uint_to_str(out->size, sizeof out->size, &s.font.size);
  return 1;
}

int16_t font_diagram_fonts_dialog(pl::HWND parent, const BdObjectKey* diagrams, uint16_t count) {
  if (!count) return 0;
  MmHandle state = mm_alloc(kSpace, sizeof(DialogState));
  auto* st = mm_deref_as<DialogState>(state, 1);
  *st = DialogState{};
  st->diagrams = diagrams;
  st->count = count;
  st->parent = parent;
  st->view = prn_diagram_services.view_of_object(&diagrams[0]);
  prn_diagram_services.release_view(st->view, &st->desc);
  mm_lock(state, 1);
  try {
    pl::HWND dialog = 0;
    win_open_dialog(&dialog, parent, FONT_DIAGRAM_DIALOG, WIN_DLG_MODAL, fonts_handler, sizeof state, &state);
  } catch (...) {
    on_destroy(mm_deref_as<DialogState>(state, 1));
    mm_unlock(state, 1);
    mm_release(state, 1);
    throw;
  }
  int16_t result = mm_deref_as<DialogState>(state, 1)->result;
  mm_unlock(state, 1);
  mm_release(state, 1);
  return result;
}
