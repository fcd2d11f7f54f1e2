// The derived fields the Expert keeps in every commit: the counters of
// entities and relationships after a table of model edits, each checked
// again after undo and redo; the identifier flags; the defaults of new
// objects; and the Expert's violations.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_fields.h"
#include "objectdb/integrity.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "shell/shell_hooks.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// The counters of one entity or relationship.
struct Counters {
  // The expected values in the tests fill these by position, so their order must stay. {1, 1, 0,
  // 1, 1, 1} means one attribute, one arc, no arc counted in nb_arc_uo, one identifier, that one
  // being an attribute, and a valid identifier.
  uint32_t nb_attr, dimension, nb_arc_uo, nb_ident, nb_attr_ident, id_valide;
  // Compares all six, so one wrong counter fails the whole comparison; the operator below then
  // prints each with its label.
  bool operator==(const Counters&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Counters& c) {
  return os << "{attr " << c.nb_attr << ", dim " << c.dimension << ", uo " << c.nb_arc_uo << ", ident "
            << c.nb_ident << ", attr ident " << c.nb_attr_ident << ", valid " << c.id_valide << "}";
}

// Reads the stored fields from the ent_ass and computes nothing, so a test sees exactly what the
// commit, the undo or the redo left there.
Counters counters(const Node& n) {
  const auto& ea = exp_schema.ea;
  return {exp_number(&n.ea, ea.nb_attr),   exp_number(&n.ea, ea.dimension),     exp_number(&n.ea, ea.nb_arc_uo),
          exp_number(&n.ea, ea.nb_ident), exp_number(&n.ea, ea.nb_attr_ident), exp_bool(&n.ea, ea.id_valide)};
}

class Fields : public ExpertProgram {};

TEST_F(Fields, ANewEntityStartsWithZeroCountsAndItsNameWord) {
  start_model();
  Node e = entity("Person");
  // The builder writes only links and the name. The zero counts, the flags and the word checked
  // below therefore come from the commit itself.
  EXPECT_EQ(counters(e), (Counters{0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(flag(&e.ea, exp_schema.ea.id_verifie));
  EXPECT_TRUE(flag(&e.ea, exp_schema.ea.nom_montre));
  BdObjectKey w = exp_link(&e.ea, exp_schema.ea.le_mot);
  ASSERT_TRUE(exp_live(&w));
  EXPECT_EQ(exp_text(&w, exp_schema.mot.nom), "Person");
  EXPECT_TRUE(flag(&w, exp_schema.mot.lie_ent_ass));
  EXPECT_TRUE(flag(&w, exp_schema.mot.utilise));
}

// One edit of the model and the counters of the entities Person and Car
// and the relationship Owns after it.
struct Edit {
  const char* what;
  // Does its own commit, one for each edit, so that a single undo step takes the whole edit back.
  std::function<void()> apply;
  Counters person, car, owns;
  bool changes = true;  // false: the commit changed nothing, so there is nothing to undo
};

// The edits build on one another: each starts from the state that the redo of the one before it
// leaves. A row cannot be moved or dropped without working out the expected counters of the rows
// after it.
TEST_F(Fields, CountersFollowEachCommitUndoAndRedo) {
  start_model();
  Node person = entity("Person"), car = entity("Car"), owns = relationship("Owns");
  BdObjectKey person_arc{}, car_arc{};
  const auto& arc = exp_schema.arc;
  // Each row lists Person, Car and Owns in that order. In the row that deletes Person's arc, Owns
  // falls from two arcs to one, and Car keeps its identifier count of 1 while its valid mark goes
  // to 0.
  const Edit edits[] = {
      {"an identifier attribute", [&] { attribute(person, "name", true); },
       {1, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {"two arcs in one transaction",
       [&] {
         ASSERT_EQ(in_transaction([&] {
                     // Written with this-> because the local arc, the schema's arc attributes,
                     // hides the builder of the same name. The enclosing transaction makes both
                     // arcs one commit and one undo step.
                     person_arc = this->arc(person, owns, "0", "N");
                     car_arc = this->arc(car, owns, "1", "1");
                   }),
                   0);
       },
       {1, 1, 0, 1, 1, 1}, {0, 1, 1, 0, 0, 0}, {0, 2, 2, 2, 0, 1}},
      {"(0,N) to (1,1)",
       [&] {
         ASSERT_EQ(in_transaction([&] {
                     // Both ends must be "1" for the arc to count: Person's nb_arc_uo goes from 0
                     // to 1 in this row, while its dimension stays 1 and Owns keeps its counters.
                     exp_write_text(&person_arc, arc.conn_min, "1");
                     exp_write_text(&person_arc, arc.conn_max, "1");
                   }),
                   0);
       },
       {1, 1, 1, 1, 1, 1}, {0, 1, 1, 0, 0, 0}, {0, 2, 2, 2, 0, 1}},
      {"\"1\" written again over \"1\"",
       [&] { ASSERT_EQ(in_transaction([&] { exp_write_text(&person_arc, arc.conn_min, "1"); }), 0); },
       {1, 1, 1, 1, 1, 1}, {0, 1, 1, 0, 0, 0}, {0, 2, 2, 2, 0, 1}, false},
      {"an identifier dependency",
       [&] { ASSERT_EQ(in_transaction([&] { exp_write_bool(&car_arc, arc.code_ident, 1); }), 0); },
       {1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 0, 1}, {0, 2, 2, 2, 0, 1}},
      {"the other arc deleted",
       [&] { ASSERT_EQ(in_transaction([&] { bd_op(bd_detruire, &person_arc); }), 0); },
       {1, 0, 0, 1, 1, 1}, {0, 1, 1, 1, 0, 0}, {0, 1, 1, 1, 0, 0}},
      {"the identifier attribute no longer identifies",
       [&] {
         ASSERT_EQ(in_transaction([&] {
                     for (const BdObjectKey& a : exp_related(&person.ea, exp_schema.ea.les_attribut))
                       exp_write_bool(&a, exp_schema.att.code_ident, 0);
                   }),
                   0);
       },
       {1, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 0, 0}, {0, 1, 1, 1, 0, 0}},
  };
  // The state before the first edit, with all three objects made and no attribute or arc yet. It
  // is what undoing the first edit has to bring back.
  Counters before[3] = {counters(person), counters(car), counters(owns)};
  for (const Edit& e : edits) {
    e.apply();
    EXPECT_EQ(counters(person), e.person) << e.what << ": Person";
    EXPECT_EQ(counters(car), e.car) << e.what << ": Car";
    EXPECT_EQ(counters(owns), e.owns) << e.what << ": Owns";
    if (!e.changes) {
      // A commit without a change leaves nothing to undo, not even the edit before it. Such a row
      // repeats the counters of the previous row, so before[] stays right although the rest of the
      // loop is skipped.
      EXPECT_FALSE(bd_can_undo()) << e.what;
      continue;
    }
    ASSERT_TRUE(bd_can_undo()) << e.what;
    bd_undo_step();
    EXPECT_EQ(counters(person), before[0]) << e.what << " undone: Person";
    EXPECT_EQ(counters(car), before[1]) << e.what << " undone: Car";
    EXPECT_EQ(counters(owns), before[2]) << e.what << " undone: Owns";
    ASSERT_TRUE(bd_can_redo()) << e.what;
    bd_redo_step();
    EXPECT_EQ(counters(person), e.person) << e.what << " redone: Person";
    EXPECT_EQ(counters(car), e.car) << e.what << " redone: Car";
    EXPECT_EQ(counters(owns), e.owns) << e.what << " redone: Owns";
    // The redo has put the edit back in place, so its counters are what undoing the next edit must
    // restore.
    before[0] = e.person;
    before[1] = e.car;
    before[2] = e.owns;
  }
}

TEST_F(Fields, AMoveThatAlsoChangesTheFlagsIsCountedOnce) {
  start_model();
  Node a = entity("A"), b = entity("B"), r = relationship("R");
  BdObjectKey att = attribute(a, "Label");
  BdObjectKey link = arc(a, r, "0", "N");
  // Owner and flags change in one commit. A's share has to be taken off by the old values, a plain
  // attribute and a (0,N) arc, and B's added by the new ones; taking the new values off A would
  // subtract an identifier and a (1,1) arc that A never counted.
  ASSERT_EQ(in_transaction([&] {
              exp_write_link(&att, exp_schema.att.le_ent_ass, &b.ea);
              exp_write_bool(&att, exp_schema.att.code_ident, 1);
              exp_write_link(&link, exp_schema.arc.le_entite, &b.role);
              exp_write_text(&link, exp_schema.arc.conn_min, "1");
              exp_write_text(&link, exp_schema.arc.conn_max, "1");
            }),
            0);
  EXPECT_EQ(counters(a), (Counters{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(counters(b), (Counters{1, 1, 1, 1, 1, 1}));
  ASSERT_EQ(in_transaction([&] {
              exp_write_link(&att, exp_schema.att.le_ent_ass, &a.ea);
              exp_write_bool(&att, exp_schema.att.code_ident, 0);
              exp_write_link(&link, exp_schema.arc.le_entite, &a.role);
              // Only the maximum goes back, which leaves the arc at (1,N). That is enough to drop
              // it from nb_arc_uo, so A ends with one attribute, one arc and zeros.
              exp_write_text(&link, exp_schema.arc.conn_max, "N");
            }),
            0);
  EXPECT_EQ(counters(a), (Counters{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(counters(b), (Counters{0, 0, 0, 0, 0, 0}));
}

// Each entity would be identified through the other, so neither has an identifier to start from.
// Both arcs are (1,1), the form a dependency needs, and the check must still refuse both entities.
TEST_F(Fields, TwoIdentifierArcsBetweenTwoEntitiesMakeBothIdentifiersInvalid) {
  start_model();
  Node a = entity("Husband"), b = entity("Wife"), r = relationship("Marries");
  arc(a, r, "1", "1", true);
  arc(b, r, "1", "1", true);
  for (const Node* n : {&a, &b}) {
    ExpIdentifierCheck check;
    // The result is 0 for an identifier that is not valid and 1 for a valid one, as the test of a
    // dependency on a many side shows. The details are the user's text, compared word for word.
    EXPECT_EQ(exp_identifier_validity(&n->ea, &check, EXP_CHECK_STORE, EXP_ADJUST_NONE), 0);
    EXPECT_EQ(check.title, "INVALID IDENTIFIER");
    std::string name = exp_text(&n->ea, exp_schema.ea.nom);
    EXPECT_EQ(check.details, "The primary identifier of \"" + name + "\" is not valid.");
    EXPECT_FALSE(flag(&n->ea, exp_schema.ea.id_valide)) << name;
  }
}

TEST_F(Fields, AnIdentifierOnARecursiveRelationshipIsInvalid) {
  start_model();
  Node person = entity("Person"), parent = relationship("Parent");
  arc(person, parent, "1", "1", true);
  // This arc is (0,N) and Person has no identifier attribute, which between two different entities
  // gives the message about a many side. The text expected below shows that recursion is reported
  // instead.
  arc(person, parent, "0", "N");
  ExpIdentifierCheck check;
  EXPECT_EQ(exp_identifier_validity(&person.ea, &check, EXP_CHECK_STORE, EXP_ADJUST_NONE), 0);
  EXPECT_EQ(check.details,
            "It is not valid to put an identifier on a recursive relationship; a \"Person\" cannot be identified by "
            "another \"Person\".");
}

// A relationship that becomes recursive when one of its arcs moves to the
// other entity leaves an identifier dependency on a recursive relationship.
TEST_F(Fields, AMoveThatMakesADependencyRecursiveInvalidatesTheIdentifier) {
  struct {
    const char* what;
    bool move_dependency;  // the identifying arc moves, else the other arc
    bool with_attribute;   // the entity reached also has an identifier attribute
  } cases[] = {{"the other arc moves to the dependent entity", false, false},
               {"the dependency moves to the other entity", true, false},
               {"the dependency moves to an entity identified by an attribute", true, true}};
  start_model();
  int k = 0;
  for (const auto& c : cases) {
    std::string n = std::to_string(++k);
    Node line = entity(("Line " + n).c_str()), order = entity(("Order " + n).c_str()),
         of = relationship(("R-" + n).c_str());
    if (c.with_attribute) attribute(order, "Order number", true);
    BdObjectKey dependency = arc(line, of, "1", "1", true);
    BdObjectKey other = arc(order, of, "0", "N");
    // Pins down the starting state: a name such as "R-1" counts as computed, so the cases run on
    // relationships with computed names.
    ASSERT_TRUE(flag(&of.ea, exp_schema.ea.nom_calcule)) << c.what;
    // The entity that ends up with both arcs: Line when Order's arc moves to it, Order when the
    // dependency moves.
    const Node& target = c.move_dependency ? order : line;
    ASSERT_EQ(in_transaction([&] {
                exp_write_link(c.move_dependency ? &dependency : &other, exp_schema.arc.le_entite, &target.role);
              }),
              0)
        << c.what;
    // Both arcs now belong to one entity, which makes the relationship recursive.
    EXPECT_EQ(number(&target.ea, exp_schema.ea.dimension), 2u) << c.what;
    // Read before any explicit check, so the commit of the move must have cleared the flag by
    // itself. In the third case this holds although the entity also has an identifier attribute of
    // its own.
    EXPECT_FALSE(flag(&target.ea, exp_schema.ea.id_valide)) << c.what;
    ExpIdentifierCheck check;
    EXPECT_EQ(exp_identifier_validity(&target.ea, &check, EXP_CHECK_ONLY, EXP_ADJUST_NONE), 0) << c.what;
  }
  // Runs once over the objects of all three cases, so that the validator too finds the stored
  // fields in order.
  EXPECT_EQ(validator_faults("recursive.out"), 0u) << read("recursive.out");
}

TEST_F(Fields, ADependencyOnAManySideNeedsAnAttributeToo) {
  start_model();
  Node line = entity("Line"), order = entity("Order"), of = relationship("Of");
  // Order has an identifier of its own, so the only thing wrong with Line's dependency is that one
  // Order can have many Lines.
  attribute(order, "Order number", true);
  arc(line, of, "1", "1", true);
  arc(order, of, "0", "N");
  ExpIdentifierCheck check;
  EXPECT_EQ(exp_identifier_validity(&line.ea, &check, EXP_CHECK_STORE, EXP_ADJUST_NONE), 0);
  EXPECT_EQ(check.details,
            "Since an \"Order\" can have many \"Line\", knowing the \"Order\" identifier is insufficient to uniquely "
            "identify a particular \"Line\".");
  // An identifier attribute on Line tells the Lines of one Order apart; together with the
  // dependency the identifier becomes valid, and the same check now returns 1.
  attribute(line, "Line number", true);
  EXPECT_EQ(exp_identifier_validity(&line.ea, &check, EXP_CHECK_STORE, EXP_ADJUST_NONE), 1);
  EXPECT_TRUE(flag(&line.ea, exp_schema.ea.id_valide));
}

TEST_F(Fields, NewArcsAreNamedWithTheFirstFreeNumber) {
  struct {
    const char* first;
    const char* second;
    // The expected names fit a search that starts at the number of arcs plus one and moves up past
    // names in use. With two arcs it starts at 3: "Arc-1" and "Arc-3" give "Arc-4" and leave the
    // gap at 2, and "x" and "y" give "Arc-3".
    const char* created;
  } cases[] = {{"Arc-1", "Arc-3", "Arc-4"}, {"Arc-3", "Arc-4", "Arc-5"}, {"x", "y", "Arc-3"}};
  start_model();
  Node e = entity("E"), r = relationship("R");
  for (const auto& c : cases) {
    ASSERT_EQ(in_transaction([&] {
                // Clears the arcs of the previous case, as their names and number would change the
                // name chosen in this one.
                for (const BdObjectKey& a : exp_related(&model(), exp_schema.rq.les_arc)) bd_op(bd_detruire, &a);
              }),
              0);
    arc(e, r, "0", "N", false, c.first);
    arc(e, r, "0", "N", false, c.second);
    BdObjectKey made = exp_create_arc(&model(), &e.role, &r.role, nullptr, nullptr, 0, 1);
    EXPECT_EQ(exp_text(&made, exp_schema.arc.nom), c.created) << c.first << ", " << c.second;
    EXPECT_TRUE(flag(&made, exp_schema.arc.nom_calcule)) << c.created;
  }
}

TEST_F(Fields, MissingConnectivitiesFollowTheMode) {
  struct {
    // The mode supplies only the values that are missing: mode 1 gives "0" and "N", mode 2 gives
    // "1" and "1". A value passed in is kept, so mode 1 with a minimum of "1" stores (1,N).
    uint16_t mode;
    const char *min, *max, *stored_min, *stored_max;
  } cases[] = {{1, nullptr, nullptr, "0", "N"}, {2, nullptr, nullptr, "1", "1"}, {1, "1", nullptr, "1", "N"},
               {3, "0", "1", "0", "1"}};
  start_model();
  Node e = entity("E"), r = relationship("R");
  for (const auto& c : cases) {
    // The sixth argument is the identifier flag, checked through code_ident below, and the last is
    // the mode.
    BdObjectKey a = exp_create_arc(&model(), &e.role, &r.role, c.min, c.max, 1, c.mode);
    EXPECT_EQ(exp_text(&a, exp_schema.arc.conn_min), c.stored_min) << c.mode;
    EXPECT_EQ(exp_text(&a, exp_schema.arc.conn_max), c.stored_max) << c.mode;
    EXPECT_TRUE(flag(&a, exp_schema.arc.code_ident));
    EXPECT_EQ(number(&a, exp_schema.arc.verbe), 99u);
    EXPECT_FALSE(flag(&a, exp_schema.arc.sta_conn_min));
  }
}

TEST_F(Fields, NewObjectsGetTheirDefaultsAndComputedNameFlags) {
  start_model();
  // A letter, a dash and a number make a computed name, in either case of the letter; a plain word
  // does not, even with blanks in front.
  Node e = entity("E-12"), person = entity("  Person"), r = relationship("r-3");
  EXPECT_TRUE(flag(&e.ea, exp_schema.ea.nom_calcule));
  EXPECT_FALSE(flag(&person.ea, exp_schema.ea.nom_calcule));
  EXPECT_TRUE(flag(&r.ea, exp_schema.ea.nom_calcule));
  BdObjectKey of_entity = attribute(person, "Name");
  BdObjectKey of_relationship = attribute(r, "Since");
  const auto& att = exp_schema.att;
  for (const MetaAttributeRecord* a : {att.analyse, att.null_poss, att.repetitive, att.stable, att.nom_calcule,
                                       att.est_detruit}) {
    // Asks for a stored value as well as for its being off: the commit has to write these flags,
    // not leave them null.
    EXPECT_FALSE(exp_is_null(&of_entity, a)) << a->name();
    EXPECT_FALSE(flag(&of_entity, a)) << a->name();
  }
  // This default depends on the owner: on for an attribute of an entity, off for one of a
  // relationship.
  EXPECT_TRUE(flag(&of_entity, att.nom_signif));
  EXPECT_FALSE(flag(&of_relationship, att.nom_signif));
  EXPECT_TRUE(flag(&of_entity, att.role_calcule));
  BdObjectKey a = arc(person, r, "0", "N");
  EXPECT_EQ(number(&a, exp_schema.arc.verbe), 99u);
  EXPECT_FALSE(flag(&a, exp_schema.arc.nom_calcule));
  // The fixture had named the arc "link 1". Giving it a name of the computed form has to turn the
  // flag on, so the flag follows a renaming and is not set just once at creation.
  ASSERT_EQ(in_transaction([&] { exp_write_text(&a, exp_schema.arc.nom, "arc-9"); }), 0);
  EXPECT_TRUE(flag(&a, exp_schema.arc.nom_calcule));
}

TEST_F(Fields, ChangedConnectivitiesAreNoLongerVerified) {
  start_model();
  Node e = entity("E"), r = relationship("R");
  BdObjectKey a = arc(e, r, "0", "N");
  const auto& arc = exp_schema.arc;
  ASSERT_EQ(in_transaction([&] {
              exp_write_bool(&a, arc.sta_conn_min, 1);
              exp_write_bool(&a, arc.sta_conn_max, 1);
            }),
            0);
  // Only the maximum changes, so only its mark may go; the minimum stays verified.
  ASSERT_EQ(in_transaction([&] { exp_write_text(&a, arc.conn_max, "1"); }), 0);
  EXPECT_TRUE(flag(&a, arc.sta_conn_min));
  EXPECT_FALSE(flag(&a, arc.sta_conn_max));
  exp_connectivity_trigger_off = 1;
  ErrCode code = in_transaction([&] { exp_write_text(&a, arc.conn_min, "1"); });
  // The switch is global and must be off through the commit inside in_transaction. It is put back
  // before the ASSERT, which could leave the test and keep the trigger off for later ones.
  exp_connectivity_trigger_off = 0;
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(flag(&a, arc.sta_conn_min));
}

// Every commit that adds or deletes arcs of a relationship takes back the
// verification of all its arcs, however many of its arcs the commit touches
// and on how many relationships, and again in the next commit.
TEST_F(Fields, AddedAndDeletedArcsTakeBackTheVerificationOfTheirRelationship) {
  start_model();
  Node e1 = entity("E1"), e2 = entity("E2"), e3 = entity("E3"), r = relationship("R"), s = relationship("S"),
       t = relationship("T");
  std::vector<BdObjectKey> of_r = {arc(e1, r, "0", "N")}, of_s = {arc(e1, s, "0", "N")}, of_t = {arc(e1, t, "0", "N")};
  const auto& arc = exp_schema.arc;
  // Marks everything verified again, so that each round shows only what its own commit takes back.
  auto verify = [&] {
    ASSERT_EQ(in_transaction([&] {
                for (const auto* arcs : {&of_r, &of_s, &of_t})
                  for (const BdObjectKey& a : *arcs) {
                    exp_write_bool(&a, arc.sta_conn_min, 1);
                    exp_write_bool(&a, arc.sta_conn_max, 1);
                  }
                for (const Node* n : {&r, &s, &t}) exp_write_bool(&n->ea, exp_schema.ea.id_verifie, 1);
              }),
              0);
  };
  auto verified = [&](const Node& n, const std::vector<BdObjectKey>& arcs) {
    // One mark for the relationship and two digits for each arc, minimum then maximum. "V11" is a
    // verified relationship with one verified arc, "-0000" an unverified one with two unverified
    // arcs.
    std::string marks = flag(&n.ea, exp_schema.ea.id_verifie) ? "V" : "-";
    for (const BdObjectKey& a : arcs)
      marks += std::string(flag(&a, arc.sta_conn_min) ? "1" : "0") + (flag(&a, arc.sta_conn_max) ? "1" : "0");
    return marks;
  };
  verify();
  // R gains two arcs and S one in the same commit, while T is left alone as the control. The old
  // arcs of R and S must lose their marks along with the new ones.
  ASSERT_EQ(in_transaction([&] {
              of_r.push_back(this->arc(e2, r, "0", "N"));
              of_r.push_back(this->arc(e3, r, "1", "N"));
              of_s.push_back(this->arc(e2, s, "0", "1"));
            }),
            0);
  EXPECT_EQ(verified(r, of_r), "-000000");
  EXPECT_EQ(verified(s, of_s), "-0000");
  EXPECT_EQ(verified(t, of_t), "V11");
  verify();
  ASSERT_EQ(in_transaction([&] { of_r.push_back(this->arc(e1, r, "0", "N")); }), 0);
  EXPECT_EQ(verified(r, of_r), "-00000000");
  EXPECT_EQ(verified(s, of_s), "V1111");
  verify();
  // R is the control in this round and keeps its four verified arcs. T loses its only arc, so
  // nothing but the relationship's own mark is left to read.
  ASSERT_EQ(in_transaction([&] {
              bd_op(bd_detruire, &of_s.back());
              bd_op(bd_detruire, &of_t.back());
            }),
            0);
  // The lists still end with the deleted arcs, and verified() reads every key it is given, so
  // these go first.
  of_s.pop_back();
  of_t.pop_back();
  EXPECT_EQ(verified(r, of_r), "V11111111");
  EXPECT_EQ(verified(s, of_s), "-00");
  EXPECT_EQ(verified(t, of_t), "-");
}

// The Expert's violations of a commit: their codes.
std::vector<uint16_t> violation_codes() {
  std::vector<uint16_t> out;
  for (uint32_t i = 0; i < bd_violation_count(); ++i) {
    BdViolation v{};
    bd_violation_get(i, &v);
    out.push_back(v.code);
  }
  return out;
}

TEST_F(Fields, AnIdentifierAttributeOfARelationshipIsRefusedInEitherMode) {
  start_model();
  Node r = relationship("R");
  attribute(entity("E"), "Name", true);  // the dictionary exists before the refused commits
  for (uint16_t mode : {0, 1}) {
    exp_active_flag = mode;
    // The outer transaction makes the commit inside attribute() a nested one, so the violation
    // comes up at bd_trans_end, where err_catch turns it into a code. The builder's own
    // expectation of success still holds.
    bd_trans_begin();
    attribute(r, "Since", true);
    ErrCode code = err_catch(bd_trans_end);
    EXPECT_EQ(code, BD_ERR_VIOLATIONS) << "mode " << mode;
    // The second pass must again find a single violation, so the attribute refused in the first
    // pass may not be counted again.
    EXPECT_EQ(violation_codes(), std::vector<uint16_t>{3}) << "mode " << mode;
  }
  // The mode is a global that outlives the test, so it goes back to off.
  exp_active_flag = 0;
}

TEST_F(Fields, ADependencyThatIsNotOneOneIsRefusedOnlyInExpertMode) {
  start_model();
  Node e = entity("E"), r = relationship("R"), f = entity("F");
  BdObjectKey a = arc(e, r, "0", "N");
  arc(f, r, "0", "N");
  const auto& arc = exp_schema.arc;
  EXPECT_EQ(in_transaction([&] { exp_write_bool(&a, arc.code_ident, 1); }), 0) << "Expert Mode off";
  // Takes the flag off again, so that setting it in Expert Mode is a real change for the commit to
  // judge.
  ASSERT_EQ(in_transaction([&] { exp_write_bool(&a, arc.code_ident, 0); }), 0);
  exp_active_flag = 1;
  bd_trans_begin();
  // The arc is (0,N). The same write passed above with the mode off; with it on, the commit is
  // refused with code 2.
  exp_write_bool(&a, arc.code_ident, 1);
  ErrCode code = err_catch(bd_trans_end);
  exp_active_flag = 0;
  EXPECT_EQ(code, BD_ERR_VIOLATIONS);
  EXPECT_EQ(violation_codes(), std::vector<uint16_t>{2});
}

}  // namespace
}  // namespace exp_test
