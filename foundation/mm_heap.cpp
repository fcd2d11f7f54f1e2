// The resident heap: pages, areas, best fit, compaction, defragmentation,
// eviction, master pointer cells, and the module's start and end.
#include "foundation/mm_heap.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel.h"

MmState g_mm;

namespace {

// Room for the hidden platform handle and the placement of the payload.
constexpr uint32_t kGlobalSlack = 2 * MM_AREA_ALIGN;
constexpr uint32_t kHiddenWord = sizeof(uint32_t);
// A page begins this far past a 16-byte boundary, so that block data is aligned.
constexpr uint32_t kPagePhase = (MM_AREA_ALIGN - MM_BLOCK_HEADER % MM_AREA_ALIGN) % MM_AREA_ALIGN;

uint32_t round_up(uint32_t n) { return (n + MM_AREA_ALIGN - 1) & ~(MM_AREA_ALIGN - 1); }

MmFree* free_at(const MmNode& p, uint32_t off) { return reinterpret_cast<MmFree*>(p.mem + off); }
uint16_t node_of(const uint8_t* area) { return reinterpret_cast<const MmBlock*>(area)->node; }
uint32_t page_ref(int16_t nd, uint32_t off) { return uint32_t(nd) << 16 | off | 1; }

void recompute_page_largest(MmNode& p) {
  p.largest_free = 0;
  for (uint32_t off = p.first_free; off != MM_NO_AREA; off = free_at(p, off)->next)
    if (mm_area_size(free_at(p, off)) > p.largest_free) p.largest_free = mm_area_size(free_at(p, off));
}

void recompute_largest() {
  g_mm.largest_free = 0;
  for (uint16_t k = 0; k < g_mm.pages; ++k) {
    const MmNode& p = g_mm.nodes[g_mm.in_use[k]];
    if (p.largest_free > g_mm.largest_free) g_mm.largest_free = p.largest_free;
  }
}

void raise_largest(MmNode& p, uint32_t size) {
  if (size > p.largest_free) p.largest_free = size;
  if (size > g_mm.largest_free) g_mm.largest_free = size;
}

bool is_fixed(const uint8_t* area) {
  uint8_t kind = mm_area_kind(area);
  if (kind == MM_AREA_WORK) return true;
  return (kind == MM_AREA_BLOCK || kind == MM_AREA_PINNED) && reinterpret_cast<const MmBlock*>(area)->locks;
}

// An area that was at page reference `from` now lies at `area` in page
// `node`: whoever refers to it follows.
void area_moved(uint32_t from, uint8_t* area, uint16_t node) {
  ++g_mm.epoch;
  reinterpret_cast<MmBlock*>(area)->node = node;
  if (mm_area_kind(area) == MM_AREA_DESC_PAGE) {
    auto* page = reinterpret_cast<MmDescPage*>(area);
    g_mm.spaces[page->space - 1].table[page->index] = page;
  } else {
    // Only unlocked blocks move: they are in the swap-out list.
    auto* b = reinterpret_cast<MmBlock*>(area);
    uint32_t self = mm_area_ref(area);
    mm_desc_set_ref(mm_desc(b->handle), self);
    for (auto& skip : g_mm.skips)
      if (skip.ref == from) skip.ref = self;
    if (b->list.prev)
      mm_ref_block(b->list.prev)->list.next = self;
    else
      g_mm.swap_head = self;
    if (b->list.next)
      mm_ref_block(b->list.next)->list.prev = self;
    else
      g_mm.swap_tail = self;
  }
}

// Best fit over the pages in use, newest first: an exact fit at once, else
// the smallest area that is long enough, the first of equal ones.
uint8_t* place(uint32_t n) {
  ++g_mm.epoch;
  int16_t best_node = -1;
  uint32_t best_off = MM_NO_AREA, best_size = 0;
  uint32_t* best_link = nullptr;
  for (uint16_t k = 0; k < g_mm.pages && best_size != n; ++k) {
    int16_t nd = g_mm.in_use[k];
    MmNode& p = g_mm.nodes[nd];
    if (p.largest_free < n) continue;
    uint32_t* link = &p.first_free;
    for (uint32_t off = p.first_free; off != MM_NO_AREA; link = &free_at(p, off)->next, off = *link) {
      uint32_t size = mm_area_size(free_at(p, off));
      if (size < n || (best_size && size >= best_size)) continue;
      best_node = nd, best_off = off, best_size = size, best_link = link;
      if (size == n) break;
    }
  }
  MmNode& p = g_mm.nodes[best_node];
  MmFree* f = free_at(p, best_off);
  uint32_t taken = best_size;
  if (best_size - n > MM_AREA_MIN_SPLIT) {
    taken = n;
    MmFree* rest = free_at(p, best_off + n);
    rest->next = f->next;
    mm_area_set(rest, best_size - n, MM_AREA_FREE);
    *best_link = best_off + n;
  } else {
    *best_link = f->next;
    --p.free_areas;
    --g_mm.free_areas;
  }
  uint8_t* area = p.mem + best_off;
  mm_area_set(area, taken, MM_AREA_FREE);
  reinterpret_cast<MmBlock*>(area)->node = static_cast<uint16_t>(best_node);
  p.free_bytes -= taken;
  g_mm.total_free -= taken;
  if (best_size == p.largest_free) {
    bool overall = best_size == g_mm.largest_free;
    recompute_page_largest(p);
    if (overall) recompute_largest();
  }
  return area;
}

// Gives `size` bytes at `off` back to page `node`, merged with its neighbours.
void release_to_page(uint16_t node, uint32_t off, uint32_t size) {
  ++g_mm.epoch;
  MmNode& p = g_mm.nodes[node];
  uint32_t* link = &p.first_free;
  uint32_t prev = MM_NO_AREA;
  while (*link != MM_NO_AREA && *link < off) {
    prev = *link;
    link = &free_at(p, prev)->next;
  }
  uint32_t next = *link;
  int delta = 1;
  if (next != MM_NO_AREA && off + size == next) {
    size += mm_area_size(free_at(p, next));
    next = free_at(p, next)->next;
    --delta;
  }
  if (prev != MM_NO_AREA && prev + mm_area_size(free_at(p, prev)) == off) {
    off = prev;
    size += mm_area_size(free_at(p, prev));
    --delta;
  } else {
    *link = off;
  }
  MmFree* f = free_at(p, off);
  mm_area_set(f, size, MM_AREA_FREE);
  f->next = next;
  p.free_areas = static_cast<uint16_t>(p.free_areas + delta);
  g_mm.free_areas += delta;
  raise_largest(p, size);
}

void account_free(uint16_t node, uint32_t size) {
  g_mm.nodes[node].free_bytes += size;
  g_mm.total_free += size;
}

bool add_page() {
  if (g_mm.free_nodes < 0 || g_mm.pages >= g_mm.page_limit) return false;
  auto* mem = static_cast<uint8_t*>(mm_global_alloc(MM_PAGE_SIZE, kPagePhase));
  if (!mem) return false;
  int16_t nd = g_mm.free_nodes;
  MmNode& p = g_mm.nodes[nd];
  g_mm.free_nodes = p.next;
  p = MmNode{mem, 0, -1, MM_PAGE_SIZE, MM_PAGE_SIZE, 1, 0};
  std::memmove(g_mm.in_use + 1, g_mm.in_use, g_mm.pages * sizeof g_mm.in_use[0]);
  g_mm.in_use[0] = nd;
  ++g_mm.pages;
  MmFree* f = free_at(p, 0);
  mm_area_set(f, MM_PAGE_SIZE, MM_AREA_FREE);
  f->next = MM_NO_AREA;
  g_mm.total_free += MM_PAGE_SIZE;
  ++g_mm.free_areas;
  raise_largest(p, MM_PAGE_SIZE);
  return true;
}

void give_page_back(int16_t nd) {
  int16_t* end = g_mm.in_use + g_mm.pages;
  int16_t* at = std::find(g_mm.in_use, end, nd);
  std::memmove(at, at + 1, (end - at - 1) * sizeof *at);
  mm_global_free(g_mm.nodes[nd].mem);
  g_mm.nodes[nd] = MmNode{nullptr, MM_NO_AREA, g_mm.free_nodes, 0, 0, 0, 0};
  g_mm.free_nodes = nd;
  --g_mm.pages;
}

// Empties a page: its areas slide down or move to best fits elsewhere; an
// empty page goes back to the platform.
void evacuate(int16_t nd) {
  MmNode& p = g_mm.nodes[nd];
  g_mm.total_free -= p.free_bytes;
  g_mm.free_areas -= p.free_areas;
  bool had_largest = p.largest_free == g_mm.largest_free;
  p.free_bytes = 0, p.free_areas = 0, p.largest_free = 0, p.first_free = MM_NO_AREA;
  if (had_largest) recompute_largest();
  uint32_t write = 0;
  for (uint32_t pos = 0; pos < MM_PAGE_SIZE;) {
    uint8_t* area = p.mem + pos;
    uint32_t size = mm_area_size(area);
    uint8_t kind = mm_area_kind(area);
    if (kind != MM_AREA_FREE) {
      if (size > g_mm.largest_free) {
        if (pos != write) {
          std::memmove(p.mem + write, area, size);
          area_moved(page_ref(nd, pos), p.mem + write, nd);
        }
        write += size;
      } else {
        uint8_t* dest = place(size);
        uint32_t got = mm_area_size(dest);
        uint16_t dest_node = node_of(dest);
        std::memcpy(dest, area, size);
        mm_area_set(dest, got, kind);
        area_moved(page_ref(nd, pos), dest, dest_node);
      }
    }
    pos += size;
  }
  if (write == 0) {
    give_page_back(nd);
    return;
  }
  if (write < MM_PAGE_SIZE) {
    uint32_t rest = MM_PAGE_SIZE - write;
    MmFree* f = free_at(p, write);
    mm_area_set(f, rest, MM_AREA_FREE);
    f->next = MM_NO_AREA;
    p.first_free = write;
    p.free_areas = 1;
    ++g_mm.free_areas;
    account_free(static_cast<uint16_t>(nd), rest);
    raise_largest(p, rest);
  }
}

// Merges the free areas of one page that no fixed area separates, by sliding
// the areas between them down.
void merge_page(int16_t nd) {
  MmNode& p = g_mm.nodes[nd];
  uint32_t* link = &p.first_free;
  while (*link != MM_NO_AREA) {
    uint32_t first = *link;
    uint32_t first_size = mm_area_size(free_at(p, first));
    uint32_t second = free_at(p, first)->next;
    if (second == MM_NO_AREA) break;
    bool blocked = false;
    for (uint32_t pos = first + first_size; pos < second && !blocked; pos += mm_area_size(p.mem + pos))
      blocked = is_fixed(p.mem + pos);
    if (blocked) {
      link = &free_at(p, first)->next;
      continue;
    }
    uint32_t second_size = mm_area_size(free_at(p, second));
    uint32_t after = free_at(p, second)->next;
    uint32_t write = first;
    for (uint32_t pos = first + first_size; pos < second;) {
      uint32_t size = mm_area_size(p.mem + pos);
      std::memmove(p.mem + write, p.mem + pos, size);
      area_moved(page_ref(nd, pos), p.mem + write, nd);
      write += size;
      pos += size;
    }
    MmFree* merged = free_at(p, write);
    mm_area_set(merged, first_size + second_size, MM_AREA_FREE);
    merged->next = after;
    *link = write;
    --p.free_areas;
    --g_mm.free_areas;
    raise_largest(p, first_size + second_size);
  }
}

void defragment_check() {
  if (g_mm.free_areas < g_mm.pages + g_mm.fixed + MM_DEFRAG_START) return;
  int16_t candidates[MM_MAX_PAGES];
  int count = 0;
  for (uint16_t k = 0; k < g_mm.pages; ++k) candidates[count++] = g_mm.in_use[k];
  while (count > 0 && g_mm.free_areas > g_mm.pages + g_mm.fixed + MM_DEFRAG_GOAL) {
    // The candidates are newest first; the first of equal ones is the oldest.
    int best = count - 1;
    for (int i = count - 1; i >= 0; --i) {
      const MmNode& c = g_mm.nodes[candidates[i]];
      const MmNode& b = g_mm.nodes[candidates[best]];
      if (int(c.free_areas) - c.fixed > int(b.free_areas) - b.fixed) best = i;
    }
    int16_t nd = candidates[best];
    for (int i = best; i + 1 < count; ++i) candidates[i] = candidates[i + 1];
    --count;
    merge_page(nd);
  }
}

void compact() {
  if (g_mm.total_free < MM_PAGE_SIZE) return;
  bool candidate[MM_MAX_PAGES] = {};
  for (uint16_t k = 0; k < g_mm.pages; ++k) {
    int16_t nd = g_mm.in_use[k];
    candidate[nd] = g_mm.nodes[nd].fixed == 0;
  }
  while (g_mm.total_free - g_mm.largest_free >= MM_PAGE_SIZE) {
    // Newest first, so the first of equal ones is the most recently added.
    int16_t best = -1;
    for (uint16_t k = 0; k < g_mm.pages; ++k) {
      int16_t nd = g_mm.in_use[k];
      if (candidate[nd] && (best < 0 || g_mm.nodes[nd].free_bytes > g_mm.nodes[best].free_bytes)) best = nd;
    }
    if (best < 0) break;
    candidate[best] = false;
    evacuate(best);
  }
}

// The first block of the swap-out list whose area is at least `at_least`,
// which one exists. The search starts behind the blocks that a remembered
// search of that size (or of a smaller one) has passed, and remembers where
// it stopped, so that small blocks that stay at the head of the list are
// passed once, not at every write-out.
uint32_t first_at_least(uint32_t at_least) {
  MmState::Skip* same = nullptr;
  uint32_t start = g_mm.swap_head, start_below = 0;
  for (auto& skip : g_mm.skips) {
    if (!skip.below || skip.below > at_least || !skip.ref || skip.below <= start_below) continue;
    start = skip.ref, start_below = skip.below;
    if (skip.below == at_least) same = &skip;
  }
  uint32_t r = start;
  while (mm_area_size(mm_ref_block(r)) < at_least) {
    r = mm_ref_block(r)->list.next;
    ++g_mm.write_out_steps;
  }
  if (!same) {
    same = &g_mm.skips[g_mm.next_skip];
    g_mm.next_skip = (g_mm.next_skip + 1) % MM_SKIP_SLOTS;
    same->below = at_least;
  }
  same->ref = r;
  return r;
}

// Writes out the least recently unlocked block that frees n bytes, else the
// largest unlocked one (the least recently unlocked of equal ones).
void write_out_for(uint32_t n) {
  if (!g_mm.swap_head) mm_raise(MM_ERR_NO_MEMORY);
  uint32_t largest = MM_PAGE_SIZE / MM_AREA_ALIGN;
  while (!g_mm.swap_sizes[largest]) --largest;
  mm_write_out(mm_ref_block(first_at_least(std::min(n, largest * MM_AREA_ALIGN))));
}

}  // namespace

