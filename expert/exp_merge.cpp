// Moves of attributes and arcs, and merges of entities and relationships.

#include "expert/exp_merge.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "diagram/diag_create.h"
#include "expert/exp.h"
#include "expert/exp_fields.h"
#include "expert/exp_relations.h"
#include "expert/exp_str.h"
#include "expert/exp_verify.h"
#include "model/dict.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "objectdb/trans.h"
#include "shell/mdoc_view.h"
#include "shell/shell_desc.h"
#include "shell/shell_services.h"

namespace {

// Folds one entity or relationship of a model into another by rewriting the links of what the
// source owns; the source itself stays for the caller to delete. A merge runs attributes first,
// then the notice, the arcs and the structures. Attribute and arc moves go through
// exp_commit_unique, which commits, reads the violation list and runs the move again with fresh
// values when a key clashes. Entities hand their arcs over one by one, with the diagram symbols
// paired beforehand, while a merged relationship passes on just connectivities and identification
// to the arcs the target already has.
const ExpSchema& S() { return exp_schema; }
constexpr int32_t kMany = 999999999;  // "N" as a number
constexpr uint16_t kCommitTries = 5;  // a clash of the alias, of the coded name, of the sequence, then the change itself

// A name the class does not have raises BD_ERR_INVALID, so callers use the result without a null
// test.
const MetaAttributeRecord* attr(const MetaClassRecord* c, const char* name) {
  const MetaAttributeRecord* a = bd_class_attr_by_name(c, name);
  if (!a) err_raise(BD_ERR_INVALID);
  return a;
}

// Compares handles alone, so two null keys are equal too; where a key may be null, as in
// redraw_from, exp_live is tested as well.
bool same(const BdValue* a, const BdValue* b) { return bd_key_handle(a) == bd_key_handle(b); }

}  // namespace

// The change first runs as it is, and only what the commit refuses is repaired. For example, the
// first commit reports the alias; the second run makes the alias unique and reports the coded
// name; the third repairs both and goes through. The change can therefore run up to five times and
// must give the same result when repeated.
void exp_commit_unique(const BdValue* object, const BdValue* owner, const std::function<void()>& change) {
  const MetaClassRecord* c = bd_obj_class(object);
  const MetaAttributeRecord* alias = attr(c, "alias");
  const MetaAttributeRecord* code_name = attr(c, "nom_code");
  // An attribute's sequence orders it within its owner and is unique there:
  // one that comes from another owner may clash.
  const MetaAttributeRecord* sequence = c == S().c_attribut ? attr(c, "sequence") : nullptr;
  bool fix_alias = false, fix_code = false, fix_sequence = false;
  for (uint16_t tries = 0;; ++tries) {
    bd_trans_begin();
    ErrCode code = err_catch([&] {
      change();
      // The repairs come after the change, so that they start from the texts and the owner link it
      // has just written.
      for (auto [fix, a] : {std::pair{fix_alias, alias}, std::pair{fix_code, code_name}}) {
        if (!fix) continue;
        BdValueRoom v = exp_text_value(a, exp_text(object, a).c_str());
        mod_store_unique_name(a, object, owner, &v);
      }
      if (fix_sequence) {
        uint32_t next = 0;
        shell_next_sequence(owner, S().ea.les_attribut, &next);
        exp_write_number(object, sequence, next);
      }
    });
    if (code) {
      bd_trans_reset();
      err_raise(code);
    }
    code = err_catch([] { bd_trans_end(); });
    if (!code) return;
    // The violation list must be read here, before bd_violations_free empties it for the next run.
    bool alias_clash = exp_duplicate_identifier_pending(alias), code_clash = exp_duplicate_identifier_pending(code_name);
    bool sequence_clash = sequence && exp_duplicate_identifier_pending(sequence);
    // A clash next to some other violation still gets another run; if the other violation remains
    // once the clash is gone, it is raised then.
    if (code != BD_ERR_VIOLATIONS || (!alias_clash && !code_clash && !sequence_clash) || tries + 1 >= kCommitTries)
      err_raise(code);
    // A flag once set stays set: the next run starts again from the change, so an earlier repair
    // has to be made again together with the new one.
    fix_alias = fix_alias || alias_clash;
    fix_code = fix_code || code_clash;
    fix_sequence = fix_sequence || sequence_clash;
    bd_violations_free();
  }
}

