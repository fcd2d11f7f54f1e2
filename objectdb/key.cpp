// Key indexes: search, insertion and removal, re-indexing one object, the
// rebuild of a loaded base, and identifier values.
#include "objectdb/key.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/arr.h"
#include "foundation/arr_pages.h"
#include "foundation/mm_heap.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "objectdb/object_record.h"
#include "objectdb/service.h"

BdKeyDuplicateHook bd_key_duplicate_hook = bd_key_duplicate_refuse;
uint32_t bd_key_pending_lists = 0;

namespace {

constexpr uint16_t kSpace = 1;

struct PartCopy;

// What a search looks for: the caller's values, or an object's values (its
// current ones, or with placed set the ones the index still places it by),
// which a search copies out once (copies) rather than at every comparison.
struct Probe {
  const BdValue* const* values = nullptr;
  MmHandle object = 0;
  bool placed = false;
  const PartCopy* copies = nullptr;
};

using Parts = std::vector<BdKeyPart>;

Parts parts_of(const MetaKeyRecord* key) {
  Parts parts(bd_key_part_count(key));
  if (!parts.empty()) bd_key_parts(parts.data(), key);
  return parts;
}

bool changed(uint8_t state) { return (state & BD_STATE_CMP) != BD_STATE_UNCHANGED; }

bool is_unique(const MetaKeyRecord* key, bool any_null) {
  return key->uniqueness() == BD_KEY_UNIQUE || (key->uniqueness() == BD_KEY_UNIQUE_UNLESS_NULL && !any_null);
}

// Part i of an object: its null flag and payload, current or previous.
struct PartValue {
  uint16_t null;
  const uint8_t* payload;
};

PartValue object_part(const LockedObject& o, const BdKeyPart& p, bool previous) {
  uint8_t s = o.states()[p.state_index];
  if (previous) return {static_cast<uint16_t>((s & BD_STATE_PREV_NULL) ? 1 : 0), o.previous_area() + p.position};
  return {static_cast<uint16_t>(s & BD_STATE_NULL), o.area() + p.position};
}

// A part of an object copied out of its record, for a comparison: the
// record is read in place without a lock, since nothing allocates between
// the read and the copy, and the copy stays good while the comparison's
// routine brings in the blocks it reads, which may move the record.
struct PartCopy {
  uint16_t null;
  uint8_t payload[BD_WIDEST];
};

PartCopy copy_part(MmHandle object, const BdKeyPart& p, bool placed) {
  const auto* o = mm_deref_as<BdObject>(object, 0);
  const uint8_t* area = reinterpret_cast<const uint8_t*>(o) + BD_OBJ_HEADER;
  const uint16_t size = o->cls->area_size();
  const uint8_t s = area[2 * size + p.state_index];
  const bool previous = placed && (o->status & BD_ST_MASK) != BD_ST_ADDED && o->sub_next == BD_NOT_IN_LOG &&
                        changed(s);
  PartCopy c{};
  c.null = previous ? ((s & BD_STATE_PREV_NULL) ? 1 : 0) : (s & BD_STATE_NULL);
  std::memcpy(c.payload, area + (previous ? size : 0) + p.position, p.attribute->type()->width());
  return c;
}

using PartCopies = std::vector<PartCopy>;

void copy_parts(const Parts& parts, MmHandle object, bool placed, PartCopies* out) {
  out->resize(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) (*out)[i] = copy_part(object, parts[i], placed);
}

int16_t ordered(const BdKeyPart& p, int16_t c) { return p.order == BD_ORDER_DESCENDING ? static_cast<int16_t>(-c) : c; }

int16_t compare_parts(const Parts& parts, const Probe& probe, MmHandle element, bool insert) {
  for (size_t i = 0; i < parts.size(); ++i) {
    const BdKeyPart& p = parts[i];
    PartCopy e = copy_part(element, p, insert);
    int16_t c;
    if (probe.values) {
      c = bd_type_compare(p.type, probe.values[i]->null, e.null, probe.values[i]->payload(), e.payload);
    } else if (probe.copies) {
      c = bd_type_compare(p.type, probe.copies[i].null, e.null, probe.copies[i].payload, e.payload);
    } else {
      PartCopy s = copy_part(probe.object, p, probe.placed);
      c = bd_type_compare(p.type, s.null, e.null, s.payload, e.payload);
    }
    if (c) return ordered(p, c);
  }
  return 0;
}

bool probe_has_null(const Parts& parts, const Probe& probe) {
  bool any = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (probe.values) any = any || probe.values[i]->null;
    else any = any || object_part(LockedObject(probe.object), parts[i], false).null;
  }
  return any;
}

// An element that is not re-indexed yet and whose link to its owner, or
// (for an object older than the transaction) one of whose key values,
// changed still stands where its previous values put it, and is on its way
// elsewhere: it is no duplicate here. Its re-index reports it when its new
// values clash.
bool moving(const MetaKeyRecord* key, MmHandle element) {
  LockedObject m(element);
  if (m->sub_next != BD_NOT_IN_LOG) return false;
  const MetaAttributeRecord* link = bd_key_link(key);
  if (link && bd_attr_stored(link) && changed(m.state(link))) return true;
  // A new object stands where its current values put it.
  if ((m->status & BD_ST_MASK) == BD_ST_ADDED) return false;
  for (const BdKeyPart& p : parts_of(key))
    if (changed(m.states()[p.state_index])) return true;
  return false;
}

