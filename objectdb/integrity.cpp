#include "objectdb/integrity.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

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
std::unordered_map<MmHandle, Findings> g_findings;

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
  auto it = g_findings.find(list());
  return it != g_findings.end() && it->second.count(f);
}

void forget(const BdViolation& v) {
  Finding f;
  if (!finding_of(v, &f)) return;
  Findings& held = g_findings[list()];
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

uint32_t bd_violation_count() { return list() ? arr_count(list()) : 0; }

void bd_violation_get(uint32_t i, BdViolation* out) { arr_get(list(), i, out, 1); }

uint32_t bd_violation_add(uint16_t code, const BdValue* object, const MetaClassRecord* cls,
                          const MetaAttributeRecord* attribute, const MetaKeyRecord* key,
                          const BdValue* other, uint32_t value, BdViolationText text) {
  if (!list()) arr_create(&bd_work.violations, 0, sizeof(BdViolation), BD_VIOLATIONS_PER_PAGE, 0);
  BdViolation v{};
  uint32_t n = arr_count(list());
  if (n) {
    BdViolation last;
    bd_violation_get(n - 1, &last);
    v.sequence = static_cast<uint16_t>(last.sequence + 1);
  } else {
    v.sequence = 1;
  }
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
  uint32_t at = arr_insert(list(), ARR_END, &v, 1);
  if (Finding f; finding_of(v, &f)) ++g_findings[list()][f];
  return at;
}

void bd_violation_remove(uint16_t sequence) {
  for (uint32_t i = 0; i < bd_violation_count(); ++i) {
    BdViolation v;
    bd_violation_get(i, &v);
    if (v.sequence != sequence) continue;
    free_values(v);
    forget(v);
    arr_delete(list(), i, 1);
    if (arr_count(list()) == 0) bd_violations_free();
    return;
  }
}

void bd_violations_free() {
  if (!list()) return;
  for (uint32_t i = 0; i < bd_violation_count(); ++i) {
    BdViolation v;
    bd_violation_get(i, &v);
    free_values(v);
  }
  g_findings.erase(list());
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
  g_findings.clear();
  bd_key_duplicate_hook = g_previous_duplicate;
  g_previous_check = nullptr;
}
