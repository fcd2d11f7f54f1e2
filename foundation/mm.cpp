// Spaces, descriptors and the operations on handles.
//
// A space keeps one descriptor per block number in its descriptor pages
// (mm_heap.h gives the 12-byte layout). A descriptor that is not a live block
// is either a free swap area, indexed by the space's MmSwapIndex, or a spare,
// in its page's spare list; free swap areas merge only within one page.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/mm_heap.h"
#include "foundation/mm_tree.h"

namespace {

constexpr uint32_t kLinkMask = 0xFFFF;
constexpr uint32_t kResidentMask = 0xFFFFFF;
constexpr uint32_t kOneRef = 1u << 24;

uint32_t per_page(const MmSpace& sp) { return 1u << sp.shift; }
uint32_t desc_pages(const MmSpace& sp) { return (sp.count + per_page(sp) - 1) >> sp.shift; }
MmDesc* desc_at(MmDescPage* page, uint32_t i) {
  return reinterpret_cast<MmDesc*>(reinterpret_cast<uint8_t*>(page) + MM_DESC_PAGE_HEADER) + i;
}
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

void push_spare(MmDescPage* page, uint32_t i) {
  MmDesc* d = desc_at(page, i);
  d->size = MM_DESC_NOT_LIVE;
  d->ref = page->first_spare;
  page->first_spare = static_cast<uint16_t>(i + 1);
  MmSpace& sp = g_mm.spaces[page->space - 1];
  sp.spare_from = std::min<uint32_t>(sp.spare_from, page->index);
}

// The free swap areas of the space being worked on, in their two trees.
MmSwapIndex* g_index = nullptr;
MmSwapArea& area(uint32_t id) { return g_index->areas[id]; }

struct ByPlace {
  using Key = uint64_t;
  static uint32_t& left(uint32_t id) { return area(id).place_left; }
  static uint32_t& right(uint32_t id) { return area(id).place_right; }
  static Key key(uint32_t id) { return area(id).place; }
};
struct ByLength {
  using Key = std::pair<uint32_t, uint64_t>;
  static uint32_t& left(uint32_t id) { return area(id).length_left; }
  static uint32_t& right(uint32_t id) { return area(id).length_right; }
  static Key key(uint32_t id) { return {area(id).length, area(id).place}; }
};
using PlaceTree = MmTree<ByPlace>;
using LengthTree = MmTree<ByLength>;

MmSwapIndex& use_index(MmSpace& sp) {
  g_index = &sp.free_areas;
  if (g_index->areas.empty()) g_index->areas.resize(1);
  return *g_index;
}

// A tree follows a change unless a bulk release is under way, which lets it
// go until its next use (or until the release ends).
bool tree_waits(bool& stale, bool kept, uint32_t& root) {
  if (stale) return true;
  if (!g_mm.bulk || kept) return false;
  stale = true;
  root = 0;
  return true;
}

bool lengths_wait(MmSwapIndex& ix) { return tree_waits(ix.lengths_stale, ix.lengths_kept, ix.by_length); }
bool places_wait(MmSwapIndex& ix) { return tree_waits(ix.places_stale, ix.places_kept, ix.by_place); }

// Calls f on every free area in place order.
template <class F>
void each_by_place(const MmSwapIndex& ix, F&& f) {
  for (uint32_t id = ix.first; id; id = ix.areas[id].after) f(id);
}

void length_insert(MmSwapIndex& ix, uint32_t id) {
  if (!lengths_wait(ix)) LengthTree::insert(ix.by_length, id);
}

void length_erase(MmSwapIndex& ix, uint32_t id) {
  if (!lengths_wait(ix)) LengthTree::erase(ix.by_length, id);
}

// A length tree that waited is built again from the place tree; within a
// bulk release it is then kept up, so that releases and allocations taking
// turns rebuild it once.
MmSwapIndex& lengths_ready(MmSwapIndex& ix) {
  if (!ix.lengths_stale) return ix;
  ix.lengths_stale = false;
  ix.lengths_kept = g_mm.bulk != 0;
  ix.by_length = 0;
  each_by_place(ix, [&](uint32_t id) { LengthTree::insert(ix.by_length, id); });
  return ix;
}

// The place tree, built again from the list when it waited. Within a bulk
// release it is let go again at the next change, unless it has been built
// for too many searches already: then it is kept up from then on.
constexpr uint32_t kPlaceRebuilds = 16;

void places_ready(MmSwapIndex& ix) {
  if (!ix.places_stale) return;
  ix.places_stale = false;
  ix.places_kept = g_mm.bulk && ++ix.place_rebuilds > kPlaceRebuilds;
  ix.by_place = 0;
  each_by_place(ix, [&](uint32_t id) { PlaceTree::insert(ix.by_place, id); });
}

// The free areas beside `place`, which no free area begins at: the last one
// before it (below) and the first one behind it (above), 0 none. They are
// looked for a few steps along the list from an area a recent free left or
// made, else in the place tree.
constexpr int kListSteps = 64;

bool beside_from(const MmSwapIndex& ix, uint32_t from, uint64_t place, uint32_t& below, uint32_t& above) {
  if (!from || !ix.areas[from].length) return false;
  uint32_t x = from;
  if (ix.areas[x].place < place) {
    for (int step = 0; step < kListSteps; ++step) {
      uint32_t n = ix.areas[x].after;
      if (!n || place < ix.areas[n].place) {
        below = x, above = n;
        return true;
      }
      x = n;
    }
  } else {
    for (int step = 0; step < kListSteps; ++step) {
      uint32_t b = ix.areas[x].before;
      if (!b || ix.areas[b].place < place) {
        below = b, above = x;
        return true;
      }
      x = b;
    }
  }
  return false;
}

void beside(MmSwapIndex& ix, uint64_t place, uint32_t& below, uint32_t& above) {
  for (uint32_t r : ix.recent)
    if (beside_from(ix, r, place, below, above)) return;
  places_ready(ix);
  PlaceTree::around(ix.by_place, place, &below, &above);
}

uint64_t place_of(const MmSpace& sp, uint32_t desc, uint32_t offset) {
  return uint64_t(desc >> sp.shift) << 32 | offset;
}

// A new free area, placed in the list behind `before` (0: at its head).
uint32_t index_area(MmSpace& sp, uint32_t desc, uint32_t offset, uint32_t length, uint32_t before) {
  MmSwapIndex& ix = use_index(sp);
  uint32_t id = ix.unused;
  if (id) {
    ix.unused = area(id).length_left;
  } else {
    id = static_cast<uint32_t>(ix.areas.size());
    ix.areas.emplace_back();
  }
  uint32_t after = before ? area(before).after : ix.first;
  area(id) = MmSwapArea{place_of(sp, desc, offset), length, desc, 0, 0, 0, 0, before, after};
  (before ? area(before).after : ix.first) = id;
  if (after) area(after).before = id;
  if (!places_wait(ix)) PlaceTree::insert(ix.by_place, id);
  length_insert(ix, id);
  return id;
}

void unindex_area(MmSwapIndex& ix, uint32_t id) {
  uint32_t before = area(id).before, after = area(id).after;
  (before ? area(before).after : ix.first) = after;
  if (after) area(after).before = before;
  if (!places_wait(ix)) PlaceTree::erase(ix.by_place, id);
  length_erase(ix, id);
  area(id).length_left = ix.unused;
  area(id).length = 0;
  ix.unused = id;
}

// An area's length (and the length word of its descriptor) changes; its
// place stays or moves within the gap its neighbours leave, so that its
// node in the place tree stays where it is. So does its node in the length
// tree when its key stays between those of its neighbours there: a tree's
// shape depends only on the order of its keys.
void set_area(MmSpace& sp, uint32_t id, uint64_t place, uint32_t length) {
  MmSwapIndex& ix = *g_index;
  LengthTree::Key from = ByLength::key(id), to{length, place};
  bool moves = false;
  if (!lengths_wait(ix)) {
    uint32_t beside = to < from ? LengthTree::last_below(ix.by_length, from)
                                : LengthTree::first_not_below(ix.by_length, {from.first, from.second + 1});
    moves = beside && (to < from ? !(ByLength::key(beside) < to) : !(to < ByLength::key(beside)));
    if (moves) LengthTree::erase(ix.by_length, id);
  }
  area(id).place = place;
  area(id).length = length;
  if (moves) LengthTree::insert(ix.by_length, id);
  MmDesc* d = mm_desc_in(sp, area(id).desc);
  d->offset = static_cast<uint32_t>(place);
  d->size = MM_DESC_NOT_LIVE | length;
}

// The swap area of a freed descriptor joins the free areas, merged with
// those of its page that touch it.
void free_swap_area(MmSpace& sp, MmDescPage* page, uint32_t i) {
  MmDesc* d = desc_at(page, i);
  uint32_t length = mm_desc_size(d) + (d->size >> 24 & MM_SLACK_MAX);
  if (length == 0) {
    push_spare(page, i);
    return;
  }
  sp.free_bytes += length;
  uint32_t desc = uint32_t(page->index) << sp.shift | i;
  uint64_t place = place_of(sp, desc, d->offset);
  MmSwapIndex& ix = use_index(sp);
  // A free area ending where this one begins is the last one below it, and
  // one beginning where it ends the first one behind it: the freed area
  // itself holds no free area, and an area in between would overlap.
  uint32_t prev = 0, next = 0;
  beside(ix, place, prev, next);
  uint32_t cur;
  if (prev && area(prev).place >> 32 == place >> 32 && area(prev).place + area(prev).length == place) {
    set_area(sp, prev, area(prev).place, area(prev).length + length);
    push_spare(page, i);
    cur = prev;
  } else {
    d->size = MM_DESC_NOT_LIVE | length;
    cur = index_area(sp, desc, d->offset, length, prev);
  }
  if (next && area(next).place >> 32 == place >> 32 && area(cur).place + area(cur).length == area(next).place) {
    uint32_t next_desc = area(next).desc;
    uint32_t next_length = area(next).length;
    unindex_area(ix, next);
    set_area(sp, cur, area(cur).place, area(cur).length + next_length);
    push_spare(sp.table[next_desc >> sp.shift], next_desc & (per_page(sp) - 1));
  }
  if (ix.recent[0] != cur) ix.recent[1] = ix.recent[0], ix.recent[0] = cur;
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
  page->first_spare = 0;
  sp.table[index] = page;
}

uint32_t slack_limit(uint32_t m) { return std::clamp(m / 8, MM_SLACK_MIN, MM_SLACK_MAX); }

// The first free swap area (by page, then offset) that fits m closely enough
// to be reused, 0 none: of each length in range, the first one.
uint32_t find_reusable(MmSwapIndex& ix, uint32_t m) {
  uint32_t most = std::min(m + slack_limit(m), MM_REUSE_BELOW - 1);
  uint32_t best = 0;
  for (uint32_t x = LengthTree::first_not_below(ix.by_length, {m, 0}); x && area(x).length <= most;
       x = LengthTree::first_not_below(ix.by_length, {area(x).length + 1, 0}))
    if (!best || area(x).place < area(best).place) best = x;
  return best;
}

// The largest free swap area, the first of equal ones, 0 none.
uint32_t largest_area(MmSwapIndex& ix) {
  uint32_t x = LengthTree::last(ix.by_length);
  return x ? LengthTree::first_not_below(ix.by_length, {area(x).length, 0}) : 0;
}

// A spare descriptor (preferably of page `prefer`), else a new number.
// Answers the block number from 0.
uint32_t take_descriptor(uint16_t space, int prefer) {
  MmSpace& sp = g_mm.spaces[space - 1];
  int chosen = prefer >= 0 && sp.table[prefer]->first_spare ? prefer : -1;
  if (chosen < 0) {
    uint32_t pages = desc_pages(sp);
    uint32_t p = sp.spare_from;
    while (p < pages && !sp.table[p]->first_spare) ++p;
    sp.spare_from = p;
    if (p < pages) chosen = int(p);
  }
  if (chosen >= 0) {
    MmDescPage* page = sp.table[chosen];
    uint32_t i = page->first_spare - 1u;
    page->first_spare = link_of(desc_at(page, i));
    return uint32_t(chosen) << sp.shift | i;
  }
  if (sp.count >= MM_MAX_BLOCK_NUMBER) mm_raise(MM_ERR_SPACE_FULL);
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

// A new block number of `size` bytes in a space, reference count 1, with its
// swap area, not yet resident: a free swap area that fits closely is reused
// (its descriptor becomes the block's), else the largest one is carved from
// when it is more than twice as long, else the area is appended at the used
// end (packing the swap file first when that end nears the limit).
MmHandle new_number(uint16_t space, uint32_t size) {
  check_init();
  if (!space_created(space)) mm_raise(MM_ERR_BAD_SPACE);
  if (size > MM_MAX_BLOCK) mm_raise(MM_ERR_TOO_BIG);
  MmSpace& sp = g_mm.spaces[space - 1];
  MmSwapIndex& ix = lengths_ready(use_index(sp));
  uint32_t largest = 0;
  if (size > 0) {
    if (sp.used_end - sp.free_bytes + size >= g_mm.swap_limit) mm_raise(MM_ERR_SPACE_FULL);
    if (uint32_t reuse = find_reusable(ix, size)) {
      MmSwapArea taken = area(reuse);
      unindex_area(ix, reuse);
      sp.free_bytes -= taken.length;
      MmDesc* d = mm_desc_in(sp, taken.desc);
      d->size = size | (taken.length - size) << 24;
      d->ref = kOneRef;
      return MmHandle(space) << 24 | (taken.desc + 1);
    }
    largest = largest_area(ix);
    if (largest && area(largest).length < size) largest = 0;
  }
  int prefer = largest ? int(area(largest).place >> 32) : -1;
  bool carve = largest && area(largest).length > 2 * size;
  if (!carve && sp.used_end + size >= g_mm.swap_limit && size > 0) {
    if (sp.free_bytes > g_mm.swap_limit / 8) mm_swap_pack(space);
    if (sp.used_end + size >= g_mm.swap_limit) mm_raise(MM_ERR_SPACE_FULL);
  }
  uint32_t number = take_descriptor(space, prefer);
  uint64_t offset = sp.used_end;
  if (carve) {
    use_index(sp);
    offset = static_cast<uint32_t>(area(largest).place);
    sp.free_bytes -= size;
    set_area(sp, largest, area(largest).place + size, area(largest).length - size);
  } else {
    sp.used_end += size;
  }
  MmDesc* d = mm_desc_in(sp, number);
  d->offset = static_cast<uint32_t>(offset);
  d->size = size;
  d->ref = kOneRef;
  return MmHandle(space) << 24 | (number + 1);
}

// Gives h a new size. Its swap area is chosen as a new block's would be and
// the old one freed, with a number taken and given back for the moment, so
// that numbers and swap areas come out as if a temporary block had taken the
// contents; the data stays where it is when its area, or the free area
// behind it, has room. fill(data) rearranges the data where the old and the
// new size both fit: before a shrink, after a growth. Nothing changes when
// it fails.
template <class Fill>
void resize_with(MmHandle h, uint32_t size, Fill fill) {
  uint32_t old_size = mm_desc_size(mm_desc(h));
  MmHandle t = new_number(static_cast<uint16_t>(h >> 24), size);
  g_mm.undo_block = t;
  mm_lock(h, 0);
  MmBlock* b = mm_block(h);
  if (size < old_size) fill(mm_block_data(b));
  try {
    b = mm_block_resize(b, size);
  } catch (const ErrRaised&) {
    mm_unlock(h, 0);
    throw;
  }
  if (size >= old_size) fill(mm_block_data(b));
  constexpr uint32_t kSizeAndSlack = 0x7F00FFFF;
  MmDesc* dh = mm_desc(h);
  MmDesc* dt = mm_desc(t);
  std::swap(dh->offset, dt->offset);
  uint32_t hs = dh->size & kSizeAndSlack, ts = dt->size & kSizeAndSlack;
  dh->size = (dh->size & ~kSizeAndSlack) | ts;
  dt->size = (dt->size & ~kSizeAndSlack) | hs;
  g_mm.undo_block = 0;
  mm_desc(t)->ref = 0;  // t holds the old swap area, one reference, nothing resident
  free_number(t);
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
  ++g_mm.bulk;
  for (uint32_t n = 1; n <= sp.count; ++n) {
    MmHandle h = MmHandle(space) << 24 | n;
    if (!live(h)) continue;
    if (MmBlock* b = mm_block(h)) {
      mm_desc_set_ref(mm_desc(h), 0);
      mm_area_free(reinterpret_cast<uint8_t*>(b));
    }
  }
  // The tidying waits for the last descriptor page.
  uint32_t pages = desc_pages(sp);
  for (uint32_t p = 0; p + 1 < pages; ++p) mm_area_free(reinterpret_cast<uint8_t*>(sp.table[p]));
  --g_mm.bulk;
  if (pages) mm_area_free(reinterpret_cast<uint8_t*>(sp.table[pages - 1]));
  mm_global_free(sp.table);
  mm_swap_close(space);
  sp = MmSpace{};
  --g_mm.space_count;
}

MmHandle mm_alloc(uint16_t space, uint32_t size) {
  MmHandle h = new_number(space, size);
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
  mm_checked_desc(h);
  check_resizable(h, allow_locked);
  resize_with(h, size, [](uint8_t*) {});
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
  resize_with(h, static_cast<uint32_t>(new_size), [&](uint8_t* data) {
    std::memmove(data + at + inserted, data + at + removed, tail);
    if (inserted && src) std::memcpy(data + at, src, inserted);
  });
}

void mm_swap_areas_to_spares(uint16_t space) {
  MmSpace& sp = g_mm.spaces[space - 1];
  MmSwapIndex& ix = use_index(sp);
  std::vector<uint32_t> descs;
  each_by_place(ix, [&](uint32_t id) { descs.push_back(area(id).desc); });
  sp.free_areas = MmSwapIndex{};
  for (uint32_t desc : descs) push_spare(sp.table[desc >> sp.shift], desc & (per_page(sp) - 1));
}

void mm_swap_lengths_settle() {
  for (MmSpace& sp : g_mm.spaces) {
    if (!sp.shift) continue;
    MmSwapIndex& ix = lengths_ready(use_index(sp));
    ix.lengths_kept = false;
    places_ready(ix);
    ix.places_kept = false;
    ix.place_rebuilds = 0;
  }
}

// Every free swap area is in the list by place and in both trees, in order,
// and its descriptor says what it is.
bool mm_swap_index_consistent() {
  for (MmSpace& sp : g_mm.spaces) {
    if (!sp.shift) continue;
    MmSwapIndex& ix = use_index(sp);
    std::vector<uint32_t> listed;
    uint32_t last = 0;
    uint64_t bytes = 0;
    bool ok = true;
    for (uint32_t id = ix.first; id && ok; id = area(id).after) {
      const MmSwapArea& a = area(id);
      const MmDesc* d = mm_desc_in(sp, a.desc);
      ok = listed.size() < ix.areas.size() && a.length && a.before == last &&
           (!last || (area(last).place < a.place && (area(last).place + area(last).length < a.place ||
                                                     area(last).place >> 32 != a.place >> 32)));
      ok = ok && d->size == (MM_DESC_NOT_LIVE | a.length) && d->offset == uint32_t(a.place) &&
           a.place >> 32 == a.desc >> sp.shift;
      last = id;
      listed.push_back(id);
      bytes += a.length;
    }
    if (!ok || bytes != sp.free_bytes) return false;
    if (!ix.places_stale) {
      std::vector<uint32_t> in_tree;
      PlaceTree::each(ix.by_place, [&](uint32_t id) { in_tree.push_back(id); });
      if (in_tree != listed) return false;
    }
    if (ix.lengths_stale) continue;
    uint32_t in_order = 0;
    last = 0;
    LengthTree::each(ix.by_length, [&](uint32_t id) {
      ok = ok && (!last || ByLength::key(last) < ByLength::key(id));
      last = id;
      ++in_order;
    });
    if (!ok || in_order != listed.size()) return false;
  }
  return true;
}

bool mm_is_resident(MmHandle h) { return mm_block(h) != nullptr; }

uint8_t mm_block_flags(MmHandle h) {
  MmBlock* b = mm_block(h);
  return b ? b->flags & MM_BLOCK_MODIFIED : 0;
}

uint32_t mm_swap_offset(MmHandle h) { return mm_desc(h)->offset; }
uint32_t mm_swap_slack(MmHandle h) { return mm_desc(h)->size >> 24 & MM_SLACK_MAX; }

const std::string& mm_swap_file_name(uint16_t space) { return g_mm.spaces[space - 1].file_name; }
