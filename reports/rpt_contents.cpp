// The Report Contents dialog and the header and footer editor.
#include <algorithm>
#include <cstring>

#include "foundation/coll.h"
#include "graphics/gp.h"
#include "reports/rpt_template.h"
#include "reports/rpt_window.h"
#include "windowing/dlg.h"
#include "windowing/font.h"

namespace {

// Control ids of DIALOG 1000.
enum : uint16_t {
  K_MODIFY = 1, K_CANCEL = 2, K_C_NEW_PAGE = 3, K_C_PRINTED = 4, K_D_NEW_PAGE = 5, K_D_PRINTED = 6,
  K_LABEL_FONT = 7, K_VALUE_FONT = 8, K_OK = 9, K_CONCEPTS = 10, K_H_D_PRINTED = 12, K_H_D_NEW_PAGE = 13,
  K_H_DESCRIPTOR = 14, K_H_C_PRINTED = 15, K_H_C_NEW_PAGE = 16, K_H_CONCEPT = 17, K_DESCRIPTORS = 19,
  K_H_COLUMNS = 20, K_C_COLUMNS = 21,
};

// Control ids of DIALOG 3000.
enum : uint16_t { T_OK = 1, T_CANCEL = 2, T_APPEND = 3, T_TEXT = 5, T_NAMES = 6, T_CAPTION = 8 };

// Horizontal extent of a header control, taken when the dialog is created, so that the drawn rows
// line up under their headers.
struct Column {
  int32_t x = 0, width = 0;
};

// State of one open dialog. It edits the record in place and keeps no copy of it. shown points
// into an entry of record->concepts, so it must be set again through concept_selected whenever
// those entries move.
struct Contents {
  RptParameters* record = nullptr;
  std::vector<RptDescriptor>* shown = nullptr;  // the descriptors list 19 shows; null: none
  Column concept_column, descriptor_column;
  int32_t c_new_page = 0, c_printed = 0, c_columns = 0, d_new_page = 0, d_printed = 0;  // bullet x
  // Set by update_buttons and read by modify: true when pressing Modify would act on that list's
  // selection.
  bool concept_differs = false, descriptor_differs = false;
};

// The window data holds the address of the state, not a copy, so each event works on the object
// owned by rpt_contents_dialog.
Contents* state_of(pl::HWND d) {
  Contents* s = nullptr;
  win_get_data(d, 0, sizeof s, &s);
  return s;
}

std::string bullet() { return std::string(1, static_cast<char>(coll_bullet_char())); }

Column column_of(pl::HWND d, uint16_t id) {
  GeoRect r{};
  dlg_get_item_rect(d, id, &r);
  return {r.x1, r.x2 - r.x1};
}

// The x of a bullet centred under a flag header.
int32_t bullet_x(pl::HWND d, uint16_t id, int32_t bullet_width) {
  // Half the header's width less half the bullet's: a header at 100 that is 40 wide and a bullet
  // of 6 give 100 + 20 - 3 = 117.
  Column c = column_of(d, id);
  return c.x + c.width / 2 - bullet_width / 2;
}

std::vector<int32_t> selected_rows(pl::HWND d, uint16_t id) {
  std::vector<int32_t> rows;
  // Starting at -1 lets the search include row 0; each row found is then the starting point of the
  // next search. modify uses the first and last entries as a redraw range, so it relies on
  // ascending rows.
  int32_t r = -1;
  while (dlg_list_next_selected(d, id, r, &r)) rows.push_back(r);
  return rows;
}

uint16_t check_of(pl::HWND d, uint16_t id) {
  uint16_t v = 0;
  dlg_get_check(d, id, &v);
  return v;
}

// The one selected concept, or null.
RptConceptEntry* one_concept(pl::HWND d, Contents* s) {
  // A list row is used directly as an index into concepts. As the list has only as many rows as
  // there are concepts in scope, those concepts must stand first in the vector.
  std::vector<int32_t> rows = selected_rows(d, K_CONCEPTS);
  return rows.size() == 1 ? &s->record->concepts[static_cast<size_t>(rows[0])] : nullptr;
}

// Recomputes the enabled buttons and both differs flags from the selections and check boxes. It
// must run after any change to either, because modify trusts the flags it leaves.
void update_buttons(pl::HWND d, Contents* s) {
  std::vector<int32_t> concepts = selected_rows(d, K_CONCEPTS), descriptors = selected_rows(d, K_DESCRIPTORS);
  dlg_enable_item(d, K_LABEL_FONT, !concepts.empty() || !descriptors.empty());
  dlg_enable_item(d, K_VALUE_FONT, !concepts.empty() || !descriptors.empty());
  // With several rows selected there is no single state to compare the boxes with, so Modify is
  // offered without a comparison. One row is compared below, and no row leaves this false.
  s->concept_differs = concepts.size() > 1;
  if (RptConceptEntry* c = one_concept(d, s)) {
    // The masked flag is reduced to true or false before comparing, since a check value of 1 would
    // not equal a flag bit such as 4.
    s->concept_differs = check_of(d, K_C_PRINTED) != ((c->flags & RPT_C_PRINTED) != 0) ||
                         check_of(d, K_C_NEW_PAGE) != ((c->flags & RPT_C_NEW_PAGE) != 0) ||
                         check_of(d, K_C_COLUMNS) != ((c->flags & RPT_C_COLUMNS) != 0);
  }
  s->descriptor_differs = descriptors.size() > 1;
  if (descriptors.size() == 1 && s->shown) {
    const RptDescriptor& x = (*s->shown)[static_cast<size_t>(descriptors[0])];
    s->descriptor_differs = check_of(d, K_D_PRINTED) != ((x.flags & RPT_D_PRINTED) != 0) ||
                            check_of(d, K_D_NEW_PAGE) != ((x.flags & RPT_D_NEW_PAGE) != 0);
  }
  dlg_enable_item(d, K_MODIFY, s->concept_differs || s->descriptor_differs);
}

// Makes the descriptors list follow the concept selection. With no concept or several selected,
// shown becomes null and the list empties, while the concept check boxes keep their state so that
// it can be applied to the whole selection.
void concept_selected(pl::HWND d, Contents* s) {
  RptConceptEntry* c = one_concept(d, s);
  s->shown = c ? &c->descriptors : nullptr;
  dlg_list_set_count(d, K_DESCRIPTORS, s->shown ? static_cast<uint32_t>(s->shown->size()) : 0);
  if (c) {
    dlg_set_check(d, K_C_NEW_PAGE, (c->flags & RPT_C_NEW_PAGE) ? 1 : 0);
    dlg_set_check(d, K_C_PRINTED, (c->flags & RPT_C_PRINTED) ? 1 : 0);
    dlg_set_check(d, K_C_COLUMNS, (c->flags & RPT_C_COLUMNS) ? 1 : 0);
  }
}

void descriptor_selected(pl::HWND d, Contents* s) {
  std::vector<int32_t> rows = selected_rows(d, K_DESCRIPTORS);
  // With none or several rows selected the boxes stay as they are; modify can then give their
  // state to all the selected descriptors.
  if (rows.size() != 1 || !s->shown) return;
  const RptDescriptor& x = (*s->shown)[static_cast<size_t>(rows[0])];
  dlg_set_check(d, K_D_NEW_PAGE, (x.flags & RPT_D_NEW_PAGE) ? 1 : 0);
  dlg_set_check(d, K_D_PRINTED, (x.flags & RPT_D_PRINTED) ? 1 : 0);
}

void create_contents(pl::HWND d, Contents* s) {
  // Stored first, because every later event finds the state only through the window data.
  win_set_data(d, 0, sizeof s, &s);
  s->record->contents_dialog = d;
  s->concept_column = column_of(d, K_H_CONCEPT);
  s->descriptor_column = column_of(d, K_H_DESCRIPTOR);
  MmHandle port = 0;
  win_get_port(d, &port);
  int32_t w = 0, h = 0;
  std::string b = bullet();
  // The bullet is measured in the port's current font, and that one width centres it under all
  // five flag headers.
  gp_text_extent(port, b.data(), 1, &w, &h);
  s->c_new_page = bullet_x(d, K_H_C_NEW_PAGE, w);
  s->c_printed = bullet_x(d, K_H_C_PRINTED, w);
  s->c_columns = bullet_x(d, K_H_COLUMNS, w);
  s->d_new_page = bullet_x(d, K_H_D_NEW_PAGE, w);
  s->d_printed = bullet_x(d, K_H_D_PRINTED, w);
  // Only concepts in scope get a row; the others stay in the record but can't be selected here.
  uint32_t in_scope = 0;
  for (const RptConceptEntry& c : s->record->concepts) in_scope += (c.flags & RPT_C_IN_SCOPE) ? 1 : 0;
  dlg_list_set_count(d, K_CONCEPTS, in_scope);
  dlg_list_set_count(d, K_DESCRIPTORS, 0);
  update_buttons(d, s);
}

// A row's text on the baseline the list hands its rows (the pen of the row).
void draw_text_at(MmHandle port, const std::string& text, int32_t x, int32_t baseline, int32_t width) {
  gp_move_to(port, x, baseline);
  gp_draw_text_ellipsis(port, text.data(), static_cast<int>(text.size()), width);
}

void draw_row(pl::HWND d, Contents* s, const WinEvent* e) {
  MmHandle port = 0;
  win_get_port(d, &port);
  GeoPoint at = e->liste_dessine.point;
  // Both lists share this routine: the event's item tells which list asks, and elem is the row
  // within it. A row past the end of its data draws nothing.
  size_t row = e->liste_dessine.elem;
  std::string b = bullet();
  if (e->liste_dessine.item == K_CONCEPTS) {
    if (row >= s->record->concepts.size()) return;
    const RptConceptEntry& c = s->record->concepts[row];
    draw_text_at(port, rpt_concept_caption(c.cls), at.x, at.y, s->concept_column.width);
    if (c.flags & RPT_C_NEW_PAGE) draw_text_at(port, b, s->c_new_page, at.y, s->concept_column.width);
    if (c.flags & RPT_C_PRINTED) draw_text_at(port, b, s->c_printed, at.y, s->concept_column.width);
    if (c.flags & RPT_C_COLUMNS) draw_text_at(port, b, s->c_columns, at.y, s->concept_column.width);
    return;
  }
  if (!s->shown || row >= s->shown->size()) return;
  const RptDescriptor& x = (*s->shown)[row];
  if (x.kind == RPT_K_CHARACTERISTIC) {
    // Characteristics are told apart by italics. The style is added to the font already in the
    // port, and the saved state is restored before the bullets, so neither they nor later rows
    // turn italic.
    gp_push_state(port);
    GpFontSpec italic;
    gp_get_font(port, &italic);
    italic.style |= GP_STYLE_ITALIC;
    gp_set_font(port, &italic);
    draw_text_at(port, x.text, at.x, at.y, s->descriptor_column.width);
    gp_pop_state(port);
  } else {
    draw_text_at(port, rpt_descriptor_caption(x, false), at.x, at.y, s->descriptor_column.width);
  }
  if (x.flags & RPT_D_NEW_PAGE) draw_text_at(port, b, s->d_new_page, at.y, s->descriptor_column.width);
  if (x.flags & RPT_D_PRINTED) draw_text_at(port, b, s->d_printed, at.y, s->descriptor_column.width);
}

// Copies the check boxes to every selected row of both lists. A list whose differs flag is false
// is left alone, so changing only a descriptor does not rewrite its concept.
void modify(pl::HWND d, Contents* s) {
  s->record->flags |= RPT_MODIFIED;
  std::vector<int32_t> concepts = selected_rows(d, K_CONCEPTS), descriptors = selected_rows(d, K_DESCRIPTORS);
  if (!concepts.empty() && s->concept_differs) {
    for (int32_t row : concepts) {
      RptConceptEntry& c = s->record->concepts[static_cast<size_t>(row)];
      // Only the three flags that have a check box are replaced. RPT_C_IN_SCOPE must survive,
      // since the number of rows in the list was counted from it.
      c.flags = static_cast<uint16_t>((c.flags & ~(RPT_C_PRINTED | RPT_C_NEW_PAGE | RPT_C_COLUMNS)) |
                                      (check_of(d, K_C_PRINTED) ? RPT_C_PRINTED : 0) |
                                      (check_of(d, K_C_NEW_PAGE) ? RPT_C_NEW_PAGE : 0) |
                                      (check_of(d, K_C_COLUMNS) ? RPT_C_COLUMNS : 0));
    }
    dlg_list_redraw_rows(d, K_CONCEPTS, concepts.front(), concepts.back());
  }
  if (!descriptors.empty() && s->descriptor_differs && s->shown) {
    for (int32_t row : descriptors) {
      RptDescriptor& x = (*s->shown)[static_cast<size_t>(row)];
      // Unlike a concept's, a descriptor's flags are replaced as a whole: both come from the boxes
      // and no other bit is kept.
      x.flags = static_cast<uint16_t>((check_of(d, K_D_PRINTED) ? RPT_D_PRINTED : 0) |
                                      (check_of(d, K_D_NEW_PAGE) ? RPT_D_NEW_PAGE : 0));
    }
    dlg_list_redraw_rows(d, K_DESCRIPTORS, descriptors.front(), descriptors.back());
  }
}

// Sets the label or value font. With one concept and some of its descriptors selected, only those
// descriptors change; otherwise all descriptors of each selected concept do, printed or not.
void fonts(pl::HWND d, Contents* s, bool label) {
  std::vector<int32_t> concepts = selected_rows(d, K_CONCEPTS), descriptors = selected_rows(d, K_DESCRIPTORS);
  auto font_of = [label](RptDescriptor& x) -> GpFontSpec& { return label ? x.label_font : x.value_font; };
  GpFontSpec f = rpt_default_font();
  if (concepts.size() == 1 && !descriptors.empty() && s->shown) {
    // A single descriptor offers its present font as the starting choice; several may differ, so
    // they start from the default font.
    if (descriptors.size() == 1) f = font_of((*s->shown)[static_cast<size_t>(descriptors[0])]);
    // Any answer but 1 leaves all fonts as they were.
    if (font_choose(d, s->record->printer, &f) != 1) return;
    for (int32_t row : descriptors) font_of((*s->shown)[static_cast<size_t>(row)]) = f;
    return;
  }
  if (font_choose(d, s->record->printer, &f) != 1) return;
  for (int32_t row : concepts)
    for (RptDescriptor& x : s->record->concepts[static_cast<size_t>(row)].descriptors) font_of(x) = f;
}

// A dragged row goes to the drop row of its own list.
template <class T>
void move_entry(std::vector<T>& v, size_t from, size_t to) {
  // Both positions must exist before the move, and dropping a row on itself changes nothing.
  if (from >= v.size() || to >= v.size() || from == to) return;
  T moved = std::move(v[from]);
  // to counts as the final position, after the removal: moving 0 to 2 in A B C D gives B C D, then
  // B C A D; moving 3 to 1 gives A D B C.
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(from));
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
}

