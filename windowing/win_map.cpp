// The handle maps (window -> record, menu -> registration): a ring of cells
// in one memory block, the most recently found cell right behind the head,
// so that the handles in use keep being found in a step or two.
//
// | offset | size | field                                         |
// |--------|------|-----------------------------------------------|
// | 0      | 4    | the block's own MmHandle                      |
// | 4      | 2    | growth count (cells added when none is free)  |
// | 6      | 2    | position of the head cell                     |
// | 8      | 2    | number of cells                               |
// | 12     | 8n   | cells: u16 next position, u16 key, u32 value  |
//
// Key 0 marks a free cell. Positions count cells from 0.

#include <cstring>

#include "windowing/win.h"

namespace {

struct MapHeader {
  MmHandle self;
  uint16_t growth;
  uint16_t head;
  uint16_t cells;
  uint16_t reserved;
};
struct MapCell {
  uint16_t next;
  uint16_t key;
  uint32_t value;
};
static_assert(sizeof(MapHeader) == 12 && sizeof(MapCell) == 8);

constexpr uint16_t kSpace = 1;
constexpr uint16_t kMaxCells = (MM_MAX_BLOCK - sizeof(MapHeader)) / sizeof(MapCell);

MapHeader* header(MmHandle map) { return mm_deref_as<MapHeader>(map, 1); }
MapCell* cells(MapHeader* h) { return reinterpret_cast<MapCell*>(h + 1); }

// Links cells first..first+n-1 into the ring right behind the head.
void link_new_cells(MapHeader* h, uint16_t first, uint16_t n) {
  MapCell* c = cells(h);
  for (uint16_t i = 0; i < n; ++i) {
    uint16_t p = static_cast<uint16_t>(first + i);
    c[p] = MapCell{static_cast<uint16_t>(p + 1), 0, 0};
  }
  uint16_t last = static_cast<uint16_t>(first + n - 1);
  if (first == 0) {
    c[last].next = 0;  // a ring of the new cells alone
    h->head = 0;
    return;
  }
  c[last].next = c[h->head].next;
  c[h->head].next = first;
}

bool matches(const MapCell& c, int32_t key) {
  if (key == -1) return c.key != 0;
  return c.key == static_cast<uint16_t>(key);
}

// Walks the ring from behind the head; the found cell moves to the front.
// Answers its position, or -1.
int find_cell(MapHeader* h, int32_t key) {
  MapCell* c = cells(h);
  uint16_t prev = h->head;
  uint16_t p = c[prev].next;
  for (;;) {
    if (matches(c[p], key)) break;
    if (p == h->head) return -1;
    prev = p;
    p = c[p].next;
  }
  if (p == h->head) {
    h->head = prev;  // the head steps back, which puts p at the front
  } else if (prev != h->head) {
    c[prev].next = c[p].next;
    c[p].next = c[h->head].next;
    c[h->head].next = p;
  }
  return p;
}

}  // namespace

MmHandle win_map_create(uint16_t growth) {
  if (growth == 0) growth = 1;
  MmHandle map = mm_alloc(kSpace, sizeof(MapHeader) + uint32_t{growth} * sizeof(MapCell));
  MapHeader* h = header(map);
  *h = MapHeader{map, growth, 0, growth, 0};
  link_new_cells(h, 0, growth);
  return map;
}

void win_map_destroy(MmHandle map) {
  if (map) mm_release(map, 1);
}

void win_map_grow(MmHandle map) {
  MapHeader* h = header(map);
  uint16_t old = h->cells;
  uint16_t n = h->growth;
  if (uint32_t{old} + n > kMaxCells) mm_raise(MM_ERR_TOO_BIG);
  mm_resize(map, sizeof(MapHeader) + (uint32_t{old} + n) * sizeof(MapCell), 0);
  h = header(map);
  h->cells = static_cast<uint16_t>(old + n);
  link_new_cells(h, old, n);
}

uint32_t win_map_find(MmHandle map, int32_t key) {
  MapHeader* h = header(map);
  int p = find_cell(h, key);
  if (p < 0) return 0;
  if (key == -1) return cells(h)[p].key;
  if (key == 0) return 1;
  return cells(h)[p].value;
}

void win_map_add(MmHandle map, uint16_t key, uint32_t value) {
  if (find_cell(header(map), 0) < 0) win_map_grow(map);  // the new cells lie at the front
  MapHeader* h = header(map);
  MapCell& front = cells(h)[cells(h)[h->head].next];
  front.key = key;
  front.value = value;
}

uint32_t win_map_remove(MmHandle map, uint16_t key) {
  if (key == 0) return 0;
  MapHeader* h = header(map);
  if (find_cell(h, key) < 0) return 0;
  MapCell& front = cells(h)[cells(h)[h->head].next];
  uint32_t value = front.value;
  front.key = 0;
  front.value = 0;
  return value;
}

uint16_t win_map_cells(MmHandle map) { return header(map)->cells; }
