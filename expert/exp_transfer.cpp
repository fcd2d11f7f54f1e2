// The transfer of an attribute and the link between its former owner and
// its receiver.

#include "expert/exp_transfer.h"

#include "expert/exp.h"
#include "expert/exp_fields.h"
#include "expert/exp_index.h"
#include "expert/exp_merge.h"
#include "expert/exp_names.h"
#include "expert/exp_relations.h"
#include "expert/exp_str.h"
#include "foundation/coll.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"

namespace {

const ExpSchema& S() { return exp_schema; }

// Raises instead of answering null, so callers can use the result unchecked.
const MetaAttributeRecord* attr(const MetaClassRecord* c, const char* name) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(c, name);
  if (!a) err_raise(BD_ERR_INVALID);
  return a;
}

// Identity of objects, by key handle; same_name below compares only what the user reads, so two
// different objects may pass it.
bool same(const BdValue* a, const BdValue* b) { return bd_key_handle(a) == bd_key_handle(b); }
bool same_name(const std::string& a, const std::string& b) {
  return coll_compare(a.c_str(), b.c_str(), COLL_TO_UPPER | COLL_UNACCENT, 0) == 0;
}

// An identifying arc is written as 1,1 together with its flag, whatever connectivities it had
// before.
void make_identifying(const BdValue* arc) {
  exp_write_bool(arc, S().arc.code_ident, 1);
  exp_write_text(arc, S().arc.conn_min, "1");
  exp_write_text(arc, S().arc.conn_max, "1");
}

// An arc leads to the entity's role part, not to the entity itself, hence the extra step to the
// object that carries the name. A dead end gives an empty text.
std::string entity_name_at(const BdValue* arc) {
  BdObjectKey part = exp_link(arc, S().arc.le_entite);
  BdObjectKey ea = exp_ent_ass_of_role(&part);
  return exp_live(&ea) ? exp_text(&ea, S().ea.nom) : std::string();
}

// The link to make once the attribute has moved.
struct Link {
  BdObjectKey x, y;          // the receiver and the former owner (ent_ass)
  std::string x_name, y_name;
  std::string role;          // empty when none
  uint16_t role_computed, identifier, identifier_word, keep_link;
  std::string minimum, maximum;
};

// A relationship of dimension 2 joining X and Y with Y's maximum, taken by the rules; its arcs.
struct Taken {
  BdObjectKey r{}, x_arc{}, y_arc{};
  bool found = false;
};

// The relationships that may join X and Y, in the model's order: those at
// the arcs of every entity named as X, through the model's name index;
// without one, every entity and relationship of the model.
std::vector<BdObjectKey> relationships_at(const BdValue* model, const std::string& x_name) {
  std::vector<BdObjectKey> out;
  // Several objects may answer to X's name; relationships and those without a live role part have
  // no entity arcs to follow.
  for (const BdObjectKey& e : exp_find_all_named(model, S().rq.les_ent_ass, S().ea.nom, x_name)) {
    BdObjectKey part = exp_link(&e, S().ea.le_role);
    if (exp_is_relationship(&e) || !exp_live(&part)) continue;
    for (const BdObjectKey& a : exp_related(&part, S().ent.les_arc)) {
      BdObjectKey r = exp_link(&a, S().arc.le_association);
      BdObjectKey ea = exp_ent_ass_of_role(&r);
      if (exp_live(&ea)) out.push_back(ea);
    }
  }
  // When the index cannot put the result in order, the whole model list is answered, entities
  // included. find_link therefore tests every candidate again.
  if (exp_index_in_order(model, S().rq.les_ent_ass, S().ea.nom, &out)) return out;
  return exp_related(model, S().rq.les_ent_ass);
}

