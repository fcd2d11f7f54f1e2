#include "diagram/diag_index.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

#include "foundation/coll.h"
#include "foundation/err.h"
#include "objectdb/base.h"
#include "objectdb/meta.h"
#include "objectdb/object.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"

namespace {

// The classes and attributes the indexes follow, resolved for one schema.
struct Watched {
  uint32_t schema = 0;
  const MetaClassRecord* rep = nullptr;             // rep_graphique
  const MetaAttributeRecord* selected = nullptr;    // its est_select
  const MetaAttributeRecord* diagram = nullptr;     // its le_diagramme
  const MetaClassRecord* named = nullptr;           // ent_ass
  const MetaAttributeRecord* name = nullptr;        // its nom
  const MetaAttributeRecord* model = nullptr;       // its le_repres_quills
};
Watched g_watched;

// Those of the current base's schema; the services call this at every
// create and write, so it resolves only when the schema changed.
const Watched& watched() {
  uint32_t schema = bd_context().schema;
  if (schema == g_watched.schema) return g_watched;
  Watched w;
  w.schema = schema;
  w.rep = bd_class_by_name("rep_graphique");
  if (w.rep) {
    w.selected = bd_class_attr_by_name(w.rep, "est_select");
    w.diagram = bd_class_attr_by_name(w.rep, "le_diagramme");
  }
  w.named = bd_class_by_name("ent_ass");
  if (w.named) {
    w.name = bd_class_attr_by_name(w.named, "nom");
    w.model = bd_class_attr_by_name(w.named, "le_repres_quills");
  }
  g_watched = w;
  return g_watched;
}

BdObjectKey key_of(MmHandle h) {
  BdObjectKey k{};
  bd_key_set(&k, h);
  return k;
}

BdValueRoom read(const BdValue* object, const MetaAttributeRecord* attr) {
  BdValueRoom v{};
  bd_service<BD_SVC_READ>(object, attr, &v);
  return v;
}

// A bool value that is there and false.
bool is_false(const BdValue& v) {
  uint16_t b = 0;
  if (!v.null) std::memcpy(&b, v.payload(), sizeof b);
  return !v.null && b == 0;
}

MmHandle link_of(const BdValue* object, const MetaAttributeRecord* attr) {
  BdValueRoom v = read(object, attr);
  return v.null ? 0 : bd_key_handle(&v);
}

// A name as the model compares identifiers: every letter in upper case.
std::string folded(const char* name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(coll_upper_char(static_cast<uint8_t>(c)));
  return out;
}

// The folded nom of an ent_ass; empty for null.
std::string folded_name_of(const BdValue* object, const MetaAttributeRecord* name) {
  BdValueRoom v = read(object, name);
  MmHandle text = v.null ? 0 : bd_key_handle(&v);
  return text ? folded(static_cast<const char*>(mm_deref(text, 0))) : std::string();
}

// Calls f with each object of the class's extent.
template <class F>
void for_each_object(const MetaClassRecord* cls, F&& f) {
  BdIter it;
  BdObjectKey key;
  bd_iter_open(&it, BD_IT_SCAN, nullptr, cls, &key);
  ErrCode code = err_catch([&] {
    while (bd_iter_next(&it)) f(key);
  });
  bd_iter_close(&it);
  if (code) err_raise(code);
}

// The objects of a base that may be selected, filed under the diagram each
// was last read in (0: not read yet, as a new object before its link).
class Selection {
 public:
  void note(MmHandle object) { file(object, 0); }
  void drop(MmHandle object) {
    auto it = filed_.find(object);
    if (it == filed_.end()) return;
    members_[it->second].erase(object);
    filed_.erase(it);
  }

  // Files the objects not read yet, then answers those of the diagram
  // whose flag is not false, each read again.
  std::vector<BdObjectKey> of(MmHandle diagram, const Watched& w) {
    for (MmHandle h : members(0)) refile(h, w);
    std::vector<BdObjectKey> out;
    if (!diagram) return out;
    for (MmHandle h : members(diagram))
      if (refile(h, w) == diagram) out.push_back(key_of(h));
    return out;
  }

 private:
  void file(MmHandle object, MmHandle diagram) {
    auto [it, fresh] = filed_.try_emplace(object, diagram);
    if (!fresh) {
      if (it->second == diagram) return;
      members_[it->second].erase(object);
      it->second = diagram;
    }
    members_[diagram].insert(object);
  }
  std::vector<MmHandle> members(MmHandle diagram) const {
    auto it = members_.find(diagram);
    return it == members_.end() ? std::vector<MmHandle>{} : std::vector<MmHandle>(it->second.begin(), it->second.end());
  }
  // Where the object stands now: dropped (0) when it is gone or its flag is
  // false, else filed under its diagram, which is answered.
  MmHandle refile(MmHandle h, const Watched& w) {
    BdObjectKey k = key_of(h);
    if (bd_obj_is_live(&k) != 1 || bd_obj_class(&k) != w.rep || is_false(read(&k, w.selected))) {
      drop(h);
      return 0;
    }
    MmHandle diagram = link_of(&k, w.diagram);
    file(h, diagram);
    return diagram;
  }

  std::unordered_map<MmHandle, MmHandle> filed_;
  std::unordered_map<MmHandle, std::set<MmHandle>> members_;
};

// The ent_ass of a base under every folded name each was given.
class Names {
 public:
  void note(MmHandle object, const std::string& name) {
    if (name.empty()) return;
    std::vector<MmHandle>& bearers = bearers_[name];
    if (std::find(bearers.begin(), bearers.end(), object) == bearers.end()) bearers.push_back(object);
  }

