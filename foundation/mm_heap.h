// mm_heap: the inside of the memory manager, shared by its three sources.
//
// Resident memory is at most MM_MAX_PAGES pages (fewer when a test caps them
// with mm_page_limit_set) of MM_PAGE_SIZE bytes, each one
// platform global block, tiled from start to end with areas: free areas, the
// descriptor pages of the spaces, blocks and work buffers. An area begins with
// a 32-bit word, its size (low 24 bits, a multiple of MM_AREA_ALIGN, the header
// included) and its kind (high byte). Page memory is placed so that a block's
// data, MM_BLOCK_HEADER bytes into its area, is 16-byte aligned. Unlocked
// blocks and descriptor pages move (compaction, defragmentation) and unlocked
// blocks are written out to their space's swap file when an area cannot be
// found; locked blocks and work buffers never move, and a page holding one is
// never evacuated. Any code that frees or allocates an area must therefore
// look up descriptors and unlocked blocks again afterwards (mm_desc, mm_block).
// mm_heap.cpp holds the pages and areas, mm_swap.cpp the swap files, mm.cpp
// the spaces, descriptors and the operations on handles; the paged arrays
// use the quick pairs below for their element copies.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/mm.h"
#include "platform/types.h"

// Area kinds.
constexpr uint8_t MM_AREA_FREE = 0;
constexpr uint8_t MM_AREA_DESC_PAGE = 1;
constexpr uint8_t MM_AREA_BLOCK = 2;
constexpr uint8_t MM_AREA_PINNED = 3;
constexpr uint8_t MM_AREA_WORK = 4;  // a work buffer of the manager's own; never moves

// Layout limits.
constexpr uint32_t MM_AREA_ALIGN = 16;       // area sizes and places in a page
constexpr uint32_t MM_BLOCK_HEADER = 20;     // MM_PAGE_SIZE - MM_MAX_BLOCK
constexpr uint32_t MM_AREA_MIN_SPLIT = 7;    // an area longer by more than this is split
// Resident pages: with 64,512 bytes each they reach the swap limit, so that a
// model that fits its swap file can also be held in memory.
constexpr int MM_MAX_PAGES = int((MM_SWAP_LIMIT + MM_PAGE_SIZE - 1) / MM_PAGE_SIZE);
constexpr int MM_SKIP_SLOTS = 8;             // remembered write-out search positions
constexpr int MM_SPACE_SLOTS = 1;
// Descriptor pages: enough for every block number a handle's 24 bits carry
// at the first space's 2,048 descriptors a page; the page table holds one
// more, null, entry.
constexpr uint32_t MM_MAX_BLOCK_NUMBER = 0xFFFFFF;
constexpr int MM_MAX_DESC_PAGES = 8192;
constexpr uint32_t MM_DESC_PAGE_HEADER = 20;
constexpr uint32_t MM_DESC_SIZE = 12;
constexpr uint32_t MM_MAX_DESCS_PER_PAGE = 5373;  // 12-byte descriptors filling a page
constexpr uint32_t MM_MIN_DESCS_PER_PAGE = 2;
constexpr uint16_t MM_FIRST_SPACE_HINT = 2048;
constexpr uint32_t MM_CELLS_PER_CHUNK = 999;
constexpr uint32_t MM_SIZE_CLASSES = MM_PAGE_SIZE / MM_AREA_ALIGN + 1;  // free areas by size / MM_AREA_ALIGN
constexpr uint32_t MM_CLASS_WORDS = (MM_SIZE_CLASSES + 63) / 64;

// When the heap tidies itself after a free.
constexpr uint32_t MM_COMPACT_TRIGGER = 2 * MM_PAGE_SIZE;  // free bytes above this compact
constexpr uint32_t MM_DEFRAG_START = 200;  // free areas beyond pages + fixed areas to start
constexpr uint32_t MM_DEFRAG_GOAL = 100;   // ... and to stop