namespace {

BdObjectKey role_of(const BdValue* ea) { return exp_link(ea, S().ea.le_role); }

// The result is a separate vector, so callers can move arcs to another owner while they walk it.
// An object without a live role has no arcs.
std::vector<BdObjectKey> arcs_of(const BdValue* ea) {
  BdObjectKey role = role_of(ea);
  if (!exp_live(&role)) return {};
  return exp_related(&role, exp_role_arcs(&role));
}

void reattach(const BdValue* from, const char* list, const MetaClassRecord* c, const char* link, const BdValue* to) {
  bd_trans_begin();
  for (const BdObjectKey& o : exp_related(from, attr(bd_obj_class(from), list))) exp_write_link(&o, attr(c, link), to);
  bd_trans_end();
}

void merge_notice(const BdValue* s, const BdValue* t) {
  bd_trans_begin();
  exp_merge_notice(s, t, attr(S().c_ent_ass, "notice"));
  bd_trans_end();
}

// A's other arc in its relationship (not marked destroyed when asked); null key for none.
BdObjectKey other_arc(const BdValue* a, bool skip_destroyed) {
  BdObjectKey r = exp_link(a, S().arc.le_association);
  // In a relationship with three arcs or more, the first other arc in the list's order is the one
  // returned.
  for (const BdObjectKey& o : exp_related(&r, S().ass.les_arc)) {
    if (same(&o, a) || (skip_destroyed && exp_bool(&o, S().arc.est_detruit))) continue;
    return o;
  }
  BdObjectKey none{};
  bd_key_set(&none, 0);
  return none;
}

// Symbols. Each symbol of S with the symbol of T, on the same diagram,
// that the arcs drawn at it move to.
using SymbolPlaces = std::vector<std::pair<BdObjectKey, BdObjectKey>>;

BdObjectKey rep_of(const BdValue* entity_symbol) {
  return exp_link(entity_symbol, attr(bd_class_by_name("rg_entite"), "le_rep_graphique"));
}

BdObjectKey diagram_of(const BdValue* entity_symbol, GeoRect* surface) {
  BdObjectKey rep = rep_of(entity_symbol);
  // The dead key itself is the answer, so the caller's exp_live test on the diagram covers a
  // symbol without a graphic part as well.
  if (!exp_live(&rep)) return rep;
  if (surface) shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), surface);
  return exp_link(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_LE_DIAGRAMME));
}

// T's symbol over one of S's, hidden when that one was, as the arcs drawn
// at it are.
BdObjectKey symbol_in_place(const BdValue* diagram, GeoRect box, const BdValue* mine, const BdValue* to) {
  BdObjectKey theirs{};
  bd_key_set(&theirs, 0);
  BdObjectKey d = exp_key_value(diagram);
  MdocViewHold view(mdoc_view_of_object(&d));
  // Without a view on the diagram no symbol is made, and take_place then records no pair for it.
  if (!view.get()) return theirs;
  BdObjectKey entity = exp_key_value(to);
  BdObjectKey hidden_rep = rep_of(mine);
  const MetaAttributeRecord* hidden = mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE);
  bd_trans_begin();
  diag_create_entity_symbol(view.get(), &box, &entity, 0, &theirs);
  if (exp_bool(&hidden_rep, hidden)) {
    BdObjectKey rep = rep_of(&theirs);
    exp_write_bool(&rep, hidden, 1);
  }
  bd_trans_end();
  return theirs;
}

// T takes S's place on every diagram that draws S and not T: a symbol of
// its own over each of S's there, so that what the diagram showed joined to
// S it now shows joined to T. Where T is drawn already, S's arcs go to its
// first symbol on that diagram.
SymbolPlaces take_place(const BdValue* s, const BdValue* t) {
  SymbolPlaces places;
  BdObjectKey from = role_of(s), to = role_of(t);
  if (!exp_live(&from) || !exp_live(&to)) return places;
  const MetaAttributeRecord* symbols = attr(S().c_entite, "les_rg_entite");
  // Read once, before the loop adds symbols. If S is drawn twice on a diagram without T, the
  // second pass does not see the symbol just made and makes its own, so T ends up over both
  // places.
  std::vector<BdObjectKey> drawn = exp_related(&to, symbols);
  for (const BdObjectKey& mine : exp_related(&from, symbols)) {
    GeoRect box{};
    BdObjectKey diagram = diagram_of(&mine, &box);
    if (!exp_live(&diagram)) continue;
    BdObjectKey theirs{};
    bd_key_set(&theirs, 0);
    for (const BdObjectKey& d : drawn) {
      BdObjectKey on = diagram_of(&d, nullptr);
      if (exp_live(&on) && same(&on, &diagram)) {
        theirs = d;
        break;
      }
    }
    if (!exp_live(&theirs)) theirs = symbol_in_place(&diagram, box, &mine, &to);
    if (exp_live(&theirs)) places.emplace_back(mine, theirs);
  }
  return places;
}

