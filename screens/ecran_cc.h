// ecran_cc: user-defined fields: the extra fields that a project defines for
// one of its concepts (a caracter_cplt each, ordered by its sequence within
// the concept), and their values for each occurrence of that concept (a
// val_car_cplt each: its definition, its occurrence, its text).
//
// The values page of an occurrence's screen (page routine cc_saisie_exec)
// lists the concept's definitions with the occurrence's value of each; Modify
// writes the text of the value edit into the selected rows, in one
// transaction whatever their number: a text creates the value of a row that
// has none or replaces it, a blank text deletes it. With one row selected the
// selection then moves to the next row (after the last, to the first). On
// the entity and relationship screens the occurrence is the entity or
// relationship that the part common to both reaches, not that part.
// A page whose occurrence's class behaviour refuses modifications shows the
// values only. A definition made without a sequence gets 10 more than the
// highest of its concept (10 for the first) and, without a null flag, may be
// null (ecran_cc_watch_sequence arms this). The definition dialog lists a
// mode's concepts and the definitions of the one selected. Start with
// cc_value_rows. Open values pages are rebuilt after every change of a
// definition or a value, so they follow undo and redo.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "objectdb/value.h"
#include "windowing/win.h"

// The controls of the values pages (DIALOGs 4010-4013).
constexpr uint16_t CC_ID_VALUE = 3, CC_ID_MODIFY = 4, CC_ID_LIST = 7, CC_ID_FIELD_HEADER = 10,
                   CC_ID_VALUE_HEADER = 11;
constexpr uint16_t CC_SEQUENCE_STEP = 10;

// One row of a values page: a definition and its value object for the
// occurrence (0: the occurrence has none).
struct CcValueRow {
  uint32_t definition;
  uint32_t value;
};

// The project of the current base (a null key when there is none).
void cc_find_project(BdObjectKey* out);
// The project's definitions for the occurrence's class in sequence order,
// each with the occurrence's value object: a paged array of CcValueRow (0
// when there is no definition).
MmHandle cc_value_rows(const BdObjectKey* occurrence);
// Stores value (a text, or null) as the row's value for the occurrence,
// inside the caller's transaction: creates, rewrites or deletes the value
// object. With only and an unchanged value, nothing is written.
void cc_store_value(const BdObjectKey* occurrence, const BdObjectKey* project, CcValueRow* row,
                    const BdValue* value, const BdValue* current, uint16_t only);

// The values page's routine.
int16_t cc_saisie_exec(pl::HWND window, WinEvent* event);

// The definition dialog (DIALOG 4000): the concepts of one mode at the
// left; the selected one's definitions at the right. The same routine
// serves both modes and tells them apart by the page's routine name.
int16_t cc_definition_exec(pl::HWND window, WinEvent* event);
// The concepts whose occurrences may have user-defined fields, of the
// project (project_mode 1) or of the models, in display order: a paged array
// of MetaClassRecord pointers.
MmHandle cc_concept_list(uint16_t project_mode);

// A value is identified by its definition and the unique id of its
// occurrence, not by its text: the identifier's part on valeur becomes a
// part on cle_choix, without collation (run once the schema is current,
// before values are stored; a second run changes nothing).
void ecran_cc_rewire_value_attribute();
// The module's end: the triggers and the state of open pages go.
void ecran_cc_term();

// The defaults of new definitions: on message 1 (the class start) the
// trigger that gives them is subscribed, on message 2 removed; answers 1 for
// message 1, else 0.
uint16_t ecran_cc_watch_sequence(const BdObjectKey* occurrence, const void* message);
