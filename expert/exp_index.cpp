// The name indexes of the Expert's commands and trigger passes.

#include "expert/exp_index.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "expert/exp.h"
#include "foundation/coll.h"
#include "objectdb/base.h"
#include "objectdb/object.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "objectdb/trigger.h"

namespace {

constexpr uint16_t kMatchFlags = COLL_TO_UPPER | COLL_UNACCENT;
// The weight bits the three levels of the comparison read.
constexpr uint16_t kLevelBits = COLL_W_PRIMARY | COLL_W_DIGIT | COLL_W_ACCENT_CASE;
// Characters without a weight compare by their code: a token above every weight.
constexpr char16_t kByCode = 0x4000;

char16_t token(uint8_t transformed) {
  uint16_t w = coll_weight(transformed);
  if ((w & COLL_W_PRIMARY) == COLL_W_PRIMARY) return static_cast<char16_t>(kByCode | transformed);
  return static_cast<char16_t>(w & kLevelBits);
}

// One member in the list's order: its place and its handle.
using Member = std::pair<uint32_t, MmHandle>;

// The index of one owner's link by the name attribute of its members.
struct Index {
  MmHandle base = 0, owner = 0;
  const MetaAttributeRecord *link = nullptr, *name = nullptr, *inverse = nullptr;
  std::unordered_map<std::u16string, std::vector<Member>> by_name;  // each in place order
  std::unordered_map<MmHandle, uint32_t> place;
  std::vector<MmHandle> written;  // objects to take in again
  uint32_t next_place = 0;

  // Files the member under its name as it is now, at its place (a new
  // member's is after every other: the list appends).
  void file(MmHandle h, const BdObjectKey& member) {
    auto [at, added] = place.try_emplace(h, next_place);
    if (added) ++next_place;
    std::vector<Member>& v = by_name[exp_name_match_key(exp_text(&member, name))];
    Member m{at->second, h};
    auto pos = std::lower_bound(v.begin(), v.end(), m);
    if (pos == v.end() || *pos != m) v.insert(pos, m);
  }
  bool member(const BdObjectKey& o) const {
    if (!exp_live(&o)) return false;
    BdObjectKey at = exp_link(&o, inverse);
    return exp_live(&at) && bd_key_handle(&at) == owner;
  }
  // In the order they were first written: new members join the list in
  // the order they are made.
  void take_in_written() {
    std::vector<MmHandle> batch;
    batch.swap(written);
    std::unordered_set<MmHandle> seen;
    for (MmHandle h : batch) {
      if (!seen.insert(h).second) continue;
      BdObjectKey o{};
      bd_key_set(&o, h);
      if (member(o)) file(h, o);
    }
  }
  void note(const BdValue* object, const MetaAttributeRecord* attr, const BdValue* value) {
    if (attr == name || attr == inverse) written.push_back(bd_key_handle(object));
    else if (attr == link && bd_key_handle(object) == owner && !value->null) written.push_back(bd_key_handle(value));
  }
};

struct Registry {
  uint32_t scopes = 0;  // open scopes
  uint32_t swaps = 0;   // bd_log_swaps when they were built
  std::vector<Index> indexes;
};
Registry g_registry;
BdWriteFn g_write_previous = nullptr;
BdDeleteFn g_delete_previous = nullptr;
BdCloseFn g_close_previous = nullptr;

// The indexes outlive the pass that built them, so every write is noted,
// in a pass or out of one: the next lookup takes the written objects in.
void observe_write(const BdValue* object, const MetaAttributeRecord* attr, BdValue* value) {
  g_write_previous(object, attr, value);
  for (Index& x : g_registry.indexes) x.note(object, attr, value);
  // Writes made while no lookup comes (outside the Expert's passes) are
  // kept only up to the cost of building the index again.
  std::erase_if(g_registry.indexes, [](const Index& x) { return x.written.size() > x.place.size() + 4096; });
}

// A deleted object's handle may come back as a new object's, which joins
// its list at the end: the old place must not order it.
void observe_delete(const BdValue* object) {
  MmHandle h = bd_key_handle(object), base = bd_base_current();
  g_delete_previous(object);
  for (Index& x : g_registry.indexes)
    if (x.base == base) x.place.erase(h);
}

// A closed base's handle may come back as another base's.
void observe_close(MmHandle base) {
  std::erase_if(g_registry.indexes, [&](const Index& x) { return x.base == base; });
  g_close_previous(base);
}

// The observers sit on the store's services from the first index of a
// start of the store on. A restart of the store empties the service stacks
// and forgets its bases, whose handles new ones may take: an index kept
// from before it is forgotten.
bool hooked() {
  uint32_t count = 0;
  return bd_hook_find_any(BD_SVC_WRITE, reinterpret_cast<BdAnyHandler>(observe_write), nullptr, &count) < count;
}
void observe_services() {
  if (hooked()) return;
  g_registry.indexes.clear();
  bd_hook_install<BD_SVC_WRITE>(observe_write, &g_write_previous);
  bd_hook_install<BD_SVC_DELETE>(observe_delete, &g_delete_previous);
  bd_hook_install<BD_SVC_BASE_CLOSE>(observe_close, &g_close_previous);
}

// The registry for what runs now; null when no index applies. The indexes
// are kept from one pass to the next: the observers keep them right, and
// a log swap (a rollback, an undo, a redo), which puts objects back without
// the write service, forgets them.
Registry* current() {
  if (!g_registry.scopes && !bd_trigger_pass()) return nullptr;
  if (bd_log_swaps != g_registry.swaps || (!g_registry.indexes.empty() && !hooked())) {
    g_registry.indexes.clear();
    g_registry.swaps = bd_log_swaps;
  }
  return &g_registry;
}

Index* index_of(Registry* r, const BdValue* owner, const MetaAttributeRecord* link, const MetaAttributeRecord* name) {
  MmHandle base = bd_base_current(), o = bd_key_handle(owner);
  for (Index& x : r->indexes)
    if (x.base == base && x.owner == o && x.link == link && x.name == name) return &x;
  // Only the model's own lists are long; an owner's few attributes or arcs
  // are walked, and every write is shown to only a few indexes.
  if (bd_obj_class(owner) != exp_schema.c_repres_quills) return nullptr;
  BdLinkInfo info{};
  if (!bd_link_info(&info, owner, link) || !info.inverse || info.inverse_max != 1) return nullptr;
  observe_services();
  Index& x = r->indexes.emplace_back();
  x.base = base;
  x.owner = o;
  x.link = link;
  x.name = name;
  x.inverse = info.inverse;
  for (const BdObjectKey& m : exp_related(owner, link)) x.file(bd_key_handle(&m), m);
  return &x;
}

// The index of the list with every written object taken in; null when none applies.
Index* ready(const BdValue* owner, const MetaAttributeRecord* link, const MetaAttributeRecord* name) {
  if (!exp_live(owner)) return nullptr;
  Registry* r = current();
  Index* x = r ? index_of(r, owner, link, name) : nullptr;
  if (x) x->take_in_written();
  return x;
}

}  // namespace

