/*
 * Answers the resource calls from one sorted directory and two handle tables, all kept in a single
 * static state. A name and a type become numbers, a binary search finds the entry, and
 * FindResource gives that entry a handle. LoadResource trades it for a second handle that counts
 * uses and locks, and LockResource answers the address of the entry's own bytes without copying
 * them. A map beside each table leads from entry back to handle, so a table and its map must
 * change together. LoadString goes straight to the entry and takes no handle.
 */
#include "platform/resource.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/handles.h"

namespace pl {

namespace {

// A loaded resource: its entry, how many loads it has not been freed for, and its locks.
struct Loaded {
  const ResEntry* entry;
  uint16_t uses;
  uint16_t locks;
};

struct State {
  const ResDirectory* dir = nullptr;
  HandleTable<const ResEntry*> found;          // HRSRC -> entry of the installed directory
  std::map<const ResEntry*, HRSRC> found_of;   // so that finding twice answers one handle
  HandleTable<Loaded> loaded;
  std::map<const ResEntry*, HGLOBAL> loaded_of;
};

State& state() {
  static State s;
  return s;
}

template <class T>
void remove_all(HandleTable<T>& table) {
  std::vector<uint16_t> live;
  // The handles are gathered first and removed afterwards, so the table does not change while
  // for_each walks it.
  table.for_each([&](uint16_t h, const T&) { live.push_back(h); });
  for (uint16_t h : live) table.remove(h);
}

}  // namespace

uint16_t resource_numeric_id(const char* name) {
  // This test comes first because such a name is a number in pointer form and must not be read as
  // text.
  if (IS_INTRESOURCE(name)) return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
  if (name[0] != '#' || name[1] == '\0') return 0;
  uint32_t v = 0;
  for (const char* p = name + 1; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(*p - '0');
    // Testing after each digit keeps v at 65535 or less before the next step, so v * 10 + 9 stays
    // within 655359 and cannot wrap: "#65535" gives 65535, "#65536" gives 0.
    if (v > UINT16_MAX) return 0;
  }
  return static_cast<uint16_t>(v);
}

namespace {

const ResEntry* lookup(uint16_t type, uint16_t id) {
  const ResDirectory* dir = state().dir;
  if (!dir || type == 0 || id == 0) return nullptr;
  const ResEntry* end = dir->entries + dir->count;
  const ResEntry* e = std::lower_bound(dir->entries, end, std::make_pair(type, id),
                                       [](const ResEntry& a, std::pair<uint16_t, uint16_t> key) {
                                         return std::make_pair(a.type, a.id) < key;
                                       });
  // The search answers the first entry not below the key, which may be a neighbour or the end, so
  // the match is checked here.
  return (e != end && e->type == type && e->id == id) ? e : nullptr;
}

const ResEntry* entry_of(HRSRC res) {
  const ResEntry* const* e = state().found.get(res);
  return e ? *e : nullptr;
}

}  // namespace

const ResDirectory* resource_install(const ResDirectory* dir) {
  State& s = state();
  const ResDirectory* previous = s.dir;
  remove_all(s.found);
  remove_all(s.loaded);
  // The maps must empty along with the tables: LoadResource follows a handle from loaded_of
  // without a null test.
  s.found_of.clear();
  s.loaded_of.clear();
  s.dir = dir;
  return previous;
}

const ResDirectory* resource_installed() { return state().dir; }

HRSRC FindResource(HINSTANCE, const char* name, const char* type) {
  const ResEntry* e = lookup(resource_numeric_id(type), resource_numeric_id(name));
  if (!e) return 0;
  State& s = state();
  auto it = s.found_of.find(e);
  if (it != s.found_of.end()) return it->second;
  HRSRC h = s.found.add(e);
  if (h) s.found_of[e] = h;
  return h;
}

HGLOBAL LoadResource(HINSTANCE, HRSRC res) {
  const ResEntry* e = entry_of(res);
  if (!e) return 0;
  State& s = state();
  auto it = s.loaded_of.find(e);
  if (it != s.loaded_of.end()) {
    Loaded* l = s.loaded.get(it->second);
    // The count stops at 65535 instead of wrapping to 0.
    if (l->uses < UINT16_MAX) ++l->uses;
    return it->second;
  }
  HGLOBAL h = s.loaded.add({e, 1, 0});
  if (h) s.loaded_of[e] = h;
  return h;
}

const void* LockResource(HGLOBAL loaded) {
  Loaded* l = state().loaded.get(loaded);
  if (!l) return nullptr;
  if (l->locks < UINT16_MAX) ++l->locks;
  // An empty resource has no bytes, but locking it still succeeds.
  static const unsigned char kNoBytes = 0;
  return l->entry->bytes ? l->entry->bytes : &kNoBytes;
}

BOOL UnlockResource(HGLOBAL loaded) {
  Loaded* l = state().loaded.get(loaded);
  if (!l || l->locks == 0) return 0;
  --l->locks;
  return l->locks != 0;
}

uint32_t SizeofResource(HINSTANCE, HRSRC res) {
  const ResEntry* e = entry_of(res);
  return e ? e->size : 0;
}

BOOL FreeResource(HGLOBAL loaded) {
  State& s = state();
  Loaded* l = s.loaded.get(loaded);
  if (!l) return 1;
  if (--l->uses == 0) {
    // The map entry goes first, because l points to the record that remove gives up.
    s.loaded_of.erase(l->entry);
    s.loaded.remove(loaded);
  }
  return 0;
}

// The STRING block layout is described in resource.h.
int LoadString(HINSTANCE, UINT id, char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  // Ends the buffer before any lookup, so each later failure leaves an empty string.
  buffer[0] = '\0';
  // Id 35, for example, is in block 35 / 16 + 1 = 3, behind the 35 % 16 = 3 strings that the loop
  // steps over.
  const ResEntry* e = lookup(RT_STRING, static_cast<uint16_t>(id / STRING_BLOCK_SIZE + 1));
  if (!e) return 0;
  size_t at = 0;
  for (unsigned slot = 0; slot < id % STRING_BLOCK_SIZE; ++slot) {
    if (at >= e->size) return 0;
    at += 1 + e->bytes[at];
  }
  if (at >= e->size) return 0;
  size_t length = e->bytes[at];
  // The whole string must lie inside the entry, even when the buffer will take only part of it.
  if (at + 1 + length > e->size) return 0;
  size_t n = std::min(length, static_cast<size_t>(size - 1));
  std::memcpy(buffer, e->bytes + at + 1, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace pl
