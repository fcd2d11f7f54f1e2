// Transferring an attribute to another entity: the merge into a same-named
// attribute, the move without its role, and the relationship that links
// the former owner and the receiver afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_transfer.h"
#include "objectdb/meta.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// Builds small models, transfers one attribute with exp_transfer_attribute and reads the outcome
// back through links, names and arcs. An ExpTransfer is filled with the receiver's name, an empty
// text, an optional role, a flag and the former owner's name; the tests without a role set the
// flag to 1. The helpers wrap their writes in a transaction, whereas the transfer is called
// outside one. Several tests end with the validator, which shows that the derived fields still
// match the model.
class Transfer : public ExpertProgram {
 protected:
  // The override has to call the base set-up itself, and does so before binding the diagram.
  void SetUp() override {
    ExpertProgram::SetUp();
    bind_diagram();
  }
  const MetaAttributeRecord* att(const char* name) { return bd_class_attr_by_name(exp_schema.c_attribut, name); }
  // A failed assertion here leaves the helper, not the test that called it.
  void set(const BdObjectKey& o, const MetaAttributeRecord* a, uint16_t v) {
    ASSERT_EQ(in_transaction([&] { exp_write_bool(&o, a, v); }), 0);
  }
  void set_text(const BdObjectKey& o, const MetaAttributeRecord* a, const char* v) {
    ASSERT_EQ(in_transaction([&] { exp_write_text(&o, a, v); }), 0);
  }
  uint32_t relationships() { return exp_count(&model(), exp_schema.rq.les_association); }
  // The relationships of the model other than the given ones, by name.
  std::vector<std::string> relationship_names() {
    std::vector<std::string> out;
    // The list holds entities and relationships together, hence the filter. Names come out in list
    // order, which the test that reads back() depends on.
    for (const BdObjectKey& ea : exp_related(&model(), exp_schema.rq.les_ent_ass))
      if (exp_is_relationship(&ea)) out.push_back(exp_text(&ea, exp_schema.ea.nom));
    return out;
  }
  // The connectivities of the arc from the entity in the relationship named so.
  std::string arc_of(const Node& e, const std::string& relationship) {
    for (const BdObjectKey& a : exp_related(&e.role, exp_schema.ent.les_arc)) {
      // The arc links to the relationship's role object, while the name is kept on the
      // entity-or-relationship object, so one more step is needed to compare names.
      BdObjectKey r = exp_link(&a, exp_schema.arc.le_association);
      BdObjectKey ea = exp_ent_ass_of_role(&r);
      if (exp_text(&ea, exp_schema.ea.nom) != relationship) continue;
      return exp_text(&a, exp_schema.arc.conn_min) + "," + exp_text(&a, exp_schema.arc.conn_max) +
             (flag(&a, exp_schema.arc.code_ident) ? " id" : "");
    }
    // No arc of this entity leads to a relationship of that name.
    return "none";
  }
};

TEST_F(Transfer, ASameNamedAttributeOfTheReceiverTakesTheData) {
  start_model();
  Node order = entity("Order"), customer = entity("Customer");
  // The parenthesised part is the role; what remains, "Number", equals the receiver's attribute
  // and so causes the merge.
  BdObjectKey moved = attribute(order, "(Customer) Number", true);
  BdObjectKey number = attribute(customer, "Number");
  set_text(moved, att("notice"), "as ordered");
  ExpTransfer t{"Customer", "", std::string("Customer"), 0, "Order"};
  BdObjectKey result{};
  // The transfer stores here the key of the attribute that holds the data afterwards, in this case
  // the receiver's own.
  t.result = &result;
  exp_transfer_attribute(&model(), &moved, t);
  // Its key may already name an object made since, so the order is asked.
  EXPECT_EQ(exp_count(&order.ea, exp_schema.ea.les_attribut), 0u) << "the order's attribute goes";
  EXPECT_EQ(bd_key_handle(&result), bd_key_handle(&number));
  EXPECT_TRUE(flag(&number, exp_schema.att.code_ident)) << "the identifier flag is carried";
  EXPECT_EQ(exp_text(&number, att("notice")), "as ordered");
  EXPECT_EQ(relationship_names(), std::vector<std::string>{"Customer.1"}) << "named after the role, made unique";
  // The moved attribute identified the order, so that duty passes to the order's arc.
  EXPECT_EQ(arc_of(order, "Customer.1"), "1,1 id");
  EXPECT_EQ(arc_of(customer, "Customer.1"), "0,1") << "an identifier moved to an unlinked entity";
  EXPECT_EQ(validator_faults("transfer.out"), 0u) << read("transfer.out");
}

