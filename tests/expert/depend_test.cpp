// The normalisation of repetitive attributes: the names of the new
// entities, the entity and link a repetitive attribute becomes, a name
// taken by a relationship or by an entity, and Normalize Model's step.

#include <gtest/gtest.h>

#include <string>

#include "expert/exp.h"
#include "expert/exp_depend.h"
#include "expert/exp_normalize.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// Turns attributes marked repetitive into entities and checks the names, links and flags that
// result. repetitive() prepares the input in a transaction, the exp_normalize_ calls convert it,
// and named() or exists() finds the outcome by name among the model's entities and relationships.
// S() shortens access to exp_schema, through which the properties are read and written. The test
// of the whole step binds the diagram before it starts the model.
const ExpSchema& S() { return exp_schema; }

class Repetitive : public ExpertProgram {
 protected:
  // The nullable flag decides the minimum of the later link: true gives "0,N", false gives "1,N".
  BdObjectKey repetitive(const Node& owner, const char* name, bool nullable) {
    BdObjectKey a = attribute(owner, name);
    EXPECT_EQ(in_transaction([&] {
                exp_write_bool(&a, S().att.repetitive, 1);
                exp_write_bool(&a, S().att.null_poss, nullable);
              }),
              0);
    return a;
  }
  // Entities and relationships are searched together and the first match wins. Without a match the
  // key is empty, which exists() tests by its handle before it asks whether the object is live.
  BdObjectKey named(const std::string& name) {
    for (const BdObjectKey& ea : exp_related(&model(), S().rq.les_ent_ass))
      if (exp_text(&ea, S().ea.nom) == name) return ea;
    return BdObjectKey{};
  }
  bool exists(const std::string& name) {
    BdObjectKey k = named(name);
    return bd_key_handle(&k) && exp_live(&k);
  }
};

TEST_F(Repetitive, TheNewEntityIsNamedWithoutItsOwnerAndDescriptorWords) {
  start_model();
  struct Case {
    const char *attribute, *owner, *entity;
  };
  // The owner's name, a closing "Name" and a part in parentheses are dropped, but never the whole
  // text: "Employee" and "Name" stay as they are. Words match without regard to case, and what is
  // left keeps its own, so "employee skill name" gives "skill".
  for (const Case& c : {Case{"Employee Skill", "Employee", "Skill"}, Case{"Skill Name", "Employee", "Skill"},
                        Case{"Employee Skill (main)", "Employee", "Skill"}, Case{"Employee", "Employee", "Employee"},
                        Case{"Name", "Employee", "Name"}, Case{"Spoken Language", "Employee", "Spoken Language"},
                        Case{"employee skill name", "Employee", "skill"}}) {
    EXPECT_EQ(exp_entity_name_for_attribute(c.attribute, c.owner), c.entity) << c.attribute;
  }
  std::string out;
  // The result is 1 when the owner's name was removed and 0 when it was not there; out is filled
  // in both cases.
  EXPECT_EQ(exp_name_without_owner("Employee Skill", "Employee", &out), 1);
  EXPECT_EQ(out, "Skill");
  EXPECT_EQ(exp_name_without_owner("Skill", "Employee", &out), 0);
  EXPECT_EQ(out, "Skill");
}

