// Moving attributes and arcs between entities and relationships, and
// merging entities and relationships, on a fixture model.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_merge.h"
#include "expert/exp_reshape.h"
#include "expert/exp_validate.h"
#include "objectdb/meta.h"
#include "objectdb/trans.h"
#include "expert/exp_transfer.h"
#include "shell/shell_desc.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// Builds small models through the fixture, moves attributes or merges two entities or
// relationships in them, and reads back links, texts and flags to see what was carried over. Merge
// supplies the shorthand for those reads. DrawnMerge adds a bound diagram editor and runs one
// entity merge over several starting drawings, in one transaction or in two steps. DrawnMergeUndo
// reuses that class for tests that take no parameter. In each test start_model() has to run before
// anything is made, and the handles gathered while building are what the checks after the merge
// follow.
class Merge : public ExpertProgram {
 protected:
  const MetaAttributeRecord* att(const char* name) { return bd_class_attr_by_name(exp_schema.c_attribut, name); }
  std::string text(const BdObjectKey& o, const MetaAttributeRecord* a) { return exp_text(&o, a); }
  // The ASSERT leaves only this helper when the transaction fails: the test that called it goes
  // on, with the failure recorded.
  void write_text(const BdObjectKey& o, const MetaAttributeRecord* a, const char* t) {
    ASSERT_EQ(in_transaction([&] { exp_write_text(&o, a, t); }), 0);
  }
  BdObjectKey owner_of(const BdObjectKey& a) { return exp_link(&a, exp_schema.att.le_ent_ass); }
  // An arc links to the entity's role object, so the result is compared with a Node's role,
  // whereas owner_of() gives the object held in ea.
  BdObjectKey entity_of(const BdObjectKey& arc) { return exp_link(&arc, exp_schema.arc.le_entite); }
  // Puts an arc's connectivity in one string, so that a single comparison covers minimum, maximum
  // and identification: "1,1 id" for an identifying arc, "0,N" for a plain one.
  std::string conn(const BdObjectKey& arc) {
    return text(arc, exp_schema.arc.conn_min) + "," + text(arc, exp_schema.arc.conn_max) +
           (flag(&arc, exp_schema.arc.code_ident) ? " id" : "");
  }
};

// "Number" and "number" count as the same name, so that pair merges while "Date" simply changes
// owner. The merge keeps the target's attribute and adds the source's notice to it after a line
// break; the source's attribute is not deleted by the move.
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
  // Changing owner also leaves the attribute with its nom_signif flag off.
  EXPECT_FALSE(flag(&moved, exp_schema.att.nom_signif));
  now = owner_of(twin);
  EXPECT_EQ(bd_key_handle(&now), bd_key_handle(&order.ea)) << "a same-named attribute stays behind";
  EXPECT_EQ(text(kept, att("notice")), "of the customer\r\nfrom the order");
}

// The names differ, so the attribute does move; only the alias "DT" is held twice under the new
// owner. The newcomer gets the suffix and the attribute already there keeps its alias unchanged.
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

