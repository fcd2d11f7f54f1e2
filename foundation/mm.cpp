// Spaces, descriptors and the operations on handles.
//
// A space keeps one descriptor per block number in its descriptor pages
// (mm_heap.h gives the 12-byte layout). A descriptor that is not a live block
// is either a free swap area, in its page's free list sorted by offset, or a
// spare, in its page's spare list; free swap areas merge only within one page.
#include <algorithm>
#include <cstring>

#include "foundation/mm_heap.h"

namespace {

constexpr uint32_t kLinkMask = 0xFFFF;
constexpr uint32_t kResidentMask = 0xFFFFFF;
constexpr uint32_t kLengthMask = 0x7FFFFFFF;
constexpr uint32_t kOneRef = 1u << 24;

uint32_t per_page(const MmSpace& sp) { return 1u << sp.shift; }
uint32_t desc_pages(const MmSpace& sp) { return (sp.count + per_page(sp) - 1) >> sp.shift; }
MmDesc* desc_at(MmDescPage* page, uint32_t i) {
  return reinterpret_cast<MmDesc*>(reinterpret_cast<uint8_t*>(page) + MM_DESC_PAGE_HEADER) + i;
}
uint32_t free_length(const MmDesc* d) { return d->size & kLengthMask; }
uint16_t link_of(const MmDesc* d) { return d->ref & kLinkMask; }

void check_init() {
  if (!g_mm.main) mm_raise(MM_ERR_NOT_INIT);
}

bool space_created(uint32_t space) {
  return space >= 1 && space <= MM_SPACE_SLOTS && g_mm.spaces[space - 1].shift;
}

bool live(MmHandle h) { return mm_live_desc(h) != nullptr; }

MmBlock* resident(MmHandle h) {
  MmBlock* b = mm_desc_block(mm_checked_desc(h));
  return b ? b : mm_bring_in(h);
}

// Points the list entry `at` (index + 1; 0 the page's list head) at `to`.
void set_link(MmDescPage* page, uint16_t at, uint16_t to) {
  if (at == 0) {
    page->first_free = to;
    return;
  }
  MmDesc* d = desc_at(page, at - 1);
  d->ref = (d->ref & ~kLinkMask) | to;
}

void push_spare(MmDescPage* page, uint32_t i) {
  MmDesc* d = desc_at(page, i);
  d->size = MM_DESC_NOT_LIVE;
  d->ref = page->first_spare;
  page->first_spare = static_cast<uint16_t>(i + 1);
}

void recompute_free_largest(MmDescPage* page) {
  page->largest_free = 0;
  for (uint16_t i = page->first_free; i; i = link_of(desc_at(page, i - 1)))
    page->largest_free = std::max(page->largest_free, free_length(desc_at(page, i - 1)));
}

// The swap area of a freed descriptor joins its page's free areas, merged
// with the neighbours in that list that touch it.
void free_swap_area(MmSpace& sp, MmDescPage* page, uint32_t i) {
  MmDesc* d = desc_at(page, i);
  uint32_t length = mm_desc_size(d) + (d->size >> 24 & MM_SLACK_MAX);
  if (length == 0) {
    push_spare(page, i);
    return;
  }
  sp.free_bytes += length;
  d->size = MM_DESC_NOT_LIVE | length;
  uint16_t prev = 0;
  uint16_t next = page->first_free;
  while (next && desc_at(page, next - 1)->offset < d->offset) {
    prev = next;
    next = link_of(desc_at(page, next - 1));
  }
  d->ref = next;
  set_link(page, prev, static_cast<uint16_t>(i + 1));
  uint32_t cur = i;
  if (prev) {
    MmDesc* p = desc_at(page, prev - 1);
    if (p->offset + free_length(p) == d->offset) {
      p->size = MM_DESC_NOT_LIVE | (free_length(p) + length);
      p->ref = (p->ref & ~kLinkMask) | link_of(d);
      push_spare(page, i);
      cur = prev - 1;
    }
  }
  MmDesc* c = desc_at(page, cur);
  if (uint16_t next = link_of(c)) {
    MmDesc* n = desc_at(page, next - 1);
    if (c->offset + free_length(c) == n->offset) {
      c->size = MM_DESC_NOT_LIVE | (free_length(c) + free_length(n));
      c->ref = (c->ref & ~kLinkMask) | link_of(n);
      push_spare(page, next - 1);
    }
  }
  page->largest_free = std::max(page->largest_free, free_length(c));
}

// The number stops naming a block: its swap area and its descriptor are free.
void free_number(MmHandle h) {
  MmSpace& sp = mm_space_of(h);
  uint32_t i = (h & kResidentMask) - 1;
  free_swap_area(sp, sp.table[i >> sp.shift], i & (per_page(sp) - 1));
}

void add_desc_page(uint16_t space) {
  MmSpace& sp = g_mm.spaces[space - 1];
  uint32_t index = sp.count >> sp.shift;
  if (index >= MM_MAX_DESC_PAGES) mm_raise(MM_ERR_SPACE_FULL);
  uint8_t* area = mm_area_alloc(MM_DESC_PAGE_HEADER + per_page(sp) * MM_DESC_SIZE);
  mm_area_set(area, mm_area_size(area), MM_AREA_DESC_PAGE);
  auto* page = reinterpret_cast<MmDescPage*>(area);
  page->space = space;
  page->index = static_cast<uint16_t>(index);
  page->reserved = 0;
  page->largest_free = 0;
  page->first_free = 0;
  page->first_spare = 0;
  sp.table[index] = page;
}

struct FreeAreaRef {
  int page = -1;
  uint32_t index = 0;
  uint16_t prev = 0;  // the one before it in the page's free list, 0 at the front
};

uint32_t slack_limit(uint32_t m) { return std::clamp(m / 8, MM_SLACK_MIN, MM_SLACK_MAX); }

// The first free swap area that fits m closely enough to be reused; notes
// the largest free area seen on the way.
FreeAreaRef find_reusable(MmSpace& sp, uint32_t m, FreeAreaRef& largest) {
  uint32_t largest_length = 0;
  for (uint32_t p = 0; p < desc_pages(sp); ++p) {
    MmDescPage* page = sp.table[p];
    if (page->largest_free < m) continue;
    uint16_t prev = 0;
    for (uint16_t i = page->first_free; i; prev = i, i = link_of(desc_at(page, i - 1))) {
      uint32_t length = free_length(desc_at(page, i - 1));
      if (length < MM_REUSE_BELOW && length >= m && length <= m + slack_limit(m))
        return FreeAreaRef{int(p), uint32_t(i - 1), prev};
      if (length > largest_length) {
        largest_length = length;
        largest = FreeAreaRef{int(p), uint32_t(i - 1), prev};
      }
    }
  }
  return {};
}

// A spare descriptor (preferably of page `prefer`), else a new number.
// Answers the block number from 0.
uint32_t take_descriptor(uint16_t space, int prefer) {
  MmSpace& sp = g_mm.spaces[space - 1];
  int chosen = prefer >= 0 && sp.table[prefer]->first_spare ? prefer : -1;
  for (uint32_t p = 0; chosen < 0 && p < desc_pages(sp); ++p)
    if (sp.table[p]->first_spare) chosen = int(p);
  if (chosen >= 0) {
    MmDescPage* page = sp.table[chosen];
    uint32_t i = page->first_spare - 1u;
    page->first_spare = link_of(desc_at(page, i));
    return uint32_t(chosen) << sp.shift | i;
  }
  if (sp.count % per_page(sp) == 0) add_desc_page(space);
  return sp.count++;
}

// The block takes a fresh resident area of its size, flagged modified.
void make_resident(MmHandle h, uint32_t size) {
  g_mm.undo_block = h;
  uint8_t* area = mm_area_alloc(size + MM_BLOCK_HEADER);
  g_mm.undo_block = 0;
  mm_block_settle(h, area, MM_BLOCK_MODIFIED);
}

// Gives h the contents of a new block of `size` bytes, filled by fill(old
// data, new data), keeping h, its references, locks and cell. Nothing changes
// when it fails.
template <class Fill>
void replace_contents(MmHandle h, uint32_t size, Fill fill) {
  MmHandle t = mm_alloc(static_cast<uint16_t>(h >> 24), size);
  g_mm.undo_block = t;
  mm_lock(h, 0);
  mm_lock(t, 0);
  MmBlock* old_b = mm_block(h);
  MmBlock* new_b = mm_block(t);
  fill(mm_block_data(old_b), mm_block_data(new_b));
  MmDesc* dh = mm_desc(h);
  MmDesc* dt = mm_desc(t);
  uint32_t rh = mm_desc_ref(dh), rt = mm_desc_ref(dt);
  std::swap(dh->offset, dt->offset);
  std::swap(dh->size, dt->size);
  mm_desc_set_ref(dh, rt);
  mm_desc_set_ref(dt, rh);
  std::swap(old_b->handle, new_b->handle);
  std::swap(old_b->locks, new_b->locks);
  void** cell = old_b->cell;
  old_b->cell = new_b->cell;
  new_b->cell = cell;
  uint8_t old_kind = mm_area_kind(old_b);
  mm_area_set(old_b, mm_area_size(old_b), mm_area_kind(new_b));
  mm_area_set(new_b, mm_area_size(new_b), old_kind);
  *new_b->cell = mm_block_data(new_b);
  *old_b->cell = mm_block_data(old_b);
  g_mm.undo_block = 0;
  mm_release(t, 1);
  mm_unlock(h, 1);
}

void check_resizable(MmHandle h, uint16_t allow_locked) {
  MmBlock* b = mm_block(h);
  if (!allow_locked && b && b->locks) mm_raise(MM_ERR_LOCKED);
}

}  // namespace