const MetaClassRecord* slot_class(MmHandle owner, const MetaKeyRecord* key) {
  return owner ? LockedObject(owner).cls() : key->owner_class();
}

// Starts bringing an object's record into the cache while a comparison
// runs: the manager's tables are only read, nothing is locked or moved.
void fetch_record(MmHandle object) {
  uint32_t ref = 0;
  if (const MmBlock* b = mm_quick_block(object, &ref)) {
    __builtin_prefetch(b);
    __builtin_prefetch(reinterpret_cast<const uint8_t*>(b) + 64);
  }
}

// The handles of an index slot: none, one, or a list, read through a
// cursor that keeps the page it stands on locked until released.
struct Slot {
  MmHandle content = 0;
  bool list = false;
  mutable ArrCursor cursor;
  mutable const uint8_t* read_at = nullptr;  // the element at() read last, on the page the cursor holds
  mutable uint32_t read_index = 0;

  uint32_t count() const { return !content ? 0 : list ? arr_count(content) : 1; }
  MmHandle at(uint32_t i) const {
    if (!list) return content;
    if (read_at && i >> (mm_locked_as<ArrHeader>(cursor.header)->shifts & 0x0F) == cursor.page) {
      // On the page the cursor holds (or in the header it keeps locked, for
      // page 0), which nothing changes during a search: read in place, as a
      // seek would.
      read_at += (int64_t(i) - int64_t(read_index)) * int64_t(sizeof(MmHandle));
      read_index = i;
      return bd_load_handle(read_at);
    }
    read_at = static_cast<const uint8_t*>(cursor.open ? arr_cursor_seek(&cursor, i) : arr_cursor_open(&cursor, content, i));
    read_index = i;
    return bd_load_handle(read_at);
  }
  // Starts fetching the record of the element at i when it stands on the
  // page of the one read last, read where the cursor holds that page: the
  // next place of a binary search is known before its comparison ends.
  void fetch_ahead(uint32_t i) const {
    if (!read_at) return;
    ArrHeader* h = mm_locked_as<ArrHeader>(cursor.header);
    const uint8_t shift = h->shifts & 0x0F;
    if (i >> shift != read_index >> shift) {
      // Its page is locked next: the neighbours it leaves in the swap-out
      // list are written then.
      uint32_t ref = 0;
      if (i >> shift) {
        if (const MmBlock* page = mm_quick_block(arr_page_handle(h, i >> shift), &ref)) mm_swapout_prefetch(page);
      }
      return;
    }
    fetch_record(bd_load_handle(read_at + (int64_t(i) - int64_t(read_index)) * int64_t(sizeof(MmHandle))));
  }
  void release() const {
    if (cursor.open) arr_cursor_close(&cursor);
    read_at = nullptr;
  }
};