// Swap files.
constexpr uint32_t MM_SWAP_STEP = 8192;    // the file grows by this, written from the swap buffer
constexpr uint32_t MM_SWAP_PIECE = 32767;  // largest single transfer
constexpr uint32_t MM_PACK_BUFFER = 32768;
constexpr uint32_t MM_SLACK_MIN = 16;      // a reused swap area may be longer by m / 8 in [16, 127]
constexpr uint32_t MM_SLACK_MAX = 127;
constexpr uint32_t MM_REUSE_BELOW = 65536; // only swap areas shorter than this are reused
constexpr char MM_SWAP_PREFIX[] = "MMFP";

#pragma pack(push, 4)
// A free area (at least MM_AREA_ALIGN bytes): a node of the tree of its size,
// its size again in its last 4 bytes.
struct MmFree {
  uint32_t size_kind;
  uint32_t left;   // page references of its children in the tree, 0 none
  uint32_t right;
};

// The header of a block (and of a work buffer, whose handle is 0).
struct MmBlock {
  uint32_t size_kind;
  uint16_t node;      // page node of its page
  uint8_t flags;      // MM_BLOCK_MODIFIED
  uint8_t locks;      // 0-255
  MmHandle handle;
  union {
    void** cell;      // locked: its master pointer cell
    struct {
      uint32_t next;  // unlocked: page references (mm_area_ref) of its neighbours
      uint32_t prev;  // in the swap-out list, 0 at either end
    } list;
  };
};

// The header of a descriptor page; 2^shift descriptors follow.
struct MmDescPage {
  uint32_t size_kind;
  uint16_t node;
  uint16_t space;
  uint16_t index;          // its entry in the space's page table
  uint16_t first_spare;    // descriptor index + 1 of the first spare descriptor, 0 none
  uint8_t reserved[8];     // to the header's 20 bytes
};

// Descriptor of one block number, 12 bytes:
//   word  bits    live block                      not live (bit 31 of size set)
//   offset 0-31   offset of its swap area         offset of the free area
//   size   0-23   size in bytes                   0-30: length (0 for a spare)
//          24-30  slack behind the size
//          16-23  resident area bits 24-31
//   ref    0-23   resident area bits 0-23,        0-15: spare: index + 1 of the next
//                 0 not resident                  spare of its page
//          24-31  reference count
// The free swap areas of a space are indexed by its MmSwapIndex.
// A resident area is a page reference (node << 16 | offset | 1); a live
// block's size is at most MM_MAX_BLOCK, so its size word has room for the
// high byte of the node.
struct MmDesc {
  uint32_t offset;
  uint32_t size;
  uint32_t ref;
};
#pragma pack(pop)

static_assert(sizeof(MmBlock) == MM_BLOCK_HEADER);
static_assert(sizeof(MmDescPage) == MM_DESC_PAGE_HEADER);
static_assert(sizeof(MmDesc) == MM_DESC_SIZE);
static_assert(MM_BLOCK_HEADER + MM_MAX_BLOCK == MM_PAGE_SIZE);
static_assert(MM_PAGE_SIZE % MM_AREA_ALIGN == 0);
static_assert(MM_SWAP_LIMIT < (1u << 31), "free swap lengths are 31 bits");
static_assert(MM_MAX_BLOCK < (1u << 16), "a live descriptor's size word holds a node byte");
static_assert(MM_MAX_PAGES <= 0x7FFF, "page nodes are 16-bit numbers");
static_assert(MM_CLASS_WORDS <= 64, "one summary word covers the size bitmap");

constexpr uint8_t MM_BLOCK_MODIFIED = 1;
constexpr uint8_t MM_BLOCK_SKIP_MARK = 2;  // a write-out search place may point at it
constexpr uint32_t MM_AREA_PREV_FREE = 1;  // bit of the size word: the area before is free
constexpr uint32_t MM_MAX_COUNT = 255;  // references and locks of one block
constexpr uint32_t MM_DESC_NOT_LIVE = 0x80000000u;

