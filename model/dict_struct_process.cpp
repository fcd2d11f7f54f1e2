// Data structure processing: the walk over a structure's tree and the
// entities, relationships, arcs and attributes it finds or makes in one
// model.

#include "model/dict_struct_process.h"

#include <set>

#include "foundation/coll.h"
#include "foundation/msg.h"
#include "foundation/res.h"
#include "model/dict.h"
#include "model/dict_struct.h"
#include "model/mod_util.h"
#include "objectdb/object.h"
#include "objectdb/op.h"
#include "shell/mdoc_view.h"
#include "shell/shell_services.h"
#include "windowing/dlg.h"

// Carries a structure's tree into one model by finding or making an entity per node, a
// relationship or arc per substructure and an attribute per element, then writing the links back
// to the dictionary objects. dict_process_data_structure sets the force flag and change list that
// the helpers below share, so two runs must not overlap. The walk pushes the root node together
// with its entity; run pops a node and hands its members to substructure, which may push further
// nodes, or to element. A node's entity is settled when it is pushed, so it exists before its
// members are joined to it. dict_expert_ops must be filled before a run.
DictExpertOps dict_expert_ops;

namespace {

constexpr int32_t kMinimumForm = 0;
constexpr int32_t kMaximumForm = 999999999;

// The state of one processing, valid until the next one.
uint16_t g_force = 0;
// Points to the caller's vector and is not owned. It is null outside a run, and record then does
// nothing.
std::vector<DictProcessChange>* g_changes = nullptr;

// Tests the operation at the moment of use, so an unbound one gives an error code instead of a
// call through null. Objects written earlier in the run are left to the caller's transaction.
template <class F>
F need(F op) {
  if (!op) err_raise(DICT_ERR_NO_EXPERT);
  return op;
}

// Entities and relationships are both ent_ass objects told apart by type_role, so the same
// attribute lookups serve both.
const MetaAttributeRecord* ea(const char* name) { return mod_attr("ent_ass", name); }
const MetaAttributeRecord* ss(const char* name) { return mod_attr("sous_struct", name); }
const MetaAttributeRecord* at(const char* name) { return mod_attr("attribut", name); }
const MetaAttributeRecord* arc(const char* name) { return mod_attr("arc", name); }

// The key that live rejects: the start value for "not found", and what write_link stores to clear
// a link.
BdObjectKey none() {
  BdObjectKey k{};
  bd_key_set(&k, 0);
  return k;
}

// Accepts a null pointer. The class is looked up last, once the null flag and a zero handle are
// ruled out.
uint16_t live(const BdValue* key) { return key && !key->null && bd_key_handle(key) && bd_obj_class(key); }

// Two missing keys are not the same. sibling_shares relies on this, so that members without a link
// do not count as sharing one.
uint16_t same(const BdValue* a, const BdValue* b) {
  return live(a) && live(b) && bd_key_handle(a) == bd_key_handle(b);
}

// The attribute of the object's own class (the owner of a node is a
// structure or a member).
const MetaAttributeRecord* own_attr(const BdValue* object, const char* name) {
  // Structures, members and common items have attributes of the same names, so taking the class
  // from the object lets one code path serve them all.
  return mod_attr(bd_obj_class(object), name);
}

// Keeps a null attribute apart from an empty text: store_unique skips a missing text, and
// pair_relationship lets a missing maximum match everything.
std::optional<std::string> opt_text(const BdValue* object, const MetaAttributeRecord* attr) {
  BdValueRoom v{};
  mod_read(object, attr, &v);
  if (v.null) return std::nullopt;
  return mod_read_text(object, attr);
}

// A target that is not live is written as a null link, so callers can pass a key they did not find
// and thereby clear the old link.
void write_link(const BdValue* object, const MetaAttributeRecord* attr, const BdValue* target) {
  BdObjectKey k = live(target) ? *static_cast<const BdObjectKey*>(target) : none();
  mod_write(object, attr, &k);
}

void write_bool(const BdValue* object, const MetaAttributeRecord* attr, uint16_t value) {
  mod_write_number(object, attr, value ? 1 : 0);
}

void copy_value(const BdValue* from, const MetaAttributeRecord* a_from, const BdValue* to,
                const MetaAttributeRecord* a_to) {
  BdValueRoom v{};
  mod_read(from, a_from, &v);
  mod_write(to, a_to, &v);
}

// Does not look for duplicates: a relationship that is first renamed and later made an entity is
// listed twice, in the order of the changes.
void record(const BdValue* object) {
  if (!g_changes || !live(object)) return;
  g_changes->push_back({bd_obj_class(object)->code(), *static_cast<const BdObjectKey*>(object)});
}

uint16_t is_relationship(const BdValue* ent_ass) {
  return live(ent_ass) && mod_read_number(ent_ass, ea("type_role")) == mod_class("association")->code();
}

// The entite or association of an entity or relationship.
BdObjectKey role_of(const BdValue* ent_ass) { return mod_read_link(ent_ass, ea("le_role")); }

// The ent_ass behind an arc's entity side.
BdObjectKey arc_entity_ent_ass(const BdValue* a) {
  BdObjectKey e = mod_read_link(a, arc("le_entite"));
  return live(&e) ? mod_read_link(&e, mod_attr("entite", "le_ent_ass")) : none();
}

BdObjectKey arc_relationship_ent_ass(const BdValue* a) {
  BdObjectKey r = mod_read_link(a, arc("le_association"));
  return live(&r) ? mod_read_link(&r, mod_attr("association", "le_ent_ass")) : none();
}

// Naming of a dictionary object (structure, member or common item).
struct Naming {
  std::string name;
  std::optional<std::string> alias, coded;
};

Naming naming_of(const BdValue* object) {
  return {mod_read_text(object, own_attr(object, "nom")), opt_text(object, own_attr(object, "alias")),
          opt_text(object, own_attr(object, "nom_code"))};
}

// A missing text leaves the object's present value alone. The text is written and read back
// because mod_store_unique_name takes a database value, not a string.
void store_unique(const MetaAttributeRecord* attr, const BdValue* object, const BdValue* owner,
                  const std::optional<std::string>& text) {
  if (!text) return;
  BdValueRoom v{};
  mod_write_text(object, attr, text->c_str());
  mod_read(object, attr, &v);
  mod_store_unique_name(attr, object, owner, &v);
}

// Entities.

BdObjectKey make_entity(const BdValue* ent_ass) {
  // The arcs and their identifier flags are gathered first, while the relationship still has them.
  // The object keeps its key, so callers go on using theirs, but they call role_of only after
  // this, since the role belongs to the former kind.
  std::vector<DictArcFlag> arcs;
  BdObjectKey role = role_of(ent_ass);
  for (const BdObjectKey& a : mod_related(&role, mod_attr("association", "les_arc")))
    arcs.push_back({a, static_cast<uint16_t>(mod_read_number(&a, arc("code_ident")))});
  need(dict_expert_ops.transform_to_entity)(ent_ass, arcs);
  record(ent_ass);
  return *static_cast<const BdObjectKey*>(ent_ass);
}

// Drops the qualifier: "Address (billing)" and "Address (home)" both lead to the entity "Address".
// A name that is only "(billing)" has no text part, so the entity is called "(billing)" with its
// brackets.
BdObjectKey entity_for_name(const Naming& n, const BdValue* model) {
  DictSplitName split = need(dict_expert_ops.split_name)(n.name);
  std::string name;
  if (!split.text || split.text->empty())
    name = "(" + split.qualifier.value_or("") + ")";
  else
    name = *split.text;
  BdObjectKey found = need(dict_expert_ops.find_ent_ass)(model, name);
  if (live(&found) && !is_relationship(&found)) {
    store_unique(ea("alias"), &found, model, n.alias);
    store_unique(ea("nom_code"), &found, model, n.coded);
    return found;
  }
  if (live(&found)) {
    // The relationship gives way to the entity of that name; the Expert's
    // triggers give it the word of its new name.
    std::string renamed = need(dict_expert_ops.unique_name)(model, name);
    // Renamed before the new entity is created, so that the two never bear the same name in the
    // model.
    mod_write_text(&found, ea("nom"), renamed.c_str());
    record(&found);
  }
  // An entity is two objects, the ent_ass and its entite. Both are linked to each other and to the
  // model before init_ent_ass_fields gets the pair.
  BdObjectKey e = mod_create(mod_class("ent_ass"));
  mod_write_text(&e, ea("nom"), name.c_str());
  mod_write_number(&e, ea("type_role"), mod_class("entite")->code());
  write_link(&e, ea("le_repres_quills"), model);
  BdObjectKey role = mod_create(mod_class("entite"));
  write_link(&role, mod_attr("entite", "le_ent_ass"), &e);
  write_link(&role, mod_attr("entite", "le_repres_quills"), model);
  need(dict_expert_ops.init_ent_ass_fields)(&e);
  record(&e);
  store_unique(ea("alias"), &e, model, n.alias);
  store_unique(ea("nom_code"), &e, model, n.coded);
  return e;
}

// The entity of a structure or member: its link when valid, else found or
// made by its name (and linked).
BdObjectKey owner_entity(const BdValue* owner, const BdValue* model) {
  const MetaAttributeRecord* link = own_attr(owner, "le_ent_ass");
  BdObjectKey e = mod_read_link(owner, link);
  // A live link is returned as it stands, even when it leads to a relationship, so callers test
  // is_relationship themselves. With force the link is ignored here and rewritten below.
  if (live(&e) && !g_force) return e;
  e = entity_for_name(naming_of(owner), model);
  need(dict_expert_ops.merge_notice)(owner, &e);
  write_link(owner, link, &e);
  return e;
}

// The entity of a node's owner: the structure of a root node, else the member.
BdObjectKey node_entity(const BdValue* node, const BdValue* model) {
  BdObjectKey owner = mod_read_link(node, mod_attr("noeud_struct", "le_role"));
  if (!live(&owner)) err_raise(BD_ERR_INVALID);
  return owner_entity(&owner, model);
}

// Relationships.

// An arc of E's entity whose relationship has dimension 2 and whose other
// arc leads to C's entity, by name or by maxima.
uint16_t pair_relationship(const BdValue* e, const BdValue* c, const std::optional<std::string>& name,
                           const std::optional<std::string>& e_max, const std::optional<std::string>& c_max,
                           BdObjectKey* a_out, BdObjectKey* b_out) {
  // A maximum missing on either side matches: "1" agrees with none, but not with "N".
  auto matches = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return !a || !b || mod_same_name(a->c_str(), b->c_str());
  };
  BdObjectKey e_role = role_of(e), c_role = role_of(c);
  for (const BdObjectKey& a : mod_related(&e_role, mod_attr("entite", "les_arc"))) {
    BdObjectKey r = arc_relationship_ent_ass(&a);
    // The dimension test leaves out relationships with more arms, which say more than one parent
    // and child pair.
    if (!live(&r) || mod_read_number(&r, ea("dimension")) != 2) continue;
    BdObjectKey r_role = role_of(&r);
    for (const BdObjectKey& b : mod_related(&r_role, mod_attr("association", "les_arc"))) {
      // Compares arcs, not entities, so a relationship that joins an entity to itself is still
      // found through its other arc.
      if (same(&a, &b)) continue;
      BdObjectKey b_entity = mod_read_link(&b, arc("le_entite"));
      if (!same(&b_entity, &c_role)) continue;
      // An equal name is enough, whatever the maxima. The maxima decide only when no name is
      // wanted or the relationship's name is a computed one: looking for "billing", a relationship
      // with a computed name can match by maxima, while one deliberately named "home" cannot. The
      // first match wins.
      bool by_name = name && mod_same_name(mod_read_text(&r, ea("nom")).c_str(), name->c_str());
      bool by_max = (!name || mod_read_number(&r, ea("nom_calcule"))) &&
                    matches(opt_text(&a, arc("conn_max")), e_max) && matches(opt_text(&b, arc("conn_max")), c_max);
      if (by_name || by_max) {
        *a_out = a;
        *b_out = b;
        return 1;
      }
    }
  }
  return 0;
}

