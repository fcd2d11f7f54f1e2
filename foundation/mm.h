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
// that may allocate. Only trivially copyable data lives in blocks (16-byte
// aligned), and blocks refer to each other by handle. Failures raise the codes
// below through mm_raise and leave every block as it was. The operations on
// handles are in mm.cpp, the heap, compaction and eviction in mm_heap.cpp, the
// swap files in mm_swap.cpp; mm_heap.h describes the layout.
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
constexpr uint32_t MM_SWAP_LIMIT = 1u << 30;  // a space's swap areas end below this

// The module (entry 2 of the module table).
void mm_module_init();
void mm_module_term();

// Every operation raises 1024 before mm_module_init, and every operation on a
// handle raises 1034 for a handle that names no live block.

// Spaces. The program uses space 1, created at start-up; the table has one slot.
uint16_t mm_space_create(uint16_t hint);  // 2^k descriptors a page, k from hint; 1033 no slot, 1027
void     mm_space_release(uint16_t space);  // frees its blocks, deletes its swap file; 1029

// Creating and freeing blocks.
MmHandle mm_alloc(uint16_t space, uint32_t size);  // reference count 1; 1029, 1031, 1030, 1027
void     mm_release(MmHandle h, uint16_t force);   // frees at count 0; 1025 locked without force
void     mm_add_ref(MmHandle h);                   // 1037 at 255 references
uint16_t mm_ref_count(MmHandle h);
MmHandle mm_duplicate(MmHandle h);                 // a new block with a copy of the data

// Reaching the data.
void**   mm_lock(MmHandle h, uint16_t pin);        // the master pointer cell; 1035 at 255 locks
void     mm_unlock(MmHandle h, uint16_t modified); // 1032 when not locked
uint16_t mm_lock_count(MmHandle h);                // 0 when not in memory
void*    mm_deref(MmHandle h, uint16_t modified);  // good until the next call that may allocate

// Changing the size.
uint32_t mm_size(MmHandle h);
void     mm_resize(MmHandle h, uint32_t size, uint16_t allow_locked);  // 1025 locked, 1031
// Replaces `remove` elements from `first` by `insert` elements from source
// (first and remove are clipped to the block; insert -1 inserts the text at
// source with its NUL, element size 1); 1036 when the size is not a multiple
// of the element size, 1025 when a locked block would change size.
void     mm_splice(MmHandle h, uint16_t elem_size, uint32_t first, uint32_t remove,
                   const void* source, uint32_t insert);

// Releasing much at once (a whole base, a module's data): between
// mm_bulk_begin and mm_bulk_end, freed memory is not tidied (no
// defragmentation, no compaction moving blocks that are about to go too);
// the last mm_bulk_end tidies once. Scopes nest; MmBulkRelease is the scope
// as an object.
void mm_bulk_begin();
void mm_bulk_end();
bool mm_bulk_active();
class MmBulkRelease {
 public:
  MmBulkRelease() { mm_bulk_begin(); }
  ~MmBulkRelease() { mm_bulk_end(); }
  MmBulkRelease(const MmBulkRelease&) = delete;
  MmBulkRelease& operator=(const MmBulkRelease&) = delete;
};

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
