// The database's start: the message formatter converts database values from
// then on, and gets back what it had when the database ends.

#include "objectdb/module.h"

#include <gtest/gtest.h>

#include "db_fixture.h"
#include "foundation/msg.h"

namespace {

constexpr size_t kMessage = 241;  // what callers give for a message

// What the formatter does with a value while no database is there.
uint16_t unbound(const BdValue*, char*, size_t) { err_raise(VAL_ERR_NO_TO_TEXT); }

class DatabaseStart : public db_test::ModelTest {
 protected:
  void SetUp() override {
    before_ = msg_bd_value_text_hook;
    msg_bd_value_text_hook = unbound;
    ModelTest::SetUp();
  }
  void TearDown() override {
    ModelTest::TearDown();
    EXPECT_EQ(msg_bd_value_text_hook, &unbound) << "the end of the database unbinds its values";
    msg_bd_value_text_hook = before_;
  }
  BdValueRoom read(const BdObjectKey& o, const char* c, const char* a) {
    BdValueRoom v{};
    bd_op(bd_consulter, &o, attr(c, a), &v);
    return v;
  }
  std::string format(const char* tmpl, const BdValue& v) {
    char out[kMessage];
    msg_format(out, sizeof out, tmpl, &v);
    return out;
  }
  uint16_t (*before_)(const BdValue*, char*, size_t) = nullptr;
};

TEST_F(DatabaseStart, ValuesFormatByTheirType) {
  db_test::Model m = build();
  EXPECT_EQ(format("[^0]", read(m.projet, "projet", "auteur")), "[]") << "a null value inserts nothing";
  write_text(m.e[0], "entite", "nom", "\xE9l\xE8ve");
  BdValueRoom name = read(m.e[0], "entite", "nom");
  EXPECT_EQ(format("^<aU>0", name), "ELEVE");
  EXPECT_EQ(format("Entity ^0.", name), "Entity \xE9l\xE8ve.");

  BdValueRoom number{};
  uint32_t n = 70000;
  bd_value_set(&number, VAL_DOMAINE, &n);
  char out[kMessage];
  msg_format(out, sizeof out, "%0 (^1)", "A", &number);
  EXPECT_STREQ(out, "A (70000)");
}

TEST_F(DatabaseStart, AValueWithoutAToTextRoutineStillRaises361) {
  BdValueRoom v{};
  uint16_t n = 3;
  bd_value_set(&v, VAL_UINT, &n);  // this schema's UINT has no text
  EXPECT_EQ(err_catch([&] { format("^0", v); }), VAL_ERR_NO_TO_TEXT);
  BdValueRoom untyped{};
  EXPECT_EQ(err_catch([&] { format("^0", untyped); }), VAL_ERR_NO_TO_TEXT);
}

}  // namespace
