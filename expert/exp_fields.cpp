// The triggers of the derived fields of entities, relationships, attributes
// and arcs, the identifier check and the arc constructor.

#include "expert/exp_fields.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "diagram/rg.h"
#include "expert/exp.h"
#include "expert/exp_str.h"
#include "expert/exp_triggers.h"
#include "expert/exp_verify.h"
#include "expert/exp_words.h"
#include "foundation/coll.h"
#include "foundation/msg.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "objectdb/trigger.h"
#include "shell/mdoc_frame.h"
#include "shell/mdoc_view.h"
#include "windowing/alert.h"

namespace {

const ExpSchema& S() { return exp_schema; }

// The key of no object. Callers that get it back test it with exp_live, and exp_on_structure_owner
// writes it as the owner of a substructure whose structure is gone.
BdObjectKey null_key() {
  BdObjectKey k{};
  bd_key_set(&k, 0);
  return k;
}

// The ent_ass that a link value of an arc reaches (an entite or an association).
BdObjectKey ent_ass_of_value(const BdValue& role) {
  BdObjectKey r = exp_value_key(role);
  return exp_live(&r) ? exp_ent_ass_of_role(&r) : null_key();
}

// A link of the visited object: the new target, or the previous one when
// the object is being deleted.
BdValueRoom link_now_or_before(const BdTriggerEvent* e, const MetaAttributeRecord* link) {
  return e->kind == BD_CHANGE_DELETED ? exp_old_value(link) : exp_new_value(link);
}

// Counters never go below zero.
void add_to(const BdValue* object, const MetaAttributeRecord* counter, int32_t delta) {
  // The sum is taken signed so that a counter at 0 with a delta of -1 becomes -1 and is raised to
  // 0. In unsigned arithmetic it would wrap to a huge count.
  int32_t n = static_cast<int32_t>(exp_number(object, counter)) + delta;
  exp_write_number(object, counter, static_cast<uint32_t>(std::max(n, 0)));
}

// The flag alone is not enough: an arc marked as identifier whose connectivity is not (1,1) does
// not count as identifying anywhere this test is used.
uint16_t is_identifier_arc(const BdValue* arc) {
  return exp_arc_is_one_one(arc) && exp_bool(arc, S().arc.code_ident);
}

std::string name_of(const BdValue* ent_ass) { return exp_text(ent_ass, S().ea.nom); }

BdObjectKey entity_of_arc(const BdValue* arc) {
  BdObjectKey role = exp_link(arc, S().arc.le_entite);
  return exp_live(&role) ? exp_ent_ass_of_role(&role) : null_key();
}

// What one trigger pass has read of a relationship's arcs: how many there
// are, the (1,1) identifier arcs among them, and whether the pass has reset
// their verification marks. No callback adds, moves, deletes or retypes an
// arc (commands do, before the commit, and the correction between passes),
// so one walk stays true for every other arc of the relationship that the
// pass visits; walking again per arc would make a commit of n arcs on one
// relationship cost n squared.
struct RelationshipArcs {
  uint32_t count = 0;
  std::vector<BdObjectKey> identifier_arcs;
  // Set by exp_on_arc_relationship_reset once it has cleared the marks, so that the other arcs of
  // the same relationship skip that work for the rest of the pass.
  bool reset = false;
};

// The cache of one trigger pass, keyed by the handle of the association. It holds good for the
// pass number it was filled under, and arcs_of drops it whole when the number differs.
struct PassArcs {
  uint32_t pass = 0;
  std::unordered_map<MmHandle, RelationshipArcs> of;
};
PassArcs g_pass_arcs;

std::vector<BdObjectKey> identifier_arcs_among(const std::vector<BdObjectKey>& arcs) {
  std::vector<BdObjectKey> out;
  for (const BdObjectKey& a : arcs)
    if (is_identifier_arc(&a)) out.push_back(a);
  return out;
}

// The arcs of a live relationship (its association), walked once a pass;
// outside a pass the walk is fresh each time.
RelationshipArcs& arcs_of(const BdObjectKey& association) {
  // Shared by the calls made outside a pass: the reference returned here is overwritten by the
  // next such call, so read what you need from it before asking about another relationship.
  static RelationshipArcs fresh;
  uint32_t pass = bd_trigger_pass();
  if (pass == 0) {
    std::vector<BdObjectKey> arcs = exp_related(&association, S().ass.les_arc);
    fresh = {static_cast<uint32_t>(arcs.size()), identifier_arcs_among(arcs), false};
    return fresh;
  }
  // A new pass number throws away every entry, the reset marks included. Without this, counts read
  // before a command added or removed arcs would be used again, and a relationship reset in an
  // earlier pass would keep its verified mark.
  if (g_pass_arcs.pass != pass) g_pass_arcs = {pass, {}};
  // An unordered_map keeps its elements in place when it grows, so a reference handed out earlier
  // in the pass survives entries added for other relationships.
  auto [it, added] = g_pass_arcs.of.try_emplace(bd_key_handle(&association));
  if (added) {
    std::vector<BdObjectKey> arcs = exp_related(&association, S().ass.les_arc);
    it->second.count = static_cast<uint32_t>(arcs.size());
    it->second.identifier_arcs = identifier_arcs_among(arcs);
  }
  return it->second;
}

// Relationship side of an arc: every count is its number of arcs.
void count_relationship(const BdObjectKey& association) {
  BdObjectKey ea = exp_ent_ass_of_role(&association);
  if (!exp_live(&ea)) return;
  // The numbers are written whole, not as deltas, so repeating the count for several arcs of one
  // relationship does no harm. Three arcs give nb_arc_uo, dimension and nb_ident 3 with id_valide
  // set; one arc gives 1 in each with id_valide cleared.
  uint32_t n = arcs_of(association).count;
  exp_write_number(&ea, S().ea.nb_arc_uo, n);
  exp_write_number(&ea, S().ea.dimension, n);
  exp_write_number(&ea, S().ea.nb_ident, n);
  exp_write_bool(&ea, S().ea.id_valide, n >= 2);
}

// Recounts an entity from its present arcs: (1,1), (0,N) and (1,1) give dimension 3 and nb_arc_uo
// 2. It leaves nb_ident alone, which exp_on_identifier_flags, exp_on_attribute_owner and
// count_moved_dependency keep by deltas.
void count_entity(const BdValue* entite) {
  BdObjectKey ea = exp_ent_ass_of_role(entite);
  if (!exp_live(&ea)) return;
  std::vector<BdObjectKey> arcs = exp_related(entite, S().ent.les_arc);
  uint32_t one_one = 0;
  for (const BdObjectKey& a : arcs) one_one += exp_arc_is_one_one(&a);
  exp_write_number(&ea, S().ea.dimension, static_cast<uint32_t>(arcs.size()));
  exp_write_number(&ea, S().ea.nb_arc_uo, one_one);
}

std::string format_item(uint16_t item, std::initializer_list<const char*> args) {
  std::string tmpl = exp_list_text(EXP_LIST_IDENTIFIER, item);
  char text[EXP_MESSAGE_MAX + 1];
  // The template takes at most three texts, the size of this array. Places the caller does not
  // fill stay empty strings, so msg_format gets a valid pointer for each of its three arguments.
  const char* a[3] = {"", "", ""};
  size_t i = 0;
  for (const char* p : args) a[i++] = p;
  msg_format(text, sizeof text, tmpl.c_str(), a[0], a[1], a[2]);
  return text;
}

// Filling the title is what marks the check as having something to say: the triggers raise their
// alert for a failed check when the title is not empty.
void set_invalid(ExpIdentifierCheck* out, uint16_t item, std::initializer_list<const char*> args) {
  out->title = exp_list_text(EXP_LIST_IDENTIFIER, EXP_MSG_INVALID_TITLE);
  out->details = format_item(item, args);
}

// The "is not valid" message of an entity.
ExpIdentifierCheck not_valid(const BdValue* ent_ass) {
  // No check is run here. The callers use this message where the number of arcs or an earlier
  // check has already settled that the identifier is invalid.
  ExpIdentifierCheck c;
  std::string name = name_of(ent_ass);
  set_invalid(&c, EXP_MSG_NOT_VALID, {name.c_str(), exp_article(name, 2)});
  return c;
}

const std::string kDefaultPrefixes[] = {"E-", "R-", "Arc-"};

}  // namespace

