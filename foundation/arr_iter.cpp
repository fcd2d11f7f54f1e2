// Iterators, cursors, table locks, binary search, the stable sort and the fill.
#include <algorithm>
#include <vector>

#include "foundation/arr_pages.h"

namespace {

// One chain serves the iterators of every array, so a walk over it has to compare handles. It
// links the ArrIter objects by address, so each must stay where it is until close_iter takes it
// out.
ArrIter* g_iterators = nullptr;  // every open iterator, most recently opened first

constexpr uint32_t kLinksPerBlock = 4096;
// Can't be mistaken for an index: with at most 0xFFFFFFFF elements, the largest index is
// 0xFFFFFFFE.
constexpr uint32_t kNoLink = 0xFFFFFFFF;
// Enough for any count: bins 0 to 31 together hold 2^32 - 1 elements, which is ARR_MAX_COUNT.
constexpr int kBins = 32;

ArrHeader* header_of(MmHandle a) { return mm_deref_as<ArrHeader>(a, 0); }

// Adding 16 changes the high nibble alone: locks 0x21 with delta -1 becomes 0x11, still one table.
// Nothing is checked here; the caller keeps the nibble within 0 to 15.
void add_iterator(MmHandle a, int delta) {
  ArrHeader* h = mm_deref_as<ArrHeader>(a, 1);
  h->locks = static_cast<uint8_t>(h->locks + delta * 16);
}

void add_table(MmHandle a, int delta) {
  ArrHeader* h = mm_deref_as<ArrHeader>(a, 1);
  h->locks = static_cast<uint8_t>(h->locks + delta);
}

// The index of the element an iterator returns next.
uint32_t next_index(const ArrIter* it) { return it->reverse ? it->position - 1 : it->position; }

// Holds the page of the next element (the header block for page 0).
void hold_page(ArrIter* it) {
  uint32_t p = next_index(it) >> it->shift;
  // The null test matters for page 0: after release_page the page number is 0 but no data is held,
  // so the place must be found again, perhaps in a copy.
  if (p == it->page && it->page_data) return;
  ArrHeader* h = header_of(it->walked);
  if (it->page) mm_unlock(arr_page_handle(h, it->page), 0);
  it->page = p;
  it->page_data = p ? static_cast<uint8_t*>(*mm_lock(arr_page_handle(h, p), 1)) : arr_page0(h);
}

// Leaves the position alone but empties the run, so the next call has to go through arr_iter_step
// and finds its page in whatever array is walked by then.
void release_page(ArrIter* it) {
  if (it->page) mm_unlock(arr_page_handle(header_of(it->walked), it->page), 0);
  it->page = 0;
  it->page_data = nullptr;
  it->cur = it->stop = nullptr;
}

void open_iter(ArrIter* it, MmHandle a, void* buffer, bool reverse) {
  ArrHeader* h = mm_locked_as<ArrHeader>(mm_lock(a, 1));
  // The nibble is full at 15; one more would carry out of the byte and leave it at 0 iterators.
  if (arr_iterators(h) == ARR_NIBBLE_MAX) {
    mm_unlock(a, 0);
    mm_raise(ARR_ERR_LOCKS);
  }
  h->locks = static_cast<uint8_t>(h->locks + 16);
  it->walked = it->opened = a;
  it->elem_size = h->elem_size;
  it->shift = h->shifts & 0x0F;
  it->reverse = reverse;
  it->owns_copy = false;
  it->count = h->count;
  it->position = reverse ? h->count : 0;
  it->page = 0;
  it->page_data = arr_page0(h);
  // An empty run sends the first call through hold_page. A reverse iterator needs that, as its
  // first element may lie in a later page: with 10 elements, 4 to a page, it starts at index 9 in
  // page 2.
  it->cur = it->stop = nullptr;
  it->buffer = buffer;
  it->prev = nullptr;
  it->next = g_iterators;
  if (g_iterators) g_iterators->prev = it;
  g_iterators = it;
  it->open = true;
}


// Does nothing on a closed iterator, so an explicit close followed by the destructor is fine. The
// page goes first, since finding its handle needs the walked header, and the copy is unlocked
// before arr_destroy, which refuses a locked array. An iterator with a copy is counted in both
// arrays, hence the two decrements; opened is 0 when the original is gone.
void close_iter(ArrIter* it) {
  if (!it->open) return;
  release_page(it);
  mm_unlock(it->walked, 0);
  add_iterator(it->walked, -1);
  if (it->owns_copy) {
    if (it->opened) add_iterator(it->opened, -1);
    arr_destroy(it->walked);
  }
  if (it->prev) it->prev->next = it->next;
  else g_iterators = it->next;
  if (it->next) it->next->prev = it->prev;
  it->open = false;
}

// A table of up to 16 blocks of links, locked for the length of a sort.
class Links {
 public:
  explicit Links(uint32_t n) {
    try {
      for (uint32_t i = 0; i < n; i += kLinksPerBlock) {
        uint32_t count = std::min(n - i, kLinksPerBlock);
        blocks_.push_back(mm_alloc(1, count * sizeof(uint32_t)));
        data_.push_back(mm_locked_as<uint32_t>(mm_lock(blocks_.back(), 1)));
        // Each element starts as a chain of one, which is what arr_sort relies on when it puts a
        // bare index into a bin.
        for (uint32_t k = 0; k < count; ++k) data_.back()[k] = kNoLink;
      }
    } catch (const ErrRaised&) {
      // The destructor does not run for an object whose constructor throws, so the blocks taken so
      // far are given back here.
      release();
      throw;
    }
  }
  ~Links() { release(); }
  uint32_t& operator[](uint32_t i) { return data_[i / kLinksPerBlock][i % kLinksPerBlock]; }