void mm_cell_chunk_add() {
  auto* cells = static_cast<void**>(mm_global_alloc((MM_CELLS_PER_CHUNK + 1) * sizeof(void*), 0));
  if (!cells) mm_raise(MM_ERR_NO_MEMORY);
  cells[0] = g_mm.chunks;
  g_mm.chunks = cells;
  for (uint32_t i = MM_CELLS_PER_CHUNK; i >= 1; --i) mm_cell_give(&cells[i]);
}

namespace {

void free_everything() {
  for (int s = 1; s <= MM_SPACE_SLOTS; ++s)
    if (g_mm.spaces[s - 1].shift) mm_space_release(static_cast<uint16_t>(s));
  while (g_mm.pages) give_page_back(g_mm.in_use[0]);
  while (g_mm.chunks) {
    void** chunk = g_mm.chunks;
    g_mm.chunks = static_cast<void**>(chunk[0]);
    mm_global_free(chunk);
  }
  g_mm.free_cells = nullptr;
  if (g_mm.main) mm_global_free(g_mm.main);
  g_mm.startup_dir.clear();
  g_mm.main = nullptr;
}

}  // namespace

void* mm_global_alloc(uint32_t bytes, uint32_t phase) {
  pl::HGLOBAL h = pl::GlobalAlloc(pl::GMEM_MOVEABLE, bytes + kGlobalSlack);
  if (!h) return nullptr;
  auto base = reinterpret_cast<uintptr_t>(pl::GlobalLock(h));
  uintptr_t p = ((base + kHiddenWord + MM_AREA_ALIGN - 1) & ~uintptr_t(MM_AREA_ALIGN - 1)) + phase;
  auto* payload = reinterpret_cast<uint8_t*>(p);
  uint32_t hidden = h;
  std::memcpy(payload - kHiddenWord, &hidden, kHiddenWord);
  return payload;
}

