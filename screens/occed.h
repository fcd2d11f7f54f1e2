// occed: occurrence forms, a lighter way than a compiled screen to edit a
// few attributes of one or more database occurrences in an ordinary dialog.
//
// The caller describes the form statically: the DIALOG template, and per
// group (one occurrence each) the controls bound to attributes of the
// group's class. The form reads the attributes into the controls when it
// opens; OK checks that every attribute that allows no null has a value
// (one stop alert per missing one, the focus on the first edit among them)
// and writes every bound attribute back in one transaction; a commit that
// the integrity checks refuse shows their alerts and leaves the dialog open
// with what the user typed, the focus on the field the first violation
// names. Cancel stores nothing. Bound controls are edits, check boxes,
// multi-line edits and static texts (shown only); push buttons carry no
// value; a control of any other kind cannot be bound (2304). A caller's own
// event routine handles its extra controls and hands the rest to
// occed_dialog_event. Start with occed_run.
#pragma once

#include <cstdint>

#include "foundation/val.h"
#include "graphics/geo.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"
#include "windowing/win.h"

// Placement flags of occed_run: the rectangle is a GeoRect, or four 16-bit
// words (left, top, right, bottom); 0: centred over the owner window.
constexpr uint16_t OCCED_PLACE_RECT = 0x10, OCCED_PLACE_WORDS = 0x20;
constexpr uint16_t OCCED_TEXT_BUFFER = 241;  // an edit's text and its NUL

// One bound control. attribute: a MetaAttributeRecord, a MetaAttrNameRecord
// or a name, resolved in the group's class; none: the control is not bound.
// Routines left none are the value type's, else those of a plain text.
struct OccedFieldSpec {
  uint16_t control;
  const void* attribute;
  const MetaTypeRecord* type;  // none: the attribute's
  ValKeyCheck key_check;
  ValTextCheck text_check;
  ValToText to_text;
  ValFromText from_text;
};
// One occurrence's controls; cls none: the class of the occurrence given.
struct OccedGroupSpec {
  const OccedFieldSpec* fields;
  uint16_t count;
  const MetaClassRecord* cls;
};
struct OccedFormSpec {
  uint16_t dialog;
  const OccedGroupSpec* groups;
  uint16_t count;
};

// Runs the form as a modal dialog over the owner, with one occurrence key per
// group (a null key or none: a group without occurrence, which reads and
// writes nothing). routine none: occed_dialog_event. Answers 1 when OK
// stored the values, 0 when the dialog ended otherwise.
uint16_t occed_run(pl::HWND owner, uint16_t placement, pl::HWND place_window, const void* rect,
                   WinHandler routine, const OccedFormSpec& spec, const BdObjectKey* const* keys);
// The standard event routine of a form window.
int16_t occed_dialog_event(pl::HWND form, WinEvent* event);

// Reads every group's fields from the database and shows them.
void occed_load_values(pl::HWND form);
// The control's value (read from the control), cast to out's type when out
// has one; 2249 when no field is bound to the control.
void occed_get_field_value(pl::HWND form, uint16_t control, BdValue* out);
// Replaces the field's current value by a copy of value and shows it.
void occed_set_field_value(pl::HWND form, uint16_t control, const BdValue* value);
// OK's work: 1 when the values were stored, 0 when something is missing or
// the commit was refused (the dialog stays open).
uint16_t occed_validate_and_save(pl::HWND form);
// A 32-bit value the caller keeps in the form.
void occed_set_context(pl::HWND form, uint32_t value);
uint32_t occed_get_context(pl::HWND form);
