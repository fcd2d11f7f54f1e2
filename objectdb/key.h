// key: the sorted key indexes of maintained keys, and the identifier values of an object.
//
// A maintained key keeps its objects in key order in an index slot: the slot
// of the owning object for a key defined over a link (the objects related to
// it through that link), or the slot in the class part of the base's class
// block for a class-wide key. A slot holds 0, one handle, or a paged array of
// handles. Indexes are not reordered at every write: an object is re-indexed
// once per transaction (bd_key_index_update, when the change walk passes it)
// and a loaded base rebuilds them all by sorting (bd_key_index_rebuild). Until
// then, a changed object not yet re-indexed is still placed by the values it
// had before the transaction, and the search compares it by those. Objects
// equal in a key keep the order they came in (a rebuild keeps the order of
// the slot it sorts). Inserting into a unique index an object equal to one
// already there, and each object a rebuild finds equal to the one before
// it, is a duplicate identifier, reported once through
// bd_key_duplicate_hook, whose default refuses it with 277; the integrity
// checks put their recorder there. Start with bd_find_by_key.
#pragma once

#include <cstdint>

#include "foundation/mm.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"

// Uniqueness modes of a key.
constexpr uint16_t BD_KEY_UNIQUE = 0;
constexpr uint16_t BD_KEY_UNIQUE_UNLESS_NULL = 2;
// Part orders.
constexpr uint16_t BD_ORDER_OFF = 0;
constexpr uint16_t BD_ORDER_ASCENDING = 1;
constexpr uint16_t BD_ORDER_DESCENDING = 2;
// Identifier values.
constexpr uint16_t BD_IDENT_MAX = 21;  // entries an identifier block holds

// One active part of a key, as the schema's key-part buffer holds it.
struct BdKeyPart {
  const MetaAttributeRecord* attribute;
  const MetaTypeRecord* type;  // the part's collation type, else the attribute's
  uint16_t state_index;
  uint16_t position;           // in the attribute area
  uint16_t order;              // 1 ascending, 2 descending
};

// Fills buffer with the key's active parts (order not 0); answers their count.
uint16_t bd_key_parts(BdKeyPart* buffer, const MetaKeyRecord* key);
// The number of active parts and the largest part count of any maintained key.
uint16_t bd_key_part_count(const MetaKeyRecord* key);
// The class whose objects hold a link-ordered key's index; null for a class-wide key.
const MetaClassRecord* bd_key_owner_class(const MetaKeyRecord* key);
// The link attribute of the key's members towards their owner; null for a class-wide key.
const MetaAttributeRecord* bd_key_link(const MetaKeyRecord* key);

// Finding objects by key.
// Binary search of the key's index (owner: the owning object of a link key,
// null for a class-wide key) for one value per active part, in part order.
// out receives the object found or a null key; answers 1 when found. Raises
// 256 for a key that is not maintained or a missing owner of a link key.
uint16_t bd_find_by_key_v(const BdValue* owner, const MetaKeyRecord* key, BdObjectKey* out,
                          const BdValue* const* values, uint16_t count);
template <class... V>
uint16_t bd_find_by_key(const BdValue* owner, const MetaKeyRecord* key, BdObjectKey* out,
                        const V*... values) {
  const BdValue* list[] = {static_cast<const BdValue*>(values)..., nullptr};
  return bd_find_by_key_v(owner, key, out, list, sizeof...(V));
}
// The first non-zero comparison of the two objects' parts, read through the
// read service; 0 when all are equal.
int16_t bd_obj_compare_keys(const BdValue* a, const BdValue* b, const MetaKeyRecord* key);

// Maintaining indexes.
// Inserts the object into the index held by owner (0: the class part) by its
// current values; reports a duplicate of a unique key.
void bd_key_insert(MmHandle owner, const MetaKeyRecord* key, MmHandle object);
// Takes the object out of the index held by owner (0: the class part).
void bd_key_remove(MmHandle owner, const MetaKeyRecord* key, MmHandle object);
// Re-indexes one object for every maintained key of its class, by its status,
// and chains it into the sub-log (it counts as re-indexed from then on).
// With gather set (the walks that re-index: a commit's, an undo's or a
// redo's), a new object bound for a long index list waits among the list's
// pending insertions, and a deleted one leaving such a list among its
// pending removals, so that the list's elements are moved in one pass for
// many of them rather than once for each. The list comes out as inserting
// or removing them one by one would leave it, and a duplicate is reported
// at once; only the cost of moving the list's elements is saved. Pending
// insertions may wait from one commit to the next. They are merged before
// anything else uses that slot (bd_key_pending_flush, called by every slot
// access while some wait); all of the current base's, before a walk swaps
// the log (bd_key_pending_flush_all); at the end of a walk (bd_key_pending_settle)
// the pending removals, and the insertions of a list once they pass a share
// of it. A slot whose list is freed with its owner or its base forgets its
// own (bd_key_pending_forget: owner 0 for every one of the current base).
void bd_key_index_update(MmHandle object, bool gather = false);
extern uint32_t bd_key_pending_lists;  // lists with pending insertions or removals
void bd_key_pending_flush(MmHandle owner, const MetaClassRecord* cls, uint16_t position);
void bd_key_pending_flush_all();
void bd_key_pending_settle();
void bd_key_pending_forget(MmHandle owner);
// Rebuilds every maintained index of the current base by sorting.
void bd_key_index_rebuild();

// What a duplicate identifier does: the object, the key's class, the key and
// the equal object already there. The default raises 277.
using BdKeyDuplicateHook = void (*)(MmHandle object, const MetaClassRecord* cls,
                                    const MetaKeyRecord* key, MmHandle other);
extern BdKeyDuplicateHook bd_key_duplicate_hook;
void bd_key_duplicate_refuse(MmHandle object, const MetaClassRecord* cls, const MetaKeyRecord* key,
                             MmHandle other);

// Identifier values of an object (for violation reports), in one block:
//
// | part    | content                                                       |
// |---------|---------------------------------------------------------------|
// | header  | BdIdentHeader: own handle, entry count, class, key            |
// | entries | BdIdentEntry, at most 21: depth, attribute, value pair        |
//
// An entry's value holds its own reference on a block payload; a link value
// names its object without holding a reference on it.
struct BdIdentEntry {
  uint16_t depth;  // 1 for the object's own attributes, +1 per link followed
  const MetaAttributeRecord* attribute;
  BdValueRoom value;
};
struct BdIdentHeader {
  MmHandle self;
  uint16_t count;
  const MetaClassRecord* cls;
  const MetaKeyRecord* key;
};
// The values of the key's parts, following the key attributes of links to
// the identifiers of the objects they name. Entries beyond 21 are left out.
MmHandle bd_ident_values_build(const BdValue* object, const MetaKeyRecord* key);
void bd_ident_values_free(MmHandle block);