 private:
  void release() {
    // Each block has its own catch, so an error on one neither stops the release of the rest nor
    // leaves the destructor.
    for (MmHandle b : blocks_) err_catch([b] { mm_release(b, 1); });
    blocks_.clear();
  }
  std::vector<MmHandle> blocks_;
  std::vector<uint32_t*> data_;
};

// A table lock for the length of one call.
class TableHold {
 public:
  explicit TableHold(MmHandle a) : t_(arr_table_lock(a)) {}
  ~TableHold() {
    err_catch([this] { arr_table_unlock(t_); });
  }
  TableHold(const TableHold&) = delete;
  TableHold& operator=(const TableHold&) = delete;
  ArrTable* operator->() const { return t_; }
  ArrTable* table() const { return t_; }
  void* element(uint32_t i) const { return arr_table_element(t_, i); }

 private:
  ArrTable* t_;
};

// The entries of a table whose block could not hold them.
void free_entries(ArrTable* t) {
  // The address tells where the entries are: right behind the record they go with its block,
  // anywhere else they came from new[].
  if (t->entry != reinterpret_cast<ArrTableEntry*>(t + 1)) delete[] t->entry;
}

struct Chain {
  uint32_t head = kNoLink;
};

// Merges two sorted chains; on a tie the smaller index comes first, so
// the sort is stable, and every element is taken exactly once whatever the
// comparator answers.
Chain merge(const TableHold& t, Links& link, ArrCompare compare, Chain a, Chain b) {
  Chain out;
  uint32_t* tail = &out.head;
  uint32_t x = a.head, y = b.head;
  while (x != kNoLink && y != kNoLink) {
    int16_t c = compare(t.element(x), t.element(y));
    // A reference to x or y, so that advancing it below advances the chain the element came from.
    // Equal elements at 7 and 9 give 7, whichever chain holds it.
    uint32_t& take = (c < 0 || (c == 0 && x < y)) ? x : y;
    *tail = take;
    tail = &link[take];
    // The old link must be read now: the next round writes through tail, which points to that same
    // link.
    take = link[take];
  }
  *tail = x != kNoLink ? x : y;
  return out;
}

}  // namespace

ArrIter::~ArrIter() {
  // An error must not leave the destructor, which may be running because another error is already
  // unwinding the stack.
  if (open) err_catch([this] { close_iter(this); });
}

ArrCursor::~ArrCursor() {
  if (open) err_catch([this] { arr_cursor_close(this); });
}

