// value: typed values of the object database, the form in which every attribute travels.
//
// A BdValue is a small header (change word, null flag, previous null flag,
// type) followed by two payloads of its type's width: the value and the value
// it had before the current transaction. The type is held as its code, and
// bd_type (the table of the current schema's 33 type records, refreshed at
// every schema select) gives its record, so that a value written under one
// schema reads the same under another laid out from the same tables. A
// BdObjectKey is the value of the link-to-one type naming an object by the
// MmHandle of its record: 18 bytes. Values of the types held by reference
// (texts, lists, memory blocks) carry a block handle; copying a value takes no
// reference, and bd_value_own_handle makes one more holder own the block,
// sharing it below a reference threshold and duplicating it above. The
// ordering is the type's compare routine when it has one, else the built-in
// order of its code; a null value sorts first. Start with bd_type_compare.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/err.h"
#include "foundation/mm.h"
#include "foundation/val.h"
#include "objectdb/meta.h"

// Error codes of the object database.
constexpr ErrCode BD_ERR_INVALID = 256;    // a wrong object, class, attribute, type or service
constexpr ErrCode BD_ERR_DUPLICATE = 277;  // a duplicate identifier in a unique key index

// Limits.
constexpr uint16_t BD_WIDEST = 16;          // payload width of the widest type (RECT)
constexpr uint16_t BD_OWN_LIMIT_MASK = 0x7FFF;
constexpr uint16_t BD_OWN_HOLDS_REF = 0x8000;  // bit 15 of bd_value_own_handle's limit

// A typed value: this header, then the payload and the previous payload, each
// of the type's width. Packed to two bytes so that a key is 18 bytes.
#pragma pack(push, 2)
struct BdValue {
  uint16_t change;     // 0 in a plain value; the comparison a write made
  uint16_t null;       // 1 when the value is null
  uint16_t prev_null;  // the null flag of the previous value
  uint32_t type;       // the type code; 0 while no type is given

  uint8_t* payload() { return reinterpret_cast<uint8_t*>(this) + sizeof(BdValue); }
  const uint8_t* payload() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(BdValue); }
};

// A value with room for two payloads of width W.
template <uint16_t W>
struct BdValueOf : BdValue {
  uint8_t room[2 * W];
};
#pragma pack(pop)

using BdObjectKey = BdValueOf<4>;         // CONN_1: the object's record handle
using BdValueRoom = BdValueOf<BD_WIDEST>;  // room for a value of any type
static_assert(sizeof(BdObjectKey) == 18, "an object key is 18 bytes");
static_assert(sizeof(BdValueRoom) == sizeof(BdValue) + 2 * BD_WIDEST);

// The types of the current schema.
// The type record of a code in the current schema; null when it has none.
MetaTypeRecord* bd_type(uint32_t code);
// Fills the table from the current schema's type table.
void bd_types_refresh();
// Puts a record under its code (the schema select does; tests add types the
// schema lacks). Codes beyond 33 are ignored.
void bd_type_set(uint16_t code, MetaTypeRecord* type);
// The payload width of a value's type; 0 for a value without a known type.
uint16_t bd_value_width(const BdValue* v);
// The previous payload of a value: right after its payload.
uint8_t* bd_value_previous(BdValue* v);
const uint8_t* bd_value_previous(const BdValue* v);

// The routines a type names.
ValCompare bd_type_compare_routine(const MetaTypeRecord* type);  // null when none
ValLike bd_type_like_routine(const MetaTypeRecord* type);
ValToText bd_type_to_text_routine(const MetaTypeRecord* type);

// Ordering and matching.
// -1, 0 or 1: nulls first, then the type's routine or the built-in order.
int16_t bd_type_compare(const MetaTypeRecord* type, uint16_t null_a, uint16_t null_b,
                        const void* payload_a, const void* payload_b);
// The same with the type's compare routine looked up already (by a search
// that compares with it many times).
int16_t bd_type_compare_with(const MetaTypeRecord* type, ValCompare routine, uint16_t null_a, uint16_t null_b,
                             const void* payload_a, const void* payload_b);
// The same on two values, by the type of a; raises 256 when a has no known type.
int16_t bd_value_compare(const BdValue* a, const BdValue* b);
// The handler of service slot 17: 1 when the value matches the pattern.
uint16_t bd_value_like(const BdValue* value, const BdValue* pattern);

// Copying.
// The handler of service slot 25: header and both payloads, no reference taken.
void bd_value_copy(BdValue* out, const BdValue* value);
// out := the previous half of a pair as a plain value.
void bd_value_take_old(BdValue* out, const BdValue* pair);
// A typed value with the given payload (not null), or a null one for payload null.
void bd_value_set(BdValue* out, uint16_t type, const void* payload);
// A key naming an object (null for handle 0).
void bd_key_set(BdObjectKey* out, MmHandle object);
// The object handle a key names, 0 for a null key.
MmHandle bd_key_handle(const BdValue* key);

// Debug text of one half: "NULL", the to-text routine (not for TEXTE), the
// coordinates of RECT and POINT, else "???". Cut to size - 1 characters.
void bd_value_format(char* text, size_t size, const BdValue* value, uint16_t previous);

// The text of a value by its type's to-text routine, as a "^" directive of
// msg_format inserts it (the database's start binds it there): 0 with
// nothing written for a null value, else 1; raises 361 when the value's type
// is unknown or has no to-text routine, and what the routine raises.
uint16_t bd_value_message_text(const BdValue* value, char* buffer, size_t size);

// Sharing block payloads.
// One more or one less reference on the block of a by-reference or CONN_1
// value; nothing for a null value or another type. Raise what mm raises.
void bd_value_addref(const BdValue* value);
void bd_value_release(const BdValue* value);
// Makes one more holder own the value's block: shared while its reference
// count is at most the low 15 bits of limit, else replaced by a duplicate
// (bit 15: the value already holds a reference on the old block, which moves
// to the new one).
void bd_value_own_handle(BdValue* value, uint16_t limit);