// Each owner numbers its attributes from 10 on: an attribute coming from
// another owner whose sequence is taken there comes last, whichever
// operation moves it.
TEST_F(Merge, AMovedAttributeWhoseSequenceIsTakenComesLast) {
  struct Case {
    const char* operation;
    // A plain function pointer is enough because the lambdas below capture nothing; each ignores
    // the arguments its operation has no use for.
    void (*move)(const BdValue* attribute, const Node& from, const Node& to);
  };
  const Case cases[] = {
      {"all attributes of an entity", [](const BdValue*, const Node& from, const Node& to) {
         exp_move_attributes(&from.ea, &to.ea);
       }},
      {"one attribute", [](const BdValue* a, const Node&, const Node& to) {
         exp_move_or_merge_attribute(a, &to.ea, exp_text(a, exp_schema.att.nom), 1, nullptr);
       }},
  };
  start_model();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    // The case's index, 0 or 1, found from its address; c must stay a reference for this to work.
    // It keeps the names of the two rounds apart, since both build in the same model.
    std::string suffix = std::to_string(&c - cases);
    Node order = entity(("Order " + suffix).c_str()), customer = entity(("Customer " + suffix).c_str());
    BdObjectKey moved = attribute(order, "Date");
    BdObjectKey first = attribute(customer, "Code"), second = attribute(customer, "Name");
    const MetaAttributeRecord* sequence = att("sequence");
    // Customer already holds 10 and 20, and the attribute to come also has 10. As that is taken,
    // it goes one step of ten past the highest: 20 + 10 = 30, while the holder of 10 keeps its
    // number.
    ASSERT_EQ(in_transaction([&] {
                exp_write_number(&moved, sequence, 10);
                exp_write_number(&first, sequence, 10);
                exp_write_number(&second, sequence, 20);
              }),
              0);
    c.move(&moved, order, customer);
    BdObjectKey now = owner_of(moved);
    EXPECT_EQ(bd_key_handle(&now), bd_key_handle(&customer.ea));
    EXPECT_EQ(number(&moved, sequence), 30u);
    EXPECT_EQ(number(&first, sequence), 10u);
  }
}

// Both arcs are named "holder", but on different entities, so the names clash only once Buyer's
// arc hangs on Customer.
TEST_F(Merge, AnArcNamedLikeOneOfTheTargetsTakesTheNextDefaultName) {
  start_model();
  Node s = entity("Buyer"), t = entity("Customer"), order = entity("Order");
  Node places = relationship("Places"), owns = relationship("Owns");
  arc(t, owns, "0", "N", false, "holder");
  arc(order, owns, "0", "N");
  BdObjectKey moved = arc(s, places, "0", "N", false, "holder");
  arc(order, places, "1", "1");
  // Counted before the merge, because the new name is built from the number of arcs in the model
  // plus one: with just the four made here it is "Arc-5".
  uint32_t arcs = exp_count(&model(), exp_schema.rq.les_arc);
  EXPECT_EQ(exp_merge_entities(&model(), &s.ea, &t.ea, nullptr), 1);
  BdObjectKey now = entity_of(moved);
  EXPECT_EQ(bd_key_handle(&now), bd_key_handle(&t.role));
  EXPECT_EQ(text(moved, exp_schema.arc.nom), "Arc-" + std::to_string(arcs + 1));
  EXPECT_EQ(exp_merge_entities(&model(), &t.ea, &t.ea, nullptr), 0) << "an entity is not merged into itself";
  EXPECT_EQ(validator_faults("merged.out"), 0u) << read("merged.out");
}

// Two relationships join the same pair, and the merge treats them differently: the computed one
// stays with both its arcs on Customer, while the one passed as the last argument is given up and
// its attribute goes to the kept entity.
TEST_F(Merge, AComputedRelationshipBetweenThemBecomesRecursiveAndTheDesignatedOneDisappears) {
  start_model();
  Node s = entity("Buyer"), t = entity("Customer");
  Node computed = relationship("R-1"), designated = relationship("Buys as");
  BdObjectKey a = arc(s, computed, "1", "1", true);
  BdObjectKey b = arc(t, computed, "1", "N");
  BdObjectKey d = arc(s, designated, "0", "1");
  arc(t, designated, "0", "N");
  BdObjectKey carried = attribute(designated, "Since");
  // The name "R-1" has to be recognised as computed, or the renaming checked below would not be
  // put to the test.
  ASSERT_TRUE(flag(&computed.ea, exp_schema.ea.nom_calcule));
  EXPECT_EQ(exp_merge_entities(&model(), &s.ea, &t.ea, &designated.ea), 1);
  BdObjectKey now = entity_of(a);
  EXPECT_EQ(bd_key_handle(&now), bd_key_handle(&t.role));
  // In the recursive relationship both minimums drop from 1 to 0 and the identification is lost:
  // "1,1 id" becomes "0,1", and "1,N" becomes "0,N". The maximums are kept.
  EXPECT_EQ(conn(a), "0,1");
  EXPECT_EQ(conn(b), "0,N");
  // Buyer itself still exists at this point, since the merge does not delete the source, so its
  // bare name is taken and a suffix is needed.
  EXPECT_EQ(text(computed.ea, exp_schema.ea.nom), "Buyer.1") << "named after the source, made unique";
  EXPECT_TRUE(flag(&designated.ea, exp_schema.ea.est_detruit));
  now = owner_of(carried);
  EXPECT_EQ(bd_key_handle(&now), bd_key_handle(&t.ea));
  now = entity_of(d);
  EXPECT_EQ(bd_key_handle(&now), bd_key_handle(&s.role)) << "no recursive relationship is left for it";
}

