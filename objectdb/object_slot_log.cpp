// The slot log: how a transaction logs a link that lives in slots on both
// sides, with no stored side whose state byte and previous value could carry
// it (a one-to-one link held in two slots, a one-to-many link whose to-one
// side is slot-kept, a many-to-many link).
//
// A stored link is logged as any stored attribute: its state byte and its
// previous value, which the swap exchanges, the inverse slot following
// through the link maintenance. A slot-only link has neither, so each object
// whose slot of such a link changes keeps, per slot, what the previous-value
// area keeps for a stored attribute: the slot's content from before the
// transaction, taken at the slot's first change, and a state byte with the
// same bits. Both objects of every change join the logs as modified (status
// 3), so the swap restores each side from its own entry and no maintenance
// is needed; the change walk reports the slot as a changed attribute of each.
//
// The log of one object is a block of 8-byte entries, one per changed slot,
// in order of first change; the object's header names it (slot_log, 0 none):
//
// | offset | size | meaning                                                      |
// |--------|------|--------------------------------------------------------------|
// | 0      | u16  | position of the slot in the object record                    |
// | 2      | u8   | state: BD_STATE_CMP, BD_STATE_WRITTEN, BD_STATE_REWRITTEN as  |
// |        |      | for a stored attribute (the null flags are not kept: a slot  |
// |        |      | is null when it holds nothing, now or before)                |
// | 3      | u8   | 1: the content before is a list                              |
// | 4      | u32  | the content before: 0, one object handle, or the handle of a |
// |        |      | list of handles (the entry's own copy, freed with the entry) |
//
// Comparison bits: a change of a slot always changes its content, so its
// first change sets 10 (changed); a later change sets BD_STATE_REWRITTEN and
// the commit-time walk recomputes the bits from the contents, as it does for
// a stored attribute written more than once. A deletion gives the slots it
// empties 11 (removed by a deletion). The swap exchanges the content and the
// slot's list bit with the entry's and leaves the state bits alone.
#include "objectdb/object.h"
#include "objectdb/object_record.h"

namespace {

constexpr uint16_t kSpace = 1;
constexpr uint8_t kChanged = 0x08;   // comparison bits 10
constexpr uint8_t kDeletion = 0x0C;  // comparison bits 11

struct Entry {
  uint16_t position;
  uint8_t state;
  uint8_t list;
  MmHandle before;
};
static_assert(sizeof(Entry) == 8);

MmHandle log_of(MmHandle object) { return LockedObject(object)->slot_log; }

uint32_t entry_count(MmHandle log) { return log ? mm_size(log) / sizeof(Entry) : 0; }

Entry* entries(MmHandle log) { return mm_deref_as<Entry>(log, 1); }

// The index of the slot's entry, or the count when it has none.
uint32_t find(MmHandle log, uint16_t position) {
  uint32_t n = entry_count(log);
  for (uint32_t i = 0; i < n; ++i)
    if (entries(log)[i].position == position) return i;
  return n;
}

// The first handle of a content: the handle itself, or a list's first element.
MmHandle first_of(MmHandle content, bool is_list) {
  if (content && is_list) {
    if (!arr_count(content)) return 0;
    arr_get(content, 0, &content, 1);
  }
  return content;
}

uint32_t count_of(MmHandle content, bool is_list) { return !content ? 0 : is_list ? arr_count(content) : 1; }

MmHandle member(MmHandle content, bool is_list, uint32_t i) {
  if (is_list) arr_get(content, i, &content, 1);
  return content;
}

}  // namespace

void bd_slot_log_note(MmHandle object, uint16_t position) {
  if (bd_walk_touch_hook) bd_walk_touch_hook(object, BD_ST_MASK);
  {
    LockedObject o(object);
    if (bd_obj_chain(o)) o->status = static_cast<uint16_t>((o->status & BD_ST_DELETING) | BD_ST_MODIFIED);
  }
  MmHandle log = log_of(object);
  uint32_t i = find(log, position);
  if (i < entry_count(log)) {
    Entry& e = entries(log)[i];
    e.state |= BD_STATE_WRITTEN | BD_STATE_REWRITTEN;
    return;
  }
  bool is_list = false;
  MmHandle content = bd_slot_content(object, LockedObject(object).cls(), position, &is_list);
  Entry e{position, static_cast<uint8_t>(kChanged | BD_STATE_WRITTEN), 0, content};
  if (content && is_list) {
    arr_clone(&e.before, content);
    e.list = 1;
  }
  ErrCode code = err_catch([&] {
    if (!log) {
      log = mm_alloc(kSpace, 0);
      LockedObject(object)->slot_log = log;
    }
    mm_splice(log, 1, mm_size(log), 0, &e, sizeof e);
  });
  if (code) {
    if (e.list) arr_destroy(e.before);
    err_raise(code);
  }
}

