#include "objectdb/arena.h"

#include <cstring>

// Stored layout of an arena's blocks:
//
//   block        content
//   zone table   one BdArenaZone per type of the type table, in type order
//   zone n       count elements of types[n].size bytes each, back to back
//   byte zone    allocations, each an 8-byte head (u16 length of the data,
//                6 bytes of padding) followed by the data rounded up to 8
//
// A pointer field is 8 bytes at its offset in the element. Open: the target's
// address (0 for null). Closed: the target's offset in its block (the byte
// zone, or the zone of target_type) in the low 32 bits, BD_ARENA_NULL for
// null. A handle field holds its MmHandle in both forms and is never converted.

namespace {

constexpr uint16_t kAllocHead = 8;
constexpr uint16_t kMaxTypes = 16;  // element types of one arena; the type tables are ours

uint64_t& field_at(uint8_t* element, const BdArenaPtrField& f) {
  return *reinterpret_cast<uint64_t*>(element + f.offset);
}

uint16_t round_up(uint32_t size) {
  return static_cast<uint16_t>((size + BD_ARENA_ALIGN - 1) & ~uint32_t(BD_ARENA_ALIGN - 1));
}

// The block a field of an open arena points into.
uint8_t* target_base(const BdArena* a, const BdArenaPtrField& f) {
  return f.kind == BD_PTR_BYTES ? a->byte_base : a->zones[f.target_type].address;
}

// Turns every converted field of every element to addresses or to offsets.
void convert(BdArena* a, bool to_absolute) {
  for (uint16_t z = 0; z < a->types->count; ++z) {
    const BdArenaType& t = a->types->types[z];
    BdArenaZone& zone = a->zones[z];
    for (uint16_t k = 0; k < t.field_count; ++k) {
      const BdArenaPtrField& f = t.fields[k];
      if (f.kind == BD_PTR_HANDLE) continue;
      uint8_t* base = target_base(a, f);
      for (uint32_t i = 0; i < zone.count; ++i) {
        uint64_t& v = field_at(zone.address + size_t(i) * t.size, f);
        if (to_absolute)
          v = v == BD_ARENA_NULL ? 0 : reinterpret_cast<uintptr_t>(base + v);
        else
          v = v == 0 ? BD_ARENA_NULL : uint64_t(reinterpret_cast<uint8_t*>(v) - base);
      }
    }
  }
}

uint8_t* lock_block(MmHandle h) { return static_cast<uint8_t*>(*mm_lock(h, 0)); }

void lock_all(BdArena* a) {
  a->zones = reinterpret_cast<BdArenaZone*>(lock_block(a->zone_table));
  for (uint16_t z = 0; z < a->types->count; ++z) a->zones[z].address = lock_block(a->zones[z].block);
  a->byte_base = lock_block(a->bytes);
}

void unlock_all(BdArena* a) {
  mm_unlock(a->bytes, 1);
  a->byte_base = nullptr;
  for (uint16_t z = 0; z < a->types->count; ++z) {
    mm_unlock(a->zones[z].block, 1);
    a->zones[z].address = nullptr;
  }
  a->zones = nullptr;
  mm_unlock(a->zone_table, 1);
}

// After the block of zone `moved` (or of the byte zone, moved < 0) went from
// `from` (size bytes) to `to`: every field into it and its walker follow.
void shift(BdArena* a, int moved, uint8_t* from, uint32_t size, uint8_t* to) {
  const intptr_t delta = to - from;
  for (uint16_t z = 0; z < a->types->count; ++z) {
    const BdArenaType& t = a->types->types[z];
    BdArenaZone& zone = a->zones[z];
    for (uint16_t k = 0; k < t.field_count; ++k) {
      const BdArenaPtrField& f = t.fields[k];
      bool into = moved < 0 ? f.kind == BD_PTR_BYTES : f.kind == BD_PTR_ELEMENT && f.target_type == moved;
      if (!into) continue;
      for (uint32_t i = 0; i < zone.count; ++i) {
        uint64_t& v = field_at(zone.address + size_t(i) * t.size, f);
        if (v) v += delta;
      }
    }
  }
  if (moved < 0) return;
  if (BdArenaWalker* w = a->zones[moved].walker) {
    w->first += delta;
    w->end += delta;
    if (w->current) w->current += delta;
    auto* seen = static_cast<uint8_t*>(*w->out);
    if (seen >= from && seen < from + size) *w->out = seen + delta;
  }
}

// Resizes a locked block of the open arena, letting it move, and keeps every
// reference into it good, its recorded address first.
void grow(BdArena* a, int zone, MmHandle h, uint8_t*& address, uint32_t old_size, uint32_t size) {
  uint8_t* from = address;
  mm_unlock(h, 1);
  ErrCode code = err_catch([&] { mm_resize(h, size, 0); });
  address = lock_block(h);
  if (address != from) shift(a, zone, from, old_size, address);
  if (code) err_raise(code);
}

void check_open(const BdArena* a) {
  if (!bd_arena_is_open(a)) err_raise(BD_ERR_ARENA_CLOSED);
}

// Adds a reference to, or releases, every handle owned by the elements of an open arena.
void for_each_handle(BdArena* a, void (*act)(MmHandle)) {
  for (uint16_t z = 0; z < a->types->count; ++z) {
    const BdArenaType& t = a->types->types[z];
    for (uint16_t k = 0; k < t.field_count; ++k) {
      if (t.fields[k].kind != BD_PTR_HANDLE) continue;
      for (uint32_t i = 0; i < a->zones[z].count; ++i) {
        auto h = static_cast<MmHandle>(field_at(a->zones[z].address + size_t(i) * t.size, t.fields[k]));
        if (h) act(h);
      }
    }
  }
}

}  // namespace