void mm_raise_bad_handle() { mm_raise(g_mm.main ? MM_ERR_BAD_HANDLE : MM_ERR_NOT_INIT); }

void mm_raise(ErrCode code) {
  MmHandle pending = g_mm.undo_block;
  g_mm.undo_block = 0;
  if (pending && g_mm.main && live(pending)) err_catch([pending] { mm_release(pending, 1); });
  err_raise(code);
}

uint16_t mm_space_create(uint16_t hint) {
  check_init();
  int slot = -1;
  for (int s = 0; s < MM_SPACE_SLOTS && slot < 0; ++s)
    if (!g_mm.spaces[s].shift) slot = s;
  if (slot < 0) mm_raise(MM_ERR_NO_SLOT);
  uint32_t wanted = std::clamp<uint32_t>(hint, MM_MIN_DESCS_PER_PAGE, MM_MAX_DESCS_PER_PAGE);
  uint16_t shift = 0;
  while ((2u << shift) <= wanted) ++shift;
  const uint32_t table_bytes = (MM_MAX_DESC_PAGES + 1) * sizeof(MmDescPage*);
  auto** table = static_cast<MmDescPage**>(mm_global_alloc(table_bytes, 0));
  if (!table) mm_raise(MM_ERR_NO_MEMORY);
  std::memset(table, 0, table_bytes);
  MmSpace& sp = g_mm.spaces[slot];
  sp = MmSpace{};
  sp.table = table;
  sp.shift = shift;
  ++g_mm.space_count;
  return static_cast<uint16_t>(slot + 1);
}

