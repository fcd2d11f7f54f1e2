// The normaliser's steps one by one on small models: Find Entities and
// Find Relationships over analysed names, Treat Virtual Entities, Merge
// Entities and Normalize Relationships, each followed by the Cleanup query
// as the driver runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_find.h"
#include "expert/exp_reshape.h"
#include "objectdb/trans.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// Runs the normaliser's steps on models built for them and checks which entities, relationships
// and attributes remain. A test builds its model, has the names analysed where it tests a step
// that looks for entities or relationships in them, then runs the step and the cleanup. The
// outcome is read back as sorted lists of names, so the order of objects in the database does not
// matter. Two parameterised groups put one scenario to two steps each, and the last test runs
// several steps in a row on one model while two diagrams draw it.
const ExpSchema& S() { return exp_schema; }

class Reshape : public ExpertProgram {
 protected:
  // The diagram is bound once the base fixture is set up; FarAttributes replaces this method to do
  // without it.
  void SetUp() override {
    ExpertProgram::SetUp();
    bind_diagram();
  }
  // Lists the relationships when the argument is true and the entities when it is false. Keys that
  // are no longer live are passed over, so a deleted object never shows up in a result.
  std::vector<std::string> names(bool relationships) {
    std::vector<std::string> out;
    for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass))
      if (exp_live(&ea) && (exp_is_relationship(&ea) != 0) == relationships) out.push_back(exp_text(&ea, S().ea.nom));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> attributes_of(const Node& n) {
    std::vector<std::string> out;
    for (const BdObjectKey& a : exp_related(&n.ea, S().ea.les_attribut)) out.push_back(exp_text(&a, S().att.nom));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Adds an attribute and sets nom_signif on it in a transaction. A failing ASSERT leaves only
  // this helper, so the calling test still goes on to its next line.
  void confirmed(const Node& owner, const char* name) {
    BdObjectKey a = attribute(owner, name);
    ASSERT_EQ(in_transaction([&] { exp_write_bool(&a, S().att.nom_signif, 1); }), 0);
  }
  // The step gets 0 for its window. A result other than 0 is reported, yet the cleanup still runs,
  // because EXPECT does not return.
  void step(uint16_t (*run)(pl::HWND, const BdValue*)) {
    EXPECT_EQ(run(0, &model()), 0);
    exp_cleanup_query(&model());
  }
};

TEST_F(Reshape, FindEntitiesWantsTwoQualifiedNamesInOneEntity) {
  start_model();
  Node order = entity("Order");
  Node invoice = entity("Invoice");
  Node customer = entity("Customer");
  confirmed(order, "Supplier Name");  // its pair is in another entity
  confirmed(invoice, "Supplier Address");
  confirmed(order, "Customer Name");  // Customer exists already
  confirmed(order, "Customer Phone");
  analyse_names();
  step(exp_find_entities_step);
  // Supplier qualifies one name in Order and one in Invoice, which is not two in the same entity,
  // so no Supplier is made. Customer does qualify two names of Order, but the entity exists and is
  // not made a second time.
  EXPECT_EQ(names(false), (std::vector<std::string>{"Customer", "Invoice", "Order"}));
  BdObjectKey word = exp_link(&customer.ea, S().ea.le_mot);
  EXPECT_TRUE(exp_bool(&word, S().mot.dev_entite)) << "the word is marked all the same";
}

TEST_F(Reshape, FindRelationshipsTriesTheLongestEntityNameFirst) {
  start_model();
  Node order = entity("Order");
  Node customer = entity("Customer");
  Node sales = entity("Sales Customer");
  // Both Customer and Sales Customer can be read in this name. If the shorter one were tried
  // first, the attribute would end up in Customer.
  confirmed(order, "Sales Customer Number");
  confirmed(order, "Order Date");
  confirmed(customer, "Customer Name");  // named after its own owner: it stays
  analyse_names();
  step(exp_find_relationships_step);
  EXPECT_EQ(attributes_of(order), (std::vector<std::string>{"Order Date"}));
  // Only the number of attributes is checked, not the name the moved one has in its new owner.
  EXPECT_EQ(attributes_of(sales).size(), 1u) << "the number went to Sales Customer";
  EXPECT_EQ(attributes_of(customer), (std::vector<std::string>{"Customer Name"}));
  EXPECT_EQ(names(true).size(), 1u) << "Order and Sales Customer are linked";
}

