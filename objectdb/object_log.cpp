// The end of an object's life: clearing the undo log, freeing records, and
// reverting one object's pending changes.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "objectdb/key.h"
#include "objectdb/object.h"
#include "objectdb/object_record.h"
#include "objectdb/service.h"

namespace {

// Handles gathered in order, the first few without an allocation.
class Handles {
 public:
  void add(MmHandle h) {
    if (n_ < few_.size()) few_[n_] = h;
    else more_.push_back(h);
    ++n_;
  }
  template <class F>
  void each(F&& f) const {
    for (size_t i = 0; i < n_; ++i) f(i < few_.size() ? few_[i] : more_[i - few_.size()]);
  }

 private:
  std::array<MmHandle, 8> few_{};
  std::vector<MmHandle> more_;
  size_t n_ = 0;
};

bool by_reference(const MetaAttributeRecord* a) {
  return a->type() && a->type()->by_reference() && !a->composite();
}

// Forgets the changes one object carries: previous values are released and
// every state byte keeps only its null flag.
void forget_changes(const BdRecord& o, const BdRecordPlan& plan) {
  uint8_t* states = o.states();
  const uint8_t* previous = o.previous_area();
  for (const BdRecordPlan::Held& a : plan.held()) {
    uint8_t s = states[a.state];
    bool changed = (s & BD_STATE_CMP) != BD_STATE_UNCHANGED;
    if (changed && !(s & BD_STATE_PREV_NULL))
      if (MmHandle h = bd_load_handle(previous + a.offset)) mm_release(h, 0);
  }
  for (uint16_t i = 0; i < plan.stored(); ++i)
    states[i] = static_cast<uint8_t>((states[i] & BD_STATE_NULL) | BD_STATE_UNCHANGED);
  if (o->slot_log) bd_slot_log_forget(o.handle());
}

// Gives a slot-only link back the targets it had before the transaction.
void revert_slot(const BdValue* key, MmHandle h, const MetaAttributeRecord* a) {
  std::vector<MmHandle> before = bd_slot_log_before(h, a->offset());
  auto write = [&](MmHandle target) {
    BdObjectKey v{};
    bd_key_set(&v, target);
    if (target && bd_obj_is_live(&v) != 1) return;
    bd_service<BD_SVC_WRITE>(key, a, &v);
  };
  if (a->type()->code() != VAL_CONN_N) {
    write(before.empty() ? 0 : before.front());
    return;
  }
  const MetaClassRecord* cls = LockedObject(h).cls();
  for (MmHandle t : bd_slot_members(h, cls, a->offset())) {
    if (std::find(before.begin(), before.end(), t) != before.end()) continue;
    BdObjectKey target;
    bd_key_set(&target, t);
    bd_link_detach(key, a, &target);
  }
  for (MmHandle t : before)
    if (!bd_slot_contains(h, cls, a->offset(), t)) write(t);
}

// While a bulk release is under way nothing is tidied and the records go
// with it, so one that only the store holds, and that holds no block it
// would have to lock to free, is read in place rather than locked: a lock
// would only have moved it in the swap-out list it is about to leave.
bool in_place(MmHandle object) { return mm_bulk_active() && mm_ref_count(object) == 1; }

}  // namespace

const BdRecordPlan& BdRecordPlan::of(const MetaClassRecord* cls) {
  if (cls == cls_) return *this;
  cls_ = cls;
  held_.clear();
  MetaList<MetaAttributeRecord> attrs = cls->attributes();
  for (uint16_t i = 0; i < attrs.size(); ++i) {
    const MetaAttributeRecord* a = attrs[i];
    if (bd_attr_stored(a) && by_reference(a)) held_.push_back({a->offset(), bd_attr_state_index(a)});
  }
  stored_ = cls->stored_count();
  slots_ = bd_slot_total(cls);
  return *this;
}

