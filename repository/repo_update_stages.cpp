// The first three stages of an update run: the selection of the source's
// occurrences, their comparison with the target, and the transfer of the
// decisions into the target. All three work on the selection's one array of
// occurrence records; the selection and the comparison change no base.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "foundation/arr.h"
#include "foundation/val.h"
#include "objectdb/base.h"
#include "objectdb/dump.h"
#include "objectdb/integrity.h"
#include "objectdb/key.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/prog.h"
#include "objectdb/val_db.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "repository/repo_internal.h"
#include "screens/ecran.h"
#include "screens/ecran_api.h"
#include "repository/upd.h"
#include "shell/mdoc_doc.h"
#include "shell/shell_desc.h"
#include "windowing/prog.h"

namespace {

constexpr uint16_t kOwnLimit = 100;
constexpr int16_t kSubRootNode = 14, kSubMemberNode = 15;

// Gives the first four bytes of the key as a number, copied by memcpy so that alignment does not
// matter. A null key gives 0, so two null keys compare as equal. Source and target handles are
// kept in separate maps, since the same number can occur in both bases.
uint32_t handle(const BdObjectKey& o) {
  uint32_t h = 0;
  std::memcpy(&h, o.payload(), sizeof h);
  return o.null ? 0 : h;
}

BdObjectKey null_key() {
  BdObjectKey k{};
  k.null = 1;
  return k;
}

// Object and value calls work on the base at the top of a stack. The destructor takes the base off
// on any way out of the block, return and continue included, and copying is barred so that one
// push has one pop.
struct BaseScope {
  explicit BaseScope(MmHandle base) { upd_base_push(base); }
  ~BaseScope() { upd_base_pop(); }
  BaseScope(const BaseScope&) = delete;
  BaseScope& operator=(const BaseScope&) = delete;
};

// The base of o must be on top of the base stack, so comparing a source value with a target value
// takes two calls in two scopes.
BdValueRoom read(const BdObjectKey& o, const MetaAttributeRecord* a) {
  BdValueRoom v{};
  bd_op(bd_consulter, static_cast<const BdValue*>(&o), a, static_cast<BdValue*>(&v));
  return v;
}

BdObjectKey read_link(const BdObjectKey& o, const MetaAttributeRecord* a) {
  BdObjectKey out = null_key();
  shell_read_link(&o, a, &out);
  return out;
}

std::vector<BdObjectKey> reached(const BdObjectKey& o, const MetaAttributeRecord* a) { return mdoc_reached(&o, a); }

void advance() { prog_call(PROG_ADVANCE, 1); }

void next_bar(uint32_t total) { prog_call(PROG_NEXT_BAR, total, upd_progress_step(total)); }

const UpdConceptDescriptor& concept_at(const UpdSelection& s, uint8_t i) { return s.concepts->d[i]; }

const UpdOptionBlock& block(const UpdSelection& s, const UpdConceptDescriptor& d) { return d.blocks[s.direction]; }

// Indexes of the records, rebuilt when the array changes.
struct Indexes {
  // The maps hold positions in the array, since pointers would break when it grows. A sort moves
  // the records, so it must be followed by index_rebuild.
  std::unordered_map<uint32_t, uint32_t> by_source, by_target;
};
Indexes g_index;

void index_rebuild(UpdSelection& s) {
  g_index.by_source.clear();
  g_index.by_target.clear();
  for (uint32_t i = 0; i < s.occurrences.size(); ++i) {
    const UpdOccurrence& r = s.occurrences[i];
    // A deletion record keeps the target's object in its source field too. It stays out of
    // by_source because its handle could equal that of an unrelated source object.
    if (!r.source.null && r.action() != UPD_DELETE) g_index.by_source.emplace(handle(r.source), i);
    if (!r.target.null) g_index.by_target.emplace(handle(r.target), i);
  }
}

// The pointer leads into the array and is good until a record is added or the array is sorted.
UpdOccurrence* by_source(UpdSelection& s, const BdObjectKey& o) {
  auto at = g_index.by_source.find(handle(o));
  return at == g_index.by_source.end() ? nullptr : &s.occurrences[at->second];
}

UpdOccurrence* by_target(UpdSelection& s, const BdObjectKey& o) {
  auto at = g_index.by_target.find(handle(o));
  return at == g_index.by_target.end() ? nullptr : &s.occurrences[at->second];
}

// Selection.

void collect(UpdSelection& s, const BdObjectKey& o, const UpdConceptDescriptor* d, bool followed) {
  if (!d || !block(s, *d).selected) return;
  UpdOccurrence* r = by_source(s, o);
  if (r) {
    // A record met again is walked a second time in one case: it was added as a mere reference and
    // is now reached through followed links. It then comes into scope, and so must what it leads
    // to. In the other cases this return keeps cycles from running on.
    if ((r->flags & UPD_F_IN_SCOPE) || !followed) return;
    r->flags |= UPD_F_IN_SCOPE;
  } else {
    UpdOccurrence n;
    n.source = o;
    n.target = null_key();
    n.descriptor = d->position;
    n.flags = UPD_F_NOT_BY_IDENT | (followed ? UPD_F_IN_SCOPE : 0);
    g_index.by_source.emplace(handle(o), static_cast<uint32_t>(s.occurrences.size()));
    s.occurrences.push_back(std::move(n));
  }
  advance();
  const MetaClassRecord* cls = d->cls;
  for (uint16_t i = 0; i < cls->attributes().size(); ++i) {
    const MetaAttributeRecord* a = cls->attributes()[i];
    const UpdCapability* c = upd_capability_of(a);
    if (!c || !(c->flags & UPD_C_PROJECT) || !(c->flags & UPD_C_LINK)) continue;
    bool follow = s.scope == 0 ? (c->flags & UPD_C_FOLLOW_ALL) != 0 : (c->a & UPD_A_FOLLOW_SELECTED) != 0;
    // A single reference is collected even where the link is not followed, but out of scope. Its
    // record lets upd_match find the parent of a key and gather find the target of a link, while
    // allowed_change bars any change to it.
    if (!follow && !(c->a & UPD_A_SINGLE_REF)) continue;
    for (const BdObjectKey& next : reached(o, a)) {
      const MetaClassRecord* nc = bd_obj_class(&next);
      if (!nc) continue;
      collect(s, next, upd_concept_for(*s.concepts, nc, s.direction, &next), followed && follow);
    }
  }
}

BdObjectKey first_of(const MetaClassRecord* cls) {
  BdObjectKey o{};
  BdCursor c = bd_cursor_open(bd_generic_table, cls, &o);
  uint16_t found = bd_cursor_fetch(c);
  bd_cursor_close(c);
  return found ? o : null_key();
}

// Comparison: matching by keys.

bool is_text(const MetaAttributeRecord* a) { return a->type() && a->type()->by_reference(); }

// The value of an attribute as a key text: texts upper-cased, other values
// by their bytes.
std::string value_key(const BdObjectKey& o, const MetaAttributeRecord* a) {
  BdValueRoom v = read(o, a);
  // Different first bytes keep a missing value apart from an empty text: null gives byte 1 alone,
  // "" gives byte 2 alone, and "Bolt" gives byte 2 and BOLT, so texts match whatever their case.
  if (v.null) return std::string("\x01", 1);
  if (is_text(a)) {
    char text[VAL_TEXT_BUFFER] = "";
    shell_read_text(&o, a, text, sizeof text);
    for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return std::string("\x02", 1) + text;
  }
  return std::string(reinterpret_cast<const char*>(v.payload()), bd_value_width(&v));
}

// The parts of a key that are values (not links nor the keys of links).
std::vector<const MetaAttributeRecord*> value_parts(const MetaKeyRecord* key) {
  std::vector<const MetaAttributeRecord*> parts;
  for (uint16_t i = 0; i < key->parts().size(); ++i) {
    const MetaKeyPartRecord* p = key->parts()[i];
    const MetaAttributeRecord* a = p->attribute();
    // Links are left out because an object has different handles in the two bases; key_text puts
    // the translated parent handle in their place. Parts without an order are left out too.
    if (!a || !p->order() || a->link() || a->keyed_link() || a->collection()) continue;
    parts.push_back(a);
  }
  return parts;
}

// The parent must be a handle of the base whose index is searched. Byte 0x1F closes each value, so
// that "AB" and "C" do not give the same text as "A" and "BC".
std::string key_text(const BdObjectKey& o, const MetaKeyRecord* key, uint32_t parent) {
  std::string text(reinterpret_cast<const char*>(&parent), sizeof parent);
  for (const MetaAttributeRecord* a : value_parts(key)) text += value_key(o, a) + '\x1F';
  return text;
}

// The link of a key towards the occurrence it depends on; null for a class-wide key.
const MetaAttributeRecord* key_parent_link(const MetaKeyRecord* key) {
  const MetaAttributeRecord* link = bd_key_link(key);
  if (link) return link;
  for (uint16_t i = 0; i < key->parts().size(); ++i) {
    const MetaAttributeRecord* a = key->parts()[i]->attribute();
    if (a && a->keyed_link()) return a->keyed_link();
  }
  return nullptr;
}

// The target's occurrences of one key by their key texts, built once a run.
struct KeyIndex {
  std::unordered_map<std::string, BdObjectKey> map;
};
// Cached per key for the run and emptied by upd_select. The comparison thus sees each key as it
// stood when it was first looked up, and objects that the transfer makes are not in here.
std::unordered_map<const MetaKeyRecord*, KeyIndex> g_target_keys, g_source_keys;

const KeyIndex& index_of(std::unordered_map<const MetaKeyRecord*, KeyIndex>& cache, MmHandle base,
                         const MetaKeyRecord* key) {
  auto at = cache.find(key);
  if (at != cache.end()) return at->second;
  KeyIndex& k = cache[key];
  BaseScope scope(base);
  const MetaAttributeRecord* parent = key_parent_link(key);
  BdObjectKey o{};
  BdCursor c = bd_cursor_open(bd_generic_table, key->owner_class(), &o);
  // The cursor has to be closed even when a read fails, so the error is held until then.
  ErrCode code = err_catch([&] {
    while (bd_cursor_fetch(c)) {
      uint32_t p = parent ? handle(read_link(o, parent)) : 0;
      k.map.emplace(key_text(o, key, p), o);
    }
  });
  bd_cursor_close(c);
  if (code) err_raise(code);
  return k;
}

// parent_added means that the parent itself has yet to be created, so the child cannot exist in
// the target either. parent_missing means that the parent has no usable record, so the child can
// be neither matched nor added.
enum class Tried { found, absent, parent_added, parent_missing };

// Looks the source occurrence's key up in the target.
Tried try_key(UpdSelection& s, UpdOccurrence& r, const MetaKeyRecord* key) {
  const MetaAttributeRecord* parent_link = key_parent_link(key);
  uint32_t parent = 0;
  std::string text;
  {
    BaseScope scope(s.source);
    if (parent_link) {
      BdObjectKey p = read_link(r.source, parent_link);
      if (std::strcmp(parent_link->link() ? parent_link->link()->target()->name() : "", "projet") == 0) {
        parent = handle(s.target_project);
      } else {
        UpdOccurrence* pr = p.null ? nullptr : by_source(s, p);
        // The parent must have had its turn before the child; one that is still in state UPD_NONE,
        // or that was rejected, counts as missing.
        if (!pr || pr->action() == UPD_NONE || pr->reason) return Tried::parent_missing;
        if (pr->action() == UPD_ADD) return Tried::parent_added;
        // Puts the parent in the target's terms. If source parent 12 was matched to target object
        // 40, the key text starts with 40 and can meet only target occurrences that hang on 40.
        parent = handle(pr->target);
      }
    }
    text = key_text(r.source, key, parent);
  }
  const KeyIndex& k = index_of(g_target_keys, s.target, key);
  auto at = k.map.find(text);
  if (at == k.map.end()) return Tried::absent;
  r.target = at->second;
  return Tried::found;
}

void upd_match(UpdSelection& s, UpdOccurrence& r) {
  const UpdConceptDescriptor& d = concept_at(s, r.descriptor);
  Tried t = Tried::absent;
  if (d.match_key && d.internal_key) t = try_key(s, r, d.internal_key);
  // The identifier is a second chance, taken only when the internal key gave no hit or was not
  // tried; an added or missing parent already settles the state. The flag cleared with it later
  // tells upd_compare which of two rivals to put in conflict.
  if (t == Tried::absent && (s.options->match_method == 1 || d.always_ident) && d.match_ident && d.ident) {
    t = try_key(s, r, d.ident);
    r.flags &= ~UPD_F_NOT_BY_IDENT;
  }
  switch (t) {
    case Tried::found: r.state = UPD_MODIFY; break;
    case Tried::absent:
    case Tried::parent_added: r.state = UPD_ADD; break;
    case Tried::parent_missing:
      r.state = UPD_NONE;
      r.reason = UPD_R_PARENT_MISSING;
      break;
  }
}

// The display text of an occurrence in its base.
std::string display_text(MmHandle base, const BdObjectKey& o) {
  BaseScope scope(base);
  char text[VAL_TEXT_BUFFER] = "";
  bd_value_text(text, sizeof text, &o, nullptr, 0);
  return text;
}

std::string value_text(MmHandle base, const BdObjectKey& o, const MetaAttributeRecord* a) {
  BaseScope scope(base);
  BdValueRoom v = read(o, a);
  char text[VAL_TEXT_BUFFER] = "";
  bd_value_text(text, sizeof text, &v, a, 0);
  return text;
}

// Comparison hooks of components and their categories.
struct CategoryValues {
  bool present = false;
  bool quillstar = false;
  uint32_t struct_itc = 0;
  std::string key;
};

CategoryValues category_values(MmHandle base, const BdObjectKey& category) {
  CategoryValues v;
  if (category.null) return v;
  BaseScope scope(base);
  v.present = true;
  const MetaAttributeRecord* q = repo_attr("categ_comp", "est_quillstar");
  v.quillstar = !shell_is_null(&category, q) && shell_read_bool(&category, q);
  uint16_t present = 0;
  v.struct_itc = shell_read_number(&category, repo_attr("categ_comp", "struct_itc"), &present);
  v.key = value_key(category, repo_attr("categ_comp", "cle"));
  return v;
}

BdObjectKey category_of(MmHandle base, const BdObjectKey& component) {
  BaseScope scope(base);
  return read_link(component, repo_attr("composante", "le_categ_comp"));
}

uint16_t component_hook(UpdSelection& s, UpdOccurrence& r) {
  CategoryValues a = category_values(s.source, category_of(s.source, r.source));
  CategoryValues b = category_values(s.target, category_of(s.target, r.target));
  // The first difference found gives the reason, struct_itc before est_quillstar, and a result of
  // 0 tells upd_compare_values to stop. The reason must be 0 on entry, which upd_compare_values
  // sees to.
  if (a.struct_itc != b.struct_itc) r.reason = 3;
  else if (a.quillstar != b.quillstar) r.reason = 2;
  return r.reason ? 0 : 1;
}

uint16_t category_hook(UpdSelection& s, UpdOccurrence& r) {
  CategoryValues a = category_values(s.source, r.source);
  CategoryValues b = category_values(s.target, r.target);
  if (a.struct_itc != b.struct_itc) r.reason = 6;
  else if (a.quillstar != b.quillstar) r.reason = 5;
  else if (a.quillstar && b.quillstar && a.key != b.key) r.reason = 4;
  return r.reason ? 0 : 1;
}

UpdHook hook_of(const UpdConceptDescriptor& d) {
  if (std::strcmp(d.cls->name(), "composante") == 0) return component_hook;
  if (std::strcmp(d.cls->name(), "categ_comp") == 0) return category_hook;
  return nullptr;
}

// What passes here is what a modification can copy as a plain value: it has a bit of its own in
// the differences set and is neither a link nor the key of one.
bool compared_value(const UpdCapability* c) {
  return c && c->bit && !(c->flags & UPD_C_LINK) && (c->flags & UPD_C_TRANSFERABLE) &&
         (c->flags & UPD_C_WRITE_MODIFY) && !c->attr->keyed_link();
}

// Deletion candidates, with what they take with them.
void candidate_add(UpdSelection& s, const BdObjectKey& o) {
  const MetaClassRecord* cls = bd_obj_class(&o);
  const UpdConceptDescriptor* d = cls ? upd_concept_for(*s.concepts, cls, s.direction, &o) : nullptr;
  // The target's base must be on top here. An object whose concept does not allow deletion ends
  // the walk, so what hangs under it is not listed through it either.
  if (!d || !block(s, *d).del) return;
  // Despite its name, s.links holds the deletion candidates, each an object of the target with its
  // descriptor. This search keeps an object from being listed twice and ends cycles in the
  // cascade.
  for (const auto& link : s.links)
    if (handle(link.first) == handle(o)) return;
  s.links.emplace_back(o, d->position);
  for (uint16_t i = 0; i < cls->attributes().size(); ++i) {
    const UpdCapability* c = upd_capability_of(cls->attributes()[i]);
    if (!c || !(c->a & UPD_A_CASCADE)) continue;
    for (const BdObjectKey& next : reached(o, c->attr)) candidate_add(s, next);
  }
}

// 1 when a target occurrence has a counterpart in the source.
bool matched_back(UpdSelection& s, const BdObjectKey& target, const UpdConceptDescriptor& d) {
  // The reverse of try_key: one matching key is enough, and the identifier takes part only if the
  // options or the concept ask for it.
  for (const MetaKeyRecord* key : {d.internal_key, s.options->match_method == 1 || d.always_ident ? d.ident : nullptr}) {
    if (!key) continue;
    const MetaAttributeRecord* parent_link = key_parent_link(key);
    uint32_t parent = 0;
    std::string text;
    {
      BaseScope scope(s.target);
      if (parent_link) {
        BdObjectKey p = read_link(target, parent_link);
        UpdOccurrence* pr = p.null ? nullptr : by_target(s, p);
        // Puts the parent in the source's terms: with target parent 40 matched from source parent
        // 12, the source index is searched with 12. A parent without a source counterpart rules
        // this key out, and the next one is tried.
        if (handle(p) == handle(s.target_project)) parent = handle(s.project);
        else if (pr && !pr->source.null) parent = handle(pr->source);
        else continue;
      }
      text = key_text(target, key, parent);
    }
    const KeyIndex& k = index_of(g_source_keys, s.source, key);
    if (k.map.count(text)) return true;
  }
  return false;
}

// The values of the target's user-defined fields of project-level
// concepts that belong to an occurrence being modified and that the source
// does not have: they go with the modification.
void user_value_candidates(UpdSelection& s) {
  const UpdConceptDescriptor* values = upd_concept_of_class(*s.concepts, repo_class("val_car_cplt"));
  if (!values || s.target_project.null) return;
  std::vector<BdObjectKey> owned;
  {
    BaseScope scope(s.target);
    const MetaAttributeRecord* concept_code = repo_attr("caracter_cplt", "no_composante");
    const MetaAttributeRecord* choice = repo_attr("val_car_cplt", "le_choix");
    for (const BdObjectKey& field : reached(s.target_project, repo_attr("projet", "les_caracter_cplt"))) {
      uint16_t present = 0;
      const MetaClassRecord* cls = bd_class_by_code(shell_read_number(&field, concept_code, &present));
      if (!present || !cls || std::strcmp(cls->owner(), "VKP") != 0) continue;
      for (const BdObjectKey& value : reached(field, repo_attr("caracter_cplt", "les_val_car_cplt"))) {
        BdObjectKey occurrence = read_link(value, choice);
        UpdOccurrence* r = occurrence.null ? nullptr : by_target(s, occurrence);
        // Values of occurrences that the run does not modify are left alone. The test needs the
        // final states, which is why upd_compare calls this function after its loop over the
        // records.
        if (!r || r->action() != UPD_MODIFY || !block(s, concept_at(s, r->descriptor)).modify) continue;
        owned.push_back(value);
      }
    }
  }
  for (const BdObjectKey& value : owned) {
    if (matched_back(s, value, *values)) continue;
    BaseScope scope(s.target);
    candidate_add(s, value);
  }
}

void upd_compare_values(UpdSelection& s, UpdOccurrence& r, bool check_links) {
  r.differences.clear_all();
  r.values.clear();
  r.reason = 0;
  const UpdConceptDescriptor& d = concept_at(s, r.descriptor);
  const MetaClassRecord* cls = d.cls;
  if (r.flags & UPD_F_MODIFY) {
    bool unchanged = false;
    if (s.options->dated_modifications) {
      const MetaAttributeRecord* dm = bd_class_attr_by_name(cls, "date_modif");
      if (dm) {
        BdValueRoom a{}, b{};
        {
          BaseScope scope(s.source);
          a = read(r.source, dm);
        }
        {
          BaseScope scope(s.target);
          b = read(r.target, dm);
        }
        // With dated modifications, a target date equal to or later than the source's ends the
        // comparison, links included: source 12 March and target 15 March give no differences. An
        // older target is compared value by value.
        unchanged = bd_value_compare(&b, &a) >= 0;
      }
    }
    if (unchanged) return;
    for (uint16_t i = 0; i < cls->attributes().size(); ++i) {
      const UpdCapability* c = upd_capability_of(cls->attributes()[i]);
      if (!compared_value(c)) continue;
      BdValueRoom a{}, b{};
      {
        BaseScope scope(s.source);
        a = read(r.source, c->attr);
      }
      {
        BaseScope scope(s.target);
        b = read(r.target, c->attr);
      }
      if (a.null == b.null && (a.null || bd_value_compare(&a, &b) == 0)) continue;
      r.differences.set(c->bit);
    }
    UpdHook hook = hook_of(d);
    if (hook && !hook(s, r)) return;
  }
  // With the replace option, what the target owns and the source lacks becomes a deletion
  // candidate. matched_back looks for the members' parent through by_target, so upd_compare enters
  // a matched record there before it calls this function.
  if (!check_links || !block(s, d).replace) return;
  for (uint16_t i = 0; i < cls->attributes().size(); ++i) {
    const UpdCapability* c = upd_capability_of(cls->attributes()[i]);
    if (!c || !(c->a & UPD_A_OWNING) || !(c->flags & UPD_C_PROJECT)) continue;
    std::vector<BdObjectKey> members;
    {
      BaseScope scope(s.target);
      members = reached(r.target, c->attr);
    }
    for (const BdObjectKey& m : members) {
      BaseScope scope(s.target);
      const MetaClassRecord* mc = bd_obj_class(&m);
      const UpdConceptDescriptor* md = mc ? upd_concept_for(*s.concepts, mc, s.direction, &m) : nullptr;
      if (!md) continue;
      if (!matched_back(s, m, *md)) candidate_add(s, m);
    }
  }
}

// The occurrence a record's permissions depend on: up its parent links to
// an occurrence of the parent concept's class.
const UpdOccurrence* parent_record(UpdSelection& s, const UpdOccurrence& r, const UpdConceptDescriptor& p) {
  if (r.source.null) return nullptr;
  BaseScope scope(s.source);
  BdObjectKey o = r.source;
  // The limit of 16 steps ends the climb if the parent links form a loop.
  for (int depth = 0; depth < 16; ++depth) {
    const MetaClassRecord* cls = bd_obj_class(&o);
    if (!cls) return nullptr;
    const MetaAttributeRecord* up = nullptr;
    for (uint16_t i = 0; i < cls->attributes().size() && !up; ++i) {
      const UpdCapability* c = upd_capability_of(cls->attributes()[i]);
      if (c && (c->b & UPD_B_PARENT)) up = c->attr;
    }
    if (!up) return nullptr;
    o = read_link(o, up);
    if (o.null) return nullptr;
    const MetaClassRecord* oc = bd_obj_class(&o);
    if (oc == p.cls) {
      UpdOccurrence* pr = by_source(s, o);
      // A member structure node stands under the root node.
      if (pr && concept_at(s, pr->descriptor).sub_concept == kSubMemberNode) continue;
      return pr;
    }
  }
  return nullptr;
}

void flags_set(UpdOccurrence& r, uint16_t bit, uint16_t on) { r.flags = on ? (r.flags | bit) : (r.flags & ~bit); }

}  // namespace

