#include "objectdb/trans.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/arr.h"
#include "objectdb/base.h"
#include "objectdb/integrity.h"
#include "objectdb/key.h"
#include "objectdb/object_record.h"
#include "objectdb/service.h"
#include "objectdb/trigger.h"

uint16_t bd_in_commit = 0;
uint16_t bd_loading = 0;
uint16_t bd_log_mode = BD_LOG_NORMAL;
void (*bd_trigger_pass_hook)() = nullptr;
void (*bd_commit_cycle_hook)() = nullptr;
void (*bd_deferred_action)(uint32_t) = nullptr;
uint32_t bd_deferred_arg = 0;
uint32_t bd_log_swaps = 0;

namespace {

// One open level of a transaction: the base, and the depth before its begin.
// Its record runs when an error leaves the level unhandled.
struct Level {
  std::optional<ErrCleanup> record;
  MmHandle base;
  uint16_t depth;
};
std::vector<std::unique_ptr<Level>> g_levels;  // in begin order
uint16_t g_notifying = 0;                      // subscribers are walking the log

void drop_level(Level* level) {
  for (size_t i = g_levels.size(); i-- > 0;) {
    if (g_levels[i].get() != level) continue;
    g_levels.erase(g_levels.begin() + static_cast<ptrdiff_t>(i));
    return;
  }
}

// Runs f with the level's base current.
template <class F>
void on_base(MmHandle base, F&& f) {
  MmHandle was = bd_base_current();
  if (base != was) bd_base_select(base);
  f();
  if (was && base != was) bd_base_select(was);
}

void level_left(void* arg) {
  auto* level = static_cast<Level*>(arg);
  MmHandle base = level->base;
  uint16_t depth = level->depth;
  drop_level(level);
  err_catch([&] {
    on_base(base, [&] {
      if (depth == 0)
        bd_trans_reset();
      else
        bd_work.depth = depth;
    });
  });
}

// Forgets the open levels of the current base without running them.
void drop_levels_of_current() {
  MmHandle base = bd_base_current();
  for (size_t i = g_levels.size(); i-- > 0;)
    if (g_levels[i]->base == base) g_levels.erase(g_levels.begin() + static_cast<ptrdiff_t>(i));
}

bool has_violations() { return bd_violation_count() != 0; }

// Calls the notification with the log protected from new transactions.
void notify() {
  g_notifying = 1;
  ErrCode code = err_catch([] { bd_service<BD_SVC_NOTIFY>(); });
  g_notifying = 0;
  if (code) err_raise(code);
}

void commit() {
  for (;;) {
    bd_in_commit = 1;
    while (bd_work.sub_head) {
      if (bd_trigger_pass_hook)
        bd_trigger_pass_hook();
      else
        bd_sublog_clear();
      if (bd_commit_cycle_hook) bd_commit_cycle_hook();
    }
    bd_in_commit = 0;
    bd_context().walk_mode = 0;
    bd_service<BD_SVC_COMMIT_CHECKS>();
    void (*action)(uint32_t) = bd_deferred_action;
    uint32_t arg = bd_deferred_arg;
    bd_deferred_action = nullptr;
    bd_deferred_arg = 0;
    if (!has_violations() || !action) break;
    bd_log_swap(1);
    bd_log_swap(0);
    ++bd_work.depth;
    action(arg);
    --bd_work.depth;
    bd_context().walk_mode = 0;
  }
  if (bd_loading) bd_key_index_rebuild();
  if (has_violations()) err_raise(BD_ERR_VIOLATIONS);
  notify();
  bd_work.redo_count = 0;
  ++bd_work.step_count;
  bd_context().walk_mode = 0;
  bd_loading = 0;
}

// Swaps the null flags and, unless the attribute is a component whose
// compound carries its payload, the payloads of a changed attribute.
void swap_attribute(const LockedObject& o, const MetaAttributeRecord* a) {
  uint8_t& s = o.state(a);
  uint8_t nulls = s & (BD_STATE_NULL | BD_STATE_PREV_NULL);
  if (nulls == (BD_STATE_NULL | BD_STATE_PREV_NULL)) return;
  if (!a->composite()) {
    uint8_t tmp[BD_WIDEST];
    uint16_t w = a->type()->width();
    std::memcpy(tmp, o.value(a), w);
    std::memcpy(o.value(a), o.previous(a), w);
    std::memcpy(o.previous(a), tmp, w);
  }
  uint8_t swapped = static_cast<uint8_t>(((nulls & BD_STATE_NULL) << 1) | ((nulls & BD_STATE_PREV_NULL) >> 1));
  s = static_cast<uint8_t>((s & ~(BD_STATE_NULL | BD_STATE_PREV_NULL)) | swapped);
}

// The objects that leave their class extents and the lists of the targets
// of their links during one swap of the log leave after the walk (nothing
// reads those lists while the log is swapped); a redo puts the objects it
// revives at a list's end in the order the next undo takes them out from
// the front.
void swap_object(MmHandle h, BdSlotLeavers& leavers) {
  LockedObject o(h);
  const MetaClassRecord* cls = o.cls();
  uint16_t status = o->status & BD_ST_MASK;
  uint16_t deleting = o->status & BD_ST_DELETING;
  if (status == BD_ST_ADDED) {
    o->status = BD_ST_DELETED | deleting;
    leavers.add(0, cls, 0, h);
  } else if (status == BD_ST_DELETED) {
    o->status = BD_ST_ADDED | deleting;
    bd_slot_insert(0, cls, 0, h);
  }
  MetaList<MetaAttributeRecord> attrs = cls->attributes();
  for (uint16_t i = 0; i < attrs.size(); ++i) {
    const MetaAttributeRecord* a = attrs[i];
    if (!bd_attr_stored(a) || (o.state(a) & BD_STATE_CMP) == BD_STATE_UNCHANGED) continue;
    MmHandle before = (o.state(a) & BD_STATE_NULL) ? 0 : bd_load_handle(o.value(a));
    swap_attribute(o, a);
    if ((bd_attr_layout(a) & BD_LAYOUT_LINK) && a->key_attribute()) {
      MmHandle after = (o.state(a) & BD_STATE_NULL) ? 0 : bd_load_handle(o.value(a));
      bd_link_maintain(h, a, before, after, &leavers);
    }
  }
  // Its logged slots are put back whole: what left them first is gone.
  leavers.leave_owner(h);
  bd_slot_log_swap(h);
}

MmHandle undo_next(MmHandle h) { return LockedObject(h)->undo_next; }
bool chained(MmHandle h) { return h != 0 && h != BD_NOT_IN_LOG; }

}  // namespace

