// Treat Virtual Entities, Transform Entities to Relationships, Merge
// Entities, Normalize Relationships and the Cleanup query.

#include "expert/exp_reshape.h"

#include <algorithm>
#include <string>

#include "diagram/diag_select.h"
#include "expert/exp.h"
#include "expert/exp_fields.h"
#include "expert/exp_find.h"
#include "expert/exp_merge.h"
#include "expert/exp_relations.h"
#include "expert/exp_str.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"

void (*exp_entity_to_relationship)(const BdValue* entity_part, const BdValue* ent_ass) = nullptr;

namespace {

const ExpSchema& S() { return exp_schema; }
bool english() { return exp_language == EXP_LANGUAGE_ENGLISH; }
// Keys are compared by handle, so two copies of a key to one object count as the same.
bool same(const BdValue* a, const BdValue* b) { return bd_key_handle(a) == bd_key_handle(b); }

uint32_t num(const BdValue* ea, const MetaAttributeRecord* a) { return exp_number(ea, a); }

std::vector<BdObjectKey> arcs_of(const BdValue* ea) {
  BdObjectKey role = exp_link(ea, S().ea.le_role);
  if (!exp_live(&role)) return {};
  // exp_role_arcs picks the arc attribute that fits the role, which lets this serve entities and
  // relationships alike.
  return exp_related(&role, exp_role_arcs(&role));
}

bool connectivity(const BdValue* arc, const char* low, const char* high) {
  return exp_text(arc, S().arc.conn_min) == low && exp_text(arc, S().arc.conn_max) == high;
}
bool mandatory_single(const BdValue* arc) { return connectivity(arc, "1", "1"); }

// The ent_ass at either end of an arc.
BdObjectKey relationship_of(const BdValue* arc) {
  BdObjectKey part = exp_link(arc, S().arc.le_association);
  return exp_ent_ass_of_role(&part);
}
BdObjectKey entity_of(const BdValue* arc) {
  BdObjectKey part = exp_link(arc, S().arc.le_entite);
  return exp_ent_ass_of_role(&part);
}

// A merged object stays live until its step ends, so exp_live alone would let a scan pick it up
// again.
bool usable(const BdValue* ea) { return exp_live(ea) && !exp_bool(ea, S().ea.est_detruit); }

// The result is a copy taken before the caller changes the model. Its keys may be dead or marked
// by the time the loop reaches them, which is why the steps test them again.
std::vector<BdObjectKey> entities(const BdValue* model) {
  std::vector<BdObjectKey> out;
  for (const BdObjectKey& ea : exp_related(model, S().rq.les_ent_ass))
    if (!exp_is_relationship(&ea)) out.push_back(ea);
  return out;
}

// A relationship with a computed name has arcs to both entities.
bool computed_link(const BdValue* e, const BdValue* p) {
  for (const BdObjectKey& a : arcs_of(e)) {
    BdObjectKey r = relationship_of(&a);
    if (!exp_live(&r) || !exp_bool(&r, S().ea.nom_calcule)) continue;
    for (const BdObjectKey& b : arcs_of(&r)) {
      BdObjectKey other = entity_of(&b);
      // The arc the relationship was reached by is left out, so E's own end does not count as the
      // link to P.
      if (!same(&b, &a) && same(&other, p)) return true;
    }
  }
  return false;
}

// The merged entity and its name word go at the end of the step.
void mark_merged(const BdValue* ea, std::vector<BdObjectKey>* list) {
  BdObjectKey word = exp_link(ea, S().ea.le_mot);
  if (exp_live(&word)) list->push_back(word);
  list->push_back(exp_key_value(ea));
  bd_trans_begin();
  exp_write_bool(ea, S().ea.est_detruit, 1);
  bd_trans_end();
}

// Merges E into P (R designated or not); marks E when it merged.
void merge_into(const BdValue* model, const BdValue* e, const BdValue* p, const BdValue* r, bool designated,
                std::vector<BdObjectKey>* list) {
  // exp_merge_entities can decline, and then E must stay unmarked, or it would be deleted at the
  // end of the step without having been merged. The simple merge gives no answer to test, so E is
  // marked after it in any case.
  if (designated) {
    if (exp_merge_entities(model, e, p, r)) mark_merged(e, list);
    return;
  }
  exp_merge_entities_simple(model, e, p);
  mark_merged(e, list);
}

// The symbols of an entity part (any number) or of a relationship part (one at most).
std::vector<BdObjectKey> role_symbols(const BdValue* role) {
  if (bd_obj_class(role) == S().c_entite) return exp_related(role, exp_attr(S().c_entite, "les_rg_entite"));
  std::vector<BdObjectKey> one;
  BdObjectKey drawn = exp_link(role, exp_attr(S().c_association, "le_rg_asso"));
  if (exp_live(&drawn)) one.push_back(drawn);
  return one;
}

}  // namespace

