/*
 * Reports what a transaction changed to the triggers registered on its classes and attributes.
 * bd_trigger_dispatch drives a walk whose state is in g_walk: it steps from object to object, then
 * through the changed attributes of each, filling the shared g_change, and deliver calls the
 * triggers whose masks fit. The same dispatcher walks the sub-log during a commit and the undo log
 * when subscribers are notified. Walk calls pair up: bd_changes_begin, then bd_changes_next until
 * it answers 0, then bd_changes_end, with the attribute calls nested inside each visit.
 */
#include "objectdb/trigger.h"

#include <cstring>

#include "foundation/arr.h"
#include "objectdb/base.h"
#include "objectdb/key.h"
#include "objectdb/module.h"
#include "objectdb/object_record.h"
#include "objectdb/prog.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"

// A trigger is one memory block:
//
//   part        size                    content
//   head        sizeof(TriggerHead)     flags, list counts, callback, output value
//   classes     class_count x 8         the watched classes
//   attributes  attr_count x 8          the watched attributes
//   path        path_count x 8          the links of the path
//   value       sizeof(BdValueRoom)     with BD_TRG_PATH_EQUALS: the value compared with
//   user data   data_size               with BD_TRG_USER_DATA, last so that it may be replaced
//
// A watcher block is an array of 6-byte entries {u16 mask, u32 trigger}, in
// registration order. A class record keeps its two watcher blocks in its run
// cell at offset 72, an attribute record in its cell at 98: the first-pass
// block in the low 32 bits, the second-pass block in the high ones.