// The first position whose element the probe sorts before (upper) or not
// after (lower), by a binary search of a slot (or of what stands for one);
// each element met that compares equal is passed to met_equal.
template <class S, class F>
uint32_t bound(const Parts& parts, const Probe& probe, const S& slot, bool upper, F&& met_equal) {
  uint32_t lo = 0, hi = slot.count();
  PartCopies copies;
  Probe copied = probe;
  if (!probe.values && !probe.copies && hi > 1) {
    copy_parts(parts, probe.object, probe.placed, &copies);
    copied.copies = copies.data();
  }
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    MmHandle m = slot.at(mid);
    if (lo < mid) slot.fetch_ahead(lo + (mid - lo) / 2);
    if (mid + 1 < hi) slot.fetch_ahead(mid + 1 + (hi - mid - 1) / 2);
    int16_t c = compare_parts(parts, copied, m, true);
    if (c == 0) met_equal(m);
    if (c > 0 || (c == 0 && upper)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// A part of a lookup with what every comparison needs of it looked up
// once: the compare routine of its type (none: the type's built-in order,
// or the error of a part without a type) and the width of its payload.
struct LookupPart {
  const BdKeyPart* part;
  ValCompare compare;
  uint16_t width;
};

// Compares the values searched with an element's current values, as
// compare_parts does; the element's record is taken straight from its
// block when it is in memory, else brought in as mm_deref does.
int16_t compare_lookup(const LookupPart* parts, size_t count, const BdValue* const* values, MmHandle element) {
  uint32_t ref = 0;
  const MmBlock* b = mm_quick_block(element, &ref);
  const auto* o = b ? reinterpret_cast<const BdObject*>(mm_block_data(const_cast<MmBlock*>(b)))
                    : mm_deref_as<BdObject>(element, 0);
  for (size_t i = 0; i < count; ++i) {
    // A routine may bring blocks in and move the record: each part reads it
    // afresh and compares a copy.
    if (i) o = mm_deref_as<BdObject>(element, 0);
    const uint8_t* area = reinterpret_cast<const uint8_t*>(o) + BD_OBJ_HEADER;
    const LookupPart& lp = parts[i];
    const BdKeyPart& p = *lp.part;
    const uint16_t null = area[2 * o->cls->area_size() + p.state_index] & BD_STATE_NULL;
    uint8_t payload[BD_WIDEST];
    if (lp.width == sizeof(MmHandle))
      std::memcpy(payload, area + p.position, sizeof(MmHandle));  // a text, the common part
    else
      std::memcpy(payload, area + p.position, lp.width);
    const BdValue* v = values[i];
    if (int16_t c = bd_type_compare_with(p.type, lp.compare, v->null, null, v->payload(), payload))
      return ordered(p, c);
  }
  return 0;
}

// A lookup: the binary search stops at the first element equal to the
// values searched; out gets the last element compared.
uint16_t key_find(const Slot& slot, const MetaKeyRecord* key, const BdValue* const* values, MmHandle* out) {
  // A key seldom has more than a few parts: those stay on the stack.
  constexpr uint16_t kInline = 8;
  const uint16_t count = bd_key_part_count(key);
  BdKeyPart inline_parts[kInline];
  LookupPart inline_lookup[kInline];
  std::vector<BdKeyPart> more_parts;
  std::vector<LookupPart> more_lookup;
  BdKeyPart* parts = inline_parts;
  LookupPart* lookup = inline_lookup;
  if (count > kInline) {
    more_parts.resize(count);
    more_lookup.resize(count);
    parts = more_parts.data();
    lookup = more_lookup.data();
  }
  if (count) bd_key_parts(parts, key);
  for (uint16_t i = 0; i < count; ++i) {
    const BdKeyPart& p = parts[i];
    lookup[i] = {&p, bd_type_compare_routine(p.type), p.attribute->type()->width()};
  }
  int64_t lo = 0, hi = static_cast<int64_t>(slot.count()) - 1;
  MmHandle last = 0;
  int16_t c = 0;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    last = slot.at(static_cast<uint32_t>(mid));
    if (lo < mid) slot.fetch_ahead(static_cast<uint32_t>((lo + mid - 1) / 2));
    if (mid < hi) slot.fetch_ahead(static_cast<uint32_t>((mid + 1 + hi) / 2));
    c = compare_lookup(lookup, count, values, last);
    if (c < 0) hi = mid - 1;
    else if (c > 0) lo = mid + 1;
    else break;
  }
  if (out) *out = last;
  return last && c == 0 ? 1 : 0;
}

// Where an insertion puts the probe: after every element equal to it, so
// that a run of equal ones keeps the order they came in and the walks that
// later take them out, which follow the same log, find each at an end of
// its run. other gets the last equal element met on the way that is not on
// its way to another owner: the probe duplicates it.
template <class S>
uint32_t insert_place(const Parts& parts, const MetaKeyRecord* key, const Probe& probe, const S& slot,
                      MmHandle* other) {
  return bound(parts, probe, slot, true, [&](MmHandle m) {
    if (!moving(key, m)) *other = m;
  });
}

void report_duplicate(const Parts& parts, const MetaKeyRecord* key, const Probe& probe, MmHandle other) {
  if (other && is_unique(key, probe_has_null(parts, probe)))
    bd_key_duplicate_hook(probe.object, key->owner_class(), key, other);
}

// An insertion of the walked object into the list itself.
void key_insert(MmHandle owner, const MetaKeyRecord* key, const Probe& probe) {
  const MetaClassRecord* cls = slot_class(owner, key);
  uint16_t position = key->slot_offset();
  Slot slot{};
  slot.content = bd_slot_content(owner, cls, position, &slot.list);
  if (!slot.list && !slot.content) {
    bd_slot_put(owner, cls, position, probe.object, false);
    return;
  }
  // A single handle becomes a list holding it; a class part's empty list
  // is created.
  if (!slot.list || !slot.content) {
    MmHandle single = slot.content;
    arr_create(&slot.content, 0, sizeof(MmHandle), BD_LIST_PER_PAGE, 0);
    if (single) arr_insert(slot.content, ARR_END, &single, 1);
    bd_slot_put(owner, cls, position, slot.content, true);
    slot.list = true;
  }
  Parts parts = parts_of(key);
  MmHandle other = 0;
  uint32_t at = insert_place(parts, key, probe, slot, &other);
  slot.release();
  arr_insert(slot.content, at, &probe.object, 1);
  report_duplicate(parts, key, probe, other);
}

// Waiting insertions into one long index list. An insertion into the
// middle of a list moves every element after it, so a commit of one object
// would cost as much as the list is long: instead a new object bound for a
// long list joins a copy of the list, held in runs of a few hundred
// handles, in the order the list will hold them, and the list takes them
// all in one copy later. The copy waits from one commit to the next, and
// is merged before anything else uses its slot (every slot access flushes
// it first, bd_key_pending_flush), before an undo, a redo or a rollback
// swaps the log (bd_key_pending_flush_all), and at the end of a walk once
// its newcomers pass a share of the list (bd_key_pending_settle), which
// spreads the cost of the copy over that many insertions. A newcomer is
// placed by the binary search of a direct insertion, run over the runs as
// one sequence, and reported as the same duplicate: the list comes out as
// inserting them one by one would leave it. Only new objects wait: an
// element re-indexed meanwhile first flushes, since its removal reads the
// slot. A deleted object leaving a long list waits among the list's
// pending removals instead, which leave it in one pass at the end of the
// walk.
constexpr uint32_t kGatherFrom = 1024;    // shorter lists take insertions at once
constexpr size_t kRun = 256;              // handles of a run as it starts; a run of twice that splits
constexpr uint32_t kSettleShare = 32;     // newcomers wait until they pass 1/32 of the list
constexpr size_t kWaitingLists = 16;      // more lists than that waiting: the oldest is merged

using Runs = std::vector<std::vector<MmHandle>>;

// A long list's pending change: insertions in runs, or else removals.
struct PendingList {
  MmHandle base = 0;  // current when it began: a class part's slot is the current base's
  MmHandle owner = 0;
  const MetaClassRecord* cls = nullptr;
  uint16_t position = 0;
  Parts parts;
  uint32_t listed = 0;           // the list's own elements
  Runs runs;
  std::vector<uint32_t> starts;  // where each run begins in the sequence of all runs
  uint32_t total = 0;            // the handles of all runs
  std::vector<MmHandle> removals;
};

std::vector<PendingList> g_pending;
bool g_gathering = false;  // the pending lists' own slot reads, which do not flush

struct Gathering {
  bool on = true;
  Gathering() { g_gathering = true; }
  ~Gathering() { end(); }
  void end() {
    if (on) g_gathering = on = false;
  }
};

// A slot: an object's, or for owner 0 the class part's of cls in the current base.
bool same_slot(const PendingList& p, MmHandle owner, const MetaClassRecord* cls, uint16_t position) {
  return p.owner == owner && p.position == position && (owner || (p.cls == cls && p.base == bd_base_current()));
}

PendingList* pending_of(MmHandle owner, const MetaClassRecord* cls, uint16_t position) {
  for (PendingList& p : g_pending)
    if (same_slot(p, owner, cls, position)) return &p;
  return nullptr;
}

void count_pending() { bd_key_pending_lists = static_cast<uint32_t>(g_pending.size()); }

PendingList& begin_pending(MmHandle owner, const MetaClassRecord* cls, uint16_t position) {
  PendingList& p = g_pending.emplace_back();
  p.base = bd_base_current(), p.owner = owner, p.cls = cls, p.position = position;
  count_pending();
  return p;
}

// The runs of a pending list read as one sequence, as a search reads a slot.
struct RunSequence {
  const PendingList& p;
  uint32_t count() const { return p.total; }
  size_t run_of(uint32_t i) const {
    return static_cast<size_t>(std::upper_bound(p.starts.begin(), p.starts.end(), i) - p.starts.begin()) - 1;
  }
  MmHandle at(uint32_t i) const {
    size_t r = run_of(i);
    return p.runs[r][i - p.starts[r]];
  }
  void fetch_ahead(uint32_t i) const { fetch_record(at(i)); }
};

// Puts h at place `at` of the sequence, in the run holding that place (the
// last run for the end).
void insert_waiting(PendingList& p, uint32_t at, MmHandle h) {
  size_t r = at < p.total ? RunSequence{p}.run_of(at) : p.runs.size() - 1;
  std::vector<MmHandle>& run = p.runs[r];
  run.insert(run.begin() + static_cast<std::ptrdiff_t>(at - p.starts[r]), h);
  for (size_t k = r + 1; k < p.starts.size(); ++k) ++p.starts[k];
  ++p.total;
  if (run.size() >= 2 * kRun) {
    std::vector<MmHandle> tail(run.begin() + kRun, run.end());
    run.resize(kRun);
    p.runs.insert(p.runs.begin() + static_cast<std::ptrdiff_t>(r) + 1, std::move(tail));
    p.starts.insert(p.starts.begin() + static_cast<std::ptrdiff_t>(r) + 1, p.starts[r] + uint32_t(kRun));
  }
}

// Writes the runs into the list: it grows by the waiting objects, then
// takes the runs' order.
void merge_pending(PendingList& p) {
  bool list = false;
  MmHandle content = bd_slot_content(p.owner, p.cls, p.position, &list);
  uint32_t n = arr_count(content);
  std::vector<MmHandle> merged;
  merged.reserve(p.total);
  for (const std::vector<MmHandle>& run : p.runs) merged.insert(merged.end(), run.begin(), run.end());
  ErrCode code = err_catch([&] {
    for (size_t added = n; added < merged.size();) {
      auto step = static_cast<uint16_t>(std::min<size_t>(merged.size() - added, 0xFFFF));
      arr_insert(content, ARR_END, nullptr, step);
      added += step;
    }
  });
  if (code) {
    if (arr_count(content) > n) arr_delete(content, n, ARR_END);
    err_raise(code);
  }
  arr_put(content, 0, merged.data(), static_cast<uint32_t>(merged.size()));
}

// A failed merge leaves the list as it was and the insertions waiting.
void flush_at(size_t i) {
  {
    Gathering merging;
    PendingList& p = g_pending[i];
    if (p.removals.empty()) merge_pending(p);
    else bd_slot_remove_each(p.owner, p.cls, p.position, p.removals);
  }
  g_pending.erase(g_pending.begin() + static_cast<std::ptrdiff_t>(i));
  count_pending();
}

// Flushes, from the newest, the lists of the current base that pass the test.
template <class F>
void flush_where(F&& test) {
  for (size_t i = g_pending.size(); i-- > 0;)
    if (g_pending[i].base == bd_base_current() && test(g_pending[i])) flush_at(i);
}

// The list's elements in runs, in the list's order.
void take_runs(PendingList& p, MmHandle content) {
  std::vector<MmHandle> all(arr_count(content));
  arr_get(content, 0, all.data(), static_cast<uint32_t>(all.size()));
  for (size_t at = 0; at < all.size(); at += kRun) {
    p.starts.push_back(static_cast<uint32_t>(at));
    p.runs.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                        all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + kRun)));
  }
  p.listed = p.total = static_cast<uint32_t>(all.size());
}