TEST_F(Reshape, VirtualEntitiesAreDeletedOrMergedIntoTheirPartner) {
  start_model();
  Node customer = entity("Customer");
  attribute(customer, "Name");
  Node ghost = entity("Ghost");  // no attribute, no mandatory arc
  Node phone = entity("Phone");
  attribute(phone, "Number");
  Node link = relationship("R-1");
  arc(phone, link, "1", "1");
  arc(customer, link, "0", "N");
  // Only the words of Ghost and Phone are marked; Customer's is left alone, and Customer is the
  // entity that must remain.
  for (const Node* n : {&ghost, &phone}) {
    BdObjectKey w = exp_link(&n->ea, S().ea.le_mot);
    ASSERT_EQ(in_transaction([&] { exp_write_bool(&w, S().mot.lie_ent_ass, 1); }), 0);
  }
  step(exp_treat_virtual_entities_step);
  EXPECT_EQ(names(false), (std::vector<std::string>{"Customer"}));
  // Ghost had nothing to hand over. Phone, with its (1,1) arc to a relationship shared with
  // Customer, passes its Number on before it goes.
  EXPECT_EQ(attributes_of(customer), (std::vector<std::string>{"Name", "Number"}));
  EXPECT_TRUE(names(true).empty()) << "the relationship with a computed name was absorbed";
}

TEST_F(Reshape, EntitiesJoinedOneToOneAreMerged) {
  struct Case {
    const char* first;
    const char* second;
    bool first_identifying, second_identifying;
  };
  const Case cases[] = {
      {"Person", "Person Address", false, false},  // by the names: the address goes
      {"Client", "Contract", false, true},         // the dependent one goes
      {"Agency", "Branch", true, false},           // the same, met from its own side
  };
  start_model();
  // The three pairs share one model, so a single run of the step has to settle them all without
  // mixing them up.
  for (const Case& c : cases) {
    Node a = entity(c.first);
    Node b = entity(c.second);
    // The entity's name is put in front so that no two attributes are named alike; merging
    // attributes of the same name is tested separately below.
    attribute(a, (std::string(c.first) + " Code").c_str());
    attribute(b, (std::string(c.second) + " Label").c_str());
    Node r = relationship((std::string("Has ") + c.first).c_str());
    arc(a, r, "1", "1", c.first_identifying);
    arc(b, r, "1", "1", c.second_identifying);
  }
  step(exp_merge_entities_step);
  // The entity whose arc identifies it is the one that goes, whichever place it has in the pair:
  // Contract disappears into Client, and Agency, though listed first, into Branch.
  EXPECT_EQ(names(false), (std::vector<std::string>{"Branch", "Client", "Person"}));
  EXPECT_TRUE(names(true).empty()) << "each relationship disappeared into the kept entity";
}

// What an entity held goes with what it is merged into: an attribute named
// like one of the target's is merged into it and gone, never left without
// an owner when the merged entity is deleted.
struct MergingStep {
  const char* name;
  uint16_t (*run)(pl::HWND, const BdValue*);
  const char* person_min;  // Person's side of the one-to-one link
  const char* person_max;
};
// Adds the step as a parameter to the model helpers, so one test body serves both steps and only
// Person's connectivities differ.
class MergingSteps : public Reshape, public testing::WithParamInterface<MergingStep> {};