namespace {

// A live trigger has nonzero flags, since bd_trigger_add sets a pass bit when none is given. Zero
// flags mean the trigger was removed while a dispatch still held its block locked.
struct TriggerHead {
  uint16_t flags;
  uint16_t class_count;
  uint16_t attr_count;
  uint16_t path_count;
  uint16_t data_size;
  uint16_t reserved;
  BdTriggerFn callback;
  BdValue* output;  // with BD_TRG_PATH_OUTPUT: receives the path's end
};

// Entries are packed without padding, so the handle at byte 2 is not aligned and is read and
// written with memcpy.
constexpr uint16_t kEntry = 6;
constexpr uint16_t kTriggersPerPage = 4096;
// Indexed by the status of the change; status 2 adds no event bit of its own.
constexpr uint16_t kObjectEvents[4] = {BD_TRG_CREATED, BD_TRG_DELETED, 0, BD_TRG_MODIFIED};

struct Layout {
  uint32_t classes, attrs, path, value, data, size;
};
// Absent parts take no room, so their offsets coincide. With H = sizeof(TriggerHead), two classes,
// one attribute, no path and 5 bytes of data give attrs at H+16, path, value and data all at H+24,
// and a size of H+29.
Layout layout_of(uint16_t flags, uint16_t nc, uint16_t na, uint16_t np, uint16_t nd) {
  Layout l{};
  l.classes = sizeof(TriggerHead);
  l.attrs = l.classes + nc * sizeof(void*);
  l.path = l.attrs + na * sizeof(void*);
  l.value = l.path + np * sizeof(void*);
  l.data = l.value + ((flags & BD_TRG_PATH_EQUALS) ? sizeof(BdValueRoom) : 0);
  l.size = l.data + nd;
  return l;
}
Layout layout_of(const TriggerHead* h) {
  return layout_of(h->flags, h->class_count, h->attr_count, h->path_count, h->data_size);
}

// The change walk.
struct Walk {
  bool open = false;
  bool attrs_open = false;
  MmHandle next = 0;     // the next object of the chain being walked
  MmHandle visited = 0;  // locked while visited
  BdObject* object = nullptr;
  uint16_t attr_index = 0;
  bool exhausted = false;
};
Walk g_walk;
// The one change record, refilled at every step. Callbacks get a pointer to it, so what they read
// there holds only until the walk moves on.
BdChange g_change;

// Triggers and their dispatch.
MmHandle g_triggers = 0;
// The watcher block being delivered and the offset of its running entry. They are global so that
// watcher_cut can correct the position when a callback removes a trigger.
MmHandle g_dispatch_block = 0;
uint32_t g_dispatch_offset = 0;
uint32_t g_passes = 0;        // dispatches begun
uint32_t g_running_pass = 0;  // the running one; 0 none
BdStepFn g_previous_notify = nullptr;

// A chain stops at 0 or at the BD_NOT_IN_LOG mark; neither may be locked as an object.
bool chained(MmHandle h) { return h != 0 && h != BD_NOT_IN_LOG; }

// After the header come the current values, the previous values and the state bytes. With an area
// size of 40 they start at 0, 40 and 80 past the header.
uint8_t* area(BdObject* o) { return reinterpret_cast<uint8_t*>(o) + BD_OBJ_HEADER; }
uint8_t* previous_area(BdObject* o) { return area(o) + o->cls->area_size(); }
uint8_t* states(BdObject* o) { return area(o) + 2 * o->cls->area_size(); }

uint64_t& watch_cell(const MetaClassRecord* c) {
  return const_cast<MetaClassRecord*>(c)->field[meta_field<META_T_CLASS, 72>()].number;
}
uint64_t& watch_cell(const MetaAttributeRecord* a) {
  return const_cast<MetaAttributeRecord*>(a)->field[meta_field<META_T_ATTRIBUTE, 98>()].number;
}
// Looks only at the first-pass bit of pass, so callers may leave other flags in it. A cell of
// 0x0000000700000005 holds block 5 for the first pass and block 7 for the second.
MmHandle watcher(uint64_t cell, uint16_t pass) {
  return static_cast<MmHandle>((pass & BD_TRG_FIRST_PASS) ? cell : cell >> 32);
}
void set_watcher(uint64_t& cell, uint16_t pass, MmHandle block) {
  if (pass & BD_TRG_FIRST_PASS)
    cell = (cell & 0xFFFFFFFF00000000ull) | block;
  else
    cell = (cell & 0xFFFFFFFFull) | uint64_t(block) << 32;
}

// Does nothing when no object is held, so the end of a visit, the end of the walk and an abandon
// may each call it.
void release_visited() {
  if (!g_walk.visited) return;
  mm_unlock(g_walk.visited, 1);
  g_walk.visited = 0;
  g_walk.object = nullptr;
}

// Reached through bd_walk_touch_hook. A touch on the object being visited restarts its attribute
// walk; during a commit the attributes already reported have lost their written mark, so only
// those marked again come back. A status equal to BD_ST_MASK leaves the reported status alone.
void walk_touched(MmHandle object, uint16_t status) {
  if (object != g_walk.visited || !g_walk.attrs_open) return;
  g_walk.attr_index = 0;
  if (status != BD_ST_MASK) g_change.status = status & BD_ST_MASK;
}

// Creates the block with the first watcher. New entries go at the end, so a trigger added to the
// block being delivered is still reached by the running loop.
void watcher_append(uint64_t& cell, uint16_t pass, uint16_t mask, MmHandle trigger) {
  MmHandle block = watcher(cell, pass);
  if (!block) {
    block = mm_alloc(1, 0);
    set_watcher(cell, pass, block);
  }
  uint8_t entry[kEntry];
  std::memcpy(entry, &mask, 2);
  std::memcpy(entry + 2, &trigger, 4);
  mm_splice(block, 1, mm_size(block), 0, entry, kEntry);
}

// Cuts one entry per call. A class listed twice has two entries, and bd_trigger_remove calls once
// per listing.
void watcher_cut(uint64_t& cell, uint16_t pass, MmHandle trigger) {
  MmHandle block = watcher(cell, pass);
  if (!block) return;
  uint32_t size = mm_size(block);
  for (uint32_t off = 0; off + kEntry <= size; off += kEntry) {
    MmHandle h;
    std::memcpy(&h, mm_deref_as<uint8_t>(block, 0) + off + 2, 4);
    if (h != trigger) continue;
    mm_splice(block, 1, off, kEntry, nullptr, 0);
    // Steps back so that the loop's increment lands on the entry that moved up. Cutting at 6 while
    // 6 runs gives 0, then 6 again; cutting at 0 while 0 runs wraps below zero and the increment
    // returns it to 0.
    if (block == g_dispatch_block && g_dispatch_offset >= off) g_dispatch_offset -= kEntry;
    return;
  }
}

// With a path, whether the changed object's path end passes (and, for an
// output, writes it); a one-shot program follows the links.
bool path_passes(const TriggerHead* h, const uint8_t* block) {
  Layout l = layout_of(h);
  auto* path = reinterpret_cast<const MetaAttributeRecord* const*>(block + l.path);
  // The caller has checked that path_count is not 0, so path[0] exists. Two links compile to a
  // join from the object into bd_tmp(0) and one from there into bd_tmp(1), which is then the end
  // compared or copied out. With both path flags set, the comparison is what runs.
  bd_prog_begin(nullptr);
  bd_op(bd_join, static_cast<const BdValue*>(&g_change.object), path[0], bd_tmp(0));
  bd_op(bd_outer);
  for (uint16_t i = 1; i < h->path_count; ++i) {
    bd_op(bd_join, bd_tmp(i - 1), path[i], bd_tmp(i));
    bd_op(bd_outer);
  }
  BdTagged end = bd_tmp(static_cast<uint16_t>(h->path_count - 1));
  if (h->flags & BD_TRG_PATH_EQUALS)
    bd_op(bd_eq, end, reinterpret_cast<const BdValue*>(block + l.value));
  else
    bd_op(bd_dupl, static_cast<const BdValue*>(h->output), end);
  return bd_prog_end_first() != 0;
}

void deliver(MmHandle block, uint16_t event, const MetaAttributeRecord* attr) {
  g_dispatch_block = block;
  for (g_dispatch_offset = 0; g_dispatch_offset + kEntry <= mm_size(block); g_dispatch_offset += kEntry) {
    uint16_t mask;
    MmHandle trigger;
    // Fetched again on each turn, as is the size, because a callback may have added or cut entries
    // in this block.
    const uint8_t* entry = mm_deref_as<uint8_t>(block, 0) + g_dispatch_offset;
    std::memcpy(&mask, entry, 2);
    std::memcpy(&trigger, entry + 2, 4);
    // The mask must hold every bit of the event, the pass and loading bits included; one missing
    // bit skips the trigger.
    if ((mask & event) != event) continue;
    // The lock keeps head and bytes valid during the callback, and its count tells
    // bd_trigger_remove that the trigger is running.
    auto* bytes = static_cast<uint8_t*>(*mm_lock(trigger, 0));
    auto* head = reinterpret_cast<TriggerHead*>(bytes);
    ErrCode code = 0;
    if (head->flags) {
      // An error is held back until the trigger is unlocked and the dispatch position cleared,
      // then raised again below.
      code = err_catch([&] {
        if (head->path_count && !path_passes(head, bytes)) return;
        BdTriggerEvent e{trigger,
                         &g_change,
                         g_change.status,
                         attr ? attr->owner_class() : g_change.cls,
                         attr,
                         attr ? g_change.pair_ref : nullptr,
                         event,
                         (head->flags & BD_TRG_USER_DATA) ? bytes + layout_of(head).data : nullptr};
        head->callback(&e);
      });
    }
    // Read before the unlock, while head still points into a locked block.
    bool removed = head->flags == 0;
    mm_unlock(trigger, 0);
    // A trigger removed from within its own callback goes now.
    if (removed && mm_lock_count(trigger) == 0) mm_release(trigger, 1);
    if (code) {
      g_dispatch_block = 0;
      g_dispatch_offset = 0;
      err_raise(code);
    }
  }
  g_dispatch_block = 0;
  g_dispatch_offset = 0;
}

// A link held in slots on both sides reports a change through its slot log,
// with the same rules as a stored attribute's state byte: during the commit
// only when written since the last visit, a rewritten one with its
// comparison recomputed and kind 2; outside it only when changed.
bool slot_link_next(const MetaAttributeRecord* a) {
  MmHandle h = g_walk.visited;
  uint8_t* s = bd_slot_log_state(h, a->offset());
  if (!s) return false;
  int16_t kind = static_cast<int16_t>(((*s & BD_STATE_CMP) >> 2) - 1);
  if (bd_in_commit) {
    if (!(*s & BD_STATE_WRITTEN)) return false;
    *s &= static_cast<uint8_t>(~BD_STATE_WRITTEN);
    if (*s & BD_STATE_REWRITTEN) {
      int16_t cmp = bd_slot_log_compare(h, a->offset());
      // Looked up again after the comparison, so that the write does not go through a pointer
      // taken before that call.
      s = bd_slot_log_state(h, a->offset());
      *s = static_cast<uint8_t>((*s & ~BD_STATE_CMP) | ((cmp + 1) << 2));
      kind = 2;
    }
  } else if (kind == 0) {
    return false;
  }
  g_change.attribute = a;
  bd_slot_log_pair(h, a, kind, &g_change.pair);
  return true;
}

}  // namespace