// Arcs are paired by the entity they reach, and the target's arc of each pair receives the result.
// For Order the identifying "1,1" replaces "0,N" whole, so its minimum is 1 and not the smaller 0.
// For Product "0,3" and "1,N" combine into "0,3", N counting as larger than 3.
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
  // Order and Product are still joined through the kept relationship; Store, made afterwards
  // without any arc, shows the opposite answer.
  EXPECT_EQ(exp_linked_pair(&model(), &e.role, &f.role), 1);
  Node g = entity("Store");
  EXPECT_EQ(exp_linked_pair(&model(), &e.role, &g.role), 0);
}

// Where the kept entity is drawn before the merge.
enum class Kept { kFirstDiagram, kNowhere, kSecondDiagramFirst };
struct DrawnCase {
  const char* name;
  Kept kept;
  bool one_step;  // as Verify Connectivities merges; else step by step, as Normalize Model
};

// The diagram editor is bound: the model is drawn as it is made, and a
// merge must leave every diagram drawing what the model holds.
class DrawnMerge : public Merge, public testing::WithParamInterface<DrawnCase> {
 protected:
  // The editor is bound before any test calls start_model(), so the entities and arcs made from
  // then on are drawn as they are created.
  void SetUp() override {
    Merge::SetUp();
    bind_diagram();
  }
  static const MetaAttributeRecord* attr(const char* cls, const char* name) {
    return bd_class_attr_by_name(bd_class_by_name(cls), name);
  }
  // Symbols hang on the entity's role, in the order of the link's list; the front one is the one
  // two_drawn_entities() removes.
  static std::vector<BdObjectKey> symbols_of(const Node& e) {
    return exp_related(&e.role, attr("entite", "les_rg_entite"));
  }
  static BdObjectKey rep_of(const BdObjectKey& symbol) {
    return exp_link(&symbol, attr("rg_entite", "le_rep_graphique"));
  }
  // A symbol does not link to its diagram directly: the way leads through its graphic
  // representation, which also holds its rectangle and its hidden flag.
  static BdObjectKey diagram_of(const BdObjectKey& symbol) {
    BdObjectKey rep = rep_of(symbol);
    return exp_link(&rep, attr("rep_graphique", "le_diagramme"));
  }
  // Gives a position as text so that it can be kept and compared after the symbol is gone. Corners
  // at 3000, -9000 and 5800, -5400 have their centre at 4400, -7200.
  static std::string centre(const BdObjectKey& symbol) {
    BdObjectKey rep = rep_of(symbol);
    GeoRect r{};
    shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r);
    return std::to_string((r.x1 + r.x2) / 2) + "," + std::to_string((r.y1 + r.y2) / 2);
  }
  static bool same_key(const BdObjectKey& a, const BdObjectKey& b) { return bd_key_handle(&a) == bd_key_handle(&b); }
  // The entity's symbols on the diagram.
  static std::vector<BdObjectKey> on(const BdObjectKey& diagram, const Node& e) {
    std::vector<BdObjectKey> out;
    for (const BdObjectKey& symbol : symbols_of(e))
      if (same_key(diagram_of(symbol), diagram)) out.push_back(symbol);
    return out;
  }
  // Removes only the drawing; the entity stays in the model and can be drawn again.
  void clear(const BdObjectKey& symbol) {
    ASSERT_EQ(in_transaction([&] { exp_delete_symbol(&symbol); }), 0);
  }
  // Buyer merges into Customer: each has an arc drawn on the first diagram
  // (unless Customer is drawn nowhere), and a second diagram draws Buyer,
  // and Customer too when it was drawn there first.
  void two_drawn_entities(Kept where) {
    start_model();
    // Taken before add_diagram(), while the view still shows the diagram on which the entities are
    // about to be drawn.
    first = view()->diagram_key;
    buyer = entity("Buyer");
    customer = entity("Customer");
    second = add_diagram();
    // Customer's automatic symbol goes before any arc exists, so in the kNowhere case its arc is
    // made while it has no symbol at all.
    if (where != Kept::kFirstDiagram) clear(symbols_of(customer).front());
    if (where == Kept::kSecondDiagramFirst) {
      // The second diagram is drawn on before the first, so that Customer's symbols are not
      // created in the order of the diagrams and a merge that relied on the first symbol found
      // would show.
      draw_entity(second, customer, GeoRect{9000, -9000, 11800, -5400});
      draw_entity(first, customer, GeoRect{9000, -9000, 11800, -5400});
    }
    Node order = entity("Order");
    Node places = relationship("Places"), owns = relationship("Owns");
    moved = arc(buyer, places, "0", "N");
    arc(order, places, "1", "1");
    kept = arc(customer, owns, "0", "N");
    arc(order, owns, "0", "N");
    // Buyer's second symbol. None of the arcs is made after it, and its place is the one Customer
    // is expected to take on that diagram.
    alone = draw_entity(second, buyer, GeoRect{3000, -9000, 5800, -5400});
    ASSERT_TRUE(exp_live(&alone));
    // The drawing has to be consistent before the merge, so that faults found afterwards come from
    // the merge.
    ASSERT_EQ(diagram_faults(), "") << diagram_picture();
  }
  // The merge and the merged entity's deletion, in one step or step by step.
  ErrCode merge(bool one_step) {
    if (!one_step) {
      // Here the merge runs outside in_transaction() and the deletion gets a transaction of its
      // own. An error in the merge is returned at once and Buyer is then not deleted.
      ErrCode code = err_catch([&] { exp_merge_entities(&model(), &buyer.ea, &customer.ea, nullptr); });
      return code ? code : in_transaction([&] { exp_delete_ent_ass(&buyer.ea); });
    }
    // One transaction around both calls makes them a single undo step, which the undo test relies
    // on when it steps back once.
    return in_transaction([&] {
      exp_merge_entities(&model(), &buyer.ea, &customer.ea, nullptr);
      exp_delete_ent_ass(&buyer.ea);
    });
  }
  Node buyer{}, customer{};
  BdObjectKey moved{}, kept{}, first{}, second{}, alone{};
};