// Deleting.

void exp_delete_symbol(const BdValue* symbol) {
  // Callers pass what exp_link gave them without a test, so an arc or role that is not drawn ends
  // here.
  if (!exp_live(symbol)) return;
  BdObjectKey rep = exp_link(symbol, exp_attr(bd_obj_class(symbol), "le_rep_graphique"));
  if (exp_live(&rep)) diag_delete_representation(rep, bd_key_handle(symbol));
  else bd_op(bd_detruire, symbol);
}

void exp_delete_ent_ass(const BdValue* ent_ass) {
  // What a merge left here is already merged into a same-named attribute
  // of the target: it goes with its owner, never stays without one.
  const MetaAttributeRecord* uses = exp_attr(S().c_attribut, "les_mot_attr");
  for (const BdObjectKey& a : exp_related(ent_ass, S().ea.les_attribut)) {
    if (!exp_live(&a)) continue;
    // The uses are deleted ahead of the attribute, while they can still be reached through it.
    for (const BdObjectKey& use : exp_related(&a, uses))
      if (exp_live(&use)) bd_op(bd_detruire, &use);
    bd_op(bd_detruire, &a);
  }
  BdObjectKey role = exp_link(ent_ass, S().ea.le_role);
  if (exp_live(&role)) {
    for (const BdObjectKey& a : exp_related(&role, exp_role_arcs(&role))) {
      if (!exp_live(&a)) continue;
      // The symbol is read from the arc, so it has to be fetched and deleted before the arc goes.
      BdObjectKey drawn = exp_link(&a, exp_attr(S().c_arc, "le_rg_arc"));
      exp_delete_symbol(&drawn);
      bd_op(bd_detruire, &a);
    }
    for (const BdObjectKey& drawn : role_symbols(&role)) exp_delete_symbol(&drawn);
    // The role is tested again because the deletes above may have taken it with them; the same
    // holds for the ent_ass below.
    if (exp_live(&role)) bd_op(bd_detruire, &role);
  }
  if (exp_live(ent_ass)) bd_op(bd_detruire, ent_ass);
}

void exp_delete_listed(const std::vector<BdObjectKey>& list) {
  if (list.empty()) return;
  bd_trans_begin();
  for (const BdObjectKey& o : list) {
    // A key that is listed twice, or whose object went with an earlier one, is skipped here.
    if (!exp_live(&o)) continue;
    // An ent_ass needs the full delete of its attributes, arcs and symbols; other objects, such as
    // name words, are destroyed directly.
    if (bd_obj_class(&o) == S().c_ent_ass) exp_delete_ent_ass(&o);
    else bd_op(bd_detruire, &o);
  }
  bd_trans_end();
}

void exp_cleanup_query(const BdValue* model) {
  bd_trans_begin();
  for (const BdObjectKey& ea : exp_related(model, S().rq.les_ent_ass))
    if (exp_live(&ea) && exp_is_relationship(&ea) && num(&ea, S().ea.dimension) <= 1) exp_delete_ent_ass(&ea);
  bd_trans_end();
}

// Partners.

