// object: the object store of the current base: objects, their attributes and links.
//
// Each object is one memory block (BdObject and its areas, below); the block's
// handle is the payload of every BdObjectKey naming it. The store performs the
// four operations that service slots 0 to 3 dispatch (create, delete, read and
// write an attribute) and logs every change in the object itself: its state
// bytes, its previous-value area and its place in the base's undo log and
// sub-log, which the transactions commit, walk, undo and redo. A link is
// either stored (the target's handle as an attribute value, with a mirrored
// key attribute holding the target's unique id) or held in a slot of the
// object (one handle, or a paged array of handles once a second one arrives);
// every write keeps the inverse side in step, and a delete cascades along the
// links as their cardinalities say. A link held in slots on both sides is
// logged in each object's slot log (object_slot_log.cpp), so that undo and
// redo give it back like any stored value. A key is checked before it is followed: a
// null key, a handle that names no live block or a block that is not an
// object of the current schema raises 256, and so does an attribute of
// another class or a value whose type cannot stand for the attribute's.
// Start with bd_obj_create and bd_attr_write.
//
// Object record (the offsets of the areas come from the schema layout):
//
// | field          | size               | meaning                                              |
// |----------------|--------------------|------------------------------------------------------|
// | header         | sizeof(BdObject)   | class, own handle, log links, mark, status, slot log |
// | attribute area | class area size    | current payload of each stored attribute             |
// | previous area  | class area size    | payload before the transaction, once changed         |
// | state bytes    | stored count, even | BD_STATE_* bits, one per stored attribute            |
// | slots          | 4 each             | slot-kept links, then link-ordered key indexes       |
// | slot bitmap    | (slots + 7) / 8    | bit n: slot n holds a paged array of handles         |
//
// Slot n is counted from the end: the slot just before the bitmap is slot 0.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "foundation/arr.h"
#include "foundation/date.h"
#include "foundation/mm.h"
#include "foundation/res_image.h"
#include "objectdb/meta.h"
#include "objectdb/value.h"

// Status of an object (bits 0-14) and the deletion mark (bit 15).
enum BdObjStatus : uint16_t {
  BD_ST_ADDED = 0,
  BD_ST_DELETED = 1,
  BD_ST_MODIFIED = 3,
  BD_ST_UNTOUCHED = 39,
  BD_ST_ADDED_DELETED = 40,        // added and deleted within one sub-log cycle
  BD_ST_ADDED_EARLIER_DELETED = 41,
};
constexpr uint16_t BD_ST_DELETING = 0x8000;
constexpr uint16_t BD_ST_MASK = 0x7FFF;

// State byte of a stored attribute.
constexpr uint8_t BD_STATE_NULL = 0x01;
constexpr uint8_t BD_STATE_PREV_NULL = 0x02;
constexpr uint8_t BD_STATE_CMP = 0x0C;        // comparison + 1, shifted by 2
constexpr uint8_t BD_STATE_UNCHANGED = 0x04;  // the comparison bits of an unchanged value
constexpr uint8_t BD_STATE_WRITTEN = 0x10;
constexpr uint8_t BD_STATE_REWRITTEN = 0x20;
constexpr uint8_t BD_STATE_NEW = 0x07;        // a new object's state bytes

constexpr MmHandle BD_NOT_IN_LOG = 0xFFFFFFFF;  // a log link of an object outside the log

// The header of an object record.
struct BdObject {
  const MetaClassRecord* cls;
  MmHandle self;       // the block's own handle; 0 once the store has let the object go
  MmHandle undo_next;  // next in the undo log; 0 ends it; BD_NOT_IN_LOG outside
  MmHandle sub_next;   // the same for the sub-log
  uint32_t mark;       // free for callers
  uint16_t status;
  uint16_t index_state;  // BD_OBJ_INDEXED: the key indexes hold its current values
  MmHandle slot_log;   // the slots' contents from before the transaction (object_slot_log.cpp); 0 none
};
constexpr uint16_t BD_OBJ_HEADER = sizeof(BdObject);
// The key indexes follow an object's changes only when a commit walks it:
// until then they hold its values from before the transaction, and a
// transaction abandoned before its commit must not re-index it.
constexpr uint16_t BD_OBJ_INDEXED = 0x0001;

