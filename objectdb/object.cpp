// The store's objects: creating, reading and writing attributes, and the
// questions about one object.
#include "objectdb/object.h"

#include <cstring>

#include "foundation/mm_heap.h"
#include "foundation/res_image.h"
#include "foundation/val.h"
#include "objectdb/object_record.h"
#include "objectdb/service.h"

BdWalkTouchHook bd_walk_touch_hook = nullptr;

namespace {

constexpr uint16_t BD_ROUTINE_CMP_CONN_1 = 50;

constexpr uint16_t kSpace = 1;

DateStamp g_unique_id{};

// Packs a comparison of -1, 0 or 1 into bits 2 and 3 of a state: -1 gives 0, 0 gives 4, 1 gives 8.
// bd_obj_attr_read_pair unpacks it with the reverse shift and subtraction.
uint8_t cmp_bits(int16_t cmp) { return static_cast<uint8_t>((cmp + 1) << 2); }

bool changed(uint8_t state) { return (state & BD_STATE_CMP) != BD_STATE_UNCHANGED; }

bool by_reference(const MetaAttributeRecord* a) { return a->type() && a->type()->by_reference(); }

uint16_t type_code(const MetaAttributeRecord* a) { return a->type() ? a->type()->code() : 0; }

void touch_walk(MmHandle h, uint16_t status) {
  if (bd_walk_touch_hook) bd_walk_touch_hook(h, status);
}

// A value may stand for an attribute when it is null, has the attribute's
// type, or a type of the same width and kind.
void check_value_type(const MetaAttributeRecord* attr, const BdValue* value) {
  // A value with type 0 is taken as it is; write_stored later stamps the attribute's own type on
  // it.
  if (value->null || !value->type || value->type == type_code(attr)) return;
  const MetaTypeRecord* t = bd_type(value->type);
  const MetaTypeRecord* want = attr->type();
  if (!t || !want || t->width() != want->width() || t->by_reference() != want->by_reference() ||
      t->is_link() != want->is_link())
    err_raise(BD_ERR_INVALID);
}

// A link's new target must be a live object of a class the link leads to.
void check_target(const MetaAttributeRecord* attr, const BdValue* value) {
  // Null clears the link, so there is no target to look at.
  if (value->null) return;
  // The key names a record once checked: only its status is left to ask.
  LockedObject target(bd_obj_checked(value));
  if (bd_status_is_deleted(target->status)) err_raise(BD_ERR_INVALID);
  const MetaClassRecord* cls = target.cls();
  // A collection link accepts each class it has a link for; a plain link accepts exactly its one
  // target class.
  if (attr->collection()) {
    if (!bd_collection_link_for_class(attr, cls)) err_raise(BD_ERR_INVALID);
  } else if (!attr->link() || attr->link()->target() != cls) {
    err_raise(BD_ERR_INVALID);
  }
}

// The compound's state after one of its components was written.
void follow_component(const LockedObject& o, const MetaAttributeRecord* compound, int16_t cmp) {
  MetaList<MetaAttributeRecord> parts = compound->components();
  uint16_t n = 0;
  // The compound counts as null as soon as one component is null. The written component's own
  // state must already be up to date here.
  for (uint16_t k = 0; k < parts.size(); ++k) n |= o.state(parts[k]) & BD_STATE_NULL;
  uint8_t& s = o.state(compound);
  // A change of nullness outranks the component's comparison. If a non-null compound gets a null
  // component, n is 1 and the old bit 0, so d is 1; cmp_bits needs d within -1 to 1. Only when the
  // compound was and stays non-null does the component's cmp stand in, and a compound that stays
  // null is left alone.
  int16_t d = static_cast<int16_t>(n - (s & BD_STATE_NULL));
  if (d == 0 && n == 0) d = cmp;
  if (d == 0) return;
  s = static_cast<uint8_t>((s & ~(BD_STATE_PREV_NULL | BD_STATE_NULL | BD_STATE_CMP)) |
                           ((s & BD_STATE_NULL) ? BD_STATE_PREV_NULL : 0) | n | cmp_bits(d) |
                           BD_STATE_WRITTEN);
}

// Before a compound is overwritten: the components whose bytes change.
void follow_compound(const LockedObject& o, const MetaAttributeRecord* compound, const BdValue* value) {
  MetaList<MetaAttributeRecord> parts = compound->components();
  // save_previous has already run for the compound, so this flag tells whether the present write
  // is a later change; changed components inherit it.
  uint8_t rewritten = o.state(compound) & BD_STATE_REWRITTEN;
  for (uint16_t k = 0; k < parts.size(); ++k) {
    const MetaAttributeRecord* c = parts[k];
    uint8_t& s = o.state(c);
    // Components share the compound's bytes, so the distance between offsets finds the new bytes:
    // a compound at 40 with a component at 44 reads the payload from byte 4. The old bytes must
    // still be in the record for the comparison.
    const uint8_t* incoming = value->payload() + (c->offset() - compound->offset());
    int16_t cmp = bd_type_compare(c->type(), s & BD_STATE_NULL, value->null, o.value(c), incoming);
    if (cmp == 0) continue;
    s = static_cast<uint8_t>((s & ~(BD_STATE_PREV_NULL | BD_STATE_NULL | BD_STATE_CMP)) |
                             ((s & BD_STATE_NULL) ? BD_STATE_PREV_NULL : 0) |
                             (value->null ? BD_STATE_NULL : 0) | cmp_bits(cmp) | BD_STATE_WRITTEN |
                             rewritten);
  }
}

// Keeps the value from before the transaction at the first change of an
// attribute; drops the intermediate one at a later change.
void save_previous(const LockedObject& o, const MetaAttributeRecord* attr) {
  uint8_t& s = o.state(attr);
  bool cur_null = s & BD_STATE_NULL;
  // First change: the current value is the one from before the transaction. A null one has no
  // bytes worth keeping, so the flag alone records it.
  if (!changed(s)) {
    s = static_cast<uint8_t>((s & ~BD_STATE_PREV_NULL) | (cur_null ? BD_STATE_PREV_NULL : 0));
    if (cur_null) return;
    const MetaAttributeRecord* compound = attr->composite();
    if (compound && bd_attr_stored(compound)) {
      // A component's old bytes are kept as part of the whole compound. If the compound has
      // already changed, its previous value is saved, and copying again would overwrite it with
      // newer bytes.
      if (!changed(o.state(compound)))
        std::memcpy(o.previous(compound), o.value(compound), compound->type()->width());
    } else {
      std::memcpy(o.previous(attr), o.value(attr), attr->type()->width());
    }
    return;
  }
  // At a later change the previous value stays as first saved. The current by-reference value is
  // then only an intermediate one, and its block is released because the record is about to drop
  // its handle.
  s |= BD_STATE_REWRITTEN;
  if (!cur_null && by_reference(attr)) {
    if (MmHandle old = bd_load_handle(o.value(attr))) mm_release(old, 0);
  }
}

// Writes an attribute held in the record itself and reports back through value: its type, the
// comparison, and the old value with its null flag. The caller must hold the lock and have done
// the checks.
void write_stored(const LockedObject& o, const MetaAttributeRecord* attr, BdValue* value) {
  MmHandle h = o.handle();
  uint8_t& s = o.state(attr);
  uint16_t width = attr->type()->width();
  uint16_t cur_null = s & BD_STATE_NULL;
  int16_t cmp = bd_type_compare(attr->type(), cur_null, value->null, o.value(attr), value->payload());
  value->type = type_code(attr);
  value->change = static_cast<uint16_t>(cmp);
  if (cmp == 0) {
    // The record keeps its own equal value, so the incoming block is released here. On a real
    // change the record takes over the handle instead, through the copy of the payload.
    if (!value->null && by_reference(attr)) bd_value_release(value);
    return;
  }
  touch_walk(h, BD_ST_MASK);
  value->prev_null = cur_null;
  if (!cur_null) std::memcpy(bd_value_previous(value), o.value(attr), width);
  // The next steps depend on this order: the old value is saved first, then components are
  // compared with the old bytes, and only then are the new bytes copied in.
  save_previous(o, attr);
  if (attr->type()->composite()) follow_compound(o, attr, value);
  if (!value->null) std::memcpy(o.value(attr), value->payload(), width);
  // The previous-null and rewritten bits set by save_previous are kept; only the current null bit
  // and the comparison are replaced.
  s = static_cast<uint8_t>((s & ~(BD_STATE_NULL | BD_STATE_CMP)) | (value->null ? BD_STATE_NULL : 0) |
                           cmp_bits(cmp) | BD_STATE_WRITTEN);
  // Only an object that newly joins the undo log becomes modified. One created in the same
  // transaction is in the log already and so stays added; a deletion in progress keeps its bit.
  if (bd_obj_chain(o)) o->status = static_cast<uint16_t>((o->status & BD_ST_DELETING) | BD_ST_MODIFIED);
  if (const MetaAttributeRecord* compound = attr->composite()) follow_component(o, compound, cmp);
  if ((bd_attr_layout(attr) & BD_LAYOUT_LINK) && attr->key_attribute()) {
    // Runs once the new link is in the record. A handle of 0 stands for no target, so setting a
    // null link passes 0 and the new target, and clearing it passes the old target and 0.
    MmHandle before = cur_null ? 0 : bd_load_handle(bd_value_previous(value));
    MmHandle after = value->null ? 0 : bd_load_handle(value->payload());
    bd_link_maintain(h, attr, before, after);
  }
}

}  // namespace

