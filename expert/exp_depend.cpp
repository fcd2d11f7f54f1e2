// The normalisation of repetitive attributes and the names it gives.

#include "expert/exp_depend.h"

#include <vector>

#include "expert/exp.h"
#include "expert/exp_convert.h"
#include "expert/exp_find.h"
#include "expert/exp_merge.h"
#include "expert/exp_names.h"
#include "expert/exp_normalize.h"
#include "expert/exp_relations.h"
#include "expert/exp_str.h"
#include "expert/exp_transfer.h"
#include "foundation/coll.h"
#include "objectdb/trans.h"

namespace {

// Turns a repetitive attribute into the identifier of an entity of its own and works out the names
// this needs. The entity's name is derived from the attribute's by removing the owner's name and
// then a descriptor, and the attribute is then renamed and transferred under it. An owner that is
// a relationship is converted first, because the later steps expect an entity. The work spans
// several transactions, so a failure midway can leave the earlier steps done.
const ExpSchema& S() { return exp_schema; }

// The words of a name, split at blanks.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  // The added blank flushes the last word. Runs of blanks give no empty words, so "Skill  Name"
  // yields two.
  for (char c : text + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  return out;
}

// Joins the words from index from up to, but not including, to; an empty range gives an empty
// string.
std::string joined(const std::vector<std::string>& words, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += (out.empty() ? "" : " ") + words[i];
  return out;
}

bool same_word(const std::string& a, const std::string& b) {
  return coll_compare(a.c_str(), b.c_str(), COLL_TO_UPPER | COLL_UNACCENT, 0) == 0;
}

// Normalize Model's entry: no model at hand and nothing marked verified.
void normalize_in_own_model(const BdValue* attribute) {
  BdObjectKey owner = exp_link(attribute, S().att.le_ent_ass);
  if (!exp_live(&owner)) return;
  BdObjectKey model = exp_link(&owner, S().ea.le_repres_quills);
  exp_normalize_repetitive_attribute_in(&model, attribute, 0);
}

}  // namespace

void (*exp_normalize_repetitive_attribute)(const BdValue* attribute) = normalize_in_own_model;

// Names.

uint16_t exp_name_without_owner(const std::string& attribute, const std::string& owner, std::string* out) {
  ExpSplitName split = exp_split_parenthesised_name(attribute);
  std::string name = split.text.value_or(exp_str_trimmed_copy(attribute));
  *out = name;
  std::vector<std::string> words = words_of(name), owned = words_of(owner);
  // At least one word must remain besides the owner's. By now out already holds the name without
  // its qualifier, so it is usable even when 0 is returned.
  if (owned.empty() || words.size() <= owned.size()) return 0;
  for (size_t at = 0; at + owned.size() <= words.size(); ++at) {
    bool match = true;
    for (size_t k = 0; k < owned.size() && match; ++k) match = same_word(words[at + k], owned[k]);
    if (!match) continue;
    // In English "Order Line Number" of "Order Line" matches at 0 and leaves "Number"; in other
    // languages "Nom Client" of "Client" matches at 1 and leaves "Nom".
    std::string rest = exp_language == EXP_LANGUAGE_ENGLISH ? joined(words, at + owned.size(), words.size())
                                                            : joined(words, 0, at);
    // Only the first match counts. In English "Skill Employee" of "Employee" has nothing after the
    // owner's name, so the name stays whole.
    if (rest.empty()) return 0;
    *out = rest;
    return 1;
  }
  return 0;
}

std::string exp_entity_name_for_attribute(const std::string& attribute, const std::string& owner) {
  std::string name;
  exp_name_without_owner(attribute, owner, &name);
  std::vector<std::string> words = words_of(name);
  if (words.size() < 2) return name;
  for (const std::string& d : exp_descriptor_list()) {
    std::vector<std::string> dw = words_of(d);
    // A descriptor as long as the name is skipped, so removing one cannot leave the entity
    // nameless.
    if (dw.empty() || dw.size() >= words.size()) continue;
    for (size_t at = 0; at + dw.size() <= words.size(); ++at) {
      bool match = true;
      for (size_t k = 0; k < dw.size() && match; ++k) match = same_word(words[at + k], dw[k]);
      if (!match) continue;
      bool english = exp_language == EXP_LANGUAGE_ENGLISH;
      // With the descriptor "Name", "Skill Name" matches at 1, and 1 + 1 equals the 2 words, which
      // leaves "Skill".
      if (english && at + dw.size() == words.size()) return joined(words, 0, at);
      if (!english && at == 0) return joined(words, dw.size(), words.size());
      return name;  // the word stands elsewhere: the name stays
    }
  }
  return name;
}