TEST_P(DrawnMerge, TheMovedArcsStartAtTheKeptEntityWhichTakesTheMergedOnesPlaceWhereItWasNotDrawn) {
  two_drawn_entities(GetParam().kept);
  // Read before the merge, because Buyer's symbols go when Buyer is deleted.
  std::string stood = centre(alone);
  ASSERT_EQ(merge(GetParam().one_step), 0);
  EXPECT_EQ(diagram_faults(), "") << diagram_picture();
  std::vector<BdObjectKey> here = on(first, customer), there = on(second, customer);
  ASSERT_EQ(here.size(), 1u) << diagram_picture();
  ASSERT_EQ(there.size(), 1u) << diagram_picture();
  // In the remaining case Customer had its own symbol on the second diagram, so Buyer's place
  // there is not the one to expect.
  if (GetParam().kept != Kept::kSecondDiagramFirst) {
    EXPECT_EQ(centre(there[0]), stood) << "where Buyer stood";
  }
  // From the arc to its drawn line, and from the line to the entity symbol it starts at: that must
  // be Customer's symbol on the first diagram, not the one on the second.
  BdObjectKey line = exp_link(&moved, attr("arc", "le_rg_arc"));
  BdObjectKey from = exp_link(&line, attr("rg_arc", "le_rg_entite"));
  EXPECT_TRUE(same_key(from, here[0])) << diagram_picture();
  // One symbol on each of the two diagrams makes two, and each symbol carries that total.
  for (const BdObjectKey& symbol : symbols_of(customer))
    EXPECT_EQ(exp_number(&symbol, attr("rg_entite", "nb_duplicata")), 2u) << "its symbols are counted anew";
}

