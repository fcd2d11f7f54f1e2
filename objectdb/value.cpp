/*
 * Works on typed values by looking up each value's type code in one shared table, g_types, and
 * letting the record found there decide width, order, text and block ownership. bd_types_refresh
 * or bd_type_set must have filled the table before a value is measured, because the previous
 * payload is located through the width. A comparison settles nulls first, then uses the type's own
 * routine, and falls back to an order chosen by code. Copies move handles as plain bytes, so
 * reference counts change only in the addref, release and own_handle functions.
 */
#include "objectdb/value.h"

#include <cstdio>
#include <cstring>

namespace {

// Indexed by the type code itself, hence the extra slot. bd_types_refresh leaves slot 0 null, so a
// value with no type yet finds no record.
MetaTypeRecord* g_types[VAL_TYPE_COUNT + 1] = {};

// Payloads start 10 bytes into a structure packed to two, so a 4 or 8 byte number may be
// misaligned. Copying it out avoids a misaligned read.
template <class T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
int16_t order(const void* a, const void* b) {
  T x = load<T>(a), y = load<T>(b);
  // Subtracting the two tests instead of the values cannot wrap: for uint32_t 1 and 4294967295 it
  // gives 0 - 1 = -1.
  return static_cast<int16_t>((x > y) - (x < y));
}

int16_t sign(int v) { return static_cast<int16_t>((v > 0) - (v < 0)); }

int16_t bytes_order(const void* a, const void* b, uint16_t width) {
  return sign(std::memcmp(a, b, width));
}

// The built-in order of the types without a compare routine.
int16_t builtin_order(const MetaTypeRecord* type, const void* a, const void* b) {
  switch (type->code()) {
    case VAL_UINT: case VAL_BOOL: return order<uint16_t>(a, b);
    case VAL_INT: return order<int16_t>(a, b);
    case VAL_UDINT: case VAL_DOMAINE: return order<uint32_t>(a, b);
    case VAL_DINT: case VAL_COORD_X: case VAL_COORD_Y: return order<int32_t>(a, b);
    case VAL_DREAL: return order<double>(a, b);
    case VAL_REAL: return order<float>(a, b);
    case VAL_UCHAR: return order<uint8_t>(a, b);
    case VAL_CHAR: return order<int8_t>(a, b);
    // A type held by reference that has no routine is ordered here by the bytes of its handle, not
    // by the contents of its block.
    default: return bytes_order(a, b, type->width());
  }
}

// CONN_1 is accepted by its code, so object keys are counted too. bd_value_own_handle is narrower
// and tests by_reference alone.
bool holds_block(const MetaTypeRecord* type) {
  return type && (type->by_reference() || type->code() == VAL_CONN_1);
}

MmHandle block_of(const BdValue* v) { return load<MmHandle>(v->payload()); }

}  // namespace

MetaTypeRecord* bd_type(uint32_t code) { return code <= VAL_TYPE_COUNT ? g_types[code] : nullptr; }

void bd_type_set(uint16_t code, MetaTypeRecord* type) {
  if (code <= VAL_TYPE_COUNT) g_types[code] = type;
}

void bd_types_refresh() {
  // Clearing first drops records of the former schema, and also those added with bd_type_set.
  for (auto& t : g_types) t = nullptr;
  uint16_t n = meta_count(META_T_TYPE);
  for (uint16_t i = 0; i < n; ++i) {
    MetaTypeRecord* t = meta_record<MetaTypeRecord>(i);
    // When two records carry the same code, the first one in the table wins.
    if (t->code() >= 1 && t->code() <= VAL_TYPE_COUNT && !g_types[t->code()]) g_types[t->code()] = t;
  }
}

uint16_t bd_value_width(const BdValue* v) {
  const MetaTypeRecord* t = bd_type(v->type);
  return t ? t->width() : 0;
}

uint8_t* bd_value_previous(BdValue* v) { return v->payload() + bd_value_width(v); }
const uint8_t* bd_value_previous(const BdValue* v) { return v->payload() + bd_value_width(v); }

ValCompare bd_type_compare_routine(const MetaTypeRecord* type) {
  // The record stores the routine without its signature, so it must really be a ValCompare for the
  // cast to hold. The two lookups below follow the same rule.
  const MetaRoutineRecord* r = type ? type->compare() : nullptr;
  return r ? reinterpret_cast<ValCompare>(r->routine()) : nullptr;
}

ValLike bd_type_like_routine(const MetaTypeRecord* type) {
  const MetaRoutineRecord* r = type ? type->like() : nullptr;
  return r ? reinterpret_cast<ValLike>(r->routine()) : nullptr;
}

ValToText bd_type_to_text_routine(const MetaTypeRecord* type) {
  const MetaRoutineRecord* r = type ? type->to_text() : nullptr;
  return r ? reinterpret_cast<ValToText>(r->routine()) : nullptr;
}

int16_t bd_type_compare_with(const MetaTypeRecord* type, ValCompare routine, uint16_t null_a, uint16_t null_b,
                             const void* payload_a, const void* payload_b) {
  // The flags are compared as numbers, so both must be exactly 0 or 1. With a null and b not,
  // null_b is 0 and the result is -1.
  if (null_a != null_b) return static_cast<int16_t>(null_b ? 1 : -1);
  if (null_a) return 0;
  // Reached only when both sides have a value; comparisons involving a null never need a type
  // record.
  if (!type) err_raise(BD_ERR_INVALID);
  // A routine may return any magnitude; only its sign is passed on.
  if (routine) return sign(routine(payload_a, payload_b));
  return builtin_order(type, payload_a, payload_b);
}