uint16_t exp_find_partner(const BdValue* e, BdObjectKey* p, BdObjectKey* r, uint16_t mode) {
  std::string e_name = exp_text(e, S().ea.nom);
  uint16_t best_at = EXP_NOT_FOUND;
  bool found = false;
  for (const BdObjectKey& a : arcs_of(e)) {
    if (!mandatory_single(&a)) continue;
    BdObjectKey rel = relationship_of(&a);
    if (!exp_live(&rel)) continue;
    for (const BdObjectKey& y : arcs_of(&rel)) {
      if (same(&y, &a)) continue;
      BdObjectKey partner = entity_of(&y);
      if (!usable(&partner)) continue;
      if (mode == 1) {
        uint16_t at = exp_str_find(exp_text(&partner, S().ea.nom), e_name);
        if (at == EXP_NOT_FOUND) continue;
        // Mode 1 looks at all partners and keeps the best position. For "CUSTOMER ORDER" with the
        // partners "CUSTOMER" (at 0) and "ORDER" (at 9), English takes "ORDER", the rightmost, and
        // other languages take "CUSTOMER", the leftmost. On equal positions English keeps the
        // later partner, the others the earlier.
        bool better = !found || (english() ? at >= best_at : at < best_at);
        if (!better) continue;
        best_at = at;
      } else if (mode == 2 && !mandatory_single(&y)) {
        continue;
      } else if (mode == 3 && !connectivity(&y, "0", "1")) {
        continue;
      }
      *p = partner;
      *r = rel;
      found = true;
      // Outside mode 1 the first partner that passes is final, so the order of the arcs decides.
      if (mode != 1) return 1;
    }
  }
  return found;
}

// Treat Virtual Entities.

uint16_t exp_treat_virtual_entities_step(pl::HWND progress, const BdValue* model) {
  bd_trans_begin();
  for (const BdObjectKey& ea : entities(model)) {
    BdObjectKey w = exp_link(&ea, S().ea.le_mot);
    if (!exp_live(&w) || exp_bool(&w, S().mot.dev_entite) || !exp_bool(&w, S().mot.lie_ent_ass)) continue;
    if (num(&ea, S().ea.nb_attr) == 0 && num(&ea, S().ea.nb_arc_uo) == 0) exp_delete_ent_ass(&ea);
  }
  bd_trans_end();
  // The deletes above can leave relationships with too few arcs; they go before partners are
  // looked for.
  exp_cleanup_query(model);
  std::vector<BdObjectKey> list;
  for (const BdObjectKey& e : entities(model)) {
    if (!usable(&e)) continue;
    BdObjectKey w = exp_link(&e, S().ea.le_mot);
    if (!exp_live(&w) || exp_bool(&w, S().mot.dev_entite) || exp_bool(&w, S().mot.dem_entite)) continue;
    // A stop leaves the loop but not the function: entities already marked must still be deleted
    // below.
    if (exp_step_pump(progress)) break;
    uint32_t d = num(&e, S().ea.dimension), u = num(&e, S().ea.nb_arc_uo), ai = num(&e, S().ea.nb_attr_ident),
             i = num(&e, S().ea.nb_ident);
    // An entity with, say, d = u = i = 3 and ai = 0 merely joins others. It is not merged, because
    // it meets the test by which exp_transform_entities_step turns it into a relationship.
    if (u == d && ai == 0 && d >= 2 && i == d) continue;
    BdObjectKey p{}, r{};
    // The rules run from the surest partner to the loosest. With u = 1 the first partner will do;
    // then comes a partner single on both sides; only entities with more such arcs are matched by
    // name. With u = 2 and d = 2 an entity that found no partner so far is left alone.
    if (u == 1 && exp_find_partner(&e, &p, &r, 0)) {
      merge_into(model, &e, &p, &r, computed_link(&e, &p), &list);
    } else if (exp_find_partner(&e, &p, &r, 2)) {
      merge_into(model, &e, &p, &r, true, &list);
    } else if (u > 1 && !(u == 2 && d == 2)) {
      if (exp_find_partner(&e, &p, &r, 1)) {
        // Position 0 means E's name begins with P's, as "ORDER LINE" does with "ORDER". In English
        // a computed link then no longer designates the relationship by itself; d >= 2 still does.
        bool at_start = exp_str_find(exp_text(&p, S().ea.nom), exp_text(&e, S().ea.nom)) == 0;
        bool designated = !english() || (!at_start && computed_link(&e, &p)) || d >= 2;
        merge_into(model, &e, &p, &r, designated, &list);
      } else if (u != d && (exp_find_partner(&e, &p, &r, 3) || exp_find_partner(&e, &p, &r, 0))) {
        merge_into(model, &e, &p, &r, computed_link(&e, &p) || d >= 2, &list);
      }
    }
  }
  exp_delete_listed(list);
  return exp_stop_requested;
}