void arr_iter_open(ArrIter* it, MmHandle a, void* buffer) { open_iter(it, a, buffer, false); }
void arr_iter_close(ArrIter* it) { close_iter(it); }
void arr_riter_open(ArrIter* it, MmHandle a, void* buffer) { open_iter(it, a, buffer, true); }
void arr_riter_close(ArrIter* it) { close_iter(it); }

// Opens a run of at least one element. With 10 elements, 4 to a page, forward position 8 gives
// slot 0 of page 2, and the run is min(4, 10 - 8) = 2 elements long. Reverse position 10 gives
// index 9, slot 1, so cur lies behind slot 1 and two elements remain down to the page's start.
bool arr_iter_hold_run(ArrIter* it) {
  if (it->reverse ? it->position == 0 : it->position >= it->count) return false;
  hold_page(it);
  uint32_t i = next_index(it);
  uint32_t per_page = 1u << it->shift, slot = i & (per_page - 1);
  uint8_t* element = it->page_data + slot * it->elem_size;
  if (it->reverse) {
    it->cur = element + it->elem_size;
    it->stop = it->page_data;
  } else {
    it->cur = element;
    it->stop = it->page_data + std::min(per_page, it->count - (i - slot)) * it->elem_size;
  }
  return true;
}

uint16_t arr_iter_step(ArrIter* it) {
  if (!arr_iter_hold_run(it)) return 0;
  // The run just opened is not empty, so the inline function copies an element and does not call
  // back here.
  return it->reverse ? arr_riter_prev(it) : arr_iter_next(it);
}

// Moves the iterators off the array before it changes. Those that already walk a copy are skipped,
// so later changes cost them nothing. The position stays, and the next call goes on at the same
// index in the copy. The count in a's header is not lowered here; close_iter does that through
// opened.
void arr_detach_iterators(MmHandle a) {
  for (ArrIter* it = g_iterators; it; it = it->next) {
    if (it->walked != a) continue;
    release_page(it);
    mm_unlock(a, 0);
    MmHandle copy;
    try {
      arr_clone(&copy, a);
    } catch (const ErrRaised&) {
      // Takes back the header lock given up above, as the iterator still walks a and its close
      // will unlock it.
      mm_lock(a, 1);
      throw;
    }
    mm_lock(copy, 1);
    add_iterator(copy, 1);
    it->walked = copy;
    it->owns_copy = true;
  }
}

// Keeps close_iter from touching the header of a destroyed array. It leaves walked as it is, so
// iterators still walking a must have been given their copies before.
void arr_forget_iterators(MmHandle a) {
  for (ArrIter* it = g_iterators; it; it = it->next)
    if (it->opened == a) it->opened = 0;
}

void* arr_cursor_open(ArrCursor* c, MmHandle a, uint32_t index) {
  c->header = mm_lock(a, 1);
  ArrHeader* h = mm_locked_as<ArrHeader>(c->header);
  try {
    arr_before_change(a, h);
  } catch (const ErrRaised&) {
    mm_unlock(a, 0);
    throw;
  }
  c->array = a;
  c->page = 0;
  c->page_data = nullptr;
  c->power_of_two = arr_log2_exact(h->elem_size, &c->log2_size);
  // Set before the seek: should that raise, the cursor counts as open and its close still gives
  // back the header lock.
  c->open = true;
  return index == ARR_END ? nullptr : arr_cursor_seek(c, index);
}

void* arr_cursor_seek(ArrCursor* c, uint32_t index) {
  ArrHeader* h = mm_locked_as<ArrHeader>(c->header);
  uint32_t p = index >> (h->shifts & 0x0F);
  if (p != c->page) {
    if (c->page) mm_unlock(arr_page_handle(h, c->page), 1);
    // If locking the new page raises, the cursor stands on page 0 with no page lock, and the close
    // won't unlock the old page twice.
    c->page = 0;
    c->page_data = p ? static_cast<uint8_t*>(*mm_lock(arr_page_handle(h, p), 1)) : nullptr;
    c->page = p;
  }
  // Page 0 lies in the header block: read its place each time.
  uint8_t* base = c->page ? c->page_data : arr_page0(h);
  uint32_t slot = index & h->page_mask;
  return base + (c->power_of_two ? slot << c->log2_size : slot * h->elem_size);
}