// The identifier check.

uint16_t exp_identifier_validity(const BdValue* ent_ass, ExpIdentifierCheck* out, uint16_t mode,
                                 uint16_t adjustment) {
  *out = ExpIdentifierCheck{};
  uint32_t attr_idents = exp_number(ent_ass, S().ea.nb_attr_ident);
  int32_t count = static_cast<int32_t>(exp_number(ent_ass, S().ea.nb_ident));
  // The adjustment judges the entity as if it had one component less or more, without touching the
  // stored nb_ident. It is ignored when storing, where the counter is taken as it stands.
  if (mode == EXP_CHECK_ONLY && adjustment == EXP_ADJUST_LESS) --count;
  if (mode == EXP_CHECK_ONLY && adjustment == EXP_ADJUST_MORE) ++count;
  // The caller gets a count of at least 0, while the local one may be -1 after an adjustment of a
  // stored 0. The tests below ask for count > 0, so both mean no identifier.
  out->count = static_cast<uint16_t>(std::max(count, 0));
  if (mode == EXP_CHECK_STORE) exp_write_bool(ent_ass, S().ea.id_verifie, 0);
  // A relationship is judged by its arity alone, two arcs or more. The answer is 1 even when
  // id_valide is stored as 0, so a caller who wants the verdict on a relationship must read the
  // field, not the result.
  if (exp_is_relationship(ent_ass)) {
    if (mode == EXP_CHECK_STORE) exp_write_bool(ent_ass, S().ea.id_valide, exp_number(ent_ass, S().ea.dimension) >= 2);
    return 1;
  }
  // Starts true when the identifier is made of attributes alone: nb_ident 2 with nb_attr_ident 2
  // passes. With 2 and 1 a component is unaccounted for, and an arc of a binary relationship has
  // to turn this true in the loop.
  bool ok = count > 0 && attr_idents == static_cast<uint32_t>(count);
  bool invalid = false;
  BdObjectKey role = exp_link(ent_ass, S().ea.le_role);
  std::string name = name_of(ent_ass);
  // An entity without a live role has no arcs to walk, and its verdict rests on the two counters.
  std::vector<BdObjectKey> arcs = exp_live(&role) ? exp_related(&role, S().ent.les_arc) : std::vector<BdObjectKey>{};
  // The walk ends at the first arc that makes the identifier invalid, so the details name that one
  // problem even if later arcs have others.
  for (const BdObjectKey& a : arcs) {
    BdObjectKey association = exp_link(&a, S().arc.le_association);
    if (!exp_live(&association)) continue;
    bool a_ident = is_identifier_arc(&a);
    // Only an identifier arc of a binary relationship reads the other arc:
    // the rest is said by the number of arcs, so that n entities at one
    // relationship do not each walk its n arcs.
    uint32_t m = exp_count(&association, S().ass.les_arc);
    // An arc that does not identify cannot invalidate anything. At a binary relationship it still
    // turns ok true, even for an entity whose count is 0, which is why a count of 0 has to be
    // tested apart from ok.
    if (!a_ident) {
      if (m == 2) ok = true;
      continue;
    }
    // An identifying arc needs a relationship of exactly two arcs: with 1 or 3 the entity is
    // invalid. A count of 0 gives no arity to judge, and the arc is passed over.
    if (m != 2) {
      if (m == 0) continue;
      set_invalid(out, EXP_MSG_NOT_VALID, {name.c_str(), exp_article(name, 2)});
      invalid = true;
      break;
    }
    // The dependency is accepted for now. The opposite arc, looked at next, can still overrule it
    // through invalid.
    ok = true;
    // The order of the cases matters, since the first match chooses the message. An entity related
    // to itself is caught before its connectivities are compared, and two arcs that identify each
    // other are reached after the cases on the maximum.
    for (const BdObjectKey& b : exp_related(&association, S().ass.les_arc)) {
      if (bd_key_handle(&b) == bd_key_handle(&a)) continue;
      BdObjectKey other = entity_of_arc(&b);
      std::string other_name = exp_live(&other) ? name_of(&other) : std::string();
      // The maximum of the opposite arc says how many of this entity one occurrence of the other
      // can have. At 2 or more, a dependency that is the sole component (count 1, no identifying
      // attribute) cannot tell them apart. At exactly 1 the dependency is enough by itself, so a
      // count of 2 has a component too many.
      int32_t b_max = exp_connectivity_of(exp_text(&b, S().arc.conn_max), EXP_CONN_MAXIMUM);
      if (bd_key_handle(&other) == bd_key_handle(ent_ass)) {
        set_invalid(out, EXP_MSG_RECURSIVE, {exp_article(name, 1), name.c_str()});
        if (mode == EXP_CHECK_STORE) exp_write_bool(ent_ass, S().ea.id_valide, 0);
      } else if (b_max >= 2 && count == 1 && attr_idents == 0) {
        set_invalid(out, EXP_MSG_MANY, {exp_article(other_name, 1), other_name.c_str(), name.c_str()});
      } else if (exp_text_is_one(exp_text(&b, S().arc.conn_max)) && count > 1) {
        set_invalid(out, EXP_MSG_ONLY_ONE, {exp_article(other_name, 1), other_name.c_str(), name.c_str()});
        if (mode == EXP_CHECK_STORE) exp_write_bool(ent_ass, S().ea.id_valide, 0);
      } else if (is_identifier_arc(&b)) {
        set_invalid(out, EXP_MSG_NOT_VALID, {name.c_str(), exp_article(name, 2)});
      } else {
        continue;
      }
      invalid = true;
      break;
    }
    if (invalid) break;
  }
  // Nothing has been written on this path. The answer can be 1 with a count of 0, so callers that
  // store a verdict from it also test out->count.
  if (mode == EXP_CHECK_ONLY) return ok && !invalid;
  // The stored verdict is stricter than the one of a mere check: an entity without any identifier
  // component is stored as not valid, whatever its arcs say.
  uint16_t valid = ok && count > 0 && !invalid;
  exp_write_bool(ent_ass, S().ea.id_valide, valid);
  return valid;
}