// During a commit the whole sub-log chain is taken and its head emptied, so that changes made by
// triggers gather on a new chain. Outside a commit the undo log is walked and stays as it is.
BdChange* bd_changes_begin() {
  g_walk.open = true;
  g_walk.exhausted = false;
  if (bd_in_commit) {
    g_walk.next = bd_work.sub_head;
    bd_work.sub_head = 0;
  } else {
    g_walk.next = bd_work.undo_head;
  }
  // Counting from 0 gives 1, the mode in which the walk re-indexes each visited object and empties
  // the sub-log at its end. An undo or redo has already re-indexed in bd_log_swap and sets 1
  // beforehand, so its walk counts to 2 and does neither.
  if (bd_work.depth == 0 && !bd_in_commit && !bd_loading) ++bd_context().walk_mode;
  return &g_change;
}

// First finishes the object of the previous call, which stayed locked during its visit, then finds
// the next one to report.
uint16_t bd_changes_next() {
  if (g_walk.visited) {
    if (bd_context().walk_mode == 1) bd_key_index_update(g_walk.visited, true);
    if (bd_in_commit) g_walk.object->sub_next = BD_NOT_IN_LOG;
    release_visited();
  }
  for (;;) {
    if (!chained(g_walk.next)) {
      // Changes made by triggers during this walk are picked up here, so a commit pass ends only
      // when no new ones are waiting. An object changed again may be visited again.
      if (bd_in_commit && bd_work.sub_head) {
        g_walk.next = bd_work.sub_head;
        bd_work.sub_head = 0;
        continue;
      }
      g_walk.exhausted = true;
      bd_key_pending_settle();
      return 0;
    }
    MmHandle h = g_walk.next;
    auto* o = static_cast<BdObject*>(*mm_lock(h, 0));
    // Read before the visit, because the link is overwritten when the object leaves the sub-log.
    g_walk.next = bd_in_commit ? o->sub_next : o->undo_next;
    uint16_t status = o->status & BD_ST_MASK;
    if (status == BD_ST_ADDED_EARLIER_DELETED) {
      // Reported once as deleted; it stays a deleted object for the log.
      o->status = BD_ST_ADDED_DELETED;
      status = BD_ST_DELETED;
    } else if (status >= BD_ST_UNTOUCHED - 1) {
      // A skipped object leaves the sub-log just as a visited one does.
      if (bd_in_commit) o->sub_next = BD_NOT_IN_LOG;
      mm_unlock(h, 1);
      continue;
    }
    g_walk.visited = h;
    g_walk.object = o;
    bd_key_set(&g_change.object, h);
    g_change.cls = o->cls;
    g_change.status = status;
    g_change.attribute = nullptr;
    return 1;
  }
}