// Slot lists: paged arrays of u32 handles.
constexpr uint16_t BD_LIST_PER_PAGE = 4096;

// The four services.
void bd_obj_create(BdValue* out, const MetaClassRecord* cls);  // slot 0; 256 no class
void bd_obj_delete(const BdValue* key);                        // slot 1; 256 dead key
// Slot 2: out's type := the attribute's; its null flag and payload from the
// object (a block payload without a reference). 256 for a wrong attribute.
void bd_attr_read_raw(const BdValue* key, const MetaAttributeRecord* attr, BdValue* out);
// Slot 3: writes the value; on return its change word holds the comparison of
// the old value with the new one and its previous half the old value.
void bd_attr_write(const BdValue* key, const MetaAttributeRecord* attr, BdValue* value);

// About one object.
const MetaClassRecord* bd_obj_class(const BdValue* key);  // null for a key that names no object
const DateStamp* bd_obj_unique_id(const BdValue* key);    // a static copy of its TS identifier
uint32_t bd_obj_mark_get(const BdValue* key);
void bd_obj_mark_set(const BdValue* key, uint32_t mark);
void bd_marks_clear(MmHandle base);
// 0 when the key names no live object (null, not an object of the current
// schema, deleted); 2 for a deleted object whose deletion is under way; 1 live.
uint16_t bd_obj_is_live(const BdValue* key);
uint16_t bd_obj_in_log(const BdValue* key);
uint16_t bd_obj_status(const BdValue* key);  // bits 0-14 and the deletion mark
// Fills a value pair: change kind, both null flags and both payloads; answers
// the null flag of the current value.
uint16_t bd_obj_attr_read_pair(const BdValue* key, const MetaAttributeRecord* attr, BdValue* pair);
// Writes back, through the services, the values the object had before the
// transaction (deletes it when it was added); 256 when it is not live.
void bd_obj_revert(const BdValue* key);

// Links.
struct BdLinkInfo {
  uint16_t type;        // type code of the link attribute
  uint16_t in_slot;     // layout bit 0x0004
  uint16_t inverse_min;
  uint16_t inverse_max;
  const MetaAttributeRecord* inverse;  // the attribute of the other side
};
// 0 when the link has no description (a collection link whose discriminator is null).
uint16_t bd_link_info(BdLinkInfo* out, const BdValue* key, const MetaAttributeRecord* attr);
// The handles that leave slots during one swap of the log, slot by slot in
// the order the slots first lose one. A list keeps the order of the handles
// that stay whether they leave one by one or together, and a handle joining
// a list goes to its end either way, so they may leave after the walk:
// removing them one by one would search and shift a long list (a class
// extent, a model's entities or arcs) once per handle. A slot whose owner's
// own logged slots are put back takes its leavers out first (leave_owner).
class BdSlotLeavers {
 public:
  void add(MmHandle owner, const MetaClassRecord* cls, uint16_t position, MmHandle h);
  // Takes every handle out of its slot.
  void leave();
  // The same for the slots of one owner only.
  void leave_owner(MmHandle owner);

 private:
  struct Slot {
    MmHandle owner;
    const MetaClassRecord* cls;
    uint16_t position;
    std::vector<MmHandle> handles;
  };
  struct Where {
    MmHandle owner;
    const MetaClassRecord* cls;
    uint16_t position;
    bool operator==(const Where&) const = default;
  };
  struct WhereHash {
    size_t operator()(const Where& w) const {
      return std::hash<MmHandle>()(w.owner) ^ (std::hash<const void*>()(w.cls) << 1) ^ (size_t(w.position) << 7);
    }
  };
  static void leave_slot(Slot& slot);
  std::vector<Slot> leaving_;
  std::unordered_map<Where, size_t, WhereHash> at_;
  std::unordered_map<MmHandle, std::vector<size_t>> of_owner_;
};

// Keeps both sides of a stored link in step when the object's link moves from
// target old_target to new_target (0 for none). With leavers, the object's
// leaving of the old target's inverse waits in them (outside a transaction
// only: inside, an emptied inverse clears its discriminator at once).
void bd_link_maintain(MmHandle object, const MetaAttributeRecord* attr, MmHandle old_target,
                      MmHandle new_target, BdSlotLeavers* leavers = nullptr);
