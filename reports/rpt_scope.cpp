/*
 * Decides which occurrences a report prints under each scope, and keeps the characteristic
 * descriptors in step with the database. Messages sent to a scope mark the concepts it offers,
 * order them, and fill or drop their occurrence lists. The marks are one bit per scope in each
 * concept, and RPT_SCOPE_APPLY turns the chosen scope's bit into the flag that list building
 * tests, so availability comes first, then apply, then the lists. Separately, a database trigger
 * adds, renames or removes descriptors as characteristics change.
 */
#include "reports/rpt_scope.h"

#include <algorithm>
#include <cstring>

#include "foundation/arr.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/trigger.h"
#include "reports/rpt_schema.h"
#include "reports/rpt_window.h"
#include "screens/ecran_api.h"

namespace {

// One table for the whole module: rpt_scopes_init() gives its address to the record and resets the
// counts, so they do not belong to one record alone.
RptScope g_scopes[RPT_SCOPE_COUNT];

bool named(const MetaClassRecord* cls, const char* name) {
  return cls && std::strcmp(cls->name(), name) == 0;
}

MmHandle link_target(MmHandle object, const MetaAttributeRecord* link) {
  if (!object) return 0;
  std::vector<MmHandle> t = rpt_related(object, link);
  return t.empty() ? 0 : t.front();
}

// The link that leads an occurrence of the class to its owner: the first
// link part of its identifier (a part may be the key mirror of the link),
// else its link to the representation or the project.
const MetaAttributeRecord* owner_link(const MetaClassRecord* cls) {
  if (const MetaKeyRecord* key = bd_class_identifier(cls)) {
    for (uint16_t i = 0; i < key->parts().size(); ++i) {
      const MetaAttributeRecord* a = key->parts()[i]->attribute();
      if (!a) continue;
      if (a->type() && a->type()->code() == VAL_CONN_1) return a;
      if (a->keyed_link()) return a->keyed_link();
    }
  }
  if (const MetaAttributeRecord* a = bd_class_attr_by_name(cls, "le_repres_quills")) return a;
  return bd_class_attr_by_name(cls, "le_projet");
}

MmHandle project_of(MmHandle representation) {
  const MetaClassRecord* rq = bd_class_by_name("repres_quills");
  const MetaAttributeRecord* a = rq ? bd_class_attr_by_name(rq, "le_projet") : nullptr;
  return a ? link_target(representation, a) : 0;
}

// Whether the occurrence belongs to the report's model: its owner chain
// reaches the report's representation or its project. A chain that ends
// elsewhere retains everything; the chain is at most as long as the class
// table, so a cycle in the stored links cannot hold it.
bool in_model(MmHandle occurrence, MmHandle representation, MmHandle project) {
  BdObjectKey k{};
  bd_key_set(&k, occurrence);
  const MetaClassRecord* cls = bd_obj_class(&k);
  for (uint16_t steps = 0; cls && steps <= meta_count(META_T_CLASS); ++steps) {
    // Reaching a representation settles the question before any project is looked at, so an
    // occurrence under another representation of the same project is not kept.
    if (named(cls, "repres_quills")) return occurrence == representation;
    if (named(cls, "projet")) return occurrence == project;
    const MetaAttributeRecord* up = owner_link(cls);
    if (!up) return true;
    MmHandle next = link_target(occurrence, up);
    if (!next) return true;
    occurrence = next;
    bd_key_set(&k, occurrence);
    cls = bd_obj_class(&k);
  }
  return true;
}

bool selected_in_diagram(MmHandle occurrence, const std::vector<RptPath>& paths) {
  const MetaClassRecord* rg = bd_class_by_name("rep_graphique");
  const MetaAttributeRecord* flag = rg ? bd_class_attr_by_name(rg, "est_select") : nullptr;
  // Without the flag attribute nothing counts as selected, and the lists of scope 1 come out
  // empty.
  if (!flag) return false;
  for (const RptPath& p : paths) {
    // Each step replaces the set by everything linked to it: an occurrence linked to three
    // graphical representations ends with three handles, and one selected among them is enough.
    std::vector<MmHandle> reached{occurrence};
    for (const MetaAttributeRecord* step : p) {
      std::vector<MmHandle> next;
      for (MmHandle h : reached) {
        std::vector<MmHandle> r = rpt_related(h, step);
        next.insert(next.end(), r.begin(), r.end());
      }
      reached.swap(next);
    }
    for (MmHandle h : reached) {
      BdObjectKey k{};
      bd_key_set(&k, h);
      BdValueRoom v{};
      bd_op(bd_consulter, static_cast<const BdValue*>(&k), flag, static_cast<BdValue*>(&v));
      uint16_t on = 0;
      std::memcpy(&on, v.payload(), sizeof on);
      if (!v.null && on) return true;
    }
  }
  return false;
}

// The active screen's selection, each occurrence followed by those it
// reaches through its class's ROLE attributes.
std::vector<MmHandle> screen_selection() {
  std::vector<MmHandle> out;
  MmHandle keys = 0;
  if (!ecran_collect_active_selection(&keys)) {
    // The array can exist even when collecting fails, so it is destroyed on this way out as well.
    if (keys) arr_destroy(keys);
    return out;
  }
  uint32_t n = arr_count(keys);
  std::vector<MmHandle> selected;
  for (uint32_t i = 0; i < n; ++i) {
    BdObjectKey k{};
    arr_get(keys, i, &k, 1);
    if (!k.null) selected.push_back(bd_key_handle(&k));
  }
  arr_destroy(keys);
  out = selected;
  // Walks selected while out grows, so linked occurrences are added one level deep and not
  // followed further. The order does not matter to build_lists(), which just searches the result.
  for (size_t i = selected.size(); i-- > 0;) {
    BdObjectKey k{};
    bd_key_set(&k, selected[i]);
    const MetaClassRecord* cls = bd_obj_class(&k);
    for (uint16_t a = 0; cls && a < cls->attributes().size(); ++a) {
      const MetaAttributeRecord* attr = cls->attributes()[a];
      if (!attr->type() || attr->type()->code() != VAL_ROLE) continue;
      std::vector<MmHandle> r = rpt_related(selected[i], attr);
      out.insert(out.end(), r.begin(), r.end());
    }
  }
  return out;
}

// Judged from the schema alone, without looking at occurrences: an available concept can still end
// with an empty list.
bool available(const MetaClassRecord* cls, uint16_t scope) {
  switch (scope) {
    case 0: return rpt_class_reportable(cls);
    case 1: return !rpt_selection_paths(cls).empty();
    default: return rpt_class_reaches_project(cls);
  }
}

// The project and the screen selection are the same for all concepts, so they are fetched once
// before the loop; the diagram paths depend on the class and are worked out per concept.
void build_lists(RptParameters* r, uint16_t scope) {
  MmHandle representation = bd_key_handle(&r->representation);
  MmHandle project = project_of(representation);
  std::vector<MmHandle> selection;
  if (scope == 2) selection = screen_selection();
  for (RptConceptEntry& c : r->concepts) {
    // Cleared before the flags are tested, so that a concept no longer printed keeps no list from
    // an earlier build.
    c.occurrences.clear();
    c.has_occurrences = false;
    if ((c.flags & (RPT_C_PRINTED | RPT_C_IN_SCOPE)) != (RPT_C_PRINTED | RPT_C_IN_SCOPE)) continue;
    std::vector<RptPath> paths;
    if (scope == 1) paths = rpt_selection_paths(c.cls);
    for (MmHandle h : rpt_extent(c.cls)) {
      if (!in_model(h, representation, project)) continue;
      // An occurrence outside the model was skipped above, so being selected does not bring it
      // back.
      bool keep = scope == 0 ||
                  (scope == 1 && selected_in_diagram(h, paths)) ||
                  (scope == 2 && std::find(selection.begin(), selection.end(), h) != selection.end());
      if (keep) c.occurrences.push_back(h);
    }
    c.has_occurrences = !c.occurrences.empty();
  }
}

// The subscription's events: every object event and name change of caracter_cplt.
constexpr uint16_t kCharacteristicTriggerFlags = 0xF04B;

// A text half of a value pair, "" when null.
std::string text_half(const BdValue* pair, bool previous) {
  if (previous ? pair->prev_null : pair->null) return {};
  MmHandle h = 0;
  // The payload holds a handle to the text and not the text itself, so the handle is copied out
  // and then dereferenced; a 0 handle reads as empty.
  std::memcpy(&h, previous ? bd_value_previous(pair) : pair->payload(), sizeof h);
  return h ? static_cast<const char*>(mm_deref(h, 0)) : "";
}

uint32_t number_half(const BdValue* pair, bool previous) {
  if (previous ? pair->prev_null : pair->null) return 0;
  uint32_t n = 0;
  std::memcpy(&n, previous ? bd_value_previous(pair) : pair->payload(), sizeof n);
  return n;
}

// Kind, parent link and text must all match, so a descriptor of another kind that has the same
// text stays.
void remove_characteristic(RptParameters* r, const MetaClassRecord* cls, const std::string& name) {
  rpt_characteristic_each(r, cls, [&](RptConceptEntry& c, const MetaAttributeRecord* via) {
    auto& ds = c.descriptors;
    ds.erase(std::remove_if(ds.begin(), ds.end(), [&](const RptDescriptor& d) {
               return d.kind == RPT_K_CHARACTERISTIC && d.parent == via && d.text == name;
             }), ds.end());
  });
}

void rename_characteristic(RptParameters* r, const MetaClassRecord* cls, const std::string& from,
                           const std::string& to) {
  rpt_characteristic_each(r, cls, [&](RptConceptEntry& c, const MetaAttributeRecord* via) {
    for (RptDescriptor& d : c.descriptors)
      if (d.kind == RPT_K_CHARACTERISTIC && d.parent == via && d.text == from) d.text = to;
  });
}

// Compares the name before and after the change: empty to "X" adds, "X" to "Y" renames, "X" to
// empty removes, and equal names return early. A deletion is given an empty new name and a
// creation an empty old one, so these cases need no branch of their own.
void on_characteristic(BdTriggerEvent* e) {
  RptParameters* r = nullptr;
  if (!e->user_data) return;
  // The user data holds the record's address, so the pointer is copied out of it and not cast from
  // it.
  std::memcpy(&r, e->user_data, sizeof r);
  const MetaClassRecord* cc = bd_class_by_name("caracter_cplt");
  const MetaAttributeRecord* name = cc ? bd_class_attr_by_name(cc, "nom") : nullptr;
  const MetaAttributeRecord* number = cc ? bd_class_attr_by_name(cc, "no_composante") : nullptr;
  if (!r || !name || !number) return;
  BdValueRoom names{}, numbers{};
  bd_change_attr_read(name, &names);
  bd_change_attr_read(number, &numbers);
  bool deleted = e->kind == BD_CHANGE_DELETED;
  std::string now = deleted ? std::string() : text_half(&names, false);
  // A deleted object's name is in whichever half still holds it.
  std::string before;
  if (e->kind != BD_CHANGE_CREATED) before = text_half(&names, true);
  if (deleted && before.empty()) before = text_half(&names, false);
  const MetaClassRecord* cls = bd_class_by_code(number_half(&numbers, false));
  // When the current half names no class, the previous half may still do so.
  if (!cls) cls = bd_class_by_code(number_half(&numbers, true));
  if (!cls || now == before) return;
  // A characteristic created and named in one transaction is announced twice.
  if (before.empty()) {
    bool known = false;
    rpt_characteristic_each(r, cls, [&](RptConceptEntry& c, const MetaAttributeRecord* via) {
      for (const RptDescriptor& d : c.descriptors)
        known = known || (d.kind == RPT_K_CHARACTERISTIC && d.parent == via && d.text == now);
    });
    if (!known) rpt_characteristic_add(r, cls, now);
  } else if (now.empty()) {
    remove_characteristic(r, cls, before);
  } else {
    rename_characteristic(r, cls, before, now);
  }
  if (r->contents_dialog) rpt_contents_refresh(r->contents_dialog);
}

}  // namespace