void bd_changes_end() {
  bd_key_pending_settle();
  g_walk.open = false;
  g_walk.attrs_open = false;
  release_visited();
  if (bd_context().walk_mode == 1) bd_sublog_clear();
  // A commit walk must run to its end: bd_changes_begin took the chain off the sub-log, so the
  // objects not yet visited would go unreported. The check comes last, after the visited object is
  // unlocked.
  if (bd_in_commit && !g_walk.exhausted) err_raise(BD_ERR_INVALID);
}

void bd_change_attrs_begin() {
  g_walk.attrs_open = true;
  g_walk.attr_index = 0;
}

uint16_t bd_change_attrs_next() {
  BdObject* o = g_walk.object;
  MetaList<MetaAttributeRecord> attrs = o->cls->attributes();
  while (g_walk.attr_index < attrs.size()) {
    // The index moves on before the attribute is reported, so a reset to 0 by walk_touched during
    // the callback is kept for the next call.
    const MetaAttributeRecord* a = attrs[g_walk.attr_index++];
    if (bd_attr_in_slot(a)) {
      if (slot_link_next(a)) return 1;
      continue;
    }
    if (!bd_attr_stored(a)) continue;
    uint8_t& s = states(o)[bd_attr_state_index(a)];
    // The state byte keeps the comparison plus one, from bit 2 up: 0 reads as -1, 4 as 0
    // (unchanged) and 8 as 1.
    int16_t kind = static_cast<int16_t>(((s & BD_STATE_CMP) >> 2) - 1);
    uint16_t width = a->type()->width();
    uint8_t* current = area(o) + a->offset();
    uint8_t* previous = previous_area(o) + a->offset();
    if (bd_in_commit) {
      if (!(s & BD_STATE_WRITTEN)) continue;
      // Cleared before the change is reported, so that a write made by a callback marks the
      // attribute afresh.
      s &= static_cast<uint8_t>(~BD_STATE_WRITTEN);
      if (s & BD_STATE_REWRITTEN) {
        int16_t cmp = bd_type_compare(a->type(), s & BD_STATE_NULL, (s & BD_STATE_PREV_NULL) ? 1 : 0,
                                      current, previous);
        s = static_cast<uint8_t>((s & ~BD_STATE_CMP) | ((cmp + 1) << 2));
        // A rewritten attribute is reported as kind 2 whatever the new comparison says, even when
        // the value is back to the previous one.
        kind = 2;
      }
    } else if (kind == 0) {
      continue;
    }
    g_change.attribute = a;
    BdValue& p = g_change.pair;
    p.change = static_cast<uint16_t>(kind);
    p.type = a->type()->code();
    p.null = s & BD_STATE_NULL;
    p.prev_null = (s & BD_STATE_PREV_NULL) ? 1 : 0;
    // The two values lie back to back: for a width of 4, the current one in bytes 0 to 3 and the
    // previous one in bytes 4 to 7.
    std::memcpy(p.payload(), current, width);
    std::memcpy(p.payload() + width, previous, width);
    return 1;
  }
  return 0;
}

