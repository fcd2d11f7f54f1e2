// Find Entities, Find Relationships and the pass over role-qualified
// attributes.

#include "expert/exp_find.h"

#include <algorithm>

#include "expert/exp.h"
#include "expert/exp_merge.h"
#include "expert/exp_names.h"
#include "expert/exp_relations.h"
#include "expert/exp_str.h"
#include "expert/exp_transfer.h"
#include "expert/exp_words.h"
#include "expert/exp_fields.h"
#include "foundation/coll.h"
#include "objectdb/integrity.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "shell/shell_hooks.h"
#include "windowing/win.h"

namespace {

const ExpSchema& S() { return exp_schema; }
bool english() { return exp_language == EXP_LANGUAGE_ENGLISH; }

// Raises BD_ERR_INVALID when the class has no attribute of that name, so callers use the result
// without a null check.
const MetaAttributeRecord* attr(const MetaClassRecord* c, const char* name) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(c, name);
  if (!a) err_raise(BD_ERR_INVALID);
  return a;
}

// Texts compared without regard to case or accents.
int16_t compare(const std::string& a, const std::string& b) {
  return coll_compare(a.c_str(), b.c_str(), COLL_TO_UPPER | COLL_UNACCENT, 0);
}

BdObjectKey null_key() {
  BdObjectKey k{};
  bd_key_set(&k, 0);
  return k;
}

// Find Entities: records in the order of its walk.
bool entity_order(const ExpWordOccurrence& a, const ExpWordOccurrence& b) {
  // Higher nb_mot comes first, then owner and phrase, all descending. Records that share the three
  // end up side by side, which exp_find_entities_step needs because it compares a record with its
  // predecessor and looks no further back.
  if (a.nb_mot != b.nb_mot) return a.nb_mot > b.nb_mot;
  if (int16_t c = compare(a.owner, b.owner)) return c > 0;
  if (int16_t c = compare(a.phrase, b.phrase)) return c > 0;
  const std::string& x = english() ? a.prefixe : a.suffixe;
  const std::string& y = english() ? b.prefixe : b.suffixe;
  return compare(x, y) > 0;
}

// Find Relationships: by phrase, then role name.
bool relationship_order(const ExpWordOccurrence& a, const ExpWordOccurrence& b) {
  // Ascending, by the same compare as the lower_bound in exp_find_relationships_step; the binary
  // search is valid only while both use one order.
  if (int16_t c = compare(a.phrase, b.phrase)) return c < 0;
  return compare(a.role, b.role) < 0;
}

// The walk's view of one considered record.
struct Seen {
  std::string phrase, prefixe, owner;
  // Index into the step's done vector.
  uint32_t number = 0;
};

}  // namespace

// Shared by the steps.

uint16_t exp_step_pump(pl::HWND progress) {
  // The flag is read after the pump, so a stop requested by a message handled here is answered at
  // once.
  if (progress && win_exists(progress)) win_pump_messages(progress);
  return exp_stop_requested;
}

void exp_delete_attribute(const BdValue* attribute) {
  // The uses are reached through the attribute's own relation, so they are destroyed while the
  // attribute still exists.
  for (const BdObjectKey& use : exp_related(attribute, attr(S().c_attribut, "les_mot_attr")))
    bd_op(bd_detruire, &use);
  bd_op(bd_detruire, attribute);
}

// The table.