// The connectivities of one arc; a missing text means none was given. The flag is passed to
// create_arc as its identifier argument.
struct Side {
  std::optional<std::string> min, max;
  uint16_t flag = 0;
};

// Fills gaps only, so connectivities already set in the model are kept.
void fill_null(const BdValue* a, const MetaAttributeRecord* attr, const std::optional<std::string>& value) {
  if (value && !opt_text(a, attr)) mod_write_text(a, attr, value->c_str());
}

// Takes the arcs pair_relationship found, which sets both or neither, and gives back two live
// ones. With none, it creates a relationship and both arcs; with both, it completes what is there.
// The entities must already be entities, not relationships, because their roles become the arcs'
// ends.
void relationship_for_member(BdObjectKey* a, BdObjectKey* b, const std::optional<std::string>& name,
                             const Side& e_side, const Side& c_side, const BdValue* model, const BdValue* e,
                             const BdValue* c) {
  BdObjectKey r{};
  if (!live(a)) {
    r = need(dict_expert_ops.create_relationship)(model, name);
    // Without dimension 2, pair_relationship would pass over this relationship in a later search.
    mod_write_number(&r, ea("dimension"), 2);
    record(&r);
  } else {
    r = arc_relationship_ent_ass(a);
    // The wanted name replaces a computed one only; a name that was not computed stays.
    if (name && mod_read_number(&r, ea("nom_calcule"))) {
      std::string unique = need(dict_expert_ops.unique_name)(model, *name);
      mod_write_text(&r, ea("nom"), unique.c_str());
      record(&r);
    }
    if (live(b)) {
      fill_null(a, arc("conn_min"), e_side.min);
      fill_null(a, arc("conn_max"), e_side.max);
      fill_null(b, arc("conn_min"), c_side.min);
      fill_null(b, arc("conn_max"), c_side.max);
    }
  }
  BdObjectKey r_role = role_of(&r), e_role = role_of(e), c_role = role_of(c);
  auto text = [](const std::optional<std::string>& t) { return t ? t->c_str() : nullptr; };
  if (!live(b))
    *b = need(dict_expert_ops.create_arc)(model, &c_role, &r_role, text(c_side.min), text(c_side.max), c_side.flag);
  if (!live(a))
    *a = need(dict_expert_ops.create_arc)(model, &e_role, &r_role, text(e_side.min), text(e_side.max), e_side.flag);
}