// One resident page.
struct MmNode {
  uint8_t* mem;          // the page's 64,512 bytes
  uint32_t birth;        // pages added before it have smaller numbers
  int16_t next;          // next free node, -1 ends
  uint32_t free_bytes;
  uint16_t free_areas;
  uint16_t fixed;        // locked blocks and work buffers in the page
  bool unindexed;        // holds free areas a bulk release has not indexed yet
};

// The free swap areas of a space, each one the node of a descriptor that is
// not live, in a list and two trees: in a list by place (descriptor page,
// then offset) and a tree by place, to find the neighbours a freed area
// merges with, and in a tree by length, then place, to find the first area
// that fits closely and the largest one.
struct MmSwapArea {
  uint64_t place;        // descriptor page << 32 | offset
  uint32_t length;
  uint32_t desc;         // block number - 1
  uint32_t place_left, place_right;
  uint32_t length_left, length_right;  // length_left links the unused nodes
  uint32_t before, after;              // neighbours in the list by place, 0 none
};

// While a bulk release frees block after block, the two trees are let go
// and built again before their next use: a freed area then costs no descent
// in them, its neighbours being found along the list from an area a recent
// free left or made. The trees' shape depends only on the areas they hold,
// so a rebuilt one is the tree kept up step by step.
struct MmSwapIndex {
  std::vector<MmSwapArea> areas;  // node ids are indexes; 0 is unused
  uint32_t unused = 0;
  uint32_t first = 0;             // the head of the list by place
  uint32_t by_place = 0;
  uint32_t by_length = 0;
  bool places_stale = false;      // by_place is out of date and waits for a rebuild
  bool places_kept = false;       // rebuilt during this bulk release: kept up from then on
  bool lengths_stale = false;     // the same for by_length
  bool lengths_kept = false;
  uint32_t place_rebuilds = 0;    // place trees built during this bulk release
  // The areas the last two frees left or made (0 none; a node let go has
  // length 0): the next freed area often lies beside one of them, so that
  // a few steps along the list from there find its neighbours.
  uint32_t recent[2] = {0, 0};
};

// One space: its descriptors and swap file.
struct MmSpace {
  MmDescPage** table;    // MM_MAX_DESC_PAGES + 1 entries, null-ended
  uint32_t count;        // block numbers issued
  uint16_t shift;        // log2 of descriptors per page; 0 marks a free slot
  FILE* file;
  std::string file_name;
  uint64_t used_end;     // behind the last swap area handed out
  uint64_t file_length;
  uint64_t free_bytes;   // total of the free swap areas
  MmSwapIndex free_areas;
  uint32_t spare_from;   // descriptor pages before this one have no spare
};

