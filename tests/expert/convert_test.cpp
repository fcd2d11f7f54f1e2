// Converting an entity into a relationship and a relationship into an
// entity on small fixture models: what the model holds after each, where
// the symbols stand, the names of what was made, the validator's verdict,
// and the conversion undone and redone as one step.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "expert/exp.h"
#include "expert/exp_convert.h"
#include "model/mod_util.h"
#include "expert/exp_reshape.h"
#include "graphics/geo.h"
#include "model/dict_struct_process.h"
#include "objectdb/object.h"
#include "objectdb/trans.h"
#include "shell/shell_desc.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// Builds small diagrams, converts an entity or a relationship in place and compares the model
// before and after. A conversion keeps the ent_ass object and replaces its role, so the tests go
// on using the ea key of a node but must fetch the role again. What the conversion removes, such
// as a symbol's place or the object counts, is read beforehand. Direct conversions run inside
// in_transaction(), whose result must be 0. Where emptied relationships are to be swept away,
// exp_cleanup_query() runs before the validator. The helpers turn arcs and points into short
// strings, so a failed comparison prints readable values.
std::string text(GeoPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// The diagram editor is bound too: the conversions place symbols.
class Convert : public ExpertProgram {
 protected:
  void SetUp() override {
    ExpertProgram::SetUp();
    bind_diagram();
  }
  static const MetaAttributeRecord* attr(const char* cls, const char* name) {
    return bd_class_attr_by_name(bd_class_by_name(cls), name);
  }
  // The rectangle of the first symbol of an entity or relationship (its ent_ass).
  static GeoRect surface(const BdObjectKey& ea) {
    BdObjectKey role = exp_link(&ea, exp_schema.ea.le_role);
    BdObjectKey symbol{};
    const char* kind = "rg_entite";
    // A relationship links to one symbol, an entity to a list of them, and the class that owns the
    // rectangle link differs as well.
    if (exp_is_relationship(&ea)) {
      symbol = exp_link(&role, attr("association", "le_rg_asso"));
      kind = "rg_asso";
    } else {
      std::vector<BdObjectKey> all = exp_related(&role, attr("entite", "les_rg_entite"));
      if (!all.empty()) symbol = all.front();
    }
    GeoRect r{};
    if (!exp_live(&symbol)) return r;
    BdObjectKey rep = exp_link(&symbol, attr(kind, "le_rep_graphique"));
    shell_read_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), &r);
    return r;
  }
  // Keys are compared by handle, which tells whether they name the same object.
  static bool same_key(const BdObjectKey& a, const BdObjectKey& b) { return bd_key_handle(&a) == bd_key_handle(&b); }
  static GeoPoint centre(const GeoRect& r) { return GeoPoint{(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2}; }
  // For entities only, and the entity must already have a symbol, since the first of the list is
  // taken unchecked.
  void move_symbol(const BdObjectKey& ea, GeoPoint to) {
    BdObjectKey role = exp_link(&ea, exp_schema.ea.le_role);
    BdObjectKey symbol = exp_related(&role, attr("entite", "les_rg_entite")).front();
    BdObjectKey rep = exp_link(&symbol, attr("rg_entite", "le_rep_graphique"));
    // The box is 2,800 wide and 3,600 high around the point: 9000,7000 gives 7600,5200 to
    // 10400,8800, and centre() returns exactly 9000,7000 again.
    GeoRect r{to.x - 1400, to.y - 1800, to.x + 1400, to.y + 1800};
    ASSERT_EQ(in_transaction([&] { shell_write_rect(&rep, mdoc_attr(MDOC_A_REP_GRAPHIQUE_SURF), r); }), 0);
  }
  // The names at the other end of the arcs of an entity or relationship,
  // sorted: the order of a link is not what these tests are about.
  static std::vector<std::string> reached(const BdObjectKey& ea) { return in_order(ends(ea)); }
  static std::vector<std::string> in_order(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // One name for each arc, so an entity joined twice appears twice. That is how a recursive
  // relationship shows.
  static std::vector<std::string> ends(const BdObjectKey& ea) {
    std::vector<std::string> out;
    BdObjectKey role = exp_link(&ea, exp_schema.ea.le_role);
    bool relationship = exp_is_relationship(&ea);
    for (const BdObjectKey& a : exp_related(&role, exp_role_arcs(&role))) {
      // An arc has an entity end and a relationship end. Starting from one kind, the link to the
      // other kind is followed.
      BdObjectKey end = exp_link(&a, relationship ? exp_schema.arc.le_entite : exp_schema.arc.le_association);
      BdObjectKey other = exp_ent_ass_of_role(&end);
      out.push_back(exp_text(&other, exp_schema.ea.nom));
    }
    return out;
  }
  // An identifier arc is marked by a suffix, as in "1,1 id", so one comparison covers both
  // connectivities and the flag.
  static std::string conn(const BdObjectKey& arc) {
    const auto& a = exp_schema.arc;
    return exp_text(&arc, a.conn_min) + "," + exp_text(&arc, a.conn_max) + (exp_bool(&arc, a.code_ident) ? " id" : "");
  }
};

TEST_F(Convert, AnEntityJoiningTwoOthersBecomesTheRelationshipBetweenThem) {
  start_model();
  Node student = entity("Student"), course = entity("Course"), enrolment = entity("Enrolment");
  Node of = relationship("Of"), in = relationship("In");
  // Made an identifying attribute, so that the checks below can show the flag and the count being
  // cleared.
  BdObjectKey grade = attribute(enrolment, "Grade", true);
  arc(enrolment, of, "1", "1", true);
  // The arcs on the far side are kept as keys, because they survive: they move from Of and In to
  // the new relationship with their 0,N unchanged.
  BdObjectKey to_student = arc(student, of, "0", "N");
  arc(enrolment, in, "1", "1", true);
  BdObjectKey to_course = arc(course, in, "0", "N");
  move_symbol(enrolment.ea, GeoPoint{9000, 7000});
  // Taken before the conversion, which deletes this symbol.
  GeoRect where = surface(enrolment.ea);
  const MetaAttributeRecord* entity_symbols = attr("repres_quills", "les_rg_entite");
  const MetaAttributeRecord* relationship_symbols = attr("repres_quills", "les_rg_asso");
  // One entity symbol fewer and one relationship symbol more shows that the drawing was replaced
  // and no stale symbol stayed behind.
  uint32_t entities_drawn = exp_count(&model(), entity_symbols);
  uint32_t relationships_drawn = exp_count(&model(), relationship_symbols);
  ASSERT_EQ(in_transaction([&] { exp_entity_to_relationship(&enrolment.role, &enrolment.ea); }), 0);
  EXPECT_EQ(exp_count(&model(), entity_symbols), entities_drawn - 1) << "the entity's symbol went with it";
  EXPECT_EQ(exp_count(&model(), relationship_symbols), relationships_drawn + 1);

  const auto& ea = exp_schema.ea;
  // The same ent_ass key now answers as a relationship, while the role the entity had is gone.
  EXPECT_TRUE(exp_is_relationship(&enrolment.ea));
  EXPECT_EQ(exp_text(&enrolment.ea, ea.nom), "Enrolment");
  EXPECT_FALSE(exp_live(&enrolment.role)) << "the entity part is deleted";
  EXPECT_EQ(reached(enrolment.ea), (std::vector<std::string>{"Course", "Student"}));
  EXPECT_EQ(number(&enrolment.ea, ea.dimension), 2u);
  EXPECT_EQ(number(&enrolment.ea, ea.nb_attr_ident), 0u);
  EXPECT_FALSE(flag(&grade, exp_schema.att.code_ident));
  EXPECT_FALSE(flag(&grade, exp_schema.att.nom_signif));
  EXPECT_EQ(conn(to_student), "0,N");
  EXPECT_EQ(conn(to_course), "0,N");
  EXPECT_EQ(text(centre(surface(enrolment.ea))), text(centre(where))) << "the relationship is drawn where the entity was";
  // Of and In have lost both arcs but still exist at this point. The cleanup that follows is what
  // deletes them.
  EXPECT_EQ(number(&of.ea, ea.dimension), 0u);
  EXPECT_EQ(number(&in.ea, ea.dimension), 0u);
  exp_cleanup_query(&model());
  EXPECT_FALSE(exp_live(&of.ea));
  EXPECT_FALSE(exp_live(&in.ea));
  EXPECT_EQ(validator_faults("entity.out"), 0u) << read("entity.out");
}

TEST_F(Convert, AnEntityJoinedTwiceToOneEntityBecomesAnOptionalRecursiveRelationship) {
  start_model();
  Node person = entity("Person"), marriage = entity("Marriage");
  Node husband = relationship("Husband"), wife = relationship("Wife");
  arc(marriage, husband, "1", "1", true);
  // An identifier arc at 1,1 on the side that stays. After the conversion it must read 0,1: the
  // minimum drops to 0, the maximum is kept and the identifier mark is gone.
  BdObjectKey first = arc(person, husband, "1", "1", true);
  arc(marriage, wife, "1", "1", true);
  BdObjectKey second = arc(person, wife, "1", "N");
  ASSERT_EQ(in_transaction([&] {
              // Set by hand in a transaction of its own, so that the conversion has a flag to
              // clear on an arc that it keeps.
              exp_write_bool(&second, exp_schema.arc.code_alter1, 1);
            }),
            0);
  ASSERT_EQ(in_transaction([&] { exp_entity_to_relationship(&marriage.role, &marriage.ea); }), 0);
  // Both arcs lead to the same entity, so the name must come twice; a single one would mean that
  // an arc was lost.
  EXPECT_EQ(reached(marriage.ea), (std::vector<std::string>{"Person", "Person"}));
  EXPECT_EQ(conn(first), "0,1");
  // The same rule with a maximum of N: 1,N becomes 0,N.
  EXPECT_EQ(conn(second), "0,N");
  EXPECT_FALSE(flag(&second, exp_schema.arc.code_alter1));
  EXPECT_EQ(number(&person.ea, exp_schema.ea.nb_ident), 0u) << "no identifier arc is left";
  exp_cleanup_query(&model());
  EXPECT_EQ(validator_faults("recursive.out"), 0u) << read("recursive.out");
}

TEST_F(Convert, ARelationshipOfThreeBecomesAnEntityWithThreeNewRelationships) {
  start_model();
  Node supplier = entity("Supplier"), part = entity("Part"), project = entity("Project");
  Node supplies = relationship("Supplies");
  BdObjectKey quantity = attribute(supplies, "Quantity");
  // The three participants stand well apart, so each halfway point checked below is different and
  // a swapped pair would show.
  move_symbol(supplier.ea, GeoPoint{2000, 2000});
  move_symbol(part.ea, GeoPoint{20000, 2000});
  move_symbol(project.ea, GeoPoint{11000, 16000});
  BdObjectKey x1 = arc(supplier, supplies, "0", "N", false, "Arc-1");
  BdObjectKey x2 = arc(part, supplies, "1", "1", false, "Arc-2");
  BdObjectKey x3 = arc(project, supplies, "0", "N", false, "Arc-3");
  GeoRect where = surface(supplies.ea);
  // One entry for each former arc. The first and third are to identify the new entity, which gives
  // the nb_ident of 2 below.
  std::vector<ExpArcFlag> flags{{x1, 1}, {x2, 0}, {x3, 1}};
  ASSERT_EQ(in_transaction([&] { exp_transform_relationship_to_entity(&supplies.role, &supplies.ea, flags); }), 0);

  const auto& ea = exp_schema.ea;
  EXPECT_FALSE(exp_is_relationship(&supplies.ea));
  EXPECT_FALSE(exp_live(&supplies.role));
  EXPECT_TRUE(flag(&quantity, exp_schema.att.nom_signif));
  EXPECT_EQ(text(centre(surface(supplies.ea))), text(centre(where))) << "the entity is drawn where the relationship was";
  EXPECT_EQ(reached(supplies.ea), (std::vector<std::string>{"R-2", "R-3", "R-4"}));
  EXPECT_EQ(number(&supplies.ea, ea.nb_ident), 2u) << "the two identifying arcs";
  GeoPoint middle = centre(where);
  // These three arrays and flags share one order, supplier, part, project, so a single index found
  // in the loop serves them all.
  const Node* former[] = {&supplier, &part, &project};
  const BdObjectKey* old_arcs[] = {&x1, &x2, &x3};
  const char* kept[] = {"0,N", "1,1", "0,N"};
  // Fetched again, because the role stored in the node was deleted with the relationship.
  BdObjectKey role = exp_link(&supplies.ea, ea.le_role);
  std::vector<BdObjectKey> own = exp_related(&role, exp_schema.ent.les_arc);
  ASSERT_EQ(own.size(), 3u);
  std::vector<std::string> arc_names;
  // Goes from an arc of the new entity to its new relationship and on to the arc at the other
  // side, which must be one of the three former arcs. The order in which the arcs come back does
  // not matter.
  for (const BdObjectKey& mine : own) {
    arc_names.push_back(exp_text(&mine, exp_schema.arc.nom));
    BdObjectKey symbol = exp_link(&mine, mod_attr("arc", "le_rg_arc"));
    EXPECT_FALSE(symbol.null) << arc_names.back() << " is drawn between its symbols";
    BdObjectKey n_part = exp_link(&mine, exp_schema.arc.le_association);
    BdObjectKey n = exp_ent_ass_of_role(&n_part);
    std::string name = exp_text(&n, ea.nom);
    EXPECT_TRUE(flag(&n, ea.nom_calcule)) << name;
    EXPECT_EQ(number(&n, ea.dimension), 2u) << name;
    std::vector<BdObjectKey> both = exp_related(&n_part, exp_schema.ass.les_arc);
    ASSERT_EQ(both.size(), 2u) << name;
    // The relationship holds two arcs in no assumed order: whichever is not the starting one
    // belongs to the participant.
    const BdObjectKey& theirs = same_key(both[0], mine) ? both[1] : both[0];
    size_t i = 0;
    while (i < 3 && !same_key(theirs, *old_arcs[i])) ++i;
    // Must hold before flags, kept and former are indexed with i, which is 3 when no former arc
    // matched.
    ASSERT_LT(i, 3u) << name << " joins a former participant by its former arc";
    // The arc on the side of the new entity is 1,1 whatever the old one was, with the identifier
    // mark where its flag asked for it: "1,1 id" for Supplier and Project, plain "1,1" for Part.
    EXPECT_EQ(conn(mine), std::string("1,1") + (flags[i].identifier ? " id" : "")) << name;
    EXPECT_EQ(conn(theirs), kept[i]) << name;
    GeoPoint p = centre(surface(former[i]->ea));
    // The expected point is the mean of both centres: for Supplier at 2000,2000 the x is 2000 plus
    // the x of the middle, divided by 2.
    EXPECT_EQ(text(centre(surface(n))), text(GeoPoint{(p.x + middle.x) / 2, (p.y + middle.y) / 2}))
        << name << " halfway";
  }
  // The numbering goes on after the three names already in the model, and the former arcs keep
  // theirs.
  EXPECT_EQ(in_order(arc_names), (std::vector<std::string>{"Arc-4", "Arc-5", "Arc-6"}));
  EXPECT_EQ(validator_faults("relationship.out"), 0u) << read("relationship.out");
}

// Normalize Model's Transform Entities to Relationships converts an entity
// that only joins two others.
TEST_F(Convert, TransformEntitiesToRelationshipsConvertsAJoiningEntity) {
  start_model();
  Node student = entity("Student"), course = entity("Course"), enrolment = entity("Enrolment");
  Node of = relationship("R-1"), in = relationship("R-2");
  arc(enrolment, of, "1", "1", true);
  arc(student, of, "0", "N");
  arc(enrolment, in, "1", "1", true);
  arc(course, in, "0", "N");
  // Called on the whole model without in_transaction() around it, unlike the direct conversions.
  // It has to find the joining entity by itself.
  exp_transform_entities_step(0, &model());
  EXPECT_TRUE(exp_is_relationship(&enrolment.ea));
  EXPECT_EQ(reached(enrolment.ea), (std::vector<std::string>{"Course", "Student"}));
  // Student has a single arc and joins nothing, so it must stay an entity.
  EXPECT_FALSE(exp_is_relationship(&student.ea));
  exp_cleanup_query(&model());
  EXPECT_EQ(validator_faults("step.out"), 0u) << read("step.out");
}

// One conversion in the caller's transaction is one undo step, and the
// redo gives the same model back.
TEST_F(Convert, EachConversionIsUndoneAndRedoneAsOneStep) {
  start_model();
  Node a = entity("A"), b = entity("B"), link = entity("Link"), r1 = relationship("R1"), r2 = relationship("R2");
  arc(link, r1, "1", "1", true);
  arc(a, r1, "0", "N");
  arc(link, r2, "1", "1", true);
  arc(b, r2, "0", "N");
  struct Step {
    const char* what;
    std::function<void()> convert;
    bool relationship_after;
  };
  // The order matters: the second step starts from the relationship that the first one leaves
  // after its redo. It is given just the ent_ass, since the role in the node no longer exists by
  // then, and an empty list of identifier flags.
  std::vector<Step> steps{
      {"entity to relationship", [&] { exp_entity_to_relationship(&link.role, &link.ea); }, true},
      {"relationship to entity, as the data structure processing asks",
       [&] { dict_expert_ops.transform_to_entity(&link.ea, {}); }, false}};
  for (const Step& s : steps) {
    std::vector<std::string> before = reached(link.ea);
    bool was = exp_is_relationship(&link.ea);
    // Counts entities and relationships together, so a relationship that an undo left behind would
    // show even if the names reached were right.
    uint32_t objects = exp_count(&model(), exp_schema.rq.les_ent_ass);
    ASSERT_EQ(in_transaction(s.convert), 0) << s.what;
    EXPECT_EQ(exp_is_relationship(&link.ea), s.relationship_after) << s.what;
    // Recorded before the undo, as the state that the redo must bring back.
    std::vector<std::string> after = reached(link.ea);
    uint32_t objects_after = exp_count(&model(), exp_schema.rq.les_ent_ass);
    ASSERT_TRUE(bd_can_undo()) << s.what;
    // One step has to restore the kind, the neighbours and the count together. If a conversion
    // were split into several steps, one of the three checks could still show the half-way state.
    bd_undo_step();
    EXPECT_EQ(exp_is_relationship(&link.ea), was) << s.what << " undone";
    EXPECT_EQ(reached(link.ea), before) << s.what << " undone";
    EXPECT_EQ(exp_count(&model(), exp_schema.rq.les_ent_ass), objects) << s.what << " undone";
    ASSERT_TRUE(bd_can_redo()) << s.what;
    bd_redo_step();
    EXPECT_EQ(exp_is_relationship(&link.ea), s.relationship_after) << s.what << " redone";
    EXPECT_EQ(reached(link.ea), after) << s.what << " redone";
    EXPECT_EQ(exp_count(&model(), exp_schema.rq.les_ent_ass), objects_after) << s.what << " redone";
  }
  // Checks the model that the second redo leaves, after both conversions have been done, undone
  // and redone.
  EXPECT_EQ(validator_faults("undo.out"), 0u) << read("undo.out");
}

}  // namespace
}  // namespace exp_test
