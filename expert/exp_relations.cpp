// New relationships, unique names and the name questions of the model
// transformations.

#include "expert/exp_relations.h"

#include "expert/exp.h"
#include "expert/exp_fields.h"
#include "expert/exp_names.h"
#include "expert/exp_str.h"
#include "foundation/coll.h"
#include "objectdb/object.h"
#include "objectdb/trans.h"
#include "shell/mdoc_view.h"

namespace {

const ExpSchema& S() { return exp_schema; }

// The two flags fold case and accents on both sides, so "Société" and "SOCIETE" count as one name.
bool same_name(const std::string& a, const std::string& b) {
  return coll_compare(a.c_str(), b.c_str(), COLL_TO_UPPER | COLL_UNACCENT, 0) == 0;
}

// The next "R-" number no ent_ass of the model bears exactly, counting on from *n.
std::string next_default_name(const BdValue* model, uint32_t* n) {
  std::string prefix = exp_default_prefix(1);
  // The hits of the lookup are compared once more with ==, so a name that differs in case, say,
  // does not make a number taken here. exp_unique_ent_ass_name settles such looser clashes
  // afterwards.
  auto taken = [&](const std::string& candidate) {
    for (const BdObjectKey& ea : exp_find_all_named(model, S().rq.les_ent_ass, S().ea.nom, candidate))
      if (exp_text(&ea, S().ea.nom) == candidate) return true;
    return false;
  };
  std::string name;
  // The count is raised before use: from 4, the first candidate ends in 5. *n is left at the
  // number chosen, so a second call with the same counter goes on after it instead of trying it
  // again.
  do name = prefix + std::to_string(++*n);
  while (taken(name));
  return name;
}

uint32_t relationship_count(const BdValue* model) { return exp_count(model, S().rq.les_association); }

// The entity parts at the arcs of a relationship's ent_ass.
std::vector<BdObjectKey> participants(const BdValue* relationship) {
  // One entry per arc, so an entity joined by two arcs stands here twice. The entries are entity
  // parts, not ent_ass keys, and the list is empty when the relationship has no live role.
  std::vector<BdObjectKey> out;
  BdObjectKey role = exp_link(relationship, S().ea.le_role);
  if (!exp_live(&role)) return out;
  for (const BdObjectKey& arc : exp_related(&role, S().ass.les_arc)) out.push_back(exp_link(&arc, S().arc.le_entite));
  return out;
}

std::string entity_name(const BdValue* entity_part) {
  BdObjectKey ea = exp_ent_ass_of_role(entity_part);
  return exp_live(&ea) ? exp_text(&ea, S().ea.nom) : std::string();
}

}  // namespace

// Names and new relationships.

std::string exp_unique_ent_ass_name(const BdValue* model, const std::string& name) {
  std::string current = name;
  std::optional<uint32_t> n;
  // Each turn tests one candidate and returns the first that finds no live namesake. The suffix is
  // put on the original name, not on the last candidate: "Order" becomes "Order.1", then
  // "Order.2", never "Order.1.2".
  for (uint32_t k = 1;; ) {
    BdObjectKey namesake = exp_find_ent_ass_by_name(model, current);
    if (!exp_live(&namesake)) return current;
    if (exp_is_relationship(&namesake) && exp_bool(&namesake, S().ea.nom_calcule)) {
      // The relationships are counted once, at the first clash with a computed name; later turns
      // count on from there, so a rejected number does not come back.
      if (!n) n = relationship_count(model);
      current = next_default_name(model, &*n);
    } else {
      current = name + "." + std::to_string(k++);
    }
  }
}