// The arc's symbol, drawn at a symbol of S, now starts at T's symbol there.
void redraw_from(const BdValue* arc, const SymbolPlaces& places) {
  BdObjectKey line = exp_link(arc, attr(S().c_arc, "le_rg_arc"));
  if (!exp_live(&line)) return;
  const MetaAttributeRecord* start = attr(bd_class_by_name("rg_arc"), "le_rg_entite");
  BdObjectKey at = exp_link(&line, start);
  for (const auto& [mine, theirs] : places) {
    // A line that starts at none of the paired symbols keeps its start.
    if (!exp_live(&at) || !same(&at, &mine)) continue;
    bd_trans_begin();
    exp_write_link(&line, start, &theirs);
    bd_trans_end();
    return;
  }
}

// The maximum is left alone: an identifying arc at 1,3 becomes a plain one at 0,3.
void make_optional(const BdValue* arc) {
  for (const MetaAttributeRecord* a : {S().arc.code_ident, S().arc.code_alter1, S().arc.code_alter2})
    exp_write_bool(arc, a, 0);
  exp_write_text(arc, S().arc.conn_min, "0");
}

// Moves the arcs of S to T; a relationship between them becomes recursive
// on T, or, when it is the designated one, disappears into T.
void move_arcs(const BdValue* model, const BdValue* s, const BdValue* t, const BdValue* x, bool skip_destroyed) {
  // The symbols are paired before the first arc moves, since redraw_from needs the pairs for every
  // arc.
  SymbolPlaces places = take_place(s, t);
  BdObjectKey target = role_of(t);
  uint32_t counter = EXP_ARC_COUNTER_UNSET;
  std::string s_name = exp_text(s, S().ea.nom);
  for (const BdObjectKey& a : arcs_of(s)) {
    BdObjectKey o = other_arc(&a, skip_destroyed);
    // An arc alone in its relationship is not moved and stays with S.
    if (!exp_live(&o)) continue;
    BdObjectKey r_part = exp_link(&a, S().arc.le_association);
    BdObjectKey r = exp_ent_ass_of_role(&r_part);
    BdObjectKey e2 = exp_link(&o, S().arc.le_entite);
    // The other end is already on T and this is the designated relationship: its attributes go to
    // T, it is marked destroyed, and its arcs stay where they are.
    if (same(&e2, &target) && x && same(&r, x)) {
      exp_move_attributes(&r, t);
      bd_trans_begin();
      exp_write_bool(&r, S().ea.est_detruit, 1);
      bd_trans_end();
      continue;
    }
    redraw_from(&a, places);
    exp_move_arc(model, &a, &target, &counter);
    ++counter;
    // The other end was read before this move. A relationship that was already recursive on S also
    // gets past this test, on its second arc: by then its first arc is on T.
    if (!same(&e2, &target)) continue;
    // Joined to itself now: neither end is mandatory or identifying.
    bd_trans_begin();
    make_optional(&a);
    make_optional(&o);
    // Only a name flagged nom_calcule is replaced, by a unique one built from S's name; other
    // names are kept.
    if (exp_bool(&r, S().ea.nom_calcule)) exp_write_text(&r, S().ea.nom, exp_unique_ent_ass_name(model, s_name).c_str());
    bd_trans_end();
  }
}

}  // namespace

void exp_reattach_structures(const BdValue* s, const BdValue* t) {
  reattach(s, "les_structure", S().c_structure, "le_ent_ass", t);
  reattach(s, "les_sous_struct", S().c_sous_struct, "le_ent_ass", t);
}

