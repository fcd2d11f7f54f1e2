// Paged arrays: creation, growth and shrinking, and the element operations.
#include <algorithm>
#include <vector>

#include "foundation/arr_pages.h"
#include "foundation/mm_heap.h"

namespace {

uint8_t floor_log2(uint32_t v) {
  uint8_t k = 0;
  while ((2u << k) <= v) ++k;
  return k;
}

// Refuses, before anything is allocated, a count past ARR_MAX_COUNT and a
// header block that would pass the block size.
void check_capacity(const ArrShape& sh, uint64_t count) {
  if (count > ARR_MAX_COUNT) mm_raise(ARR_ERR_TOO_MANY);
  uint64_t cap = sh.capacity(count);
  if (sh.header_bytes(cap, sh.tables_for(sh.pages(cap))) > MM_MAX_BLOCK) mm_raise(ARR_ERR_TOO_MANY);
}

void release_all(const std::vector<MmHandle>& pages) {
  for (MmHandle p : pages) mm_release(p, 1);
}

// New pages first..last - 1 of a capacity: full ones, the last with the rest.
std::vector<MmHandle> alloc_pages(const ArrShape& sh, uint32_t first, uint64_t capacity) {
  std::vector<MmHandle> made;
  auto n = uint32_t(sh.pages(capacity));
  try {
    for (uint32_t p = first; p < n; ++p)
      made.push_back(mm_alloc(1, (p + 1 == n ? sh.last_slots(capacity) : sh.per_page) * sh.elem_size));
  } catch (const ErrRaised&) {
    release_all(made);
    throw;
  }
  return made;
}

// New table blocks holding handles[first...] in order, the last one's
// unused entries 0.
std::vector<MmHandle> alloc_tables(uint32_t count, const std::vector<MmHandle>& handles, size_t first) {
  std::vector<MmHandle> made;
  try {
    for (uint32_t k = 0; k < count; ++k) {
      made.push_back(mm_alloc(1, ARR_TABLE_ENTRIES * sizeof(MmHandle)));
      auto* table = mm_deref_as<MmHandle>(made.back(), 1);
      for (uint32_t e = 0; e < ARR_TABLE_ENTRIES; ++e, ++first) table[e] = first < handles.size() ? handles[first] : 0;
    }
  } catch (const ErrRaised&) {
    release_all(made);
    throw;
  }
  return made;
}

std::vector<MmHandle> table_handles(ArrHeader* h) {
  std::vector<MmHandle> tables;
  for (uint32_t k = 0; k < h->tables; ++k) tables.push_back(arr_header_entry(h, k));
  return tables;
}

// Lays the page table of a out for the capacity `cap`: pages from
// `old_pages` on are `made` (new ones), pages past the new count of pages
// are gone. The page handles stay in their layout while it holds them,
// table blocks come and go at the end; only a change of layout rewrites
// them all. What may fail comes before the first write, and then leaves the
// table as it was.
void lay_out_table(MmHandle a, const ArrHold& hold, const ArrShape& sh, uint64_t cap, uint32_t old_pages,
                   const std::vector<MmHandle>& made) {
  ArrHeader* h = hold.get();
  auto pages = uint32_t(sh.pages(cap));
  auto want = uint32_t(sh.tables_for(pages));
  uint32_t have = h->tables;
  auto bytes = uint32_t(sh.header_bytes(cap, want));
  if (!have && !want) {
    if (bytes != mm_size(a)) mm_resize(a, bytes, 1);
    h = hold.get();  // the resize may have moved it
    for (uint32_t p = old_pages; p < pages; ++p) arr_set_header_entry(h, p - 1, made[p - old_pages]);
    return;
  }
  if (have && want) {
    std::vector<MmHandle> added = alloc_tables(want > have ? want - have : 0, {}, 0);
    std::vector<MmHandle> surplus = table_handles(h);
    surplus.erase(surplus.begin(), surplus.begin() + std::min(have, want));
    try {
      if (bytes != mm_size(a)) mm_resize(a, bytes, 1);
    } catch (const ErrRaised&) {
      release_all(added);
      throw;
    }
    h = hold.get();
    for (uint32_t k = have; k < want; ++k) arr_set_header_entry(h, k, added[k - have]);
    h->tables = want;
    release_all(surplus);
    for (uint32_t p = old_pages; p < pages; ++p) arr_set_page_handle(h, p, made[p - old_pages]);
    return;
  }
  // From one layout to the other.
  std::vector<MmHandle> handles;
  for (uint32_t p = 1; p < std::min(old_pages, pages); ++p) handles.push_back(arr_page_handle(h, p));
  handles.insert(handles.end(), made.begin(), made.end());
  std::vector<MmHandle> old_tables = table_handles(h);
  std::vector<MmHandle> tables = alloc_tables(want, handles, 0);
  try {
    mm_resize(a, bytes, 1);
  } catch (const ErrRaised&) {
    release_all(tables);
    throw;
  }
  h = hold.get();
  h->tables = want;
  const std::vector<MmHandle>& entries = want ? tables : handles;
  for (uint32_t i = 0; i < entries.size(); ++i) arr_set_header_entry(h, i, entries[i]);
  release_all(old_tables);
}

// Copies n elements between an array and a buffer, page by page.
template <class Copy>
void copy_runs(MmHandle a, ArrHeader* h, uint32_t index, uint32_t n, uint16_t modified, Copy copy) {
  ArrShape sh = arr_shape(h);
  for (uint32_t done = 0; done < n;) {
    uint32_t i = index + done;
    uint32_t p = i >> sh.shift, slot = i & h->page_mask;
    uint32_t run = std::min(n - done, sh.per_page - slot);
    uint8_t* page = arr_lock_page(a, h, p);
    copy(page + slot * sh.elem_size, done * sh.elem_size, run * sh.elem_size);
    arr_unlock_page(a, h, p, modified);
    done += run;
  }
}

// Moves count elements from index `from` to index `to` in runs that cross no
// page boundary on either side; upwards moves go from the end backwards.
void move_elements(MmHandle a, ArrHeader* h, uint32_t from, uint32_t to, uint32_t count) {
  ArrShape sh = arr_shape(h);
  bool up = to > from;
  for (uint32_t done = 0; done < count;) {
    uint32_t left = count - done;
    uint32_t src, dst, run;
    if (up) {
      uint32_t src_end = from + left, dst_end = to + left;
      run = std::min({left, ((src_end - 1) & h->page_mask) + 1, ((dst_end - 1) & h->page_mask) + 1});
      src = src_end - run, dst = dst_end - run;
    } else {
      src = from + done, dst = to + done;
      run = std::min({left, sh.per_page - (src & h->page_mask), sh.per_page - (dst & h->page_mask)});
    }
    uint32_t sp = src >> sh.shift, dp = dst >> sh.shift;
    uint8_t* s = arr_lock_page(a, h, sp);
    uint8_t* d = arr_lock_page(a, h, dp);
    std::memmove(d + (dst & h->page_mask) * sh.elem_size, s + (src & h->page_mask) * sh.elem_size,
                 run * sh.elem_size);
    arr_unlock_page(a, h, dp, 1);
    arr_unlock_page(a, h, sp, 0);
    done += run;
  }
}

// The blocks of the last quick copy: good while the manager's epoch stays,
// since handles, places and the header's page table change only with it.
struct QuickSeen {
  uint64_t epoch = UINT64_MAX;
  MmHandle array = 0;
  MmBlock* header = nullptr;
  uint32_t header_ref = 0;
  uint32_t page = 0;  // 0: none seen
  MmBlock* block = nullptr;
  uint32_t block_ref = 0;
  // The capacity of every count from cap_from to cap - 1 is cap.
  uint64_t cap_from = 0;
  uint64_t cap = 0;
  // The append window: one element appended at a count from append_from to
  // append_from + append_span - 1 stays within cap and within one page,
  // whose first element is at append_elems, in block append_block (at
  // append_ref; the header's block for page 0). append_span 0: no window.
  uint32_t append_from = 0;
  uint32_t append_span = 0;
  uint8_t* append_elems = nullptr;
  MmBlock* append_block = nullptr;
  uint32_t append_ref = 0;
};
QuickSeen g_seen;

// Remembers the header block of a, when it is in memory.
bool quick_see(MmHandle a) {
  uint32_t ref;
  MmBlock* b = mm_quick_block(a, &ref);
  if (!b) return false;
  g_seen = QuickSeen{g_mm.epoch, a, b, ref, 0, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, 0};
  return true;
}

// The header block of a, in memory, with room for the hold and page 0's own
// lock; null when the slow path must run.
inline MmBlock* quick_header(MmHandle a, uint32_t* ref) {
  if ((g_seen.epoch != g_mm.epoch || g_seen.array != a) && !quick_see(a)) [[unlikely]]
    return nullptr;
  *ref = g_seen.header_ref;
  return mm_quick_fits(g_seen.header, 2) ? g_seen.header : nullptr;
}

// The handle of page p (from 1) without bringing a table block in; 0 when
// its table block is not in memory.
MmHandle quick_page_handle(ArrHeader* h, uint32_t p) {
  if (!h->tables) return arr_header_entry(h, p - 1);
  uint32_t ref;
  MmBlock* t = mm_quick_block(arr_header_entry(h, (p - 1) >> ARR_TABLE_SHIFT), &ref);
  if (!t) return 0;
  return reinterpret_cast<const MmHandle*>(mm_block_data(t))[(p - 1) & (ARR_TABLE_ENTRIES - 1)];
}

// Remembers page p (from 1) of the array quick_header found last, when it is in memory.
bool quick_see_page(ArrHeader* h, uint32_t p) {
  uint32_t ref;
  MmBlock* b = mm_quick_block(quick_page_handle(h, p), &ref);
  if (!b) return false;
  g_seen.page = p, g_seen.block = b, g_seen.block_ref = ref;
  return true;
}

// Page p (from 1) of the array quick_header found last, in memory.
inline MmBlock* quick_page(ArrHeader* h, uint32_t p, uint32_t* ref) {
  if (g_seen.page != p && !quick_see_page(h, p)) [[unlikely]]
    return nullptr;
  *ref = g_seen.block_ref;
  return mm_quick_fits(g_seen.block, 1) ? g_seen.block : nullptr;
}

// The common element copy at once: n elements from index that lie in one
// page, with the header block hb (at page reference href, found by
// quick_header) and that page in memory. It stands for the slow path's hold
// on the header and lock of the page, and leaves the manager as they would
// (mm_quick_touch). `change` refuses an array with open iterators, which
// need their copies first. False when the slow path must run.
template <class Copy>
bool quick_copy(MmBlock* hb, uint32_t href, uint32_t index, uint32_t n, uint16_t modified, bool change, Copy copy) {
  auto* h = reinterpret_cast<ArrHeader*>(mm_block_data(hb));
  if (change && arr_iterators(h)) return false;
  uint32_t slot = index & h->page_mask, p = index >> (h->shifts & 0x0F);
  if (n == 0 || n > h->page_mask + 1u - slot) return false;
  uint8_t* elems = arr_page0(h);
  MmBlock* pb = nullptr;
  uint32_t pref = 0;
  if (p) {
    pb = quick_page(h, p, &pref);
    if (!pb) return false;
    elems = mm_block_data(pb);
  }
  copy(elems + slot * h->elem_size, n * h->elem_size);
  if (pb)
    mm_quick_touch_two(pb, pref, 0, hb, href, 1, modified);
  else
    mm_quick_touch(hb, href, 1, modified);
  return true;
}

template <class Copy>
bool quick_run(MmHandle a, uint32_t index, uint32_t n, uint16_t modified, bool change, Copy copy) {
  uint32_t href;
  MmBlock* hb = quick_header(a, &href);
  return hb && quick_copy(hb, href, index, n, modified, change, copy);
}

// Copies up to 16 bytes with moves of fixed sizes (two that overlap for the
// sizes between), so that the common append calls nothing; false, having
// copied nothing, for a longer run.
inline bool copy_short(uint8_t* to, const void* from, uint32_t bytes) {
  const auto* f = static_cast<const uint8_t*>(from);
  if (bytes > 16) return false;
  if (bytes >= 8) {
    uint64_t x, y;
    std::memcpy(&x, f, 8), std::memcpy(&y, f + bytes - 8, 8);
    std::memcpy(to, &x, 8), std::memcpy(to + bytes - 8, &y, 8);
  } else if (bytes >= 4) {
    uint32_t x, y;
    std::memcpy(&x, f, 4), std::memcpy(&y, f + bytes - 4, 4);
    std::memcpy(to, &x, 4), std::memcpy(to + bytes - 4, &y, 4);
  } else if (bytes >= 2) {
    uint16_t x, y;
    std::memcpy(&x, f, 2), std::memcpy(&y, f + bytes - 2, 2);
    std::memcpy(to, &x, 2), std::memcpy(to + bytes - 2, &y, 2);
  } else {
    *to = *f;
  }
  return true;
}

// Opens the append window at the count of the array quick_header found
// last, when the page of that count is in memory.
void open_append_window(ArrHeader* h) {
  ArrShape sh = arr_shape(h);
  uint32_t count = h->count;
  g_seen.append_span = 0;
  if (count < g_seen.cap_from || count >= g_seen.cap) {
    g_seen.cap_from = count;
    g_seen.cap = sh.capacity(count);
  }
  uint32_t p = count >> sh.shift, ref = 0;
  MmBlock* pb = nullptr;
  if (p && !(pb = mm_quick_block(quick_page_handle(h, p), &ref))) return;
  uint64_t first = uint64_t(p) << sh.shift;
  uint64_t from = std::max(g_seen.cap_from, first);
  uint64_t to = std::min({g_seen.cap - 1, first + sh.per_page, uint64_t(ARR_MAX_COUNT)});
  if (from >= to) return;
  g_seen.append_from = uint32_t(from);
  g_seen.append_span = uint32_t(to - from);
  g_seen.append_elems = pb ? mm_block_data(pb) : arr_page0(h);
  g_seen.append_block = pb ? pb : g_seen.header;
  g_seen.append_ref = pb ? ref : g_seen.header_ref;
}

// The common append at once, of one element through the append window: the
// header, and the window's page before it, are already the last of the
// swap-out list. This is quick_copy with the checks that those facts settle
// left out: a block in the swap-out list is unlocked, so the header at its
// tail is, and so is the page just before it; and an iterator still walking
// the array holds its header locked, so an unlocked header has none to give
// a copy. Answers the new count, 0 when it does not apply.
inline uint32_t append_through_window(MmHandle a, uint32_t index, const void* source, uint16_t n) {
  if (g_seen.epoch != g_mm.epoch || g_seen.array != a || n != 1 || !source) return 0;
  MmBlock* hb = g_seen.header;
  auto* h = reinterpret_cast<ArrHeader*>(mm_block_data(hb));
  uint32_t count = h->count;
  if (index < count || count - g_seen.append_from >= g_seen.append_span) return 0;
  MmBlock* pb = g_seen.append_block;
  if (g_mm.swap_tail != g_seen.header_ref || (pb != hb && hb->list.prev != g_seen.append_ref) ||
      g_mm.free_cell_count < 2)
    return 0;
  uint8_t* to = g_seen.append_elems + (count & h->page_mask) * h->elem_size;
  if (h->elem_size == 4)
    std::memcpy(to, source, 4);
  else if (!copy_short(to, source, h->elem_size))
    return 0;
  if (!(hb->flags & pb->flags & MM_BLOCK_MODIFIED)) hb->flags |= MM_BLOCK_MODIFIED, pb->flags |= MM_BLOCK_MODIFIED;
  return h->count = count + 1;
}

// An append that fits the capacity, at once (see quick_copy); answers the
// new count, or 0 when the slow path must run.
uint32_t quick_append(MmHandle a, uint32_t index, const void* source, uint16_t n) {
  uint32_t href;
  MmBlock* hb = quick_header(a, &href);
  if (!hb) return 0;
  auto* h = reinterpret_cast<ArrHeader*>(mm_block_data(hb));
  uint32_t count = h->count;
  if (arr_iterators(h) || index < count || n == 0 || uint64_t(count) + n > ARR_MAX_COUNT) return 0;
  if (count < g_seen.cap_from || count + n >= g_seen.cap) [[unlikely]] {
    g_seen.cap_from = count;
    g_seen.cap = arr_shape(h).capacity(count);
    if (count + n >= g_seen.cap) return 0;
  }
  if (!source) {
    mm_quick_touch(hb, href, 1, 1);
    return h->count = count + n;
  }
  const auto* src = static_cast<const uint8_t*>(source);
  if (!quick_copy(hb, href, count, n, 1, false, [src](uint8_t* elems, uint32_t bytes) { arr_copy_bytes(elems, src, bytes); }))
    return 0;
  h->count = count + n;
  open_append_window(h);
  return count + n;
}

bool equal_bytes(const uint8_t* a, const void* b, uint16_t size) {
  switch (size) {
    case 2: {
      uint16_t x, y;
      std::memcpy(&x, a, 2), std::memcpy(&y, b, 2);
      return x == y;
    }
    case 4: {
      uint32_t x, y;
      std::memcpy(&x, a, 4), std::memcpy(&y, b, 4);
      return x == y;
    }
    default:
      return std::memcmp(a, b, size) == 0;
  }
}

// The first element from start whose bytes at offset equal key.
uint16_t find_from(MmHandle a, const void* key, uint32_t* index, uint32_t start, uint16_t offset,
                   uint16_t key_size) {
  ArrHold h(a);
  ArrShape sh = arr_shape(h.get());
  for (uint32_t i = start; i < h->count;) {
    uint32_t p = i >> sh.shift;
    uint32_t end = std::min(h->count, (p + 1) << sh.shift);
    uint8_t* page = arr_lock_page(a, h.get(), p);
    for (; i < end; ++i) {
      if (!equal_bytes(page + (i & h->page_mask) * sh.elem_size + offset, key, key_size)) continue;
      arr_unlock_page(a, h.get(), p, 0);
      if (index) *index = i;
      return 1;
    }
    arr_unlock_page(a, h.get(), p, 0);
  }
  return 0;
}

}  // namespace