void mm_global_free(void* payload) {
  uint32_t hidden;
  std::memcpy(&hidden, static_cast<uint8_t*>(payload) - kHiddenWord, kHiddenWord);
  auto h = static_cast<pl::HGLOBAL>(hidden);
  pl::GlobalUnlock(h);
  pl::GlobalFree(h);
}

uint8_t* mm_area_alloc(uint32_t n) {
  n = round_up(n);
  while (g_mm.largest_free < n) {
    compact();
    if (g_mm.largest_free >= n || add_page()) continue;
    write_out_for(n);
  }
  return place(n);
}

void mm_area_free(uint8_t* area) {
  uint8_t kind = mm_area_kind(area);
  if (kind == MM_AREA_WORK) {
    mm_area_unfix(reinterpret_cast<MmBlock*>(area));
  } else if (kind == MM_AREA_BLOCK || kind == MM_AREA_PINNED) {
    auto* b = reinterpret_cast<MmBlock*>(area);
    if (b->locks) {
      mm_cell_give(b->cell);
      mm_area_unfix(b);
    } else {
      mm_swapout_remove(b);
    }
  }
  uint16_t nd = node_of(area);
  uint32_t size = mm_area_size(area);
  release_to_page(nd, static_cast<uint32_t>(area - g_mm.nodes[nd].mem), size);
  account_free(nd, size);
  if (g_mm.bulk) return;
  defragment_check();
  if (g_mm.total_free > MM_COMPACT_TRIGGER) compact();
}