uint16_t bd_slot_log_count(MmHandle object) { return static_cast<uint16_t>(entry_count(log_of(object))); }

void bd_slot_log_mark_deleted(MmHandle object, uint16_t from) {
  MmHandle log = log_of(object);
  for (uint32_t i = from; i < entry_count(log); ++i) entries(log)[i].state |= kDeletion;
}

uint8_t* bd_slot_log_state(MmHandle object, uint16_t position) {
  MmHandle log = log_of(object);
  uint32_t i = find(log, position);
  return i < entry_count(log) ? &entries(log)[i].state : nullptr;
}

int16_t bd_slot_log_compare(MmHandle object, uint16_t position) {
  MmHandle log = log_of(object);
  uint32_t i = find(log, position);
  if (i == entry_count(log)) return 0;
  Entry e = entries(log)[i];
  bool now_list = false;
  MmHandle now = bd_slot_content(object, LockedObject(object).cls(), position, &now_list);
  uint32_t n = count_of(now, now_list);
  if (n != count_of(e.before, e.list)) return 1;
  for (uint32_t k = 0; k < n; ++k)
    if (member(now, now_list, k) != member(e.before, e.list, k)) return 1;
  return 0;
}

void bd_slot_log_pair(MmHandle object, const MetaAttributeRecord* attr, int16_t kind, BdValue* pair) {
  bool now_list = false;
  MmHandle now = first_of(bd_slot_content(object, LockedObject(object).cls(), attr->offset(), &now_list), now_list);
  MmHandle before = now;
  if (kind) {
    MmHandle log = log_of(object);
    uint32_t i = find(log, attr->offset());
    if (i < entry_count(log)) {
      Entry e = entries(log)[i];
      before = first_of(e.before, e.list);
    }
  }
  pair->type = attr->type()->code();
  pair->change = static_cast<uint16_t>(kind);
  pair->null = now ? 0 : 1;
  pair->prev_null = before ? 0 : 1;
  bd_store_handle(pair->payload(), now);
  bd_store_handle(bd_value_previous(pair), before);
}

int16_t bd_slot_log_kind(MmHandle object, uint16_t position) {
  const uint8_t* s = bd_slot_log_state(object, position);
  if (!s) return 0;
  if (*s & BD_STATE_REWRITTEN) return 2;
  return static_cast<int16_t>(((*s & BD_STATE_CMP) >> 2) - 1);
}

std::vector<MmHandle> bd_slot_log_before(MmHandle object, uint16_t position) {
  MmHandle log = log_of(object);
  uint32_t i = find(log, position);
  if (i == entry_count(log)) return {};
  Entry e = entries(log)[i];
  std::vector<MmHandle> out(count_of(e.before, e.list));
  for (uint32_t k = 0; k < out.size(); ++k) out[k] = member(e.before, e.list, k);
  return out;
}

void bd_slot_log_swap(MmHandle object) {
  MmHandle log = log_of(object);
  const MetaClassRecord* cls = LockedObject(object).cls();
  for (uint32_t i = 0; i < entry_count(log); ++i) {
    Entry e = entries(log)[i];
    bool is_list = false;
    MmHandle now = bd_slot_content(object, cls, e.position, &is_list);
    bd_slot_put(object, cls, e.position, e.before, e.list != 0);
    Entry& kept = entries(log)[i];
    kept.before = now;
    kept.list = is_list ? 1 : 0;
  }
}

void bd_slot_log_forget(MmHandle object) {
  // Read in place: both callers hold the object locked, or lock it next,
  // which leaves it just as a lock of its own here would.
  MmHandle log = mm_deref_as<BdObject>(object, 1)->slot_log;
  if (!log) return;
  for (uint32_t i = 0; i < entry_count(log); ++i) {
    Entry e = entries(log)[i];
    if (e.list) arr_destroy(e.before);
  }
  mm_release(log, 0);
  LockedObject(object)->slot_log = 0;
}