void bd_change_attrs_end() { g_walk.attrs_open = false; }

uint16_t bd_change_attr_read(const MetaAttributeRecord* attr, BdValue* out) {
  return bd_obj_attr_read_pair(&g_change.object, attr, out);
}

// Called during a walk, keeps it from re-indexing further objects and from emptying the sub-log at
// its end; the next walk outside a commit can then count to 1 again.
void bd_changes_keep() { bd_context().walk_mode = 0; }

void bd_changes_release() { release_visited(); }

// Drops a walk at any point. Unlike bd_changes_end, it does not raise when a commit walk is cut
// short.
void bd_changes_abandon() {
  bd_key_pending_flush_all();
  release_visited();
  g_walk.open = false;
  g_walk.attrs_open = false;
}

MmHandle bd_trigger_add(uint16_t flags, BdTriggerFn callback, const BdTriggerLists& lists) {
  // A trigger is registered for one pass only: the first when its bit is set, otherwise the
  // second.
  if (!(flags & BD_TRG_FIRST_PASS)) flags |= BD_TRG_SECOND_PASS;
  uint16_t nc = (flags & BD_TRG_CLASS_LIST) ? lists.class_count : 0;
  uint16_t na = (flags & BD_TRG_ATTR_LIST) ? lists.attr_count : 0;
  uint16_t np = (flags & (BD_TRG_PATH_EQUALS | BD_TRG_PATH_OUTPUT)) ? lists.path_count : 0;
  uint16_t nd = (flags & BD_TRG_USER_DATA) ? lists.data_size : 0;
  // An empty path loses its flags, so no room is laid out for a value and path_passes never runs
  // without a first link.
  if (np == 0) flags &= static_cast<uint16_t>(~(BD_TRG_PATH_EQUALS | BD_TRG_PATH_OUTPUT));
  Layout l = layout_of(flags, nc, na, np, nd);
  MmHandle h = mm_alloc(1, l.size);
  auto* bytes = mm_deref_as<uint8_t>(h, 1);
  TriggerHead head{flags, nc, na, np, nd, 0, callback,
                   (flags & BD_TRG_PATH_OUTPUT) ? lists.path_value : nullptr};
  std::memcpy(bytes, &head, sizeof head);
  if (nc) std::memcpy(bytes + l.classes, lists.classes, nc * sizeof(void*));
  if (na) std::memcpy(bytes + l.attrs, lists.attributes, na * sizeof(void*));
  if (np) std::memcpy(bytes + l.path, lists.path, np * sizeof(void*));
  if (flags & BD_TRG_PATH_EQUALS) {
    std::memset(bytes + l.value, 0, sizeof(BdValueRoom));
    bd_op(bd_dupl, reinterpret_cast<const BdValue*>(bytes + l.value), static_cast<const BdValue*>(lists.path_value));
  }
  // The address is fetched again, because the copy of the path value ran database code since bytes
  // was taken.
  if (nd) std::memcpy(mm_deref_as<uint8_t>(h, 1) + l.data, lists.data, nd);
  uint16_t pass = flags & BD_TRG_FIRST_PASS;
  // The lists are stored whenever given, but a trigger is attached only under its ON flags. The
  // entry's mask is the full flag word, which deliver tests.
  if (flags & BD_TRG_ON_CLASSES)
    for (uint16_t i = 0; i < nc; ++i) watcher_append(watch_cell(lists.classes[i]), pass, flags, h);
  if (flags & BD_TRG_ON_ATTRIBUTES)
    for (uint16_t i = 0; i < na; ++i) watcher_append(watch_cell(lists.attributes[i]), pass, flags, h);
  arr_insert(g_triggers, ARR_END, &h, 1);
  return h;
}