// The manager's state.
struct MmState {
  uint8_t* main;         // the main block; null before initialisation
  MmNode* nodes;         // MM_MAX_PAGES, in the main block
  uint8_t* swap_buffer;  // MM_SWAP_STEP bytes, in the main block
  int16_t free_nodes;
  uint16_t page_limit;   // pages allowed at once, MM_MAX_PAGES unless a test lowers it
  int16_t in_use[MM_MAX_PAGES];  // the nodes of the pages in use, newest first; `pages` of them
  uint16_t pages;
  MmSpace spaces[MM_SPACE_SLOTS];
  uint16_t space_count;
  uint32_t births;       // pages added so far
  uint32_t total_free;
  uint32_t free_areas;
  uint32_t fixed;
  // The free areas of all pages by size / MM_AREA_ALIGN: the root of each
  // tree, and a bit for each tree that is not empty (with a summary word).
  uint32_t class_root[MM_SIZE_CLASSES];
  uint64_t class_bits[MM_CLASS_WORDS];
  uint64_t class_summary;
  uint32_t swap_head;    // page reference of the least recently unlocked block, 0 none
  uint32_t swap_tail;    // ... and of the most recently unlocked
  // Unlocked resident blocks by area size / MM_AREA_ALIGN, for the largest.
  uint32_t swap_sizes[MM_PAGE_SIZE / MM_AREA_ALIGN + 1];
  // Where write-out searches may start: every block of the swap-out list in
  // front of `ref` (all of them when ref is 0) has an area below `below`;
  // below 0 marks an unused slot. Appends keep this true, and removing or
  // moving the block at `ref` passes the slot on to its next or new place.
  struct Skip {
    uint32_t below;
    uint32_t ref;
  } skips[MM_SKIP_SLOTS];
  uint32_t next_skip;    // the slot a new search size takes, round robin
  uint32_t open_skips;   // slots in use whose place is 0 (the end of the list)
  uint64_t write_out_steps;  // blocks passed by write-out searches, for tests
  void** free_cells;
  uint32_t free_cell_count;
  void** chunks;         // newest cell chunk; its first cell links to the previous one
  std::string startup_dir;
  uint32_t bulk;         // bulk releases under way (mm_bulk_begin): no tidying after frees
  // The pages whose free areas made during a bulk release wait to be
  // indexed, which the first use of the index does in one pass.
  std::vector<int16_t> unindexed_pages;
  MmHandle undo_block;   // temporary block of an unfinished operation, released by mm_raise
  // Grows whenever an area is handed out, freed or moved, and at the start and
  // end of the manager: while it stays, every handle names the same block at
  // the same place, and no block has changed size or contents by resize.
  uint64_t epoch;
  uint64_t swap_limit;
};

extern MmState g_mm;

// Platform memory: blocks whose payload lies at phase bytes past a 16-byte
// boundary, with the platform handle hidden in front. Null when refused.
void* mm_global_alloc(uint32_t bytes, uint32_t phase);
void  mm_global_free(void* payload);

// Areas.
inline uint32_t mm_area_size(const void* area) { return *static_cast<const uint32_t*>(area) & 0xFFFFF0; }
inline uint8_t  mm_area_kind(const void* area) { return *static_cast<const uint32_t*>(area) >> 24; }
inline void     mm_area_set(void* area, uint32_t size, uint8_t kind) {  // keeps MM_AREA_PREV_FREE
  auto* word = static_cast<uint32_t*>(area);
  *word = size | uint32_t(kind) << 24 | (*word & MM_AREA_PREV_FREE);
}
uint8_t* mm_area_alloc(uint32_t n);  // n bytes, header included; 1027 when none can be found
void     mm_area_free(uint8_t* area);
uint32_t mm_largest_free();           // the largest free area of all pages, 0 none
// A block becomes locked (or a work buffer is made): it no longer moves.
inline void mm_area_fix(MmBlock* b) {
  ++g_mm.nodes[b->node].fixed;
  ++g_mm.fixed;
}
inline void mm_area_unfix(MmBlock* b) {
  --g_mm.nodes[b->node].fixed;
  --g_mm.fixed;
}

// Page references of areas: node << 16 | offset | 1.
constexpr uint32_t MM_REF_MASK = 0xFFFFFF;  // the part of a reference in a descriptor's ref word
inline uint8_t* mm_ref_area(uint32_t ref) { return g_mm.nodes[ref >> 16].mem + (ref & 0xFFFE); }
inline uint32_t mm_area_ref(const uint8_t* area) {
  uint16_t nd = reinterpret_cast<const MmBlock*>(area)->node;
  return uint32_t(nd) << 16 | uint32_t(area - g_mm.nodes[nd].mem) | 1;
}