// Three starting drawings, each merged both ways, give six cases. The name becomes part of the
// test's name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawnMerge,
    testing::Values(DrawnCase{"KeptOnTheFirstDiagram", Kept::kFirstDiagram, true},
                    DrawnCase{"KeptOnTheFirstDiagramStepByStep", Kept::kFirstDiagram, false},
                    DrawnCase{"KeptNowhere", Kept::kNowhere, true},
                    DrawnCase{"KeptNowhereStepByStep", Kept::kNowhere, false},
                    DrawnCase{"KeptOnTheSecondDiagramFirst", Kept::kSecondDiagramFirst, true},
                    DrawnCase{"KeptOnTheSecondDiagramFirstStepByStep", Kept::kSecondDiagramFirst, false}),
    [](const testing::TestParamInfo<DrawnCase>& info) { return std::string(info.param.name); });

using DrawnMergeUndo = DrawnMerge;

// These tests are run with TEST_F and have no parameter, so they pass the case to the helpers
// themselves and must not call GetParam(). Hiding is set on the graphic representation of Buyer's
// symbol, and Customer's new symbol on that diagram has to inherit it.
TEST_F(DrawnMergeUndo, TheKeptEntityIsHiddenWhereItTakesAHiddenSymbolsPlace) {
  two_drawn_entities(Kept::kFirstDiagram);
  const MetaAttributeRecord* hidden = mdoc_attr(MDOC_A_REP_GRAPHIQUE_EST_CACHE);
  BdObjectKey rep = rep_of(alone);
  ASSERT_EQ(in_transaction([&] { exp_write_bool(&rep, hidden, 1); }), 0);
  ASSERT_EQ(merge(true), 0);
  std::vector<BdObjectKey> here = on(first, customer), there = on(second, customer);
  ASSERT_EQ(there.size(), 1u) << diagram_picture();
  BdObjectKey now = rep_of(there[0]);
  EXPECT_TRUE(exp_bool(&now, hidden));
  ASSERT_EQ(here.size(), 1u);
  now = rep_of(here[0]);
  EXPECT_FALSE(exp_bool(&now, hidden)) << "its own symbol stays as it was";
}

TEST_F(DrawnMergeUndo, UndoDrawsEveryDiagramAsBeforeAndRedoAsAfter) {
  two_drawn_entities(Kept::kFirstDiagram);
  std::string before = diagram_picture();
  ASSERT_EQ(merge(true), 0);
  std::string after = diagram_picture();
  // Without a visible change, the comparisons after undo and redo would hold even if those steps
  // did nothing.
  ASSERT_NE(after, before);
  ASSERT_TRUE(bd_can_undo());
  bd_undo_step();
  EXPECT_EQ(diagram_picture(), before);
  EXPECT_EQ(diagram_faults(), "");
  ASSERT_TRUE(bd_can_redo());
  bd_redo_step();
  EXPECT_EQ(diagram_picture(), after);
  EXPECT_EQ(diagram_faults(), "");
}

}  // namespace
}  // namespace exp_test
