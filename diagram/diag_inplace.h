// diag_inplace: the small forms that the magnifying glass opens next to a
// click on an entity, a relationship, one of their attribute lines or an
// arc (its line, connectivity or label).
//
// Each form is an occurrence form (screens/occed.h) over the object itself:
// its controls are bound to the few attributes the diagram shows, the form
// reads them when it opens, checks them on OK and writes them in one
// transaction, after which the symbols' triggers refit and redraw what
// changed; Cancel stores nothing. The field of the diagram's displayed
// descriptor (name, coded name or alias) comes first so that it takes the
// focus: on the entity, relationship and attribute forms the first entry of
// the field table changes places with the descriptor's, while the controls
// keep their places on the dialog; the arc's three dialogs differ only in
// the caption of the descriptor's field, which is bound to the descriptor.
// An identifying attribute cannot be made nullable here: its "Null Value
// Possible" box is greyed. Start with diag_edit_ent_ass_form.
#pragma once

#include <cstdint>

#include "graphics/geo.h"
#include "objectdb/value.h"
#include "screens/occed.h"
#include "windowing/win.h"

struct MdocView;

// The dialogs.
constexpr uint16_t DIAG_FORM_ENTITY = 20010, DIAG_FORM_RELATIONSHIP = 20015, DIAG_FORM_ATTRIBUTE = 20023,
                   DIAG_FORM_ARC = 20020;  // + the descriptor option: 20020 name, 20021 coded name, 20022 alias
// The attribute form's "Null Value Possible" box.
constexpr uint16_t DIAG_FORM_NULL_POSSIBLE = 9;

// The forms: modal over the view's window, at the screen point; each answers
// 1 when OK stored the values.
uint16_t diag_edit_ent_ass_form(MdocView* view, uint16_t dialog, GeoPoint screen_point, const BdObjectKey* ent_ass);
uint16_t diag_edit_entity_in_place(pl::HWND window, GeoPoint screen_point, const BdObjectKey* ent_ass, MdocView* view);
uint16_t diag_edit_relationship_in_place(pl::HWND window, GeoPoint screen_point, const BdObjectKey* ent_ass,
                                         MdocView* view);
uint16_t diag_edit_attribute_in_place(pl::HWND window, GeoPoint screen_point, const BdObjectKey* attribute,
                                      MdocView* view);
uint16_t diag_edit_arc_in_place(pl::HWND window, GeoPoint screen_point, const BdObjectKey* arc, MdocView* view);
int16_t diag_attribute_form_event(pl::HWND form, WinEvent* event);
// The form of a model object that a symbol's magnifying glass hit: an
// attribut, or an ent_ass whose role (le_role) is an entity or a
// relationship.
void diag_edit_in_place(MdocView* view, const BdObjectKey* object, const MetaClassRecord* kind, pl::HWND window,
                        GeoPoint point, GeoPoint screen_point);

// The field tables as the forms are run with them, for a descriptor option
// (0 name, 1 coded name, 2 alias), written to out; each answers the number
// of fields (entity 3, relationship 4 with its "Name Displayed" box,
// attribute 6).
constexpr uint16_t DIAG_FORM_MOST_FIELDS = 6;
uint16_t diag_ent_ass_fields(OccedFieldSpec* out, uint16_t with_name_shown, uint16_t option);
uint16_t diag_attribute_fields(OccedFieldSpec* out, uint16_t option);
// The arc form for the option: its dialog, and control 10 bound to the
// descriptor.
OccedFormSpec diag_arc_form(uint16_t option);