// Answers the first candidate that passes, so the order of relationships_at decides between
// several. The minimum is not compared: for a maximum of "N", arcs 0,N and 1,N on Y's side both
// fit, and link_after_transfer raises the minimum afterwards.
Taken find_link(const BdValue* model, const Link& l) {
  Taken t;
  for (const BdObjectKey& ea : relationships_at(model, l.x_name)) {
    if (!exp_is_relationship(&ea) || exp_number(&ea, S().ea.dimension) != 2) continue;
    BdObjectKey role = exp_link(&ea, S().ea.le_role);
    std::vector<BdObjectKey> arcs = exp_related(&role, S().ass.les_arc);
    // The arcs are counted as well as the stored dimension, because both are indexed below.
    if (arcs.size() != 2) continue;
    BdObjectKey e0 = exp_link(&arcs[0], S().arc.le_entite), e1 = exp_link(&arcs[1], S().arc.le_entite);
    // A relationship from an entity to itself cannot join X and Y.
    if (same(&e0, &e1)) continue;
    std::string n0 = entity_name_at(&arcs[0]), n1 = entity_name_at(&arcs[1]);
    // Index of Y's arc; X's is then 1 - y_side. If the arcs lead to Y and X in that order, y_side
    // is 0 and X's arc is arcs[1].
    size_t y_side;
    if (same_name(n0, l.x_name) && same_name(n1, l.y_name)) y_side = 1;
    else if (same_name(n1, l.x_name) && same_name(n0, l.y_name)) y_side = 0;
    else continue;
    if (exp_text(&arcs[y_side], S().arc.conn_max) != l.maximum) continue;
    // A computed name may be replaced later, so such a relationship is always acceptable. One with
    // a given name must match the role, or the role must already name a link between the two.
    bool taken = exp_bool(&ea, S().ea.nom_calcule) || (!l.role.empty() && same_name(exp_text(&ea, S().ea.nom), l.role)) ||
                 (!l.role.empty() && exp_has_named_link(model, l.role, l.x_name, l.y_name));
    if (!taken) continue;
    return {ea, arcs[1 - y_side], arcs[y_side], true};
  }
  return t;
}

// Clearing the computed flag makes the role a given name. With no role, both the name and the flag
// stay as they are.
void name_after_role(const BdValue* model, const BdValue* r, const std::string& role) {
  if (role.empty()) return;
  exp_write_text(r, S().ea.nom, exp_unique_ent_ass_name(model, role).c_str());
  exp_write_bool(r, S().ea.nom_calcule, 0);
}

void new_link(const BdValue* model, const Link& l, bool default_name) {
  std::optional<std::string> name;
  if (!default_name && !l.role.empty()) name = l.role;
  BdObjectKey n = exp_create_relationship(model, name);
  BdObjectKey n_part = exp_link(&n, S().ea.le_role);
  BdObjectKey x_part = exp_link(&l.x, S().ea.le_role), y_part = exp_link(&l.y, S().ea.le_role);
  // Read before any arc is made, since an arc on X would count in its dimension. An X without arcs
  // that receives an identifier gets 0,1; otherwise no connectivities are passed for its side.
  bool optional_x = l.identifier && exp_number(&l.x, S().ea.dimension) == 0;
  if (optional_x) exp_create_arc(model, &x_part, &n_part, "0", "1", 0, 0);
  else exp_create_arc(model, &x_part, &n_part, nullptr, nullptr, 0, 1);
  exp_create_arc(model, &y_part, &n_part, l.minimum.c_str(), l.maximum.c_str(), l.identifier, 0);
}