// Transform Entities to Relationships.

uint16_t exp_transform_entities_step(pl::HWND progress, const BdValue* model) {
  for (const BdObjectKey& e : entities(model)) {
    if (!exp_live(&e)) continue;
    uint32_t d = num(&e, S().ea.dimension), u = num(&e, S().ea.nb_arc_uo), ai = num(&e, S().ea.nb_attr_ident),
             i = num(&e, S().ea.nb_ident), a = num(&e, S().ea.nb_attr);
    if (d != u || ai != 0 || d < 2) continue;
    // With d = 2 it is enough that a is at most 1 or that i is not 0. From d = 3 on only i == d
    // qualifies: d = 3 with i = 2 stays an entity.
    if (((a <= 1 && d == 2) || (i != 0 && d == 2) || i == d) && exp_entity_to_relationship) {
      BdObjectKey part = exp_link(&e, S().ea.le_role);
      // Each conversion has its own transaction, and the stop is asked for only after it has
      // ended, so no entity is left half converted.
      bd_trans_begin();
      exp_entity_to_relationship(&part, &e);
      bd_trans_end();
    }
    if (exp_step_pump(progress)) break;
  }
  return exp_stop_requested;
}

// Merge Entities.

namespace {

// One candidate row: E1's mandatory single arc to R, whose other arc is
// mandatory single to E2.
struct MergeRow {
  BdObjectKey r, a1, a2, e2;
};

std::vector<MergeRow> rows_of(const BdValue* e1) {
  std::vector<MergeRow> out;
  for (const BdObjectKey& a1 : arcs_of(e1)) {
    if (!mandatory_single(&a1)) continue;
    BdObjectKey r = relationship_of(&a1);
    // Only relationships of dimension 2 qualify; those with more participants are the business of
    // exp_normalize_relationships_step.
    if (!exp_live(&r) || num(&r, S().ea.dimension) != 2) continue;
    for (const BdObjectKey& a2 : arcs_of(&r)) {
      if (same(&a2, &a1) || !mandatory_single(&a2)) continue;
      out.push_back({r, a1, a2, entity_of(&a2)});
    }
  }
  return out;
}

}  // namespace