bool bd_obj_is_record(MmHandle h) {
  if (!h) return false;
  // Asks the descriptor rather than catching what mm_size raises: every
  // read and write of an attribute comes through here.
  const MmDesc* d = mm_live_desc(h);
  if (!d) return false;
  uint32_t size = mm_desc_size(d);
  // A smaller block cannot hold the header, so its fields must not be read.
  if (size < BD_OBJ_HEADER) return false;
  MmBlock* b = mm_desc_block(d);
  const BdObject* o = b ? reinterpret_cast<const BdObject*>(mm_block_data(b)) : mm_deref_as<BdObject>(h, 0);
  // The class pointer is looked up in the table before the block size is worked out from it, since
  // any block may hold arbitrary bytes here. The block must name itself and have exactly its
  // class's size.
  return o->self == h && o->cls && res_table_contains(o->cls, META_T_CLASS) &&
         size == bd_obj_block_size(o->cls);
}

// Turns a key into a handle, or raises for a null key, a type that is no link, VAL_CONN_N, or a
// handle that is not an object record. Deleted objects still pass, so callers that care must ask
// the status.
MmHandle bd_obj_checked(const BdValue* key) {
  if (!key || key->null) err_raise(BD_ERR_INVALID);
  const MetaTypeRecord* t = bd_type(key->type);
  if (!t || !t->is_link() || key->type == VAL_CONN_N) err_raise(BD_ERR_INVALID);
  MmHandle h = bd_key_handle(key);
  if (!bd_obj_is_record(h)) err_raise(BD_ERR_INVALID);
  return h;
}