std::vector<ExpWordOccurrence> exp_collect_word_occurrences(const BdValue* model, uint32_t* attribute_count) {
  const MetaAttributeRecord* uses = attr(S().c_attribut, "les_mot_attr");
  std::vector<ExpWordOccurrence> table;
  uint32_t number = 0;
  for (const BdObjectKey& a : exp_related(model, attr(S().c_repres_quills, "les_attribut"))) {
    BdObjectKey owner = exp_link(&a, S().att.le_ent_ass);
    // An attribute without a live owner still gives records, with an empty owner name.
    std::string owner_name = exp_live(&owner) ? exp_text(&owner, S().ea.nom) : std::string();
    for (const BdObjectKey& use : exp_related(&a, uses)) {
      BdObjectKey w = exp_link(&use, S().mot_attr.le_mot);
      ExpWordOccurrence r;
      r.prefixe = exp_text(&use, S().mot_attr.prefixe);
      r.suffixe = exp_text(&use, S().mot_attr.suffixe);
      std::string word = exp_live(&w) ? exp_text(&w, S().mot.nom) : std::string();
      // In English the suffixe stands before the word, otherwise after it: word "Customer" with
      // suffixe "Big" gives the phrase "Big Customer". The join flag is true only when both parts
      // have text.
      r.phrase = exp_str_trimmed_copy(english() ? exp_str_join(r.suffixe, word, !r.suffixe.empty() && !word.empty())
                                                : exp_str_join(word, r.suffixe, !r.suffixe.empty() && !word.empty()));
      r.owner = owner_name;
      r.role = exp_text(&a, S().att.nom_role);
      r.attribute = a;
      r.nom_signif = exp_bool(&a, S().att.nom_signif);
      r.role_calcule = exp_bool(&a, S().att.role_calcule);
      r.number = number;
      r.nb_mot = static_cast<uint16_t>(exp_number(&use, attr(S().c_mot_attr, "nb_mot")));
      table.push_back(std::move(r));
    }
    // Counted per attribute, not per record, and also for an attribute without word uses. The
    // numbers therefore run from 0 to count - 1 and can index the done vectors of both steps.
    ++number;
  }
  if (attribute_count) *attribute_count = number;
  return table;
}

// Find Entities.

BdObjectKey exp_mark_word_as_entity(const BdValue* model, const std::string& phrase) {
  BdObjectKey w = exp_find_word(model, phrase);
  if (!exp_live(&w)) return null_key();
  bd_trans_begin();
  exp_write_bool(&w, S().mot.dev_entite, 1);
  exp_write_bool(&w, S().mot.lie_ent_ass, 1);
  bd_trans_end();
  return w;
}

// Inserts two objects in one transaction, the c_ent_ass object with the name and the c_entite
// object that points to it, so neither is committed alone. type_role receives the class code of
// c_entite.
void exp_entity_for_phrase(const BdValue* model, const std::string& phrase, const BdValue* word) {
  BdObjectKey existing = exp_find_ent_ass_by_name(model, phrase);
  if (exp_live(&existing)) return;
  BdObjectKey m = exp_key_value(model);
  bool has_word = word && exp_live(word);
  bd_trans_begin();
  BdValueRoom nom = exp_text_value(S().ea.nom, phrase.c_str());
  BdValueRoom computed = exp_bool_value(0);
  BdValueRoom kind = exp_number_value(S().ea.type_role, S().c_entite->code());
  BdObjectKey ea = exp_insert_object(S().c_ent_ass, {{S().ea.nom, &nom},
                                                     {S().ea.le_repres_quills, &m},
                                                     {S().ea.nom_calcule, &computed},
                                                     {S().ea.type_role, &kind}});
  if (has_word) exp_write_link(&ea, S().ea.le_mot, word);
  exp_insert_object(S().c_entite, {{S().ent.le_repres_quills, &m}, {S().ent.le_ent_ass, &ea}});
  bd_trans_end();
  // A given word was linked above. Without one, the entity may have received its name word during
  // the commit, so the link is read only afterwards and that word is marked in a second
  // transaction.
  if (has_word) return;
  BdObjectKey made = exp_link(&ea, S().ea.le_mot);
  if (!exp_live(&made)) return;
  bd_trans_begin();
  exp_write_bool(&made, S().mot.dev_entite, 1);
  bd_trans_end();
}