void arr_cursor_close(ArrCursor* c) {
  if (!c->open) return;
  // Cleared first, so that an error from an unlock does not make the destructor close the cursor
  // again.
  c->open = false;
  ArrHeader* h = mm_locked_as<ArrHeader>(c->header);
  if (c->page) mm_unlock(arr_page_handle(h, c->page), 1);
  mm_unlock(c->array, 1);
}

ArrTable* arr_table_lock(MmHandle a) {
  void** cell = mm_lock(a, 1);
  ArrHeader* h = mm_locked_as<ArrHeader>(cell);
  uint32_t locked_pages = 0;
  MmHandle self = 0;
  ArrTableEntry* own_entries = nullptr;
  try {
    arr_before_change(a, h);
    h = header_of(a);
    if (arr_tables(h) == ARR_NIBBLE_MAX) mm_raise(ARR_ERR_LOCKS);
    // A count that fills its pages exactly adds a last entry with nothing used: 8 elements, 4 to a
    // page, give 3 entries. That page exists because the capacity is always larger than the count.
    uint32_t entries = (h->count >> (h->shifts & 0x0F)) + 1;
    uint64_t inside = sizeof(ArrTable) + uint64_t(entries) * sizeof(ArrTableEntry);
    self = mm_alloc(1, inside <= MM_MAX_BLOCK ? uint32_t(inside) : uint32_t(sizeof(ArrTable)));
    auto* t = mm_locked_as<ArrTable>(mm_lock(self, 1));
    h = header_of(a);
    if (inside > MM_MAX_BLOCK) own_entries = new ArrTableEntry[entries];
    ArrTableEntry* e = own_entries ? own_entries : reinterpret_cast<ArrTableEntry*>(t + 1);
    *t = ArrTable{self, a, cell, *h, h->count, entries, e};
    e[0] = ArrTableEntry{0, static_cast<uint16_t>(entries == 1 ? h->count : h->page_mask + 1u), 0, arr_page0(h)};
    // locked_pages goes up only after a page's lock and entry are done, so the handler unlocks
    // exactly those pages and not the one that raised.
    for (uint32_t p = 1; p < entries; ++p, ++locked_pages) {
      MmHandle page = arr_page_handle(h, p);
      uint16_t used = static_cast<uint16_t>(p + 1 == entries ? h->count & h->page_mask : h->page_mask + 1u);
      e[p] = ArrTableEntry{page, used, 0, static_cast<uint8_t*>(*mm_lock(page, 1))};
    }
    // Comes last, when nothing more can fail, so the handler has no table count to take back.
    add_table(a, 1);
    return t;
  } catch (const ErrRaised&) {
    if (self) {
      auto* t = mm_deref_as<ArrTable>(self, 0);
      for (uint32_t p = 1; p <= locked_pages; ++p) mm_unlock(arr_table_entries(t)[p].page, 0);
      mm_release(self, 1);
    }
    delete[] own_entries;
    mm_unlock(a, 0);
    throw;
  }
}

void arr_table_unlock(ArrTable* t) {
  // The record lies in the block released at the end, so both handles are copied out of it first.
  MmHandle a = t->array, self = t->self;
  add_table(a, -1);
  ArrTableEntry* e = arr_table_entries(t);
  for (uint32_t p = 1; p < t->entries; ++p) mm_unlock(e[p].page, 1);
  free_entries(t);
  mm_unlock(a, 1);
  mm_unlock(self, 0);
  mm_release(self, 0);
}

void* arr_table_element(const ArrTable* t, uint32_t index) {
  uint8_t s = t->copy.shifts & 0x0F;
  return arr_table_entries(t)[index >> s].elements + (index & t->copy.page_mask) * t->copy.elem_size;
}

// Shifts instead of multiplying; the caller must pass the exponent of the array's real element
// size, which is not checked.
void* arr_table_element_shift(const ArrTable* t, uint32_t index, uint16_t shift) {
  uint8_t s = t->copy.shifts & 0x0F;
  return arr_table_entries(t)[index >> s].elements + ((index & t->copy.page_mask) << shift);
}