void exp_identifier_alert(const ExpIdentifierCheck& check) {
  dlg_alert(check.title.c_str(), check.details.c_str(), DLG_ICON_WARNING, DLG_BUTTONS_OK, DLG_OK);
}

// Constructors.

std::string exp_default_prefix(uint16_t kind) { return exp_list_text(EXP_LIST_DEFAULT_NAMES, kind); }

// A match at position 0 makes it a default name, whatever follows the prefix: with the prefix E-,
// both E-12 and E-Customer count as default. Blanks around the name are trimmed before the search.
uint16_t exp_is_default_name(const std::string& name, const std::string& prefix) {
  return exp_str_find(prefix, exp_str_trimmed_copy(name)) == 0;
}

void exp_init_ent_ass_fields(const BdValue* ent_ass) {
  // Each counter is written back with the value just read. This gives a missing counter a stored
  // number and leaves an existing count unchanged, so the function can run on an object that is
  // partly filled.
  for (const MetaAttributeRecord* a : {S().ea.nb_ident, S().ea.nb_attr_ident, S().ea.nb_attr, S().ea.dimension,
                                       S().ea.nb_arc_uo})
    exp_write_number(ent_ass, a, exp_number(ent_ass, a));
  exp_write_bool(ent_ass, S().ea.id_valide, exp_bool(ent_ass, S().ea.id_valide));
  exp_write_bool(ent_ass, S().ea.id_verifie, 0);
  exp_write_bool(ent_ass, S().ea.est_detruit, 0);
  exp_write_bool(ent_ass, S().ea.nom_montre, 1);
  // A live word is kept, so initialising an object a second time does not link its name again.
  BdObjectKey word = exp_link(ent_ass, S().ea.le_mot);
  if (exp_live(&word)) return;
  exp_link_name_word(ent_ass, exp_text(ent_ass, S().ea.nom));
}

