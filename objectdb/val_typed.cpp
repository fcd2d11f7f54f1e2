/*
 * Moves a typed payload to and from a length-prefixed string through the type's own conversion
 * routines, which are looked up before the file is touched.
 */
#include "objectdb/val_typed.h"

#include "foundation/val.h"

namespace {

constexpr size_t kTokenBuffer = 256;

}  // namespace

void val_write_typed(FileRef file, const void* payload, const MetaTypeRecord* type) {
  if (!type) err_raise(VAL_ERR_NO_TYPE);
  const MetaRoutineRecord* to_text = type->to_text();
  if (!to_text || !to_text->routine()) err_raise(VAL_ERR_NO_TO_TEXT);
  char text[kTokenBuffer];
  reinterpret_cast<ValToText>(to_text->routine())(text, sizeof text, payload);
  file_write_pstring(file, text);
}

void val_read_typed(FileRef file, void* payload, const MetaTypeRecord* type) {
  if (!type) err_raise(VAL_ERR_NO_TYPE);
  const MetaRoutineRecord* from_text = type->from_text();
  if (!from_text || !from_text->routine()) err_raise(VAL_ERR_NO_TYPE);
  // The reader is given no size, so this buffer must have room for the longest string it can
  // return.
  char text[FILE_PSTRING_BUFFER];
  file_read_pstring(file, text);
  reinterpret_cast<ValFromText>(from_text->routine())(payload, text);
}
