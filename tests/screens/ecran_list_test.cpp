// Occurrence lists: their rows follow the owner block's occurrence in the
// order key's order, their selection is the rows block's occurrences both
// ways, a double click opens the row's screen, a clause's new value refills
// the list, and each column shows its value's text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/arr.h"
#include "objectdb/object.h"
#include "screens/ecran_api.h"
#include "tests/screens/screens_fixture.h"
#include "windowing/dlg.h"

namespace screens_test {
namespace {

// Drives the list controls through open windows: a test writes objects and links to the database,
// opens a screen on an owner occurrence, and compares the list's rows and selection with the block
// states behind them. The data is written before the screen opens, because the opening fill is
// what the first checks read. Rows are compared by object handle, so two objects with equal names
// would still differ. User actions and engine calls go through run(), and their results are read
// once it has returned. The last test needs no window and passes values straight to the column
// text function.
class Lists : public ScreenDesktop {};

TEST_F(Lists, TheRowsAreTheOwnersOccurrencesInTheOrderKeysOrder) {
  BdObjectKey e = named("ent_ass", "Order");
  // Declarators are evaluated left to right, so "total" (30) is created first, then "number" (10),
  // then "date" (20). The expected rows are number, date, total, an order that creation order
  // could not produce by chance.
  BdObjectKey third = attribute_of(e, "total", 30), first = attribute_of(e, "number", 10),
              second = attribute_of(e, "date", 20);
  // The other entity's attribute has the same sequence, 10, as this entity's first one, so it
  // would show up among the rows if the list did not filter by owner.
  BdObjectKey other = named("ent_ass", "Customer");
  attribute_of(other, "name", 10);
  MmHandle h = open("e47entite", "t47ent_ass", e, 1);
  pl::HWND w = window_of(h, 1);
  EXPECT_EQ(rows_of(w, 16), (std::vector<MmHandle>{bd_key_handle(&first), bd_key_handle(&second),
                                                   bd_key_handle(&third)}))
      << "by sequence, whatever the order they were made in; none of another entity";
  EXPECT_TRUE(selected(w, 16).empty());
  // A list whose owner has nothing related is empty.
  MmHandle h2 = open("e47entite", "t47ent_ass", named("ent_ass", "Empty"), 1);
  EXPECT_TRUE(rows_of(window_of(h2, 1), 16).empty());
  run([&] { win_close(window_of(h2, 1)); });
  // Rows read without an order key of their own come in the join's order.
  BdObjectKey project = named("projet", "Quill");
  BdObjectKey r1 = named("represent", "Conceptual"), r2 = named("represent", "Logical");
  write_link(r1, "represent", "le_projet", project);
  write_link(r2, "represent", "le_projet", project);
  MmHandle hp = open("e11representations", "tvkpre_projet", project);
  // Only the count is checked, because the two links give the rows no sequence to compare against.
  EXPECT_EQ(rows_of(window_of(hp, 0), 40).size(), 2u);
}

// Row indexes count from 0 in sequence order: 0 is "number", 1 is "date", 2 is "total". The
// selection is emptied before the reverse direction is tried, so the final {2} can only come from
// setting the block to "total".
TEST_F(Lists, TheSelectionIsWhatTheRowsBlockShowsBothWays) {
  BdObjectKey e = named("ent_ass", "Order");
  BdObjectKey a = attribute_of(e, "number", 10), b = attribute_of(e, "date", 20), c = attribute_of(e, "total", 30);
  MmHandle h = open("e47entite", "t47ent_ass", e, 1);
  pl::HWND w = window_of(h, 1);
  select(w, 16, {0, 2});
  EXPECT_EQ(shown(h, "e47entite", "t47attribut"), (std::vector<MmHandle>{bd_key_handle(&a), bd_key_handle(&c)}))
      << "two selected rows: the rows block shows both, in row order";
  select(w, 16, {1});
  EXPECT_EQ(shown(h, "e47entite", "t47attribut"), (std::vector<MmHandle>{bd_key_handle(&b)}));
  select(w, 16, {});
  EXPECT_TRUE(shown(h, "e47entite", "t47attribut").empty());
  // The other way: what the block is set to show is selected in the list.
  run([&] { ecran_window_set_occurrences(w, block("e47entite", "t47attribut"), 1, &c); });
  EXPECT_EQ(selected(w, 16), (std::vector<int32_t>{2}));
}

TEST_F(Lists, ANewOwnerOccurrenceRefillsTheListAndDropsWhatItNoLongerHolds) {
  BdObjectKey e = named("ent_ass", "Order"), f = named("ent_ass", "Invoice");
  BdObjectKey a = attribute_of(e, "number", 10);
  BdObjectKey b = attribute_of(f, "amount", 10), c = attribute_of(f, "paid", 20);
  MmHandle h = open("e47entite", "t47ent_ass", e, 1);
  pl::HWND w = window_of(h, 1);
  select(w, 16, {0});
  // This must hold first: the null key checked after the owner changes proves something only if
  // the block was showing an attribute before.
  ASSERT_EQ(shown(h, "e47entite", "t47attribut"), (std::vector<MmHandle>{bd_key_handle(&a)}));
  run([&] { ecran_window_set_occurrences(w, block("e47entite", "t47ent_ass"), 1, &f); });
  EXPECT_EQ(rows_of(w, 16), (std::vector<MmHandle>{bd_key_handle(&b), bd_key_handle(&c)}));
  const EcranBlockState* bs = ecran_block_state(instance(h), block("e47entite", "t47attribut"));
  EXPECT_TRUE(bs->shown.null) << "the attribute of the other entity is no longer shown";
  EXPECT_TRUE(bs->state & ECRAN_BLOCK_RELOAD);
  EXPECT_TRUE(selected(w, 16).empty());
}

TEST_F(Lists, ADoubleClickOnOneRowOpensItsScreen) {
  BdObjectKey e = named("ent_ass", "Order");
  attribute_of(e, "number", 10);
  BdObjectKey b = attribute_of(e, "date", 20);
  MmHandle h = open("e47entite", "t47ent_ass", e, 1);
  pl::HWND w = window_of(h, 1);
  // The event names the list control but no row. The row to open is taken from the current
  // selection, so select() has to come before each call.
  auto double_click = [&] {
    run([&] {
      WinEvent x = win_event(FM_LISTE_EXEC);
      x.liste.item = 16;
      win_send(w, &x);
    });
  };
  select(w, 16, {0, 1});
  double_click();
  EXPECT_EQ(ecran_instance_count(), 1u) << "two rows: nothing opens";
  select(w, 16, {1});
  double_click();
  ASSERT_EQ(ecran_instance_count(), 2u);
  MmHandle opened = 0;
  run([&] {
    // The lookup is by occurrence as well as by screen, so an attribute screen opened on "number"
    // would not satisfy it.
    EcranRun r{block("e45attribut", "t45attribut"), 1, &b};
    EXPECT_EQ(ecran_is_open_runs(&opened, screen("e45attribut"), nullptr, &r, 1), 1);
  });
  EXPECT_EQ(text_of(window_of(opened, 0), 14), "date");
}

// The rows of a model's entity and relationship lists are role objects; a
// double click opens the screen of the object's common part, as the
// diagram does.
TEST_F(Lists, ADoubleClickOnAnEntityOrRelationshipRowOpensItsCommonPart) {
  // The role text serves twice: it names the class of the row object, and it is also the name
  // given to the common part, which is why control 11 is compared with it at the end.
  struct Case {
    const char *list, *owner_block, *role, *screen, *block;
  };
  for (const Case& c : {Case{"e46entites", "t46repres_quills", "entite", "e47entite", "t47ent_ass"},
                        Case{"e48associations", "t48repres_quills", "association", "e49association", "t49ent_ass"}}) {
    SCOPED_TRACE(c.list);
    BdObjectKey model = make("repres_quills"), common = named("ent_ass", c.role);
    BdObjectKey role = make(c.role);
    // The two links do different work: the one to the model makes the role object a row of the
    // list, and the one to the common part leads from that row to the occurrence the double click
    // opens.
    write_link(role, c.role, "le_repres_quills", model);
    write_link(role, c.role, "le_ent_ass", common);
    MmHandle h = open(c.list, c.owner_block, model);
    pl::HWND w = window_of(h, 0);
    ASSERT_EQ(rows_of(w, 40), (std::vector<MmHandle>{bd_key_handle(&role)}));
    select(w, 40, {0});
    // The count is taken relative to this point because the loop closes no window, so screens from
    // the first case can still be open during the second.
    uint32_t before = ecran_instance_count();
    run([&] {
      WinEvent x = win_event(FM_LISTE_EXEC);
      x.liste.item = 40;
      win_send(w, &x);
    });
    ASSERT_EQ(ecran_instance_count(), before + 1);
    MmHandle opened = 0;
    run([&] {
      EcranRun r{block(c.screen, c.block), 1, &common};
      EXPECT_EQ(ecran_is_open_runs(&opened, screen(c.screen), nullptr, &r, 1), 1);
    });
    EXPECT_EQ(text_of(window_of(opened, 0), 11), c.role) << "the common part's name";
  }
}

TEST_F(Lists, AClausesNewValueRefillsTheList) {
  BdObjectKey project = named("projet", "Quill");
  BdObjectKey r1 = named("represent", "Conceptual"), r2 = named("represent", "Logical"),
              r3 = named("represent", "Physical");
  for (const BdObjectKey* r : {&r1, &r2, &r3}) write_link(*r, "represent", "le_projet", project);
  write_text(r1, "represent", "version", "1");
  write_text(r2, "represent", "version", "2");
  write_text(r3, "represent", "version", "2");
  MmHandle h = open("t_versions", "tvers_projet", project);
  pl::HWND w = window_of(h, 0);
  EcranField* clause = nullptr;
  EcranList<EcranField> fields = block("t_versions", "tvers_represent")->fields();
  for (uint16_t i = 0; i < fields.size(); ++i)
    if (fields[i]->type() == ECRAN_FT_CLAUSE) clause = fields[i];
  ASSERT_NE(clause, nullptr);
  // Sets the clause as a text value. The value holds a handle to the text, so it is released only
  // after the field has been set from it.
  auto version = [&](const char* text) {
    run([&] {
      BdValueRoom v{};
      MmHandle t = val_text_new(text);
      bd_value_set(&v, static_cast<uint16_t>(attr("represent", "version")->type()->code()), &t);
      ecran_window_set_field(w, clause, &v);
      bd_value_release(&v);
    });
  };
  version("2");
  EXPECT_EQ(rows_of(w, 40), (std::vector<MmHandle>{bd_key_handle(&r2), bd_key_handle(&r3)}));
  // Leaves one row in the list, so that the delayed fill below can be told apart: one row while it
  // waits, two once "2" has been applied.
  version("1");
  EXPECT_EQ(rows_of(w, 40), (std::vector<MmHandle>{bd_key_handle(&r1)}));
  // While the instance refreshes after a commit the fill waits.
  instance(h)->flags |= ECRAN_INSTANCE_REFRESHING;
  version("2");
  // Clearing the flag does not start the fill by itself; the list still holds its one row until
  // the refill is called explicitly. The cast is there because ~ widens the flag to int.
  instance(h)->flags &= static_cast<uint16_t>(~ECRAN_INSTANCE_REFRESHING);
  EXPECT_EQ(rows_of(w, 40).size(), 1u) << "pending until the refresh";
  run([&] { ecran_window_refill_list(w, 40); });
  EXPECT_EQ(rows_of(w, 40).size(), 2u);
  picture("list_versions");
}

TEST_F(Lists, EachColumnShowsItsValuesText) {
  EcranBlock* attrs = block("e45attribut", "t45attribut");
  // Finds the first field with both this type and this attribute. The type is compared first, so
  // an attribute name is read only from fields of the wanted type.
  auto field = [&](uint16_t type, const char* a) {
    EcranField* f = nullptr;
    EcranList<EcranField> fields = attrs->fields();
    for (uint16_t i = 0; i < fields.size() && !f; ++i)
      if (fields[i]->type() == type && std::strcmp(fields[i]->attribute()->name(), a) == 0) f = fields[i];
    EXPECT_NE(f, nullptr) << a;
    return f;
  };
  // Which member carries the value depends on the attribute's type: text for types held by
  // reference, number for the others. For a number or flag the text only has to be non-null, or
  // the case would be taken as a null value.
  struct Case {
    const char* what;
    uint16_t type;
    const char* attribute;
    const char* text;  // of the value; null: a null value
    uint16_t number;
    std::string shown;
  } cases[] = {
      {"a null value draws nothing", ECRAN_FT_EDIT, "nom", nullptr, 0, ""},
      {"a name: the type's text", ECRAN_FT_EDIT, "nom", "amount", 0, "amount"},
      {"a number: the type's text", ECRAN_FT_EDIT, "longueur", "", 12, "12"},
      {"a comment: present", ECRAN_FT_LONG_TEXT, "notice", "Paid in full.", 0, "+"},
      {"a set flag: the bullet", ECRAN_FT_CHECK, "null_poss", "", 1, "\x95"},
      {"a clear flag: nothing", ECRAN_FT_CHECK, "null_poss", "", 0, ""},
  };
  run([&] {
    for (const Case& c : cases) {
      EcranField* f = field(c.type, c.attribute);
      BdValueRoom v{};
      uint16_t code = static_cast<uint16_t>(f->attribute()->type()->code());
      MmHandle t = 0;
      // A null value is built by hand: it has no payload to set, but it still carries the
      // attribute's type code.
      if (!c.text) {
        v.null = 1;
        v.type = code;
      } else if (f->attribute()->type()->by_reference()) {
        t = val_text_new(c.text);
        // By-reference types are given the address of the text handle, while the branch below
        // gives the address of the 16-bit number itself, so 12 is stored directly and shown as
        // "12".
        bd_value_set(&v, code, &t);
      } else {
        bd_value_set(&v, code, &c.number);
      }
      char text[ECRAN_TEXT_BUFFER];
      ecran_value_display_text(f, &v, text, sizeof text);
      EXPECT_EQ(std::string(text), c.shown) << c.what;
      // The handle stays 0 for null values and numbers, so only the cases that created a text
      // release one.
      if (t) bd_value_release(&v);
    }
  });
}

}  // namespace
}  // namespace screens_test
