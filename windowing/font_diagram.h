// font_diagram: the Fonts dialog of diagrams, which sets the fonts that the
// diagrams' objects are drawn with.
//
// A diagram holds one font object (fonte) per slot, linked through
// diagramme.les_fonte and numbered by fonte.numero. The dialog lists the
// slots of the first diagram given, each with its concept, face and size, in
// the display order that the module's slot list gives, leaving out the slot
// the module names; "Change Font..." runs the font chooser (font.h) on the
// first selected row and gives the chosen font to every selected row. Only
// OK writes: every slot changed in the dialog goes into the font object of
// that number in every diagram given, all in one transaction, so that one
// undo gives every diagram its fonts back. Cancel writes nothing. The view
// and the module's slot description come from prn_diagram_services (prn.h).
// Start with font_diagram_fonts_dialog.
#pragma once

#include <cstdint>

#include "foundation/val.h"
#include "graphics/gp.h"
#include "objectdb/value.h"
#include "platform/types.h"

// The dialog's template and controls.
constexpr uint16_t FONT_DIAGRAM_DIALOG = 9001;
constexpr uint16_t FONT_DIAGRAM_ID_OK = 1, FONT_DIAGRAM_ID_CANCEL = 2, FONT_DIAGRAM_ID_CHANGE = 3,
                   FONT_DIAGRAM_ID_LIST = 4, FONT_DIAGRAM_ID_CONCEPT = 5, FONT_DIAGRAM_ID_FACE = 6,
                   FONT_DIAGRAM_ID_SIZE = 7;

// Bytes of a slot's name with its NUL.
constexpr uint16_t FONT_SLOT_NAME_SIZE = 255;

// One row of the dialog: a slot of the first diagram.
struct FontSlot {
  char name[FONT_SLOT_NAME_SIZE];  // "Concept: Descriptor" from the module's slot list
  int16_t number;                  // fonte.numero
  FontValue font;                  // the slot holds one reference of the face text
  uint16_t order;                  // display order
  uint16_t changed;                // 1 once "Change Font..." gave the row a font
};

// The texts of a row of an open dialog, as its columns show them.
struct FontRowTexts {
  char name[FONT_SLOT_NAME_SIZE];
  char face[GP_FACE_SIZE];
  char size[8];  // a 16-bit number and its NUL
};
// 1 and the row's texts, or 0 (and empty texts) for a row that is not there.
uint16_t font_diagram_row_texts(pl::HWND dialog, uint32_t row, FontRowTexts* out);

// The dialog over count diagrams (keys of diagramme objects, count >= 1).
// Answers 1 when OK wrote the changes, 0 on Cancel. Raises what the
// database raises; a transaction that fails is rolled back whole.
int16_t font_diagram_fonts_dialog(pl::HWND parent, const BdObjectKey* diagrams, uint16_t count);
