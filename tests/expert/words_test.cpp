// The words of a model: the name word of an entity on renames, the flags a
// new word gets, word uses and abbreviations, and the removal of a word
// that nothing uses.

#include <gtest/gtest.h>

#include <string>

#include "expert/exp.h"
#include "expert/exp_words.h"
#include "objectdb/op.h"
#include "objectdb/trans.h"
#include "tests/expert/exp_fixture.h"

namespace exp_test {
namespace {

// The helpers that write do so in a transaction of their own and check that it returned 0, so the
// lines after a call read the state that a finished transaction leaves.
class Words : public ExpertProgram {
 protected:
  uint32_t word_count() { return exp_count(&model(), exp_schema.rq.les_mot); }
  BdObjectKey word_of(const Node& n) { return exp_link(&n.ea, exp_schema.ea.le_mot); }
  // A failed assertion in here ends only this helper, not the test that called it.
  void rename(const Node& n, const char* name) {
    ASSERT_EQ(in_transaction([&] { exp_write_text(&n.ea, exp_schema.ea.nom, name); }), 0) << name;
  }
  BdObjectKey abbreviation(const BdObjectKey& w, const char* name) {
    BdObjectKey a{};
    // A function that returns a value cannot hold a fatal assertion, so a failed transaction is
    // only recorded and the test goes on with the key as it stands.
    EXPECT_EQ(in_transaction([&] {
                a = add("abreviation");
                link(a, "abreviation", "le_repres_quills", model());
                link(a, "abreviation", "le_mot", w);
                exp_write_text(&a, bd_class_attr_by_name(exp_schema.c_abreviation, "nom"), name);
              }),
              0);
    return a;
  }
};

TEST_F(Words, ARenameOntoAFreeWordReusesItIgnoringCase) {
  start_model();
  Node car = entity("Car");
  BdObjectKey old_word = word_of(car);
  BdObjectKey free_word = word("auto");
  // Both words exist at this point. One less after the rename therefore shows two things: no third
  // word was made for "AUTO", and the word of Car went.
  uint32_t before = word_count();
  rename(car, "AUTO");
  BdObjectKey now = word_of(car);
  EXPECT_EQ(bd_key_handle(&now), bd_key_handle(&free_word));
  EXPECT_TRUE(flag(&free_word, exp_schema.mot.lie_ent_ass));
  EXPECT_TRUE(flag(&free_word, exp_schema.mot.utilise));
  EXPECT_FALSE(exp_live(&old_word)) << "the old word is used by nothing and goes";
  EXPECT_EQ(word_count(), before - 1);
}

TEST_F(Words, ARenameOntoANewNameMakesANewWord) {
  start_model();
  Node car = entity("Car");
  rename(car, "Vehicle");
  BdObjectKey w = word_of(car);
  ASSERT_TRUE(exp_live(&w));
  EXPECT_EQ(exp_text(&w, exp_schema.mot.nom), "Vehicle");
  EXPECT_TRUE(flag(&w, exp_schema.mot.lie_ent_ass));
  // Vehicle came and the word of Car went, since nothing else used it.
  EXPECT_EQ(word_count(), 1u);
}

TEST_F(Words, ANewWordGetsItsDefaultsAndItsElision) {
  // The literals with a hex escape are cut in two because the escape would otherwise swallow the
  // hex digits that follow: "\xC9cole" would read the c as part of the number.
  struct {
    const char* name;
    bool elided;
  } cases[] = {{"hour", true}, {"Order", true}, {"\xC9" "cole", true}, {"yard", true}, {"car", false},
               {"\xE7" "a", false}, {"1st", false}};
  start_model();
  for (const auto& c : cases) {
    BdObjectKey w = word(c.name);
    EXPECT_EQ(flag(&w, exp_schema.mot.elide), c.elided) << c.name;
    EXPECT_FALSE(flag(&w, exp_schema.mot.utilise)) << c.name;
    // This asks only that the flag holds some value from the start, be it true or false.
    EXPECT_FALSE(exp_is_null(&w, exp_schema.mot.lie_abrev)) << c.name;
    EXPECT_EQ(number(&w, exp_schema.mot.categorie), 1u) << c.name;
    EXPECT_EQ(number(&w, exp_schema.mot.genre), 3u) << c.name;
  }
}

TEST_F(Words, TheLastAbbreviationOfAnUnusedWordTakesTheWordAlong) {
  start_model();
  BdObjectKey w = word("number");
  BdObjectKey first = abbreviation(w, "no");
  BdObjectKey second = abbreviation(w, "nbr");
  EXPECT_TRUE(flag(&w, exp_schema.mot.lie_abrev));
  ASSERT_EQ(in_transaction([&] { bd_op(bd_detruire, &first); }), 0);
  // The second abbreviation still uses the word, so neither the word nor its mark may go yet.
  ASSERT_TRUE(exp_live(&w));
  EXPECT_TRUE(flag(&w, exp_schema.mot.lie_abrev));
  ASSERT_EQ(in_transaction([&] { bd_op(bd_detruire, &second); }), 0);
  EXPECT_FALSE(exp_live(&w));
}

TEST_F(Words, AWordStaysWhileABatchRuns) {
  start_model();
  BdObjectKey w = word("amount");
  BdObjectKey a = abbreviation(w, "amt");
  // With this set, the deletion still clears lie_abrev but leaves the word in place, whereas
  // without it the last abbreviation takes an otherwise unused word along.
  exp_batch_running = 1;
  ErrCode code = in_transaction([&] { bd_op(bd_detruire, &a); });
  // Put back before the assertion below, because a failed assertion leaves the test at once and
  // the global would stay set for the tests after it.
  exp_batch_running = 0;
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(exp_live(&w));
  EXPECT_FALSE(flag(&w, exp_schema.mot.lie_abrev));
}

TEST_F(Words, ADeletedEntityReleasesItsWord) {
  start_model();
  Node car = entity("Car");
  BdObjectKey w = word_of(car);
  // Without this abbreviation the word would vanish with the entity, and there would be no flags
  // left to read.
  BdObjectKey keep = abbreviation(w, "c");
  ASSERT_EQ(in_transaction([&] {
              bd_op(bd_detruire, &car.ea);
              bd_op(bd_detruire, &car.role);
            }),
            0);
  ASSERT_TRUE(exp_live(&w)) << "its abbreviation keeps it";
  EXPECT_FALSE(flag(&w, exp_schema.mot.lie_ent_ass));
  EXPECT_FALSE(flag(&w, exp_schema.mot.utilise));
  EXPECT_TRUE(exp_live(&keep));
}

TEST_F(Words, AWordUseMakesTheWordUsedAndCallForAnEntity) {
  start_model();
  Node person = entity("Person"), car = entity("Car");
  BdObjectKey owner = attribute(car, "Person name");
  BdObjectKey w = word_of(person);
  // Naming an entity does not set dem_entite; the word use made below does.
  EXPECT_FALSE(flag(&w, exp_schema.mot.dem_entite));
  BdObjectKey use{};
  ASSERT_EQ(in_transaction([&] {
              use = add("mot_attr");
              link(use, "mot_attr", "le_mot", w);
              link(use, "mot_attr", "le_attribut", owner);
              link(use, "mot_attr", "le_ent_ass", car.ea);
              link(use, "mot_attr", "le_repres_quills", model());
              exp_write_number(&use, bd_class_attr_by_name(exp_schema.c_mot_attr, "numero"), 1);
            }),
            0);
  EXPECT_TRUE(flag(&w, exp_schema.mot.utilise));
  EXPECT_TRUE(flag(&w, exp_schema.mot.dem_entite));
  ASSERT_EQ(in_transaction([&] { bd_op(bd_detruire, &use); }), 0);
  EXPECT_FALSE(flag(&w, exp_schema.mot.dem_entite));
  // The two flags part here: dem_entite goes with the last word use, while utilise also counts the
  // entity that the word names.
  EXPECT_TRUE(flag(&w, exp_schema.mot.utilise)) << "it still names Person";
}

TEST_F(Words, AnAbbreviationMovedToAnotherWordMovesTheMark) {
  start_model();
  BdObjectKey first = word("quantity"), second = word("number");
  BdObjectKey keep = abbreviation(first, "qty");
  BdObjectKey moved = abbreviation(first, "q");
  ASSERT_EQ(in_transaction([&] { link(moved, "abreviation", "le_mot", second); }), 0);
  // Two abbreviations start on the first word. Moving one marks the target at once, but the source
  // keeps its mark until the second has moved too.
  EXPECT_TRUE(flag(&first, exp_schema.mot.lie_abrev)) << "qty stays";
  EXPECT_TRUE(flag(&second, exp_schema.mot.lie_abrev));
  ASSERT_EQ(in_transaction([&] { link(keep, "abreviation", "le_mot", second); }), 0);
  EXPECT_FALSE(exp_live(&first)) << "nothing uses it any more";
  EXPECT_TRUE(flag(&second, exp_schema.mot.lie_abrev));
}

}  // namespace
}  // namespace exp_test