// 1 when another member of the node has the link attribute equal to the value.
uint16_t sibling_shares(const BdValue* member, const MetaAttributeRecord* link, const BdValue* value) {
  BdObjectKey parent = mod_read_link(member, ss("le_noeud_struct_pere"));
  for (const BdObjectKey& m : mod_related(&parent, mod_attr("noeud_struct", "les_sous_struct_fils"))) {
    if (same(&m, member)) continue;
    BdObjectKey v = mod_read_link(&m, link);
    if (same(&v, value)) return 1;
  }
  return 0;
}

// An arc that is set but whose entity side stands for another object than X.
uint16_t arc_elsewhere(const BdValue* a, const BdValue* x) {
  // Also gives 1 for an arc that is not live, since same rejects missing keys.
  BdObjectKey owner = arc_entity_ent_ass(a);
  return !same(&owner, x);
}

// The prefix describes the arc on the parent's side, the suffix the arc on the member's own. With
// prefix 0,N and suffix 1,1, the parent's arc gets 0,N and the member's arc 1,1.
Side prefix_of(const BdValue* x) {
  return {opt_text(x, ss("prefix_min")), opt_text(x, ss("prefix_max")),
          static_cast<uint16_t>(mod_read_number(x, ss("prefix_ident")))};
}

Side suffix_of(const BdValue* x) {
  return {opt_text(x, ss("suffix_min")), opt_text(x, ss("suffix_max")),
          static_cast<uint16_t>(mod_read_number(x, ss("suffix_dep")))};
}