ArrHold::~ArrHold() {
  err_catch([this] { mm_unlock(a_, modified_); });
}

uint8_t* arr_lock_page(MmHandle a, ArrHeader* h, uint32_t p) {
  if (p == 0) {
    mm_lock(a, 0);
    return arr_page0(h);
  }
  return static_cast<uint8_t*>(*mm_lock(arr_page_handle(h, p), 0));
}

void arr_unlock_page(MmHandle a, ArrHeader* h, uint32_t p, uint16_t modified) {
  mm_unlock(p == 0 ? a : arr_page_handle(h, p), modified);
}

void arr_module_init() {}
void arr_module_term() {}

void arr_create(MmHandle* out, uint32_t count, uint16_t elem_size, uint16_t per_page, uint16_t growth) {
  if (elem_size == 0) mm_raise(ARR_ERR_ELEMENT_SIZE);
  uint32_t per = per_page ? per_page : ARR_DEFAULT_PAGE_BYTES / elem_size;
  uint8_t s = floor_log2(std::max<uint32_t>(per, 1));
  uint8_t g = floor_log2(growth ? growth : ARR_DEFAULT_GROWTH);
  ArrShape sh{1u << s, 1u << g, elem_size, s, g};
  check_capacity(sh, count);
  uint64_t cap = sh.capacity(count);
  auto n_tables = uint32_t(sh.tables_for(sh.pages(cap)));
  std::vector<MmHandle> pages = alloc_pages(sh, 1, cap);
  std::vector<MmHandle> tables;
  MmHandle a;
  try {
    tables = alloc_tables(n_tables, pages, 0);
    a = mm_alloc(1, uint32_t(sh.header_bytes(cap, n_tables)));
  } catch (const ErrRaised&) {
    release_all(tables);
    release_all(pages);
    throw;
  }
  auto* h = mm_deref_as<ArrHeader>(a, 1);
  *h = ArrHeader{count, elem_size, uint16_t(sh.per_page - 1), uint16_t(sh.growth - 1), uint8_t(s | g << 4), 0,
                 n_tables};
  const std::vector<MmHandle>& entries = n_tables ? tables : pages;
  for (uint32_t i = 0; i < entries.size(); ++i) arr_set_header_entry(h, i, entries[i]);
  *out = a;
}