// Reuses a link if find_link has one, tightening its connectivities and then settling its name;
// otherwise makes a new one. Each group of writes has its own transaction, and the counters of X
// and Y are read between them.
void link_after_transfer(const BdValue* model, const Link& l) {
  Taken t = find_link(model, l);
  if (t.found) {
    bd_trans_begin();
    // The minimum is only ever raised: a mandatory attribute turns 0 into 1, but an optional one
    // leaves an existing 1 alone.
    if (l.minimum == "1" && exp_text(&t.y_arc, S().arc.conn_min) == "0") exp_write_text(&t.y_arc, S().arc.conn_min, "1");
    if (l.identifier && !exp_bool(&t.y_arc, S().arc.code_ident)) make_identifying(&t.y_arc);
    bd_trans_end();
    if (l.identifier && exp_number(&l.y, S().ea.nb_ident) == 2) {
      bd_trans_begin();
      // Y has two identifiers here. If it has exactly two arcs and both are 1,1, the other arc
      // becomes identifying too; in any other case X's maximum is brought down to 1.
      if (exp_number(&l.y, S().ea.dimension) == 2 && exp_number(&l.y, S().ea.nb_arc_uo) == 2) {
        BdObjectKey y_part = exp_link(&l.y, S().ea.le_role);
        for (const BdObjectKey& a : exp_related(&y_part, S().ent.les_arc)) {
          BdObjectKey at = exp_link(&a, S().arc.le_association);
          BdObjectKey r_part = exp_link(&t.r, S().ea.le_role);
          // le_association holds the relationship's role part, so the comparison is with that part
          // and not with t.r. The arc to the reused link is left out.
          if (!same(&at, &r_part)) make_identifying(&a);
        }
      } else {
        exp_write_text(&t.x_arc, S().arc.conn_max, "1");
      }
      bd_trans_end();
    }
    bool named_link = !l.role.empty() && exp_has_named_link(model, l.role, l.x_name, l.y_name);
    // With an identifier word and a given role the reused link is enough: it takes the role's name
    // only if its own was computed and no link bears that name yet, and no second relationship is
    // made.
    if (l.identifier_word && !l.role_computed) {
      if (named_link || !exp_bool(&t.r, S().ea.nom_calcule)) return;
      bd_trans_begin();
      name_after_role(model, &t.r, l.role);
      bd_trans_end();
      return;
    }
    if (l.keep_link || named_link) return;
    if (exp_bool(&t.r, S().ea.nom_calcule)) {
      bd_trans_begin();
      name_after_role(model, &t.r, l.role);
      bd_trans_end();
      return;
    }
    new_link(model, l, false);
    return;
  }
  // X has one identifier and a single arc, which is 1,1: that arc becomes identifying. This comes
  // before new_link, whose arc on X would change the counts tested here.
  if (l.identifier && exp_number(&l.x, S().ea.nb_ident) == 1 && exp_number(&l.x, S().ea.dimension) == 1 &&
      exp_number(&l.x, S().ea.nb_arc_uo) == 1) {
    BdObjectKey x_part = exp_link(&l.x, S().ea.le_role);
    std::vector<BdObjectKey> arcs = exp_related(&x_part, S().ent.les_arc);
    if (!arcs.empty()) {
      bd_trans_begin();
      make_identifying(&arcs[0]);
      bd_trans_end();
    }
  }
  new_link(model, l, l.role_computed);
}

}  // namespace