void drop(pl::HWND d, Contents* s, const WinEvent* e) {
  uint16_t list = e->liste_depl.item;
  size_t from = e->liste_depl.elem, to = e->liste_depl.a;
  if (list == K_CONCEPTS) move_entry(s->record->concepts, from, to);
  else if (s->shown) move_entry(*s->shown, from, to);
  s->record->flags |= RPT_MODIFIED;
  // All rows between the two positions have shifted by one, so the whole range is redrawn,
  // whichever way the row was dragged.
  dlg_list_redraw_rows(d, list, static_cast<int32_t>(std::min(from, to)), static_cast<int32_t>(std::max(from, to)));
  // The selection follows the moved entry from its old row to its new one.
  dlg_list_select(d, list, static_cast<int32_t>(from), false);
  dlg_list_select(d, list, static_cast<int32_t>(to), true);
  // shown still addresses a slot of the vector that may now hold another concept, so it is derived
  // again from the new selection before the descriptors are used.
  if (list == K_CONCEPTS) concept_selected(d, s);
  descriptor_selected(d, s);
}

int16_t contents_handler(pl::HWND d, WinEvent* e) {
  // Creation comes before the state lookup because the window data is still to be set. params
  // points to the address of the state, hence the extra dereference.
  if (e->code == FM_CREER) {
    create_contents(d, *static_cast<Contents**>(e->creer.params));
    return 1;
  }
  Contents* s = state_of(d);
  if (!s) return 0;
  switch (e->code) {
    case FM_LISTE_DESSINE: draw_row(d, s, e); return 1;
    case FM_LISTE_SELECT:
      if (e->liste.item == K_CONCEPTS) concept_selected(d, s);
      else descriptor_selected(d, s);
      update_buttons(d, s);
      return 1;
    case FM_LISTE_DEPL_DEBUT: return 1;
    case FM_LISTE_DEPL_FIN:
      drop(d, s, e);
      update_buttons(d, s);
      return 1;
    case FM_ACTION:
      switch (e->action.action) {
        // Modify, the font buttons and the drops write to the record at once, so both buttons have
        // nothing left to do but close the dialog.
        case K_OK: case K_CANCEL: win_close(d); return 1;
        case K_MODIFY: modify(d, s); break;
        case K_LABEL_FONT: fonts(d, s, true); break;
        case K_VALUE_FONT: fonts(d, s, false); break;
        // A click on a check box changes nothing in the record; it only leads to update_buttons
        // below, which compares the box with the selected row.
        case K_C_NEW_PAGE: case K_C_PRINTED: case K_C_COLUMNS: case K_D_NEW_PAGE: case K_D_PRINTED: break;
        default: return 0;
      }
      update_buttons(d, s);
      return 1;
    // Clears the handle kept in the record, so that it does not outlive the window.
    case FM_DETRUIRE: s->record->contents_dialog = 0; return 1;
    default: return 0;
  }
}