// Registers the record's address and not its contents, so the record must stay where it is until
// the trigger is removed. Answers 0 when the schema lacks the class or its name attribute, which
// rpt_characteristic_trigger_remove() accepts.
MmHandle rpt_characteristic_trigger_add(RptParameters* record) {
  const MetaClassRecord* cc = bd_class_by_name("caracter_cplt");
  const MetaAttributeRecord* name = cc ? bd_class_attr_by_name(cc, "nom") : nullptr;
  if (!name) return 0;
  BdTriggerLists lists;
  lists.classes = &cc;
  lists.class_count = 1;
  lists.attributes = &name;
  lists.attr_count = 1;
  lists.data = &record;
  lists.data_size = sizeof record;
  return bd_trigger_add(kCharacteristicTriggerFlags, on_characteristic, lists);
}

void rpt_characteristic_trigger_remove(MmHandle trigger) {
  if (trigger) bd_trigger_remove(trigger);
}

// Collects the handles first, so callers can go on working with the database after the iterator is
// closed. An error during the walk is held until the iterator is closed and then raised again.
std::vector<MmHandle> rpt_related(MmHandle object, const MetaAttributeRecord* link) {
  std::vector<MmHandle> out;
  BdObjectKey key{}, o{};
  bd_key_set(&key, object);
  BdIter it{};
  bd_iter_open(&it, 0, &key, link, &o);
  ErrCode code = err_catch([&] {
    while (bd_iter_next(&it)) out.push_back(bd_key_handle(&o));
  });
  bd_iter_close(&it);
  if (code) err_raise(code);
  return out;
}

