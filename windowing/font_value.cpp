// Fonts stored as FontValue attributes and as tokens of parameter files.

#include <algorithm>
#include <cstring>

#include "foundation/val.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/val_db.h"
#include "windowing/dlg.h"
#include "windowing/font.h"

namespace {

// Stands in the hook below until a visitor is installed, so that font_apply_comments_font can call
// the hook without a test.
void no_notice_fields(FontNoticeVisit, void*) {}

}  // namespace

// A zero handle, or one that does not lock, gives an empty face; size and style are taken over all
// the same.
void font_spec_from_value(GpFontSpec* spec, const FontValue& value) {
  // The face is read within its block, which need not end with a NUL.
  char face[GP_FACE_SIZE] = {};
  if (void** cell = value.face ? mm_lock(value.face, 0) : nullptr) {
    const char* stored = static_cast<const char*>(*cell);
    // The copy stops at the text's NUL, at the block's end or at GP_FACE_SIZE - 1 bytes, whichever
    // comes first; the zeroed array supplies the closing NUL.
    std::memcpy(face, stored, strnlen(stored, std::min<size_t>(mm_size(value.face), GP_FACE_SIZE - 1)));
    mm_unlock(value.face, 0);
  }
  gp_font_spec_set(spec, face, static_cast<int16_t>(value.size), value.style);
}

// The face becomes a new text handle that the caller has to account for; font_value_to_text
// releases it once the value is written.
FontValue font_value_from_spec(const GpFontSpec& spec) {
  FontValue v{};
  v.face = val_text_new(spec.face);
  // Stored unsigned and cast back on reading: a size of -12 is kept as 65524 and comes back as
  // -12.
  v.size = static_cast<uint16_t>(spec.size);
  v.style = spec.style;
  return v;
}

namespace {

// Reads a FONTE attribute; false for a null value.
bool read_font(const BdObjectKey* object, const MetaAttributeRecord* attribute, FontValue* out) {
  BdValueRoom v{};
  bd_op(bd_consulter, static_cast<const BdValue*>(object), attribute, static_cast<BdValue*>(&v));
  if (v.null) return false;
  std::memcpy(out, v.payload(), sizeof *out);
  return true;
}

void give_notice_font(pl::HWND page, uint16_t control, void*) {
  dlg_set_item_font(page, control, gp_font_comments);
}

}  // namespace

void (*font_each_notice_field_hook)(FontNoticeVisit visit, void* context) = no_notice_fields;

// A null attribute opens the chooser on a zeroed spec. Leaving the chooser without a font writes
// nothing.
void font_edit_attribute(pl::HWND parent, const BdObjectKey* object, const MetaAttributeRecord* attribute) {
  FontValue stored{};
  GpFontSpec spec{};
  if (read_font(object, attribute, &stored)) font_spec_from_value(&spec, stored);
  if (!font_choose(parent, 0, &spec)) return;
  FontValue chosen = font_value_from_spec(spec);
  BdValueRoom v{};
  bd_value_set(&v, VAL_FONTE, &chosen);
  bd_op(bd_modifier, static_cast<const BdValue*>(object), attribute, static_cast<BdValue*>(&v));
}

// A null attribute leaves gp_font_comments as it was.
void font_load_comments_font(const BdObjectKey* object, const MetaAttributeRecord* attribute) {
  FontValue stored{};
  if (read_font(object, attribute, &stored)) font_spec_from_value(&gp_font_comments, stored);
}

void font_apply_comments_font(BdTriggerEvent* event) {
  // The attribute is read from the object next, so an event without a change, an attribute or a
  // live object is passed over.
  if (!event->change || !event->attribute || !bd_obj_is_live(&event->change->object)) return;
  font_load_comments_font(&event->change->object, event->attribute);
  font_each_notice_field_hook(give_notice_font, nullptr);
}

void font_value_to_text(FileRef file, const GpFontSpec& spec) {
  FontValue v = font_value_from_spec(spec);
  // The face handle belongs to this function, so it is released on the error path too before the
  // error goes on.
  try {
    val_write_typed(file, &v, bd_type(VAL_FONTE));
  } catch (...) {
    mm_release(v.face, 1);
    throw;
  }
  mm_release(v.face, 1);
}

void font_value_from_text(FileRef file, GpFontSpec* spec) {
  FontValue v{};
  val_read_typed(file, &v, bd_type(VAL_FONTE));
  font_spec_from_value(spec, v);
  if (v.face) mm_release(v.face, 1);
}