// Descriptors and resident blocks of live handles (no checks).
inline MmSpace& mm_space_of(MmHandle h) { return g_mm.spaces[(h >> 24) - 1]; }
inline MmDesc* mm_desc_in(const MmSpace& sp, uint32_t i) {  // block number i + 1
  auto* page = reinterpret_cast<uint8_t*>(sp.table[i >> sp.shift]);
  return reinterpret_cast<MmDesc*>(page + MM_DESC_PAGE_HEADER) + (i & ((1u << sp.shift) - 1));
}
inline MmDesc* mm_desc(MmHandle h) { return mm_desc_in(mm_space_of(h), (h & 0xFFFFFF) - 1); }
// The page reference of a live block's resident area, 0 when not resident.
inline uint32_t mm_desc_ref(const MmDesc* d) {
  uint32_t low = d->ref & MM_REF_MASK;
  return low ? (d->size >> 16 & 0xFF) << 24 | low : 0;
}
inline void mm_desc_set_ref(MmDesc* d, uint32_t ref) {  // 0: not resident
  d->ref = (d->ref & ~MM_REF_MASK) | (ref & MM_REF_MASK);
  d->size = (d->size & 0xFF00FFFF) | (ref >> 24) << 16;
}
inline MmBlock* mm_desc_block(const MmDesc* d) {  // null when not resident
  uint32_t ref = mm_desc_ref(d);
  return ref ? reinterpret_cast<MmBlock*>(mm_ref_area(ref)) : nullptr;
}
inline MmBlock* mm_block(MmHandle h) { return mm_desc_block(mm_desc(h)); }
inline uint8_t* mm_block_data(MmBlock* b) { return reinterpret_cast<uint8_t*>(b) + MM_BLOCK_HEADER; }
inline uint32_t mm_desc_size(const MmDesc* d) { return d->size & 0xFFFF; }
inline uint8_t  mm_desc_refs(const MmDesc* d) { return d->ref >> 24; }

// The descriptor of a live block, else null. A space that was never created
// (or any space before initialisation) has issued no numbers, and number 0
// wraps above every count, so one comparison covers range and issue.
inline MmDesc* mm_live_desc(MmHandle h) {
  uint32_t s = (h >> 24) - 1;
  if (s >= MM_SPACE_SLOTS) return nullptr;
  const MmSpace& sp = g_mm.spaces[s];
  uint32_t i = (h & 0xFFFFFF) - 1;
  if (i >= sp.count) return nullptr;
  MmDesc* d = mm_desc_in(sp, i);
  return d->size & MM_DESC_NOT_LIVE ? nullptr : d;
}
// Raises 1024 before initialisation, else 1034 for h that names no live block.
[[noreturn]] void mm_raise_bad_handle();
inline MmDesc* mm_checked_desc(MmHandle h) {
  MmDesc* d = mm_live_desc(h);
  if (!d) [[unlikely]] mm_raise_bad_handle();
  return d;
}

// The swap-out list, linked by page references so that a neighbour is one
// step away; a block that moves tells its neighbours (area_moved, mm_heap.cpp).
inline MmBlock* mm_ref_block(uint32_t ref) { return reinterpret_cast<MmBlock*>(mm_ref_area(ref)); }
// A search place that was at the end of the list, or at a block that leaves
// it, passes on; blocks that a place may point at carry MM_BLOCK_SKIP_MARK,
// so that the common append and removal touch no place.
void mm_skips_fill(uint32_t self);
void mm_skips_pass(uint32_t self, uint32_t next);
inline void mm_swapout_append(MmBlock* b, uint32_t self) {  // self: b's page reference
  ++g_mm.swap_sizes[mm_area_size(b) / MM_AREA_ALIGN];
  if (g_mm.open_skips) [[unlikely]] mm_skips_fill(self);
  b->list.next = 0;
  b->list.prev = g_mm.swap_tail;
  if (g_mm.swap_tail)
    mm_ref_block(g_mm.swap_tail)->list.next = self;
  else
    g_mm.swap_head = self;
  g_mm.swap_tail = self;
}
// Joins the neighbours of a block that leaves the list.
inline void mm_swapout_unlink(uint32_t prev, uint32_t next) {
  if (prev)
    mm_ref_block(prev)->list.next = next;
  else
    g_mm.swap_head = next;
  if (next)
    mm_ref_block(next)->list.prev = prev;
  else
    g_mm.swap_tail = prev;
}
inline void mm_swapout_remove(MmBlock* b) {
  uint32_t next = b->list.next, prev = b->list.prev;
  --g_mm.swap_sizes[mm_area_size(b) / MM_AREA_ALIGN];
  if (b->flags & MM_BLOCK_SKIP_MARK) [[unlikely]] {
    b->flags &= ~MM_BLOCK_SKIP_MARK;
    mm_skips_pass(prev ? mm_ref_block(prev)->list.next : g_mm.swap_head, next);
  }
  mm_swapout_unlink(prev, next);
}
// Starts loading the neighbours that taking an unlocked block out of the
// list writes, when the block is known some time before it leaves: they
// are blocks touched long ago, seldom in the cache. Reads only.
inline void mm_swapout_prefetch(const MmBlock* b) {
  if (b->locks) return;
  if (b->list.prev) __builtin_prefetch(mm_ref_block(b->list.prev), 1);
  if (b->list.next) __builtin_prefetch(mm_ref_block(b->list.next), 1);
}

