/*
 * Exercises bd_op in both of its modes. Called on its own, an opcode acts at once on the objects
 * and values it is given; between bd_prog_begin and bd_prog_end the same call is compiled for a
 * later run. The direct tests watch bd_work, where depth counts open transactions and step_count
 * committed steps, to show that a write outside a transaction commits by itself and that a refused
 * call leaves nothing open.
 */
#include "objectdb/op.h"

#include <gtest/gtest.h>

#include "db_fixture.h"

namespace {

// cls is made public so that the lambdas in the case table can call it through an OpTest pointer,
// which protected access from the derived test class would not allow.
class OpTest : public db_test::ModelTest {
 public:
  using BdTest::cls;
};

TEST_F(OpTest, DirectModeRunsItsSevenOpcodesAtOnce) {
  BdObjectKey t = make("texte");
  const MetaAttributeRecord* contenu = attr("texte", "contenu");
  BdValueRoom a = text_value("abc"), b = text_value("abd"), pattern = text_value("ab%");
  uint32_t steps = bd_work.step_count;
  EXPECT_EQ(bd_op(bd_modifier, &t, contenu, &a), 0);  // its own transaction
  EXPECT_EQ(bd_work.step_count, steps + 1);
  BdValueRoom read{}, copy{};
  bd_op(bd_consulter, &t, contenu, &read);
  EXPECT_EQ(bd_op(bd_eq, &read, &a), 1);
  EXPECT_EQ(bd_op(bd_ne, &read, &b), 1);
  EXPECT_EQ(bd_op(bd_eq, &read, &b), 0);
  EXPECT_EQ(bd_op(bd_like, &read, &pattern), 1);
  // The pattern is the second operand. abc holds no wildcard, so abd does not match it, while ab%
  // above matched abc.
  EXPECT_EQ(bd_op(bd_like, &b, &a), 0);
  bd_op(bd_dupl, &copy, &read);
  EXPECT_EQ(bd_op(bd_eq, &copy, &a), 1);
  // A read through a name record resolves it for the object's class.
  BdValueRoom by_name{};
  bd_op(bd_consulter, &t, static_cast<const MetaAttrNameRecord*>(bd_attr_name_find("contenu")), &by_name);
  EXPECT_EQ(bd_op(bd_eq, &by_name, &a), 1);
  bd_op(bd_detruire, &t);
  EXPECT_EQ(bd_obj_is_live(&t), 0);
  // A null object reads as null without calling anything.
  BdObjectKey none{};
  bd_key_set(&none, 0);
  BdValueRoom out{};
  bd_op(bd_consulter, &none, contenu, &out);
  EXPECT_EQ(out.null, 1);
  bd_value_release(&b);
  bd_value_release(&pattern);
}

TEST_F(OpTest, WrongUsesRaiseTheirCodes) {
  BdObjectKey t = make("texte");
  BdValueRoom out{};
  struct Case {
    const char* what;
    // A plain function pointer cannot carry captures, so the object, the value and the fixture
    // come in as parameters.
    ErrCode (*run)(BdObjectKey* t, BdValueRoom* out, OpTest* self);
    ErrCode code;
  };
  const Case cases[] = {
      {"a scan outside a program",
       [](BdObjectKey*, BdValueRoom* out, OpTest* s) {
         return err_catch([&] { bd_op(bd_table, s->cls("texte"), static_cast<const BdValue*>(out)); });
       },
       BD_ERR_ARENA_CLOSED},
      {"a class where an attribute belongs",
       [](BdObjectKey* t, BdValueRoom* out, OpTest* s) {
         return err_catch([&] { bd_op(bd_consulter, t, s->cls("texte"), static_cast<const BdValue*>(out)); });
       },
       BD_ERR_INVALID},
      {"a missing operand",
       [](BdObjectKey* t, BdValueRoom*, OpTest*) { return err_catch([&] { bd_op(bd_consulter, t); }); },
       BD_ERR_INVALID},
      {"an attribute name outside a program",
       [](BdObjectKey* t, BdValueRoom* out, OpTest*) {
         return err_catch([&] { bd_op(bd_consulter, t, "contenu", static_cast<const BdValue*>(out)); });
       },
       BD_ERR_INVALID},
      {"a tagged operand outside a program",
       [](BdObjectKey*, BdValueRoom* out, OpTest*) {
         return err_catch([&] { bd_op(bd_dupl, static_cast<const BdValue*>(out), bd_arg(0)); });
       },
       BD_ERR_INVALID},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(&t, &out, this), c.code) << c.what;
  // A refused call that had opened a transaction and kept it would leave depth above 0 here.
  EXPECT_EQ(bd_work.depth, 0);
}

// A direct write that fails leaves the depth it found, outside a transaction
// and inside one, and what follows commits as one step.
TEST_F(OpTest, AFailedDirectWriteLeavesTheDepthItFound) {
  BdObjectKey t = make("texte");
  const MetaAttributeRecord* contenu = attr("texte", "contenu");
  uint32_t n = 3;
  BdValueRoom number{};
  // A VAL_DOMAINE number does not fit contenu, which holds text, so writing it must fail.
  bd_value_set(&number, VAL_DOMAINE, &n);
  const char* texts[] = {"un", "deux", "trois"};
  // open is the number of transactions already begun. With open at 2, depth stays 2 across the
  // failing and the good write, and the two ends bring it to 0 with one step added. With open at 0
  // the good write commits on its own.
  for (uint16_t open = 0; open < 3; ++open) {
    uint32_t steps = bd_work.step_count;
    for (uint16_t k = 0; k < open; ++k) bd_trans_begin();
    EXPECT_EQ(err_catch([&] { bd_op(bd_modifier, &t, contenu, static_cast<const BdValue*>(&number)); }),
              BD_ERR_INVALID)
        << open;
    EXPECT_EQ(bd_work.depth, open);
    BdValueRoom good = text_value(texts[open]);
    bd_op(bd_modifier, &t, contenu, static_cast<const BdValue*>(&good));
    EXPECT_EQ(bd_work.depth, open);
    for (uint16_t k = 0; k < open; ++k) bd_trans_end();
    EXPECT_EQ(bd_work.depth, 0);
    EXPECT_EQ(bd_work.step_count, steps + 1) << open;
    BdValueRoom read{};
    bd_op(bd_consulter, &t, contenu, &read);
    EXPECT_EQ(bd_op(bd_eq, &read, &good), 1) << open;
    EXPECT_EQ(bd_obj_in_log(&t), 1) << open;
  }
}

TEST_F(OpTest, ReadingALinkInAProgramCompilesAsAJoin) {
  db_test::Model m = build();
  MmHandle p = 0;
  BdObjectKey arc{};
  bd_prog_begin(&p);
  // Argument 0 is the entity the run starts from; argument 1 receives the arc.
  bd_op(bd_consulter, bd_arg(0), attr("entite", "les_arc"), bd_arg(1));
  bd_op(bd_outer);  // on a join: an entity without arcs would still give a row
  bd_prog_end();
  EXPECT_EQ(bd_prog_first(p, &m.e[1], &arc), 1);
  EXPECT_EQ(bd_key_handle(&arc), bd_key_handle(&m.arc[1]));
  EXPECT_EQ(bd_prog_operand_before_arg(p, bd_arg(1).word), bd_word(attr("entite", "les_arc")));
  bd_prog_free(p);
}

}  // namespace
