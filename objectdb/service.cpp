#include "objectdb/service.h"

#include <array>
#include <utility>

#include "foundation/arr.h"

namespace {

// Reading and writing a handler variable of a slot's own type.
struct BdSlotAccess {
  void* variable;  // null for the numbers without a service
  BdAnyHandler (*load)(const void* variable);
  void (*store)(void* variable, BdAnyHandler handler);
};

template <uint16_t S>
constexpr BdSlotAccess access_of() {
  if constexpr (BdServiceDef<S>::exists) {
    using Fn = BdServiceFn<S>;
    return {&bd_service<S>,
            [](const void* v) { return reinterpret_cast<BdAnyHandler>(*static_cast<const Fn*>(v)); },
            [](void* v, BdAnyHandler h) { *static_cast<Fn*>(v) = reinterpret_cast<Fn>(h); }};
  } else {
    return {nullptr, nullptr, nullptr};
  }
}

template <size_t... I>
constexpr auto access_table(std::index_sequence<I...>) {
  return std::array<BdSlotAccess, sizeof...(I)>{access_of<static_cast<uint16_t>(I)>()...};
}

const auto kSlots = access_table(std::make_index_sequence<BD_SERVICE_COUNT>{});

// The stacks, one paged array of BdHookEntry per slot, 0 before the first install.
MmHandle g_stacks[BD_SERVICE_COUNT] = {};

constexpr uint16_t kStackPerPage = 64;

const BdSlotAccess& slot_of(uint16_t slot) {
  if (slot >= BD_SERVICE_COUNT || !kSlots[slot].variable) err_raise(BD_ERR_INVALID);
  return kSlots[slot];
}

BdHookEntry entry_at(MmHandle stack, uint32_t i) {
  BdHookEntry e;
  arr_get(stack, i, &e, 1);
  return e;
}

// The handler that an element's installer found below it.
BdAnyHandler below_of(const BdSlotAccess& s, const BdHookEntry& e) {
  return e.previous ? s.load(e.previous) : nullptr;
}

// Hands a handler to whoever calls through element i: the installers above
// it up to the first one that runs (a disabled one passes calls through), or
// the slot's variable when none above runs.
void relink_above(uint16_t slot, uint32_t i, BdAnyHandler handler) {
  const BdSlotAccess& s = kSlots[slot];
  MmHandle stack = g_stacks[slot];
  uint32_t n = arr_count(stack);
  for (uint32_t k = i + 1; k < n; ++k) {
    BdHookEntry above = entry_at(stack, k);
    if (above.previous) s.store(above.previous, handler);
    if (above.enabled && above.handler) return;
  }
  s.store(s.variable, handler);
}

// Takes element i out of the chain: whoever called it now calls what it called.
void unlink(uint16_t slot, uint32_t i) {
  relink_above(slot, i, below_of(kSlots[slot], entry_at(g_stacks[slot], i)));
}

uint32_t find_installed(uint16_t slot, BdAnyHandler handler) {
  uint32_t count = 0;
  uint32_t i = bd_hook_find_any(slot, handler, nullptr, &count);
  if (i == count) err_raise(BD_ERR_INVALID);
  return i;
}

}  // namespace

void bd_hook_install_any(uint16_t slot, BdAnyHandler handler, void* previous) {
  const BdSlotAccess& s = slot_of(slot);
  if (!g_stacks[slot]) arr_create(&g_stacks[slot], 0, sizeof(BdHookEntry), kStackPerPage, 0);
  BdHookEntry e{handler, previous, 1};
  arr_insert(g_stacks[slot], ARR_END, &e, 1);
  if (previous) s.store(previous, s.load(s.variable));
  if (handler) s.store(s.variable, handler);
}

uint32_t bd_hook_find_any(uint16_t slot, BdAnyHandler handler, MmHandle* stack, uint32_t* count) {
  slot_of(slot);
  MmHandle a = g_stacks[slot];
  if (!a) err_raise(BD_ERR_INVALID);
  uint32_t n = arr_count(a);
  if (stack) *stack = a;
  if (count) *count = n;
  for (uint32_t i = 0; i < n; ++i)
    if (entry_at(a, i).handler == handler) return i;
  return n;
}

void bd_hook_remove_any(uint16_t slot, BdAnyHandler handler) {
  uint32_t i = find_installed(slot, handler);
  if (entry_at(g_stacks[slot], i).enabled) unlink(slot, i);
  arr_delete(g_stacks[slot], i, 1);
}

void bd_hook_disable_any(uint16_t slot, BdAnyHandler handler) {
  uint32_t i = find_installed(slot, handler);
  BdHookEntry e = entry_at(g_stacks[slot], i);
  if (!e.enabled) return;
  unlink(slot, i);
  e.enabled = 0;
  arr_put(g_stacks[slot], i, &e, 1);
}

void bd_hook_enable_any(uint16_t slot, BdAnyHandler handler) {
  uint32_t i = find_installed(slot, handler);
  BdHookEntry e = entry_at(g_stacks[slot], i);
  if (e.enabled) return;
  e.enabled = 1;
  arr_put(g_stacks[slot], i, &e, 1);
  relink_above(slot, i, handler);
}

void bd_hooks_reset() {
  for (uint16_t slot = 0; slot < BD_SERVICE_COUNT; ++slot) {
    if (g_stacks[slot]) arr_destroy(g_stacks[slot]);
    g_stacks[slot] = 0;
    if (kSlots[slot].variable) kSlots[slot].store(kSlots[slot].variable, nullptr);
  }
}