// Duplicates.

uint16_t exp_duplicate_identifier_pending(const MetaAttributeRecord* a) {
  uint32_t n = bd_violation_count();
  for (uint32_t i = 0; i < n; ++i) {
    BdViolation v{};
    bd_violation_get(i, &v);
    if (v.code != BD_VIOL_DUPLICATE || !v.key) continue;
    MetaList<MetaKeyPartRecord> parts = v.key->parts();
    // A key may have several parts, and a match on one of them is enough: a duplicate of a key
    // over owner and alias counts as a clash of the alias.
    for (uint16_t p = 0; p < parts.size(); ++p)
      if (parts[p]->attribute() == a) return 1;
  }
  return 0;
}

// Moves.

void exp_move_attributes(const BdValue* source, const BdValue* target) {
  const MetaAttributeRecord* subs = attr(S().c_attribut, "les_sous_struct");
  const MetaAttributeRecord* uses = attr(S().c_attribut, "les_mot_attr");
  const MetaAttributeRecord* use_owner = attr(S().c_mot_attr, "le_ent_ass");
  const MetaAttributeRecord* sub_attribute = attr(S().c_sous_struct, "le_attribut");
  for (const BdObjectKey& a : exp_related(source, S().ea.les_attribut)) {
    // The target is searched anew for each attribute, so when two attributes of the source share a
    // name, the second finds the first, already moved, and merges into it.
    BdObjectKey b = exp_find_named(target, S().ea.les_attribut, S().att.nom, exp_text(&a, S().att.nom));
    // The target's attribute wins: it takes in the notice and the substructures, and the source's
    // attribute stays behind with its old owner.
    if (exp_live(&b)) {
      bd_trans_begin();
      exp_merge_notice(&a, &b, attr(S().c_attribut, "notice"));
      for (const BdObjectKey& sub : exp_related(&a, subs)) exp_write_link(&sub, sub_attribute, &b);
      bd_trans_end();
      continue;
    }
    exp_commit_unique(&a, target, [&] {
      exp_write_bool(&a, S().att.nom_signif, 0);
      exp_write_link(&a, S().att.le_ent_ass, target);
      // A word use holds its own link to the owner beside the one to the attribute; left out, it
      // would still point at the source.
      for (const BdObjectKey& u : exp_related(&a, uses)) exp_write_link(&u, use_owner, target);
    });
  }
}

void exp_move_arc(const BdValue* model, const BdValue* arc, const BdValue* target, uint32_t* counter) {
  std::string name = exp_text(arc, S().arc.nom);
  // The arc itself does not count as a clash, so an arc already on the target keeps its name.
  auto taken = [&](const std::string& n) {
    BdObjectKey same_named = exp_find_named(target, S().ent.les_arc, S().arc.nom, n);
    return exp_live(&same_named) && !same(&same_named, arc);
  };
  bool rename = taken(name);
  if (rename) {
    // An unset counter starts from the model's number of arcs: with 12 arcs the first number tried
    // is 13, then 14, until the target has no arc of that name. Only the starting value is written
    // back; stepping the counter between arcs is left to the caller.
    if (*counter == EXP_ARC_COUNTER_UNSET) *counter = exp_count(model, S().rq.les_arc);
    std::string prefix = exp_default_prefix(2);
    uint32_t n = *counter;
    do name = prefix + std::to_string(++n);
    while (taken(name));
  }
  exp_commit_unique(arc, target, [&] {
    // The name was chosen before the transaction, so a repeated run writes the same one.
    if (rename) exp_write_text(arc, S().arc.nom, name.c_str());
    exp_write_link(arc, S().arc.le_entite, target);
  });
}

// Merges.

uint16_t exp_merge_entities(const BdValue* model, const BdValue* s, const BdValue* t, const BdValue* x) {
  // Without this test an attribute would find itself in the target by name and be merged with
  // itself.
  if (same(s, t)) return 0;
  exp_move_attributes(s, t);
  merge_notice(s, t);
  move_arcs(model, s, t, x, true);
  exp_reattach_structures(s, t);
  return 1;
}