TEST_P(MergingSteps, LeaveNoAttributeWithoutAnOwner) {
  start_model();
  Node person = entity("Person");
  attribute(person, "Person Code");
  attribute(person, "Last Update");
  Node address = entity("Person Address");
  attribute(address, "Street");
  // The key is kept so that the test can ask later whether this very object is gone; a list of
  // names could not tell it from Person's own Last Update.
  BdObjectKey twin = attribute(address, "Last Update");
  Node has = relationship("R-1");
  arc(address, has, "1", "1");
  // The address side is (1,1) in both runs. Person's side is (0,N) for Treat Virtual Entities and
  // (1,1) for Merge Entities, which works on one-to-one links.
  arc(person, has, GetParam().person_min, GetParam().person_max);
  step(GetParam().run);
  EXPECT_EQ(names(false), (std::vector<std::string>{"Person"}));
  EXPECT_EQ(attributes_of(person), (std::vector<std::string>{"Last Update", "Person Code", "Street"}));
  EXPECT_FALSE(exp_live(&twin)) << "the same-named attribute was merged into Person's";
  // The walk goes over the model's own list of attributes. One without an owner would be in no
  // entity's list, so attributes_of could not show it.
  for (const BdObjectKey& a : exp_related(&model(), bd_class_attr_by_name(S().c_repres_quills, "les_attribut"))) {
    BdObjectKey owner = exp_link(&a, S().att.le_ent_ass);
    EXPECT_TRUE(exp_live(&owner)) << exp_text(&a, S().att.nom) << " has no owner";
  }
}

// The last argument turns each name into the ending of the test's name, so the names must differ
// and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Reshape, MergingSteps,
                         testing::Values(MergingStep{"TreatVirtualEntities", exp_treat_virtual_entities_step, "0", "N"},
                                         MergingStep{"MergeEntities", exp_merge_entities_step, "1", "1"}),
                         [](const testing::TestParamInfo<MergingStep>& i) { return std::string(i.param.name); });

// Find Entities and Find Relationships mark the attributes they used by
// the attributes' running numbers: one counted past 65,535 is itself, never
// the attribute counted 65,536 before it. Order's two attributes come
// first; filler that the analysis passes by puts Invoice's at 65,536 and
// 65,537, where numbers that wrap would find Order's marks and skip them.
struct FarStep {
  const char* name;
  uint16_t (*run)(pl::HWND, const BdValue*);
  const char* existing;  // an entity there before the step, or none
  const char* order[2];
  const char* invoice[2];
  // What the step must leave: the entities without the filler, and Invoice's attributes. Both are
  // compared with sorted lists, so they must be written in sorted order.
  std::vector<std::string> entities, invoice_after;
};
// GoogleTest finds this function by the parameter's type and prints the name; without it a
// parameter would be shown as raw bytes.
void PrintTo(const FarStep& c, std::ostream* out) { *out << c.name; }
class FarAttributes : public Reshape, public testing::WithParamInterface<FarStep> {
 protected:
  // No diagram: the filler's tens of thousands of symbols would only be drawn.
  void SetUp() override { ExpertProgram::SetUp(); }
};

