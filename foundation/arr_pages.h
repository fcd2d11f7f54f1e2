// arr_pages: the layout of a paged array, shared by arr.cpp and arr_iter.cpp.
//
// Header block (MM_MAX_BLOCK bytes at most):
//   offset                 size                 contents
//   0                      16                   ArrHeader
//   16                     slots0 x elem_size   page 0: every slot when it is the only page,
//                                               else 2^s slots
//   16 + page 0 bytes      4 x (pages - 1)      tables 0: MmHandle of pages 1, 2, ... (any alignment)
//                          4 x tables           else: MmHandle of each table block
// Pages 1 and on are blocks of 2^s slots, the last one of the rest of the
// capacity. capacity = (count / growth + 1) x growth, always above the count,
// except that a last page of more than ARR_DOUBLING_FROM slots takes the next
// power of two: a long array's last page grows by doubling, so that
// appending resizes it a few times a page rather than at every growth step.
// While the handles of pages 1 and on fit in the header block they are held
// there; beyond, table block k (ARR_TABLE_ENTRIES handles, a block of its own)
// holds the handles of pages 1 + k x ARR_TABLE_ENTRIES and on, and the header
// holds the handles of the table blocks. ArrHeader::tables says which layout
// an array has; an array goes back to the first one when its page handles
// fit in the header again.
#pragma once

#include <bit>
#include <cstring>

#include "foundation/arr.h"

constexpr uint32_t ARR_DOUBLING_FROM = 64;
constexpr uint32_t ARR_TABLE_SHIFT = 13;
constexpr uint32_t ARR_TABLE_ENTRIES = 1u << ARR_TABLE_SHIFT;  // page handles in one table block

struct ArrShape {
  uint32_t per_page;   // 2^s
  uint32_t growth;     // 2^g
  uint16_t elem_size;
  uint8_t shift;
  uint8_t growth_shift;

  uint64_t capacity(uint64_t count) const {
    uint64_t cap = ((count >> growth_shift) + 1) << growth_shift;
    uint64_t before_last = (cap - 1) >> shift << shift;
    uint64_t last = cap - before_last;
    return before_last + (last > ARR_DOUBLING_FROM ? std::bit_ceil(last) : last);
  }
  uint64_t pages(uint64_t capacity) const { return (capacity + per_page - 1) >> shift; }
  // Slots of the last page of a capacity.
  uint32_t last_slots(uint64_t capacity) const { return uint32_t(capacity - (pages(capacity) - 1) * per_page); }
  uint32_t page_bytes() const { return per_page * elem_size; }
  // Table blocks an array of `pages` pages has: 0 while the header holds the page handles.
  uint64_t tables_for(uint64_t pages) const {
    uint64_t room = MM_MAX_BLOCK >= ARR_HEADER_SIZE + page_bytes() ? (MM_MAX_BLOCK - ARR_HEADER_SIZE - page_bytes()) / 4 : 0;
    return pages - 1 <= room ? 0 : (pages - 1 + ARR_TABLE_ENTRIES - 1) >> ARR_TABLE_SHIFT;
  }
  uint64_t header_bytes(uint64_t capacity, uint64_t tables) const {
    uint64_t n = pages(capacity);
    if (n == 1) return ARR_HEADER_SIZE + capacity * elem_size;
    return ARR_HEADER_SIZE + page_bytes() + 4 * (tables ? tables : n - 1);
  }
};

inline ArrShape arr_shape(const ArrHeader* h) {
  uint8_t s = h->shifts & 0x0F, g = h->shifts >> 4;
  return ArrShape{1u << s, 1u << g, h->elem_size, s, g};
}

inline uint8_t* arr_page0(ArrHeader* h) { return reinterpret_cast<uint8_t*>(h) + ARR_HEADER_SIZE; }

// Entry i (from 0) of the handles behind page 0 in the header.
inline uint8_t* arr_header_slot(ArrHeader* h, uint32_t i) {
  return arr_page0(h) + (h->page_mask + 1u) * h->elem_size + 4 * i;
}
inline MmHandle arr_header_entry(ArrHeader* h, uint32_t i) {
  MmHandle v;
  std::memcpy(&v, arr_header_slot(h, i), sizeof v);
  return v;
}
inline void arr_set_header_entry(ArrHeader* h, uint32_t i, MmHandle v) {
  std::memcpy(arr_header_slot(h, i), &v, sizeof v);
}

// The handle of page p (from 1). With table blocks, the block holding it is
// brought in when needed, so the header must be locked.
inline MmHandle arr_page_handle(ArrHeader* h, uint32_t p) {
  if (!h->tables) return arr_header_entry(h, p - 1);
  const MmHandle* table = mm_deref_as<MmHandle>(arr_header_entry(h, (p - 1) >> ARR_TABLE_SHIFT), 0);
  return table[(p - 1) & (ARR_TABLE_ENTRIES - 1)];
}
inline void arr_set_page_handle(ArrHeader* h, uint32_t p, MmHandle v) {
  if (!h->tables) return arr_set_header_entry(h, p - 1, v);
  MmHandle* table = mm_deref_as<MmHandle>(arr_header_entry(h, (p - 1) >> ARR_TABLE_SHIFT), 1);
  table[(p - 1) & (ARR_TABLE_ENTRIES - 1)] = v;
}

inline uint8_t arr_iterators(const ArrHeader* h) { return h->locks >> 4; }
inline uint8_t arr_tables(const ArrHeader* h) { return h->locks & 0x0F; }

// Locks a page (0: the header block, already held) and answers its elements.
uint8_t* arr_lock_page(MmHandle a, ArrHeader* h, uint32_t p);
void     arr_unlock_page(MmHandle a, ArrHeader* h, uint32_t p, uint16_t modified);

// Before a change: open iterators on a get their own copies.
inline void arr_before_change(MmHandle a, const ArrHeader* h) {
  if (arr_iterators(h)) arr_detach_iterators(a);
}
// Before a destroy: iterators get copies and forget that a was their array.
void arr_forget_iterators(MmHandle a);

// The header of a, locked for the life of the hold.
class ArrHold {
 public:
  explicit ArrHold(MmHandle a, uint16_t modified = 0) : a_(a), cell_(mm_lock(a, 1)), modified_(modified) {}
  ~ArrHold();
  ArrHold(const ArrHold&) = delete;
  ArrHold& operator=(const ArrHold&) = delete;
  ArrHeader* operator->() const { return get(); }
  ArrHeader* get() const { return mm_locked_as<ArrHeader>(cell_); }

 private:
  MmHandle a_;
  void** cell_;
  uint16_t modified_;
};