// The walk's stack entry.
struct DictProcessEntry {
  BdObjectKey entity;
  BdObjectKey node;
};

struct Walk {
  const BdValue* model;
  std::vector<DictProcessEntry> stack;
  std::set<MmHandle> met;  // the nodes pushed, so a cycle of reuse links ends

  // 1 when the node is new to the walk (its entity made and the node kept).
  uint16_t push(const BdValue* node) {
    // The node is marked as met before its entity is settled. A missing node and one met before
    // both give 0, and nothing is pushed.
    if (!live(node) || !met.insert(bd_key_handle(node)).second) return 0;
    stack.push_back({node_entity(node, model), *static_cast<const BdObjectKey*>(node)});
    return 1;
  }

  // Joins E, the parent's entity, to the entity C of the member or of the structure it reuses. The
  // member's two arc links are kept when they still join these two; otherwise a fitting
  // relationship is found or made and the links are rewritten.
  void substructure(const BdValue* x, BdObjectKey* e) {
    BdObjectKey reused = mod_read_link(x, ss("le_structure"));
    BdObjectKey below = dict_member_shown_node(x);
    // A reused structure's entity is that structure's. A node the walk met
    // before keeps the entity it was given then.
    const BdValue* owner = live(&reused) ? static_cast<const BdValue*>(&reused) : x;
    BdObjectKey c{};
    if (push(&below)) {
      c = stack.back().entity;
    } else {
      // Reads the link directly, because with force owner_entity would look the entity up a second
      // time in the same run.
      c = mod_read_link(owner, own_attr(owner, "le_ent_ass"));
      if (!live(&c)) c = owner_entity(owner, model);
    }
    BdObjectKey pfx = mod_read_link(x, ss("le_arc_pfx")), sfx = mod_read_link(x, ss("le_arc_sfx"));
    if (!g_force) {
      // When C or E is a relationship and the prefix arc already ends at E, the link is left as it
      // is. Otherwise the relationship must become an entity, since an arc joins an entity to a
      // relationship and cannot join two relationships.
      bool prefix_to_e = live(&pfx) && !arc_elsewhere(&pfx, e);
      if (is_relationship(&c)) {
        if (prefix_to_e) return;
        make_entity(&c);
      }
      if (is_relationship(e)) {
        if (prefix_to_e) return;
        make_entity(e);
      }
    }
    Side e_side = prefix_of(x), c_side = suffix_of(x);
    // Both arcs must be live and end at E and C. This is what makes a second run leave the member
    // alone.
    bool valid = !g_force && live(&pfx) && live(&sfx) && !arc_elsewhere(&pfx, e) && !arc_elsewhere(&sfx, &c);
    if (valid) return;
    BdObjectKey a = none(), b = none();
    std::string x_name = mod_read_text(x, ss("nom"));
    std::optional<std::string> name = need(dict_expert_ops.split_name)(x_name).qualifier;
    // Two members "Sender" and "Receiver" that reuse one structure lead to the same entity, so
    // their own names are used to tell the two relationships apart. A qualifier, when there is
    // one, takes precedence.
    if (!name && live(&reused) && sibling_shares(x, ss("le_structure"), &reused)) name = x_name;
    pair_relationship(e, &c, name, e_side.max, c_side.max, &a, &b);
    relationship_for_member(&a, &b, name, e_side, c_side, model, e, &c);
    write_link(x, ss("le_arc_pfx"), &a);
    write_link(x, ss("le_arc_sfx"), &b);
  }