TEST_P(FarAttributes, AreNotTakenForTheFirstOnes) {
  const FarStep& c = GetParam();
  // Attributes are counted from 0 here: Order's are 0 and 1, the filler takes 2 to 65,535, and
  // Invoice's follow. Cut to 16 bits, Invoice's numbers would be 0 and 1 again.
  constexpr uint32_t kFirstFar = 65536;
  start_model();
  // This entity is given no attributes, so Order's remain the first two of the model.
  if (c.existing) entity(c.existing);
  Node order = entity("Order");
  for (const char* name : c.order) confirmed(order, name);
  // Filler entities of 64 attributes each, made in one batch each with the
  // domain and common item of Order's, their names taken as analysed.
  BdObjectKey first = exp_related(&order.ea, S().ea.les_attribut).front();
  BdObjectKey m = exp_key_value(&model()), domain = exp_link(&first, exp_attr(S().c_attribut, "le_domaine")),
              item = exp_link(&first, exp_attr(S().c_attribut, "le_item_commun"));
  BdValueRoom analysed = exp_bool_value(1);
  // The transaction opened here is committed only after the loop, once the 65,534 filler
  // attributes have been inserted.
  bd_trans_begin();
  Node filler{};
  for (uint32_t k = 2; k < kFirstFar; ++k) {
    // The loop starts at 2, so the first pass already makes an entity and filler is set before it
    // is used. The next ones come at 66, 130 and so on up to 65,474, numbered 0 to 1,023 by k /
    // 64.
    if (k % 64 == 2) filler = entity(generated_name("Filler ", k / 64).c_str());
    BdValueRoom nom = exp_text_value(S().att.nom, generated_name("F", k).c_str());
    BdValueRoom sequence = exp_number_value(exp_attr(S().c_attribut, "sequence"), k);
    exp_insert_object(S().c_attribut, {{S().att.nom, &nom},
                                       {exp_attr(S().c_attribut, "sequence"), &sequence},
                                       {S().att.le_ent_ass, &filler.ea},
                                       {exp_attr(S().c_attribut, "le_repres_quills"), &m},
                                       {exp_attr(S().c_attribut, "le_domaine"), &domain},
                                       {exp_attr(S().c_attribut, "le_item_commun"), &item},
                                       {S().att.analyse, &analysed}});
  }
  ASSERT_EQ(commit(), 0);
  Node invoice = entity("Invoice");
  for (const char* name : c.invoice) confirmed(invoice, name);
  analyse_names();
  uint32_t attributes = 0;
  for (const BdObjectKey& a : exp_related(&model(), bd_class_attr_by_name(S().c_repres_quills, "les_attribut"))) {
    // The count is compared before it is raised, so this picks the attribute at position 65,536,
    // counted from 0, and attributes holds the total after the loop.
    if (attributes++ == kFirstFar) {
      EXPECT_EQ(exp_text(&a, S().att.nom), c.invoice[0]) << "Invoice's come past the filler";
    }
  }
  // Guards the premise of the test: with fewer attributes nothing would lie past 65,535, and the
  // checks below would prove nothing about large numbers.
  ASSERT_EQ(attributes, kFirstFar + 2);
  step(c.run);
  std::vector<std::string> entities = names(false);
  // The filler's entities are taken out so that the expected list can be written by hand.
  std::erase_if(entities, [](const std::string& e) { return e.starts_with("Filler "); });
  EXPECT_EQ(entities, c.entities);
  EXPECT_EQ(attributes_of(invoice), c.invoice_after);
}

// In the first case Customer qualifies two names of Order and Supplier two of Invoice; if
// Invoice's attributes were skipped, Supplier would not be made. In the second, Customer exists
// beforehand and Customer Number must leave Invoice, so only Invoice Date stays there.
INSTANTIATE_TEST_SUITE_P(
    Reshape, FarAttributes,
    testing::Values(FarStep{"FindEntities", exp_find_entities_step, nullptr, {"Customer Name", "Customer Address"},
                            {"Supplier Name", "Supplier Address"}, {"Customer", "Invoice", "Order", "Supplier"},
                            {"Supplier Address", "Supplier Name"}},
                    FarStep{"FindRelationships", exp_find_relationships_step, "Customer", {"Customer Name", "Order Date"},
                            {"Customer Number", "Invoice Date"}, {"Customer", "Invoice", "Order"},
                            {"Invoice Date"}}),
    [](const testing::TestParamInfo<FarStep>& i) { return std::string(i.param.name); });

TEST_F(Reshape, ARelationshipOfThreeWithAMandatoryParticipantIsSplit) {
  start_model();
  Node supplier = entity("Supplier");
  Node part = entity("Part");
  Node project = entity("Project");
  Node supplies = relationship("Supplies");
  attribute(supplies, "Quantity");
  // The (1,1) arc means that a supplier takes part exactly once. One supplier therefore settles
  // the part, the project and the quantity, which is why Quantity can move to Supplier below.
  arc(supplier, supplies, "1", "1");
  arc(part, supplies, "0", "N");
  arc(project, supplies, "0", "N");
  // This step takes only the model and does not fit the function pointer that step expects, so the
  // cleanup is called by hand.
  EXPECT_EQ(exp_normalize_relationships_step(&model()), 0);
  exp_cleanup_query(&model());
  std::vector<std::string> now = names(true);
  // Stops the test on any other count, since both elements are read by index below.
  ASSERT_EQ(now.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix.
  for (const std::string& n : now) EXPECT_EQ(n.rfind("Supplies", 0), 0u) << n;
  EXPECT_NE(now[0], now[1]);
  EXPECT_EQ(attributes_of(supplier), (std::vector<std::string>{"Quantity"}));
  for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass)) {
    if (exp_is_relationship(&ea)) {
      EXPECT_EQ(exp_number(&ea, S().ea.dimension), 2u);
    }
  }
}