void mm_space_release(uint16_t space) {
  check_init();
  if (!space_created(space)) mm_raise(MM_ERR_BAD_SPACE);
  MmSpace& sp = g_mm.spaces[space - 1];
  g_mm.bulk = true;
  for (uint32_t n = 1; n <= sp.count; ++n) {
    MmHandle h = MmHandle(space) << 24 | n;
    if (!live(h)) continue;
    if (MmBlock* b = mm_block(h)) {
      mm_desc_set_ref(mm_desc(h), 0);
      mm_area_free(reinterpret_cast<uint8_t*>(b));
    }
  }
  uint32_t pages = desc_pages(sp);
  for (uint32_t p = 0; p < pages; ++p) {
    if (p + 1 == pages) g_mm.bulk = false;
    mm_area_free(reinterpret_cast<uint8_t*>(sp.table[p]));
  }
  g_mm.bulk = false;
  mm_global_free(sp.table);
  mm_swap_close(space);
  sp = MmSpace{};
  --g_mm.space_count;
}

MmHandle mm_alloc(uint16_t space, uint32_t size) {
  check_init();
  if (!space_created(space)) mm_raise(MM_ERR_BAD_SPACE);
  if (size > MM_MAX_BLOCK) mm_raise(MM_ERR_TOO_BIG);
  MmSpace& sp = g_mm.spaces[space - 1];
  FreeAreaRef largest;
  if (size > 0) {
    if (sp.used_end - sp.free_bytes + size >= g_mm.swap_limit) mm_raise(MM_ERR_SPACE_FULL);
    FreeAreaRef reuse = find_reusable(sp, size, largest);
    if (reuse.page >= 0) {
      // The free area's descriptor becomes the block's, with its slack.
      MmDescPage* page = sp.table[reuse.page];
      MmDesc* d = desc_at(page, reuse.index);
      uint32_t length = free_length(d);
      set_link(page, reuse.prev, link_of(d));
      sp.free_bytes -= length;
      if (length == page->largest_free) recompute_free_largest(page);
      d->size = size | (length - size) << 24;
      d->ref = kOneRef;
      MmHandle h = MmHandle(space) << 24 | ((uint32_t(reuse.page) << sp.shift | reuse.index) + 1);
      make_resident(h, size);
      return h;
    }
  }
  bool carve = size > 0 && largest.page >= 0 &&
               free_length(desc_at(sp.table[largest.page], largest.index)) > 2 * size;
  if (!carve && sp.used_end + size >= g_mm.swap_limit && size > 0) {
    if (sp.free_bytes > g_mm.swap_limit / 8) mm_swap_pack(space);
    if (sp.used_end + size >= g_mm.swap_limit) mm_raise(MM_ERR_SPACE_FULL);
  }
  uint32_t number = take_descriptor(space, largest.page);
  uint64_t offset = sp.used_end;
  if (carve) {
    MmDescPage* page = sp.table[largest.page];
    MmDesc* f = desc_at(page, largest.index);
    offset = f->offset;
    f->offset += size;
    f->size = MM_DESC_NOT_LIVE | (free_length(f) - size);
    sp.free_bytes -= size;
    recompute_free_largest(page);
  } else {
    sp.used_end += size;
  }
  MmDesc* d = desc_at(sp.table[number >> sp.shift], number & (per_page(sp) - 1));
  d->offset = static_cast<uint32_t>(offset);
  d->size = size;
  d->ref = kOneRef;
  MmHandle h = MmHandle(space) << 24 | (number + 1);
  make_resident(h, size);
  return h;
}