// A gathered insertion, placed and reported as a direct one would be.
bool gather_insert(MmHandle owner, const MetaClassRecord* cls, const MetaKeyRecord* key, const Probe& probe) {
  uint16_t position = key->slot_offset();
  PendingList* p = pending_of(owner, cls, position);
  if (p && !p->removals.empty()) {
    bd_key_pending_flush(owner, cls, position);
    p = nullptr;
  }
  if (!p) {
    Gathering reading;
    bool list = false;
    MmHandle content = bd_slot_content(owner, cls, position, &list);
    if (!list || !content || arr_count(content) < kGatherFrom) return false;
    p = &begin_pending(owner, cls, position);
    p->parts = parts_of(key);
    take_runs(*p, content);
  }
  MmHandle other = 0;
  uint32_t at = insert_place(p->parts, key, probe, RunSequence{*p}, &other);
  insert_waiting(*p, at, probe.object);
  report_duplicate(p->parts, key, probe, other);
  return true;
}

// A gathered removal from a long list, which waits among the list's pending
// removals; they leave the list in one pass, as many single removals would.
bool gather_remove(MmHandle owner, const MetaKeyRecord* key, MmHandle object) {
  const MetaClassRecord* cls = slot_class(owner, key);
  uint16_t position = key->slot_offset();
  PendingList* p = pending_of(owner, cls, position);
  if (p && p->removals.empty()) bd_key_pending_flush(owner, cls, position);
  else if (p) return p->removals.push_back(object), true;
  {
    Gathering reading;
    bool list = false;
    MmHandle content = bd_slot_content(owner, cls, position, &list);
    if (!list || !content || arr_count(content) < kGatherFrom) return false;
  }
  begin_pending(owner, cls, position).removals.push_back(object);
  return true;
}

