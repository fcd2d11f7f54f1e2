// The resident heap: pages, areas, best fit, compaction, defragmentation,
// eviction, master pointer cells, and the module's start and end.
#include "foundation/mm_heap.h"

#include <algorithm>
#include <cstring>

#include "foundation/mm_tree.h"

#include "platform/kernel.h"

MmState g_mm;

namespace {

// Room for the hidden platform handle and the placement of the payload.
constexpr uint32_t kGlobalSlack = 2 * MM_AREA_ALIGN;
constexpr uint32_t kHiddenWord = sizeof(uint32_t);
// A page begins this far past a 16-byte boundary, so that block data is aligned.
constexpr uint32_t kPagePhase = (MM_AREA_ALIGN - MM_BLOCK_HEADER % MM_AREA_ALIGN) % MM_AREA_ALIGN;

uint32_t round_up(uint32_t n) { return (n + MM_AREA_ALIGN - 1) & ~(MM_AREA_ALIGN - 1); }

uint16_t node_of(const uint8_t* area) { return reinterpret_cast<const MmBlock*>(area)->node; }
uint32_t page_ref(int16_t nd, uint32_t off) { return uint32_t(nd) << 16 | off | 1; }
uint32_t& word_at(uint8_t* area) { return *reinterpret_cast<uint32_t*>(area); }

// The free areas of one size, newest page first, then by address.
struct FreeOps {
  using Key = uint64_t;
  static uint32_t& left(uint32_t ref) { return reinterpret_cast<MmFree*>(mm_ref_area(ref))->left; }
  static uint32_t& right(uint32_t ref) { return reinterpret_cast<MmFree*>(mm_ref_area(ref))->right; }
  static Key key(uint32_t ref) {
    return uint64_t(UINT32_MAX - g_mm.nodes[ref >> 16].birth) << 16 | (ref & 0xFFFE);
  }
};
using FreeTree = MmTree<FreeOps>;

// The link word of a free area that waits for the index (no page reference
// has all bits set, as page nodes are below 0x8000).
constexpr uint32_t kUnindexed = 0xFFFFFFFF;

void index_add(uint32_t ref, uint32_t size) {
  uint32_t c = size / MM_AREA_ALIGN;
  auto* f = reinterpret_cast<MmFree*>(mm_ref_area(ref));
  f->left = f->right = 0;
  if (!g_mm.class_root[c]) {
    g_mm.class_bits[c >> 6] |= 1ull << (c & 63);
    g_mm.class_summary |= 1ull << (c >> 6);
  }
  FreeTree::insert(g_mm.class_root[c], ref);
}

void class_emptied(uint32_t c) {
  uint64_t& bits = g_mm.class_bits[c >> 6];
  bits &= ~(1ull << (c & 63));
  if (!bits) g_mm.class_summary &= ~(1ull << (c >> 6));
}

void index_remove(uint32_t ref, uint32_t size) {
  if (reinterpret_cast<MmFree*>(mm_ref_area(ref))->left == kUnindexed) return;
  uint32_t c = size / MM_AREA_ALIGN;
  FreeTree::erase(g_mm.class_root[c], ref);
  if (!g_mm.class_root[c]) class_emptied(c);
}

// The smallest size class from c on that holds a free area, 0 none.
uint32_t class_from(uint32_t c) {
  uint32_t w = c >> 6;
  if (w >= MM_CLASS_WORDS) return 0;
  if (uint64_t bits = g_mm.class_bits[w] & (~0ull << (c & 63))) return w * 64 + __builtin_ctzll(bits);
  uint64_t rest = w + 1 < 64 ? g_mm.class_summary & (~0ull << (w + 1)) : 0;
  if (!rest) return 0;
  w = __builtin_ctzll(rest);
  return w * 64 + __builtin_ctzll(g_mm.class_bits[w]);
}

// Writes a free area of `size` bytes at off in page nd, whose predecessor
// is in use, tells the area behind it, and indexes it. An area that a bulk
// release frees (may_wait) only waits for the index: most of them merge
// with the next block freed, and the index's trees come out the same when
// built later, as their shape depends only on the areas they hold.
void make_free(uint16_t nd, uint32_t off, uint32_t size, bool may_wait = false) {
  MmNode& p = g_mm.nodes[nd];
  uint8_t* mem = p.mem;
  word_at(mem + off) = size;
  std::memcpy(mem + off + size - sizeof size, &size, sizeof size);
  if (off + size < MM_PAGE_SIZE) word_at(mem + off + size) |= MM_AREA_PREV_FREE;
  if (!may_wait || !g_mm.bulk) {
    index_add(page_ref(nd, off), size);
    return;
  }
  reinterpret_cast<MmFree*>(mem + off)->left = kUnindexed;
  if (!p.unindexed) {
    p.unindexed = true;
    g_mm.unindexed_pages.push_back(static_cast<int16_t>(nd));
  }
}

// Indexes every free area that waits for it.
void index_pages() {
  for (int16_t nd : g_mm.unindexed_pages) {
    MmNode& p = g_mm.nodes[nd];
    p.unindexed = false;
    for (uint32_t pos = 0; pos < MM_PAGE_SIZE; pos += mm_area_size(p.mem + pos))
      if (mm_area_kind(p.mem + pos) == MM_AREA_FREE && reinterpret_cast<MmFree*>(p.mem + pos)->left == kUnindexed)
        index_add(page_ref(nd, pos), mm_area_size(p.mem + pos));
  }
  g_mm.unindexed_pages.clear();
}

inline void index_settle() {
  if (!g_mm.unindexed_pages.empty()) [[unlikely]] index_pages();
}

// The area behind [off, off + size) of a page learns that its predecessor is in use.
void unmark_behind(uint8_t* mem, uint32_t end) {
  if (end < MM_PAGE_SIZE) word_at(mem + end) &= ~MM_AREA_PREV_FREE;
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

// Copies an area over a fresh one of the same size, keeping what the fresh
// one knows of its predecessor.
void copy_area(uint8_t* dest, const uint8_t* area, uint32_t size) {
  uint32_t prev_free = word_at(dest) & MM_AREA_PREV_FREE;
  std::memcpy(dest, area, size);
  word_at(dest) = (word_at(dest) & ~MM_AREA_PREV_FREE) | prev_free;
}

// Best fit over all pages: the smallest free area of at least n bytes, of
// equal ones the first in the newest page, then the lowest address. The
// front n bytes are taken, the rest stays free where it is.
uint8_t* place(uint32_t n, uint32_t c) {
  ++g_mm.epoch;
  uint32_t ref = FreeTree::take_first(g_mm.class_root[c]);
  if (!g_mm.class_root[c]) class_emptied(c);
  uint32_t size = c * MM_AREA_ALIGN;
  auto nd = static_cast<uint16_t>(ref >> 16);
  MmNode& p = g_mm.nodes[nd];
  uint32_t off = ref & 0xFFFE;
  if (size > n) {
    make_free(nd, off + n, size - n);
  } else {
    --p.free_areas;
    --g_mm.free_areas;
    unmark_behind(p.mem, off + size);
  }
  uint8_t* area = p.mem + off;
  word_at(area) = n;  // free until the caller gives it a kind; its predecessor is in use
  reinterpret_cast<MmBlock*>(area)->node = nd;
  p.free_bytes -= n;
  g_mm.total_free -= n;
  return area;
}

// Gives `size` bytes at `off` back to page `node`, merged with its neighbours.
void release_to_page(uint16_t node, uint32_t off, uint32_t size) {
  ++g_mm.epoch;
  MmNode& p = g_mm.nodes[node];
  int delta = 1;
  uint32_t end = off + size;
  if (end < MM_PAGE_SIZE && mm_area_kind(p.mem + end) == MM_AREA_FREE) {
    uint32_t next = mm_area_size(p.mem + end);
    index_remove(page_ref(node, end), next);
    size += next;
    --delta;
  }
  if (word_at(p.mem + off) & MM_AREA_PREV_FREE) {
    uint32_t prev;
    std::memcpy(&prev, p.mem + off - sizeof prev, sizeof prev);
    off -= prev;
    size += prev;
    index_remove(page_ref(node, off), prev);
    --delta;
  }
  make_free(node, off, size, true);
  p.free_areas = static_cast<uint16_t>(p.free_areas + delta);
  g_mm.free_areas += delta;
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
  p = MmNode{mem, ++g_mm.births, -1, MM_PAGE_SIZE, 1, 0, false};
  std::memmove(g_mm.in_use + 1, g_mm.in_use, g_mm.pages * sizeof g_mm.in_use[0]);
  g_mm.in_use[0] = nd;
  ++g_mm.pages;
  make_free(static_cast<uint16_t>(nd), 0, MM_PAGE_SIZE);
  g_mm.total_free += MM_PAGE_SIZE;
  ++g_mm.free_areas;
  return true;
}

// The page must hold no indexed free area.
void give_page_back(int16_t nd) {
  int16_t* end = g_mm.in_use + g_mm.pages;
  int16_t* at = std::find(g_mm.in_use, end, nd);
  std::memmove(at, at + 1, (end - at - 1) * sizeof *at);
  mm_global_free(g_mm.nodes[nd].mem);
  g_mm.nodes[nd] = MmNode{nullptr, 0, g_mm.free_nodes, 0, 0, 0, false};
  g_mm.free_nodes = nd;
  --g_mm.pages;
}

// Empties a page: its areas slide down or move to best fits elsewhere; an
// empty page goes back to the platform.
void evacuate(int16_t nd) {
  MmNode& p = g_mm.nodes[nd];
  for (uint32_t pos = 0; pos < MM_PAGE_SIZE; pos += mm_area_size(p.mem + pos))
    if (mm_area_kind(p.mem + pos) == MM_AREA_FREE) index_remove(page_ref(nd, pos), mm_area_size(p.mem + pos));
  g_mm.total_free -= p.free_bytes;
  g_mm.free_areas -= p.free_areas;
  p.free_bytes = 0, p.free_areas = 0;
  uint32_t write = 0;
  for (uint32_t pos = 0; pos < MM_PAGE_SIZE;) {
    uint8_t* area = p.mem + pos;
    uint32_t size = mm_area_size(area);
    if (mm_area_kind(area) != MM_AREA_FREE) {
      if (size > mm_largest_free()) {
        if (pos != write) {
          std::memmove(p.mem + write, area, size);
          area_moved(page_ref(nd, pos), p.mem + write, nd);
        }
        word_at(p.mem + write) &= ~MM_AREA_PREV_FREE;
        write += size;
      } else {
        uint8_t* dest = place(size, class_from(size / MM_AREA_ALIGN));
        uint16_t dest_node = node_of(dest);
        copy_area(dest, area, size);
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
    make_free(static_cast<uint16_t>(nd), write, MM_PAGE_SIZE - write);
    p.free_areas = 1;
    ++g_mm.free_areas;
    account_free(static_cast<uint16_t>(nd), MM_PAGE_SIZE - write);
  }
}

// Merges the free areas of one page that no fixed area separates, by sliding
// the areas between them down.
void merge_page(int16_t nd) {
  MmNode& p = g_mm.nodes[nd];
  uint32_t first = 0;
  while (first < MM_PAGE_SIZE && mm_area_kind(p.mem + first) != MM_AREA_FREE) first += mm_area_size(p.mem + first);
  while (first < MM_PAGE_SIZE) {
    uint32_t first_size = mm_area_size(p.mem + first);
    uint32_t second = first + first_size;
    bool blocked = false;
    for (; second < MM_PAGE_SIZE && mm_area_kind(p.mem + second) != MM_AREA_FREE; second += mm_area_size(p.mem + second))
      blocked = blocked || is_fixed(p.mem + second);
    if (second >= MM_PAGE_SIZE) break;
    if (blocked) {
      first = second;
      continue;
    }
    uint32_t second_size = mm_area_size(p.mem + second);
    index_remove(page_ref(nd, first), first_size);
    index_remove(page_ref(nd, second), second_size);
    uint32_t write = first;
    for (uint32_t pos = first + first_size; pos < second;) {
      uint32_t size = mm_area_size(p.mem + pos);
      std::memmove(p.mem + write, p.mem + pos, size);
      area_moved(page_ref(nd, pos), p.mem + write, nd);
      word_at(p.mem + write) &= ~MM_AREA_PREV_FREE;
      write += size;
      pos += size;
    }
    make_free(static_cast<uint16_t>(nd), write, first_size + second_size);
    --p.free_areas;
    --g_mm.free_areas;
    first = write;
  }
}

// Merging one page's free areas changes no other page, so the pages are
// taken in one order fixed at the start: most free areas not counting the
// fixed ones first, the oldest page of equal ones first.
void defragment_check() {
  if (g_mm.free_areas < g_mm.pages + g_mm.fixed + MM_DEFRAG_START) return;
  std::vector<int16_t> candidates(g_mm.in_use, g_mm.in_use + g_mm.pages);  // newest first
  std::reverse(candidates.begin(), candidates.end());
  auto spare_areas = [](int16_t nd) { return int(g_mm.nodes[nd].free_areas) - g_mm.nodes[nd].fixed; };
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](int16_t a, int16_t b) { return spare_areas(a) > spare_areas(b); });
  for (size_t k = 0; k < candidates.size() && g_mm.free_areas > g_mm.pages + g_mm.fixed + MM_DEFRAG_GOAL; ++k)
    merge_page(candidates[k]);
}

bool worth_compacting() {
  return g_mm.total_free >= MM_PAGE_SIZE && g_mm.total_free - mm_largest_free() >= MM_PAGE_SIZE;
}

// A compaction starts once a page's worth is scattered over the pages, and
// on a large heap only once an eighth of it is: evacuating moves what the
// pages hold, so starting at a page's worth on a heap of thousands of pages
// moved the whole heap again for every page a growing base added. Between
// two compactions an eighth of the heap must be freed again, which keeps
// the bytes moved in proportion to the bytes freed.
bool worth_starting() {
  uint32_t scattered = g_mm.total_free - mm_largest_free();
  uint32_t threshold = std::max<uint32_t>(MM_PAGE_SIZE, uint32_t(g_mm.pages) * MM_PAGE_SIZE / 8);
  return g_mm.total_free >= MM_PAGE_SIZE && scattered >= threshold;
}

// The page with the most free bytes goes first, the most recently added of
// equal ones. Evacuating a page only fills others, so a page's free bytes
// never grow while this runs: a heap of the values seen, each one checked
// when it comes to the top and put back with its present value when it has
// shrunk, gives the same pages in the same order.
void compact() {
  if (!worth_starting()) return;
  struct Seen {
    uint32_t free_bytes;
    uint16_t newer;  // pages - its place in the pages in use, newest first
    int16_t node;
    bool operator<(const Seen& o) const {
      return free_bytes != o.free_bytes ? free_bytes < o.free_bytes : newer < o.newer;
    }
  };
  std::vector<Seen> heap;
  for (uint16_t k = 0; k < g_mm.pages; ++k) {
    int16_t nd = g_mm.in_use[k];
    if (g_mm.nodes[nd].fixed == 0) heap.push_back({g_mm.nodes[nd].free_bytes, uint16_t(g_mm.pages - k), nd});
  }
  std::make_heap(heap.begin(), heap.end());
  while (!heap.empty() && worth_compacting()) {
    std::pop_heap(heap.begin(), heap.end());
    Seen top = heap.back();
    heap.pop_back();
    uint32_t now = g_mm.nodes[top.node].free_bytes;
    if (now != top.free_bytes) {
      heap.push_back({now, top.newer, top.node});
      std::push_heap(heap.begin(), heap.end());
      continue;
    }
    evacuate(top.node);
  }
}

// After frees: defragmentation and compaction when due, unless bulk
// releases are under way.
void tidy() {
  if (g_mm.bulk) return;
  index_settle();
  defragment_check();
  if (g_mm.total_free > MM_COMPACT_TRIGGER) compact();
}

void count_open_skips() {
  g_mm.open_skips = 0;
  for (auto& skip : g_mm.skips) g_mm.open_skips += skip.below && !skip.ref;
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
  mm_ref_block(r)->flags |= MM_BLOCK_SKIP_MARK;
  count_open_skips();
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

void reset_index() {
  g_mm.unindexed_pages.clear();
  std::memset(g_mm.class_root, 0, sizeof g_mm.class_root);
  std::memset(g_mm.class_bits, 0, sizeof g_mm.class_bits);
  g_mm.class_summary = 0;
}

}  // namespace

void mm_quick_touch_each(MmBlock* first, uint32_t first_ref, uint16_t first_pin, MmBlock* then, uint32_t then_ref,
                         uint16_t then_pin, uint16_t modified) {
  mm_quick_touch(first, first_ref, first_pin, modified);
  mm_quick_touch(then, then_ref, then_pin, modified);
}

void mm_skips_fill(uint32_t self) {
  for (auto& skip : g_mm.skips)
    if (skip.below && !skip.ref) skip.ref = self;
  mm_ref_block(self)->flags |= MM_BLOCK_SKIP_MARK;
  g_mm.open_skips = 0;
}

void mm_skips_pass(uint32_t self, uint32_t next) {
  for (auto& skip : g_mm.skips)
    if (skip.ref == self) skip.ref = next;
  if (next) mm_ref_block(next)->flags |= MM_BLOCK_SKIP_MARK;
  count_open_skips();
}

uint32_t mm_largest_free() {
  index_settle();
  if (!g_mm.class_summary) return 0;
  uint32_t w = 63 - __builtin_clzll(g_mm.class_summary);
  return (w * 64 + 63 - __builtin_clzll(g_mm.class_bits[w])) * MM_AREA_ALIGN;
}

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
  reset_index();
  while (g_mm.pages) give_page_back(g_mm.in_use[0]);
  while (g_mm.chunks) {
    void** chunk = g_mm.chunks;
    g_mm.chunks = static_cast<void**>(chunk[0]);
    mm_global_free(chunk);
  }
  g_mm.free_cells = nullptr;
  g_mm.free_cell_count = 0;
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
  index_settle();
  n = round_up(n);
  uint32_t c;
  while (!(c = class_from(n / MM_AREA_ALIGN))) {
    compact();
    if (class_from(n / MM_AREA_ALIGN) || add_page()) continue;
    write_out_for(n);
    index_settle();
  }
  return place(n, c);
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
  tidy();
}

MmBlock* mm_block_resize(MmBlock* b, uint32_t size) {
  auto* area = reinterpret_cast<uint8_t*>(b);
  uint16_t nd = b->node;
  MmNode& p = g_mm.nodes[nd];
  uint32_t off = static_cast<uint32_t>(area - p.mem);
  uint32_t have = mm_area_size(area), need = round_up(size + MM_BLOCK_HEADER);
  uint8_t kind = mm_area_kind(area);
  if (need == have) return b;
  if (need < have) {
    // The rest becomes an area of its own, which is then freed.
    mm_area_set(area, need, kind);
    word_at(area + need) = have - need;
    release_to_page(nd, off + need, have - need);
    account_free(nd, have - need);
    tidy();
    return b;
  }
  uint32_t end = off + have;
  if (end < MM_PAGE_SIZE && mm_area_kind(p.mem + end) == MM_AREA_FREE && have + mm_area_size(p.mem + end) >= need) {
    ++g_mm.epoch;
    uint32_t next = mm_area_size(p.mem + end);
    index_remove(page_ref(nd, end), next);
    if (have + next > need) {
      make_free(nd, off + need, have + next - need);
    } else {
      --p.free_areas;
      --g_mm.free_areas;
      unmark_behind(p.mem, end + next);
    }
    p.free_bytes -= need - have;
    g_mm.total_free -= need - have;
    mm_area_set(area, need, kind);
    return b;
  }
  // A new area; b is locked, so nothing the allocation does moves it.
  uint8_t* dest = mm_area_alloc(need);
  uint16_t dest_node = node_of(dest);
  copy_area(dest, area, std::min(have, need));
  mm_area_set(dest, need, kind);
  auto* moved = reinterpret_cast<MmBlock*>(dest);
  mm_area_unfix(b);
  moved->node = dest_node;
  mm_area_fix(moved);
  *moved->cell = mm_block_data(moved);
  mm_desc_set_ref(mm_desc(moved->handle), mm_area_ref(dest));
  release_to_page(nd, off, have);
  account_free(nd, have);
  tidy();
  return moved;
}

void mm_bulk_begin() { ++g_mm.bulk; }

bool mm_bulk_active() { return g_mm.bulk != 0; }

void mm_bulk_end() {
  if (!g_mm.bulk || --g_mm.bulk || !g_mm.main) return;
  mm_swap_lengths_settle();
  tidy();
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
  ++g_mm.bulk;
  mm_area_free(data - MM_BLOCK_HEADER);
  --g_mm.bulk;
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
    g_mm.nodes[i] = MmNode{nullptr, 0, int16_t(i + 1 < MM_MAX_PAGES ? i + 1 : -1), 0, 0, 0, false};
  g_mm.free_nodes = 0;
  g_mm.page_limit = MM_MAX_PAGES;
  g_mm.pages = 0;
  for (MmSpace& sp : g_mm.spaces) sp = MmSpace{};
  g_mm.space_count = 0;
  g_mm.births = g_mm.total_free = g_mm.free_areas = g_mm.fixed = 0;
  reset_index();
  g_mm.swap_head = g_mm.swap_tail = 0;
  std::memset(g_mm.swap_sizes, 0, sizeof g_mm.swap_sizes);
  for (auto& skip : g_mm.skips) skip = MmState::Skip{0, 0};
  g_mm.next_skip = 0;
  g_mm.open_skips = 0;
  g_mm.write_out_steps = 0;
  g_mm.free_cells = nullptr;
  g_mm.free_cell_count = 0;
  g_mm.chunks = nullptr;
  g_mm.bulk = 0;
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
  index_settle();
  uint32_t total_free = 0, free_areas = 0, fixed = 0;
  for (uint16_t k = 0; k < g_mm.pages; ++k) {
    int16_t nd = g_mm.in_use[k];
    const MmNode& p = g_mm.nodes[nd];
    uint32_t bytes = 0, areas = 0, page_fixed = 0;
    bool prev_free = false;
    for (uint32_t pos = 0; pos < MM_PAGE_SIZE;) {
      uint8_t* area = p.mem + pos;
      uint32_t size = mm_area_size(area);
      if (size == 0 || pos + size > MM_PAGE_SIZE || (word_at(area) & 0xF) != (prev_free ? MM_AREA_PREV_FREE : 0))
        return false;
      uint8_t kind = mm_area_kind(area);
      prev_free = kind == MM_AREA_FREE;
      if (kind == MM_AREA_FREE) {
        uint32_t footer, ref = page_ref(nd, pos);
        std::memcpy(&footer, area + size - sizeof footer, sizeof footer);
        if (footer != size || FreeTree::first_not_below(g_mm.class_root[size / MM_AREA_ALIGN], FreeOps::key(ref)) != ref)
          return false;
        bytes += size, ++areas;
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
    if (bytes != p.free_bytes || areas != p.free_areas || page_fixed != p.fixed) return false;
    total_free += bytes, free_areas += areas, fixed += page_fixed;
  }
  if (total_free != g_mm.total_free || free_areas != g_mm.free_areas || fixed != g_mm.fixed) return false;
  // The index holds exactly the free areas, and its bitmap says which trees are not empty.
  uint32_t indexed = 0;
  for (uint32_t c = 0; c < MM_SIZE_CLASSES; ++c) {
    indexed += FreeTree::size(g_mm.class_root[c]);
    bool bit = g_mm.class_bits[c >> 6] >> (c & 63) & 1;
    if (bit != (g_mm.class_root[c] != 0)) return false;
  }
  for (uint32_t w = 0; w < MM_CLASS_WORDS; ++w)
    if (bool(g_mm.class_summary >> w & 1) != (g_mm.class_bits[w] != 0)) return false;
  if (indexed != free_areas) return false;
  uint32_t open = 0;
  for (const auto& skip : g_mm.skips) {
    open += skip.below && !skip.ref;
    if (skip.ref && !(mm_ref_block(skip.ref)->flags & MM_BLOCK_SKIP_MARK)) return false;
  }
  if (open != g_mm.open_skips) return false;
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
  return prev == g_mm.swap_tail && std::equal(sizes.begin(), sizes.end(), g_mm.swap_sizes) &&
         mm_swap_index_consistent();
}

std::vector<MmHandle> mm_swapout_order() {
  std::vector<MmHandle> order;
  for (uint32_t r = g_mm.swap_head; r; r = mm_ref_block(r)->list.next) order.push_back(mm_ref_block(r)->handle);
  return order;
}
