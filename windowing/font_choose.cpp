// The font chooser (DIALOG 9007).
//
// The chooser's state lives in one memory block, pinned while the dialog
// runs so that the handler may hold its address across the calls that
// redraw rows (and so call the handler again). The working spec changes
// with every choice; font_choose hands it back only on OK.

#include <algorithm>
#include <cstring>

#include "foundation/arr.h"
#include "foundation/coll.h"
#include "foundation/val.h"
#include "graphics/gp_font_choice.h"
#include "platform/input.h"
#include "platform/stock.h"
#include "windowing/dlg.h"
#include "windowing/font.h"
#include "windowing/rap.h"

namespace {

constexpr uint16_t kSpace = 1;
constexpr int32_t kSizeRowMargin = 100;   // size rows leave 1 mm at the right
constexpr char kPrinterMark[] = "*";
constexpr size_t kSizeText = 8;           // a 16-bit number and its NUL
// As the end of a selection that starts at 0, this takes in the whole text, so the next character
// typed replaces it.
constexpr uint16_t kSelectAll = 0xFFFF;

// font_choose fills in spec, choices and face_count before the dialog opens, and reads result and
// spec back after it has ended. If neither button ends the dialog, result is still FONT_OPEN,
// which font_choose treats like a cancel.
struct ChooserState {
  GpFontSpec spec;                      // the working spec
  int16_t result;                       // FONT_OPEN, FONT_OK or FONT_CANCEL
  int16_t face_count;
  MmHandle choices;                     // the choice list, freed at FM_DETRUIRE
  MmHandle sizes;                       // the selected face's sizes (the list owns them), 0 none
  int32_t column_x, column_width;       // where face names are drawn
  char field_text[DLG_VALUE_TEXT];      // the size field's last accepted text
};

// The check boxes and their style bits.
struct StyleBox {
  uint16_t id;
  uint16_t bit;
};
// The plain box has no row here because it stands for no bit: it shows that the style is 0.
constexpr StyleBox kStyleBoxes[] = {
    {FONT_ID_BOLD, GP_STYLE_BOLD},           {FONT_ID_ITALIC, GP_STYLE_ITALIC},
    {FONT_ID_UNDERLINE, GP_STYLE_UNDERLINE}, {FONT_ID_OUTLINE, GP_STYLE_OUTLINE},
    {FONT_ID_SHADOW, GP_STYLE_SHADOW},       {FONT_ID_STRIKEOUT, GP_STYLE_STRIKEOUT},
};

// The answer 0 is not FONT_OK, so font_choose leaves the caller's font spec alone.
int16_t no_play(GpFontSpec*) { return 0; }
void no_record(const GpFontSpec*, int16_t) {}

// Works only once on_create has stored the handle in the window's data. The address may be kept
// across calls because run_chooser holds the block locked.
ChooserState* state_of(pl::HWND dialog) {
  MmHandle h = 0;
  win_get_data(dialog, 0, sizeof h, &h);
  return mm_deref_as<ChooserState>(h, 1);
}

// A row outside the list, or a list already cleared by FM_DETRUIRE, gives the blank choice, which
// has no sizes.
GpFontChoice choice_at(const ChooserState* st, int32_t row) {
  GpFontChoice c{};
  if (st->choices && row >= 0 && static_cast<uint32_t>(row) < arr_count(st->choices)) arr_get(st->choices, row, &c, 1);
  return c;
}

// Answers 0 when there is no such row; the size field never accepts 0 as a size.
int16_t size_at(MmHandle sizes, int32_t row) {
  int16_t size = 0;
  if (sizes && row >= 0 && static_cast<uint32_t>(row) < arr_count(sizes)) arr_get(sizes, row, &size, 1);
  return size;
}

// The last row whose size is at most size; 0 when none is.
int32_t size_row_for(MmHandle sizes, int16_t size) {
  // The scan has no early exit and takes the last match, so it relies on ascending sizes to find
  // the nearest one below. With 8, 10, 12, a size of 11 gives row 1; a size of 6 matches nothing
  // and gives row 0.
  int32_t found = 0;
  uint32_t n = sizes ? arr_count(sizes) : 0;
  for (uint32_t i = 0; i < n; ++i)
    if (size_at(sizes, static_cast<int32_t>(i)) <= size) found = static_cast<int32_t>(i);
  return found;
}

// The comparison is exact, case included. A face that is not in the list gives row 0, as does an
// empty list, so callers must still check face_count or go through choice_at.
int32_t face_row_for(const ChooserState* st, const char* face) {
  for (int32_t i = 0; i < st->face_count; ++i)
    if (std::strcmp(choice_at(st, i).name, face) == 0) return i;
  return 0;
}

int32_t selected_row(pl::HWND dialog, uint16_t id) {
  int32_t row = -1;
  return dlg_list_next_selected(dialog, id, -1, &row) ? row : -1;
}

// Writes field_text as well as the control, so that on_size_typed has this size to put back after
// a bad entry.
void show_size(pl::HWND dialog, ChooserState* st, int16_t size) {
  uint16_t n = static_cast<uint16_t>(size);
  uint_to_str(st->field_text, kSizeText, &n);
  dlg_set_item_text(dialog, FONT_ID_SIZE_FIELD, st->field_text);
}

void select_size_row(pl::HWND dialog, const ChooserState* st) {
  if (st->sizes) dlg_list_select(dialog, FONT_ID_SIZES, size_row_for(st->sizes, st->spec.size), true);
}

// The size list shows the sizes of the face in the row.
void fill_sizes(pl::HWND dialog, ChooserState* st, int32_t face_row) {
  GpFontChoice c = choice_at(st, face_row);
  // The handle is only borrowed from the choice list and must not be freed here. It is switched
  // before the row count is set because draw_row reads it when the list draws its rows.
  st->sizes = c.sizes;
  dlg_list_set_count(dialog, FONT_ID_SIZES, c.sizes ? arr_count(c.sizes) : 0);
  select_size_row(dialog, st);
}

void show_style(pl::HWND dialog, uint16_t style) {
  for (const StyleBox& b : kStyleBoxes) dlg_set_check(dialog, b.id, (style & b.bit) ? 1 : 0);
  // Plain is checked only for a style of exactly 0; a style bit without a box of its own would
  // leave every box here unchecked.
  dlg_set_check(dialog, FONT_ID_PLAIN, style == 0 ? 1 : 0);
}

void on_create(pl::HWND dialog, WinEvent* event) {
  // This must come first: state_of finds the state through the handle stored here.
  win_set_data(dialog, 0, sizeof(MmHandle), event->creer.params);
  ChooserState* st = state_of(dialog);
  GeoRect column;
  // The label above the face list sets the column, so moving or widening it in the template moves
  // the drawn names too.
  dlg_get_item_rect(dialog, FONT_ID_FACE_LABEL, &column);
  st->column_x = column.x1;
  st->column_width = column.x2 - column.x1;
  dlg_list_set_count(dialog, FONT_ID_FACES, static_cast<uint32_t>(st->face_count));
  int32_t row = face_row_for(st, st->spec.face);
  if (st->face_count > 0) {
    dlg_list_select(dialog, FONT_ID_FACES, row, true);
    dlg_list_show_selection(dialog, FONT_ID_FACES);
  }
  fill_sizes(dialog, st, row);
  show_size(dialog, st, st->spec.size);
  dlg_set_edit_selection(dialog, FONT_ID_SIZE_FIELD, 0, kSelectAll);
  show_style(dialog, st->spec.style);
}

// A typed size: a number from 1 to FONT_SIZE_MAX is taken; 0 and larger
// numbers put the font spec's size back; anything else the last accepted text.
void on_size_typed(pl::HWND dialog, ChooserState* st) {
  char text[DLG_VALUE_TEXT];
  dlg_get_item_text(dialog, FONT_ID_SIZE_FIELD, text, sizeof text);
  if (!valid_uint(text)) {
    dlg_set_item_text(dialog, FONT_ID_SIZE_FIELD, st->field_text);
    return;
  }
  uint16_t n = 0;
  str_to_uint(&n, text);
  // Numbers above FONT_SIZE_MAX fit in n but not in the signed size of the font spec: 40000 would
  // become -25536.
  if (n == 0 || n > FONT_SIZE_MAX) {
    show_size(dialog, st, st->spec.size);
    dlg_set_edit_selection(dialog, FONT_ID_SIZE_FIELD, 0, kSelectAll);
    return;
  }
  st->spec.size = static_cast<int16_t>(n);
  val_text_copy(st->field_text, text, sizeof st->field_text);
  // A typed size need not be in the list; the row selected is then the nearest smaller one, or the
  // first.
  select_size_row(dialog, st);
}

void on_action(pl::HWND dialog, uint16_t id) {
  ChooserState* st = state_of(dialog);
  if (id == FONT_ID_OK || id == FONT_ID_CANCEL) {
    // The result is stored before the close, since closing leads to the end of the dialog and
    // font_choose reads it afterwards.
    st->result = id == FONT_ID_OK ? FONT_OK : FONT_CANCEL;
    win_close(dialog);
    return;
  }
  if (id == FONT_ID_PLAIN) {
    st->spec.style = 0;
    show_style(dialog, 0);
  } else if (id == FONT_ID_SIZE_FIELD) {
    on_size_typed(dialog, st);
  } else {
    for (const StyleBox& b : kStyleBoxes) {
      if (b.id != id) continue;
      uint16_t checked = 0;
      dlg_get_check(dialog, id, &checked);
      // Only the box's own bit changes: unchecking bold in bold italic leaves italic, and
      // unchecking italic next leaves 0, which checks the plain box.
      st->spec.style = static_cast<uint16_t>(checked ? st->spec.style | b.bit : st->spec.style & ~b.bit);
      dlg_set_check(dialog, FONT_ID_PLAIN, st->spec.style == 0 ? 1 : 0);
    }
  }
  dlg_invalidate_item(dialog, FONT_ID_SAMPLE, nullptr);
}

void on_select(pl::HWND dialog, uint16_t id) {
  ChooserState* st = state_of(dialog);
  int32_t row = selected_row(dialog, id);
  if (row < 0) return;
  if (id == FONT_ID_SIZES) {
    st->spec.size = size_at(st->sizes, row);
    show_size(dialog, st, st->spec.size);
  } else if (id == FONT_ID_FACES) {
    GpFontChoice c = choice_at(st, row);
    // The face changes while size and style stay, and this precedes fill_sizes, which picks its
    // row from the size in the font spec.
    gp_font_spec_set(&st->spec, c.name, st->spec.size, st->spec.style);
    fill_sizes(dialog, st, row);
    // With a size row selected, the size moves to one the new face has: 11 becomes 10 when the
    // face offers 8, 10 and 12. Without one, the text in the size field is checked and used
    // instead.
    int32_t size_row = st->sizes ? selected_row(dialog, FONT_ID_SIZES) : -1;
    if (size_row >= 0) {
      st->spec.size = size_at(st->sizes, size_row);
      show_size(dialog, st, st->spec.size);
    } else {
      on_size_typed(dialog, st);
    }
  } else {
    return;
  }
  // The sample follows every choice, not only the buttons and the field.
  dlg_invalidate_item(dialog, FONT_ID_SAMPLE, nullptr);
}

void draw_row(pl::HWND dialog, const FmListeDessineParams& p) {
  const ChooserState* st = state_of(dialog);
  MmHandle port = 0;
  win_get_port(dialog, &port);
  GeoRect rect = p.rect;
  GeoPoint pen = p.point;
  if (p.item == FONT_ID_SIZES) {
    char text[kSizeText];
    uint16_t n = static_cast<uint16_t>(size_at(st->sizes, static_cast<int32_t>(p.elem)));
    uint_to_str(text, sizeof text, &n);
    gp_draw_text_ellipsis(port, text, static_cast<int>(std::strlen(text)), rect.x2 - rect.x1 - kSizeRowMargin);
  } else if (p.item == FONT_ID_FACES) {
    GpFontChoice c = choice_at(st, static_cast<int32_t>(p.elem));
    if (c.printer) gp_draw_text(port, kPrinterMark, 1);
    // The printer mark is drawn where the pen already stands; moving to the column afterwards
    // keeps the names aligned whether or not a row has a mark.
    gp_move_to(port, st->column_x, pen.y);
    gp_draw_text_ellipsis(port, c.name, static_cast<int>(std::strlen(c.name)), st->column_width);
  }
}

// The face name in the working font, centred in the box but never left of
// its left edge nor below its lower edge.
void draw_sample(pl::HWND dialog, const FmItemDessineParams& p) {
  const ChooserState* st = state_of(dialog);
  MmHandle port = 0;
  win_get_port(dialog, &port);
  GeoRect box = p.rect;
  // The port's own font is kept and put back at the end, so that later drawing in the dialog does
  // not come out in the sample's font.
  GpFontSpec saved;
  gp_get_font(port, &saved);
  // gp_set_font is given a copy, which leaves the working spec out of its reach; the descent used
  // below is read from that copy.
  GpFontSpec font = st->spec;
  gp_set_font(port, &font);
  int length = static_cast<int>(std::strlen(font.face));
  int32_t extent[2] = {0, 0};
  gp_text_extent(port, font.face, length, &extent[0], &extent[1]);
  // The extent and the descent are turned into world units because the box they are compared with
  // is in those units.
  gp_viewport_to_world_vector(port, extent);
  int32_t descent[2] = {0, font.descent};
  gp_viewport_to_world_vector(port, descent);
  // In a box from 0 to 1000, a text 600 wide starts at 200; one 1400 wide would start at -200 and
  // is held at 0, so its beginning stays visible.
  int32_t x = std::max(box.x1, (box.x1 + box.x2 - extent[0]) / 2);
  int32_t lower = std::max(box.y1, (box.y1 + box.y2 - extent[1]) / 2);
  // The pen sets the baseline, so the descent is added to the text's lower edge: lower edge 300
  // and descent 80 put it at 380.
  gp_move_to(port, x, lower + descent[1]);
  gp_draw_text(port, font.face, length);
  gp_set_font(port, &saved);
}

int16_t chooser_handler(pl::HWND dialog, WinEvent* event) {
  switch (event->code) {
    case FM_CREER:
      on_create(dialog, event);
      return 1;
    case FM_ACTION:
      on_action(dialog, event->action.action);
      return 1;
    case FM_VALIDCAR:
      if (event->validcar.item != FONT_ID_SIZE_FIELD) return 0;
      // The sense is inverted: a character that may stand in a number answers 0, as for an
      // unhandled event, and any other answers 1.
      return valid_uint_car(event->validcar.car) ? 0 : 1;
    case FM_LISTE_SELECT:
      on_select(dialog, event->liste.item);
      return 1;
    case FM_LISTE_DESSINE:
      draw_row(dialog, event->liste_dessine);
      return 1;
    case FM_ITEM_DESSINE:
      if (event->item_dessine.item != FONT_ID_SAMPLE) return 0;
      draw_sample(dialog, event->item_dessine);
      return 1;
    case FM_DETRUIRE: {
      ChooserState* st = state_of(dialog);
      MmHandle choices = st->choices;
      // Both handles are cleared before the list goes, so a later row lookup finds nothing and
      // run_chooser does not free the same list again.
      st->choices = 0;
      st->sizes = 0;
      gp_font_choice_free(choices);
      return 1;
    }
    default:
      return 0;
  }
}

// Runs the dialog on the state; the list is freed whatever happens.
void run_chooser(pl::HWND parent, MmHandle state) {
  mm_lock(state, 1);
  try {
    pl::HWND dialog = 0;
    // What is passed is the handle, not the block; on_create copies it into the window's data. The
    // dialog is modal, so the choice is complete when this returns.
    win_open_dialog(&dialog, parent, FONT_DIALOG, WIN_DLG_MODAL, chooser_handler, sizeof state, &state);
  } catch (...) {
    // This still holds the list if the dialog failed before FM_DETRUIRE; after a normal end it is
    // 0. It is read before the unlock, while the block is pinned.
    gp_font_choice_free(mm_deref_as<ChooserState>(state, 1)->choices);
    mm_unlock(state, 1);
    throw;
  }
  gp_font_choice_free(mm_deref_as<ChooserState>(state, 1)->choices);
  mm_unlock(state, 1);
}

}  // namespace

