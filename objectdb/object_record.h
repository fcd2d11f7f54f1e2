// object_record: the inside of an object record, shared by the store's sources.
//
// The areas of a record are found from its class's layout (object.h has the
// table). A LockedObject holds the block locked for as long as it lives, so
// the addresses it gives stay good across calls that allocate; a BdRecord
// reads the same areas at an address that the caller knows stays put. Every
// key is checked by bd_obj_checked before its record is touched.
#pragma once

#include <cstring>
#include <vector>

#include "objectdb/base.h"
#include "objectdb/object.h"

// The handle a key names when it names an object record of the current
// schema (deleted or not); raises 256 otherwise.
MmHandle bd_obj_checked(const BdValue* key);
// 1 when the handle names an object record of the current schema, never raising.
bool bd_obj_is_record(MmHandle h);
// Raises 256 unless the attribute belongs to the class.
void bd_attr_check(const MetaClassRecord* cls, const MetaAttributeRecord* attr);
// 1 for statuses 1, 40 and 41.
inline bool bd_status_is_deleted(uint16_t status) {
  uint16_t s = status & BD_ST_MASK;
  return s == BD_ST_DELETED || s == BD_ST_ADDED_DELETED || s == BD_ST_ADDED_EARLIER_DELETED;
}

// The areas of a record at an address, good while the block stays where it is.
class BdRecord {
 public:
  BdRecord(MmHandle h, BdObject* o) : h_(h), o_(o) {}

  MmHandle handle() const { return h_; }
  BdObject* operator->() const { return o_; }
  const MetaClassRecord* cls() const { return o_->cls; }
  uint8_t* bytes() const { return reinterpret_cast<uint8_t*>(o_); }
  uint8_t* area() const { return bytes() + BD_OBJ_HEADER; }
  uint8_t* previous_area() const { return area() + o_->cls->area_size(); }
  uint8_t* states() const { return area() + 2 * o_->cls->area_size(); }
  uint8_t& state(const MetaAttributeRecord* a) const { return states()[bd_attr_state_index(a)]; }
  uint8_t* value(const MetaAttributeRecord* a) const { return area() + a->offset(); }
  uint8_t* previous(const MetaAttributeRecord* a) const { return previous_area() + a->offset(); }

 private:
  MmHandle h_;
  BdObject* o_;
};

class LockedObject : public BdRecord {
 public:
  explicit LockedObject(MmHandle h) : BdRecord(h, static_cast<BdObject*>(*mm_lock(h, 0))) {}
  ~LockedObject() { mm_unlock(handle(), 1); }
  LockedObject(const LockedObject&) = delete;
  LockedObject& operator=(const LockedObject&) = delete;
};

// The first byte after the state bytes: where the slots begin.
inline uint16_t bd_slots_begin(const MetaClassRecord* cls) {
  return static_cast<uint16_t>(BD_OBJ_HEADER + 2 * cls->area_size() + ((cls->stored_count() + 1) & ~1));
}
inline uint16_t bd_slot_total(const MetaClassRecord* cls) {
  return static_cast<uint16_t>((cls->record_size() - bd_slots_begin(cls)) / sizeof(MmHandle));
}
// The size of an object's block: the record and its slot bitmap.
inline uint32_t bd_obj_block_size(const MetaClassRecord* cls) {
  return cls->record_size() + (bd_slot_total(cls) + 7u) / 8u;
}
// The bit of the slot at a position: its byte and mask in the bitmap.
inline uint8_t* bd_slot_bit(const BdRecord& o, uint16_t position, uint8_t* mask) {
  uint16_t n = static_cast<uint16_t>((o.cls()->record_size() - position) / sizeof(MmHandle) - 1);
  *mask = static_cast<uint8_t>(1u << (n % 8));
  return o.bytes() + o.cls()->record_size() + n / 8;
}

// What releasing or forgetting records reads from their class's layout,
// taken once for a run of records of one class rather than once a record:
// the stored attributes held by reference (their offset in the areas and
// their state byte) and the number of slots.
class BdRecordPlan {
 public:
  struct Held {
    uint16_t offset;
    uint16_t state;
  };
  // The plan of a class: kept while the records come from the same class.
  const BdRecordPlan& of(const MetaClassRecord* cls);
  const std::vector<Held>& held() const { return held_; }
  uint16_t stored() const { return stored_; }
  uint16_t slots() const { return slots_; }

 private:
  const MetaClassRecord* cls_ = nullptr;
  std::vector<Held> held_;
  uint16_t stored_ = 0;
  uint16_t slots_ = 0;
};

inline MmHandle bd_load_handle(const void* p) {
  MmHandle h;
  std::memcpy(&h, p, sizeof h);
  return h;
}
inline void bd_store_handle(void* p, MmHandle h) { std::memcpy(p, &h, sizeof h); }

// bd_obj_free with a plan kept over a run of records.
void bd_obj_free_planned(MmHandle object, BdRecordPlan& plan);

// Chains the object at the head of the undo log and of the sub-log when it
// is not there yet; answers 1 when it joined the undo log.
bool bd_obj_chain(const LockedObject& o);

// The handles a slot holds, in order.
std::vector<MmHandle> bd_slot_members(MmHandle owner, const MetaClassRecord* cls, uint16_t position);

// Writes a link held in a slot: a to-one link is replaced, a to-many one
// gains the target (null: loses every target); the inverse follows.
void bd_link_write_slot(MmHandle object, const MetaAttributeRecord* attr, BdValue* value);

// The slot log of links held in slots on both sides (object_slot_log.cpp has
// its layout): per object, the content each changed slot had before the
// transaction and its state bits.
// Before the slot at the position changes: the object joins the logs (as
// modified when it was not there), and the slot's content is kept at its
// first change in the transaction; a later change marks it rewritten.
void bd_slot_log_note(MmHandle object, uint16_t position);
// The number of entries; from an index on, entries get the deletion's kind.
uint16_t bd_slot_log_count(MmHandle object);
void bd_slot_log_mark_deleted(MmHandle object, uint16_t from);
// The state byte of the slot's entry (null when the slot has not changed),
// good until the next call that may allocate.
uint8_t* bd_slot_log_state(MmHandle object, uint16_t position);
// 0 when the slot holds what it held before the transaction, else 1.
int16_t bd_slot_log_compare(MmHandle object, uint16_t position);
// The change kind of the slot as a read of its pair reports it.
int16_t bd_slot_log_kind(MmHandle object, uint16_t position);
// Fills a value pair of the link: the first object now and, when kind is not
// 0, the first object before (else the same as now).
void bd_slot_log_pair(MmHandle object, const MetaAttributeRecord* attr, int16_t kind, BdValue* pair);
// The objects the slot held before the transaction, in order.
std::vector<MmHandle> bd_slot_log_before(MmHandle object, uint16_t position);
// Exchanges every logged slot's content with the one kept (undo, redo).
void bd_slot_log_swap(MmHandle object);
// Forgets the object's slot log (the undo log is cleared, the object freed);
// the caller holds the object locked, or locks it next.
void bd_slot_log_forget(MmHandle object);
