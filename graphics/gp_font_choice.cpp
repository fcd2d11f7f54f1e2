#include "graphics/gp_font_choice.h"

#include <cstring>

#include "foundation/arr.h"

namespace {

constexpr uint16_t kFacesPerPage = 64;
constexpr uint16_t kSizesPerPage = GP_FONT_MAX_SIZES;

// Appends every face of a font list with the printer flag given.
void add_faces(MmHandle choices, MmHandle fonts, int16_t printer) {
  GpFontListEntry face;
  for (int i = 0; gp_font_list_entry(fonts, i, &face); ++i) {
    GpFontChoice c{};
    std::memcpy(c.name, face.name, GP_FACE_SIZE);
    c.name[GP_FACE_SIZE - 1] = '\0';
    c.printer = printer;
    c.count = face.count;
    if (face.count > 0) {
      arr_create(&c.sizes, 0, sizeof(int16_t), kSizesPerPage, 0);
      arr_insert(c.sizes, 0, face.sizes, static_cast<uint16_t>(face.count));
    }
    arr_insert(choices, ARR_END, &c, 1);
  }
}

}  // namespace

uint32_t gp_font_choice_list(uint32_t printer_record, MmHandle* out) {
  MmHandle choices = 0;
  arr_create(&choices, 0, sizeof(GpFontChoice), kFacesPerPage, 0);
  try {
    add_faces(choices, gp_screen_fonts, 0);
    // The printer layer answers no list for a record whose list is missing
    // or written by another program.
    if (printer_record) add_faces(choices, gp_printer_fonts_hook(printer_record), 1);
  } catch (...) {
    gp_font_choice_free(choices);
    throw;
  }
  *out = choices;
  return arr_count(choices);
}

void gp_font_choice_free(MmHandle list) {
  if (!list) return;
  GpFontChoice c;
  for (uint32_t i = 0, n = arr_count(list); i < n; ++i) {
    arr_get(list, i, &c, 1);
    if (c.sizes) arr_destroy(c.sizes);
  }
  arr_destroy(list);
}