// Permissions.

uint16_t upd_permissions(UpdSelection& s, UpdOccurrence& r) {
  const UpdConceptDescriptor& d = concept_at(s, r.descriptor);
  const UpdOptionBlock& b = block(s, d);
  uint16_t add = b.add, modify = b.modify;
  if (b.parent >= 0) {
    const UpdConceptDescriptor& p = concept_at(s, static_cast<uint8_t>(b.parent));
    const UpdOptionBlock& pb = block(s, p);
    // If the parent concept has equal options for adding and modifying, the parent's own record
    // need not be looked at; the climb is made only where they differ.
    if (pb.add == pb.modify) {
      add = modify = pb.modify;
    } else if (d.sub_concept == kSubRootNode) {
      add = pb.add;
      modify = pb.modify;
    } else {
      // With adding on and modifying off for the parent concept, the children of a parent being
      // added get both permissions and those of a matched parent get neither. A deleted parent
      // also gives neither. Without a parent record the modify option decides, and a parent in
      // state UPD_NONE leaves the child's own options in force.
      const UpdOccurrence* pr = parent_record(s, r, p);
      if (!pr) add = modify = pb.modify;
      else if (pr->action() == UPD_MODIFY) add = modify = pb.modify;
      else if (pr->action() == UPD_ADD) add = modify = pb.add;
      else if (pr->action() == UPD_DELETE) add = modify = 0;
    }
  }
  flags_set(r, UPD_F_ADD, add);
  flags_set(r, UPD_F_MODIFY, modify);
  flags_set(r, UPD_F_DELETE, b.del);
  return add || modify;
}