void bd_log_clear() {
  BdRecordPlan plan;
  MmHandle h = bd_work.undo_head;
  while (h && h != BD_NOT_IN_LOG) {
    MmHandle next;
    bool free_it = false;
    {
      std::optional<LockedObject> held;
      auto* record = mm_deref_as<BdObject>(h, 1);
      if (!in_place(h) || record->slot_log) held.emplace(h);
      BdRecord o = held ? BdRecord(*held) : BdRecord(h, record);
      next = o->undo_next;
      forget_changes(o, plan.of(o.cls()));
      o->undo_next = BD_NOT_IN_LOG;
      o->sub_next = BD_NOT_IN_LOG;
      uint16_t status = o->status & BD_ST_MASK;
      free_it = bd_status_is_deleted(status);
      o->status = free_it ? BD_ST_DELETED : BD_ST_UNTOUCHED;
    }
    if (free_it) bd_obj_free_planned(h, plan);
    h = next;
  }
  bd_work.undo_head = 0;
  bd_work.sub_head = 0;
}

void bd_obj_free(MmHandle object) {
  BdRecordPlan plan;
  bd_obj_free_planned(object, plan);
}

void bd_obj_free_planned(MmHandle object, BdRecordPlan& plan) {
  if (mm_deref_as<BdObject>(object, 0)->slot_log) bd_slot_log_forget(object);
  // Insertions still waiting for its lists would otherwise land in freed blocks.
  if (bd_key_pending_lists) [[unlikely]]
    bd_key_pending_forget(object);
  std::optional<LockedObject> held;
  if (!in_place(object)) held.emplace(object);
  // The blocks the record holds, in the order they are released: its values,
  // then its slot lists.
  Handles values, lists;
  BdRecord o(object, mm_deref_as<BdObject>(object, 1));
  const MetaClassRecord* cls = o.cls();
  plan.of(cls);
  const uint8_t* states = o.states();
  for (const BdRecordPlan::Held& a : plan.held()) {
    if (states[a.state] & BD_STATE_NULL) continue;
    if (MmHandle h = bd_load_handle(o.area() + a.offset)) values.add(h);
  }
  const uint16_t record_size = cls->record_size();
  for (uint16_t n = 0; n < plan.slots(); ++n) {
    uint16_t position = static_cast<uint16_t>(record_size - (n + 1) * sizeof(MmHandle));
    uint8_t mask = 0;
    if (*bd_slot_bit(o, position, &mask) & mask) lists.add(bd_load_handle(o.bytes() + position));
  }
  // A key still held elsewhere may keep the block alive: it no longer names an object.
  o->self = 0;
  values.each([](MmHandle h) { mm_release(h, 0); });
  lists.each([](MmHandle h) { arr_destroy(h); });
  held.reset();
  mm_release(object, 0);
}

void bd_obj_revert(const BdValue* key) {
  MmHandle h = bd_obj_checked(key);
  if (!bd_obj_in_log(key)) return;
  if (bd_obj_is_live(key) != 1) err_raise(BD_ERR_INVALID);
  if ((bd_obj_status(key) & BD_ST_MASK) == BD_ST_ADDED) {
    bd_service<BD_SVC_DELETE>(key);
    return;
  }
  const MetaClassRecord* cls = LockedObject(h).cls();
  MetaList<MetaAttributeRecord> attrs = cls->attributes();
  for (uint16_t i = 0; i < attrs.size(); ++i) {
    const MetaAttributeRecord* a = attrs[i];
    if (bd_attr_in_slot(a) && bd_slot_log_kind(h, a->offset())) revert_slot(key, h, a);
    if (!bd_attr_stored(a)) continue;
    BdValueRoom pair{};
    bd_obj_attr_read_pair(key, a, &pair);
    if (!pair.change) continue;
    BdValueRoom old{};
    bd_value_take_old(&old, &pair);
    bd_value_own_handle(&old, 100);
    bd_service<BD_SVC_WRITE>(key, a, &old);
  }
}

void bd_sublog_clear() {
  MmHandle h = bd_work.sub_head;
  while (h && h != BD_NOT_IN_LOG) {
    LockedObject o(h);
    h = o->sub_next;
    o->sub_next = BD_NOT_IN_LOG;
  }
  bd_work.sub_head = 0;
}