void arr_table_split_index(const ArrTable* t, uint32_t index, uint32_t* page, uint16_t* slot) {
  *page = index >> (t->copy.shifts & 0x0F);
  *slot = static_cast<uint16_t>(index & t->copy.page_mask);
}

uint16_t arr_bsearch(MmHandle a, const void* key, ArrCompare compare, uint32_t* index) {
  TableHold t(a);
  // Elements up to low are below key and those from high on are not; -1 and count stand for the
  // places outside the array. 64 bits hold the -1 and the sum of two large indexes. An equal
  // element moves high, so the first of several is found: in 10, 20, 20, 30 key 20 probes index 1,
  // then 0, and ends at 1.
  int64_t low = -1, high = t->count;
  int16_t at_high = 1;
  bool compared_high = false;
  while (high - low > 1) {
    int64_t middle = (low + high) / 2;
    int16_t c = compare(key, t.element(static_cast<uint32_t>(middle)));
    if (c > 0) {
      low = middle;
    } else {
      high = middle;
      at_high = c;
      compared_high = true;
    }
  }
  if (index) *index = static_cast<uint32_t>(high);
  if (high >= t->count) return 0;
  if (!compared_high) at_high = compare(key, t.element(static_cast<uint32_t>(high)));
  return at_high == 0;
}

// Sorts chains of indexes and moves no element until the order is known, so an error raised by
// compare leaves the array as it was.
void arr_sort(MmHandle a, ArrCompare compare) {
  if (arr_count(a) < 2) return;
  TableHold t(a);
  uint32_t n = t->count;
  Links link(n);
  // Bin j holds a sorted chain of 2^j elements; chains carry like a binary counter.
  Chain bins[kBins];
  // With 3 elements, index 2 goes to bin 0, index 1 merges with it into bin 1, and index 0 lands
  // in bin 0; the loop over the bins then joins the two chains.
  for (uint32_t i = n; i-- > 0;) {
    Chain c{i};
    int j = 0;
    for (; bins[j].head != kNoLink; ++j) {
      c = merge(t, link, compare, bins[j], c);
      bins[j] = Chain{};
    }
    bins[j] = c;
  }
  Chain all;
  for (Chain& b : bins)
    if (b.head != kNoLink) all = all.head == kNoLink ? b : merge(t, link, compare, b, all);
  // Each element's link becomes its rank, then the permutation is applied.
  uint32_t rank = 0;
  for (uint32_t i = all.head; i != kNoLink;) {
    uint32_t next = link[i];
    link[i] = rank++;
    i = next;
  }
  std::vector<uint8_t> spare(t->copy.elem_size);
  for (uint32_t p = 0; p < n; ++p) {
    // link[p] is where the element now at p belongs. Each swap puts one element in its final
    // place, so the loop ends: ranks 2, 0, 1 become 1, 0, 2 and then 0, 1, 2.
    while (link[p] != p) {
      uint32_t q = link[p];
      std::memcpy(spare.data(), t.element(q), spare.size());
      std::memcpy(t.element(q), t.element(p), spare.size());
      std::memcpy(t.element(p), spare.data(), spare.size());
      std::swap(link[p], link[q]);
    }
  }
}

void arr_fill_bytes(MmHandle a, uint8_t byte) {
  TableHold t(a);
  ArrTableEntry* e = arr_table_entries(t.table());
  // Fills the elements in use only; an empty last page has used 0 and is left alone.
  for (uint32_t p = 0; p < t->entries; ++p) std::memset(e[p].elements, byte, e[p].used * size_t(t->copy.elem_size));
}

uint16_t arr_log2_exact(uint32_t value, uint16_t* exponent) {
  // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, 12 & 11 is 8. Zero
  // would pass too, so it is ruled out first. On failure the exponent is not written.
  if (value == 0 || (value & (value - 1))) return 0;
  uint16_t k = 0;
  while ((1u << k) != value) ++k;
  if (exponent) *exponent = k;
  return 1;
}
