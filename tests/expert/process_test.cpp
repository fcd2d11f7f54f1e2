// Data structure processing into a model, with the Expert's operations
// bound: the entities, relationship, arcs and attributes of a structure, a
// second run that finds every link valid, the force flag, a name that
// clashes with a relationship, shared common items and reused structures, a
// drop of structures from their pane, and a cycle of reuse links from a
// damaged file.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_names.h"
#include "model/dict_struct.h"
#include "model/dict_struct_process.h"
#include "model/mod_service.h"
#include "model/mod_util.h"
#include "objectdb/object.h"
#include "objectdb/trans.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

const MetaAttributeRecord* ss(const char* name) { return mod_attr("sous_struct", name); }

class Processing : public ExpertProgram {
 protected:
  // The diagram is bound before the model is started, so each test here processes into a model
  // that is drawn as it grows.
  void SetUp() override {
    ExpertProgram::SetUp();
    bind_diagram();
    start_model();
  }

  // Creates the structure only when the name is missing, so a second call with the same name
  // yields the existing one.
  BdObjectKey structure(const char* name) {
    BdObjectKey s{};
    EXPECT_EQ(in_transaction([&] { dict_create_structure_if_missing(&view()->project_key, name, &s); }), 0);
    return s;
  }
  // Members are attached to a node, not to the structure, so this is the parent to pass to member
  // for the top level.
  static BdObjectKey root(const BdValue* s) { return exp_link(s, mod_attr("structure", "le_noeud_struct")); }
  static BdObjectKey own(const BdValue* m) { return exp_link(m, ss("le_noeud_struct")); }
  uint32_t sequence_ = 0;  // each member its own, in the order made
  // A member with its bounds (null texts keep the defaults).
  BdObjectKey member(const BdValue* parent, const char* name, uint16_t kind, const char* pmin = nullptr,
                     const char* pmax = nullptr, const char* smin = nullptr, const char* smax = nullptr,
                     bool ident = false) {
    // Made in two transactions: the first must succeed in adding the member before the second
    // writes its bounds. The sequence rises by 10 for each member, so the numbers stay distinct
    // and follow the order of the calls, even across structures.
    BdObjectKey m{};
    EXPECT_EQ(in_transaction([&] {
                EXPECT_EQ(dict_add_member(&view()->project_key, parent, sequence_ += 10, name, kind, &m), 1) << name;
              }),
              0);
    EXPECT_EQ(in_transaction([&] {
                const char* texts[][2] = {{"prefix_min", pmin}, {"prefix_max", pmax}, {"suffix_min", smin},
                                          {"suffix_max", smax}};
                for (auto& t : texts)
                  if (t[1]) exp_write_text(&m, ss(t[0]), t[1]);
                // Written on each call, unlike the bounds, where a null text leaves the value
                // alone.
                exp_write_bool(&m, ss("prefix_ident"), ident);
              }),
              0);
    return m;
  }
  // One processing in a transaction of its own; what it recorded.
  std::vector<DictProcessChange> process(const BdValue* s, uint16_t force = 0) {
    // An empty result means that the processing recorded no change, which is how a repeated run is
    // recognised. With force set, objects are looked for again by name instead of the existing
    // links being relied on.
    std::vector<DictProcessChange> changes;
    EXPECT_EQ(in_transaction([&] { dict_process_data_structure(s, view(), &changes, 0, force); }), 0);
    return changes;
  }
  // The model's entities and relationships by name, each "E" or "R".
  std::map<std::string, std::string> ent_ass() {
    // Keyed by name, so two objects with the same name would count once in size().
    std::map<std::string, std::string> out;
    for (const BdObjectKey& e : exp_related(&model(), exp_schema.rq.les_ent_ass))
      out[exp_text(&e, exp_schema.ea.nom)] = exp_is_relationship(&e) ? "R" : "E";
    return out;
  }
  BdObjectKey named(const char* name) { return exp_find_ent_ass_by_name(&model(), name); }
  // An arc as "entity min..max relationship".
  static std::string arc_text(const BdValue* a) {
    // Both ends of an arc are roles, so each needs the step to its entity or relationship before a
    // name can be read.
    BdObjectKey e = exp_link(a, exp_schema.arc.le_entite), r = exp_link(a, exp_schema.arc.le_association);
    BdObjectKey ee = exp_ent_ass_of_role(&e), re = exp_ent_ass_of_role(&r);
    return exp_text(&ee, exp_schema.ea.nom) + " " + exp_text(a, exp_schema.arc.conn_min) + ".." +
           exp_text(a, exp_schema.arc.conn_max) + " " + exp_text(&re, exp_schema.ea.nom);
  }
  std::vector<std::string> arcs() {
    std::vector<std::string> out;
    // Read from the model's own list, not through the relationships, so an arc left over from an
    // earlier run would still be counted.
    for (const BdObjectKey& a : exp_related(&model(), exp_schema.rq.les_arc)) out.push_back(arc_text(&a));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> attributes(const char* owner) {
    BdObjectKey e = named(owner);
    std::vector<std::string> out;
    for (const BdObjectKey& a : exp_related(&e, exp_schema.ea.les_attribut)) out.push_back(exp_text(&a, exp_schema.att.nom));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Identity, not equal names. Two keys that are both dead are not the same, so a pair of missing
  // links cannot pass.
  static uint16_t same(const BdValue* a, const BdValue* b) {
    return exp_live(a) && exp_live(b) && bd_key_handle(a) == bd_key_handle(b);
  }
};

TEST_F(Processing, OrderWithItsLinesBecomesTwoEntitiesARelationshipAndAnAttributeAndASecondRunAddsNothing) {
  BdObjectKey order = structure("ORDER");
  BdObjectKey r = root(&order);
  BdObjectKey line = member(&r, "LINE", DICT_KIND_SUBSTRUCTURE, "1", "N", "1", "1");
  BdObjectKey num = member(&r, "NUMBER", DICT_KIND_ELEMENT);

  std::vector<DictProcessChange> changes = process(&order);
  EXPECT_EQ(ent_ass(), (std::map<std::string, std::string>{{"LINE", "E"}, {"ORDER", "E"}, {"R-1", "R"}}));
  BdObjectKey rel = named("R-1");
  EXPECT_TRUE(flag(&rel, exp_schema.ea.nom_calcule)) << "the relationship has a default name";
  EXPECT_EQ(number(&rel, exp_schema.ea.dimension), 2u);
  EXPECT_EQ(arcs(), (std::vector<std::string>{"LINE 1..1 R-1", "ORDER 1..N R-1"}));
  EXPECT_EQ(attributes("ORDER"), (std::vector<std::string>{"NUMBER"}));
  EXPECT_TRUE(attributes("LINE").empty());

  BdObjectKey order_e = named("ORDER"), line_e = named("LINE");
  // Processing leaves links from the dictionary to what it made: structure and member to their
  // entities, the member to its two arcs, the element to its attribute. The second run depends on
  // them.
  BdObjectKey linked = exp_link(&order, mod_attr("structure", "le_ent_ass"));
  EXPECT_TRUE(same(&linked, &order_e));
  linked = exp_link(&line, ss("le_ent_ass"));
  EXPECT_TRUE(same(&linked, &line_e));
  BdObjectKey pfx = exp_link(&line, ss("le_arc_pfx")), sfx = exp_link(&line, ss("le_arc_sfx"));
  EXPECT_EQ(arc_text(&pfx), "ORDER 1..N R-1");
  EXPECT_EQ(arc_text(&sfx), "LINE 1..1 R-1");
  BdObjectKey attr = exp_link(&num, ss("le_attribut"));
  EXPECT_EQ(exp_text(&attr, exp_schema.att.nom), "NUMBER");
  // Two entities, one relationship, one attribute.
  EXPECT_EQ(changes.size(), 4u);
  EXPECT_EQ(validator_faults("order.out"), 0u) << read("order.out");

  EXPECT_TRUE(process(&order).empty()) << "every link is found valid";
  EXPECT_EQ(ent_ass().size(), 3u);
  EXPECT_EQ(arcs().size(), 2u);
  EXPECT_EQ(attributes("ORDER").size(), 1u);

  // Force must not duplicate anything: the counts stay as they were, and the arc is still the very
  // object found before, not a new one with the same text.
  process(&order, 1);
  EXPECT_EQ(ent_ass().size(), 3u) << "with force the objects are found again by name";
  EXPECT_EQ(arcs().size(), 2u);
  EXPECT_EQ(attributes("ORDER").size(), 1u);
  BdObjectKey again = exp_link(&line, ss("le_arc_pfx"));
  EXPECT_TRUE(same(&again, &pfx));
}

TEST_F(Processing, ARelationshipNamedLikeTheStructureGivesWayToANewEntity) {
  // Made before the structure is processed, so the name is already taken when the entity needs it.
  // The entity gets the plain name and the older relationship is the one renamed.
  relationship("ORDER");
  BdObjectKey order = structure("ORDER");
  process(&order);
  std::map<std::string, std::string> found = ent_ass();
  EXPECT_EQ(found["ORDER"], "E");
  EXPECT_EQ(found["ORDER.1"], "R") << "the relationship took a unique name";
}

TEST_F(Processing, ConnectivitiesOfAnElementGiveTheAttributesFlags) {
  // A maximum other than 1 makes the attribute repetitive, whether "N" or "5", and a minimum of 0
  // makes it nullable. An identifying member overrides both: KEYS has 0..N, yet is neither
  // repetitive nor nullable.
  struct Case {
    const char* name;
    const char* min;
    const char* max;
    bool ident;
    uint16_t repetitive, nullable, identifier;
  } cases[] = {
      {"TAGS", "0", "N", false, 1, 1, 0},
      {"CODE", "1", "1", true, 0, 0, 1},
      {"NOTE", "0", "1", false, 0, 1, 0},
      {"PARTS", "1", "5", false, 1, 0, 0},
      {"KEYS", "0", "N", true, 0, 0, 1},
  };
  BdObjectKey s = structure("ITEM");
  BdObjectKey r = root(&s);
  // All five members exist before the single processing, so the flags are also shown not to leak
  // from one member to the next.
  for (const Case& c : cases) member(&r, c.name, DICT_KIND_ELEMENT, c.min, c.max, nullptr, nullptr, c.ident);
  process(&s);
  BdObjectKey e = named("ITEM");
  for (const Case& c : cases) {
    BdObjectKey a = exp_find_named(&e, exp_schema.ea.les_attribut, exp_schema.att.nom, c.name);
    // Fatal, because the flags below would otherwise be read from an attribute that was not found.
    ASSERT_TRUE(exp_live(&a)) << c.name;
    EXPECT_EQ(flag(&a, exp_schema.att.repetitive), c.repetitive) << c.name;
    EXPECT_EQ(flag(&a, exp_schema.att.null_poss), c.nullable) << c.name;
    EXPECT_EQ(flag(&a, exp_schema.att.code_ident), c.identifier) << c.name;
  }
}

TEST_F(Processing, ElementsSharingACommonItemAreNamedWithTheirQualifiers) {
  BdObjectKey s = structure("SHIPMENT");
  BdObjectKey r = root(&s);
  BdObjectKey ship = member(&r, "ADDR (SHIP)", DICT_KIND_ELEMENT);
  BdObjectKey bill = member(&r, "ADDR (BILL)", DICT_KIND_ELEMENT);
  ASSERT_EQ(in_transaction([&] {
              BdObjectKey code{};
              dict_create_common_item_if_missing(&view()->project_key, "CODE", &code);
              // Both members now point to one item, so its name alone would clash. Each attribute
              // takes the item's name and keeps the qualifier of its own member, so "ADDR (SHIP)"
              // becomes "CODE (SHIP)".
              dict_link_common_item(&ship, &code);
              dict_link_common_item(&bill, &code);
            }),
            0);
  process(&s);
  EXPECT_EQ(attributes("SHIPMENT"), (std::vector<std::string>{"CODE (BILL)", "CODE (SHIP)"}));
}

TEST_F(Processing, TwoMembersReusingOneStructureGetTwoRelationshipsNamedAfterThem) {
  BdObjectKey address = structure("ADDRESS");
  BdObjectKey a_root = root(&address);
  member(&a_root, "STREET", DICT_KIND_ELEMENT);
  BdObjectKey customer = structure("CUSTOMER");
  BdObjectKey c_root = root(&customer);
  BdObjectKey home = member(&c_root, "HOME", DICT_KIND_SUBSTRUCTURE);
  BdObjectKey work = member(&c_root, "WORK", DICT_KIND_SUBSTRUCTURE);
  ASSERT_EQ(in_transaction([&] {
              // The last argument asks for the check that refuses a cycle; a return of 1 means
              // that the link was made.
              EXPECT_EQ(dict_link_structure(&home, &address, 1), 1);
              EXPECT_EQ(dict_link_structure(&work, &address, 1), 1);
            }),
            0);
  // Only CUSTOMER is processed, and ADDRESS is reached through the two links. Its entity and its
  // STREET must appear once, although two members lead there.
  process(&customer);
  EXPECT_EQ(ent_ass(), (std::map<std::string, std::string>{
                           {"ADDRESS", "E"}, {"CUSTOMER", "E"}, {"HOME", "R"}, {"WORK", "R"}}));
  EXPECT_EQ(attributes("ADDRESS"), (std::vector<std::string>{"STREET"}));
}

// Structures dropped from the Data Structures pane are processed in one
// transaction, so that one undo takes every object they made away.
TEST_F(Processing, DroppedStructuresAreProcessedInOneUndoStep) {
  BdObjectKey order = structure("ORDER");
  BdObjectKey r = root(&order);
  member(&r, "LINE", DICT_KIND_SUBSTRUCTURE, "1", "N", "1", "1");
  BdObjectKey client = structure("CLIENT");
  BdObjectKey c = root(&client);
  member(&c, "NAME", DICT_KIND_ELEMENT);
  // Called outside in_transaction, unlike process, because the drop makes its own transaction.
  // Both structures are passed together, so a single undo has to cover the two.
  mdoc_drop_structures({order, client}, view(), 1);
  EXPECT_EQ(ent_ass(), (std::map<std::string, std::string>{
                           {"CLIENT", "E"}, {"LINE", "E"}, {"ORDER", "E"}, {"R-1", "R"}}));
  EXPECT_EQ(attributes("CLIENT"), (std::vector<std::string>{"NAME"}));
  ASSERT_TRUE(bd_can_undo());
  // One step is enough to empty the model; with a transaction for each structure, the objects of
  // the first would remain.
  bd_undo_step();
  EXPECT_TRUE(ent_ass().empty());
}

TEST_F(Processing, ACycleOfReuseLinksFromADamagedFileEnds) {
  BdObjectKey a = structure("A"), b = structure("B");
  BdObjectKey a_root = root(&a), b_root = root(&b);
  BdObjectKey to_b = member(&a_root, "TO_B", DICT_KIND_SUBSTRUCTURE, "0", "N", "1", "1");
  BdObjectKey to_a = member(&b_root, "TO_A", DICT_KIND_SUBSTRUCTURE, "0", "N", "1", "1");
  ASSERT_EQ(in_transaction([&] {
              EXPECT_EQ(dict_link_structure(&to_b, &b, 1), 1);
              // The damage: the check that refuses a cycle is skipped.
              EXPECT_EQ(dict_link_structure(&to_a, &a, 0), 1);
            }),
            0);
  // A leads to B through TO_B, and B back to A through TO_A, so merely returning from this call is
  // part of the test. Two relationships of two arcs each make the four counted below.
  process(&a);
  std::map<std::string, std::string> found = ent_ass();
  EXPECT_EQ(found["A"], "E");
  EXPECT_EQ(found["B"], "E");
  EXPECT_EQ(arcs().size(), 4u) << "one relationship for each of the two members";
}

}  // namespace
}  // namespace exp_test