MmBlock* mm_block_settle(MmHandle h, uint8_t* area, uint8_t flags) {
  mm_area_set(area, mm_area_size(area), MM_AREA_BLOCK);
  auto* b = reinterpret_cast<MmBlock*>(area);
  b->flags = flags;
  b->locks = 0;
  b->handle = h;
  uint32_t ref = mm_area_ref(area);
  mm_desc_set_ref(mm_desc(h), ref);
  mm_swapout_append(b, ref);
  return b;
}

MmBlock* mm_bring_in(MmHandle h) {
  uint32_t size = mm_desc_size(mm_desc(h));
  uint8_t* area = mm_area_alloc(size + MM_BLOCK_HEADER);
  MmBlock* b = mm_block_settle(h, area, 0);
  MmDesc* d = mm_desc(h);  // after the allocation, which may move descriptor pages
  try {
    mm_swap_read(static_cast<uint16_t>(h >> 24), d->offset, mm_block_data(b), size);
  } catch (const ErrRaised&) {
    // Whatever the raise released may have moved the block.
    MmBlock* moved = mm_block(h);
    mm_desc_set_ref(mm_desc(h), 0);
    mm_area_free(reinterpret_cast<uint8_t*>(moved));
    throw;
  }
  return b;
}

void mm_write_out(MmBlock* b) {
  MmDesc* d = mm_desc(b->handle);
  if (b->flags & MM_BLOCK_MODIFIED)
    mm_swap_write(static_cast<uint16_t>(b->handle >> 24), d->offset, mm_block_data(b), mm_desc_size(d));
  mm_desc_set_ref(d, 0);
  mm_area_free(reinterpret_cast<uint8_t*>(b));
}