// A connectivity passed as text is used as given, even when empty. For a null one, mode 1 fills in
// (0,N), mode 2 fills in (1,1) and other modes leave it empty. With mode 1, a null minimum and the
// maximum 1 the arc becomes (0,1).
BdObjectKey exp_create_arc(const BdValue* model, const BdValue* entity, const BdValue* relationship,
                           const char* minimum, const char* maximum, uint16_t identifier, uint16_t mode) {
  std::string prefix = exp_default_prefix(2);
  // Numbering starts after the model's present number of arcs, which is usually free. With 3 arcs
  // the first candidate ends in 4; if an arc already has that name, for instance after a deletion,
  // 5 is tried next.
  uint32_t n = exp_count(model, S().rq.les_arc);
  std::string name;
  auto taken = [&](const std::string& candidate) {
    return !exp_find_all_named(model, S().rq.les_arc, S().arc.nom, candidate, true).empty();
  };
  do name = prefix + std::to_string(++n);
  while (taken(name));
  std::string low = minimum ? minimum : "", high = maximum ? maximum : "";
  if (mode == 1) {
    if (!minimum) low = "0";
    if (!maximum) high = "N";
  } else if (mode == 2) {
    if (!minimum) low = "1";
    if (!maximum) high = "1";
  }
  BdObjectKey m = exp_key_value(model), e = exp_key_value(entity), r = exp_key_value(relationship);
  BdValueRoom nom = exp_text_value(S().arc.nom, name.c_str());
  BdValueRoom cmin = exp_text_value(S().arc.conn_min, low.c_str());
  BdValueRoom cmax = exp_text_value(S().arc.conn_max, high.c_str());
  BdValueRoom ident = exp_bool_value(identifier), no = exp_bool_value(0);
  BdValueRoom verbe = exp_number_value(S().arc.verbe, 99);
  BdObjectKey arc = exp_insert_object(S().c_arc, {{S().arc.le_repres_quills, &m},
                                                {S().arc.le_entite, &e},
                                                {S().arc.le_association, &r},
                                                {S().arc.nom, &nom},
                                                {S().arc.conn_min, &cmin},
                                                {S().arc.conn_max, &cmax},
                                                {S().arc.code_ident, &ident},
                                                {S().arc.sta_conn_min, &no},
                                                {S().arc.sta_conn_max, &no},
                                                {S().arc.verbe, &verbe}});
  return arc;
}

// Models.

void exp_on_model_created(BdTriggerEvent* e) {
  BdObjectKey model = exp_event_object(e);
  // A mode that came with the new model is kept; a null one becomes 0.
  if (exp_is_null(&model, S().rq.s_mode)) exp_write_number(&model, S().rq.s_mode, 0);
}

// Entities and relationships.

void exp_on_ent_ass_created(BdTriggerEvent* e) {
  BdObjectKey ea = exp_event_object(e);
  if (exp_is_null(&ea, S().ea.type_role)) return;
  // One missing field is enough to run the initialiser once for all nine. It keeps the counters
  // and id_valide already there, but sets id_verifie and est_detruit to 0 and nom_montre to 1 even
  // where they had a value.
  for (const MetaAttributeRecord* a : {S().ea.nb_attr, S().ea.dimension, S().ea.nb_arc_uo, S().ea.nb_attr_ident,
                                       S().ea.nb_ident, S().ea.id_verifie, S().ea.id_valide, S().ea.est_detruit,
                                       S().ea.nom_montre}) {
    if (exp_is_null(&ea, a)) {
      exp_init_ent_ass_fields(&ea);
      break;
    }
  }
  if (exp_is_null(&ea, S().ea.est_detruit)) exp_write_bool(&ea, S().ea.est_detruit, 0);
}

void exp_on_ent_ass_name_kind(BdTriggerEvent* e) {
  BdObjectKey ea = exp_event_object(e);
  if (!exp_live(&ea)) return;
  // The kind picks the default prefix: 0 for entities, 1 for relationships, and 2 for arcs in
  // exp_on_arc_name and exp_create_arc.
  uint16_t kind = exp_is_relationship(&ea) ? 1 : 0;
  exp_write_bool(&ea, S().ea.nom_calcule, exp_is_default_name(name_of(&ea), exp_default_prefix(kind)));
}

void exp_on_ent_ass_identifier(BdTriggerEvent* e) {
  BdObjectKey ea = exp_event_object(e);
  if (!exp_live(&ea)) return;
  ExpIdentifierCheck check;
  // The verdict is stored in any case; the alert needs more. An entity with no component yet stays
  // silent, and so does one whose counters disagree without an arc at fault, since no title was
  // set.
  if (!exp_identifier_validity(&ea, &check, EXP_CHECK_STORE, EXP_ADJUST_NONE) && exp_trigger_warnings() &&
      check.count != 0 && !check.title.empty())
    exp_identifier_alert(check);
}

// Attributes.