// Where an object stands in an index list: the run of the elements equal to
// the values the index places it by, found by binary search, looked through
// from both ends; false when the slot is no list or the object is not where
// its values say (the caller then searches the whole slot).
bool placed_at(MmHandle owner, const MetaKeyRecord* key, MmHandle object, uint32_t* at) {
  Slot slot{};
  slot.content = bd_slot_content(owner, slot_class(owner, key), key->slot_offset(), &slot.list);
  if (!slot.content || !slot.list) return false;
  Parts parts = parts_of(key);
  Probe probe{nullptr, object, true};
  auto ignore = [](MmHandle) {};
  uint32_t first = bound(parts, probe, slot, false, ignore), end = bound(parts, probe, slot, true, ignore);
  for (uint32_t i = first, j = end; i < j; ++i) {
    if (slot.at(i) == object) return *at = i, true;
    if (slot.at(--j) == object) return *at = j, true;
  }
  return false;
}

// The owner of an object's entry in a link key: the target of its link,
// current or as it was before the transaction; 0 when none.
MmHandle owner_of(MmHandle object, const MetaAttributeRecord* link, bool previous) {
  LockedObject o(object);
  if (bd_attr_stored(link)) {
    uint8_t s = o.state(link);
    if (previous && changed(s)) return (s & BD_STATE_PREV_NULL) ? 0 : bd_load_handle(o.previous(link));
    return (s & BD_STATE_NULL) ? 0 : bd_load_handle(o.value(link));
  }
  bool list = false;
  MmHandle content = bd_slot_content(object, o.cls(), link->offset(), &list);
  return list ? 0 : content;
}

// A rebuild sorts a list by its elements' part values, copied out of their
// records once before the sort rather than twice at each of its n log n
// comparisons: the sort orders positions in the list, and compares the
// copies at those positions, which give the same answers as the records,
// since nothing writes them while it runs.
struct SortCopies {
  const Parts* parts = nullptr;
  const PartCopy* copies = nullptr;  // parts->size() per element, in list order
};
SortCopies g_sort;