// The template editor.
struct Editor {
  // names, display and out belong to the caller of rpt_template_editor and are only borrowed while
  // the modal dialog is open.
  const std::vector<std::string>* names;
  const std::string* display;
  uint16_t caption_item;
  std::string* out;
  // Becomes true only on OK; closing in any other way leaves it false and out unchanged.
  bool ok;
};

Editor* editor_of(pl::HWND d) {
  Editor* s = nullptr;
  win_get_data(d, 0, sizeof s, &s);
  return s;
}

void append_name(pl::HWND d, Editor* s) {
  int32_t row = -1;
  // Takes the first selected name and does nothing without a selection. The name goes to the end
  // of the text, wherever the caret is.
  if (!dlg_list_next_selected(d, T_NAMES, -1, &row)) return;
  char text[RPT_TEMPLATE_MAX + 2] = {};
  dlg_get_item_text(d, T_TEXT, text, sizeof text);
  std::string joined = std::string(text) + (*s->names)[static_cast<size_t>(row)];
  // Text beyond RPT_TEMPLATE_MAX is cut, so a name appended to a nearly full text may go in only
  // in part.
  joined.resize(std::min(joined.size(), RPT_TEMPLATE_MAX));
  dlg_set_item_text(d, T_TEXT, joined.c_str());
  dlg_set_edit_selection(d, T_TEXT, static_cast<uint16_t>(joined.size()), static_cast<uint16_t>(joined.size()));
}