// Unlike exp_merge_entities, this does not test whether S is T, so the caller must pass two
// different objects. Arcs marked destroyed count as the other end here.
void exp_merge_entities_simple(const BdValue* model, const BdValue* s, const BdValue* t) {
  exp_move_attributes(s, t);
  merge_notice(s, t);
  bd_trans_begin();
  move_arcs(model, s, t, nullptr, false);
  bd_trans_end();
  exp_reattach_structures(s, t);
}

// S's arcs are not moved. They are matched with T's arcs by entity, and a participant that T lacks
// is not added to it.
void exp_merge_relationships(const BdValue* s, const BdValue* t) {
  exp_move_attributes(s, t);
  merge_notice(s, t);
  std::vector<BdObjectKey> mine = arcs_of(s), theirs = arcs_of(t);
  bd_trans_begin();
  for (const BdObjectKey& a : mine) {
    BdObjectKey e = exp_link(&a, S().arc.le_entite);
    for (const BdObjectKey& b : theirs) {
      BdObjectKey f = exp_link(&b, S().arc.le_entite);
      // An identifying arc of T is final. The flag is read afresh for each pair, so an arc made
      // identifying by one arc of S is not changed by the next.
      if (!same(&e, &f) || exp_bool(&b, S().arc.code_ident)) continue;
      if (exp_bool(&a, S().arc.code_ident)) {
        exp_write_text(&b, S().arc.conn_min, exp_text(&a, S().arc.conn_min).c_str());
        exp_write_text(&b, S().arc.conn_max, exp_text(&a, S().arc.conn_max).c_str());
        exp_write_bool(&b, S().arc.code_ident, 1);
        continue;
      }
      for (const MetaAttributeRecord* c : {S().arc.conn_max, S().arc.conn_min}) {
        std::string mine_text = exp_text(&a, c), their_text = exp_text(&b, c);
        int32_t form = c == S().arc.conn_max ? kMany : 0;
        int32_t m = exp_connectivity_of(mine_text, form), n = exp_connectivity_of(their_text, form);
        // The smaller bound wins on each side: S at 0,1 against T at 1,3 leaves T at 0,1. A text
        // that gives a negative number changes nothing.
        if (m >= 0 && n >= 0 && m < n) exp_write_text(&b, c, mine_text.c_str());
      }
    }
  }
  // Substructures under a participant's structure follow to T's arc to that participant.
  const MetaAttributeRecord* prefix_arc = attr(S().c_sous_struct, "le_arc_pfx");
  for (const BdObjectKey& sub : exp_related(s, S().ea.les_sous_struct)) {
    BdObjectKey node = exp_link(&sub, S().sous_struct.le_structure);
    // A dead structure is passed on as the participant, so the one test below covers both.
    BdObjectKey participant = exp_live(&node) ? exp_link(&node, S().structure.le_ent_ass) : node;
    if (!exp_live(&participant)) continue;
    BdObjectKey part = role_of(&participant);
    for (const BdObjectKey& b : theirs) {
      BdObjectKey f = exp_link(&b, S().arc.le_entite);
      // A substructure whose participant has no arc in T finds no match and stays with S; with
      // several arcs to it, the first one is taken.
      if (!same(&f, &part)) continue;
      exp_write_link(&sub, S().sous_struct.le_ent_ass, t);
      exp_write_link(&sub, prefix_arc, &b);
      break;
    }
  }
  bd_trans_end();
  // Only the structures go over as a whole; the substructures were picked one by one above, so
  // exp_reattach_structures would move too many.
  reattach(s, "les_structure", S().c_structure, "le_ent_ass", t);
}

// The keys are entity parts, as held by an arc's le_entite, not ent_ass keys. Either order
// matches, and the same part given twice finds a relationship that is recursive on it.
uint16_t exp_linked_pair(const BdValue* model, const BdValue* first, const BdValue* second) {
  for (const BdObjectKey& ea : exp_related(model, S().rq.les_ent_ass)) {
    if (!exp_is_relationship(&ea) || exp_number(&ea, S().ea.dimension) != 2) continue;
    std::vector<BdObjectKey> arcs = arcs_of(&ea);
    if (arcs.size() != 2) continue;
    BdObjectKey e0 = exp_link(&arcs[0], S().arc.le_entite), e1 = exp_link(&arcs[1], S().arc.le_entite);
    if ((same(&e0, first) && same(&e1, second)) || (same(&e1, first) && same(&e0, second))) return 1;
  }
  return 0;
}