// The attribute must belong to exactly this class. A missing type is refused too, because the
// reads and writes use its width without asking again.
void bd_attr_check(const MetaClassRecord* cls, const MetaAttributeRecord* attr) {
  if (!attr || !res_table_contains(attr, META_T_ATTRIBUTE) || attr->owner_class() != cls ||
      !attr->type())
    err_raise(BD_ERR_INVALID);
}

// Puts the object at the head of the undo chain and of the sub chain, each only if it is not in it
// yet. The result speaks of the undo chain alone: an object that joins just the sub chain gives
// false.
bool bd_obj_chain(const LockedObject& o) {
  bool joined = false;
  if (o->undo_next == BD_NOT_IN_LOG) {
    o->undo_next = bd_work.undo_head;
    bd_work.undo_head = o.handle();
    o->index_state = 0;
    joined = true;
  }
  if (o->sub_next == BD_NOT_IN_LOG) {
    o->sub_next = bd_work.sub_head;
    bd_work.sub_head = o.handle();
  }
  return joined;
}

// Makes a zeroed record, enters it in its class's extent, logs it and returns its key in out,
// which must have room for an object key. A unique id is filled in last, through the ordinary
// write.
void bd_obj_create(BdValue* out, const MetaClassRecord* cls) {
  if (!cls || !res_table_contains(cls, META_T_CLASS) || !bd_base_current()) err_raise(BD_ERR_INVALID);
  uint32_t size = bd_obj_block_size(cls);
  MmHandle h = mm_alloc(kSpace, size);
  {
    LockedObject o(h);
    std::memset(o.bytes(), 0, size);
    o->cls = cls;
    o->self = h;
    // bd_obj_chain looks for this mark, so both links must carry it before the object can be
    // logged.
    o->undo_next = BD_NOT_IN_LOG;
    o->sub_next = BD_NOT_IN_LOG;
    o->status = BD_ST_ADDED;
    std::memset(o.states(), BD_STATE_NEW, cls->stored_count());
  }
  // If the insertion fails, the new block is released before the error goes on, so no unlisted
  // object is left behind. Logging waits until the insertion has succeeded.
  ErrCode code = err_catch([&] { bd_slot_insert(0, cls, 0, h); });
  if (code) {
    mm_release(h, 0);
    err_raise(code);
  }
  bd_obj_chain(LockedObject(h));
  bd_key_set(static_cast<BdObjectKey*>(out), h);
  // The write takes out as its key, so the key had to be set first. As the object is already
  // logged, this write leaves its status at added.
  if (const MetaAttributeRecord* id = cls->unique_id()) {
    BdValueOf<DATE_STAMP_SIZE>& scratch = bd_work.scratch;
    scratch.type = VAL_TS;
    scratch.null = 0;
    date_stamp_write(scratch.payload(), *bd_new_unique_id());
    bd_attr_write(out, id, &scratch);
  }
}

