// The row move of ordered lists: the moved row takes the middle of its new
// neighbours, or the list is renumbered, without ever wrapping 16 bits.
#include <gtest/gtest.h>

#include "foundation/err.h"
#include "screens/ecran.h"
#include "screens/ecran_api.h"

namespace {

// Checks how a drop in an ordered list becomes new sequence numbers, and how a page window leads
// to what it shows. The numbers are tested twice, first on plain vectors and then through an open
// entity screen and the database. One function looks for a free number at the target place; where
// it finds none, the whole list is renumbered, and the move of a real row has to show both
// outcomes. Between these, the tests go from a window to its instance, page, occurrences and
// fields, and collect the active selection. Tests that need list rows open the screen first and
// then fill the list by hand.
TEST(RowMove, TheMovedRowTakesTheMiddleOrTheListIsRenumbered) {
  const std::vector<uint16_t> tens = {10, 20, 30, 40, 50, 60};
  // Positions count from 0. A row moved up goes before the target, one moved down goes after it:
  // from 5 to 2 it lies between 20 and 30, so (20 + 30) / 2 = 25. Beyond the last row the upper
  // neighbour is taken as the last value plus 20, so 60 gives (60 + 80) / 2 = 70.
  struct Case {
    const char* what;
    std::vector<uint16_t> values;
    uint32_t source, target;
    uint16_t found, value;
  } cases[] = {
      {"up onto row 2: between 20 and 30", tens, 5, 2, 1, 25},
      {"down onto the last row: its value plus 10", tens, 1, 5, 1, 70},
      {"up onto the first row: between 0 and 10", tens, 3, 0, 1, 5},
      {"no room between 20 and 21", {10, 20, 21, 30}, 3, 2, 0, 0},
      {"no room below a first row of 1", {1, 2, 3}, 2, 0, 0, 0},
      // In 16 bits 65535 + 20 would wrap to 19 and give 32777.
      {"down onto a last row of 65535: no room, no wrap", {65530, 65534, 65535}, 0, 2, 0, 0},
      {"down between 65534 and 65535", {65530, 65534, 65535}, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    uint16_t v = 0;
    EXPECT_EQ(ecran_row_move_value(c.values, c.source, c.target, &v), c.found) << c.what;
    // Without a free number only the answer 0 counts; what v holds then is not checked.
    if (c.found) {
      EXPECT_EQ(v, c.value) << c.what;
    }
  }
}

TEST(RowMove, RenumberingPutsTheMovedRowAtTheTargetPlaceAndNeverOverflows) {
  // The result is indexed by the old positions. Row 3 takes the third place and gets 30, which
  // pushes old row 2 to 40.
  EXPECT_EQ(ecran_row_renumber(4, 3, 2), (std::vector<uint16_t>{10, 20, 40, 30}));
  EXPECT_EQ(ecran_row_renumber(4, 0, 3), (std::vector<uint16_t>{40, 10, 20, 30}));
  // Steps of 10 would need 100000 for the last of 10000 rows, more than 16 bits hold, so the step
  // shrinks to 6 and the last row gets 60000.
  std::vector<uint16_t> big = ecran_row_renumber(10000, 0, 9999);
  EXPECT_EQ(big[1], 6);  // the widest step that fits: 65535 / 10000
  EXPECT_EQ(big[0], 60000) << "the moved row last, within 16 bits";
  // A list of 65535 rows is refused with an error instead of being numbered.
  EXPECT_EQ(err_catch([] { ecran_row_renumber(65535, 0, 1); }), ECRAN_ERR_TABLES);
}

}  // namespace

// ---------------------------------------------------------------- open screens

#include <cstring>

#include "foundation/arr.h"
#include "objectdb/object.h"
#include "tests/screens/screens_fixture.h"
#include "windowing/dlg.h"

namespace screens_test {
namespace {

// Most tests use the entity screen: its page 0 is dialog 15030, and its page 1, number 15031,
// lists the attributes in control 16.
class Api : public ScreenDesktop {
 protected:
  // Gives a list the rows that the list fields would build: the occurrences, in order.
  void fill_rows(MmHandle h, uint16_t page, uint16_t id, const std::vector<BdObjectKey>& rows) {
    run([&] {
      pl::HWND w = window_of(h, page);
      EcranControl* c = nullptr;
      EcranList<EcranControl> controls = instance(h)->screen->pages()[page]->controls();
      for (uint16_t i = 0; i < controls.size(); ++i)
        if (controls[i]->id() == id) c = controls[i];
      // A failed assertion leaves only this lambda, so the calling test goes on with its list
      // unfilled.
      ASSERT_NE(c, nullptr);
      EcranField* f = ecran_param_field(c->type(), c->param());
      auto* a = static_cast<EcranListArea*>(ecran_value_area(instance(h), f));
      // The area holds one array at a time, so the old one is destroyed before its handle is
      // overwritten.
      if (a->rows) arr_destroy(a->rows);
      // The elements are bare 4-byte object handles, not whole keys.
      arr_create(&a->rows, 0, sizeof(uint32_t), 4096, 4);
      for (const BdObjectKey& k : rows) {
        uint32_t handle = bd_key_handle(&k);
        arr_insert(a->rows, ARR_END, &handle, 1);
      }
      a->count = static_cast<uint32_t>(rows.size());
      // The control learns only how many rows there are, while the handles stay in the area, so
      // both counts must agree with the array.
      dlg_list_set_count(w, id, a->count);
    });
  }
  uint16_t sequence(const BdObjectKey& k) {
    uint16_t n = 0;
    run([&] {
      BdValueRoom v{};
      BdObjectKey o = k;
      bd_op(bd_consulter, &o, attr("attribut", "sequence"), static_cast<BdValue*>(&v));
      std::memcpy(&n, v.payload(), sizeof n);
    });
    return n;
  }
};

TEST_F(Api, APageWindowLeadsToItsInstancePageOccurrenceAndFields) {
  BdObjectKey e = named("ent_ass", "Customer");
  MmHandle h = open("e47entite", "t47ent_ass", e);
  pl::HWND w = window_of(h, 0);
  pl::HWND doc = open_document("doc");
  run([&] {
    EXPECT_EQ(ecran_window_instance(w), instance(h));
    EXPECT_EQ(ecran_window_page(w)->dialog(), 15030);
    EXPECT_EQ(ecran_window_page_number(w), 15030);
    EXPECT_EQ(ecran_window_page_number(doc), 0) << "a document window";
    EXPECT_EQ(ecran_window_page_number(frame), 0);
    // Asking for the page number of a window that is no page just gives 0, but asking for its
    // instance raises an error.
    EXPECT_EQ(err_catch([&] { ecran_window_instance(doc); }), ECRAN_ERR_NOT_PAGE);
    BdObjectKey k{};
    ecran_window_main_occurrence(w, &k);
    EXPECT_EQ(bd_key_handle(&k), bd_key_handle(&e));
    // k still holds the entity from the call before, so the null seen next was written by this
    // one.
    ecran_window_block_occurrence(w, block("e47entite", "t47attribut"), &k);
    EXPECT_TRUE(k.null) << "the attributes block shows none";
    // A copy of the value that the name's control shows.
    BdValueRoom v{};
    ecran_window_field_value(w, 11, &v);
    ASSERT_FALSE(v.null);
    EXPECT_STREQ(static_cast<const char*>(mm_deref(bd_key_handle(&v), 0)), "Customer")
        << "a plain copy: it shares the field's text and takes no reference";
    BdValueRoom none{};
    ecran_window_field_value(w, 77, &none);
    EXPECT_TRUE(none.null) << "a control without a slot";
    // A field is found by its type and its attribute together: the same name attribute sought as a
    // check box gives nothing.
    EcranField* name = ecran_find_field(block("e47entite", "t47ent_ass"), ECRAN_FT_EDIT, attr("ent_ass", "nom"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(ecran_find_field(block("e47entite", "t47ent_ass"), ECRAN_FT_CHECK, attr("ent_ass", "nom")), nullptr);
    BdValueRoom text{};
    MmHandle t = val_text_new("Client");
    bd_value_set(&text, static_cast<uint16_t>(attr("ent_ass", "nom")->type()->code()), &t);
    ecran_window_set_field(w, name, &text);
    // The test gives up its own text right after setting the field, and the control must still
    // show it.
    bd_value_release(&text);
  });
  EXPECT_EQ(text_of(w, 11), "Client") << "set with notification, so shown";
}

TEST_F(Api, AListRowRoutineIsInstalledOnTheListOfItsAttribute) {
  run([&] {
    EcranBlock* b = block("e11representations", "tvkpre_represent");
    EcranListRowRoutine routine = [](EcranInstance*, ResCell*, void*, EcranFieldState*) -> MmHandle { return 0; };
    ecran_set_list_row_routine(b, attr("represent", "le_projet"), routine);
    EcranField* list = ecran_find_field(b, ECRAN_FT_LIST, attr("represent", "le_projet"));
    EXPECT_EQ(list->slot<36>(), reinterpret_cast<void*>(routine));
    // No list in this block belongs to the name attribute, so installing a routine for it raises
    // an error.
    EXPECT_EQ(err_catch([&] { ecran_set_list_row_routine(b, attr("represent", "nom"), routine); }),
              ECRAN_ERR_TABLES);
  });
}

TEST_F(Api, TheActiveSelectionIsTheMainOccurrenceThenTheSelectedRows) {
  BdObjectKey e = named("ent_ass", "Order");
  BdObjectKey a1 = named("attribut", "number"), a2 = named("attribut", "date"), a3 = named("attribut", "total");
  MmHandle h = open("e47entite", "t47ent_ass", e, 1);
  fill_rows(h, 1, 16, {a1, a2, a3});
  pl::HWND w = window_of(h, 1);
  run([&] {
    // Row 2 is selected before row 0, so the ascending order expected below cannot come from the
    // order of selecting.
    dlg_list_select(w, 16, 2, true);
    dlg_list_select(w, 16, 0, true);
    BdObjectKey row{};
    ecran_window_list_row_key(w, 16, 1, &row);
    EXPECT_EQ(bd_key_handle(&row), bd_key_handle(&a2));
    // Three rows end at index 2. The key still holds the second attribute, so the call itself has
    // to make it null.
    ecran_window_list_row_key(w, 16, 3, &row);
    EXPECT_TRUE(row.null) << "past the rows";
    pl::HWND found = 0;
    uint16_t number = 0;
    ASSERT_EQ(ecran_find_active_page_window(&found, &number), 1);
    EXPECT_EQ(found, w);
    EXPECT_EQ(number, 15031);
    MmHandle keys = 0;
    EXPECT_EQ(ecran_collect_active_selection(&keys), 1);
    // Stops here on a wrong count, before the loop reads three elements.
    ASSERT_EQ(arr_count(keys), 3u);
    std::vector<MmHandle> got;
    for (uint32_t i = 0; i < 3; ++i) {
      BdObjectKey k{};
      // These elements are whole keys, unlike the handles in the list's own array.
      arr_get(keys, i, &k, 1);
      got.push_back(bd_key_handle(&k));
    }
    EXPECT_EQ(got, (std::vector<MmHandle>{bd_key_handle(&e), bd_key_handle(&a1), bd_key_handle(&a3)}))
        << "the parent, then the rows in ascending order";
    // The collection belongs to the caller, who destroys it.
    arr_destroy(keys);
  });
}

// The row move through the list of an entity's attributes, in the database.
TEST_F(Api, AMovedRowTakesTheMiddleOrItsListIsRenumberedInOneStep) {
  // Both vectors follow the rows as created, not as sorted afterwards: moving row 5 onto row 2
  // changes only the last number, to 25. Between 20 and 21 there is no whole number, so all four
  // rows are renumbered and the moved one gets 30.
  struct Case {
    const char* what;
    std::vector<uint16_t> before;
    uint32_t source, target;
    std::vector<uint16_t> after;
  } cases[] = {
      {"up between 20 and 30", {10, 20, 30, 40, 50, 60}, 5, 2, {10, 20, 30, 40, 50, 25}},
      {"down onto the last row: its value plus 10", {10, 20, 30}, 0, 2, {40, 20, 30}},
      {"onto the first row: half of its value", {10, 20, 30}, 2, 0, {10, 20, 5}},
      {"no room between 20 and 21: renumbered", {10, 20, 21, 30}, 3, 2, {10, 20, 40, 30}},
  };
  for (const Case& c : cases) {
    // A new entity for each case keeps the rows of earlier cases out of its list.
    BdObjectKey e = named("ent_ass", c.what);
    std::vector<BdObjectKey> rows;
    for (uint16_t s : c.before) {
      BdObjectKey a = make("attribut");
      write_link(a, "attribut", "le_ent_ass", e);
      write_number(a, "attribut", "sequence", s);
      rows.push_back(a);
    }
    MmHandle h = open("e47entite", "t47ent_ass", e, 1);
    fill_rows(h, 1, 16, rows);
    pl::HWND w = window_of(h, 1);
    run([&] {
      // Builds the event of a finished drag: elem is the row that was dragged, a the row it was
      // dropped on.
      WinEvent drop{};
      drop.code = FM_LISTE_DEPL_FIN;
      drop.liste_depl.item = 16;
      drop.liste_depl.elem = c.source;
      drop.liste_depl.a = c.target;
      ecran_list_move_row(w, &drop, attr("ent_ass", "les_attribut"), attr("attribut", "sequence"));
    });
    std::vector<uint16_t> after;
    for (const BdObjectKey& r : rows) after.push_back(sequence(r));
    EXPECT_EQ(after, c.after) << c.what;
    // After the move the attributes block shows exactly one occurrence, the moved row. This is
    // read before the window closes.
    const EcranBlockState* bs = ecran_block_state(instance(h), block("e47entite", "t47attribut"));
    EXPECT_EQ(bs->count, 1u) << c.what;
    EXPECT_EQ(bd_key_handle(&bs->shown), bd_key_handle(&rows[c.source])) << c.what << ": shows the moved row";
    run([&] { win_close(w); });
  }
}

}  // namespace
}  // namespace screens_test