// A negative descriptor accepts any concept. The pointer is good until the array grows or is
// sorted.
UpdOccurrence* upd_occurrence_find(UpdSelection& s, const BdObjectKey& object, int16_t descriptor) {
  UpdOccurrence* r = by_source(s, object);
  return r && (descriptor < 0 || r->descriptor == descriptor) ? r : nullptr;
}

// The selection stage.

void upd_select(UpdSelection& s) {
  next_bar(upd_source_count(s.source));
  s.occurrences.clear();
  s.links.clear();
  g_index = Indexes{};
  g_target_keys.clear();
  g_source_keys.clear();
  BaseScope scope(s.source);
  const UpdConceptDescriptor& project = s.concepts->d[s.concepts->project];
  s.project = first_of(project.cls);
  if (!s.project.null) {
    if (s.scope == 0) {
      collect(s, s.project, &project, true);
    } else {
      // In a selective run the project is collected first, so it stands in front, and it gets the
      // scope flag afterwards. Set that way, the flag does not spread along the project's links;
      // the selected occurrences bring in what they lead to.
      collect(s, s.project, &project, false);
      s.occurrences.front().flags |= UPD_F_IN_SCOPE;
      for (const BdObjectKey& k : s.selected) {
        const MetaClassRecord* cls = bd_obj_class(&k);
        if (cls) collect(s, k, upd_concept_for(*s.concepts, cls, s.direction, &k), true);
      }
    }
  }
  // No sort has the number 4, so it marks the array as unsorted and makes the next upd_sort do its
  // work.
  s.order = 4;
  prog_call(PROG_FILL);
}