void exp_on_attribute_created(BdTriggerEvent* e) {
  BdObjectKey att = exp_event_object(e);
  for (const MetaAttributeRecord* a : {S().att.analyse, S().att.null_poss, S().att.repetitive, S().att.stable})
    if (exp_is_null(&att, a)) exp_write_bool(&att, a, 0);
  BdObjectKey owner = exp_link(&att, S().att.le_ent_ass);
  // The name of a relationship's attribute is not meaningful, so the flag is forced to 0 whatever
  // was given. For another attribute a given value stands and a missing one becomes 1.
  bool of_relationship = exp_live(&owner) && exp_is_relationship(&owner);
  if (of_relationship) exp_write_bool(&att, S().att.nom_signif, 0);
  else if (exp_is_null(&att, S().att.nom_signif)) exp_write_bool(&att, S().att.nom_signif, 1);
  exp_write_bool(&att, S().att.role_calcule, exp_text(&att, S().att.nom_role).empty());
  exp_write_bool(&att, S().att.nom_calcule, 0);
  exp_write_bool(&att, S().att.est_detruit, 0);
}

void exp_on_relationship_attr_meaningful(BdTriggerEvent* e) {
  BdObjectKey att = exp_event_object(e);
  if (!exp_live(&att)) return;
  BdObjectKey owner = exp_link(&att, S().att.le_ent_ass);
  // Writes when the flag is set and not otherwise, so a change that already obeys the rule causes
  // no further write.
  if (exp_live(&owner) && exp_is_relationship(&owner) && exp_bool(&att, S().att.nom_signif))
    exp_write_bool(&att, S().att.nom_signif, 0);
}

void exp_on_relationship_attr_identifier(BdTriggerEvent* e) {
  BdObjectKey att = exp_event_object(e);
  BdObjectKey owner = exp_link(&att, S().att.le_ent_ass);
  if (!exp_live(&owner) || !exp_is_relationship(&owner)) return;
  for (const MetaAttributeRecord* a : {S().att.code_ident, S().att.code_alter1, S().att.code_alter2}) {
    // Stops at the first flag found, so an attribute with several identifier flags raises one
    // violation, not one for each flag.
    if (exp_bool(&att, a)) {
      exp_violation(EXP_VIOL_RELATIONSHIP_IDENTIFIER, &att, a);
      return;
    }
  }
}

void exp_on_attribute_owner(BdTriggerEvent* e) {
  BdValueRoom now = exp_new_value(S().att.le_ent_ass), before = exp_old_value(S().att.le_ent_ass);
  BdObjectKey owner = exp_value_key(now), previous = exp_value_key(before);
  // A created attribute has an owner to add to, a deleted one an owner to subtract from, and a
  // moved one both. Moving an identifying attribute takes 1 from nb_attr, nb_ident and
  // nb_attr_ident of the old owner and adds 1 to each on the new one.
  if (e->kind != BD_CHANGE_DELETED && exp_live(&owner)) {
    add_to(&owner, S().ea.nb_attr, 1);
    if (exp_value_bool(exp_new_value(S().att.code_ident))) {
      add_to(&owner, S().ea.nb_ident, 1);
      add_to(&owner, S().ea.nb_attr_ident, 1);
    }
    exp_write_bool(&owner, S().ea.id_verifie, 0);
  }
  if (e->kind != BD_CHANGE_CREATED && exp_live(&previous)) {
    add_to(&previous, S().ea.nb_attr, -1);
    // The old flag is read here, because that is what the previous owner was counted with. If the
    // move also sets the flag, the previous owner loses no identifier component while the new one
    // gains it.
    if (exp_value_bool(exp_old_value(S().att.code_ident))) {
      add_to(&previous, S().ea.nb_ident, -1);
      add_to(&previous, S().ea.nb_attr_ident, -1);
    }
  }
}

void exp_on_attribute_renamed(BdTriggerEvent* e) {
  // When analyse changes together with the name, the value written with it stands; a rename by
  // itself clears it.
  if (e->attribute != S().att.nom || !exp_changed(S().att.nom) || exp_changed(S().att.analyse)) return;
  BdObjectKey att = exp_event_object(e);
  if (exp_live(&att)) exp_write_bool(&att, S().att.analyse, 0);
}

// Identifier flags of attributes and arcs.
void exp_on_identifier_flags(BdTriggerEvent* e) {
  if (trf_import_in_progress) return;
  BdObjectKey o = exp_event_object(e);
  if (e->cls == S().c_attribut) {
    // Created and deleted attributes are counted with their flags by exp_on_attribute_owner;
    // counting them here too would double the delta.
    if (e->kind == BD_CHANGE_CREATED || e->kind == BD_CHANGE_DELETED || !exp_live(&o)) return;
    // A component of an identifier, main or alternate, can be neither null nor repetitive, so
    // setting such a flag clears both properties.
    if (exp_bool(&o, S().att.code_ident) || exp_bool(&o, S().att.code_alter1) || exp_bool(&o, S().att.code_alter2)) {
      for (const MetaAttributeRecord* a : {S().att.null_poss, S().att.repetitive})
        if (exp_bool(&o, a)) exp_write_bool(&o, a, 0);
    }
    // An attribute that also moved was counted with its flags by exp_on_attribute_owner.
    if (e->attribute != S().att.code_ident || exp_changed(S().att.le_ent_ass)) return;
    BdObjectKey owner = exp_link(&o, S().att.le_ent_ass);
    if (!exp_live(&owner)) return;
    // Set now gives 1, set before and cleared now gives -1, and neither gives 0, which ends the
    // work on the next line.
    int32_t delta = exp_value_bool(exp_new_value(S().att.code_ident)) ? 1
                    : exp_value_bool(exp_old_value(S().att.code_ident)) ? -1 : 0;
    if (!delta) return;
    // A relationship's identifier is its arcs, counted by exp_on_arc_links.
    if (!exp_is_relationship(&owner)) add_to(&owner, S().ea.nb_ident, delta);
    add_to(&owner, S().ea.nb_attr_ident, delta);
    return;
  }
  // An arc that also moved to another entity is counted by exp_on_arc_links.
  if (e->kind == BD_CHANGE_MODIFIED && exp_changed(S().arc.le_entite)) return;
  BdObjectKey entity = ent_ass_of_value(link_now_or_before(e, S().arc.le_entite));
  if (!exp_live(&entity)) return;
  // Creating or flagging an arc with the identifier set adds one component; clearing the flag or
  // deleting a flagged arc takes one away. The tests on the kind keep a deleted arc from adding
  // and a created one from subtracting.
  if (exp_value_bool(exp_new_value(S().arc.code_ident)) && e->kind != BD_CHANGE_DELETED)
    add_to(&entity, S().ea.nb_ident, 1);
  else if (exp_value_bool(exp_old_value(S().arc.code_ident)) && e->kind != BD_CHANGE_CREATED)
    add_to(&entity, S().ea.nb_ident, -1);
}