uint8_t* mm_work_take(uint32_t bytes) {
  uint8_t* area = mm_area_alloc(bytes + MM_BLOCK_HEADER);
  mm_area_set(area, mm_area_size(area), MM_AREA_WORK);
  auto* b = reinterpret_cast<MmBlock*>(area);
  b->flags = 0;
  b->locks = 0;
  b->handle = 0;
  mm_area_fix(b);
  return mm_block_data(b);
}

void mm_work_give(uint8_t* data) {
  g_mm.bulk = true;
  mm_area_free(data - MM_BLOCK_HEADER);
  g_mm.bulk = false;
}

void mm_module_init() {
  if (g_mm.main) return;
  ++g_mm.epoch;
  const uint32_t nodes_bytes = MM_MAX_PAGES * sizeof(MmNode);
  auto* main = static_cast<uint8_t*>(mm_global_alloc(nodes_bytes + MM_SWAP_STEP, 0));
  if (!main) mm_raise(MM_ERR_NO_MEMORY);
  g_mm.main = main;
  g_mm.nodes = reinterpret_cast<MmNode*>(main);
  g_mm.swap_buffer = main + nodes_bytes;
  std::memset(g_mm.swap_buffer, 0, MM_SWAP_STEP);
  for (int i = 0; i < MM_MAX_PAGES; ++i)
    g_mm.nodes[i] = MmNode{nullptr, MM_NO_AREA, int16_t(i + 1 < MM_MAX_PAGES ? i + 1 : -1), 0, 0, 0, 0};
  g_mm.free_nodes = 0;
  g_mm.page_limit = MM_MAX_PAGES;
  g_mm.pages = 0;
  for (MmSpace& sp : g_mm.spaces) sp = MmSpace{};
  g_mm.space_count = 0;
  g_mm.total_free = g_mm.largest_free = g_mm.free_areas = g_mm.fixed = 0;
  g_mm.swap_head = g_mm.swap_tail = 0;
  std::memset(g_mm.swap_sizes, 0, sizeof g_mm.swap_sizes);
  for (auto& skip : g_mm.skips) skip = MmState::Skip{0, 0};
  g_mm.next_skip = 0;
  g_mm.write_out_steps = 0;
  g_mm.free_cells = nullptr;
  g_mm.chunks = nullptr;
  g_mm.bulk = false;
  g_mm.undo_block = 0;
  g_mm.swap_limit = MM_SWAP_LIMIT;
  try {
    mm_cell_chunk_add();
    g_mm.startup_dir = pl::current_directory();
    mm_space_create(MM_FIRST_SPACE_HINT);
  } catch (const ErrRaised&) {
    free_everything();
    throw;
  }
}