uint16_t upd_selection_from_screen(UpdSelection& s) {
  // Emptied first, so that each return of 0 below leaves no selection behind.
  upd_selection_forget(s);
  pl::HWND window = 0;
  uint16_t page = 0;
  if (!ecran_find_active_page_window(&window, &page)) return 0;
  EcranInstance* instance = ecran_window_instance(window);
  if (!instance) return 0;
  MmHandle base = instance->base, screen = instance->self;
  MmHandle keys = 0;
  BdObjectKey main{};
  ecran_active_main_occurrence(&main);
  std::vector<BdObjectKey> kept;
  {
    BaseScope scope(base);
    ecran_collect_active_selection(&keys);
    if (!keys) return 0;
    ErrCode code = err_catch([&] {
      for (uint32_t i = 0; i < arr_count(keys); ++i) {
        BdObjectKey k{};
        arr_get(keys, i, &k, 1);
        if (k.null || handle(k) == handle(main)) continue;
        const MetaClassRecord* cls = bd_obj_class(&k);
        const UpdConceptDescriptor* d = cls ? upd_concept_for(*s.concepts, cls, s.direction, &k) : nullptr;
        if (d && d->selectable) kept.push_back(k);
      }
    });
    arr_destroy(keys);
    if (code) err_raise(code);
  }
  if (kept.empty()) return 0;
  s.selected = std::move(kept);
  s.selection_base = base;
  s.screen = screen;
  return 1;
}