// The normalisation.

BdObjectKey exp_transfer_to_entity(const BdValue* model, const BdValue* attribute, const std::string& entity) {
  BdObjectKey owner = exp_link(attribute, S().att.le_ent_ass);
  std::string owner_name = exp_text(&owner, S().ea.nom);
  std::string name = exp_text(attribute, S().att.nom);
  std::string shorter;
  if (exp_name_without_owner(name, owner_name, &shorter)) {
    // A name the owner already holds leaves the attribute as it was named.
    err_catch([&] {
      exp_commit_unique(attribute, &owner, [&] {
        exp_write_text(attribute, S().att.nom, shorter.c_str());
        exp_write_bool(attribute, S().att.role_calcule, 1);
      });
    });
  }
  ExpTransfer t;
  t.receiver = entity;
  t.owner = owner_name;
  // The role and its computed flag are read after the renaming, so a successful one is carried
  // into the transfer.
  if (!exp_is_null(attribute, S().att.nom_role)) t.role = exp_text(attribute, S().att.nom_role);
  t.role_computed = exp_bool(attribute, S().att.role_calcule);
  // The result starts as the attribute itself and the transfer may replace it, for instance when
  // the data ends up in another attribute.
  BdObjectKey result = exp_key_value(attribute);
  t.result = &result;
  exp_transfer_attribute(model, attribute, t);
  return result;
}

BdObjectKey exp_normalize_repetitive_attribute_in(const BdValue* model, const BdValue* attribute,
                                                  uint16_t mark_verified) {
  BdObjectKey none{};
  none.null = 1;
  if (!exp_live(attribute)) return none;
  BdObjectKey owner = exp_link(attribute, S().att.le_ent_ass);
  if (!exp_live(&owner)) return none;
  if (exp_is_relationship(&owner)) {
    // The relationship becomes an entity first, identified by all its
    // former participants.
    BdObjectKey part = exp_link(&owner, S().ea.le_role);
    std::vector<ExpArcFlag> arcs;
    for (const BdObjectKey& arc : exp_related(&part, S().ass.les_arc)) arcs.push_back({arc, 1});
    // The conversion opens no transaction, so one is supplied here. It keeps the common part, so
    // owner remains a valid key for the steps below.
    bd_trans_begin();
    exp_transform_relationship_to_entity(&part, &owner, arcs);
    bd_trans_end();
  }
  std::string owner_name = exp_text(&owner, S().ea.nom);
  std::string name = exp_text(attribute, S().att.nom);
  std::string entity = exp_entity_name_for_attribute(name, owner_name);
  BdObjectKey taken = exp_find_ent_ass_by_name(model, entity);
  // A free name is used as it is, an entity of that name is reused, and a relationship of that
  // name forces a unique variant.
  if (exp_live(&taken) && exp_is_relationship(&taken)) entity = exp_unique_ent_ass_name(model, entity);
  // This is settled before the entity is created, since afterwards a lookup could not tell a new
  // entity from a reused one.
  bool made = !exp_live(&taken) || exp_is_relationship(&taken);
  exp_entity_for_phrase(model, entity, nullptr);
  BdObjectKey target = exp_find_ent_ass_by_name(model, entity);
  if (!exp_live(&target)) return none;

  BdObjectKey result = exp_transfer_to_entity(model, attribute, entity);
  // Placement follows the transfer, so the relationship linking the two exists and can be moved
  // too. A reused entity keeps its place.
  if (made) exp_place_beside(&owner, &target);
  if (exp_live(&result)) {
    bd_trans_begin();
    if (mark_verified) exp_write_bool(&result, S().att.stable, 1);
    // The flags go on the attribute the transfer returned, which need not be the one passed in.
    exp_write_bool(&result, S().att.code_ident, 1);
    bd_trans_end();
  }
  return target;
}
