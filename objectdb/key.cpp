// Key indexes: search, insertion and removal, re-indexing one object, the
// rebuild of a loaded base, and identifier values.
#include "objectdb/key.h"

#include <cstring>
#include <vector>

#include "foundation/arr.h"
#include "objectdb/object.h"
#include "objectdb/object_record.h"
#include "objectdb/service.h"

BdKeyDuplicateHook bd_key_duplicate_hook = bd_key_duplicate_refuse;

namespace {

constexpr uint16_t kSpace = 1;

// What a search looks for: the caller's values, or an object's values (its
// current ones, or with placed set the ones the index still places it by).
struct Probe {
  const BdValue* const* values = nullptr;
  MmHandle object = 0;
  bool placed = false;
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

// An element of an index not yet re-indexed in this transaction is still
// placed by its value from before the transaction.
bool placed_by_previous(const LockedObject& m, const BdKeyPart& p) {
  return (m->status & BD_ST_MASK) != BD_ST_ADDED && m->sub_next == BD_NOT_IN_LOG &&
         changed(m.states()[p.state_index]);
}

int16_t compare_parts(const Parts& parts, const Probe& probe, MmHandle element, bool insert) {
  LockedObject m(element);
  for (size_t i = 0; i < parts.size(); ++i) {
    const BdKeyPart& p = parts[i];
    PartValue e = object_part(m, p, insert && placed_by_previous(m, p));
    PartValue s{};
    if (probe.values) {
      s = {probe.values[i]->null, probe.values[i]->payload()};
      int16_t c = bd_type_compare(p.type, s.null, e.null, s.payload, e.payload);
      if (c) return p.order == BD_ORDER_DESCENDING ? static_cast<int16_t>(-c) : c;
      continue;
    }
    LockedObject o(probe.object);
    s = object_part(o, p, probe.placed && placed_by_previous(o, p));
    int16_t c = bd_type_compare(p.type, s.null, e.null, s.payload, e.payload);
    if (c) return p.order == BD_ORDER_DESCENDING ? static_cast<int16_t>(-c) : c;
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

// An element whose link to its owner changed and that is not re-indexed yet
// is on its way elsewhere: it is no duplicate here.
bool moving(const MetaKeyRecord* key, MmHandle element) {
  const MetaAttributeRecord* link = bd_key_link(key);
  if (!link || !bd_attr_stored(link)) return false;
  LockedObject m(element);
  return m->sub_next == BD_NOT_IN_LOG && changed(m.state(link));
}

const MetaClassRecord* slot_class(MmHandle owner, const MetaKeyRecord* key) {
  return owner ? LockedObject(owner).cls() : key->owner_class();
}

uint16_t key_search(MmHandle owner, const MetaKeyRecord* key, MmHandle* out, bool insert,
                    const Probe& probe) {
  const MetaClassRecord* cls = slot_class(owner, key);
  uint16_t position = key->slot_offset();
  Parts parts = parts_of(key);
  bool list = false;
  MmHandle content = bd_slot_content(owner, cls, position, &list);
  if (insert && !list) {
    if (!content) {
      bd_slot_put(owner, cls, position, probe.object, false);
      if (out) *out = 0;
      return 0;
    }
    MmHandle single = content;
    arr_create(&content, 0, sizeof(MmHandle), BD_LIST_PER_PAGE, 0);
    arr_insert(content, ARR_END, &single, 1);
    bd_slot_put(owner, cls, position, content, true);
    list = true;
  }
  uint32_t count = !content ? 0 : list ? arr_count(content) : 1;
  auto element = [&](uint32_t i) {
    MmHandle h = content;
    if (list) arr_get(content, i, &h, 1);
    return h;
  };
  int64_t lo = 0, hi = static_cast<int64_t>(count) - 1;
  int64_t last = -1;
  int16_t last_cmp = 0;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    last = mid;
    last_cmp = compare_parts(parts, probe, element(static_cast<uint32_t>(mid)), insert);
    if (last_cmp < 0) hi = mid - 1;
    else if (last_cmp > 0) lo = mid + 1;
    else break;
  }
  bool equal = last >= 0 && last_cmp == 0;
  MmHandle found = last >= 0 ? element(static_cast<uint32_t>(last)) : 0;
  if (insert) {
    if (!content) {
      arr_create(&content, 0, sizeof(MmHandle), BD_LIST_PER_PAGE, 0);
      bd_slot_put(owner, cls, position, content, true);
    }
    uint32_t at = last < 0 ? 0 : static_cast<uint32_t>(last_cmp > 0 ? last + 1 : last);
    arr_insert(content, at, &probe.object, 1);
    if (equal && is_unique(key, probe_has_null(parts, probe)) && !moving(key, found))
      bd_key_duplicate_hook(probe.object, key->owner_class(), key, found);
  }
  if (out) *out = found;
  return equal ? 1 : 0;
}

// Where an object stands in an index list, found by a binary search on the
// values the index places it by and a look along the run of equal ones;
// false when the slot is no list or the object is not where its values say
// (the caller then searches the whole slot).
bool placed_at(MmHandle owner, const MetaKeyRecord* key, MmHandle object, uint32_t* at) {
  bool list = false;
  MmHandle content = bd_slot_content(owner, slot_class(owner, key), key->slot_offset(), &list);
  if (!content || !list) return false;
  Parts parts = parts_of(key);
  Probe probe{nullptr, object, true};
  auto element = [&](int64_t i) {
    MmHandle h;
    arr_get(content, static_cast<uint32_t>(i), &h, 1);
    return h;
  };
  int64_t count = arr_count(content), lo = 0, hi = count - 1;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    int16_t c = compare_parts(parts, probe, element(mid), true);
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      for (int64_t i = mid; i >= 0 && compare_parts(parts, probe, element(i), true) == 0; --i)
        if (element(i) == object) return *at = static_cast<uint32_t>(i), true;
      for (int64_t i = mid + 1; i < count && compare_parts(parts, probe, element(i), true) == 0; ++i)
        if (element(i) == object) return *at = static_cast<uint32_t>(i), true;
      return false;
    }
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

// The key whose objects a rebuild sort compares, and the duplicate pairs it found.
const Parts* g_sort_parts = nullptr;
const MetaKeyRecord* g_sort_key = nullptr;
std::vector<std::pair<MmHandle, MmHandle>>* g_sort_duplicates = nullptr;

int16_t sort_compare(const void* a, const void* b) {
  MmHandle x = bd_load_handle(a), y = bd_load_handle(b);
  Probe probe{nullptr, x};
  int16_t c = compare_parts(*g_sort_parts, probe, y, false);
  if (c || !is_unique(g_sort_key, probe_has_null(*g_sort_parts, probe))) return c;
  for (auto& [p, q] : *g_sort_duplicates)
    if ((p == x && q == y) || (p == y && q == x)) return c;
  g_sort_duplicates->push_back({x, y});
  return c;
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
  std::vector<std::pair<MmHandle, MmHandle>> duplicates;
  g_sort_parts = &parts;
  g_sort_key = key;
  g_sort_duplicates = &duplicates;
  ErrCode code = err_catch([&] { arr_sort(copy, sort_compare); });
  g_sort_parts = nullptr;
  g_sort_duplicates = nullptr;
  if (code) err_raise(code);
  for (auto& [p, q] : duplicates) bd_key_duplicate_hook(p, key->owner_class(), key, q);
}

void add_ident_entries(MmHandle block, const BdValue* object, const MetaKeyRecord* key, uint16_t depth) {
  if (!key || depth > BD_IDENT_MAX) return;
  MetaList<MetaKeyPartRecord> parts = key->parts();
  for (uint16_t i = 0; i < parts.size(); ++i) {
    const MetaAttributeRecord* a = parts[i]->attribute();
    if (!a) continue;
    if (const MetaAttributeRecord* link = a->keyed_link()) {
      BdObjectKey target{};
      bd_attr_read_raw(object, link, &target);
      if (!target.null) add_ident_entries(block, &target, bd_class_identifier(bd_obj_class(&target)), depth + 1);
      continue;
    }
    auto* head = mm_deref_as<BdIdentHeader>(block, 1);
    if (head->count >= BD_IDENT_MAX) return;
    BdIdentEntry e{};
    e.depth = depth;
    e.attribute = a;
    if (bd_attr_stored(a)) bd_obj_attr_read_pair(object, a, &e.value);
    else bd_attr_read_raw(object, a, &e.value);
    // Every entry holds a reference of its own, which the free drops: a
    // block payload shares or copies its block, a link keeps its object.
    if (e.value.type == VAL_CONN_1) bd_value_addref(&e.value);
    else bd_value_own_handle(&e.value, 200);
    head = mm_deref_as<BdIdentHeader>(block, 1);
    auto* entries = reinterpret_cast<BdIdentEntry*>(head + 1);
    entries[head->count++] = e;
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
  if (key->scope()) {
    holder = bd_obj_checked(owner);
    if (LockedObject(holder).cls() != bd_key_owner_class(key)) err_raise(BD_ERR_INVALID);
  }
  MmHandle found = 0;
  uint16_t equal = key_search(holder, key, &found, false, Probe{values, 0});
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
  key_search(owner, key, nullptr, true, Probe{nullptr, object});
}

void bd_key_remove(MmHandle owner, const MetaKeyRecord* key, MmHandle object) {
  const MetaClassRecord* cls = slot_class(owner, key);
  uint32_t at = 0;
  if (placed_at(owner, key, object, &at)) bd_slot_remove_at(owner, cls, key->slot_offset(), at);
  else bd_slot_remove(owner, cls, key->slot_offset(), object);
}

void bd_key_index_update(MmHandle object) {
  const MetaClassRecord* cls = LockedObject(object).cls();
  uint16_t status = LockedObject(object)->status & BD_ST_MASK;
  bool removes = status == BD_ST_DELETED || status == BD_ST_ADDED_EARLIER_DELETED || status == BD_ST_MODIFIED;
  bool inserts = status == BD_ST_ADDED || status == BD_ST_MODIFIED;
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
      if (!link || old_owner) bd_key_remove(old_owner, key, object);
    }
    if (inserts) {
      MmHandle new_owner = link ? owner_of(object, link, false) : 0;
      if (!link || new_owner) bd_key_insert(new_owner, key, object);
    }
  }
  LockedObject o(object);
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
  MmHandle block = mm_alloc(kSpace, sizeof(BdIdentHeader) + BD_IDENT_MAX * sizeof(BdIdentEntry));
  *mm_deref_as<BdIdentHeader>(block, 1) = BdIdentHeader{block, 0, bd_obj_class(object), key};
  ErrCode code = err_catch([&] { add_ident_entries(block, object, key, 1); });
  if (code) {
    bd_ident_values_free(block);
    err_raise(code);
  }
  uint16_t count = mm_deref_as<BdIdentHeader>(block, 0)->count;
  mm_resize(block, sizeof(BdIdentHeader) + count * sizeof(BdIdentEntry), 0);
  return block;
}

void bd_ident_values_free(MmHandle block) {
  auto* head = mm_deref_as<BdIdentHeader>(block, 0);
  uint16_t count = head->count;
  for (uint16_t i = 0; i < count; ++i) {
    BdIdentEntry e;
    std::memcpy(&e, reinterpret_cast<uint8_t*>(mm_deref_as<BdIdentHeader>(block, 0) + 1) + i * sizeof e,
                sizeof e);
    bd_value_release(&e.value);
  }
  mm_release(block, 0);
}