void upd_selection_forget(UpdSelection& s) {
  s.selected.clear();
  s.selection_base = 0;
  s.screen = 0;
}

uint32_t upd_source_count(MmHandle base) {
  BaseScope scope(base);
  uint32_t n = 0;
  for (uint16_t i = 0; i < meta_count(META_T_CLASS); ++i) {
    const MetaClassRecord* cls = meta_record<MetaClassRecord>(i);
    if (std::strcmp(cls->owner(), "VKP") != 0) continue;
    BdObjectKey o{};
    BdCursor c = bd_cursor_open(bd_generic_table, cls, &o);
    while (bd_cursor_fetch(c)) ++n;
    bd_cursor_close(c);
  }
  return n;
}

// Sorting: order 0 concept then source, 1 target, 3 source.
void upd_sort(UpdSelection& s, uint16_t order) {
  // Code that adds records must set the order to 4, or this return skips the sort. A sort changes
  // the positions, so the index is rebuilt and record pointers held across the call are stale.
  if (s.order == order) return;
  auto by = [order](const UpdOccurrence& a, const UpdOccurrence& b) {
    if (order == 0 && a.descriptor != b.descriptor) return a.descriptor < b.descriptor;
    if (order == 1) return handle(a.target) < handle(b.target);
    if (order == 2) return a.report_rank < b.report_rank;
    return handle(a.source) < handle(b.source);
  };
  std::stable_sort(s.occurrences.begin(), s.occurrences.end(), by);
  s.order = order;
  index_rebuild(s);
}

// The comparison stage.