// Takes the occurrences of the class whatever model they belong to; callers here filter them with
// in_model().
std::vector<MmHandle> rpt_extent(const MetaClassRecord* cls) {
  std::vector<MmHandle> out;
  BdObjectKey o{};
  BdIter it{};
  bd_iter_open(&it, 0, nullptr, cls, &o);
  ErrCode code = err_catch([&] {
    while (bd_iter_next(&it)) out.push_back(bd_key_handle(&o));
  });
  bd_iter_close(&it);
  if (code) err_raise(code);
  return out;
}

// Applies the same model test as build_lists() but ignores the scope and the print flags, and
// leaves the lists in the record alone.
std::vector<MmHandle> rpt_model_occurrences(const RptParameters* r, const MetaClassRecord* cls) {
  MmHandle representation = bd_key_handle(&r->representation);
  MmHandle project = project_of(representation);
  std::vector<MmHandle> out;
  for (MmHandle h : rpt_extent(cls))
    if (in_model(h, representation, project)) out.push_back(h);
  return out;
}

RptScope* rpt_scope_table() { return g_scopes; }

void rpt_scopes_init(RptParameters* r) {
  r->scopes = g_scopes;
  for (uint16_t i = 0; i < RPT_SCOPE_COUNT; ++i) {
    // Names are loaded once and then kept, while the count must return to 0 on each call, because
    // the availability message below only adds to it.
    if (g_scopes[i].name.empty()) g_scopes[i].name = rpt_list_item(RPT_LIST_SCOPES, i);
    g_scopes[i].index = i;
    g_scopes[i].count = 0;
  }
  rpt_scope_send_all(r, RPT_SCOPE_AVAILABILITY);
}

