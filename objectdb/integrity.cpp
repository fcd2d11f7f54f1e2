#include "objectdb/integrity.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <vector>

#include "foundation/arr.h"
#include "objectdb/base.h"
#include "objectdb/key.h"
#include "objectdb/module.h"
#include "objectdb/object_record.h"
#include "objectdb/service.h"
#include "objectdb/trigger.h"

namespace {

BdStepFn g_previous_check = nullptr;
BdKeyDuplicateHook g_previous_duplicate = nullptr;

MmHandle list() { return bd_work.violations; }

// A finding that is recorded once: a count check by its code, attribute and
// object; a duplicate identifier by its key and its two objects, in either
// order. Each list (every base has its own) keeps how many of its entries
// hold each finding, so that asking whether one is there takes one look
// instead of a walk of the whole list, which made a commit with many
// findings take time quadratic in their number.
struct Finding {
  uint16_t code;
  const void* rule;  // the attribute of a count check, the key of a duplicate
  MmHandle a, b;
  bool operator==(const Finding&) const = default;
};
struct FindingHash {
  size_t operator()(const Finding& f) const {
    size_t h = std::hash<const void*>()(f.rule);
    for (uint64_t part : {uint64_t(f.code), uint64_t(f.a), uint64_t(f.b)})
      h = h * 1000003u ^ std::hash<uint64_t>()(part);
    return h;
  }
};
using Findings = std::unordered_map<Finding, uint32_t, FindingHash>;

// What a list keeps beside its entries: its findings, the sequence and
// whether it is still there for each entry of the array, and a Fenwick tree
// over those marks, which turns the index of an entry among those still
// there into its place in the array in logarithmic time. A removed entry is
// only marked: taking it out of the array would move every entry after it.
// The array never ends with a removed entry, so its last entry gives the
// next sequence.
struct ListIndex {
  Findings findings;
  std::vector<uint32_t> sequences;
  std::vector<uint8_t> there;
  std::vector<uint32_t> tree;  // tree[i - 1] sums there[] over (i - lowbit(i), i]
  uint32_t live = 0;

