/*
 * Opens a modal form over one model object and places it at the click. The entry point picks a
 * form from the object's class and, for an ent_ass, from its role; that form's function builds a
 * field table ordered by the view's descriptor option and hands it to the shared runner. The
 * runner parks the click point and the object's key in file-level variables, because the event
 * handlers receive only the window and the event. Both must therefore be set before the form
 * opens, and a second form run from inside the first would overwrite them.
 */
#include "diagram/diag_inplace.h"

#include <utility>

#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "windowing/dlg.h"

namespace {

constexpr uint16_t kDescriptorOptions = 3;
constexpr const char* kDescriptors[kDescriptorOptions] = {"nom", "nom_code", "alias"};

// The screen point the next form opens at and its object (the forms are
// modal, one at a time).
GeoPoint g_place{};
BdObjectKey g_object{};

// An option of 3 or more becomes 0, so the result can safely index tables of kDescriptorOptions
// entries.
uint16_t option_of(MdocView* view) {
  uint16_t option = mdoc_view_part(view)->descriptor_option;
  return option < kDescriptorOptions ? option : 0;
}

// The descriptor's field first: the first entry and the entry at the option
// change places.
void descriptor_first(OccedFieldSpec* fields, uint16_t option) {
  // Whole entries are swapped, so each attribute keeps its control number: option 2 turns nom,
  // nom_code, alias into alias, nom_code, nom. Option 0 needs no swap, since nom already leads.
  if (option == 1 || option == 2) std::swap(fields[0], fields[option]);
}

// The form's top-left corner at the clicked point, kept on the screen.
void place_at_click(pl::HWND form) {
  GeoRect now{};
  win_get_rect(form, WIN_RECT_WORLD, &now, nullptr);
  int32_t w = now.x2 - now.x1, h = now.y2 - now.y1;
  // World y grows upwards, so the clicked y becomes the top edge y2. A 200 by 80 form clicked at
  // (100, 500) gets the rectangle 100, 420, 300, 500.
  GeoRect r{g_place.x, g_place.y - h, g_place.x + w, g_place.y};
  win_set_rect(form, WIN_RECT_WORLD | WIN_RECT_INSIDE, 0, &r);
}

int16_t form_event(pl::HWND form, WinEvent* event) {
  int16_t result = occed_dialog_event(form, event);
  // Placement waits until the occurrence form has handled FM_CREER, and is skipped when that
  // handling answers 0.
  if (event->code == FM_CREER && result) place_at_click(form);
  return result;
}

uint16_t run_form(MdocView* view, GeoPoint screen_point, WinHandler routine, const OccedFormSpec& spec,
                  const BdObjectKey* object) {
  g_place = screen_point;
  g_object = *object;
  const BdObjectKey* keys[1] = {object};
  uint16_t stored = 0;
  // An error is caught here and raised again below, so that g_object is reset to null on both
  // paths and no later event reads a key left from this run.
  ErrCode code = err_catch([&] { stored = occed_run(view->window, 0, 0, nullptr, routine, spec, keys); });
  g_object = BdObjectKey{};
  g_object.null = 1;
  if (code) err_raise(code);
  return stored;
}

OccedFieldSpec field(uint16_t control, const char* attribute) {
  return OccedFieldSpec{control, attribute, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// The arc's three forms: the descriptor's field 10 bound by option.
struct ArcForms {
  OccedFieldSpec fields[kDescriptorOptions][6];
  // Each group points into fields of the same object, so a copied ArcForms would still refer to
  // the original's tables.
  OccedGroupSpec groups[kDescriptorOptions];
  ArcForms() {
    for (uint16_t o = 0; o < kDescriptorOptions; ++o) {
      OccedFieldSpec* f = fields[o];
      f[0] = field(4, "conn_min");
      f[1] = field(8, "conn_max");
      f[2] = field(10, kDescriptors[o]);
      f[3] = field(11, "code_ident");
      f[4] = field(12, "code_alter1");
      f[5] = field(13, "code_alter2");
      groups[o] = OccedGroupSpec{f, 6, nullptr};
    }
  }
};

}  // namespace

// The field tables.

uint16_t diag_ent_ass_fields(OccedFieldSpec* out, uint16_t with_name_shown, uint16_t option) {
  uint16_t n = 0;
  out[n++] = field(4, "nom");
  out[n++] = field(5, "nom_code");
  out[n++] = field(6, "alias");
  // Added last, at index 3, where the descriptor swap, which reaches index 2 at most, cannot move
  // it.
  if (with_name_shown) out[n++] = field(10, "nom_montre");
  descriptor_first(out, option);
  return n;
}

uint16_t diag_attribute_fields(OccedFieldSpec* out, uint16_t option) {
  const std::pair<uint16_t, const char*> table[DIAG_FORM_MOST_FIELDS] = {
      {4, "nom"}, {5, "nom_code"}, {6, "alias"}, {7, "longueur"}, {8, "nb_decimale"}, {9, "null_poss"}};
  for (uint16_t i = 0; i < DIAG_FORM_MOST_FIELDS; ++i) out[i] = field(table[i].first, table[i].second);
  descriptor_first(out, option);
  return DIAG_FORM_MOST_FIELDS;
}

OccedFormSpec diag_arc_form(uint16_t option) {
  // Static because the returned spec points into it and must stay valid after this function
  // returns.
  static const ArcForms forms;
  if (option >= kDescriptorOptions) option = 0;
  // The dialog and the group follow the same option: 2 gives dialog 20022 with control 10 bound to
  // alias.
  return OccedFormSpec{static_cast<uint16_t>(DIAG_FORM_ARC + option), &forms.groups[option], 1};
}

// The forms.

uint16_t diag_edit_ent_ass_form(MdocView* view, uint16_t dialog, GeoPoint screen_point, const BdObjectKey* ent_ass) {
  // The table and the group live on this stack frame, and the spec only points to them; that holds
  // because the run is modal and ends before this function returns.
  OccedFieldSpec fields[DIAG_FORM_MOST_FIELDS];
  uint16_t n = diag_ent_ass_fields(fields, dialog == DIAG_FORM_RELATIONSHIP, option_of(view));
  OccedGroupSpec group{fields, n, bd_class_by_name("ent_ass")};
  OccedFormSpec spec{dialog, &group, 1};
  return run_form(view, screen_point, form_event, spec, ent_ass);
}

uint16_t diag_edit_entity_in_place(pl::HWND, GeoPoint screen_point, const BdObjectKey* ent_ass, MdocView* view) {
  return diag_edit_ent_ass_form(view, DIAG_FORM_ENTITY, screen_point, ent_ass);
}

uint16_t diag_edit_relationship_in_place(pl::HWND, GeoPoint screen_point, const BdObjectKey* ent_ass,
                                         MdocView* view) {
  return diag_edit_ent_ass_form(view, DIAG_FORM_RELATIONSHIP, screen_point, ent_ass);
}

int16_t diag_attribute_form_event(pl::HWND form, WinEvent* event) {
  int16_t result = form_event(form, event);
  // The flags are read once, when the form is created, and only while a run has an object set.
  if (event->code != FM_CREER || !result || g_object.null) return result;
  const MetaClassRecord* cls = bd_class_by_name("attribut");
  for (const char* flag : {"code_ident", "code_alter1", "code_alter2"})
    if (shell_read_bool(&g_object, bd_class_attr_by_name(cls, flag))) {
      dlg_enable_item(form, DIAG_FORM_NULL_POSSIBLE, false);
      // One true flag is enough to grey the box, so the remaining ones are not read.
      break;
    }
  return result;
}

uint16_t diag_edit_attribute_in_place(pl::HWND, GeoPoint screen_point, const BdObjectKey* attribute,
                                      MdocView* view) {
  OccedFieldSpec fields[DIAG_FORM_MOST_FIELDS];
  uint16_t n = diag_attribute_fields(fields, option_of(view));
  OccedGroupSpec group{fields, n, bd_class_by_name("attribut")};
  OccedFormSpec spec{DIAG_FORM_ATTRIBUTE, &group, 1};
  return run_form(view, screen_point, diag_attribute_form_event, spec, attribute);
}

uint16_t diag_edit_arc_in_place(pl::HWND, GeoPoint screen_point, const BdObjectKey* arc, MdocView* view) {
  OccedFormSpec spec = diag_arc_form(option_of(view));
  return run_form(view, screen_point, form_event, spec, arc);
}

void diag_edit_in_place(MdocView* view, const BdObjectKey* object, const MetaClassRecord* kind, pl::HWND window,
                        GeoPoint, GeoPoint screen_point) {
  if (!object || object->null) return;
  if (kind == bd_class_by_name("attribut")) {
    diag_edit_attribute_in_place(window, screen_point, object, view);
    return;
  }
  // Anything that is not an attribut is read as an ent_ass. A null role, or one of a class other
  // than association, falls to the entity form.
  BdObjectKey role{};
  shell_read_link(object, bd_class_attr_by_name(bd_class_by_name("ent_ass"), "le_role"), &role);
  if (!role.null && bd_obj_class(&role) == bd_class_by_name("association"))
    diag_edit_relationship_in_place(window, screen_point, object, view);
  else
    diag_edit_entity_in_place(window, screen_point, object, view);
}