int16_t compare_copies(const Parts& parts, const PartCopy* x, const PartCopy* y) {
  for (size_t i = 0; i < parts.size(); ++i)
    if (int16_t c = bd_type_compare(parts[i].type, x[i].null, y[i].null, x[i].payload, y[i].payload))
      return ordered(parts[i], c);
  return 0;
}

const PartCopy* sort_copies_at(const void* element) {
  uint32_t position;
  std::memcpy(&position, element, sizeof position);
  return g_sort.copies + size_t(position) * g_sort.parts->size();
}

int16_t sort_compare(const void* a, const void* b) {
  return compare_copies(*g_sort.parts, sort_copies_at(a), sort_copies_at(b));
}

// A list's handles with their part values, copied once.
struct SortedList {
  std::vector<MmHandle> handles;
  PartCopies copies;                // parts.size() per handle, in list order
  std::vector<uint32_t> positions;  // list positions in sorted order

  const PartCopy* copies_of(uint32_t rank, size_t part_count) const {
    return copies.data() + size_t(positions[rank]) * part_count;
  }
};

// Orders the list's positions by the parts, as arr_sort orders them, and
// puts its handles in that order.
void sort_list(MmHandle list, const Parts& parts, SortedList* out) {
  uint32_t n = arr_count(list);
  out->handles.resize(n);
  arr_get(list, 0, out->handles.data(), n);
  out->copies.resize(size_t(n) * parts.size());
  for (uint32_t i = 0; i < n; ++i)
    for (size_t k = 0; k < parts.size(); ++k)
      out->copies[size_t(i) * parts.size() + k] = copy_part(out->handles[i], parts[k], false);
  out->positions.resize(n);
  for (uint32_t i = 0; i < n; ++i) out->positions[i] = i;
  if (n < 2) return;
  MmHandle order = 0;
  arr_create(&order, n, sizeof(uint32_t), 0, 0);
  arr_put(order, 0, out->positions.data(), n);
  g_sort = SortCopies{&parts, out->copies.data()};
  ErrCode code = err_catch([&] { arr_sort(order, sort_compare); });
  g_sort = SortCopies{};
  if (!code) arr_get(order, 0, out->positions.data(), n);
  arr_destroy(order);
  if (code) err_raise(code);
  std::vector<MmHandle> sorted(n);
  for (uint32_t i = 0; i < n; ++i) sorted[i] = out->handles[out->positions[i]];
  arr_put(list, 0, sorted.data(), n);
}

// In a sorted unique index each object equal to the one before it is a
// duplicate of that one: one report per extra occurrence, made once after
// the sort rather than at each of the comparisons that met the pair.
void report_duplicates(const SortedList& list, const Parts& parts, const MetaKeyRecord* key) {
  for (uint32_t i = 1; i < list.positions.size(); ++i) {
    const PartCopy* probe = list.copies_of(i, parts.size());
    if (compare_copies(parts, probe, list.copies_of(i - 1, parts.size())) != 0) continue;
    bool any_null = std::any_of(probe, probe + parts.size(), [](const PartCopy& c) { return c.null != 0; });
    if (is_unique(key, any_null))
      bd_key_duplicate_hook(list.handles[list.positions[i]], key->owner_class(), key,
                            list.handles[list.positions[i - 1]]);
  }
}

// Fills an index slot with a sorted copy of a source slot's content.
void fill_index(MmHandle owner, const MetaClassRecord* cls, uint16_t position, MmHandle source,
                bool source_list, const MetaKeyRecord* key) {
  bool list = false;
  if (MmHandle old = bd_slot_content(owner, cls, position, &list); old && list) arr_destroy(old);
  if (!source || !source_list) {
    bd_slot_put(owner, cls, position, source, false);
    return;
  }
  MmHandle copy = 0;
  arr_clone(&copy, source);
  bd_slot_put(owner, cls, position, copy, true);
  Parts parts = parts_of(key);
  SortedList sorted;
  sort_list(copy, parts, &sorted);
  report_duplicates(sorted, parts, key);
}

// Identifier values gathered before they go into their block, which is
// then allocated at its final size: building them never leaves the freed
// tail of a shrunk block behind, which made every later allocation of a
// commit with many violations walk one more free area.
struct IdentValues {
  uint16_t count = 0;
  BdIdentEntry entries[BD_IDENT_MAX];
};

void release_entries(const BdIdentEntry* entries, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i)
    if (entries[i].value.type != VAL_CONN_1) bd_value_release(&entries[i].value);
}