namespace {

// For a null attribute only the flag is set, and the payload keeps whatever it held.
void read_stored(const BdRecord& o, const MetaAttributeRecord* attr, BdValue* out) {
  out->change = 0;
  out->type = type_code(attr);
  out->null = o.state(attr) & BD_STATE_NULL;
  if (!out->null) std::memcpy(out->payload(), o.value(attr), attr->type()->width());
}

}  // namespace

void bd_attr_read_raw(const BdValue* key, const MetaAttributeRecord* attr, BdValue* out) {
  MmHandle h = bd_obj_checked(key);
  // A stored attribute is copied out with nothing that may allocate, so a
  // resident record is read under the manager's quick pair, which leaves it
  // as a lock and an unlock would.
  uint32_t ref = 0;
  if (MmBlock* b = mm_quick_block(h, &ref); b && mm_quick_fits(b, 1)) {
    mm_quick_touch(b, ref, 0, 1);
    BdRecord o(h, reinterpret_cast<BdObject*>(mm_block_data(b)));
    bd_attr_check(o.cls(), attr);
    if (bd_attr_stored(attr)) {
      read_stored(o, attr, out);
      return;
    }
  }
  LockedObject o(h);
  bd_attr_check(o.cls(), attr);
  // Reached for a stored attribute when the record could not be read by the quick path above.
  if (bd_attr_stored(attr)) {
    read_stored(o, attr, out);
    return;
  }
  out->change = 0;
  out->type = type_code(attr);
  // The many-valued link type has no single handle to return, so it is refused.
  if (type_code(attr) == VAL_CONN_N) err_raise(BD_ERR_INVALID);
  bool is_list = false;
  MmHandle content = bd_slot_content(h, o.cls(), attr->offset(), &is_list);
  // When the slot holds a list, its first entry is the answer. An empty slot gives a null value
  // with handle 0.
  if (content && is_list) arr_get(content, 0, &content, 1);
  out->null = content ? 0 : 1;
  bd_store_handle(out->payload(), content);
}

