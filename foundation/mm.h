// mm: the memory manager: reference-counted blocks named by handles.
//
// Every dynamic object of the program is a block of at most MM_MAX_BLOCK bytes
// named by an MmHandle (high byte the space, always 1; low 24 bits the block
// number; 0 none), never by an address. Blocks are carved from large resident
// pages; an unlocked block may be moved by compaction or written out to its
// space's swap file at any allocation, so code reads a block's address from its
// master pointer cell (mm_lock) after every call that may allocate. A locked
// block never moves; a block locked with the pin flag keeps its cell's address
// until its last unlock. mm_deref gives a bare address good until the next call
// that may allocate. Only trivially copyable data lives in blocks, and blocks
// refer to each other by handle. Failures raise the codes below through
// mm_raise. The heap, compaction and swap files are in mm_heap.cpp.
#pragma once

#include <cstdint>
#include <type_traits>

#include "foundation/err.h"

using MmHandle = uint32_t;

// Error codes.
constexpr ErrCode MM_ERR_NOT_INIT      = 1024;
constexpr ErrCode MM_ERR_LOCKED        = 1025;
constexpr ErrCode MM_ERR_DISK_FULL     = 1026;
constexpr ErrCode MM_ERR_NO_MEMORY     = 1027;
constexpr ErrCode MM_ERR_SWAP_FILE     = 1028;
constexpr ErrCode MM_ERR_BAD_SPACE     = 1029;
constexpr ErrCode MM_ERR_SPACE_FULL    = 1030;
constexpr ErrCode MM_ERR_TOO_BIG       = 1031;
constexpr ErrCode MM_ERR_NOT_LOCKED    = 1032;
constexpr ErrCode MM_ERR_NO_SLOT       = 1033;
constexpr ErrCode MM_ERR_BAD_HANDLE    = 1034;
constexpr ErrCode MM_ERR_LOCK_COUNT    = 1035;
constexpr ErrCode MM_ERR_SPLICE        = 1036;
constexpr ErrCode MM_ERR_REF_COUNT     = 1037;

// Limits.
constexpr uint32_t MM_PAGE_SIZE = 64512;
constexpr uint32_t MM_MAX_BLOCK = 64492;

// The module (entry 2 of the module table).
void mm_module_init();
void mm_module_term();

// Spaces.
uint16_t mm_space_create(uint16_t hint);
void     mm_space_release(uint16_t space);

// Blocks.
MmHandle mm_alloc(uint16_t space, uint32_t size);
void     mm_release(MmHandle h, uint16_t force);
void     mm_add_ref(MmHandle h);
uint16_t mm_ref_count(MmHandle h);
void**   mm_lock(MmHandle h, uint16_t pin);     // the master pointer cell
void     mm_unlock(MmHandle h, uint16_t modified);
uint16_t mm_lock_count(MmHandle h);
void*    mm_deref(MmHandle h, uint16_t modified);
uint32_t mm_size(MmHandle h);
void     mm_resize(MmHandle h, uint32_t size, uint16_t allow_locked);
MmHandle mm_duplicate(MmHandle h);
void     mm_splice(MmHandle h, uint16_t elem_size, uint32_t first, uint32_t remove,
                   const void* source, uint32_t insert);

// Raises code after undoing an unfinished resize, duplicate or space load.
[[noreturn]] void mm_raise(ErrCode code);

// Typed access: the data of a block seen as T, which must be trivially copyable.
template <class T>
T* mm_deref_as(MmHandle h, uint16_t modified) {
  static_assert(std::is_trivially_copyable_v<T>, "memory blocks hold trivially copyable data only");
  return static_cast<T*>(mm_deref(h, modified));
}
template <class T>
T* mm_locked_as(void** cell) {
  static_assert(std::is_trivially_copyable_v<T>, "memory blocks hold trivially copyable data only");
  return static_cast<T*>(*cell);
}