// Walks the sorted records and compares each significant one with its predecessor. For Customer
// Name and Customer Address of Order, the phrase Customer recurs with the prefixes Name and
// Address under one owner, so the entity Customer is made. A further Customer Phone of Order only
// joins the run, because found is already set.
uint16_t exp_find_entities_step(pl::HWND progress, const BdValue* model) {
  uint32_t count = 0;
  std::vector<ExpWordOccurrence> table = exp_collect_word_occurrences(model, &count);
  std::stable_sort(table.begin(), table.end(), entity_order);
  std::vector<uint8_t> done(count, 0);
  Seen previous, current;
  bool found = false;  // the run of equal phrases has produced its entity
  for (const ExpWordOccurrence& r : table) {
    if (done[r.number] || !r.nom_signif) continue;
    if (r.prefixe.empty()) {
      // A record with nothing on the property side cannot be half of a pair. With the phrase
      // cleared, the next record finds no predecessor to match and starts a new run.
      current.phrase.clear();
      current.prefixe.clear();
      previous.owner.clear();
      continue;
    }
    previous = current;
    current = {exp_str_trimmed_copy(r.phrase), exp_str_trimmed_copy(r.prefixe), r.owner, r.number};
    if (!previous.phrase.empty() && compare(previous.phrase, current.phrase) == 0 &&
        compare(previous.prefixe, current.prefixe) != 0) {
      // Marks whole attributes, not records, so the other words of both names are skipped for the
      // rest of the walk.
      done[previous.number] = done[current.number] = 1;
      if (!found && compare(previous.owner, current.owner) == 0) {
        BdObjectKey word = exp_mark_word_as_entity(model, current.phrase);
        exp_entity_for_phrase(model, current.phrase, exp_live(&word) ? &word : nullptr);
        found = true;
      }
    } else {
      found = false;
    }
    // Entities made so far stay after a stop, since each was committed in its own transaction.
    if (exp_step_pump(progress)) break;
  }
  return exp_stop_requested;
}

// Find Relationships.

uint16_t exp_find_relationships_step(pl::HWND progress, const BdValue* model) {
  exp_active_flag = 0;  // the triggers stay quiet until the driver ends the run
  uint32_t count = 0;
  std::vector<ExpWordOccurrence> table = exp_collect_word_occurrences(model, &count);
  std::stable_sort(table.begin(), table.end(), relationship_order);
  std::vector<uint8_t> done(count, 0);
  std::vector<std::string> names;
  for (const BdObjectKey& ea : exp_related(model, S().rq.les_ent_ass))
    if (!exp_is_relationship(&ea)) names.push_back(exp_text(&ea, S().ea.nom));
  // Longest names first, so the more specific entity wins: for Order Line Number, the entity Order
  // Line takes the attribute before Order is tried, and done then keeps Order from taking it too.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& e : names) {
    if (exp_step_pump(progress)) break;
    auto first = std::lower_bound(table.begin(), table.end(), e, [](const ExpWordOccurrence& r, const std::string& n) {
      return compare(r.phrase, n) < 0;
    });
    for (auto it = first; it != table.end() && compare(it->phrase, e) == 0; ++it) {
      if (done[it->number]) continue;
      // Set before the filters below, so an attribute that already belongs to this entity is not
      // offered to one with a shorter name.
      done[it->number] = 1;
      // The table was read before the first transfer, so the attribute may have been deleted
      // since.
      if (compare(it->owner, e) == 0 || !it->nom_signif || !exp_live(&it->attribute)) continue;
      ExpTransfer t;
      t.receiver = e;
      t.qualifier = it->prefixe;
      if (!it->role.empty()) t.role = it->role;
      t.role_computed = it->role_calcule;
      t.owner = it->owner;
      exp_transfer_attribute(model, &it->attribute, t);
    }
  }
  table.clear();
  // Runs after a stop as well, because the break above leaves only the loop over the names.
  exp_role_attributes_pass(model);
  return exp_stop_requested;
}

// The role-qualified attributes.