int16_t (*rap_play_font_dialog)(GpFontSpec* spec) = no_play;
void (*rap_record_font_dialog)(const GpFontSpec* spec, int16_t result) = no_record;

int16_t font_choose(pl::HWND parent, uint32_t printer_record, GpFontSpec* spec) {
  // All changes go to this copy, so a cancel or an exception leaves *spec as it was.
  GpFontSpec working = *spec;
  int16_t result = FONT_OPEN;
  if (rap_playing) {
    result = rap_play_font_dialog(&working);
  } else {
    MmHandle state = mm_alloc(kSpace, sizeof(ChooserState));
    try {
      auto* st = mm_deref_as<ChooserState>(state, 1);
      *st = ChooserState{};
      st->spec = working;
      // The wait cursor covers the building of the list, and the previous cursor is put back on
      // both ways out.
      pl::HCURSOR cursor = pl::SetCursor(pl::LoadCursor(0, pl::IDC_WAIT));
      MmHandle choices = 0;
      uint32_t count = 0;
      try {
        count = gp_font_choice_list(printer_record, &choices);
      } catch (...) {
        pl::SetCursor(cursor);
        throw;
      }
      pl::SetCursor(cursor);
      // The address is taken again because the block is not locked until run_chooser, and building
      // the list may have moved it.
      st = mm_deref_as<ChooserState>(state, 1);
      st->choices = choices;
      // The count is capped to fit face_count: 40000 choices would give 32767 rows.
      st->face_count = static_cast<int16_t>(std::min<uint32_t>(count, INT16_MAX));
      run_chooser(parent, state);
      st = mm_deref_as<ChooserState>(state, 1);
      result = st->result;
      working = st->spec;
    } catch (...) {
      mm_release(state, 1);
      throw;
    }
    mm_release(state, 1);
  }
  // Journalled before the test for OK, so a cancelled run is recorded too.
  if (rap_recording) rap_record_font_dialog(&working, result);
  if (result != FONT_OK) return 0;
  *spec = working;
  return 1;
}