TEST_F(Reshape, EveryStepLeavesBothDiagramsDrawingWhatTheModelHolds) {
  start_model();
  Node customer = entity("Customer");  // Phone, virtual, goes into it
  attribute(customer, "Name");
  Node phone = entity("Phone");
  attribute(phone, "Number");
  Node link = relationship("R-1");
  arc(phone, link, "1", "1");
  arc(customer, link, "0", "N");
  BdObjectKey w = exp_link(&phone.ea, S().ea.le_mot);
  // Phone's word alone is marked here, so that Phone is the one taken for virtual.
  ASSERT_EQ(in_transaction([&] { exp_write_bool(&w, S().mot.lie_ent_ass, 1); }), 0);
  Node person = entity("Person"), address = entity("Person Address");  // joined one to one
  attribute(person, "Person Code");
  attribute(address, "Person Address Label");
  Node has = relationship("Has Person");
  arc(person, has, "1", "1");
  arc(address, has, "1", "1");
  Node student = entity("Student"), course = entity("Course"), enrolment = entity("Enrolment");  // joins two
  Node of = relationship("Of"), in = relationship("In");
  arc(enrolment, of, "1", "1", true);
  arc(student, of, "0", "N");
  arc(enrolment, in, "1", "1", true);
  arc(course, in, "0", "N");
  Node supplier = entity("Supplier"), part = entity("Part"), project = entity("Project");  // a relationship of three
  Node supplies = relationship("Supplies");
  arc(supplier, supplies, "1", "1");
  arc(part, supplies, "0", "N");
  arc(project, supplies, "0", "N");
  // A second diagram draws every entity again.
  BdObjectKey second = add_diagram();
  // Each symbol is 2,800 wide and the next starts 4,000 further on, which leaves a gap of 1,200
  // between neighbours.
  int32_t x = 0;
  for (const Node* n : {&customer, &phone, &person, &address, &student, &course, &enrolment, &supplier, &part, &project}) {
    draw_entity(second, *n, GeoRect{x, -4000, x + 2800, -400});
    x += 4000;
  }
  // Both diagrams must agree with the model before the first step, or a fault found later could
  // not be put down to a step.
  ASSERT_EQ(diagram_faults(), "") << diagram_picture();
  const struct {
    const char* name;
    uint16_t (*run)(pl::HWND, const BdValue*);
  } steps[] = {{"virtual entities", exp_treat_virtual_entities_step},
               {"transform entities", exp_transform_entities_step},
               {"merge entities", exp_merge_entities_step}};
  // The steps run one after another on the same model, each on what the one before left. The check
  // after each names the step that first breaks a diagram.
  for (const auto& s : steps) {
    step(s.run);
    EXPECT_EQ(diagram_faults(), "") << s.name << "\n" << diagram_picture();
  }
  EXPECT_EQ(exp_normalize_relationships_step(&model()), 0);
  exp_cleanup_query(&model());
  EXPECT_EQ(diagram_faults(), "") << diagram_picture();
  // Four of the ten entities drawn remain, which shows that the steps had symbols to remove and
  // that the empty fault lists above were not due to an unchanged model.
  EXPECT_EQ(names(false), (std::vector<std::string>{"Customer", "Enrolment", "Person Address", "Supplier"}))
      << "the steps merged and deleted what both diagrams drew";
}

}  // namespace
}  // namespace exp_test
