// arr: paged arrays, the program's one growable container.
//
// An array is a sequence of fixed-size elements spread over memory blocks of
// 2^s elements each (pages), named by the MmHandle of its header block, which
// holds the ArrHeader, page 0 and the table of the other pages. It grows and
// shrinks by a power-of-two growth step (a long last page by doubling)
// without copying what stays; its capacity is always larger than its count,
// and the count is 32 bits (1031 beyond ARR_MAX_COUNT); the page table moves
// out of the header block into table blocks when it outgrows it
// (arr_pages.h). Indexes and counts given to get, put and delete are the
// caller's to keep within the array.
// Four ways reach the elements in place: iterators (ArrIter), which return
// exactly the elements the array held when they were opened, whatever changes
// the array undergoes meanwhile (a change first gives each open iterator its
// own copy); cursors (ArrCursor), one page locked at a time; table locks
// (ArrTable), every page locked; and on tables, binary search, a stable sort
// and a fill. Iterators and cursors close themselves when they go out of
// scope, so an error raised inside a loop leaves no lock behind. The layout is
// in arr.cpp; iterators, cursors, tables, search and sort in arr_iter.cpp.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/mm.h"

// Errors (the memory manager's codes, which arrays share).
constexpr ErrCode ARR_ERR_TOO_MANY = MM_ERR_TOO_BIG;       // count past ARR_MAX_COUNT, page or header too large
constexpr ErrCode ARR_ERR_LOCKS = MM_ERR_LOCK_COUNT;       // a 16th iterator or table on one array
constexpr ErrCode ARR_ERR_ELEMENT_SIZE = MM_ERR_SPLICE;    // element size 0

// Limits.
constexpr uint32_t ARR_MAX_COUNT = 0xFFFFFFFF;
constexpr uint32_t ARR_HEADER_SIZE = 16;       // the header, padded so that page 0 is aligned
constexpr uint16_t ARR_DEFAULT_PAGE_BYTES = 16384;
constexpr uint16_t ARR_DEFAULT_GROWTH = 4;
constexpr uint8_t ARR_NIBBLE_MAX = 15;
constexpr uint32_t ARR_END = 0xFFFFFFFF;       // "the last element" or "to the end"

// At the start of the header block.
struct ArrHeader {
  uint32_t count;
  uint16_t elem_size;
  uint16_t page_mask;     // elements per page - 1
  uint16_t growth_mask;   // growth step - 1
  uint8_t shifts;         // low nibble log2 elements per page, high nibble log2 growth step
  uint8_t locks;          // low nibble tables locked, high nibble open iterators
  uint32_t tables;        // table blocks holding the page handles, 0: the header holds them
};
static_assert(sizeof(ArrHeader) == ARR_HEADER_SIZE);

// The module (entry 3 of the module table): nothing to do.
void arr_module_init();
void arr_module_term();

// Creating and destroying.
// Elements per page 0 means 16,384 / element size; growth 0 means 4; both are
// taken down to a power of two. The initial elements are undefined. Raises
// 1031 (too many elements or a page too large), 1036 (element size 0), 1027.
void arr_create(MmHandle* out, uint32_t count, uint16_t elem_size, uint16_t per_page, uint16_t growth);
void arr_destroy(MmHandle a);                        // 1025 when a page or the header is locked
void arr_clone(MmHandle* out, MmHandle a);           // a copy with no iterators or tables

// Reading the shape.
uint32_t arr_count(MmHandle a);
uint16_t arr_element_size(MmHandle a);

// Changing the elements (a null source leaves new elements undefined).
uint32_t arr_insert(MmHandle a, uint32_t index, const void* source, uint16_t n);  // index >= count appends; 1031
uint32_t arr_delete(MmHandle a, uint32_t index, uint32_t n);  // ARR_END: the last / up to the end
void     arr_get(MmHandle a, uint32_t index, void* buffer, uint32_t n);  // index ARR_END: the last
void     arr_put(MmHandle a, uint32_t index, const void* buffer, uint32_t n);

// Searching by value.
uint16_t arr_find(MmHandle a, const void* element, uint32_t* index);  // 1 and its index when found
uint16_t arr_find_field(MmHandle a, const void* key, uint32_t* index, uint32_t start, uint16_t offset,
                        uint16_t key_size);
uint32_t arr_remove_value(MmHandle a, const void* element);  // removes the first equal one; the count

// Page 0 as a plain table: locks and pins the header; the caller unlocks a.
void* arr_lock_first_page(MmHandle a, uint16_t* count);

// Iterators: see the array as it was when opened.
struct ArrIter {
  MmHandle walked = 0;       // the opened array, or its private copy after a change
  MmHandle opened = 0;       // 0 once the opened array is destroyed
  uint16_t elem_size = 0;
  uint8_t shift = 0;
  bool reverse = false;
  bool owns_copy = false;
  bool open = false;
  uint32_t count = 0;        // count at open
  uint32_t position = 0;     // forward: next index; reverse: elements not yet returned
  uint32_t page = 0;         // the page held locked (0 lies in the header)
  uint8_t* page_data = nullptr;
  // The run of the held page that the next calls return without leaving
  // it: forward from cur (the next element) up to stop; reverse down from
  // cur (just behind the next element) to stop (the page's first element).
  // Both null when the next call must find its page.
  uint8_t* cur = nullptr;
  uint8_t* stop = nullptr;
  void* buffer = nullptr;
  ArrIter* next = nullptr;   // the chain of open iterators, newest first
  ArrIter* prev = nullptr;