  uint32_t holes() const { return static_cast<uint32_t>(there.size()) - live; }
  uint32_t prefix(uint32_t n) const {  // entries still there among the first n
    uint32_t sum = 0;
    for (; n; n &= n - 1) sum += tree[n - 1];
    return sum;
  }
  void push(uint32_t sequence) {
    auto i = static_cast<uint32_t>(tree.size() + 1);
    sequences.push_back(sequence);
    there.push_back(1);
    tree.push_back(1 + prefix(i - 1) - prefix(i - (i & (0 - i))));
    ++live;
  }
  void pop() {
    sequences.pop_back();
    there.pop_back();
    tree.pop_back();
  }
  void mark_removed(uint32_t at) {
    there[at] = 0;
    --live;
    for (auto i = static_cast<uint32_t>(at + 1); i <= tree.size(); i += i & (0 - i)) --tree[i - 1];
  }
  // The place in the array of the k-th entry still there (from 0).
  uint32_t place(uint32_t k) const {
    if (!holes()) return k;
    uint32_t at = 0, step = 1;
    while (step * 2 <= tree.size()) step *= 2;
    for (; step; step /= 2)
      if (at + step <= tree.size() && tree[at + step - 1] <= k) {
        at += step;
        k -= tree[at - 1];
      }
    return at;
  }
  void rebuild(const std::vector<uint32_t>& kept) {
    sequences.clear();
    there.clear();
    tree.clear();
    live = 0;
    for (uint32_t seq : kept) push(seq);
  }
};
std::unordered_map<MmHandle, ListIndex> g_lists;

ListIndex& index_of_list() { return g_lists[list()]; }

Finding count_finding(uint16_t code, const MetaAttributeRecord* attr, MmHandle object) {
  return {code, attr, object, 0};
}
Finding duplicate_finding(const MetaKeyRecord* key, MmHandle x, MmHandle y) {
  return {BD_VIOL_DUPLICATE, key, std::min(x, y), std::max(x, y)};
}

// The finding an entry holds; false for the codes recorded every time.
bool finding_of(const BdViolation& v, Finding* out) {
  if (v.code == BD_VIOL_MIN || v.code == BD_VIOL_MAX) {
    *out = count_finding(v.code, v.attribute, bd_key_handle(&v.object));
    return true;
  }
  if (v.code == BD_VIOL_DUPLICATE) {
    *out = duplicate_finding(v.key, bd_key_handle(&v.object), bd_key_handle(&v.other));
    return true;
  }
  return false;
}

bool listed(const Finding& f) {
  auto it = g_lists.find(list());
  return it != g_lists.end() && it->second.findings.count(f);
}

void forget(const BdViolation& v) {
  Finding f;
  if (!finding_of(v, &f)) return;
  Findings& held = index_of_list().findings;
  auto it = held.find(f);
  if (it != held.end() && --it->second == 0) held.erase(it);
}

void free_values(const BdViolation& v) {
  if (v.object_values) bd_ident_values_free(v.object_values);
  if (v.other_values) bd_ident_values_free(v.other_values);
  if (v.key_values) bd_ident_values_free(v.key_values);
}

MmHandle ident_values(const BdValue* object, const MetaClassRecord* cls) {
  const MetaKeyRecord* id = cls ? bd_class_identifier(cls) : nullptr;
  return id ? bd_ident_values_build(object, id) : 0;
}

// Adds a count-check entry unless one with the same code, attribute and object exists.
void add_once(const BdValue* object, uint16_t code, const MetaAttributeRecord* attr) {
  if (listed(count_finding(code, attr, bd_key_handle(object)))) return;
  bd_violation_add(code, object, bd_obj_class(object), attr, nullptr, nullptr, 0, nullptr);
}

void add_always(const BdValue* object, uint16_t code, const MetaAttributeRecord* attr) {
  bd_violation_add(code, object, bd_obj_class(object), attr, nullptr, nullptr, 0, nullptr);
}

// The number of objects in x's slot for a slot-kept attribute, against its cardinalities.
void count_check(MmHandle x, const MetaAttributeRecord* a) {
  BdObjectKey key;
  bd_key_set(&key, x);
  uint16_t layout = bd_attr_layout(a);
  const MetaLinkRecord* role = a->link();
  uint32_t min = (layout & BD_LAYOUT_MIN_SET) ? (role ? role->min() : 1u) : 0u;
  uint32_t max = (layout & BD_LAYOUT_MAX_ONE) ? 1u
                 : (layout & BD_LAYOUT_BOUNDED) && role ? role->max()
                                                         : 0xFFFFFFFFu;
  uint32_t n = bd_count_related(&key, a, nullptr, nullptr);
  if (n < min) add_once(&key, BD_VIOL_MIN, a);
  if (n > max) add_once(&key, BD_VIOL_MAX, a);
}

bool outside_log(MmHandle h) {
  if (!h) return false;
  BdObjectKey key;
  bd_key_set(&key, h);
  return !bd_obj_in_log(&key);
}

// The link check of object o's link l, whose value pair is read.
void link_check(const BdValue* o, const MetaAttributeRecord* l, const BdValue* pair) {
  uint16_t layout = bd_attr_layout(l);
  if (layout & BD_LAYOUT_SLOT) {
    if (layout & (BD_LAYOUT_MIN_SET | BD_LAYOUT_BOUNDED)) count_check(bd_key_handle(o), l);
    return;
  }
  if ((layout & BD_LAYOUT_MIN_ONE) && pair->null) add_always(o, BD_VIOL_MIN, l);
  const MetaLinkRecord* role = l->link();
  if (!role) return;
  const MetaAttributeRecord* inverse = role->inverse() ? role->inverse()->attribute()
                                       : role->collection() ? role->collection()->attribute()
                                                            : nullptr;
  if (!inverse || !(bd_attr_layout(inverse) & (BD_LAYOUT_MIN_SET | BD_LAYOUT_BOUNDED))) return;
  MmHandle now = pair->null ? 0 : bd_load_handle(pair->payload());
  MmHandle before = pair->prev_null ? 0 : bd_load_handle(bd_value_previous(pair));
  if (outside_log(now)) count_check(now, inverse);
  if (before != now && outside_log(before)) count_check(before, inverse);
}

void check_created(BdChange* c) {
  MetaList<MetaAttributeRecord> attrs = c->cls->attributes();
  for (uint16_t i = 0; i < attrs.size(); ++i) {
    const MetaAttributeRecord* a = attrs[i];
    bool link = bd_attr_layout(a) & BD_LAYOUT_LINK;
    bool stored = bd_attr_stored(a);
    if (stored && (bd_attr_not_null(a) || link)) bd_change_attr_read(a, c->pair_ref);
    if (stored && bd_attr_not_null(a) && c->pair.null) add_always(&c->object, BD_VIOL_NULL, a);
    if (link) link_check(&c->object, a, c->pair_ref);
  }
}

void check_modified(BdChange* c) {
  bd_change_attrs_begin();
  while (bd_change_attrs_next()) {
    const MetaAttributeRecord* a = c->attribute;
    if (bd_attr_not_null(a) && c->pair.null) add_always(&c->object, BD_VIOL_NULL, a);
    if (bd_attr_layout(a) & BD_LAYOUT_LINK) link_check(&c->object, a, c->pair_ref);
  }
  bd_change_attrs_end();
}

// The key indexes' report of a duplicate identifier: recorded once per pair.
void record_duplicate(MmHandle object, const MetaClassRecord* cls, const MetaKeyRecord* key, MmHandle other) {
  if (listed(duplicate_finding(key, object, other))) return;
  BdObjectKey a, b;
  bd_key_set(&a, object);
  bd_key_set(&b, other);
  bd_violation_add(BD_VIOL_DUPLICATE, &a, cls, nullptr, key, &b, 0, nullptr);
}

}  // namespace