// Callers must read the attribute's owner and flags beforehand, since both paths change them or
// destroy the attribute. If X's attribute of that name is this very one, nothing is written.
BdObjectKey exp_move_or_merge_attribute(const BdValue* attribute, const BdValue* x, const std::string& name,
                                        uint16_t role_computed, std::vector<BdObjectKey>* list) {
  BdObjectKey result = exp_key_value(attribute);
  BdObjectKey b = exp_find_named(x, S().ea.les_attribut, S().att.nom, name);
  if (exp_live(&b)) {
    if (!same(&b, attribute)) {
      bd_trans_begin();
      exp_merge_notice(attribute, &b, attr(S().c_attribut, "notice"));
      // Flags are only added: one already set on the receiving attribute survives even when the
      // merged one lacks it.
      for (const MetaAttributeRecord* f : {S().att.code_ident, S().att.code_alter1, S().att.code_alter2})
        if (exp_bool(attribute, f)) exp_write_bool(&b, f, 1);
      // Substructures are handed over before the attribute can be destroyed, so they keep a live
      // owner.
      for (const BdObjectKey& sub : exp_related(attribute, attr(S().c_attribut, "les_sous_struct")))
        exp_write_link(&sub, attr(S().c_sous_struct, "le_attribut"), &b);
      // With a list the merged attribute stays alive with its word uses, and its disposal is left
      // to whoever holds the list.
      if (list) {
        list->push_back(exp_key_value(attribute));
      } else {
        // The word uses go first, while the attribute they are reached through still exists.
        for (const BdObjectKey& use : exp_related(attribute, attr(S().c_attribut, "les_mot_attr")))
          bd_op(bd_detruire, &use);
        bd_op(bd_detruire, attribute);
      }
      bd_trans_end();
    }
    result = b;
  } else {
    const MetaAttributeRecord* use_owner = attr(S().c_mot_attr, "le_ent_ass");
    exp_commit_unique(attribute, x, [&] {
      exp_write_link(attribute, S().att.le_ent_ass, x);
      // A repeated attribute becomes single in X; the repetition is carried by the link, whose
      // maximum is then "N".
      exp_write_bool(attribute, S().att.repetitive, 0);
      // Each word use has its own link to the owner, which must follow the attribute.
      for (const BdObjectKey& u : exp_related(attribute, attr(S().c_attribut, "les_mot_attr")))
        exp_write_link(&u, use_owner, x);
      // A computed role keeps the attribute's name and role untouched. Otherwise the stripped name
      // is written, the role name is set to null and the role counts as computed again.
      if (role_computed) return;
      exp_write_text(attribute, S().att.nom, name.c_str());
      BdValueRoom none{};
      none.null = 1;
      bd_op(bd_modifier, attribute, S().att.nom_role, &none);
      exp_write_bool(attribute, S().att.role_calcule, 1);
    });
  }
  return result;
}

void exp_transfer_attribute(const BdValue* model, const BdValue* attribute, const ExpTransfer& t) {
  if (!exp_live(attribute) || bd_obj_class(attribute) != S().c_attribut) return;
  // A computed role is not passed on, so the name is not stripped of it.
  std::optional<std::string> role = t.role_computed ? std::nullopt : t.role;
  std::string name = exp_name_without_role(exp_text(attribute, S().att.nom), role);
  BdObjectKey x = exp_find_ent_ass_by_name(model, t.receiver);
  if (!exp_live(&x)) return;
  // Owner and flags are taken now, because the move rewrites the owner and clears the repetition,
  // and a merge may destroy the attribute.
  BdObjectKey y = exp_link(attribute, S().att.le_ent_ass);
  uint16_t repetitive = exp_bool(attribute, S().att.repetitive), nullable = exp_bool(attribute, S().att.null_poss);
  uint16_t identifier = exp_bool(attribute, S().att.code_ident);
  BdObjectKey result = exp_move_or_merge_attribute(attribute, &x, name, t.role_computed, t.list);
  // The connectivities of Y's arc come from the attribute: nullable and repeated gives 0,N,
  // mandatory and single gives 1,1.
  Link l{x, y, exp_text(&x, S().ea.nom), t.owner, t.role.value_or(""), t.role_computed, identifier,
         exp_identifier_word_in(t.qualifier.c_str()), t.keep_link, nullable ? "0" : "1", repetitive ? "N" : "1"};
  // The trigger is off while the link's connectivities are written. The error is caught so that
  // the former setting returns on failure too, and is then raised again; the caller's result is
  // filled only on success.
  uint16_t was_off = exp_connectivity_trigger_off;
  exp_connectivity_trigger_off = 1;
  ErrCode code = err_catch([&] { link_after_transfer(model, l); });
  exp_connectivity_trigger_off = was_off;
  if (code) err_raise(code);
  if (t.result) *t.result = result;
}