void add_ident_entries(IdentValues& out, const BdValue* object, const MetaKeyRecord* key, uint16_t depth) {
  if (!key || depth > BD_IDENT_MAX) return;
  MetaList<MetaKeyPartRecord> parts = key->parts();
  for (uint16_t i = 0; i < parts.size(); ++i) {
    const MetaAttributeRecord* a = parts[i]->attribute();
    if (!a) continue;
    if (const MetaAttributeRecord* link = a->keyed_link()) {
      BdObjectKey target{};
      bd_attr_read_raw(object, link, &target);
      if (!target.null) add_ident_entries(out, &target, bd_class_identifier(bd_obj_class(&target)), depth + 1);
      continue;
    }
    if (out.count >= BD_IDENT_MAX) return;
    BdIdentEntry e{};
    e.depth = depth;
    e.attribute = a;
    if (bd_attr_stored(a)) bd_obj_attr_read_pair(object, a, &e.value);
    else bd_attr_read_raw(object, a, &e.value);
    // A block payload gets a reference of its own (its block shared or
    // copied), which the free drops. A link only names its object: every
    // violation under one owner names that owner, often more times than an
    // object may have references.
    bd_value_own_handle(&e.value, 200);
    out.entries[out.count++] = e;
  }
}

}  // namespace

void bd_key_duplicate_refuse(MmHandle, const MetaClassRecord*, const MetaKeyRecord*, MmHandle) {
  err_raise(BD_ERR_DUPLICATE);
}

uint16_t bd_key_part_count(const MetaKeyRecord* key) {
  uint16_t n = 0;
  MetaList<MetaKeyPartRecord> parts = key->parts();
  for (uint16_t i = 0; i < parts.size(); ++i)
    if (parts[i]->order() != BD_ORDER_OFF && parts[i]->attribute()) ++n;
  return n;
}

uint16_t bd_key_parts(BdKeyPart* buffer, const MetaKeyRecord* key) {
  uint16_t n = 0;
  MetaList<MetaKeyPartRecord> parts = key->parts();
  for (uint16_t i = 0; i < parts.size(); ++i) {
    const MetaKeyPartRecord* p = parts[i];
    const MetaAttributeRecord* a = p->attribute();
    if (p->order() == BD_ORDER_OFF || !a) continue;
    if (!bd_attr_stored(a)) err_raise(BD_ERR_INVALID);
    buffer[n++] = {a, p->collation() ? p->collation() : a->type(), bd_attr_state_index(a), a->offset(),
                   p->order()};
  }
  return n;
}

const MetaClassRecord* bd_key_owner_class(const MetaKeyRecord* key) {
  return key->scope() ? key->scope()->target() : nullptr;
}

const MetaAttributeRecord* bd_key_link(const MetaKeyRecord* key) {
  return key->scope() ? key->scope()->attribute() : nullptr;
}

uint16_t bd_find_by_key_v(const BdValue* owner, const MetaKeyRecord* key, BdObjectKey* out,
                          const BdValue* const* values, uint16_t count) {
  if (!key || !key->maintained() || count != bd_key_part_count(key)) err_raise(BD_ERR_INVALID);
  MmHandle holder = 0;
  const MetaClassRecord* holder_class = key->owner_class();
  if (key->scope()) {
    holder = bd_obj_checked(owner);
    holder_class = LockedObject(holder).cls();
    if (holder_class != bd_key_owner_class(key)) err_raise(BD_ERR_INVALID);
  }
  Slot slot{};
  slot.content = bd_slot_content(holder, holder_class, key->slot_offset(), &slot.list);
  MmHandle found = 0;
  uint16_t equal = key_find(slot, key, values, &found);
  if (out) bd_key_set(out, equal ? found : 0);
  return equal;
}

int16_t bd_obj_compare_keys(const BdValue* a, const BdValue* b, const MetaKeyRecord* key) {
  MetaList<MetaKeyPartRecord> parts = key->parts();
  for (uint16_t i = 0; i < parts.size(); ++i) {
    if (parts[i]->order() == BD_ORDER_OFF || !parts[i]->attribute()) continue;
    BdValueRoom x{}, y{};
    bd_service<BD_SVC_READ>(a, parts[i]->attribute(), &x);
    bd_service<BD_SVC_READ>(b, parts[i]->attribute(), &y);
    if (int16_t c = bd_value_compare(&x, &y)) return c;
  }
  return 0;
}

void bd_key_insert(MmHandle owner, const MetaKeyRecord* key, MmHandle object) {
  key_insert(owner, key, Probe{nullptr, object});
}

void bd_key_pending_flush(MmHandle owner, const MetaClassRecord* cls, uint16_t position) {
  if (g_gathering) return;
  for (size_t i = 0; i < g_pending.size(); ++i)
    if (same_slot(g_pending[i], owner, cls, position)) return flush_at(i);
}

void bd_key_pending_flush_all() {
  flush_where([](const PendingList&) { return true; });
}

void bd_key_pending_settle() {
  flush_where([](const PendingList& p) {
    return !p.removals.empty() || uint64_t(p.total - p.listed) * kSettleShare >= p.listed;
  });
  size_t mine = 0;
  for (const PendingList& p : g_pending) mine += p.base == bd_base_current();
  for (size_t i = 0; mine > kWaitingLists && i < g_pending.size();) {
    if (g_pending[i].base != bd_base_current()) {
      ++i;
      continue;
    }
    flush_at(i);
    --mine;
  }
}

void bd_key_pending_forget(MmHandle owner) {
  std::erase_if(g_pending, [owner](const PendingList& p) {
    return owner ? p.owner == owner : p.base == bd_base_current();
  });
  count_pending();
}