void mm_release(MmHandle h, uint16_t force) {
  MmDesc* d = mm_checked_desc(h);
  if (mm_desc_refs(d) > 1) {
    d->ref -= kOneRef;
    return;
  }
  MmBlock* b = mm_desc_block(d);
  if (b && b->locks && !force) mm_raise(MM_ERR_LOCKED);
  d->ref = 0;
  if (b) mm_area_free(reinterpret_cast<uint8_t*>(b));
  free_number(h);
}

void mm_add_ref(MmHandle h) {
  MmDesc* d = mm_checked_desc(h);
  if (mm_desc_refs(d) >= MM_MAX_COUNT) mm_raise(MM_ERR_REF_COUNT);
  d->ref += kOneRef;
}

uint16_t mm_ref_count(MmHandle h) { return mm_desc_refs(mm_checked_desc(h)); }

void** mm_lock(MmHandle h, uint16_t pin) {
  MmBlock* b = mm_desc_block(mm_checked_desc(h));
  if (!b) b = mm_bring_in(h);
  else if (b->locks >= MM_MAX_COUNT) mm_raise(MM_ERR_LOCK_COUNT);
  if (b->locks == 0) {
    void** cell = mm_cell_take();
    mm_swapout_remove(b);
    b->cell = cell;
    *cell = mm_block_data(b);
    mm_area_fix(b);
  }
  if (pin && mm_area_kind(b) == MM_AREA_BLOCK) mm_area_set(b, mm_area_size(b), MM_AREA_PINNED);
  ++b->locks;
  return b->cell;
}

