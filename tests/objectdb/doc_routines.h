// The routines of the document test schema (fixture/doc): each routine
// number bound to the value routine of that number, and routine 50 to the
// store's link compare. Kept free of the test framework so that the fuzz
// target of the loader binds the same routines.
#pragma once

#include "foundation/res_image.h"
#include "foundation/val.h"
#include "objectdb/object.h"

namespace doc_test {

inline ResRoutine resolve(uint16_t number) {
  if (number == 50) return reinterpret_cast<ResRoutine>(cmp_conn_1);
  const ValRoutine* r = val_routine(number);
  if (!r) return nullptr;
  switch (r->kind) {
    case VAL_R_TO_TEXT: return reinterpret_cast<ResRoutine>(r->to_text);
    case VAL_R_FROM_TEXT: return reinterpret_cast<ResRoutine>(r->from_text);
    case VAL_R_KEY_CHECK: return reinterpret_cast<ResRoutine>(r->key_check);
    case VAL_R_TEXT_CHECK: return reinterpret_cast<ResRoutine>(r->text_check);
    case VAL_R_COMPARE: return reinterpret_cast<ResRoutine>(r->compare);
    case VAL_R_LIKE: return reinterpret_cast<ResRoutine>(r->like);
  }
  return nullptr;
}

}  // namespace doc_test