void mm_module_term() {
  if (g_mm.main) free_everything();
  ++g_mm.epoch;
}

void mm_swap_limit_set(uint64_t bytes) { g_mm.swap_limit = bytes ? bytes : MM_SWAP_LIMIT; }
void mm_page_limit_set(uint16_t pages) {
  g_mm.page_limit = pages && pages < MM_MAX_PAGES ? pages : uint16_t(MM_MAX_PAGES);
}

uint16_t mm_page_count() { return g_mm.pages; }
uint64_t mm_write_out_steps() { return g_mm.write_out_steps; }
uint32_t mm_heap_free_bytes() { return g_mm.total_free; }
uint32_t mm_heap_free_areas() { return g_mm.free_areas; }

bool mm_heap_consistent() {
  uint32_t total_free = 0, free_areas = 0, fixed = 0, largest = 0;
  for (uint16_t k = 0; k < g_mm.pages; ++k) {
    int16_t nd = g_mm.in_use[k];
    const MmNode& p = g_mm.nodes[nd];
    uint32_t bytes = 0, areas = 0, page_fixed = 0, page_largest = 0, expect_free = p.first_free;
    for (uint32_t pos = 0; pos < MM_PAGE_SIZE;) {
      uint8_t* area = p.mem + pos;
      uint32_t size = mm_area_size(area);
      if (size == 0 || size % MM_AREA_ALIGN || pos + size > MM_PAGE_SIZE) return false;
      uint8_t kind = mm_area_kind(area);
      if (kind == MM_AREA_FREE) {
        if (pos != expect_free) return false;
        expect_free = free_at(p, pos)->next;
        bytes += size, ++areas, page_largest = std::max(page_largest, size);
      } else if (node_of(area) != nd) {
        return false;
      } else if (kind == MM_AREA_DESC_PAGE) {
        auto* page = reinterpret_cast<MmDescPage*>(area);
        if (g_mm.spaces[page->space - 1].table[page->index] != page) return false;
      } else if (kind == MM_AREA_BLOCK || kind == MM_AREA_PINNED) {
        auto* b = reinterpret_cast<MmBlock*>(area);
        if (mm_block(b->handle) != b) return false;
        if (b->locks && *b->cell != mm_block_data(b)) return false;
        page_fixed += b->locks != 0;
      } else if (kind == MM_AREA_WORK) {
        ++page_fixed;
      } else {
        return false;
      }
      pos += size;
    }
    if (expect_free != MM_NO_AREA || bytes != p.free_bytes || areas != p.free_areas ||
        page_fixed != p.fixed || page_largest != p.largest_free)
      return false;
    total_free += bytes, free_areas += areas, fixed += page_fixed, largest = std::max(largest, page_largest);
  }
  if (total_free != g_mm.total_free || free_areas != g_mm.free_areas || fixed != g_mm.fixed ||
      largest != g_mm.largest_free)
    return false;
  uint32_t prev = 0;
  std::vector<uint32_t> sizes(MM_PAGE_SIZE / MM_AREA_ALIGN + 1);
  std::vector<bool> passed(MM_SKIP_SLOTS);  // each slot's place not reached yet
  for (int i = 0; i < MM_SKIP_SLOTS; ++i) passed[i] = g_mm.skips[i].below != 0;
  for (uint32_t r = g_mm.swap_head; r; prev = r, r = mm_ref_block(r)->list.next) {
    MmBlock* b = mm_ref_block(r);
    uint8_t kind = mm_area_kind(b);
    if (kind != MM_AREA_BLOCK || !mm_live_desc(b->handle) || mm_block(b->handle) != b || b->locks ||
        b->list.prev != prev)
      return false;
    ++sizes[mm_area_size(b) / MM_AREA_ALIGN];
    for (int i = 0; i < MM_SKIP_SLOTS; ++i) {
      if (g_mm.skips[i].ref == r) passed[i] = false;
      if (passed[i] && mm_area_size(b) >= g_mm.skips[i].below) return false;
    }
  }
  for (int i = 0; i < MM_SKIP_SLOTS; ++i)
    if (passed[i] && g_mm.skips[i].ref) return false;
  return prev == g_mm.swap_tail && std::equal(sizes.begin(), sizes.end(), g_mm.swap_sizes);
}

std::vector<MmHandle> mm_swapout_order() {
  std::vector<MmHandle> order;
  for (uint32_t r = g_mm.swap_head; r; r = mm_ref_block(r)->list.next) order.push_back(mm_ref_block(r)->handle);
  return order;
}