ExpIndexScope::ExpIndexScope() {
  if (g_registry.scopes++ == 0) g_registry.indexes.clear();
}

ExpIndexScope::~ExpIndexScope() {
  if (--g_registry.scopes == 0) g_registry.indexes.clear();
}

std::u16string exp_name_match_key(const std::string& name) {
  std::string t(name.size() + 1, '\0');
  t.resize(coll_convert_copy(t.data(), t.size(), kMatchFlags, name.c_str()));
  std::u16string key;
  key.reserve(t.size());
  for (char c : t) key.push_back(token(static_cast<uint8_t>(c)));
  // A text that ended reads as NULs: characters that compare equal to one
  // at the end make no difference.
  char16_t end = token(0);
  while (!key.empty() && key.back() == end) key.pop_back();
  return key;
}

bool exp_index_in_order(const BdValue* owner, const MetaAttributeRecord* link, const MetaAttributeRecord* name_attr,
                        std::vector<BdObjectKey>* members) {
  Index* x = ready(owner, link, name_attr);
  if (!x) return false;
  std::vector<Member> placed;
  for (const BdObjectKey& m : *members) {
    auto at = x->place.find(bd_key_handle(&m));
    if (at != x->place.end() && x->member(m)) placed.push_back({at->second, at->first});
  }
  std::sort(placed.begin(), placed.end());
  placed.erase(std::unique(placed.begin(), placed.end()), placed.end());
  members->clear();
  for (const Member& m : placed) {
    BdObjectKey k{};
    bd_key_set(&k, m.second);
    members->push_back(k);
  }
  return true;
}

bool exp_index_find(const BdValue* owner, const MetaAttributeRecord* link, const MetaAttributeRecord* name_attr,
                    const std::string& name, bool first_only, std::vector<BdObjectKey>* out) {
  Index* x = ready(owner, link, name_attr);
  if (!x) return false;
  auto found = x->by_name.find(exp_name_match_key(name));
  if (found == x->by_name.end()) return true;
  std::vector<Member>& v = found->second;
  // Members deleted, moved or renamed since they were filed leave the list.
  size_t kept = 0;
  bool done = false;
  for (size_t i = 0; i < v.size(); ++i) {
    BdObjectKey o{};
    bd_key_set(&o, v[i].second);
    auto at = x->place.find(v[i].second);
    if (at == x->place.end() || at->second != v[i].first || !x->member(o) ||
        coll_compare(exp_text(&o, name_attr).c_str(), name.c_str(), kMatchFlags, 0) != 0) continue;
    v[kept++] = v[i];
    if (done) continue;
    out->push_back(o);
    done = first_only;
  }
  v.resize(kept);
  return true;
}