// Arcs.

void exp_on_arc_created(BdTriggerEvent* e) {
  BdObjectKey arc = exp_event_object(e);
  exp_write_number(&arc, S().arc.verbe, 99);
  exp_write_bool(&arc, S().arc.sta_conn_min, 0);
  exp_write_bool(&arc, S().arc.sta_conn_max, 0);
  exp_write_bool(&arc, S().arc.est_detruit, 0);
}

void exp_on_arc_name(BdTriggerEvent* e) {
  BdObjectKey arc = exp_event_object(e);
  if (!exp_live(&arc)) return;
  exp_write_bool(&arc, S().arc.nom_calcule, exp_is_default_name(exp_text(&arc, S().arc.nom), exp_default_prefix(2)));
}

// An existing arc that moved to another entity takes its identifier
// dependency along: the entity it left counts one component less, the one
// it reached one more, by the flag before and after.
void count_moved_dependency(const BdTriggerEvent* e) {
  // Arcs that are created or deleted have their flag counted by exp_on_identifier_flags, which in
  // turn leaves a moved arc to this function.
  if (e->kind != BD_CHANGE_MODIFIED) return;
  BdObjectKey left = ent_ass_of_value(exp_old_value(S().arc.le_entite));
  BdObjectKey reached = ent_ass_of_value(exp_new_value(S().arc.le_entite));
  if (exp_live(&left) && exp_value_bool(exp_old_value(S().arc.code_ident))) add_to(&left, S().ea.nb_ident, -1);
  if (exp_live(&reached) && exp_value_bool(exp_new_value(S().arc.code_ident))) add_to(&reached, S().ea.nb_ident, 1);
}

// A link of an arc moved: both ends it left and reached are counted again.
void exp_on_arc_links(BdTriggerEvent* e) {
  const MetaAttributeRecord* link = e->attribute;
  if (link == S().arc.le_entite) count_moved_dependency(e);
  BdObjectKey target = exp_value_key(link_now_or_before(e, link));
  BdObjectKey previous = exp_value_key(exp_old_value(link));
  bool relationship = link == S().arc.le_association;
  for (const BdObjectKey* t : {&target, &previous}) {
    // On a deletion both keys are the previous target, and on an unchanged link both are the same
    // object. One recount is then enough.
    if (t == &previous && bd_key_handle(&previous) == bd_key_handle(&target)) break;
    if (!exp_live(t)) continue;
    if (relationship) count_relationship(*t);
    else count_entity(t);
  }
}

// A move to another entity is counted again whole by exp_on_arc_links.
void exp_on_arc_one_one(BdTriggerEvent* e) {
  if (e->attribute == S().arc.conn_max && exp_changed(S().arc.conn_min)) return;  // counted on conn_min
  if (exp_changed(S().arc.le_entite)) return;
  BdObjectKey arc = exp_event_object(e);
  BdObjectKey entity = entity_of_arc(&arc);
  // A null counter has not been initialised yet, and a delta on it would start a count that
  // ignores the entity's other arcs.
  if (!exp_live(&entity) || exp_is_null(&entity, S().ea.nb_arc_uo)) return;
  auto one = [](const BdValue& v) {
    if (v.null) return false;
    MmHandle h = bd_key_handle(&v);
    return h && std::string(static_cast<const char*>(mm_deref(h, 0))) == "1";
  };
  // Both ends before are compared with both ends after, so a change of minimum and maximum
  // together moves the counter by one at most. From (1,1) to (1,N) gives -1; from (0,N) to (0,1)
  // gives nothing.
  bool was = one(exp_old_value(S().arc.conn_min)) && one(exp_old_value(S().arc.conn_max));
  bool is = one(exp_new_value(S().arc.conn_min)) && one(exp_new_value(S().arc.conn_max));
  if (was != is) add_to(&entity, S().ea.nb_arc_uo, is ? 1 : -1);
}

void exp_on_arc_connectivity_status(BdTriggerEvent* e) {
  // While this switch is on the marks are left alone, so connectivities can be changed without
  // losing their status. Otherwise a new minimum or maximum clears the mark of that end and keeps
  // the other.
  if (exp_connectivity_trigger_off) return;
  BdObjectKey arc = exp_event_object(e);
  if (!exp_live(&arc)) return;
  if (e->attribute == S().arc.conn_min) exp_write_bool(&arc, S().arc.sta_conn_min, 0);
  if (e->attribute == S().arc.conn_max) exp_write_bool(&arc, S().arc.sta_conn_max, 0);
}