void bd_arena_create(const BdArenaTypeTable* types, BdArena* arena) {
  if (types->count > kMaxTypes) err_fatal("bd_arena_create: too many element types");
  *arena = BdArena{types, 0, nullptr, 0, nullptr};
  MmHandle table = mm_alloc(1, uint32_t(types->count) * sizeof(BdArenaZone));
  MmHandle made[kMaxTypes] = {};
  uint16_t n = 0;
  ErrCode code = err_catch([&] {
    for (; n < types->count; ++n) made[n] = mm_alloc(1, 0);
    arena->bytes = mm_alloc(1, 0);
  });
  if (code) {
    for (uint16_t i = 0; i < n; ++i) mm_release(made[i], 1);
    mm_release(table, 1);
    err_raise(code);
  }
  auto* zones = mm_deref_as<BdArenaZone>(table, 1);
  for (uint16_t z = 0; z < types->count; ++z) zones[z] = BdArenaZone{made[z], nullptr, 0, nullptr};
  arena->zone_table = table;
}

void bd_arena_open(BdArena* arena) {
  if (bd_arena_is_open(arena)) return;
  lock_all(arena);
  convert(arena, true);
}

void bd_arena_close(BdArena* arena) {
  if (!bd_arena_is_open(arena)) return;
  convert(arena, false);
  unlock_all(arena);
}

void* bd_arena_new(BdArena* arena, uint16_t type) {
  check_open(arena);
  const BdArenaType& t = arena->types->types[type];
  BdArenaZone* zone = &arena->zones[type];
  uint32_t old_size = zone->count * t.size;
  grow(arena, type, zone->block, zone->address, old_size, old_size + t.size);
  uint8_t* element = zone->address + old_size;
  std::memset(element, 0, t.size);
  ++zone->count;
  return element;
}