// Checks key, attribute, status, type and target before anything is changed, so a refused write
// leaves the record as it was. value is also output: a stored write fills in its comparison and
// previous value.
void bd_attr_write(const BdValue* key, const MetaAttributeRecord* attr, BdValue* value) {
  MmHandle h = bd_obj_checked(key);
  {
    // One lock for the checks and the stored write: the first lock of a
    // block and its last unlock are what cost, the ones nested inside are
    // a count.
    LockedObject o(h);
    bd_attr_check(o.cls(), attr);
    uint16_t status = o->status;
    // A deleted object can still be written while its deletion is in progress, but not afterwards.
    if (bd_status_is_deleted(status) && !(status & BD_ST_DELETING)) err_raise(BD_ERR_INVALID);
    check_value_type(attr, value);
    if (bd_attr_layout(attr) & BD_LAYOUT_LINK) check_target(attr, value);
    if (bd_attr_stored(attr)) {
      write_stored(o, attr, value);
      return;
    }
  }
  // Attributes kept outside the record are written after the lock on it has ended.
  bd_link_write_slot(h, attr, value);
}

// Answers null for a bad key instead of raising, so it can serve as a test.
const MetaClassRecord* bd_obj_class(const BdValue* key) {
  if (!key || key->null || !bd_obj_is_record(bd_key_handle(key))) return nullptr;
  return mm_deref_as<BdObject>(bd_key_handle(key), 0)->cls;
}

// Returns the address of one shared stamp, which the next call overwrites; copy it to keep it. It
// is zeroed first, so an object without a stored, non-null id gives an all-zero stamp.
const DateStamp* bd_obj_unique_id(const BdValue* key) {
  LockedObject o(bd_obj_checked(key));
  g_unique_id = DateStamp{};
  const MetaAttributeRecord* id = o.cls()->unique_id();
  if (id && bd_attr_stored(id) && !(o.state(id) & BD_STATE_NULL)) g_unique_id = date_stamp_read(o.value(id));
  return &g_unique_id;
}

uint32_t bd_obj_mark_get(const BdValue* key) { return LockedObject(bd_obj_checked(key))->mark; }

void bd_obj_mark_set(const BdValue* key, uint32_t mark) { LockedObject(bd_obj_checked(key))->mark = mark; }

// Resets the mark of each object listed in the class extents of the given base, then selects the
// earlier base again.
void bd_marks_clear(MmHandle base) {
  MmHandle before = bd_base_select(base);
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
    bool is_list = false;
    // Owner 0 and offset 0 name a class's extent, the same place where bd_obj_create enters new
    // objects. A class without objects may have no list at all, which counts as 0.
    MmHandle extent = bd_slot_content(0, meta_record<MetaClassRecord>(i), 0, &is_list);
    uint32_t n = extent ? arr_count(extent) : 0;
    for (uint32_t k = 0; k < n; ++k) {
      MmHandle h;
      arr_get(extent, k, &h, 1);
      LockedObject(h)->mark = 0;
    }
  }
  bd_base_select(before);
}

// Gives 1 for a live object, 2 for one whose deletion is in progress, and 0 for a deleted one or a
// key that names no object.
uint16_t bd_obj_is_live(const BdValue* key) {
  if (!key || key->null || !bd_obj_is_record(bd_key_handle(key))) return 0;
  uint16_t status = mm_deref_as<BdObject>(bd_key_handle(key), 0)->status;
  if (!bd_status_is_deleted(status)) return 1;
  return (status & BD_ST_DELETING) ? 2 : 0;
}

