// arr_pages: the layout of a paged array, shared by arr.cpp and arr_iter.cpp.
//
// Header block (MM_MAX_BLOCK bytes at most):
//   offset                 size                 contents
//   0                      16                   ArrHeader
//   16                     slots0 x elem_size   page 0: every slot when it is the only page,
//                                               else 2^s slots
//   16 + page 0 bytes      4 x (pages - 1)      MmHandle of pages 1, 2, ... (any alignment)
// Pages 1 and on are blocks of 2^s slots, the last one of the rest of the
// capacity. capacity = (count / growth + 1) x growth, always above the count.
#pragma once

#include <cstring>

#include "foundation/arr.h"

struct ArrShape {
  uint32_t per_page;   // 2^s
  uint32_t growth;     // 2^g
  uint16_t elem_size;
  uint8_t shift;
  uint8_t growth_shift;

  uint32_t capacity(uint32_t count) const { return ((count >> growth_shift) + 1) << growth_shift; }
  uint32_t pages(uint32_t capacity) const { return (capacity + per_page - 1) >> shift; }
  // Slots of the last page of a capacity.
  uint32_t last_slots(uint32_t capacity) const { return capacity - (pages(capacity) - 1) * per_page; }
  uint32_t header_bytes(uint32_t capacity) const {
    uint32_t n = pages(capacity);
    return ARR_HEADER_SIZE + (n == 1 ? capacity : per_page) * elem_size + 4 * (n - 1);
  }
};

inline ArrShape arr_shape(const ArrHeader* h) {
  uint8_t s = h->shifts & 0x0F, g = h->shifts >> 4;
  return ArrShape{1u << s, 1u << g, h->elem_size, s, g};
}

inline uint8_t* arr_page0(ArrHeader* h) { return reinterpret_cast<uint8_t*>(h) + ARR_HEADER_SIZE; }

// The page table entry of page p (from 1).
inline uint8_t* arr_table_slot(ArrHeader* h, uint32_t p) {
  return arr_page0(h) + (h->page_mask + 1u) * h->elem_size + 4 * (p - 1);
}
inline MmHandle arr_page_handle(ArrHeader* h, uint32_t p) {
  MmHandle v;
  std::memcpy(&v, arr_table_slot(h, p), sizeof v);
  return v;
}
inline void arr_set_page_handle(ArrHeader* h, uint32_t p, MmHandle v) {
  std::memcpy(arr_table_slot(h, p), &v, sizeof v);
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