int16_t bd_type_compare(const MetaTypeRecord* type, uint16_t null_a, uint16_t null_b,
                        const void* payload_a, const void* payload_b) {
  return bd_type_compare_with(type, bd_type_compare_routine(type), null_a, null_b, payload_a, payload_b);
}

int16_t bd_value_compare(const BdValue* a, const BdValue* b) {
  return bd_type_compare(bd_type(a->type), a->null, b->null, a->payload(), b->payload());
}

uint16_t bd_value_like(const BdValue* value, const BdValue* pattern) {
  if (value->null != pattern->null) return 0;
  if (value->null) return 1;
  // The value's type picks the routine, and the pattern's payload is read as that same type.
  if (ValLike like = bd_type_like_routine(bd_type(value->type)))
    return like(value->payload(), pattern->payload()) ? 1 : 0;
  return bd_value_compare(value, pattern) == 0 ? 1 : 0;
}

void bd_value_copy(BdValue* out, const BdValue* value) {
  // The room needed at out depends on the type: 10 + 2 * 4 = 18 bytes for a key, 10 + 2 * 16 = 42
  // for a RECT. Overlapping values are allowed.
  std::memmove(out, value, sizeof(BdValue) + 2u * bd_value_width(value));
}

void bd_value_take_old(BdValue* out, const BdValue* pair) {
  uint16_t w = bd_value_width(pair);
  out->change = 0;
  out->type = pair->type;
  out->null = pair->prev_null;
  out->prev_null = pair->prev_null;
  // The move tolerates out being the pair itself. For a null old value the payload is left as it
  // was, so readers must test null first.
  if (!out->null) std::memmove(out->payload(), bd_value_previous(pair), w);
}

void bd_value_set(BdValue* out, uint16_t type, const void* payload) {
  out->change = 0;
  out->type = type;
  out->null = payload ? 0 : 1;
  out->prev_null = 1;
  // The width comes from out's type, so the type has to be stored before this call.
  uint16_t w = bd_value_width(out);
  if (payload) std::memcpy(out->payload(), payload, w);
  else std::memset(out->payload(), 0, w);
}

void bd_key_set(BdObjectKey* out, MmHandle object) {
  *out = BdObjectKey{};
  // The type is fixed, so a key can be built without consulting the type table. No reference is
  // taken on the object.
  out->type = VAL_CONN_1;
  out->null = object ? 0 : 1;
  out->prev_null = 1;
  std::memcpy(out->payload(), &object, sizeof object);
}

MmHandle bd_key_handle(const BdValue* key) { return key->null ? 0 : block_of(key); }

void bd_value_format(char* text, size_t size, const BdValue* value, uint16_t previous) {
  if (!text || size == 0) return;
  const uint8_t* p = previous ? bd_value_previous(value) : value->payload();
  uint16_t is_null = previous ? value->prev_null : value->null;
  const MetaTypeRecord* type = bd_type(value->type);
  ValToText to_text = bd_type_to_text_routine(type);
  // Tested before the payload is read, since a null value's payload may never have been written.
  if (is_null) {
    std::snprintf(text, size, "NULL");
  } else if (to_text && type->code() != VAL_TEXTE) {
    to_text(text, size, p);
  } else if (type && type->code() == VAL_RECT) {
    std::snprintf(text, size, "%ld %ld %ld %ld", static_cast<long>(load<int32_t>(p)),
                  static_cast<long>(load<int32_t>(p + 4)), static_cast<long>(load<int32_t>(p + 8)),
                  static_cast<long>(load<int32_t>(p + 12)));
  } else if (type && type->code() == VAL_POINT) {
    std::snprintf(text, size, "%ld %ld", static_cast<long>(load<int32_t>(p)),
                  static_cast<long>(load<int32_t>(p + 4)));
  } else {
    std::snprintf(text, size, "???");
  }
}

uint16_t bd_value_message_text(const BdValue* value, char* buffer, size_t size) {
  // Answered before the routine is looked up, so a null value does not raise even when its type
  // has no to-text routine.
  if (value->null) return 0;
  ValToText to_text = bd_type_to_text_routine(bd_type(value->type));
  if (!to_text) err_raise(VAL_ERR_NO_TO_TEXT);
  to_text(buffer, size, value->payload());
  return 1;
}

void bd_value_addref(const BdValue* value) {
  if (value->null || !holds_block(bd_type(value->type))) return;
  if (MmHandle h = block_of(value)) mm_add_ref(h);
}

void bd_value_release(const BdValue* value) {
  if (value->null || !holds_block(bd_type(value->type))) return;
  if (MmHandle h = block_of(value)) mm_release(h, 0);
}

void bd_value_own_handle(BdValue* value, uint16_t limit) {
  const MetaTypeRecord* type = bd_type(value->type);
  if (value->null || !type || !type->by_reference()) return;
  MmHandle old = block_of(value);
  if (!old) return;
  // With limit 0x8002 the threshold is 2: a count of 2 is shared and becomes 3, while a count of 3
  // leads to a duplicate. Bit 15 plays no part in the shared case.
  if (mm_ref_count(old) <= (limit & BD_OWN_LIMIT_MASK)) {
    mm_add_ref(old);
    return;
  }
  MmHandle copy = mm_duplicate(old);
  if (limit & BD_OWN_HOLDS_REF) {
    // The old block is released only after it has been duplicated, because this could be its last
    // reference.
    mm_release(old, 0);
    mm_add_ref(copy);
  }
  std::memcpy(value->payload(), &copy, sizeof copy);
}