void mm_unlock(MmHandle h, uint16_t modified) {
  uint32_t ref = mm_desc_ref(mm_checked_desc(h));
  if (!ref) mm_raise(MM_ERR_NOT_LOCKED);
  MmBlock* b = mm_ref_block(ref);
  if (!b->locks) mm_raise(MM_ERR_NOT_LOCKED);
  if (modified) b->flags |= MM_BLOCK_MODIFIED;
  if (--b->locks) return;
  mm_cell_give(b->cell);
  mm_area_set(b, mm_area_size(b), MM_AREA_BLOCK);
  mm_area_unfix(b);
  mm_swapout_append(b, ref);
}

uint16_t mm_lock_count(MmHandle h) {
  MmBlock* b = mm_desc_block(mm_checked_desc(h));
  return b ? b->locks : 0;
}

void* mm_deref(MmHandle h, uint16_t modified) {
  MmBlock* b = resident(h);
  if (modified) b->flags |= MM_BLOCK_MODIFIED;
  return mm_block_data(b);
}

uint32_t mm_size(MmHandle h) { return mm_desc_size(mm_checked_desc(h)); }

void mm_resize(MmHandle h, uint32_t size, uint16_t allow_locked) {
  uint32_t old_size = mm_desc_size(mm_checked_desc(h));
  check_resizable(h, allow_locked);
  replace_contents(h, size, [&](const uint8_t* from, uint8_t* to) {
    std::memcpy(to, from, std::min(old_size, size));
  });
}

MmHandle mm_duplicate(MmHandle h) {
  uint32_t size = mm_desc_size(mm_checked_desc(h));
  MmHandle copy = mm_alloc(static_cast<uint16_t>(h >> 24), size);
  g_mm.undo_block = copy;
  mm_lock(h, 0);
  mm_lock(copy, 0);
  std::memcpy(mm_block_data(mm_block(copy)), mm_block_data(mm_block(h)), size);
  g_mm.undo_block = 0;
  mm_unlock(h, 0);
  mm_unlock(copy, 1);
  return copy;
}

void mm_splice(MmHandle h, uint16_t elem_size, uint32_t first, uint32_t remove, const void* source,
               uint32_t insert) {
  uint64_t size = mm_desc_size(mm_checked_desc(h));
  const auto* src = static_cast<const uint8_t*>(source);
  if (insert == 0xFFFFFFFF) {
    if (elem_size != 1 || !src) mm_raise(MM_ERR_SPLICE);
    insert = static_cast<uint32_t>(std::strlen(static_cast<const char*>(source)) + 1);
  }
  if (elem_size == 0 || size % elem_size) mm_raise(MM_ERR_SPLICE);
  uint64_t n = size / elem_size;
  uint64_t f = std::min<uint64_t>(first, n);
  uint64_t r = std::min<uint64_t>(remove, n - f);
  uint64_t at = f * elem_size, removed = r * elem_size, inserted = uint64_t(insert) * elem_size;
  uint64_t tail = size - at - removed;
  uint64_t new_size = size - removed + inserted;
  if (new_size > MM_MAX_BLOCK) mm_raise(MM_ERR_TOO_BIG);
  if (inserted == removed) {
    if (inserted && src) std::memmove(static_cast<uint8_t*>(mm_deref(h, 1)) + at, src, inserted);
    return;
  }
  check_resizable(h, 0);
  replace_contents(h, static_cast<uint32_t>(new_size), [&](const uint8_t* from, uint8_t* to) {
    std::memcpy(to, from, at);
    std::memcpy(to + at + inserted, from + at + removed, tail);
    if (inserted && src) std::memcpy(to + at, src, inserted);
  });
}

bool mm_is_resident(MmHandle h) { return mm_block(h) != nullptr; }

uint8_t mm_block_flags(MmHandle h) {
  MmBlock* b = mm_block(h);
  return b ? b->flags : 0;
}

uint32_t mm_swap_offset(MmHandle h) { return mm_desc(h)->offset; }
uint32_t mm_swap_slack(MmHandle h) { return mm_desc(h)->size >> 24 & MM_SLACK_MAX; }

const std::string& mm_swap_file_name(uint16_t space) { return g_mm.spaces[space - 1].file_name; }
