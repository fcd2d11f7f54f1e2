// arena: the typed heap in which a compiled query program lives.
//
// An arena is a set of movable memory blocks: one zone block per element type
// of its type table (elements of one size, appended), and one byte zone of
// variable-size allocations. Elements point at each other and into the byte
// zone. While the arena is closed its blocks may move or be swapped out, so
// every pointer field holds the offset of its target within the target's
// block (BD_ARENA_NULL for null, 0 a valid offset); opening locks every block
// and turns each field into an address, closing turns them back. The arena
// finds the fields through the constant description of its element types
// (BdArenaType). Growing a zone or the byte zone while open may move its
// block; every field that points into it, and the walker of a moved zone, are
// shifted by the displacement. Allocation needs the arena open (3329).
// Allocations and elements are 8-byte aligned, so that values holding
// addresses may live in them. Start with bd_arena_create and bd_arena_new.
#pragma once

#include <cstdint>

#include "foundation/err.h"
#include "foundation/mm.h"

// Error codes.
constexpr ErrCode BD_ERR_ARENA_CLOSED = 3329;  // an allocation on a closed arena, or no program

// Markers.
constexpr uint32_t BD_ARENA_NULL = 0xFFFFFFFF;  // the relative form of a null reference
constexpr uint16_t BD_ARENA_ALIGN = 8;           // elements and allocations are aligned to this

// What a pointer field holds.
enum BdArenaPtrKind : uint16_t {
  BD_PTR_HANDLE = 0,   // an MmHandle owned by the element, released with the arena
  BD_PTR_ELEMENT = 1,  // an element of the zone of target_type
  BD_PTR_BYTES = 2,    // an allocation of the byte zone
};

// One pointer field of an element type. A field is 8 bytes: an address while
// the arena is open, an offset (or BD_ARENA_NULL) while it is closed; a
// handle field holds the handle in its low 32 bits in both forms.
struct BdArenaPtrField {
  uint16_t target_type;  // kind 1: the index of the target's type
  uint16_t offset;       // of the field in the element
  uint16_t kind;         // BdArenaPtrKind
};

// An element type: its size (a multiple of 8) and its pointer fields.
struct BdArenaType {
  uint16_t size;
  const BdArenaPtrField* fields;
  uint16_t field_count;
};

// The element types of one kind of arena; a type's zone is its position here.
struct BdArenaTypeTable {
  const BdArenaType* types;
  uint16_t count;
};

struct BdArenaWalker;

// One zone: the block of the elements of one type.
struct BdArenaZone {
  MmHandle block;
  uint8_t* address;       // while open
  uint32_t count;
  BdArenaWalker* walker;  // the walker registered with the zone, or null
};

// The arena descriptor, embedded in its owner's record.
struct BdArena {
  const BdArenaTypeTable* types;
  MmHandle zone_table;    // one BdArenaZone per type
  BdArenaZone* zones;     // the locked zone table while open, else null
  MmHandle bytes;         // the byte zone
  uint8_t* byte_base;     // its locked address while open, else null
};

// A walker over one zone, keeping the current element's address in the
// caller's variable. Registered with its zone, so that a move shifts it.
struct BdArenaWalker {
  BdArenaZone* zone_entry;
  uint16_t zone;
  uint16_t elem_size;
  uint8_t* first;
  uint8_t* end;
  uint8_t* current;       // null when reset: before the first element
  void** out;
};

// Life.
void bd_arena_create(const BdArenaTypeTable* types, BdArena* arena);  // closed and empty; 1027
void bd_arena_destroy(BdArena* arena);  // releases the blocks and the handles the elements own
void bd_arena_clone(BdArena* copy, BdArena* arena);  // a closed copy with blocks of its own

// Opening and closing.
void bd_arena_open(BdArena* arena);   // locks the blocks, fields to addresses; nothing when open
void bd_arena_close(BdArena* arena);  // fields to offsets, unlocks; nothing when closed
inline bool bd_arena_is_open(const BdArena* arena) { return arena->zones != nullptr; }

// Allocating (open arenas only: 3329; the block limit: 1031).
void* bd_arena_new(BdArena* arena, uint16_t type);      // a new element, pointer fields null
void* bd_arena_alloc(BdArena* arena, uint16_t size);    // a new byte-zone allocation, zero-filled

// Addresses of the byte zone of an open arena and their relative form.
uint32_t bd_arena_to_relative(const BdArena* arena, const void* address);  // BD_ARENA_NULL for null
void* bd_arena_to_absolute(const BdArena* arena, uint32_t relative);     // null for BD_ARENA_NULL

// Walking a zone of an open arena.
void bd_walker_init(BdArenaWalker* w, BdArena* arena, uint16_t type, void** out);  // registers it
uint16_t bd_walker_next(BdArenaWalker* w);  // 1 and *out := the next element; 0 at the end
uint16_t bd_walker_prev(BdArenaWalker* w);  // 1 and *out := the one before; 0 at the start
void bd_walker_set(BdArenaWalker* w, void* element);  // makes it current and writes *out
void bd_walker_reset(BdArenaWalker* w);     // unregisters it from its zone