  ArrIter() = default;
  ArrIter(const ArrIter&) = delete;
  ArrIter& operator=(const ArrIter&) = delete;
  ~ArrIter();                // closes it when still open
};

// Copies an element or a run of them: the usual 2-, 4- and 8-byte sizes as
// single moves.
inline void arr_copy_bytes(void* to, const void* from, uint32_t bytes) {
  switch (bytes) {
    case 2: std::memcpy(to, from, 2); break;
    case 4: std::memcpy(to, from, 4); break;
    case 8: std::memcpy(to, from, 8); break;
    default: std::memcpy(to, from, bytes);
  }
}

uint16_t arr_iter_step(ArrIter* it);   // next or prev by way of the pages (arr_iter.cpp)
bool     arr_iter_hold_run(ArrIter* it);  // holds the next element's page and opens its run; false at the end

void     arr_iter_open(ArrIter* it, MmHandle a, void* buffer);   // 1035 for a 16th on one array
// 1 and the element in the buffer, 0 at the end. Within the held page an
// element is one copy; the step to the next page locks it.
inline uint16_t arr_iter_next(ArrIter* it) {
  if (it->cur >= it->stop) return arr_iter_step(it);
  arr_copy_bytes(it->buffer, it->cur, it->elem_size);
  it->cur += it->elem_size;
  ++it->position;
  return 1;
}
void     arr_iter_close(ArrIter* it);
void     arr_riter_open(ArrIter* it, MmHandle a, void* buffer);
inline uint16_t arr_riter_prev(ArrIter* it) {
  if (it->cur <= it->stop) return arr_iter_step(it);
  it->cur -= it->elem_size;
  arr_copy_bytes(it->buffer, it->cur, it->elem_size);
  --it->position;
  return 1;
}
void     arr_riter_close(ArrIter* it);
// A run at once, for loops that only read: the elements from the next one
// to the end of its page (reverse: from the start of its page up to the
// next one, to be read from the end), in place in the walked array; answers
// their number, 0 at the end, and the iterator stands behind them. They are
// those of the array at open until the next call on the iterator, as long as
// the array is not changed meanwhile (later elements are, whatever happens).
inline uint32_t arr_iter_run(ArrIter* it, const void** elements) {
  if (it->reverse ? it->cur <= it->stop : it->cur >= it->stop)
    if (!arr_iter_hold_run(it)) return 0;
  uint8_t* from = it->reverse ? it->stop : it->cur;
  uint8_t* to = it->reverse ? it->cur : it->stop;
  auto n = static_cast<uint32_t>((to - from) / it->elem_size);
  *elements = from;
  it->cur = it->stop;
  it->position = it->reverse ? it->position - n : it->position + n;
  return n;
}
void     arr_detach_iterators(MmHandle a);  // every iterator walking a gets its own copy

// Cursors: random access, one page locked at a time.
struct ArrCursor {
  MmHandle array = 0;
  void** header = nullptr;   // the header block's cell
  uint32_t page = 0;
  uint8_t* page_data = nullptr;
  bool power_of_two = false;
  uint16_t log2_size = 0;
  bool open = false;

  ArrCursor() = default;
  ArrCursor(const ArrCursor&) = delete;
  ArrCursor& operator=(const ArrCursor&) = delete;
  ~ArrCursor();              // closes it when still open
};

void* arr_cursor_open(ArrCursor* c, MmHandle a, uint32_t index);  // null for ARR_END
void* arr_cursor_seek(ArrCursor* c, uint32_t index);   // good until the next seek or the close
void  arr_cursor_close(ArrCursor* c);

// Table locks: every page locked; a memory block of its own.
struct ArrTableEntry {
  MmHandle page;             // 0 for page 0, in the header block
  uint16_t used;             // elements in use in the page
  uint16_t reserved;
  uint8_t* elements;
};

struct ArrTable {
  MmHandle self;
  MmHandle array;
  void** header;
  ArrHeader copy;            // the header when locked
  uint32_t count;
  uint32_t entries;          // pages 0 to count >> s
  // The entries: behind the record when they fit in its block, else in
  // memory of their own, freed by the unlock.
  ArrTableEntry* entry;
};

inline ArrTableEntry* arr_table_entries(const ArrTable* t) { return t->entry; }

ArrTable* arr_table_lock(MmHandle a);   // 1035 for a 16th on one array
void      arr_table_unlock(ArrTable* t);
void*     arr_table_element(const ArrTable* t, uint32_t index);
void*     arr_table_element_shift(const ArrTable* t, uint32_t index, uint16_t shift);  // size 2^shift
void      arr_table_split_index(const ArrTable* t, uint32_t index, uint32_t* page, uint16_t* slot);

// Search and sort on a table. A comparator answers below, at or above 0.
using ArrCompare = int16_t (*)(const void* a, const void* b);
// 1 when an element equal to key is found; index gets the first element not
// less than key (the insertion point).
uint16_t arr_bsearch(MmHandle a, const void* key, ArrCompare compare, uint32_t* index);
// Stable merge sort; terminates and keeps every element whatever compare answers.
void     arr_sort(MmHandle a, ArrCompare compare);
void     arr_fill_bytes(MmHandle a, uint8_t byte);

// 1 and the exponent when value is a power of two.
uint16_t arr_log2_exact(uint32_t value, uint16_t* exponent);
