// Moving attributes and arcs between entities and relationships, and
// merging entities and relationships, on a fixture model.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_merge.h"
#include "expert/exp_validate.h"
#include "objectdb/meta.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

class Merge : public ExpertProgram {
 protected:
  const MetaAttributeRecord* att(const char* name) { return bd_class_attr_by_name(exp_schema.c_attribut, name); }
  std::string text(const BdObjectKey& o, const MetaAttributeRecord* a) { return exp_text(&o, a); }
  void write_text(const BdObjectKey& o, const MetaAttributeRecord* a, const char* t) {
    ASSERT_EQ(in_transaction([&] { exp_write_text(&o, a, t); }), 0);
  }
  BdObjectKey owner_of(const BdObjectKey& a) { return exp_link(&a, exp_schema.att.le_ent_ass); }
  BdObjectKey entity_of(const BdObjectKey& arc) { return exp_link(&arc, exp_schema.arc.le_entite); }
  std::string conn(const BdObjectKey& arc) {
    return text(arc, exp_schema.arc.conn_min) + "," + text(arc, exp_schema.arc.conn_max) +
           (flag(&arc, exp_schema.arc.code_ident) ? " id" : "");
  }
};

TEST_F(Merge, AttributesMoveOrMergeIntoTheSameNamedOne) {
  start_model();
  Node order = entity("Order"), customer = entity("Customer");
  BdObjectKey moved = attribute(order, "Date");
  BdObjectKey twin = attribute(order, "Number");
  BdObjectKey kept = attribute(customer, "number");
  write_text(twin, att("notice"), "from the order");
  write_text(kept, att("notice"), "of the customer");
  exp_move_attributes(&order.ea, &customer.ea);
  BdObjectKey now = owner_of(moved);
  EXPECT_EQ(bd_key_handle(&now), bd_key_handle(&customer.ea));
  EXPECT_FALSE(flag(&moved, exp_schema.att.nom_signif));
  now = owner_of(twin);
  EXPECT_EQ(bd_key_handle(&now), bd_key_handle(&order.ea)) << "a same-named attribute stays behind";
  EXPECT_EQ(text(kept, att("notice")), "of the customer\r\nfrom the order");
}

TEST_F(Merge, AMovedAttributeWhoseAliasClashesIsNumbered) {
  start_model();
  Node order = entity("Order"), customer = entity("Customer");
  BdObjectKey moved = attribute(order, "Date");
  BdObjectKey there = attribute(customer, "Code");
  write_text(moved, att("alias"), "DT");
  write_text(there, att("alias"), "DT");
  exp_move_attributes(&order.ea, &customer.ea);
  BdObjectKey now = owner_of(moved);
  EXPECT_EQ(bd_key_handle(&now), bd_key_handle(&customer.ea));
  EXPECT_EQ(text(moved, att("alias")), "DT.1");
  EXPECT_EQ(text(there, att("alias")), "DT");
}

TEST_F(Merge, AnArcNamedLikeOneOfTheTargetsTakesTheNextDefaultName) {
  start_model();
  Node s = entity("Buyer"), t = entity("Customer"), order = entity("Order");
  Node places = relationship("Places"), owns = relationship("Owns");
  arc(t, owns, "0", "N", false, "holder");
  arc(order, owns, "0", "N");
  BdObjectKey moved = arc(s, places, "0", "N", false, "holder");
  arc(order, places, "1", "1");
  uint32_t arcs = exp_count(&model(), exp_schema.rq.les_arc);
  EXPECT_EQ(exp_merge_entities(&model(), &s.ea, &t.ea, nullptr), 1);
  BdObjectKey now = entity_of(moved);
  EXPECT_EQ(bd_key_handle(&now), bd_key_handle(&t.role));
  EXPECT_EQ(text(moved, exp_schema.arc.nom), "Arc-" + std::to_string(arcs + 1));
  EXPECT_EQ(exp_merge_entities(&model(), &t.ea, &t.ea, nullptr), 0) << "an entity is not merged into itself";
  EXPECT_EQ(validator_faults("merged.out"), 0u) << read("merged.out");
}

TEST_F(Merge, AComputedRelationshipBetweenThemBecomesRecursiveAndTheDesignatedOneDisappears) {
  start_model();
  Node s = entity("Buyer"), t = entity("Customer");
  Node computed = relationship("R-1"), designated = relationship("Buys as");
  BdObjectKey a = arc(s, computed, "1", "1", true);
  BdObjectKey b = arc(t, computed, "1", "N");
  BdObjectKey d = arc(s, designated, "0", "1");
  arc(t, designated, "0", "N");
  BdObjectKey carried = attribute(designated, "Since");
  ASSERT_TRUE(flag(&computed.ea, exp_schema.ea.nom_calcule));
  EXPECT_EQ(exp_merge_entities(&model(), &s.ea, &t.ea, &designated.ea), 1);
  BdObjectKey now = entity_of(a);
  EXPECT_EQ(bd_key_handle(&now), bd_key_handle(&t.role));
  EXPECT_EQ(conn(a), "0,1");
  EXPECT_EQ(conn(b), "0,N");
  EXPECT_EQ(text(computed.ea, exp_schema.ea.nom), "Buyer.1") << "named after the source, made unique";
  EXPECT_TRUE(flag(&designated.ea, exp_schema.ea.est_detruit));
  now = owner_of(carried);
  EXPECT_EQ(bd_key_handle(&now), bd_key_handle(&t.ea));
  now = entity_of(d);
  EXPECT_EQ(bd_key_handle(&now), bd_key_handle(&s.role)) << "no recursive relationship is left for it";
}

TEST_F(Merge, RelationshipsMergeTheirArcsByParticipant) {
  start_model();
  Node e = entity("Order"), f = entity("Product");
  Node s = relationship("Holds"), t = relationship("Contains");
  arc(e, s, "1", "1", true);
  arc(f, s, "0", "3");
  BdObjectKey te = arc(e, t, "0", "N");
  BdObjectKey tf = arc(f, t, "1", "N");
  exp_merge_relationships(&s.ea, &t.ea);
  EXPECT_EQ(conn(te), "1,1 id") << "an identifying arc is taken over";
  EXPECT_EQ(conn(tf), "0,3") << "the smaller minimum and maximum are kept";
  EXPECT_EQ(validator_faults("merged.out"), 0u) << read("merged.out");
  EXPECT_EQ(exp_linked_pair(&model(), &e.role, &f.role), 1);
  Node g = entity("Store");
  EXPECT_EQ(exp_linked_pair(&model(), &e.role, &g.role), 0);
}

}  // namespace
}  // namespace exp_test