  // Finds the attribute of E by name or creates it. Connectivities and sequence come from the
  // member, length, decimals and domain from the naming source, which may be the common item. An
  // attribute that already exists keeps those values; just its alias, coded name and common item
  // link are updated.
  BdObjectKey attribute_for_element(const std::string& name, const Naming& n, const BdValue* values,
                                    const BdValue* e, const BdValue* item, const Side& side,
                                    const BdValue* naming_source) {
    BdObjectKey found = none();
    for (const BdObjectKey& t : mod_related(e, ea("les_attribut")))
      if (mod_same_name(mod_read_text(&t, at("nom")).c_str(), name.c_str())) {
        found = t;
        break;
      }
    BdValueRoom min{}, max{};
    mod_read(values, ss("prefix_min"), &min);
    mod_read(values, ss("prefix_max"), &max);
    int32_t low = need(dict_expert_ops.connectivity_value)(&min, kMinimumForm);
    int32_t high = need(dict_expert_ops.connectivity_value)(&max, kMaximumForm);
    // An identifying attribute is neither repetitive nor nullable. Otherwise 0 to 5 gives both, 1
    // to 1 gives neither, and a missing connectivity reads as -1, which also gives neither.
    uint16_t repetitive = !side.flag && high >= 2, nullable = !side.flag && low == 0;
    if (!live(&found)) {
      found = mod_create(mod_class("attribut"));
      mod_write_text(&found, at("nom"), name.c_str());
      copy_value(naming_source, own_attr(naming_source, "longueur"), &found, at("longueur"));
      copy_value(naming_source, own_attr(naming_source, "nb_decimale"), &found, at("nb_decimale"));
      copy_value(naming_source, own_attr(naming_source, "le_domaine"), &found, at("le_domaine"));
      write_bool(&found, at("code_ident"), side.flag);
      write_bool(&found, at("repetitive"), repetitive);
      write_bool(&found, at("null_poss"), nullable);
      write_link(&found, at("le_repres_quills"), model);
      write_link(&found, at("le_ent_ass"), e);
      copy_value(values, ss("sequence"), &found, at("sequence"));
      record(&found);
    }
    store_unique(at("alias"), &found, e, n.alias);
    store_unique(at("nom_code"), &found, e, n.coded);
    write_link(&found, at("le_item_commun"), item);
    return found;
  }