void exp_on_arc_dependency_check(BdTriggerEvent* e) {
  BdObjectKey arc = exp_event_object(e);
  if (!exp_live(&arc) || !exp_trigger_warnings()) return;
  // The rule is applied when one of these five fields changed, so an unrelated edit of an arc that
  // already breaks it is not refused. Taking an identifying arc from (1,1) to (0,1) raises the
  // violation, and so does flagging a (0,N) arc.
  bool changed = false;
  for (const MetaAttributeRecord* a : {S().arc.conn_min, S().arc.conn_max, S().arc.code_ident, S().arc.code_alter1,
                                       S().arc.code_alter2})
    changed = changed || exp_changed(a);
  bool dependence = exp_bool(&arc, S().arc.code_ident) || exp_bool(&arc, S().arc.code_alter1) ||
                    exp_bool(&arc, S().arc.code_alter2);
  if (changed && dependence && !exp_arc_is_one_one(&arc))
    exp_violation(EXP_VIOL_DEPENDENCY_NOT_ONE_ONE, &arc, S().arc.conn_min);
}

void exp_on_arc_relationship_reset(BdTriggerEvent* e) {
  BdObjectKey association = exp_value_key(link_now_or_before(e, S().arc.le_association));
  if (!exp_live(&association)) return;
  BdObjectKey ea = exp_ent_ass_of_role(&association);
  RelationshipArcs& arcs = arcs_of(association);
  // Once reset in this pass, nothing of the pass marks it verified again.
  if (arcs.reset) return;
  // Outside a pass the mark stays false, since the entry is not kept and each call has to do the
  // whole reset.
  arcs.reset = bd_trigger_pass() != 0;
  if (exp_live(&ea)) exp_write_bool(&ea, S().ea.id_verifie, 0);
  for (const BdObjectKey& a : exp_related(&association, S().ass.les_arc)) {
    exp_write_bool(&a, S().arc.sta_conn_min, 0);
    exp_write_bool(&a, S().arc.sta_conn_max, 0);
  }
}

namespace {

bool arc_identifier_event() {
  return exp_changed(S().arc.code_ident) || exp_changed(S().arc.le_entite) || exp_changed(S().arc.le_association);
}

// The (1,1) identifier arcs of the changed arc's relationship, with what
// the relationship's arity says of each at once: 1 when the arc's entity is
// invalid without a check.
struct DependentArc {
  BdObjectKey arc;
  bool invalid_at_once;
};

std::vector<DependentArc> dependent_arcs(const BdTriggerEvent* e, const BdObjectKey& changed) {
  std::vector<DependentArc> out;
  BdObjectKey association = exp_value_key(link_now_or_before(e, S().arc.le_association));
  if (!exp_live(&association)) return out;
  const RelationshipArcs& arcs = arcs_of(association);
  size_t n = arcs.count;
  for (const BdObjectKey& a : arcs.identifier_arcs) {
    bool same = bd_key_handle(&a) == bd_key_handle(&changed);
    // A single remaining arc settles every dependent entity. With more than two, the changed arc
    // alone is settled here and its siblings go through the full check: for 3 arcs A, B and C with
    // A changed and B also identifying, A is invalid at once and B is checked.
    bool at_once = (n > 2 && same) || (n == 2 && e->kind == BD_CHANGE_DELETED) || n == 1;
    out.push_back({a, at_once});
  }
  return out;
}

// The dependency leaves the identifier of the entity the arc joined before:
// the flag was cleared, or the identifying arc moved to another entity.
bool left_identifier() {
  // The old flag has to be set: an arc that did not identify its entity takes nothing away when it
  // moves or changes.
  if (!exp_value_bool(exp_old_value(S().arc.code_ident))) return false;
  return exp_changed(S().arc.code_ident) || exp_changed(S().arc.le_entite);
}

// That entity: the one the arc joined before when it moved, else its own.
BdObjectKey entity_left(const BdTriggerEvent* e) {
  return ent_ass_of_value(exp_changed(S().arc.le_entite) ? exp_old_value(S().arc.le_entite)
                                                          : link_now_or_before(e, S().arc.le_entite));
}

}  // namespace

void exp_on_arc_identifier_validity(BdTriggerEvent* e) {
  if (!arc_identifier_event()) return;
  BdObjectKey arc = exp_event_object(e);
  ExpIdentifierCheck check;
  if (left_identifier()) {
    BdObjectKey entity = entity_left(e);
    if (exp_live(&entity)) {
      exp_write_bool(&entity, S().ea.id_verifie, 0);
      // The verdict is first set to 1 and taken back if the check fails, because a check without
      // storing writes no field itself. EXP_ADJUST_LESS judges a stored nb_ident of 1 as 0, so an
      // entity that had this dependency as its one component ends up invalid.
      exp_write_bool(&entity, S().ea.id_valide, 1);
      if (!exp_identifier_validity(&entity, &check, EXP_CHECK_ONLY, EXP_ADJUST_LESS) || check.count == 0)
        exp_write_bool(&entity, S().ea.id_valide, 0);
    }
  }
  // One component more is assumed when the flag itself changed; an arc that merely changed its
  // entity or relationship is judged with the stored count.
  uint16_t adjustment = exp_changed(S().arc.code_ident) ? EXP_ADJUST_MORE : EXP_ADJUST_NONE;
  for (const DependentArc& d : dependent_arcs(e, arc)) {
    BdObjectKey entity = entity_of_arc(&d.arc);
    if (!exp_live(&entity)) continue;
    exp_write_bool(&entity, S().ea.id_verifie, 0);
    exp_write_bool(&entity, S().ea.id_valide, 1);
    // An entity settled by the arity skips the check. The count of 0 is tested as well because an
    // unflagged arc of a binary relationship can make the check answer 1 for an entity with no
    // identifier.
    if (d.invalid_at_once || !exp_identifier_validity(&entity, &check, EXP_CHECK_ONLY, adjustment) ||
        check.count == 0)
      exp_write_bool(&entity, S().ea.id_valide, 0);
  }
}