void bd_trigger_remove(MmHandle trigger) {
  auto* bytes = static_cast<uint8_t*>(*mm_lock(trigger, 0));
  auto* head = reinterpret_cast<TriggerHead*>(bytes);
  Layout l = layout_of(head);
  uint16_t pass = head->flags & BD_TRG_FIRST_PASS;
  if (head->flags & BD_TRG_ON_CLASSES)
    for (uint16_t i = 0; i < head->class_count; ++i)
      watcher_cut(watch_cell(reinterpret_cast<const MetaClassRecord* const*>(bytes + l.classes)[i]), pass, trigger);
  if (head->flags & BD_TRG_ON_ATTRIBUTES)
    for (uint16_t i = 0; i < head->attr_count; ++i)
      watcher_cut(watch_cell(reinterpret_cast<const MetaAttributeRecord* const*>(bytes + l.attrs)[i]), pass,
                  trigger);
  // This function holds one lock itself, so a higher count means that deliver is running the
  // trigger. The block is then only marked with zero flags, and deliver releases it after the
  // callback.
  bool dispatching = mm_lock_count(trigger) > 1;
  if (dispatching) head->flags = 0;
  mm_unlock(trigger, 1);
  if (!dispatching) mm_release(trigger, 1);
  arr_remove_value(g_triggers, &trigger);
}