void arr_destroy(MmHandle a) {
  std::vector<MmHandle> pages, tables;
  {
    ArrHold h(a);
    arr_before_change(a, h.get());
    auto n = uint32_t(arr_shape(h.get()).pages(arr_shape(h.get()).capacity(h->count)));
    for (uint32_t p = 1; p < n; ++p) pages.push_back(arr_page_handle(h.get(), p));
    tables = table_handles(h.get());
  }
  // Refuse before anything is freed when a cursor or table holds a page.
  bool locked = mm_lock_count(a) > 0;
  for (MmHandle p : pages) locked = locked || mm_lock_count(p) > 0;
  if (locked) mm_raise(MM_ERR_LOCKED);
  arr_forget_iterators(a);
  for (MmHandle p : pages) mm_release(p, 0);
  release_all(tables);
  mm_release(a, 0);
}

uint32_t arr_count(MmHandle a) { return mm_deref_as<ArrHeader>(a, 0)->count; }
uint16_t arr_element_size(MmHandle a) { return mm_deref_as<ArrHeader>(a, 0)->elem_size; }

namespace {

// The element operations beyond their most common case, out of line so
// that the common case stays small.
[[gnu::noinline]] uint32_t insert_slow(MmHandle a, uint32_t index, const void* source, uint16_t n) {
  if (uint32_t count = quick_append(a, index, source, n)) return count;
  ArrHold h(a, 1);
  arr_before_change(a, h.get());
  ArrShape sh = arr_shape(h.get());
  uint32_t count = h->count;
  index = std::min(index, count);
  check_capacity(sh, uint64_t(count) + n);
  uint64_t old_cap = sh.capacity(count), new_cap = sh.capacity(uint64_t(count) + n);
  auto old_pages = uint32_t(sh.pages(old_cap)), new_pages = uint32_t(sh.pages(new_cap));
  // Everything that may fail comes before the first element moves.
  std::vector<MmHandle> made = alloc_pages(sh, old_pages, new_cap);
  try {
    if (old_pages > 1 && (new_pages > old_pages || sh.last_slots(new_cap) != sh.last_slots(old_cap))) {
      uint32_t slots = new_pages > old_pages ? sh.per_page : sh.last_slots(new_cap);
      mm_resize(arr_page_handle(h.get(), old_pages - 1), slots * sh.elem_size, 1);
    }
    if (new_pages != old_pages || old_pages == 1) lay_out_table(a, h, sh, new_cap, old_pages, made);
  } catch (const ErrRaised&) {
    release_all(made);
    throw;
  }
  if (index < count) move_elements(a, h.get(), index, index + n, count - index);
  if (source) {
    const auto* src = static_cast<const uint8_t*>(source);
    copy_runs(a, h.get(), index, n, 1, [src](uint8_t* elems, uint32_t at, uint32_t bytes) {
      std::memcpy(elems, src + at, bytes);
    });
  }
  h->count = count + n;
  // The next appends find the window open, as the appends after a quick one do.
  if (source && index == count && quick_see(a)) open_append_window(h.get());
  return h->count;
}

[[gnu::noinline]] void get_slow(MmHandle a, uint32_t index, void* buffer, uint32_t n) {
  auto* out = static_cast<uint8_t*>(buffer);
  ArrHold h(a);
  if (index == ARR_END) index = h->count - 1;
  copy_runs(a, h.get(), index, n, 0, [out](uint8_t* elems, uint32_t at, uint32_t bytes) {
    std::memcpy(out + at, elems, bytes);
  });
}

[[gnu::noinline]] void put_slow(MmHandle a, uint32_t index, const void* buffer, uint32_t n) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  ArrHold h(a, 1);
  arr_before_change(a, h.get());
  copy_runs(a, h.get(), index, n, 1, [in](uint8_t* elems, uint32_t at, uint32_t bytes) {
    std::memcpy(elems, in + at, bytes);
  });
}

}  // namespace