void upd_compare(UpdSelection& s) {
  // The records are taken by descriptor, because try_key and upd_permissions look at the state
  // already given to the parent's record.
  upd_sort(s, 0);
  next_bar(static_cast<uint32_t>(s.occurrences.size()));
  {
    BaseScope scope(s.target);
    s.target_project = first_of(s.concepts->d[s.concepts->project].cls);
  }
  // Nothing in this loop adds records to the array: deletion candidates go to s.links and join it
  // later. The references and the positions entered in by_target therefore stay good.
  for (UpdOccurrence& r : s.occurrences) {
    advance();
    r.reason = 0;
    upd_permissions(s, r);
    if (r.descriptor == s.concepts->project) {
      r.target = s.target_project;
      r.state = UPD_MODIFY;
      r.flags |= UPD_F_RETAINED;
      if (!r.target.null) upd_compare_values(s, r, s.scope == 0);
      continue;
    }
    upd_match(s, r);
    if (r.action() == UPD_MODIFY) {
      g_index.by_target[handle(r.target)] = static_cast<uint32_t>(&r - s.occurrences.data());
      upd_compare_values(s, r, (r.flags & UPD_F_MODIFY) != 0);
    } else if (r.action() == UPD_ADD && (r.flags & UPD_F_ADD)) {
      r.differences.set_all();
    }
  }
  user_value_candidates(s);
  // Deletion records, each keeping its display text: the object is gone by the report.
  for (const auto& [o, descriptor] : s.links) {
    // An object that some record already has as its target is not up for deletion: the source has
    // a counterpart for it after all.
    if (by_target(s, o)) continue;
    UpdOccurrence n;
    n.source = o;
    n.target = o;
    n.state = UPD_DELETE;
    n.descriptor = descriptor;
    n.flags = UPD_F_IN_SCOPE | UPD_F_NOT_BY_IDENT | (block(s, concept_at(s, descriptor)).del ? UPD_F_DELETE : 0);
    n.text = display_text(s.target, o);
    g_index.by_target.emplace(handle(o), static_cast<uint32_t>(s.occurrences.size()));
    s.occurrences.push_back(std::move(n));
  }
  s.links.clear();
  s.order = 4;
  // Two source occurrences matched to one target occurrence: the one matched
  // by its identifier is in conflict.
  if (s.options->match_method == 1) {
    upd_sort(s, 1);
    // After the sort by target, rivals stand side by side. With target handles 0, 7, 7, 9 the test
    // passes for the two sevens: the second is put in conflict if it was matched by identifier,
    // otherwise the first. Null targets are skipped.
    for (size_t i = 1; i < s.occurrences.size(); ++i) {
      UpdOccurrence& a = s.occurrences[i - 1];
      UpdOccurrence& b = s.occurrences[i];
      if (a.target.null || handle(a.target) != handle(b.target) || a.action() != UPD_MODIFY ||
          b.action() != UPD_MODIFY)
        continue;
      UpdOccurrence& loser = !(b.flags & UPD_F_NOT_BY_IDENT) ? b : a;
      loser.conflicts |= 1;
    }
  }
  upd_sort(s, 0);
  // The texts of the values that differ, for the report.
  for (UpdOccurrence& r : s.occurrences) {
    if (r.action() != UPD_MODIFY || !r.differences.any()) continue;
    const MetaClassRecord* cls = concept_at(s, r.descriptor).cls;
    for (uint16_t i = 0; i < cls->attributes().size(); ++i) {
      const UpdCapability* c = upd_capability_of(cls->attributes()[i]);
      if (!compared_value(c) || !(c->a & UPD_A_COMPARED) || !r.differences.test(c->bit)) continue;
      char name[VAL_TEXT_BUFFER] = "";
      val_attr_display_name(c->attr, name, sizeof name);
      r.values.push_back(name);
      // Three entries go in per value, in the order write_modification reads them: name, target
      // text as the old value, source text as the new one. Byte 1 stands in for a text that is not
      // to be displayed.
      r.values.push_back((c->a & UPD_A_SHOWN) ? value_text(s.target, r.target, c->attr) : "\x01");
      r.values.push_back((c->a & UPD_A_SHOWN) ? value_text(s.source, r.source, c->attr) : "\x01");
    }
  }
  prog_call(PROG_FILL);
}

// The transfer stage.

