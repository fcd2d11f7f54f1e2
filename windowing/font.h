// font: the font chooser, and the font values stored in the database and in parameter files.
//
// font_choose runs the modal chooser (DIALOG 9007) on a GpFontSpec: a face
// from the choice list of the screen and the printer, a size from the face's
// raster sizes or typed, and the style bits; the font spec changes only on OK.
// While the event recorder replays, the chooser is not shown and the journal
// gives the result and the font; while it records, both are journalled. The
// routines below it move fonts between specs and FontValue attributes (a face
// text block, a size, a style): editing one in the chooser, loading the
// comments font from the model, and writing and reading a font as one typed
// token of a parameter file. They raise nothing of their own; memory,
// database and file errors pass through. Start with font_choose.
#pragma once

#include <cstdint>

#include "foundation/file.h"
#include "graphics/gp.h"
#include "objectdb/meta.h"
#include "objectdb/trigger.h"
#include "objectdb/value.h"
#include "platform/types.h"

// The chooser's template and controls.
constexpr uint16_t FONT_DIALOG = 9007;
constexpr uint16_t FONT_ID_OK = 1, FONT_ID_CANCEL = 2, FONT_ID_UNDERLINE = 4, FONT_ID_ITALIC = 5,
                   FONT_ID_BOLD = 6, FONT_ID_PLAIN = 7, FONT_ID_SIZE_FIELD = 8, FONT_ID_SAMPLE = 9,
                   FONT_ID_SIZES = 10, FONT_ID_FACES = 11, FONT_ID_FACE_LABEL = 12, FONT_ID_SIZE_LABEL = 13,
                   FONT_ID_SIZE_FIELD_LABEL = 14, FONT_ID_STRIKEOUT = 16, FONT_ID_SHADOW = 17,
                   FONT_ID_OUTLINE = 18;

// The chooser's result while open, and when it ends.
constexpr int16_t FONT_OPEN = 0, FONT_OK = 1, FONT_CANCEL = 2;

// Sizes the size field accepts: 1 to this, in points.
constexpr uint32_t FONT_SIZE_MAX = 32767;

// The chooser. Answers 1 on OK, when *spec holds the chosen face, size and
// style; 0 otherwise, *spec unchanged. printer_record 0 offers screen faces only.
int16_t font_choose(pl::HWND parent, uint32_t printer_record, GpFontSpec* spec);

// The event recorder's part (the developer tools set these; the defaults
// answer a cancelled chooser and journal nothing).
extern int16_t (*rap_play_font_dialog)(GpFontSpec* spec);  // the journalled result, 1 OK
extern void (*rap_record_font_dialog)(const GpFontSpec* spec, int16_t result);

// Stored font values.
// Runs the chooser on the FONTE attribute of the object; on OK writes the
// chosen font back (a new face text block). Database errors pass through.
void font_edit_attribute(pl::HWND parent, const BdObjectKey* object, const MetaAttributeRecord* attribute);
// The comments font spec := the face, size and style of represent.fonte_not.
void font_load_comments_font(const BdObjectKey* object, const MetaAttributeRecord* attribute);
// The change callback on represent.fonte_not: reloads the comments font from
// the changed object (nothing when it was deleted) and hands it to the open
// screens' notice fields.
void font_apply_comments_font(BdTriggerEvent* event);
// What the screen engine gives: every notice field (field type 32) on an open
// page of the current base's open screens, as (page window, control id). The
// default visits nothing.
using FontNoticeVisit = void (*)(pl::HWND page, uint16_t control, void* context);
extern void (*font_each_notice_field_hook)(FontNoticeVisit visit, void* context);

// Between a stored FontValue and a font spec: the font spec takes the value's
// face, size and style (an empty face for a null value or a face without text);
// the value gets a new face text block, the caller's reference.
void font_spec_from_value(GpFontSpec* spec, const FontValue& value);
FontValue font_value_from_spec(const GpFontSpec& spec);

// Parameter files: a font as one length-prefixed token through the font
// value type's to-text and from-text routines; file errors pass through.
void font_value_to_text(FileRef file, const GpFontSpec& spec);
void font_value_from_text(FileRef file, GpFontSpec* spec);