// Takes one target off a link held in a slot (the to-many side of a link,
// for instance) and the object off the target's inverse; 256 when not linked.
void bd_link_detach(const BdValue* key, const MetaAttributeRecord* attr, const BdValue* target);
// The number of objects in the object's slot of a slot-kept link, or (key
// null, cls given) in the class extent; also written to out when given.
uint32_t bd_count_related(const BdValue* key, const MetaAttributeRecord* attr,
                          const MetaClassRecord* cls, uint32_t* out);

// Slots: an object's slot at a position (owner 0: the class part's slot at
// that offset, an extent or class-wide index, always a list).
uint16_t bd_slot_insert(MmHandle owner, const MetaClassRecord* cls, uint16_t position, MmHandle h);
uint16_t bd_slot_remove(MmHandle owner, const MetaClassRecord* cls, uint16_t position, MmHandle h);
// The same for the element at an index of a slot that holds a list.
uint16_t bd_slot_remove_at(MmHandle owner, const MetaClassRecord* cls, uint16_t position, uint32_t index);
// Takes each of the handles once out of a slot that holds a list, in one
// pass, leaving the slot as removing them one by one would.
void bd_slot_remove_each(MmHandle owner, const MetaClassRecord* cls, uint16_t position,
                         const std::vector<MmHandle>& handles);
uint32_t bd_slot_count(MmHandle owner, const MetaClassRecord* cls, uint16_t position);
uint16_t bd_slot_contains(MmHandle owner, const MetaClassRecord* cls, uint16_t position, MmHandle h);
// The slot's content: 0, one handle, or (*is_list set) the handle of its list.
MmHandle bd_slot_content(MmHandle owner, const MetaClassRecord* cls, uint16_t position, bool* is_list);
// Replaces a slot's content (the key indexes' sorted lists).
void bd_slot_put(MmHandle owner, const MetaClassRecord* cls, uint16_t position, MmHandle content,
                 bool is_list);
// 1 when the object's slot at the position holds a list.
uint16_t bd_obj_slot_is_list(MmHandle object, uint16_t position);

// Iterators over a slot, a class extent or a key index.
constexpr uint16_t BD_IT_SCAN = 0x01;
constexpr uint16_t BD_IT_SINGLE = 0x02;
constexpr uint16_t BD_IT_KEYED = 0x04;
constexpr uint16_t BD_IT_REVERSE = 0x08;
constexpr uint16_t BD_IT_OUTER = 0x10;
constexpr uint16_t BD_IT_YIELDED = 0x20;
constexpr uint16_t BD_IT_OPEN = 0x40;

struct BdIter {
  uint16_t flags = 0;
  BdObjectKey* out = nullptr;
  uint32_t content = 0;  // the single object, or the list
  ArrIter list;
};
// Flags with BD_IT_KEYED: owner is a key record; else with key null a class
// (its extent), with a key a link attribute of the object.
void bd_iter_open(BdIter* it, uint16_t flags, const BdValue* key, const void* owner, BdObjectKey* out);
uint16_t bd_iter_next(BdIter* it);  // 1 with the next object in out
void bd_iter_close(BdIter* it);

// The compare routine of CONN_1 (routine 50): 0 when both name one object, else 1.
int16_t cmp_conn_1(const void* a, const void* b);

// The routines of the value types by their registry numbers (the text routines
// and the store's compare of links), as the compiled tables name them; null for
// a number that is none of these. The program's routine registry starts from it.
ResRoutine bd_value_routine(uint16_t number);

// The undo log.
// Slot 34: forgets the undo log; objects deleted in it are freed and the
// previous values it kept are released.
void bd_log_clear();
// Empties the sub-log: its objects count as not re-indexed again.
void bd_sublog_clear();

// The store's lifetime (used by the base close and the undo log).
// Releases the blocks the object's values hold, its slot lists and the block.
void bd_obj_free(MmHandle object);
// The handlers the store installs on service slots 0 to 3.
void bd_store_install_services();

// Hooks of the change walk, which the store must tell when it changes the
// object the walk stands on: the new status (BD_ST_MASK: unchanged). The
// default does nothing.
using BdWalkTouchHook = void (*)(MmHandle object, uint16_t status);
extern BdWalkTouchHook bd_walk_touch_hook;