namespace {

struct Written {
  const MetaAttributeRecord* attr;
  BdValueRoom value;
  BdObjectKey link;  // for a link: the target's object
  bool is_link;
  bool constant;     // the database's false in place of the source's value
};

bool is_boolean(const MetaAttributeRecord* a) { return a->type() && a->type()->code() == VAL_BOOL; }

// Reads what a record writes into the target; false when a to-one link has
// no counterpart there (the record is then rejected).
bool gather(UpdSelection& s, UpdOccurrence& r, bool adding, std::vector<Written>* out) {
  const MetaClassRecord* cls = concept_at(s, r.descriptor).cls;
  BaseScope scope(s.source);
  for (uint16_t i = 0; i < cls->attributes().size(); ++i) {
    const UpdCapability* c = upd_capability_of(cls->attributes()[i]);
    if (!c || !c->bit || !(c->flags & UPD_C_TRANSFERABLE) || c->attr->keyed_link()) continue;
    if (!(c->flags & (adding ? UPD_C_WRITE_ADD : UPD_C_WRITE_MODIFY))) continue;
    Written w{c->attr, {}, null_key(), (c->flags & UPD_C_LINK) != 0, false};
    if (w.is_link) {
      // A list is written from its members' side.
      if (!(c->flags & UPD_C_TO_ONE) || c->attr->collection()) continue;
      BdObjectKey linked = read_link(r.source, c->attr);
      if (linked.null) continue;
      UpdOccurrence* lr = by_source(s, linked);
      // The linked record must have had its turn in the transfer. One that was created or matched
      // is retained and has its target; one that was refused, or that comes later in the order,
      // may not, and the record being written is then given up.
      if (lr && (lr->flags & UPD_F_RETAINED) && !lr->target.null) {
        w.link = lr->target;
      } else if (handle(linked) == handle(s.project)) {
        w.link = s.target_project;
      } else if (c->flags & UPD_C_TO_ONE) {
        r.reason = UPD_R_ADD_NOT_DONE;
        r.flags &= ~UPD_F_RETAINED;
        return false;
      } else {
        continue;
      }
    } else if (c->hook) {
      // An attribute with a hook is not copied from the source: a boolean gets false, any other
      // type is left out.
      if (!is_boolean(c->attr)) continue;
      w.constant = true;
    } else {
      if (!adding && !r.differences.test(c->bit)) continue;
      w.value = read(r.source, c->attr);
      if (!w.value.null) bd_value_own_handle(&w.value, kOwnLimit);
    }
    out->push_back(w);
  }
  return true;
}

// The target's base must be on top. upd_transfer pushes it, and the source scope that gather opens
// has ended by the time this runs.
void write_all(const BdObjectKey& object, const std::vector<Written>& values) {
  for (const Written& w : values) {
    if (w.is_link) {
      BdObjectKey current = read_link(object, w.attr);
      // A link already in place is not written again, but the attribute that carries the linked
      // object's key is refreshed from its "cle" in either case.
      if (handle(current) != handle(w.link)) shell_write_link(&object, w.attr, &w.link);
      const MetaAttributeRecord* key = w.attr->key_attribute();
      const MetaAttributeRecord* cle = bd_class_attr_by_name(bd_obj_class(&w.link), "cle");
      if (key && cle) {
        BdValueRoom v = read(w.link, cle);
        bd_op(bd_modifier, static_cast<const BdValue*>(&object), key, static_cast<const BdValue*>(&v));
      }
    } else if (w.constant) {
      shell_write_bool(&object, w.attr, 0);
    } else {
      BdValueRoom v = w.value;
      bd_op(bd_modifier, static_cast<const BdValue*>(&object), w.attr, static_cast<const BdValue*>(&v));
    }
  }
}

bool allowed_change(const UpdOccurrence& r) { return !r.conflicts && !r.reason && (r.flags & UPD_F_IN_SCOPE); }

void apply_record(UpdSelection& s, UpdOccurrence& r) {
  if (r.action() == UPD_ADD) {
    if (!allowed_change(r) || !(r.flags & UPD_F_ADD)) {
      r.flags &= ~UPD_F_RETAINED;
      return;
    }
    std::vector<Written> values;
    // The values are gathered before the object is made, so a link without a counterpart leaves no
    // half-filled object in the target.
    if (!gather(s, r, true, &values)) return;
    BdObjectKey made{};
    bd_service<BD_SVC_CREATE>(&made, concept_at(s, r.descriptor).cls);
    write_all(made, values);
    r.target = made;
    r.flags |= UPD_F_RETAINED | UPD_F_CONFIRMED;
    // Entered at once, so that repair_duplicates and read_back can find the record by its object.
    g_index.by_target[handle(made)] = static_cast<uint32_t>(&r - s.occurrences.data());
  } else if (r.action() == UPD_MODIFY) {
    // Set before the tests: the object exists in the target whatever becomes of its own change, so
    // links from other records to it can be written.
    r.flags |= UPD_F_RETAINED;
    if (!allowed_change(r) || !(r.flags & UPD_F_MODIFY) || !r.differences.any()) return;
    std::vector<Written> values;
    if (r.descriptor != s.concepts->project && !gather(s, r, false, &values)) {
      r.reason = UPD_R_MODIFY_NOT_DONE;
      return;
    }
    if (r.descriptor == s.concepts->project) gather(s, r, false, &values);
    // A modification writes plain values and constants. gather still goes through the links, since
    // one without a counterpart stops the record; the project is exempt, as its result is not
    // tested.
    std::erase_if(values, [](const Written& w) { return w.is_link; });
    write_all(r.target, values);
    r.flags |= UPD_F_CONFIRMED;
  }
}

// The deferred action gets a number as its one argument, so the selection reaches it through this
// variable, which upd_transfer sets around the end of the transaction.
UpdSelection* g_repairing = nullptr;

// The repair of duplicate identifiers at the commit: a key with a sequence
// part gets the database's constant and counts as repaired; any other
// duplicate puts its occurrence in conflict and takes its change back.
void repair_duplicates(uint32_t) {
  UpdSelection& s = *g_repairing;
  uint16_t repaired = 0;
  // The violations are copied first, because the second loop removes them from the list it would
  // otherwise be reading.
  std::vector<BdViolation> list;
  for (uint32_t i = 0; i < bd_violation_count(); ++i) {
    BdViolation v{};
    bd_violation_get(i, &v);
    list.push_back(v);
  }
  for (const BdViolation& v : list) {
    if (v.code != BD_VIOL_DUPLICATE) err_raise(UPD_ERR_INTEGRITY);
    // The occurrence the run wrote, whichever of the two the check names.
    UpdOccurrence* r = by_target(s, v.object);
    BdObjectKey object = v.object;
    if ((!r || !(r->flags & UPD_F_CONFIRMED)) && !v.other.null && by_target(s, v.other)) {
      r = by_target(s, v.other);
      object = v.other;
    }
    const MetaAttributeRecord* sequence = nullptr;
    for (uint16_t i = 0; v.key && i < v.key->parts().size(); ++i) {
      const MetaAttributeRecord* a = v.key->parts()[i]->attribute();
      if (a && std::strcmp(a->name(), "sequence") == 0) sequence = a;
    }
    if (sequence && bd_obj_is_live(&object)) {
      BdValueRoom zero{};
      zero.null = 1;
      zero.type = sequence->type() ? sequence->type()->code() : 0;
      bd_op(bd_modifier, static_cast<const BdValue*>(&object), sequence, static_cast<const BdValue*>(&zero));
      repaired = 1;
    } else if (r) {
      const UpdConceptDescriptor& d = concept_at(s, r->descriptor);
      uint32_t bit = v.key == d.ident ? 2 : 1;
      bool first = !r->conflicts;
      r->conflicts |= bit;
      r->flags &= ~(UPD_F_RETAINED | UPD_F_CONFIRMED);
      // A record in conflict on two keys is taken back once; the second violation just adds its
      // bit.
      if (first && bd_obj_is_live(&object)) bd_obj_revert(&object);
    }
    bd_violation_remove(v.sequence);
  }
  if (repaired) {
    // A changed sequence calls for another check, so the action is set again; a pass that has only
    // taken changes back does not set it.
    bd_deferred_action = repair_duplicates;
    bd_deferred_arg = 0;
  }
}

// Reads the target's change log back: what the commit really changed,
// cascades and the target's triggers included. A record whose target
// object changed is confirmed and its differences become the attributes
// that changed; an object that no record has and that survived the
// transaction gets a record of its own, as made by the target.
void read_back(UpdSelection& s) {
  // Cleared so that after the walk the flag tells what the target's log holds and not what
  // apply_record attempted.
  for (UpdOccurrence& r : s.occurrences) r.flags &= ~UPD_F_CONFIRMED;
  std::vector<UpdOccurrence> made;
  BdChange* change = bd_changes_begin();
  // Only read: the walk re-indexes nothing and keeps the log.
  bd_changes_keep();
  ErrCode code = err_catch([&] {
    while (bd_changes_next()) {
      UpdDescriptorSet changed{};
      bd_change_attrs_begin();
      while (bd_change_attrs_next()) {
        const UpdCapability* c = upd_capability_of(change->attribute);
        if (c && c->bit && (c->flags & UPD_C_TRANSFERABLE) && !(c->flags & UPD_C_LINK)) changed.set(c->bit);
      }
      bd_change_attrs_end();
      if (UpdOccurrence* r = by_target(s, change->object)) {
        r->flags |= UPD_F_CONFIRMED;
        r->differences = changed;
        continue;
      }
      // An object deleted without a record of its own gets none: it could no longer be read for
      // its concept and text.
      if (change->status == BD_CHANGE_DELETED) continue;
      UpdOccurrence n;
      n.source = null_key();
      n.target = change->object;
      n.target.change = 0;
      n.state = change->status == BD_CHANGE_CREATED ? UPD_ADD : change->status == BD_CHANGE_MODIFIED ? UPD_MODIFY
                                                                                                    : UPD_NONE;
      n.flags = UPD_F_ADD | UPD_F_MODIFY | UPD_F_DELETE | UPD_F_RETAINED | UPD_F_IN_SCOPE | UPD_F_NOT_BY_IDENT |
                UPD_F_CONFIRMED;
      n.differences = changed;
      n.descriptor = 0xFF;  // resolved once the walk is over
      made.push_back(std::move(n));
    }
  });
  bd_changes_end();
  if (code) err_raise(code);
  // The concepts and texts of the new records, read from the objects as
  // they are now: an evaluation takes them back before the report.
  for (UpdOccurrence& n : made) {
    const UpdConceptDescriptor* d = upd_concept_for(*s.concepts, bd_obj_class(&n.target), s.direction, &n.target);
    // A record without a concept is dropped, so the placeholder 0xFF does not reach concept_at.
    if (!d) continue;
    n.descriptor = d->position;
    n.text = display_text(s.target, n.target);
    g_index.by_target.emplace(handle(n.target), static_cast<uint32_t>(s.occurrences.size()));
    s.occurrences.push_back(std::move(n));
  }
  s.order = 4;
}

}  // namespace