void bd_trigger_add_data(MmHandle trigger, uint16_t what, uint16_t size, const void* data) {
  if (what != BD_TRG_PATH_OUTPUT) return;
  auto* head = mm_deref_as<TriggerHead>(trigger, 1);
  Layout l = layout_of(head);
  mm_resize(trigger, l.data + size, 0);
  // The resize may move the block. The layout stays good, since the data offset depends neither on
  // the data size nor on the user-data flag.
  head = mm_deref_as<TriggerHead>(trigger, 1);
  head->data_size = size;
  head->flags |= BD_TRG_USER_DATA;
  std::memcpy(reinterpret_cast<uint8_t*>(head) + l.data, data, size);
}

// 0 outside a dispatch. A dispatch nested in pass 3 may be pass 4, and 3 is answered again once it
// ends.
uint32_t bd_trigger_pass() { return g_running_pass; }

void bd_trigger_dispatch() {
  // Restored on every way out, a nested dispatch included.
  struct Running {
    uint32_t outer = g_running_pass;
    Running() { g_running_pass = ++g_passes; }
    ~Running() { g_running_pass = outer; }
  } running;
  uint16_t pass = bd_in_commit ? BD_TRG_FIRST_PASS : BD_TRG_SECOND_PASS;
  // Since deliver wants every event bit in the mask, only triggers that carry the loading flag run
  // while a base is loaded.
  if (bd_loading) pass |= BD_TRG_LOADING;
  bd_changes_begin();
  while (bd_changes_next()) {
    // Taken once per object: walk_touched may change the status in g_change during the attribute
    // walk, but the event bits keep following this value.
    uint16_t status = g_change.status;
    if (MmHandle block = watcher(watch_cell(g_change.cls), pass))
      deliver(block, static_cast<uint16_t>(BD_EVENT_OBJECT | kObjectEvents[status] | pass), nullptr);
    bd_change_attrs_begin();
    while (bd_change_attrs_next()) {
      MmHandle block = watcher(watch_cell(g_change.attribute), pass);
      if (!block) continue;
      uint16_t event = BD_EVENT_ATTRIBUTE | BD_TRG_ATTRIBUTE | pass;
      if (status == BD_CHANGE_CREATED) event |= BD_TRG_OF_CREATED;
      if (status == BD_CHANGE_DELETED) event |= BD_TRG_OF_DELETED;
      deliver(block, event, g_change.attribute);
    }
    bd_change_attrs_end();
  }
  bd_changes_end();
  // The displaced notification handler runs after this walk, and only outside a commit, where the
  // dispatcher was called as the service and not through bd_trigger_pass_hook.
  if (!bd_in_commit && g_previous_notify) g_previous_notify();
}

void bd_trigger_module_init() {
  arr_create(&g_triggers, 0, sizeof(MmHandle), kTriggersPerPage, 0);
  bd_module_init();
  g_change.pair_ref = &g_change.pair;
  g_walk = Walk{};
  // One dispatcher serves both passes: the commit loop calls it through this hook, the
  // notification through the service below. It tells them apart by bd_in_commit.
  bd_trigger_pass_hook = bd_trigger_dispatch;
  bd_hook_install<BD_SVC_NOTIFY>(bd_trigger_dispatch, &g_previous_notify);
  bd_walk_touch_hook = walk_touched;
}

void bd_trigger_module_term() {
  bd_module_term();
  bd_trigger_pass_hook = nullptr;
  g_previous_notify = nullptr;
  if (g_triggers) arr_destroy(g_triggers);
  g_triggers = 0;
}
