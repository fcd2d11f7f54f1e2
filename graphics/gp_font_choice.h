// gp_font_choice: the list of faces the font chooser offers, screen faces first.
//
// A choice list is a paged array of GpFontChoice, one per face: every face
// of the screen's font list, then, for a printer record whose font list is
// usable, every face of the printer's list (which holds only faces the
// screen lacks), marked as printer faces. A face that has raster sizes owns
// a paged array of them (int16 points, ascending); a scalable face has none.
// The list and its size arrays belong to whoever built it, who frees them
// together with gp_font_choice_free. Start with gp_font_choice_list.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "graphics/gp.h"

// One face of a choice list: 40 bytes.
struct GpFontChoice {
  char name[GP_FACE_SIZE];
  int16_t printer;   // 1 for a face of the printer's own list
  int16_t count;     // sizes in the array
  MmHandle sizes;    // paged array of int16 points, 0 when the face has none
};
static_assert(sizeof(GpFontChoice) == 40);

// Builds a new choice list in *out for the screen and the printer record
// (0 for none); answers its number of entries. Memory errors.
uint32_t gp_font_choice_list(uint32_t printer_record, MmHandle* out);
// Frees every face's size array, then the list; nothing for 0.
void gp_font_choice_free(MmHandle list);