  // An attribute of E bearing the member's full name wins, even over a live link to another one.
  // After that, a missing link or force leads to a search by the source's name, and a live link is
  // kept, joining E to the attribute's owner if that is another object.
  void element(const BdValue* x, BdObjectKey* e) {
    std::string x_name = mod_read_text(x, ss("nom"));
    for (const BdObjectKey& t : mod_related(e, ea("les_attribut")))
      if (mod_same_name(mod_read_text(&t, at("nom")).c_str(), x_name.c_str())) {
        write_link(x, ss("le_attribut"), &t);
        return;
      }
    BdObjectKey t = mod_read_link(x, ss("le_attribut"));
    Side side = prefix_of(x);
    if (!live(&t) || g_force) {
      BdObjectKey item = mod_read_link(x, ss("le_item_commun"));
      const BdValue* source = live(&item) ? static_cast<const BdValue*>(&item) : x;
      Naming n = naming_of(source);
      std::string name = n.name;
      if (live(&item) && sibling_shares(x, ss("le_item_commun"), &item)) {
        std::optional<std::string> q = need(dict_expert_ops.split_name)(x_name).qualifier;
        // With a common item "Date" shared by two members, "Date (order)" gives the attribute
        // "Date (order)" and "Shipped" gives "Date (Shipped)". Without this, both would find the
        // same attribute.
        name += " (" + q.value_or(x_name) + ")";
      }
      // A relationship that receives an identifying element is turned into an entity first.
      if (side.flag && is_relationship(e)) make_entity(e);
      t = attribute_for_element(name, n, x, e, &item, side, source);
      need(dict_expert_ops.merge_notice)(source, &t);
      write_link(x, ss("le_attribut"), &t);
      return;
    }
    BdObjectKey q = mod_read_link(&t, at("le_ent_ass"));
    if (!same(&q, e)) carried_attribute(x, e, &q, side);
    write_link(x, ss("le_attribut"), &t);
  }

