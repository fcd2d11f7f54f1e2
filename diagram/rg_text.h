// rg_text: free texts, blocks of text placed anywhere on a diagram in a font
// of their own and filled with their background colour.
//
// A free text is a texte_libre partner (its text, lines joined by CR LF, and
// its font) and an rg_text_libre kind object; selection, resizing, moving and
// hiding are the box behaviour of a rectangle. Texts are typed in the
// window's in-place editor: diag_begin_text_edit opens it on the text under
// the point or, elsewhere, on an empty new text, and diag_end_text_edit
// (the window's FM_FLUSH_TEXTE) stores what was typed in one transaction.
// An emptied text is deleted and an empty new one never created. One edit
// runs at a time in the whole program, so its state is one record; while an
// existing text is edited its window leaves it out of repaints (the editor
// covers it), but printing and copying still draw it. A stored text is read
// within its block, whether or not it ends with a NUL, and a face name is
// cut to the font's face field, so no stored or pasted text is read or
// copied past its end. The free-text font of a view is the diagram's font
// object of the module's free-text number. Start with diag_end_text_edit.
#pragma once

#include <cstdint>

#include "diagram/rg.h"

// Modes of rg_text_draw.
constexpr int16_t RG_TEXT_FIT = 1, RG_TEXT_DRAW = 2;

// The class handler of rg_text_libre.
uint16_t rg_text_handler(const BdObjectKey* object, void* message);
// Draws the text of the kind object into *r with the message's colours
// (mode 2), or sizes *r to the text, its top-left corner kept (mode 1).
void rg_text_draw(const BdObjectKey* kind, MmHandle port, GeoRect* r, const RgDrawMessage* m, int16_t mode);
// The length of a stored text: up to its NUL or the end of its block.
uint32_t rg_text_length(MmHandle text);

// Fonts of a diagram.
// The stored font of the view's diagram's font object of that number: true
// and *spec, or false (and *spec untouched) when there is none; the object's
// key into *fonte when given.
bool rg_diagram_font(const MdocView* view, uint16_t number, GpFontSpec* spec, BdObjectKey* fonte = nullptr);
// The view's free-text font: the stored one, else the view's general font.
GpFontSpec rg_free_text_font(const MdocView* view);

// The in-place edit.
// Opens the editor on the free text under the point, or on an empty new text
// at the point in the view's free-text font. Raises the editor's errors.
void diag_begin_text_edit(MdocView* view, const GeoPoint* point, uint16_t ignored);
// Ends an open edit: stores, creates or deletes the free text in one
// transaction. Nothing when no editor is open.
void diag_end_text_edit(MdocView* view);
// 1 while the kind object is the existing text being edited.
uint16_t diag_text_being_edited(const BdObjectKey* kind);
// The Free Text Font command: the open editor's font, else the selected free
// texts' fonts (each refitted), else the diagram's free-text font.
void diag_free_text_font(MdocView* view);

// Creating.
// In the caller's transaction: the representation of a texte_libre in *rect
// or, without one, at its text's size in the free-text font centred in the
// window.
void rg_text_create(MdocView* view, const BdObjectKey* texte_libre, MmHandle text, const GeoRect* rect);
// The size of a text in the view's free-text font, as a rectangle from (0, 0).
GeoRect rg_text_extent(MdocView* view, MmHandle text);