// Quick pairs: a caller that would lock a block and unlock it again with
// nothing in between that may allocate (the paged arrays' element copies)
// may instead take the block from mm_quick_block and finish with
// mm_quick_touch, which leaves the manager exactly as the pair would, as long
// as mm_quick_fits says the pair could do no more than that. Otherwise (h
// names no live block, the block is not in memory, `locks` more locks would
// pass 255, fewer than two free cells are left) the caller does the real
// thing, which raises or brings the block in as it must. What mm_quick_block
// answers for a handle stays true until the epoch changes.
inline MmBlock* mm_quick_block(MmHandle h, uint32_t* ref) {  // null: not live or not resident
  MmDesc* d = mm_live_desc(h);
  if (!d) return nullptr;
  uint32_t r = mm_desc_ref(d);
  if (!r) return nullptr;
  *ref = r;
  return mm_ref_block(r);
}
inline bool mm_quick_fits(const MmBlock* b, uint32_t locks) {
  return b->locks + locks <= MM_MAX_COUNT && g_mm.free_cell_count >= 2;
}
// What the pair leaves: the modified flag, a pin on a block locked elsewhere
// (it stays pinned until its last unlock), and an unlocked block at the most
// recently unlocked end of the swap-out list.
inline void mm_quick_touch(MmBlock* b, uint32_t ref, uint16_t pin, uint16_t modified) {
  if (modified) b->flags |= MM_BLOCK_MODIFIED;
  if (b->locks) {
    if (pin && mm_area_kind(b) == MM_AREA_BLOCK) mm_area_set(b, mm_area_size(b), MM_AREA_PINNED);
    return;
  }
  if (g_mm.swap_tail == ref) return;
  mm_swapout_remove(b);
  mm_swapout_append(b, ref);
}
// Two quick pairs, `first` before `then`: when both are unlocked and already
// the last two of the swap-out list in that order, the list stays as it is.
void mm_quick_touch_each(MmBlock* first, uint32_t first_ref, uint16_t first_pin, MmBlock* then, uint32_t then_ref,
                         uint16_t then_pin, uint16_t modified);
inline void mm_quick_touch_two(MmBlock* first, uint32_t first_ref, uint16_t first_pin, MmBlock* then,
                               uint32_t then_ref, uint16_t then_pin, uint16_t modified) {
  if (!first->locks && !then->locks && g_mm.swap_tail == then_ref) [[likely]] {
    if (then->list.prev == first_ref) {
      // Both stay flagged from the last time in the common case: no store then.
      if (modified && !(first->flags & then->flags & MM_BLOCK_MODIFIED))
        first->flags |= MM_BLOCK_MODIFIED, then->flags |= MM_BLOCK_MODIFIED;
      return;
    }
    // `first` elsewhere (a search that keeps comparing with one text): the
    // two moves come to taking `first` out and putting it in front of
    // `then`. No search place is involved when neither is marked.
    if (first != then && !g_mm.open_skips && !((first->flags | then->flags) & MM_BLOCK_SKIP_MARK)) {
      if (modified) first->flags |= MM_BLOCK_MODIFIED, then->flags |= MM_BLOCK_MODIFIED;
      mm_swapout_unlink(first->list.prev, first->list.next);
      const uint32_t before = then->list.prev;
      first->list.prev = before;
      first->list.next = then_ref;
      if (before)
        mm_ref_block(before)->list.next = first_ref;
      else
        g_mm.swap_head = first_ref;
      then->list.prev = first_ref;
      return;
    }
  }
  mm_quick_touch_each(first, first_ref, first_pin, then, then_ref, then_pin, modified);
}