uint32_t arr_insert(MmHandle a, uint32_t index, const void* source, uint16_t n) {
  if (uint32_t count = append_through_window(a, index, source, n)) [[likely]]
    return count;
  return insert_slow(a, index, source, n);
}

uint32_t arr_delete(MmHandle a, uint32_t index, uint32_t n) {
  ArrHold h(a, 1);
  arr_before_change(a, h.get());
  ArrShape sh = arr_shape(h.get());
  uint32_t count = h->count;
  if (index == ARR_END) index = count - 1;
  if (n == ARR_END) n = count - index;
  if (index + n < count) move_elements(a, h.get(), index + n, index, count - index - n);
  h->count = count - n;
  // The array is whole from here on; what follows only gives memory back.
  uint64_t old_cap = sh.capacity(count), new_cap = sh.capacity(count - n);
  auto old_pages = uint32_t(sh.pages(old_cap)), new_pages = uint32_t(sh.pages(new_cap));
  for (uint32_t p = old_pages - 1; p >= new_pages; --p) mm_release(arr_page_handle(h.get(), p), 0);
  if (new_pages > 1 && sh.last_slots(new_cap) != (new_pages < old_pages ? sh.per_page : sh.last_slots(old_cap)))
    mm_resize(arr_page_handle(h.get(), new_pages - 1), sh.last_slots(new_cap) * sh.elem_size, 1);
  if (new_pages != old_pages || new_pages == 1) lay_out_table(a, h, sh, new_cap, old_pages, {});
  return h->count;
}