namespace {

// What the three passes read of one attribute.
struct RoleCase {
  // x is the entity or relationship, a its attribute with a role, and b another attribute of x
  // that bears the name without the role. b is meaningful only when b_exists is set.
  BdObjectKey x, a, b;
  std::string role, name;  // the role and the name without it
  bool b_exists = false, named = false;
};

// Takes as b the first other attribute of x that is significant, has role_calcule set and bears
// a's name without its role. named tells whether x already has a relationship called like the
// role.
RoleCase read_case(const BdValue* model, const BdObjectKey& x, const BdObjectKey& a) {
  RoleCase c;
  c.x = x;
  c.a = a;
  c.role = exp_text(&a, S().att.nom_role);
  c.name = exp_name_without_role(exp_text(&a, S().att.nom), c.role);
  for (const BdObjectKey& o : exp_related(&x, S().ea.les_attribut)) {
    if (bd_key_handle(&o) == bd_key_handle(&a) || !exp_bool(&o, S().att.role_calcule) ||
        !exp_bool(&o, S().att.nom_signif) || compare(exp_text(&o, S().att.nom), c.name) != 0)
      continue;
    c.b = o;
    c.b_exists = true;
    break;
  }
  BdObjectKey role = exp_link(&x, S().ea.le_role);
  c.named = exp_live(&role) && exp_relationships_named(model, c.role, &role, nullptr);
  return c;
}

// A's data is B's: B takes A's common item and A goes.
void fold_into(const RoleCase& c) {
  const MetaAttributeRecord* item = attr(S().c_attribut, "le_item_commun");
  bd_trans_begin();
  BdObjectKey common = exp_link(&c.a, item);
  // B keeps its own common item when A has none.
  if (exp_live(&common)) exp_write_link(&c.b, item, &common);
  exp_delete_attribute(&c.a);
  bd_trans_end();
}

// Makes the relationship named after the role, then joins it to x by two arcs, so that both of its
// ends lie on the same entity. A is folded into B last, once the link that replaces its role
// exists.
void link_through_role(const BdValue* model, const RoleCase& c) {
  BdObjectKey role = exp_link(&c.x, S().ea.le_role);
  BdObjectKey r = exp_create_relationship(model, c.role);
  BdObjectKey r_part = exp_link(&r, S().ea.le_role);
  bd_trans_begin();
  for (int i = 0; i < 2; ++i) exp_create_arc(model, &role, &r_part, "0", nullptr, 0, 0);
  bd_trans_end();
  fold_into(c);
}

// Renames A to the name without its role. read_case finds only siblings with both flags set, so
// another attribute may still hold that name; the commit then reports a duplicate and A is deleted
// instead. Other errors are raised again.
void strip_role(const RoleCase& c) {
  bd_trans_begin();
  exp_write_text(&c.a, S().att.nom, c.name.c_str());
  exp_write_bool(&c.a, S().att.role_calcule, 1);
  ErrCode code = err_catch([] { bd_trans_end(); });
  if (!code) return;
  if (code != BD_ERR_VIOLATIONS || !exp_duplicate_identifier_pending(S().att.nom)) err_raise(code);
  bd_violations_free();
  bd_trans_begin();
  exp_delete_attribute(&c.a);
  bd_trans_end();
}

}  // namespace

// Pass 1 folds attributes whose role already names a relationship, pass 2 creates missing
// relationships, and pass 3 settles what these make possible. Say Employee has Number, Manager
// Number and Manager Name, with role Manager. If Number holds an identifier word, pass 2 creates
// Manager and folds Manager Number into Number; pass 3 then folds Manager Name into Name or,
// without such an attribute, strips it to Name.
void exp_role_attributes_pass(const BdValue* model) {
  uint16_t kept = exp_connectivity_trigger_off;
  exp_connectivity_trigger_off = 1;
  // Errors are caught so that the trigger flag gets its former value back before they are raised
  // again.
  ErrCode code = err_catch([&] {
    for (int pass = 1; pass <= 3; ++pass) {
      for (const BdObjectKey& x : exp_related(model, S().rq.les_ent_ass)) {
        if (!exp_live(&x)) continue;
        for (const BdObjectKey& a : exp_related(&x, S().ea.les_attribut)) {
          // The lists were read before the changes, so an attribute deleted earlier in the walk
          // can still turn up here. One with role_calcule set is already settled; strip_role sets
          // that flag itself.
          if (!exp_live(&a) || exp_bool(&a, S().att.role_calcule) || !exp_bool(&a, S().att.nom_signif)) continue;
          if (exp_text(&a, S().att.nom_role).empty()) continue;
          RoleCase c = read_case(model, x, a);
          if (pass == 2) {
            if (c.b_exists && !c.named && exp_identifier_word_in(c.name.c_str()) && !exp_is_relationship(&x))
              link_through_role(model, c);
          } else if (c.b_exists && c.named) {
            fold_into(c);
          } else if (pass == 3 && !c.b_exists && c.named) {
            strip_role(c);
          }
        }
      }
    }
  });
  exp_connectivity_trigger_off = kept;
  if (code) err_raise(code);
}