  // X carries an attribute of another entity or relationship Q: E is joined to Q.
  void carried_attribute(const BdValue* x, BdObjectKey* e, BdObjectKey* q, const Side& side) {
    // Q's side is fixed at 0,N, as the member's own prefix describes E's side only.
    Side q_side{std::string("0"), std::string("N"), 0};
    std::optional<std::string> name = need(dict_expert_ops.split_name)(mod_read_text(x, ss("nom"))).qualifier;
    if (is_relationship(q)) make_entity(q);
    auto one = [](const std::optional<std::string>& t) { return !t || *t == "1"; };
    // When E is a relationship and the member occurs once, Q simply becomes one more participant
    // of E, unless an arc already joins them. In the other cases both ends must be entities, with
    // a two-armed relationship between them.
    if (is_relationship(e) && one(side.min) && one(side.max)) {
      BdObjectKey q_role = role_of(q), e_role = role_of(e);
      for (const BdObjectKey& a : mod_related(&q_role, mod_attr("entite", "les_arc"))) {
        BdObjectKey r = mod_read_link(&a, arc("le_association"));
        if (same(&r, &e_role)) return;
      }
      need(dict_expert_ops.create_arc)(model, &q_role, &e_role, "0", "N", 0);
      return;
    }
    if (is_relationship(e)) make_entity(e);
    BdObjectKey a = none(), b = none();
    pair_relationship(e, q, name, side.max, q_side.max, &a, &b);
    relationship_for_member(&a, &b, name, side, q_side, model, e, q);
  }

  void run() {
    while (!stack.empty()) {
      // Copied, not referenced: substructure pushes onto the same vector while this node's members
      // are still being worked on, and may move its storage or overwrite the slot.
      DictProcessEntry entry = stack.back();
      stack.pop_back();
      for (const BdObjectKey& x : dict_node_members(&entry.node)) {
        if (mod_read_number(&x, ss("categorie")) == DICT_KIND_SUBSTRUCTURE)
          substructure(&x, &entry.entity);
        else
          element(&x, &entry.entity);
      }
    }
  }
};

// Puts the Expert's batch flag back whatever leaves the walk.
class BatchScope {
 public:
  // If the operation is unbound, this raises before the object exists, so the destructor does not
  // run. The destructor can therefore call the operation without testing it.
  BatchScope() : previous_(need(dict_expert_ops.set_batch)(1)) {}
  ~BatchScope() { dict_expert_ops.set_batch(previous_); }
  // A copy would put the flag back twice, the first time too early.
  BatchScope(const BatchScope&) = delete;
  BatchScope& operator=(const BatchScope&) = delete;

 private:
  uint16_t previous_;
};

}  // namespace

void dict_process_structure_tree(const BdValue* root, const BdValue* model) {
  ShellCursorScope cursor;
  BatchScope batch;
  Walk walk{model, {}, {}};
  // A root that is not live pushes nothing, and run then ends at once.
  walk.push(root);
  walk.run();
}

void dict_process_data_structure(const BdValue* structure, MdocView* view, std::vector<DictProcessChange>* changes,
                                 pl::HWND progress, uint16_t force) {
  if (progress) {
    char tmpl[DICT_PROCESS_TEXT_MAX + 1];
    res_list_string(tmpl, sizeof tmpl, DICT_LIST_PROCESS_TEXTS, 0);
    // fit returns exactly the given width, so a short name comes back filled up; trimmed takes the
    // filling off before the name goes into the text.
    std::string name = need(dict_expert_ops.fit)(mod_read_text(structure, mod_attr("structure", "nom")),
                                                  DICT_PROCESS_NAME_WIDTH);
    name = need(dict_expert_ops.trimmed)(name);
    char text[DICT_PROCESS_TEXT_MAX + 1];
    msg_format(text, sizeof text, tmpl, name.c_str());
    dlg_set_item_text(progress, 1, text);
  }
  g_force = force;
  g_changes = changes;
  BdObjectKey root = mod_read_link(structure, mod_attr("structure", "le_noeud_struct"));
  // The error is caught so that g_changes is cleared before it is raised again; otherwise the
  // pointer would outlive the caller's vector. Changes listed before the failure stay in the list.
  ErrCode code = err_catch([&] { dict_process_structure_tree(&root, &view->repres_key); });
  g_changes = nullptr;
  if (code) err_raise(code);
}