// Resident blocks.
// Makes a freshly allocated area the resident block of h, unlocked, at the
// most recently unlocked end of the swap-out list.
MmBlock* mm_block_settle(MmHandle h, uint8_t* area, uint8_t flags);
MmBlock* mm_bring_in(MmHandle h);    // reads a block that is not resident
void     mm_write_out(MmBlock* b);   // writes a modified block and drops it from memory
// Gives the locked block b room for `size` bytes of data: in its own area, or
// with the free area behind it, when they are long enough (a shrink gives
// the rest back), else in a new area, the data up to the smaller size copied
// and the cell following. Answers the block; 1027 with nothing changed when
// no new area can be found.
MmBlock* mm_block_resize(MmBlock* b, uint32_t size);

// Master pointer cells.
void   mm_cell_chunk_add();          // 1027 when the platform refuses it
inline void** mm_cell_take() {
  if (!g_mm.free_cells) [[unlikely]] mm_cell_chunk_add();
  void** cell = g_mm.free_cells;
  g_mm.free_cells = static_cast<void**>(*cell);
  --g_mm.free_cell_count;
  *cell = nullptr;
  return cell;
}
inline void mm_cell_give(void** cell) {
  *cell = g_mm.free_cells;
  g_mm.free_cells = cell;
  ++g_mm.free_cell_count;
}

// Swap files.
void mm_swap_read(uint16_t space, uint64_t offset, void* data, uint32_t size);
void mm_swap_write(uint16_t space, uint64_t offset, const void* data, uint32_t size);
void mm_swap_pack(uint16_t space);
void mm_swap_close(uint16_t space);  // closes and deletes the space's swap file
// Every free swap area of the space becomes a spare descriptor, in the order
// of their places, and the index empties (the end of packing).
void mm_swap_areas_to_spares(uint16_t space);
// The end of the bulk releases: every space's length tree is up to date again.
void mm_swap_lengths_settle();

// Work buffers from the resident heap, for the length of one operation.
uint8_t* mm_work_take(uint32_t bytes);
void     mm_work_give(uint8_t* data);

// Bounds every space's swap areas; 0 restores MM_SWAP_LIMIT. Tests lower it
// to reach the bound; mm_module_init restores it.
void mm_swap_limit_set(uint64_t bytes);
// Bounds the resident pages (1 to MM_MAX_PAGES); 0 restores MM_MAX_PAGES.
// Pages beyond a lowered bound stay until compaction gives them back.
// mm_module_init restores it.
void mm_page_limit_set(uint16_t pages);

// Inspection, for tests and benchmarks.
uint16_t mm_page_count();
uint32_t mm_heap_free_bytes();
uint32_t mm_heap_free_areas();
bool     mm_heap_consistent();   // pages tiled, lists and counts agree, swap areas indexed
bool     mm_swap_index_consistent();  // free swap areas apart, in order in both trees, counts agree
std::vector<MmHandle> mm_swapout_order();  // least recently unlocked first
uint64_t mm_write_out_steps();  // blocks passed by write-out searches since start
bool     mm_is_resident(MmHandle h);
uint8_t  mm_block_flags(MmHandle h);  // MM_BLOCK_MODIFIED; 0 when not resident
uint32_t mm_swap_offset(MmHandle h);
uint32_t mm_swap_slack(MmHandle h);
const std::string& mm_swap_file_name(uint16_t space);  // empty before the first write-out
