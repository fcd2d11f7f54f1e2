// The triggers of words, word uses and abbreviations.

#include "expert/exp_words.h"

#include "expert/exp.h"
#include "expert/exp_str.h"
#include "expert/exp_triggers.h"
#include "objectdb/object.h"
#include "objectdb/op.h"

namespace {

const ExpSchema& S() { return exp_schema; }

BdObjectKey model_of(const BdValue* ent_ass) { return exp_link(ent_ass, S().ea.le_repres_quills); }

// Sets both halves of the naming together: the link on the entity or relationship and the flag on
// the word. The rename and delete triggers below clear that flag again when the naming ends.
void link_word(const BdValue* ent_ass, const BdValue* word) {
  exp_write_link(ent_ass, S().ea.le_mot, word);
  exp_write_bool(word, S().mot.lie_ent_ass, 1);
}

// Gives the new word just one of two flags: dem_entite when demands_entity is true, otherwise
// lie_ent_ass. In both cases the callers pass the word to link_word next, which sets lie_ent_ass,
// so a word made by a rename ends up with both.
BdObjectKey new_word(const BdValue* model, const std::string& name, bool demands_entity) {
  BdObjectKey m = exp_key_value(model);
  BdValueRoom nom = exp_text_value(S().mot.nom, name.c_str());
  BdValueRoom yes = exp_bool_value(1), no = exp_bool_value(0), demand = exp_bool_value(demands_entity);
  BdObjectKey word = exp_insert_object(
      S().c_mot, {{S().mot.nom, &nom}, {demands_entity ? S().mot.dem_entite : S().mot.lie_ent_ass,
                                      demands_entity ? &demand : &yes},
                {S().mot.dev_entite, &no}, {S().mot.le_repres_quills, &m}, {S().mot.utilise, &yes}});
  return word;
}

// The word a demand event is about: the event's word, an entity's word or
// a word use's word (the previous one when the object is deleted).
BdObjectKey demand_word(const BdTriggerEvent* e) {
  // A word's own event already carries the word; the other classes reach it through their le_mot
  // link.
  if (e->cls == S().c_mot) return exp_event_object(e);
  const MetaAttributeRecord* link = e->cls == S().c_ent_ass ? S().ea.le_mot : S().mot_attr.le_mot;
  return exp_value_key(e->kind == BD_CHANGE_DELETED ? exp_old_value(link) : exp_new_value(link));
}

// Answers 1 only for a live entity or relationship of dimension 2 or more whose nb_arc_uo equals
// that dimension and which has no identifying attribute. Dimension 2 with nb_arc_uo 2 and
// nb_attr_ident 0 gives 1; dimension 1 gives 0 whatever the rest.
uint16_t entity_demanded(const BdValue* word) {
  BdObjectKey ea = exp_link(word, S().mot.le_ent_ass);
  if (!exp_live(&ea)) return 0;
  uint32_t dimension = exp_number(&ea, S().ea.dimension);
  return dimension > 1 && dimension == exp_number(&ea, S().ea.nb_arc_uo) && exp_number(&ea, S().ea.nb_attr_ident) == 0;
}

}  // namespace

// Finding and linking.

BdObjectKey exp_find_word(const BdValue* model, const std::string& name) {
  return exp_find_named(model, S().rq.les_mot, S().mot.nom, name);
}

void exp_link_name_word(const BdValue* ent_ass, const std::string& name) {
  BdObjectKey model = model_of(ent_ass);
  if (!exp_live(&model) || name.empty()) return;
  BdObjectKey word = exp_find_word(&model, name);
  if (exp_live(&word)) {
    BdObjectKey named = exp_link(&word, S().mot.le_ent_ass);
    // Handles are compared so that a word already naming this same object passes and is simply
    // linked again.
    if (exp_live(&named) && bd_key_handle(&named) != bd_key_handle(ent_ass)) return;
  } else {
    word = new_word(&model, name, false);
  }
  link_word(ent_ass, &word);
}

uint16_t exp_word_is_elided(const std::string& word) { return exp_begins_with_vowel(word); }

// Entities and relationships.

void exp_on_ent_ass_renamed(BdTriggerEvent* e) {
  BdObjectKey ea = exp_event_object(e);
  if (!exp_live(&ea)) return;
  BdObjectKey current = exp_link(&ea, S().ea.le_mot);
  // The flag comes off the old word before the new name is looked up, so this happens even when
  // the model link is dead and the trigger stops below.
  if (exp_live(&current)) exp_write_bool(&current, S().mot.lie_ent_ass, 0);
  BdObjectKey model = model_of(&ea);
  if (!exp_live(&model)) return;
  std::string name = exp_text(&ea, S().ea.nom);
  BdObjectKey word = exp_find_word(&model, name);
  if (exp_live(&word)) {
    BdObjectKey named = exp_link(&word, S().mot.le_ent_ass);
    if (exp_live(&named)) return;
  } else {
    word = new_word(&model, name, true);
  }
  link_word(&ea, &word);
}

