// New relationships and their names, unique names of entities and
// relationships, and the name questions of the transformations.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_relations.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// Checks which name a new relationship receives, how a wanted name is kept apart from those of
// entities and relationships, and how relationships are looked up by name and participants. The
// tests build a small model with the fixture's helpers and put the naming functions to it. Order
// matters within a test, because a name handed out through created stays in the model and takes
// part in the next choice.
class Relations : public ExpertProgram {
 protected:
  // Returns the name the relationship really got, which can differ from the one passed; nullopt
  // asks for a default name.
  std::string created(const std::optional<std::string>& name) {
    BdObjectKey r = exp_create_relationship(&model(), name);
    EXPECT_TRUE(exp_live(&r));
    EXPECT_TRUE(exp_is_relationship(&r));
    BdObjectKey role = exp_link(&r, exp_schema.ea.le_role);
    EXPECT_TRUE(exp_live(&role)) << "the relationship part exists";
    return exp_text(&r, exp_schema.ea.nom);
  }
};

TEST_F(Relations, DefaultNamesCountOnFromTheRelationshipsAndSkipTakenNames) {
  start_model();
  for (const char* n : {"R-1", "R-2", "R-3"}) relationship(n);
  EXPECT_EQ(created(std::nullopt), "R-4");
  entity("R-6");
  EXPECT_EQ(created(std::nullopt), "R-5");
  // After R-5 the next number would be 6, but the entity made above holds R-6, so the count moves
  // on to 7.
  EXPECT_EQ(created(std::nullopt), "R-7") << "an entity's name is skipped too";
  EXPECT_EQ(validator_faults("created.out"), 0u) << read("created.out");
}

TEST_F(Relations, ANameLikeAnEntityIsNumberedIgnoringCaseAndAccents) {
  start_model();
  entity("Client");
  entity("\xC9l\xE8ve");
  EXPECT_EQ(created(std::string("Client")), "Client.1");
  // Client.1 exists by now and case is ignored, so CLIENT.1 would clash with it; the number goes
  // up to 2 while the capitals passed are kept.
  EXPECT_EQ(created(std::string("CLIENT")), "CLIENT.2") << "the numbering starts from the name passed";
  EXPECT_EQ(created(std::string("client")), "client.3");
  EXPECT_EQ(created(std::string("eleve")), "eleve.1");
  BdObjectKey given = exp_create_relationship(&model(), std::string("Places"));
  EXPECT_FALSE(flag(&given, exp_schema.ea.nom_calcule));
}

TEST_F(Relations, ANameLikeAComputedRelationshipTakesTheNextDefaultName) {
  start_model();
  for (const char* n : {"R-1", "R-2", "R-3"}) relationship(n);
  // The clash with R-2 is found despite the small r. The answer is the next default name, 4 after
  // three relationships, and not r-2.1.
  EXPECT_EQ(exp_unique_ent_ass_name(&model(), "r-2"), "R-4");
  Node named = relationship("Owns");
  EXPECT_FALSE(flag(&named.ea, exp_schema.ea.nom_calcule));
  EXPECT_EQ(exp_unique_ent_ass_name(&model(), "owns"), "owns.1") << "a given name is numbered";
  EXPECT_EQ(exp_unique_ent_ass_name(&model(), "Free"), "Free");
}

TEST(RoleNames, TheRoleInParenthesesIsTakenOffEitherEnd) {
  struct Case {
    const char* name;
    std::optional<std::string> role;
    const char* expected;
  } cases[] = {
      {"Number (Customer)", "Customer", "Number"},
      {"(Customer) Number", "Customer", "Number"},
      {"(customer) Number", "Customer", "Number"},
      {"Number", "Customer", "Number"},
      {"Number (Customer)", std::nullopt, "Number (Customer)"},
      {"ab", "a", "ab"},
      {"Cu", "Customer", "Cu"},
  };
  // A name without the parentheses is left whole, even where it begins with the role ("ab" with
  // "a") or is shorter than the role ("Cu" with "Customer").
  for (const Case& c : cases) EXPECT_EQ(exp_name_without_role(c.name, c.role), c.expected) << c.name;
}

TEST_F(Relations, RelationshipsAreFoundByTheBeginningOfTheirNameAndTheirParticipants) {
  start_model();
  Node customer = entity("Customer"), order = entity("Order"), product = entity("Product");
  Node places = relationship("Places"), owns = relationship("Owns"), placement = relationship("Placement");
  arc(customer, places, "0", "N");
  arc(order, places, "1", "1");
  arc(customer, owns, "0", "N");
  arc(product, owns, "0", "N");
  arc(order, placement, "0", "N");
  arc(product, placement, "0", "N");
  std::vector<BdObjectKey> found;
  // The result says whether there was a match and is not a count: it is 1 although Places and
  // Placement are both found.
  EXPECT_EQ(exp_relationships_named(&model(), "pla", nullptr, &found), 1);
  EXPECT_EQ(found.size(), 2u);
  found.clear();
  EXPECT_EQ(exp_relationships_named(&model(), "pla", &customer.role, &found), 1);
  ASSERT_EQ(found.size(), 1u) << "Owns joins Customer but is not named so";
  EXPECT_EQ(bd_key_handle(&found[0]), bd_key_handle(&places.ea));
  EXPECT_EQ(exp_relationships_named(&model(), "Placements", nullptr, nullptr), 0) << "a shorter name never matches";
  EXPECT_EQ(exp_has_named_link(&model(), "Pla", "customer", "ORDER"), 1);
  // Customer takes part in Places and Product in Placement, and both names begin with Pla, but no
  // single relationship joins the two.
  EXPECT_EQ(exp_has_named_link(&model(), "Pla", "Customer", "Product"), 0);
  // The participants are given in the opposite order to the arcs above, which makes no difference.
  EXPECT_EQ(exp_has_named_link(&model(), "Own", "Product", "Customer"), 1);
}

}  // namespace
}  // namespace exp_test