uint16_t bd_trans_depth() { return bd_work.depth; }

void bd_trans_begin() {
  if (bd_work.depth == 0 && !bd_in_commit) {
    if (g_notifying) err_raise(BD_ERR_WRITE_IN_NOTIFY);
    bd_service<BD_SVC_LOG_CLEAR>();
    bd_log_mode = BD_LOG_NORMAL;
    bd_violations_free();
    bd_service<BD_SVC_TRANS_BEGIN>();
  }
  auto level = std::make_unique<Level>();
  level->base = bd_base_current();
  level->depth = bd_work.depth;
  Level* l = level.get();
  g_levels.push_back(std::move(level));
  l->record.emplace(level_left, l);
  err_link_marked(*l->record);
  ++bd_work.depth;
}

void bd_trans_end() {
  if (bd_work.depth == 0) err_raise(BD_ERR_INVALID);
  --bd_work.depth;
  MmHandle base = bd_base_current();
  for (size_t i = g_levels.size(); i-- > 0;) {
    if (g_levels[i]->base != base) continue;
    g_levels.erase(g_levels.begin() + static_cast<ptrdiff_t>(i));
    break;
  }
  if (bd_work.depth != 0 || bd_in_commit) return;
  ErrCode code = err_catch(commit);
  if (code) {
    err_catch(bd_trans_reset);
    err_raise(code);
  }
}

void bd_trans_reset() {
  drop_levels_of_current();
  bd_work.depth = 0;
  bd_log_swap(1);
  bd_changes_abandon();
  bd_in_commit = 0;
  bd_context().walk_mode = 0;
  bd_loading = 0;
  bd_log_clear();
}

uint16_t bd_can_undo() { return bd_work.redo_count < bd_work.undo_limit && bd_work.undo_head != 0; }
uint16_t bd_can_redo() { return bd_work.redo_count != 0; }
uint16_t bd_log_is_empty() { return bd_work.undo_head == 0; }

namespace {

void step(uint16_t mode, int32_t redo_delta, int32_t step_delta) {
  bd_log_mode = mode;
  ErrCode code = err_catch([] {
    bd_log_swap(1);
    bd_context().walk_mode = 1;
    notify();
  });
  bd_context().walk_mode = 0;
  bd_log_mode = BD_LOG_NORMAL;
  if (code) err_raise(code);
  bd_work.redo_count = static_cast<uint32_t>(int64_t(bd_work.redo_count) + redo_delta);
  bd_work.step_count = static_cast<uint32_t>(int64_t(bd_work.step_count) + step_delta);
}

}  // namespace

void bd_undo_step() { step(BD_LOG_UNDO, 1, -1); }
void bd_redo_step() { step(BD_LOG_REDO, -1, 1); }

void bd_log_swap(uint16_t index) {
  ++bd_log_swaps;
  // Insertions still waiting go in while the objects hold the values that
  // placed them.
  bd_key_pending_flush_all();
  bd_changes_release();
  BdSlotLeavers leavers;
  ErrCode swapped = err_catch([&] {
    for (MmHandle h = bd_work.undo_head; chained(h); h = undo_next(h)) swap_object(h, leavers);
  });
  // The objects already swapped leave their extents and lists even when the
  // walk stopped, so that each extent holds exactly the live objects.
  ErrCode left = err_catch([&] { leavers.leave(); });
  if (swapped) err_raise(swapped);
  if (left) err_raise(left);
  if (index) {
    // Long lists take their objects in and out in one pass at the end.
    ErrCode code = err_catch([] {
      for (MmHandle h = bd_work.undo_head; chained(h); h = undo_next(h))
        if (LockedObject(h)->index_state & BD_OBJ_INDEXED) bd_key_index_update(h, true);
    });
    bd_key_pending_flush_all();
    if (code) err_raise(code);
  }
  bd_sublog_clear();
}

void bd_trans_install_services() {
  bd_hook_install<BD_SVC_UNDO>(bd_undo_step, nullptr);
  bd_hook_install<BD_SVC_REDO>(bd_redo_step, nullptr);
  bd_hook_install<BD_SVC_RESET>(bd_trans_reset, nullptr);
}