int16_t editor_handler(pl::HWND d, WinEvent* e) {
  if (e->code == FM_CREER) {
    Editor* s = *static_cast<Editor**>(e->creer.params);
    win_set_data(d, 0, sizeof s, &s);
    dlg_list_set_count(d, T_NAMES, static_cast<uint32_t>(s->names->size()));
    dlg_set_item_text(d, T_TEXT, s->display->c_str());
    dlg_set_item_text(d, T_CAPTION, rpt_list_item(RPT_LIST_TEMPLATE_CAPTIONS, s->caption_item).c_str());
    // Selects the whole text, so that typing replaces it.
    dlg_set_edit_selection(d, T_TEXT, 0, 32767);
    // No name is selected yet; FM_LISTE_SELECT enables the button once one is.
    dlg_enable_item(d, T_APPEND, false);
    return 1;
  }
  Editor* s = editor_of(d);
  if (!s) return 0;
  switch (e->code) {
    case FM_LISTE_DESSINE: {
      size_t row = e->liste_dessine.elem;
      if (row >= s->names->size()) return 1;
      MmHandle port = 0;
      win_get_port(d, &port);
      draw_text_at(port, (*s->names)[row], e->liste_dessine.point.x, e->liste_dessine.point.y,
                   e->liste_dessine.rect.x2 - e->liste_dessine.rect.x1);
      return 1;
    }
    case FM_LISTE_SELECT: {
      uint32_t n = 0;
      dlg_list_selected_count(d, T_NAMES, &n);
      dlg_enable_item(d, T_APPEND, n > 0);
      return 1;
    }
    case FM_LISTE_EXEC: append_name(d, s); return 1;
    case FM_ACTION:
      switch (e->action.action) {
        case T_APPEND: append_name(d, s); return 1;
        case T_OK: {
          char text[RPT_TEMPLATE_MAX + 2] = {};
          // The text must be fetched before win_close, while the control still exists.
          dlg_get_item_text(d, T_TEXT, text, sizeof text);
          *s->out = std::string(text).substr(0, RPT_TEMPLATE_MAX);
          s->ok = true;
          win_close(d);
          return 1;
        }
        case T_CANCEL: win_close(d); return 1;
        default: return 0;
      }
    default: return 0;
  }
}

}  // namespace