void rpt_scope_send(RptParameters* r, uint16_t scope, uint16_t message) {
  // Handled outside the loop because build_lists() prepares the project and the selection once and
  // then runs over the concepts itself.
  if (message == RPT_SCOPE_BUILD_LISTS) return build_lists(r, scope);
  // Scope 2 has bit 4, so a concept offered by scopes 0 and 2 has a scope_set of 5.
  const uint16_t bit = static_cast<uint16_t>(1u << scope);
  for (size_t i = 0; i < r->concepts.size(); ++i) {
    RptConceptEntry& c = r->concepts[i];
    switch (message) {
      case RPT_SCOPE_AVAILABILITY:
        if (available(c.cls, scope)) {
          c.scope_set |= bit;
          ++g_scopes[scope].count;
        } else {
          c.scope_set = static_cast<uint16_t>(c.scope_set & ~bit);
        }
        break;
      case RPT_SCOPE_SET_ORDER: c.scope_order[scope] = c.order; break;
      case RPT_SCOPE_APPLY:
        c.flags = static_cast<uint16_t>((c.flags & ~RPT_C_IN_SCOPE) | ((c.scope_set & bit) ? RPT_C_IN_SCOPE : 0));
        c.order = c.scope_order[scope];
        break;
      // Records the concept's present place in the list, whereas RPT_SCOPE_SET_ORDER records its
      // order field.
      case RPT_SCOPE_STORE_ORDER: c.scope_order[scope] = static_cast<uint16_t>(i); break;
      case RPT_SCOPE_DROP_LISTS:
        c.occurrences.clear();
        c.has_occurrences = false;
        break;
      default: break;
    }
  }
  if (message == RPT_SCOPE_APPLY) {
    // Concepts in scope come first, by order; the others compare equal and keep their relative
    // places. A (in, 2), B (out), C (in, 0) become C, A, B. Entries move, so a pointer to a
    // concept taken earlier may now show a different one.
    std::stable_sort(r->concepts.begin(), r->concepts.end(), [](const RptConceptEntry& a, const RptConceptEntry& b) {
      bool ia = a.flags & RPT_C_IN_SCOPE, ib = b.flags & RPT_C_IN_SCOPE;
      if (ia != ib) return ia;
      return ia && a.order < b.order;
    });
  }
}

// Suits messages whose result is held per scope. RPT_SCOPE_APPLY and RPT_SCOPE_BUILD_LISTS write
// fields that the scopes share, so sent this way the last scope would win.
void rpt_scope_send_all(RptParameters* r, uint16_t message) {
  for (uint16_t s = 0; s < RPT_SCOPE_COUNT; ++s) rpt_scope_send(r, s, message);
}