BdObjectKey exp_create_relationship(const BdValue* model, const std::optional<std::string>& name) {
  BdObjectKey m = exp_key_value(model);
  MdocView* view = mdoc_view_of_object(&m);
  BdObjectKey ea{};
  // The error is caught so that the view is released on the failing path too; it is raised again
  // after that.
  ErrCode code = err_catch([&] {
    std::string chosen;
    if (name) {
      chosen = *name;
    } else {
      uint32_t n = relationship_count(model);
      chosen = next_default_name(model, &n);
    }
    // A default name goes through this as well, because next_default_name rules out exact matches
    // only.
    chosen = exp_unique_ent_ass_name(model, chosen);
    bd_trans_begin();
    BdValueRoom nom = exp_text_value(S().ea.nom, chosen.c_str());
    BdValueRoom computed = exp_bool_value(!name);
    BdValueRoom none = exp_number_value(S().ea.nb_ident, 0);
    BdValueRoom kind = exp_number_value(S().ea.type_role, S().c_association->code());
    // The ent_ass is inserted first, since the association inserted next needs its key for
    // le_ent_ass.
    ea = exp_insert_object(S().c_ent_ass, {{S().ea.nom, &nom},
                                           {S().ea.le_repres_quills, &m},
                                           {S().ea.nom_calcule, &computed},
                                           {S().ea.nb_ident, &none},
                                           {S().ea.type_role, &kind}});
    exp_insert_object(S().c_association, {{S().ass.le_repres_quills, &m}, {S().ass.le_ent_ass, &ea}});
    bd_trans_end();
  });
  mdoc_view_release(view);
  if (code) err_raise(code);
  return ea;
}

// Role names and named links.

std::string exp_name_without_role(const std::string& name, const std::optional<std::string>& role) {
  if (!role || role->empty()) return name;
  uint16_t at = exp_str_find(*role, name);
  // The 3 stands for two parentheses and a blank. The size test keeps the unsigned subtraction
  // below from wrapping on a short name.
  if (at == EXP_NOT_FOUND || name.size() < role->size() + 3) return name;
  uint32_t keep = static_cast<uint32_t>(name.size() - role->size() - 3);
  // Position 1 means the role follows an opening parenthesis. For the role "Customer", 8
  // characters, both "(Customer) Number" and "Number (Customer)" have 17, so keep is 17 - 8 - 3 =
  // 6, and "Number" is taken from the right or from the left.
  return at == 1 ? exp_str_right(name, keep) : exp_str_left(name, keep);
}

uint16_t exp_relationships_named(const BdValue* model, const std::string& name, const BdValue* entity,
                                 std::vector<BdObjectKey>* list) {
  uint16_t any = 0;
  std::string wanted = exp_str_upper_copy(name);
  // Whether the entity is at one: its own arcs reach every such relationship.
  if (entity && !list) {
    for (const BdObjectKey& arc : exp_related(entity, S().ent.les_arc)) {
      BdObjectKey part = exp_link(&arc, S().arc.le_association);
      BdObjectKey ea = exp_ent_ass_of_role(&part);
      if (!exp_live(&ea) || !exp_is_relationship(&ea)) continue;
      std::string own = exp_str_upper_copy(exp_text(&ea, S().ea.nom));
      if (own.size() >= wanted.size() && own.compare(0, wanted.size(), wanted) == 0) return 1;
    }
    return 0;
  }
  for (const BdObjectKey& ea : exp_related(model, S().rq.les_ent_ass)) {
    if (!exp_is_relationship(&ea)) continue;
    std::string own = exp_str_upper_copy(exp_text(&ea, S().ea.nom));
    if (own.size() < wanted.size() || own.compare(0, wanted.size(), wanted) != 0) continue;
    bool joined = !entity;
    // Handles are compared with those of entity parts, so the caller must pass the entity's part,
    // not its ent_ass.
    if (entity)
      for (const BdObjectKey& p : participants(&ea)) joined = joined || bd_key_handle(&p) == bd_key_handle(entity);
    if (!joined) continue;
    any = 1;
    if (list) list->push_back(ea);
  }
  return any;
}

uint16_t exp_has_named_link(const BdValue* model, const std::string& name, const std::string& first,
                            const std::string& second) {
  std::vector<BdObjectKey> named;
  // The prefix search only supplies names; each one is then looked up again in full, and the hits
  // are filtered by exact name and dimension.
  exp_relationships_named(model, name, nullptr, &named);
  for (const BdObjectKey& r : named) {
    std::string exact = exp_text(&r, S().ea.nom);
    for (const BdObjectKey& ea : exp_find_all_named(model, S().rq.les_ent_ass, S().ea.nom, exact)) {
      if (!exp_is_relationship(&ea) || exp_text(&ea, S().ea.nom) != exact || exp_number(&ea, S().ea.dimension) != 2)
        continue;
      // The two names are looked for independently, so they may stand at the arcs in either order.
      bool has_first = false, has_second = false;
      for (const BdObjectKey& p : participants(&ea)) {
        std::string at = entity_name(&p);
        has_first = has_first || same_name(at, first);
        has_second = has_second || same_name(at, second);
      }
      if (has_first && has_second) return 1;
    }
  }
  return 0;
}