// The state lives on this stack frame and the window keeps its address, so the dialog has to be
// modal: the call must not return while the window is open.
void rpt_contents_dialog(pl::HWND parent, RptParameters* record) {
  Contents state;
  state.record = record;
  Contents* address = &state;
  pl::HWND d = 0;
  win_open_dialog(&d, parent, RPT_DIALOG_CONTENTS, WIN_DLG_MODAL, contents_handler, sizeof address, &address);
}

// Brings an open dialog up to date after its record was changed elsewhere. Unless exactly one
// concept is selected it does nothing; otherwise it refills the descriptors list and resets the
// concept boxes from the record.
void rpt_contents_refresh(pl::HWND dialog) {
  Contents* s = state_of(dialog);
  if (!s || !one_concept(dialog, s)) return;
  concept_selected(dialog, s);
  update_buttons(dialog, s);
}

bool rpt_template_editor(pl::HWND parent, const std::string& display, const std::vector<std::string>& names,
                         uint16_t caption_item, std::string* out) {
  Editor state{&names, &display, caption_item, out, false};
  Editor* address = &state;
  pl::HWND d = 0;
  win_open_dialog(&d, parent, RPT_DIALOG_TEMPLATE, WIN_DLG_MODAL, editor_handler, sizeof address, &address);
  return state.ok;
}