void bd_key_remove(MmHandle owner, const MetaKeyRecord* key, MmHandle object) {
  const MetaClassRecord* cls = slot_class(owner, key);
  uint32_t at = 0;
  if (placed_at(owner, key, object, &at)) bd_slot_remove_at(owner, cls, key->slot_offset(), at);
  else bd_slot_remove(owner, cls, key->slot_offset(), object);
}

void bd_key_index_update(MmHandle object, bool gather) {
  const MetaClassRecord* cls = LockedObject(object).cls();
  uint16_t status = LockedObject(object)->status & BD_ST_MASK;
  bool removes = status == BD_ST_DELETED || status == BD_ST_ADDED_EARLIER_DELETED || status == BD_ST_MODIFIED;
  bool inserts = status == BD_ST_ADDED || status == BD_ST_MODIFIED;
  // A new object's insertions and a deleted one's removals may wait; a
  // modified one moves at once.
  bool gather_in = gather && status == BD_ST_ADDED, gather_out = gather && !inserts;
  MetaList<MetaKeyRecord> keys = cls->keys();
  for (uint16_t i = 0; i < keys.size(); ++i) {
    const MetaKeyRecord* key = keys[i];
    if (!key->maintained()) continue;
    const MetaAttributeRecord* link = bd_key_link(key);
    bool link_changed = link && bd_attr_stored(link) && changed(LockedObject(object).state(link));
    bool owner_changed = status == BD_ST_MODIFIED ? link_changed : removes;
    if (status == BD_ST_MODIFIED) {
      bool any = link_changed;
      Parts parts = parts_of(key);
      for (const BdKeyPart& p : parts) any = any || changed(LockedObject(object).states()[p.state_index]);
      if (!any) continue;
    }
    if (removes) {
      MmHandle old_owner = link ? owner_of(object, link, owner_changed) : 0;
      if ((!link || old_owner) && !(gather_out && gather_remove(old_owner, key, object)))
        bd_key_remove(old_owner, key, object);
    }
    if (inserts) {
      MmHandle new_owner = link ? owner_of(object, link, false) : 0;
      if (link && !new_owner) continue;
      if (gather_in && gather_insert(new_owner, slot_class(new_owner, key), key, Probe{nullptr, object})) continue;
      bd_key_insert(new_owner, key, object);
    }
  }
  LockedObject o(object);
  o->index_state = BD_OBJ_INDEXED;
  if (o->sub_next == BD_NOT_IN_LOG) {
    o->sub_next = bd_work.sub_head;
    bd_work.sub_head = object;
  }
}

void bd_key_index_rebuild() {
  for (uint16_t i = 0; i < meta_count(META_T_KEY); ++i) {
    const MetaKeyRecord* key = meta_record<MetaKeyRecord>(i);
    if (!key->maintained() || !key->owner_class()) continue;
    if (!key->scope()) {
      bool list = false;
      MmHandle extent = bd_slot_content(0, key->owner_class(), 0, &list);
      fill_index(0, key->owner_class(), key->slot_offset(), extent, true, key);
      continue;
    }
    const MetaClassRecord* owner_cls = bd_key_owner_class(key);
    const MetaLinkRecord* role = key->scope();
    const MetaAttributeRecord* inverse = role->inverse() ? role->inverse()->attribute() : nullptr;
    if (!inverse || !bd_attr_in_slot(inverse)) continue;
    bool list = false;
    MmHandle extent = bd_slot_content(0, owner_cls, 0, &list);
    uint32_t n = extent ? arr_count(extent) : 0;
    for (uint32_t k = 0; k < n; ++k) {
      MmHandle owner;
      arr_get(extent, k, &owner, 1);
      bool source_list = false;
      MmHandle source = bd_slot_content(owner, owner_cls, inverse->offset(), &source_list);
      fill_index(owner, owner_cls, key->slot_offset(), source, source_list, key);
    }
  }
}

MmHandle bd_ident_values_build(const BdValue* object, const MetaKeyRecord* key) {
  bd_obj_checked(object);
  IdentValues values;
  MmHandle block = 0;
  ErrCode code = err_catch([&] {
    add_ident_entries(values, object, key, 1);
    block = mm_alloc(kSpace, sizeof(BdIdentHeader) + values.count * sizeof(BdIdentEntry));
  });
  if (code) {
    release_entries(values.entries, values.count);
    err_raise(code);
  }
  auto* head = mm_deref_as<BdIdentHeader>(block, 1);
  *head = BdIdentHeader{block, values.count, bd_obj_class(object), key};
  std::memcpy(head + 1, values.entries, values.count * sizeof(BdIdentEntry));
  return block;
}

void bd_ident_values_free(MmHandle block) {
  uint16_t count = mm_deref_as<BdIdentHeader>(block, 0)->count;
  IdentValues values;
  std::memcpy(values.entries, mm_deref_as<BdIdentHeader>(block, 0) + 1, count * sizeof(BdIdentEntry));
  release_entries(values.entries, count);
  mm_release(block, 0);
}