TEST_F(Repetitive, EmployeeSkillBecomesAnEntitySkillLinkedZeroOrOneToMany) {
  start_model();
  Node employee = entity("Employee");
  attribute(employee, "employee number", true);
  struct Case {
    const char* name;
    bool nullable;
    const char* link;
  };
  for (const Case& c : {Case{"Employee Skill", true, "0,N;"}, Case{"Employee Language", false, "1,N;"}}) {
    BdObjectKey a = repetitive(employee, c.name, c.nullable);
    // The last argument, 1, marks the moved attribute as stable; a later test passes 0 and finds
    // the flag clear.
    BdObjectKey made = exp_normalize_repetitive_attribute_in(&model(), &a, 1);
    ASSERT_TRUE(exp_live(&made)) << c.name;
    std::string entity = exp_text(&made, S().ea.nom);
    EXPECT_EQ(connectivities(employee.ea, made), c.link) << c.name;
    ASSERT_EQ(exp_count(&made, S().ea.les_attribut), 1u) << c.name;
    // The moved attribute now identifies the new entity and is no longer repetitive, since each
    // value has an occurrence of its own.
    BdObjectKey only = exp_related(&made, S().ea.les_attribut)[0];
    EXPECT_EQ(exp_text(&only, S().att.nom), entity) << "the attribute takes the shortened name";
    EXPECT_EQ(flag(&only, S().att.code_ident), 1);
    EXPECT_EQ(flag(&only, S().att.stable), 1);
    EXPECT_EQ(flag(&only, S().att.repetitive), 0);
  }
  EXPECT_EQ(exp_count(&employee.ea, S().ea.les_attribut), 1u) << "the number stays";
  EXPECT_TRUE(exists("Skill"));
  EXPECT_TRUE(exists("Language"));
}

TEST_F(Repetitive, ANameTakenByARelationshipIsMadeUniqueAndAnEntityOfThatNameIsUsed) {
  start_model();
  Node employee = entity("Employee");
  Node skill = relationship("Skill");
  Node language = entity("Language");
  BdObjectKey a = repetitive(employee, "Employee Skill", true);
  // "Skill" is taken by a relationship, so the new entity gets another name and the relationship
  // keeps its own.
  BdObjectKey made = exp_normalize_repetitive_attribute_in(&model(), &a, 0);
  ASSERT_TRUE(exp_live(&made));
  EXPECT_NE(bd_key_handle(&made), bd_key_handle(&skill.ea));
  EXPECT_NE(exp_text(&made, S().ea.nom), "Skill");
  EXPECT_EQ(exp_text(&skill.ea, S().ea.nom), "Skill");
  BdObjectKey moved = exp_related(&made, S().ea.les_attribut)[0];
  EXPECT_EQ(flag(&moved, S().att.stable), 0) << "not marked verified";
  BdObjectKey b = repetitive(employee, "Employee Language", true);
  // The shortened name "Language" belongs to an entity, so the attribute joins it and no second
  // entity is made; the key returned is that entity's.
  made = exp_normalize_repetitive_attribute_in(&model(), &b, 0);
  EXPECT_EQ(bd_key_handle(&made), bd_key_handle(&language.ea)) << "the entity Language is used";
  EXPECT_EQ(exp_count(&language.ea, S().ea.les_attribut), 1u);
}

TEST_F(Repetitive, NormalizeAttributesTurnsEveryRepetitiveAttributeIntoAnEntity) {
  bind_diagram();  // a relationship becomes an entity first, and its symbol is placed
  start_model();
  Node employee = entity("Employee"), project = entity("Project");
  Node works = relationship("Works");
  arc(employee, works, "0", "N");
  arc(project, works, "0", "N");
  // One repetitive attribute sits on an entity and one on a relationship, so the step has to
  // handle both kinds of owner.
  repetitive(employee, "Employee Skill", true);
  repetitive(works, "Works Shift", true);
  attribute(employee, "employee name");
  exp_normalize_attributes_step(&model());
  ASSERT_TRUE(exists("Skill"));
  BdObjectKey skill = named("Skill");
  EXPECT_EQ(connectivities(employee.ea, skill), "0,N;");
  ASSERT_TRUE(exists("Shift"));
  EXPECT_FALSE(exp_is_relationship(&works.ea)) << "the relationship holding a repetitive attribute is an entity now";
  // The key in works.ea still designates the same object after the conversion, so the link to
  // Shift can be read from it.
  BdObjectKey shift = named("Shift");
  EXPECT_EQ(connectivities(works.ea, shift), "0,N;");
  EXPECT_EQ(exp_count(&works.ea, S().ea.les_attribut), 0u);
}

}  // namespace
}  // namespace exp_test