void exp_on_ent_ass_deleted(BdTriggerEvent*) {
  // The link is read from the event's old values, because the object that held it is being
  // deleted.
  BdObjectKey word = exp_value_key(exp_old_value(S().ea.le_mot));
  if (exp_live(&word)) exp_write_bool(&word, S().mot.lie_ent_ass, 0);
}

// Words.

void exp_on_word_properties(BdTriggerEvent* e) {
  BdObjectKey w = exp_event_object(e);
  if (!exp_live(&w)) return;
  // These defaults fill nulls only, so a value that is already set survives. The elide flag at the
  // end is different: it is worked out again from the name on each call.
  for (const MetaAttributeRecord* a : {S().mot.utilise, S().mot.lie_abrev, S().mot.dev_entite})
    if (exp_is_null(&w, a)) exp_write_bool(&w, a, 0);
  if (exp_is_null(&w, S().mot.categorie)) exp_write_number(&w, S().mot.categorie, 1);
  if (exp_is_null(&w, S().mot.genre)) exp_write_number(&w, S().mot.genre, 3);
  if (exp_is_null(&w, S().mot.lie_ent_ass)) exp_write_bool(&w, S().mot.lie_ent_ass, 0);
  else if (exp_bool(&w, S().mot.lie_ent_ass)) exp_write_bool(&w, S().mot.utilise, 1);
  exp_write_bool(&w, S().mot.elide, exp_word_is_elided(exp_text(&w, S().mot.nom)));
}

void exp_on_word_named(BdTriggerEvent* e) {
  BdObjectKey w = exp_event_object(e);
  if (!exp_live(&w)) return;
  BdObjectKey named = exp_link(&w, S().mot.le_ent_ass);
  if (!exp_live(&named)) return;
  exp_write_bool(&w, S().mot.lie_ent_ass, 1);
  exp_write_bool(&w, S().mot.utilise, 1);
}

void exp_on_word_unused(BdTriggerEvent* e) {
  BdObjectKey w = exp_event_object(e);
  if (!exp_live(&w) || exp_batch_running) return;
  // Both flags must be off. exp_on_abbreviation maintains lie_abrev and exp_on_word_demand
  // maintains utilise, so this test is only as current as their last writes.
  if (!exp_bool(&w, S().mot.lie_abrev) && !exp_bool(&w, S().mot.utilise)) bd_op(bd_detruire, &w);
}

void exp_on_word_demand(BdTriggerEvent* e) {
  BdObjectKey w = demand_word(e);
  if (!exp_live(&w)) return;
  uint32_t uses = exp_count(&w, S().mot.les_mot_attr);
  uint16_t named = exp_bool(&w, S().mot.lie_ent_ass);
  // Either reason is enough for utilise, but dem_entite needs the naming as well. A word with
  // three uses that names nothing gets utilise 1 and dem_entite 0; once it is linked to an entity,
  // both become 1.
  exp_write_bool(&w, S().mot.utilise, named || uses > 0);
  exp_write_bool(&w, S().mot.dem_entite, named && (uses > 0 || entity_demanded(&w)));
}

// Moving an abbreviation to another word touches two words: the new one is flagged at once, then
// the old one is counted again below. A creation or a deletion concerns a single word and goes
// straight to the count.
void exp_on_abbreviation(BdTriggerEvent* e) {
  bool relinked = e->attribute == S().abrev.le_mot && e->kind == BD_CHANGE_MODIFIED;
  if (relinked) {
    BdObjectKey now = exp_value_key(exp_new_value(S().abrev.le_mot));
    if (exp_live(&now)) exp_write_bool(&now, S().mot.lie_abrev, 1);
  }
  bool previous = relinked || e->kind == BD_CHANGE_DELETED;
  BdObjectKey w = exp_value_key(previous ? exp_old_value(S().abrev.le_mot) : exp_new_value(S().abrev.le_mot));
  // Counting instead of clearing keeps the flag on a word that still has other abbreviations.
  if (exp_live(&w)) exp_write_bool(&w, S().mot.lie_abrev, exp_count(&w, S().mot.les_abreviation) > 0);
}