uint16_t exp_merge_entities_step(pl::HWND progress, const BdValue* model) {
  std::vector<BdObjectKey> order = entities(model);
  // Entities with the fewest arcs come first and are tried as E1 before the better connected ones.
  // The sort is stable, so equal dimensions keep the order of the model.
  std::stable_sort(order.begin(), order.end(), [](const BdObjectKey& a, const BdObjectKey& b) {
    return num(&a, S().ea.dimension) < num(&b, S().ea.dimension);
  });
  std::vector<BdObjectKey> list;
  bool stopped = false;
  for (const BdObjectKey& e1 : order) {
    for (const MergeRow& row : rows_of(&e1)) {
      if (!usable(&e1)) break;  // merged away by an earlier row
      // The rows were collected before any merge of this entity, so an earlier row may have used
      // up E2 or either arc.
      if (!usable(&row.e2) || !exp_live(&row.a1) || !exp_live(&row.a2)) continue;
      // The first argument is merged into the second and marked, so the order of the arguments
      // decides which entity survives.
      auto merge = [&](const BdValue* s, const BdValue* t) {
        if (exp_merge_entities(model, s, t, &row.r)) mark_merged(s, &list);
      };
      std::string n1 = exp_text(&e1, S().ea.nom), n2 = exp_text(&row.e2, S().ea.nom);
      // The entity whose arc has code_ident set is merged into the other. When both arcs have it,
      // E2 goes into E1, since a2 is tested first.
      if (exp_bool(&row.a1, S().arc.code_ident) || exp_bool(&row.a2, S().arc.code_ident)) {
        if (exp_bool(&row.a2, S().arc.code_ident)) merge(&row.e2, &e1);
        else merge(&e1, &row.e2);
      } else if (exp_str_find(n1, n2) != EXP_NOT_FOUND) {
        // The entity with the longer name goes into the one whose name it contains: "CLIENT FILE"
        // into "CLIENT". Equal names end here too, with E1 surviving.
        merge(&row.e2, &e1);
      } else if (exp_str_find(n2, n1) != EXP_NOT_FOUND) {
        merge(&e1, &row.e2);
      } else if (num(&e1, S().ea.dimension) == 1) {
        // Without a hint from identifiers or names, E1 is merged only if this relationship is its
        // sole one; otherwise the pair stays as it is.
        merge(&e1, &row.e2);
      }
      if (exp_step_pump(progress)) {
        stopped = true;
        break;
      }
    }
    if (stopped) break;
  }
  exp_delete_listed(list);
  return exp_stop_requested;
}

// Normalize Relationships.

uint16_t exp_normalize_relationships_step(const BdValue* model) {
  const MetaAttributeRecord* notice = bd_class_attr_by_name(S().c_ent_ass, "notice");
  std::vector<BdObjectKey> list;
  for (const BdObjectKey& r : exp_related(model, S().rq.les_ent_ass)) {
    if (!usable(&r) || !exp_is_relationship(&r) || num(&r, S().ea.dimension) <= 2) continue;
    for (const BdObjectKey& a : arcs_of(&r)) {
      if (!mandatory_single(&a)) continue;
      BdObjectKey p_part = exp_link(&a, S().arc.le_entite);
      BdObjectKey c = exp_ent_ass_of_role(&p_part);
      if (!exp_live(&c)) continue;
      // What R holds is handed to C before R is marked, because exp_delete_ent_ass destroys the
      // attributes still attached to it.
      exp_move_attributes(&r, &c);
      bd_trans_begin();
      exp_merge_notice(&r, &c, notice);
      bd_trans_end();
      exp_reattach_structures(&r, &c);
      std::string name = exp_text(&r, S().ea.nom);
      // arcs_of returns a copy, so arcs can be moved off R while the loop runs over them.
      for (const BdObjectKey& b : arcs_of(&r)) {
        if (same(&b, &a)) continue;
        // R still bears its name here, so the new relationships get numbered ones: a "SUPPLY" of
        // three participants, its name not computed, gives "SUPPLY.1" and "SUPPLY.2".
        BdObjectKey n = exp_create_relationship(model, name);
        BdObjectKey n_part = exp_link(&n, S().ea.le_role);
        bd_trans_begin();
        // The arc itself is moved to the new relationship instead of being created anew, so it
        // keeps its connectivity and identifier flags. C gets a new arc in each relationship.
        exp_write_link(&b, S().arc.le_association, &n_part);
        BdObjectKey joined = exp_create_arc(model, &p_part, &n_part, nullptr, nullptr,
                                            exp_bool(&a, S().arc.code_ident), 1);
        // exp_create_arc is given code_ident only; the two alternate flags are carried over here,
        // or C's arcs would lose them.
        for (const MetaAttributeRecord* alt : {S().arc.code_alter1, S().arc.code_alter2})
          if (exp_bool(&a, alt)) exp_write_bool(&joined, alt, 1);
        bd_trans_end();
      }
      mark_merged(&r, &list);
      break;  // every other arc has left R
    }
  }
  exp_delete_listed(list);
  return exp_stop_requested;
}