uint16_t bd_obj_in_log(const BdValue* key) {
  return LockedObject(bd_obj_checked(key))->undo_next != BD_NOT_IN_LOG ? 1 : 0;
}

uint16_t bd_obj_status(const BdValue* key) { return LockedObject(bd_obj_checked(key))->status; }

// Returns the current value together with the one from before the transaction. Attributes kept in
// slots are worked out from the slot log, stored ones from the record's state bits.
uint16_t bd_obj_attr_read_pair(const BdValue* key, const MetaAttributeRecord* attr, BdValue* pair) {
  LockedObject o(bd_obj_checked(key));
  bd_attr_check(o.cls(), attr);
  if (bd_attr_in_slot(attr)) {
    bd_slot_log_pair(o.handle(), attr, bd_slot_log_kind(o.handle(), attr->offset()), pair);
    return pair->null;
  }
  if (!bd_attr_stored(attr)) err_raise(BD_ERR_INVALID);
  uint8_t s = o.state(attr);
  // The kind is 2 after more than one change, otherwise the comparison of the write: state bits of
  // 8 shift to 2 and give 1, bits of 4 give 0. A kind of -1 is held as 65535 in the unsigned
  // change field.
  int16_t kind = (s & BD_STATE_REWRITTEN) ? 2 : static_cast<int16_t>(((s >> 2) & 3) - 1);
  uint16_t width = attr->type()->width();
  pair->type = type_code(attr);
  pair->change = static_cast<uint16_t>(kind);
  pair->null = s & BD_STATE_NULL;
  std::memcpy(pair->payload(), o.value(attr), width);
  // With no change there is no saved value, so the current value and its null flag are given as
  // the previous ones too.
  pair->prev_null = kind ? ((s & BD_STATE_PREV_NULL) ? 1 : 0) : pair->null;
  std::memcpy(bd_value_previous(pair), kind ? o.previous(attr) : o.value(attr), width);
  return pair->null;
}

// Tells only equal from different: unequal handles give 1 in either order, so the result cannot be
// used for sorting.
int16_t cmp_conn_1(const void* a, const void* b) {
  return std::memcmp(a, b, sizeof(MmHandle)) == 0 ? 0 : 1;
}

// Finds a routine by number, with one number answered here and the rest by the value table. The
// pointers are cast to a common type, so a caller must cast back to the routine's real signature
// before calling. Unknown numbers and kinds give null.
ResRoutine bd_value_routine(uint16_t number) {
  if (number == BD_ROUTINE_CMP_CONN_1) return reinterpret_cast<ResRoutine>(cmp_conn_1);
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

// Connects the store's functions to the service hooks. Five services get an empty function, so
// calling them through these entries does nothing.
void bd_store_install_services() {
  bd_hook_install<BD_SVC_SPARE_1>([] {}, nullptr);
  bd_hook_install<BD_SVC_SPARE_2>([] {}, nullptr);
  bd_hook_install<BD_SVC_CREATE>(bd_obj_create, nullptr);
  bd_hook_install<BD_SVC_READ>(bd_attr_read_raw, nullptr);
  bd_hook_install<BD_SVC_DELETE>(bd_obj_delete, nullptr);
  bd_hook_install<BD_SVC_WRITE>(bd_attr_write, nullptr);
  bd_hook_install<BD_SVC_TRANS_BEGIN>([] {}, nullptr);
  bd_hook_install<BD_SVC_COMMIT_CHECKS>([] {}, nullptr);
  bd_hook_install<BD_SVC_NOTIFY>([] {}, nullptr);
  bd_hook_install<BD_SVC_LOG_CLEAR>(bd_log_clear, nullptr);
}