void arr_get(MmHandle a, uint32_t index, void* buffer, uint32_t n) {
  auto* out = static_cast<uint8_t*>(buffer);
  if (index != ARR_END &&
      quick_run(a, index, n, 0, false, [out](uint8_t* elems, uint32_t bytes) { arr_copy_bytes(out, elems, bytes); }))
    return;
  get_slow(a, index, buffer, n);
}

void arr_put(MmHandle a, uint32_t index, const void* buffer, uint32_t n) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (quick_run(a, index, n, 1, true, [in](uint8_t* elems, uint32_t bytes) { arr_copy_bytes(elems, in, bytes); })) return;
  put_slow(a, index, buffer, n);
}

uint16_t arr_find(MmHandle a, const void* element, uint32_t* index) {
  return find_from(a, element, index, 0, 0, arr_element_size(a));
}

uint16_t arr_find_field(MmHandle a, const void* key, uint32_t* index, uint32_t start, uint16_t offset,
                        uint16_t key_size) {
  return find_from(a, key, index, start, offset, key_size);
}

uint32_t arr_remove_value(MmHandle a, const void* element) {
  uint32_t i;
  if (arr_find(a, element, &i)) return arr_delete(a, i, 1);
  return arr_count(a);
}

void arr_clone(MmHandle* out, MmHandle a) {
  MmHandle copy = mm_duplicate(a);
  std::vector<MmHandle> made, tables;
  try {
    ArrHold h(a);
    ArrShape sh = arr_shape(h.get());
    auto n = uint32_t(sh.pages(sh.capacity(h->count)));
    for (uint32_t p = 1; p < n; ++p) made.push_back(mm_duplicate(arr_page_handle(h.get(), p)));
    tables = alloc_tables(h->tables, made, 0);
  } catch (const ErrRaised&) {
    release_all(tables);
    release_all(made);
    mm_release(copy, 1);
    throw;
  }
  auto* c = mm_deref_as<ArrHeader>(copy, 1);
  c->locks = 0;
  const std::vector<MmHandle>& entries = c->tables ? tables : made;
  for (uint32_t i = 0; i < entries.size(); ++i) arr_set_header_entry(c, i, entries[i]);
  *out = copy;
}

void* arr_lock_first_page(MmHandle a, uint16_t* count) {
  auto* h = mm_locked_as<ArrHeader>(mm_lock(a, 1));
  if (count) *count = static_cast<uint16_t>(h->count);
  return arr_page0(h);
}