uint32_t bd_violation_count() {
  if (!list()) return 0;
  auto it = g_lists.find(list());
  return it == g_lists.end() ? arr_count(list()) : it->second.live;
}

void bd_violation_get(uint32_t i, BdViolation* out) {
  auto it = g_lists.find(list());
  arr_get(list(), it == g_lists.end() ? i : it->second.place(i), out, 1);
}

uint32_t bd_violation_add(uint16_t code, const BdValue* object, const MetaClassRecord* cls,
                          const MetaAttributeRecord* attribute, const MetaKeyRecord* key,
                          const BdValue* other, uint32_t value, BdViolationText text) {
  if (!list()) arr_create(&bd_work.violations, 0, sizeof(BdViolation), BD_VIOLATIONS_PER_PAGE, 0);
  ListIndex& index = index_of_list();
  BdViolation v{};
  v.sequence = index.sequences.empty() ? 1 : index.sequences.back() + 1;
  v.code = code;
  bd_key_set(&v.object, bd_key_handle(object));
  v.status = bd_obj_status(object) & BD_ST_MASK;
  v.cls = cls;
  v.key = key;
  v.attribute = attribute;
  v.value = value;
  v.text = text;
  v.object_values = ident_values(object, cls);
  if (other && !other->null) {
    bd_key_set(&v.other, bd_key_handle(other));
    v.other_values = ident_values(other, bd_obj_class(other));
    v.key_values = key ? bd_ident_values_build(object, key) : 0;
  } else {
    bd_key_set(&v.other, 0);
  }
  arr_insert(list(), ARR_END, &v, 1);
  index.push(v.sequence);
  if (Finding f; finding_of(v, &f)) ++index.findings[f];
  return index.live - 1;
}

namespace {

// Takes the holes out of the array: the entries still there move up, in order.
void squeeze(ListIndex& index) {
  std::vector<BdViolation> kept;
  std::vector<uint32_t> sequences;
  kept.reserve(index.live);
  for (uint32_t i = 0; i < index.there.size(); ++i) {
    if (!index.there[i]) continue;
    kept.emplace_back();
    arr_get(list(), i, &kept.back(), 1);
    sequences.push_back(index.sequences[i]);
  }
  arr_delete(list(), 0, ARR_END);
  constexpr uint32_t kRun = 4096;
  for (uint32_t at = 0; at < kept.size(); at += kRun)
    arr_insert(list(), ARR_END, &kept[at], static_cast<uint16_t>(std::min<size_t>(kRun, kept.size() - at)));
  index.rebuild(sequences);
}

}  // namespace

void bd_violation_remove(uint32_t sequence) {
  if (!list()) return;
  ListIndex& index = index_of_list();
  auto found = std::lower_bound(index.sequences.begin(), index.sequences.end(), sequence);
  if (found == index.sequences.end() || *found != sequence) return;
  auto at = static_cast<uint32_t>(found - index.sequences.begin());
  if (!index.there[at]) return;
  BdViolation v;
  arr_get(list(), at, &v, 1);
  free_values(v);
  forget(v);
  index.mark_removed(at);
  if (index.live == 0) {
    bd_violations_free();
    return;
  }
  while (!index.there.back()) {
    arr_delete(list(), ARR_END, 1);
    index.pop();
  }
  constexpr uint32_t kFewHoles = 64;
  if (index.holes() > kFewHoles && index.holes() > index.live) squeeze(index);
}

void bd_violations_free() {
  if (!list()) return;
  auto it = g_lists.find(list());
  uint32_t n = arr_count(list());
  for (uint32_t i = 0; i < n; ++i) {
    if (it != g_lists.end() && !it->second.there[i]) continue;
    BdViolation v;
    arr_get(list(), i, &v, 1);
    free_values(v);
  }
  g_lists.erase(list());
  arr_destroy(list());
  bd_work.violations = 0;
}

void bd_integrity_check() {
  BdChange* c = bd_changes_begin();
  while (bd_changes_next()) {
    if (c->status == BD_CHANGE_CREATED) check_created(c);
    else if (c->status == BD_CHANGE_MODIFIED) check_modified(c);
  }
  bd_changes_end();
  if (g_previous_check) g_previous_check();
}

void bd_checks_init() {
  bd_module_init();
  bd_hook_install<BD_SVC_COMMIT_CHECKS>(bd_integrity_check, &g_previous_check);
  g_previous_duplicate = bd_key_duplicate_hook;
  bd_key_duplicate_hook = record_duplicate;
}

void bd_checks_term() {
  bd_module_term();
  g_lists.clear();
  bd_key_duplicate_hook = g_previous_duplicate;
  g_previous_check = nullptr;
}