void upd_undo_target(UpdOptions& options, MmHandle target) {
  // The flag is set when the transfer has really added a step. Without this test the undo could
  // take back an earlier step that the run did not make. It is cleared below, so a second call
  // does nothing.
  if (!options.target_changed) return;
  BaseScope scope(target);
  if (bd_can_undo()) bd_undo_step();
  options.target_changed = 0;
}

void upd_transfer(UpdSelection& s) {
  upd_sort(s, 0);
  BaseScope scope(s.target);
  next_bar(static_cast<uint32_t>(s.occurrences.size()));
  uint32_t steps = bd_work.step_count;
  bd_trans_begin();
  for (size_t i = 0; i < s.occurrences.size(); ++i) {
    advance();
    // Deletions wait for the second loop, so links and values are written before any object is
    // removed by a deletion record.
    if (s.occurrences[i].action() != UPD_DELETE) apply_record(s, s.occurrences[i]);
  }
  for (UpdOccurrence& r : s.occurrences) {
    if (r.action() != UPD_DELETE) continue;
    advance();
    // An earlier deletion may have taken this object with it through a cascade. It is then skipped
    // here, and read_back can still confirm it from the change log.
    if ((r.flags & UPD_F_DELETE) && bd_obj_is_live(&r.target)) {
      bd_service<BD_SVC_DELETE>(&r.target);
      r.flags |= UPD_F_CONFIRMED;
    }
  }
  g_repairing = &s;
  bd_deferred_action = repair_duplicates;
  bd_deferred_arg = 0;
  // The error is held until the action and g_repairing are cleared; otherwise a later commit would
  // run the repair on a selection that no longer concerns it.
  ErrCode code = err_catch([&] { bd_trans_end(); });
  bd_deferred_action = nullptr;
  g_repairing = nullptr;
  if (code) {
    s.options->target_changed = 0;
    err_raise(code);
  }
  s.options->target_changed = bd_work.step_count != steps ? 1 : 0;
  read_back(s);
  // What was planned and not done stays out of the report.
  for (UpdOccurrence& r : s.occurrences) {
    // Passed over are records out of scope, confirmed, or already carrying a conflict or a reason.
    // A planned addition or modification left after that gets a NOT_DONE reason, which the
    // report's filters for additions, modifications and rejections turn away.
    if (!(r.flags & UPD_F_IN_SCOPE) || (r.flags & UPD_F_CONFIRMED) || r.conflicts || r.reason) continue;
    upd_permissions(s, r);
    if (r.action() == UPD_ADD && (r.flags & UPD_F_ADD)) r.reason = UPD_R_ADD_NOT_DONE;
    else if (r.action() == UPD_DELETE && (r.flags & UPD_F_DELETE)) r.reason = UPD_R_DELETE_NOT_DONE;
    else if (r.action() == UPD_MODIFY && (r.flags & UPD_F_MODIFY) && r.differences.any())
      r.reason = UPD_R_MODIFY_NOT_DONE;
  }
  // An evaluation goes through the same writing and commit as an update, so triggers and integrity
  // checks count in its result. The step is taken back only here, once the records hold what was
  // found.
  if (s.mode == UPD_EVALUATE) upd_undo_target(*s.options, s.target);
  prog_call(PROG_FILL);
}