TEST_F(Transfer, AMergedAttributeIsListedForTheCallerInsteadOfDeleted) {
  start_model();
  Node order = entity("Order"), customer = entity("Customer");
  // The role may also follow the name.
  BdObjectKey moved = attribute(order, "Number (Customer)");
  attribute(customer, "Number");
  std::vector<BdObjectKey> list;
  ExpTransfer t{"Customer", "", std::string("Customer"), 0, "Order"};
  // With a list set, the merged attribute's key is appended to it and the object stays alive;
  // removing it is left to the caller.
  t.list = &list;
  exp_transfer_attribute(&model(), &moved, t);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(bd_key_handle(&list[0]), bd_key_handle(&moved));
  EXPECT_TRUE(exp_live(&moved));
}

TEST_F(Transfer, AMovedAttributeGivesItsOwnersArcItsConnectivities) {
  // A nullable attribute gives the minimum 0, otherwise 1; a repetitive one gives the maximum N,
  // otherwise 1. So nullable without repetitive becomes "0,1".
  struct Case {
    bool nullable, repetitive;
    const char* owner_arc;
  } cases[] = {{true, true, "0,N"}, {false, false, "1,1"}, {true, false, "0,1"}};
  start_model();
  int n = 0;
  for (const Case& c : cases) {
    // The cases share one model, so the number keeps the names apart. It also predicts the default
    // name, since each pass adds one relationship: the third yields "R-3".
    std::string suffix = std::to_string(++n);
    Node order = entity(("Order " + suffix).c_str()), customer = entity(("Customer " + suffix).c_str());
    BdObjectKey moved = attribute(order, "Name");
    set(moved, exp_schema.att.null_poss, c.nullable);
    set(moved, exp_schema.att.repetitive, c.repetitive);
    exp_transfer_attribute(&model(), &moved, ExpTransfer{"Customer " + suffix, "", std::nullopt, 1, "Order " + suffix});
    // The receiver has no attribute "Name", so the object itself changes owner and its key stays
    // valid.
    BdObjectKey owner = exp_link(&moved, exp_schema.att.le_ent_ass);
    EXPECT_EQ(bd_key_handle(&owner), bd_key_handle(&customer.ea));
    // The repetition is now expressed by the maximum of the owner's arc.
    EXPECT_FALSE(flag(&moved, exp_schema.att.repetitive));
    std::string name = "R-" + suffix;
    EXPECT_EQ(relationship_names().back(), name) << "a computed role gives a default name";
    EXPECT_EQ(arc_of(order, name), c.owner_arc);
  }
  EXPECT_EQ(validator_faults("transfer.out"), 0u) << read("transfer.out");
}

TEST_F(Transfer, AnExistingComputedLinkIsReusedAndTakesTheRoleName) {
  start_model();
  // The two entities are already linked by a relationship whose name has the form of a default
  // one.
  Node order = entity("Order"), customer = entity("Customer"), r = relationship("R-1");
  arc(order, r, "1", "1");
  arc(customer, r, "0", "N");
  BdObjectKey moved = attribute(order, "(Buyer) Name");
  exp_transfer_attribute(&model(), &moved, ExpTransfer{"Customer", "", std::string("Buyer"), 0, "Order"});
  EXPECT_EQ(relationships(), 1u) << "no second relationship";
  EXPECT_EQ(exp_text(&r.ea, exp_schema.ea.nom), "Buyer");
  // The name now comes from the role and no longer counts as computed.
  EXPECT_FALSE(flag(&r.ea, exp_schema.ea.nom_calcule));
  EXPECT_EQ(exp_text(&moved, exp_schema.att.nom), "Name");
  // The role has moved to the relationship, so the attribute keeps neither the prefix nor a role
  // name.
  EXPECT_TRUE(exp_is_null(&moved, exp_schema.att.nom_role));
  EXPECT_EQ(validator_faults("transfer.out"), 0u) << read("transfer.out");
}

TEST_F(Transfer, ADeadOrForeignObjectIsIgnored) {
  start_model();
  Node order = entity("Order");
  // The receiver exists, so the transfer cannot be stopped by a missing entity.
  entity("Customer");
  uint32_t before = relationships();
  // The key passed names an entity where an attribute is expected.
  exp_transfer_attribute(&model(), &order.ea, ExpTransfer{"Customer", "", std::nullopt, 1, "Order"});
  EXPECT_EQ(relationships(), before);
}

}  // namespace
}  // namespace exp_test