void* bd_arena_alloc(BdArena* arena, uint16_t size) {
  check_open(arena);
  uint32_t old_size = mm_size(arena->bytes);
  uint32_t grown = old_size + kAllocHead + round_up(size);
  grow(arena, -1, arena->bytes, arena->byte_base, old_size, grown);
  uint8_t* head = arena->byte_base + old_size;
  std::memset(head, 0, grown - old_size);
  std::memcpy(head, &size, sizeof size);
  return head + kAllocHead;
}

uint32_t bd_arena_to_relative(const BdArena* arena, const void* address) {
  if (!address) return BD_ARENA_NULL;
  return static_cast<uint32_t>(static_cast<const uint8_t*>(address) - arena->byte_base);
}

void* bd_arena_to_absolute(const BdArena* arena, uint32_t relative) {
  return relative == BD_ARENA_NULL ? nullptr : arena->byte_base + relative;
}

void bd_arena_destroy(BdArena* arena) {
  if (!arena->zone_table) return;
  bd_arena_open(arena);
  for_each_handle(arena, [](MmHandle h) { mm_release(h, 1); });
  MmHandle zones[kMaxTypes];
  for (uint16_t z = 0; z < arena->types->count; ++z) zones[z] = arena->zones[z].block;
  unlock_all(arena);
  for (uint16_t z = 0; z < arena->types->count; ++z) mm_release(zones[z], 1);
  mm_release(arena->bytes, 1);
  mm_release(arena->zone_table, 1);
  *arena = BdArena{arena->types, 0, nullptr, 0, nullptr};
}

void bd_arena_clone(BdArena* copy, BdArena* arena) {
  const bool was_open = bd_arena_is_open(arena);
  if (was_open)
    convert(arena, false);
  else
    lock_all(arena);
  const uint16_t n = arena->types->count;
  MmHandle made[kMaxTypes] = {};
  MmHandle table = 0, bytes = 0;
  uint16_t done = 0;
  ErrCode code = err_catch([&] {
    for (; done < n; ++done) made[done] = mm_duplicate(arena->zones[done].block);
    bytes = mm_duplicate(arena->bytes);
    table = mm_duplicate(arena->zone_table);
  });
  if (!code) for_each_handle(arena, [](MmHandle h) { mm_add_ref(h); });
  if (was_open)
    convert(arena, true);
  else
    unlock_all(arena);
  if (code) {
    for (uint16_t i = 0; i < done; ++i) mm_release(made[i], 1);
    if (bytes) mm_release(bytes, 1);
    err_raise(code);
  }
  auto* zones = mm_deref_as<BdArenaZone>(table, 1);
  for (uint16_t z = 0; z < n; ++z) {
    zones[z].block = made[z];
    zones[z].address = nullptr;
    zones[z].walker = nullptr;
  }
  *copy = BdArena{arena->types, table, nullptr, bytes, nullptr};
}

void bd_walker_init(BdArenaWalker* w, BdArena* arena, uint16_t type, void** out) {
  BdArenaZone* zone = &arena->zones[type];
  uint16_t size = arena->types->types[type].size;
  uint8_t* first = zone->address;
  *w = BdArenaWalker{zone, type, size, first, first ? first + size_t(zone->count) * size : first,
                     nullptr, out};
  zone->walker = w;
}

uint16_t bd_walker_next(BdArenaWalker* w) {
  uint8_t* next = w->current ? w->current + w->elem_size : w->first;
  if (next >= w->end) return 0;
  w->current = next;
  *w->out = next;
  return 1;
}

uint16_t bd_walker_prev(BdArenaWalker* w) {
  if (!w->current || w->current == w->first) return 0;
  w->current -= w->elem_size;
  *w->out = w->current;
  return 1;
}

void bd_walker_set(BdArenaWalker* w, void* element) {
  w->current = static_cast<uint8_t*>(element);
  *w->out = element;
}

void bd_walker_reset(BdArenaWalker* w) {
  if (w->zone_entry && w->zone_entry->walker == w) w->zone_entry->walker = nullptr;
  w->zone_entry = nullptr;
  w->current = nullptr;
}
