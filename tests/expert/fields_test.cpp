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
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// The counters of one entity or relationship.
struct Counters {
  uint32_t nb_attr, dimension, nb_arc_uo, nb_ident, nb_attr_ident, id_valide;
  bool operator==(const Counters&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Counters& c) {
  return os << "{attr " << c.nb_attr << ", dim " << c.dimension << ", uo " << c.nb_arc_uo << ", ident "
            << c.nb_ident << ", attr ident " << c.nb_attr_ident << ", valid " << c.id_valide << "}";
}

Counters counters(const Node& n) {
  const auto& ea = exp_schema.ea;
  return {exp_number(&n.ea, ea.nb_attr),   exp_number(&n.ea, ea.dimension),     exp_number(&n.ea, ea.nb_arc_uo),
          exp_number(&n.ea, ea.nb_ident), exp_number(&n.ea, ea.nb_attr_ident), exp_bool(&n.ea, ea.id_valide)};
}

class Fields : public ExpertProgram {};

TEST_F(Fields, ANewEntityStartsWithZeroCountsAndItsNameWord) {
  start_model();
  Node e = entity("Person");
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
  std::function<void()> apply;
  Counters person, car, owns;
  bool changes = true;  // false: the commit changed nothing, so there is nothing to undo
};

TEST_F(Fields, CountersFollowEachCommitUndoAndRedo) {
  start_model();
  Node person = entity("Person"), car = entity("Car"), owns = relationship("Owns");
  BdObjectKey person_arc{}, car_arc{};
  const auto& arc = exp_schema.arc;
  const Edit edits[] = {
      {"an identifier attribute", [&] { attribute(person, "name", true); },
       {1, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {"two arcs in one transaction",
       [&] {
         ASSERT_EQ(in_transaction([&] {
                     person_arc = this->arc(person, owns, "0", "N");
                     car_arc = this->arc(car, owns, "1", "1");
                   }),
                   0);
       },
       {1, 1, 0, 1, 1, 1}, {0, 1, 1, 0, 0, 0}, {0, 2, 2, 2, 0, 1}},
      {"(0,N) to (1,1)",
       [&] {
         ASSERT_EQ(in_transaction([&] {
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
  Counters before[3] = {counters(person), counters(car), counters(owns)};
  for (const Edit& e : edits) {
    e.apply();
    EXPECT_EQ(counters(person), e.person) << e.what << ": Person";
    EXPECT_EQ(counters(car), e.car) << e.what << ": Car";
    EXPECT_EQ(counters(owns), e.owns) << e.what << ": Owns";
    if (!e.changes) {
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
    before[0] = e.person;
    before[1] = e.car;
    before[2] = e.owns;
  }
}

}  // namespace
}  // namespace exp_test