// Shows what exp_on_arc_identifier_validity has to do with the same entities, but writes no field
// and checks with the stored counters, unadjusted. An entity left without any component gets no
// alert.
void exp_on_arc_identifier_warnings(BdTriggerEvent* e) {
  if (!exp_trigger_warnings() || !arc_identifier_event()) return;
  BdObjectKey arc = exp_event_object(e);
  ExpIdentifierCheck check;
  if (left_identifier()) {
    BdObjectKey entity = entity_left(e);
    if (exp_live(&entity) && !exp_identifier_validity(&entity, &check, EXP_CHECK_ONLY, EXP_ADJUST_NONE) &&
        exp_number(&entity, S().ea.nb_ident) != 0)
      exp_identifier_alert(not_valid(&entity));
  }
  BdObjectKey association = exp_value_key(link_now_or_before(e, S().arc.le_association));
  size_t n = exp_live(&association) ? arcs_of(association).count : 0;
  for (const DependentArc& d : dependent_arcs(e, arc)) {
    BdObjectKey entity = entity_of_arc(&d.arc);
    if (!exp_live(&entity)) continue;
    bool same = bd_key_handle(&d.arc) == bd_key_handle(&arc);
    // The arity is tested here rather than through invalid_at_once: when an arc is deleted and the
    // count is 2, the check still runs, and its own message with the precise cause is shown if it
    // fails.
    if ((n > 2 && same) || n == 1) {
      exp_identifier_alert(not_valid(&entity));
    } else if (!exp_identifier_validity(&entity, &check, EXP_CHECK_ONLY, EXP_ADJUST_NONE) && check.count != 0 &&
               !check.title.empty()) {
      exp_identifier_alert(check);
    }
  }
}

// Substructures follow their structure.

void exp_on_substructure_owner(BdTriggerEvent* e) {
  BdObjectKey sub = exp_event_object(e);
  // When the structure itself changed, exp_on_structure_owner sets the owner from it, so there is
  // nothing to refuse here.
  if (!exp_live(&sub) || exp_changed(S().sous_struct.le_structure)) return;
  BdObjectKey structure = exp_link(&sub, S().sous_struct.le_structure);
  if (!exp_live(&structure)) return;
  BdObjectKey owner = exp_link(&sub, S().sous_struct.le_ent_ass);
  BdObjectKey structure_owner = exp_link(&structure, S().structure.le_ent_ass);
  if (bd_key_handle(&owner) == bd_key_handle(&structure_owner)) return;  // it follows its structure
  // An empty owner means the substructure was detached alone, any other that it was linked
  // elsewhere than its structure. The writes made by exp_on_structure_owner give equal owners and
  // do not get this far.
  exp_violation(owner.null || !bd_key_handle(&owner) ? EXP_VIOL_UNLINK_SUBSTRUCTURE : EXP_VIOL_LINK_SUBSTRUCTURE,
                &sub, S().sous_struct.le_ent_ass);
}

void exp_on_structure_owner(BdTriggerEvent* e) {
  BdObjectKey o = exp_event_object(e);
  if (!exp_live(&o)) return;
  // The attribute tells which object changed: a structure passes its new owner to each of its
  // substructures, while a substructure takes the owner of the structure it now belongs to.
  if (e->attribute == S().structure.le_ent_ass) {
    BdObjectKey owner = exp_link(&o, S().structure.le_ent_ass);
    for (const BdObjectKey& sub : exp_related(&o, bd_class_attr_by_name(S().c_structure, "les_sous_struct")))
      exp_write_link(&sub, S().sous_struct.le_ent_ass, &owner);
  } else if (e->attribute == S().sous_struct.le_structure) {
    BdObjectKey structure = exp_link(&o, S().sous_struct.le_structure);
    // A substructure without a live structure gets the null key, which clears its link to an
    // owner.
    BdObjectKey owner = exp_live(&structure) ? exp_link(&structure, S().structure.le_ent_ass) : null_key();
    exp_write_link(&o, S().sous_struct.le_ent_ass, &owner);
  }
}

// Expert Mode of the views that show the model.
void exp_on_mode_changed(BdTriggerEvent* e) {
  BdObjectKey model = exp_event_object(e);
  uint16_t mode = static_cast<uint16_t>(exp_number(&model, S().rq.s_mode));
  for (uint32_t i = 0; i < mdoc_view_count(); ++i) {
    MdocView* view = mdoc_view_lock(mdoc_view_at(i));
    // Views of other models keep their mode. The view is locked for this one write and released
    // before the next is taken.
    if (view && bd_key_handle(&view->repres_key) == bd_key_handle(&model)) mdoc_view_part(view)->expert_mode = mode;
    mdoc_view_release(view);
  }
}
