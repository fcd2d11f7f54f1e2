// Open screens follow changes made elsewhere: a rename reaches every open
// page without a reload, a deleted main occurrence closes its screen, a
// deleted one of several shown occurrences leaves the others, a changed
// column redraws only its rows, and undo and redo refresh like a commit.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/arr.h"
#include "objectdb/object.h"
#include "screens/ecran_api.h"
#include "tests/screens/screens_fixture.h"
#include "windowing/dlg.h"

namespace screens_test {
namespace {

// The rows a list control was asked to draw since the recorder was reset.
std::set<uint32_t> g_drawn;
int16_t (*g_page_exec)(pl::HWND, WinEvent*) = nullptr;
int16_t record_draws(pl::HWND window, WinEvent* event) {
  if (event->code == FM_LISTE_DESSINE) g_drawn.insert(event->liste_dessine.elem);
  return g_page_exec(window, event);
}

class Observers : public ScreenDesktop {
 protected:
  void SetUp() override {
    ScreenDesktop::SetUp();
    g_page_exec = ecran_page_exec_hook;
    ecran_page_exec_hook = record_draws;
  }
  void TearDown() override {
    ecran_page_exec_hook = g_page_exec;
    ScreenDesktop::TearDown();
  }

  // Changes made elsewhere, each one committed transaction.
  void rename(const BdObjectKey& o, const char* c, const char* name) {
    run([&] { bd_trans_begin(); });
    write_text(o, c, "nom", name);
    run([&] { bd_trans_end(); });
  }
  void destroy(const std::vector<BdObjectKey>& gone) {
    run([&] {
      bd_trans_begin();
      for (const BdObjectKey& k : gone) bd_op(bd_detruire, static_cast<const BdValue*>(&k));
      bd_trans_end();
    });
  }
  // Draws what is pending and answers the rows drawn.
  std::set<uint32_t> drawn() {
    driver->settle();
    std::set<uint32_t> out = g_drawn;
    g_drawn.clear();
    return out;
  }
  EcranField* field_of(EcranBlock* b, const char* attribute) {
    EcranList<EcranField> fields = b->fields();
    for (uint16_t i = 0; i < fields.size(); ++i)
      if (fields[i]->attribute() && std::string(fields[i]->attribute()->name()) == attribute) return fields[i];
    ADD_FAILURE() << attribute;
    return nullptr;
  }
  pl::HWND show_page(MmHandle h, uint16_t page) {
    run([&] { ecran_show_page(instance(h), instance(h)->screen->pages()[page], 1); });
    return window_of(h, page);
  }
};

TEST_F(Observers, ARenameElsewhereUpdatesEveryOpenPageWithoutAReload) {
  BdObjectKey e = named("ent_ass", "Order");
  MmHandle h = open("e47entite", "t47ent_ass", e);
  pl::HWND main = window_of(h, 0);
  pl::HWND attrs = show_page(h, 1);
  ASSERT_NE(attrs, pl::HWND{0});
  ASSERT_EQ(window_of(h, 0), main) << "both pages stay open";
  // A value typed and not yet stored survives the rename: the block is not read again.
  EcranField* alias = field_of(block("e47entite", "t47ent_ass"), "alias");
  run([&] {
    BdValueRoom v{};
    MmHandle t = val_text_new("typed");
    bd_value_set(&v, static_cast<uint16_t>(attr("ent_ass", "alias")->type()->code()), &t);
    ecran_window_set_field(main, alias, &v);
    bd_value_release(&v);
  });
  rename(e, "ent_ass", "Purchase");
  EXPECT_EQ(text_of(main, 11), "Purchase");
  EXPECT_EQ(text_of(attrs, 50), "Purchase") << "the title of the other page";
  EXPECT_EQ(text_of(main, 13), "typed");
  EXPECT_FALSE(ecran_field_state(instance(h), alias)->current.null) << "the alias is still the field's value";
  // A second screen on the same occurrence follows too; one on another does not.
  BdObjectKey other = named("ent_ass", "Invoice");
  MmHandle h2 = open("e47entite", "t47ent_ass", other);
  rename(e, "ent_ass", "Sale");
  EXPECT_EQ(text_of(main, 11), "Sale");
  EXPECT_EQ(text_of(window_of(h2, 0), 11), "Invoice");
  rename(other, "ent_ass", "Bill");
  EXPECT_EQ(text_of(window_of(h2, 0), 11), "Bill");
  EXPECT_EQ(text_of(main, 11), "Sale");
}

TEST_F(Observers, DeletingTheMainOccurrenceClosesItsScreen) {
  BdObjectKey e = named("ent_ass", "Order"), f = named("ent_ass", "Invoice");
  MmHandle h = open("e47entite", "t47ent_ass", e);
  show_page(h, 1);
  open("e47entite", "t47ent_ass", f);
  ASSERT_EQ(ecran_instance_count(), 2u);
  destroy({e});
  EXPECT_EQ(ecran_instance_count(), 1u) << "only the screen of the deleted occurrence closed";
  MmHandle left = ecran_instance_at(0);
  EXPECT_EQ(text_of(window_of(left, 0), 11), "Invoice");
  // A screen opened on no occurrence at all, as for an addition, stays open.
  run([&] {
    MmHandle empty = 0;
    ecran_open(&empty, frame, screen("e45attribut"), nullptr, EcranRun{block("e45attribut", "t45attribut"), 0, nullptr});
  });
  ASSERT_EQ(ecran_instance_count(), 2u);
  destroy({f});
  EXPECT_EQ(ecran_instance_count(), 1u) << "the screen of Invoice closed, the empty one stays";
}

TEST_F(Observers, DeletingOneOfSeveralShownOccurrencesRemovesJustThatOne) {
  BdObjectKey e = named("ent_ass", "Order");
  BdObjectKey a = attribute_of(e, "number", 10), b = attribute_of(e, "date", 20), c = attribute_of(e, "total", 30);
  MmHandle h = open("e47entite", "t47ent_ass", e, 1);
  pl::HWND w = window_of(h, 1);
  select(w, 16, {0, 2});
  ASSERT_EQ(shown(h, "e47entite", "t47attribut"), (std::vector<MmHandle>{bd_key_handle(&a), bd_key_handle(&c)}));
  destroy({a});
  EXPECT_EQ(shown(h, "e47entite", "t47attribut"), (std::vector<MmHandle>{bd_key_handle(&c)}));
  EXPECT_EQ(rows_of(w, 16), (std::vector<MmHandle>{bd_key_handle(&b), bd_key_handle(&c)}))
      << "the list lost the deleted row";
  EXPECT_EQ(ecran_instance_count(), 1u) << "a block that is not the main one keeps its screen open";
  // Deleting the last shown one leaves the block empty.
  destroy({c});
  EXPECT_TRUE(shown(h, "e47entite", "t47attribut").empty());
  EXPECT_EQ(rows_of(w, 16), (std::vector<MmHandle>{bd_key_handle(&b)}));
}

TEST_F(Observers, AChangedColumnRedrawsOnlyItsRowsAndTheOrderRebuildsTheList) {
  BdObjectKey e = named("ent_ass", "Order");
  std::vector<BdObjectKey> attrs;
  for (uint16_t i = 0; i < 8; ++i)
    attrs.push_back(attribute_of(e, ("a" + std::to_string(i)).c_str(), static_cast<uint16_t>(10 * (i + 1))));
  MmHandle h = open("e47entite", "t47ent_ass", e, 1);
  pl::HWND w = window_of(h, 1);
  drawn();
  run([&] { bd_trans_begin(); });
  write_number(attrs[2], "attribut", "longueur", 12);
  write_number(attrs[5], "attribut", "longueur", 15);
  write_number(attrs[3], "attribut", "longueur", 13);
  run([&] { bd_trans_end(); });
  EXPECT_EQ(drawn(), (std::set<uint32_t>{2, 3, 4, 5})) << "from the first changed row to the last";
  // A column of text, one row.
  rename(attrs[0], "attribut", "first");
  EXPECT_EQ(drawn(), (std::set<uint32_t>{0}));
  // The value that orders the rows rebuilds the list.
  std::vector<MmHandle> before = rows_of(w, 16);
  write_number(attrs[0], "attribut", "sequence", 100);
  std::vector<MmHandle> after = rows_of(w, 16);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.back(), bd_key_handle(&attrs[0])) << "the row moved to its new place";
  EXPECT_EQ(after.front(), bd_key_handle(&attrs[1]));
  // A change to a row of every row rebuilds.
  run([&] { bd_trans_begin(); });
  for (const BdObjectKey& a : attrs) write_number(a, "attribut", "longueur", 1);
  run([&] { bd_trans_end(); });
  EXPECT_EQ(drawn().size(), attrs.size());
}

TEST_F(Observers, ChangesAlongAPathReachTitlePartsAndColumns) {
  // A model's entity list: its title reads the model's name through a link,
  // each column an entity's name through another.
  BdObjectKey model = make("repres_quills"), description = named("represent", "Sales");
  write_link(model, "repres_quills", "le_represent", description);
  BdObjectKey order = named("ent_ass", "Order"), invoice = named("ent_ass", "Invoice");
  std::vector<BdObjectKey> entities;
  for (const BdObjectKey* e : {&order, &invoice}) {
    BdObjectKey en = make("entite");
    write_link(en, "entite", "le_repres_quills", model);
    write_link(en, "entite", "le_ent_ass", *e);
    entities.push_back(en);
  }
  MmHandle h = open("e46entites", "t46repres_quills", model);
  pl::HWND w = window_of(h, 0);
  ASSERT_EQ(text_of(w, 50), "Sales");
  ASSERT_EQ(rows_of(w, 40).size(), 2u);
  drawn();
  rename(description, "represent", "Purchases");
  EXPECT_EQ(text_of(w, 50), "Purchases") << "the title two links away";
  rename(invoice, "ent_ass", "Bill");
  std::vector<MmHandle> rows = rows_of(w, 40);
  uint32_t bill = rows[0] == bd_key_handle(&entities[1]) ? 0u : 1u;
  EXPECT_EQ(drawn(), (std::set<uint32_t>{bill})) << "only the row that reaches the renamed entity";
  // Another model's description changes nothing here.
  BdObjectKey other = named("represent", "Other");
  rename(other, "represent", "Elsewhere");
  EXPECT_EQ(text_of(w, 50), "Purchases");
  EXPECT_TRUE(drawn().empty());
}

TEST_F(Observers, MoreThanTwentyAttributesAlongPathsRefuseEveryOpen) {
  BdObjectKey a = named("attribut", "number");
  EcranScreen* s = screen("t_limits");
  EcranBlock* b = block("t_limits", "tlim_attribut");
  for (int attempt = 0; attempt < 2; ++attempt) {
    run([&] {
      MmHandle h = 0;
      EXPECT_EQ(err_catch([&] { ecran_open(&h, frame, s, nullptr, EcranRun{b, 1, &a}); }), ECRAN_ERR_TABLES)
          << "attempt " << attempt;
    });
    EXPECT_EQ(ecran_instance_count(), 0u) << "a refused open leaves nothing behind";
  }
}

TEST_F(Observers, AListOfAWholeClassFollowsOnlyItsOwnBase) {
  BdObjectKey project = named("projet", "Quill");
  BdObjectKey first = named("represent", "Conceptual");
  MmHandle h = open("t_all", "tall_projet", project);
  pl::HWND w = window_of(h, 0);
  ASSERT_EQ(rows_of(w, 40), (std::vector<MmHandle>{bd_key_handle(&first)}));
  // The same screen on a second base.
  MmHandle other = 0;
  run([&] { other = bd_base_open(0); });
  BdObjectKey elsewhere = named("projet", "Elsewhere");
  BdObjectKey there = named("represent", "Logical");
  MmHandle h2 = open("t_all", "tall_projet", elsewhere);
  pl::HWND w2 = window_of(h2, 0);
  ASSERT_EQ(rows_of(w2, 40), (std::vector<MmHandle>{bd_key_handle(&there)}));
  run([&] { bd_base_select(base_); });
  BdObjectKey second = named("represent", "Physical");
  EXPECT_EQ(rows_of(w, 40).size(), 2u) << "a new occurrence of the class rebuilds the list";
  EXPECT_EQ(rows_of(w2, 40), (std::vector<MmHandle>{bd_key_handle(&there)}))
      << "the other base's list is not filled from this one";
  destroy({first});
  EXPECT_EQ(rows_of(w, 40), (std::vector<MmHandle>{bd_key_handle(&second)}));
  run([&] { bd_service<BD_SVC_BASE_CLOSE>(other); });
}

TEST_F(Observers, UndoAndRedoRefreshLikeACommit) {
  BdObjectKey e = named("ent_ass", "Order");
  BdObjectKey a = attribute_of(e, "number", 10);
  MmHandle h = open("e47entite", "t47ent_ass", e);
  pl::HWND main = window_of(h, 0);
  pl::HWND attrs = show_page(h, 1);
  rename(e, "ent_ass", "Purchase");
  ASSERT_EQ(text_of(main, 11), "Purchase");
  run([&] { bd_undo_step(); });
  EXPECT_EQ(text_of(main, 11), "Order");
  EXPECT_EQ(text_of(attrs, 50), "Order");
  run([&] { bd_redo_step(); });
  EXPECT_EQ(text_of(main, 11), "Purchase");
  // A new row, made in one transaction, comes and goes with its undo and redo.
  run([&] { bd_trans_begin(); });
  BdObjectKey b = attribute_of(e, "date", 20);
  run([&] { bd_trans_end(); });
  ASSERT_EQ(rows_of(attrs, 16), (std::vector<MmHandle>{bd_key_handle(&a), bd_key_handle(&b)}));
  run([&] { bd_undo_step(); });
  EXPECT_EQ(rows_of(attrs, 16), (std::vector<MmHandle>{bd_key_handle(&a)}));
  run([&] { bd_redo_step(); });
  EXPECT_EQ(rows_of(attrs, 16), (std::vector<MmHandle>{bd_key_handle(&a), bd_key_handle(&b)}));
}

}  // namespace
}  // namespace screens_test