  // Whether one of them still bears the name in the model; those that no
  // longer do leave it.
  bool taken(MmHandle model, const std::string& name, const Watched& w) {
    auto it = bearers_.find(name);
    if (it == bearers_.end()) return false;
    std::vector<MmHandle>& bearers = it->second;
    bool found = false;
    std::erase_if(bearers, [&](MmHandle h) {
      if (found) return false;
      BdObjectKey k = key_of(h);
      if (bd_obj_is_live(&k) != 1 || bd_obj_class(&k) != w.named || folded_name_of(&k, w.name) != name) return true;
      found = link_of(&k, w.model) == model;
      return false;
    });
    if (bearers.empty()) bearers_.erase(it);
    return found;
  }

 private:
  std::unordered_map<std::string, std::vector<MmHandle>> bearers_;
};

// One index of a base and whether the services keep it: made, and no log
// swapped since.
template <class Index>
struct Kept {
  Index index;
  bool made = false;
  uint32_t swaps = 0;
  bool current() const { return made && swaps == bd_log_swaps; }
};

struct BaseIndexes {
  Kept<Selection> selection;
  Kept<Names> names;
};
std::unordered_map<MmHandle, BaseIndexes> g_bases;

BaseIndexes* indexes_of_current() {
  auto it = g_bases.find(bd_base_current());
  return it == g_bases.end() ? nullptr : &it->second;
}

// The services.

BdCreateFn g_create_previous = nullptr;
BdWriteFn g_write_previous = nullptr;
BdCloseFn g_close_previous = nullptr;

void on_create(BdValue* out, const MetaClassRecord* cls) {
  g_create_previous(out, cls);
  if (!cls || cls != watched().rep) return;
  BaseIndexes* b = indexes_of_current();
  if (b && b->selection.current()) b->selection.index.note(bd_key_handle(out));
}

void on_write(const BdValue* object, const MetaAttributeRecord* attr, BdValue* value) {
  g_write_previous(object, attr, value);
  if (!attr) return;
  const Watched& w = watched();
  if (attr != w.selected && attr != w.name) return;
  BaseIndexes* b = indexes_of_current();
  if (!b) return;
  MmHandle h = bd_key_handle(object);
  if (attr == w.selected && b->selection.current()) {
    if (is_false(*value)) b->selection.index.drop(h);
    else b->selection.index.note(h);
  } else if (attr == w.name && b->names.current()) {
    b->names.index.note(h, folded_name_of(object, w.name));
  }
}

void on_close(MmHandle base) {
  g_bases.erase(base);
  g_close_previous(base);
}

// The services are hooked once per run of the store: a store that started
// again has none of them, nor any base the indexes knew.
void hook_services() {
  if (diag_write_hooked(on_write)) return;
  g_bases.clear();
  g_watched = Watched{};
  bd_hook_install<BD_SVC_CREATE>(on_create, &g_create_previous);
  bd_hook_install<BD_SVC_WRITE>(on_write, &g_write_previous);
  bd_hook_install<BD_SVC_BASE_CLOSE>(on_close, &g_close_previous);
}

// The current base's indexes, the services hooked first.
BaseIndexes& indexes() {
  if (!bd_base_current()) err_raise(BD_ERR_INVALID);
  hook_services();
  return g_bases[bd_base_current()];
}

Selection& selection(Kept<Selection>& s, const Watched& w) {
  if (s.current()) return s.index;
  s = Kept<Selection>{};
  if (w.rep)
    for_each_object(w.rep, [&](const BdObjectKey& rep) {
      if (!is_false(read(&rep, w.selected))) s.index.note(bd_key_handle(&rep));
    });
  s.made = true;
  s.swaps = bd_log_swaps;
  return s.index;
}

Names& names(Kept<Names>& n, const Watched& w) {
  if (n.current()) return n.index;
  n = Kept<Names>{};
  if (w.named)
    for_each_object(w.named, [&](const BdObjectKey& e) { n.index.note(bd_key_handle(&e), folded_name_of(&e, w.name)); });
  n.made = true;
  n.swaps = bd_log_swaps;
  return n.index;
}

}  // namespace

std::vector<BdObjectKey> diag_maybe_selected(const BdValue* diagram) {
  BaseIndexes& b = indexes();
  const Watched& w = watched();
  return selection(b.selection, w).of(diagram && !diagram->null ? bd_key_handle(diagram) : 0, w);
}

std::vector<BdObjectKey> diag_selected(const BdValue* diagram) {
  std::vector<BdObjectKey> out = diag_maybe_selected(diagram);
  const MetaAttributeRecord* flag = watched().selected;
  std::erase_if(out, [&](const BdObjectKey& k) { return read(&k, flag).null; });
  return out;
}

uint16_t diag_name_in_use(const BdValue* model, const char* name) {
  if (!model || model->null) return 0;
  BaseIndexes& b = indexes();
  const Watched& w = watched();
  return names(b.names, w).taken(bd_key_handle(model), folded(name), w) ? 1 : 0;
}

bool diag_write_hooked(BdWriteFn handler) {
  MmHandle stack = 0;
  uint32_t count = 0, at = 0;
  return !err_catch([&] { at = bd_hook_find<BD_SVC_WRITE>(handler, &stack, &count); }) && at < count;
}
