// User-defined fields: the values page of a base type's screen (its third
// page, DIALOG 4010) over three definitions of the project, and the defaults
// that new definitions get.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/arr.h"
#include "foundation/val.h"
#include "objectdb/integrity.h"
#include "objectdb/object.h"
#include "objectdb/service.h"
#include "objectdb/trans.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/screen.h"
#include "platform/win.h"
#include "screens/ecran_api.h"
#include "screens/ecran_cc.h"
#include "tests/screens/screens_fixture.h"
#include "windowing/dlg.h"

namespace screens_test {
namespace {

constexpr uint32_t kBaseTypeCode = 500;  // type_base
constexpr uint16_t kValuesPage = 2;

class UserFields : public ScreenDesktop {
 protected:
  void SetUp() override {
    ScreenDesktop::SetUp();
    project_ = named("projet", "Sales");
    uint32_t sequence = 10;
    for (const char* n : {"Owner", "Size", "Unit"}) {
      BdObjectKey d = definition(n, kBaseTypeCode);
      write_number(d, "caracter_cplt", "sequence", sequence);
      sequence += 10;
      definitions_.push_back(d);
    }
    type_ = named("type_base", "Money");
  }
  // A definition of the project for a concept, made in one transaction.
  BdObjectKey definition(const char* name, uint32_t concept_code) {
    BdObjectKey d{};
    run([&] {
      bd_trans_begin();
      bd_service<BD_SVC_CREATE>(&d, cls("caracter_cplt"));
      BdValueRoom v{};
      MmHandle text = val_text_new(name);
      bd_value_set(&v, static_cast<uint16_t>(attr("caracter_cplt", "nom")->type()->code()), &text);
      bd_op(bd_modifier, &d, attr("caracter_cplt", "nom"), static_cast<BdValue*>(&v));
      bd_value_set(&v, static_cast<uint16_t>(attr("caracter_cplt", "no_composante")->type()->code()), &concept_code);
      bd_op(bd_modifier, &d, attr("caracter_cplt", "no_composante"), static_cast<BdValue*>(&v));
      BdObjectKey owner = project_;
      bd_op(bd_modifier, &d, attr("caracter_cplt", "le_projet"), static_cast<BdValue*>(&owner));
      bd_trans_end();
    });
    return d;
  }
  uint32_t number(const BdObjectKey& o, const char* a) {
    uint32_t n = 0xFFFFFFFF;
    run([&] {
      BdValueRoom v{};
      bd_op(bd_consulter, &o, attr("caracter_cplt", a), static_cast<BdValue*>(&v));
      if (!v.null) {
        n = 0;
        std::memcpy(&n, v.payload(), bd_value_width(&v));
      }
    });
    return n;
  }
  pl::HWND open_values() {
    MmHandle h = open("e21type_de_base", "t21type_base", type_, kValuesPage);
    return window_of(h, kValuesPage);
  }
  // The value objects of the base type's rows, 0 where it has none.
  std::vector<uint32_t> values() {
    std::vector<uint32_t> out;
    run([&] {
      MmHandle rows = cc_value_rows(&type_);
      for (uint32_t i = 0; rows && i < arr_count(rows); ++i) {
        CcValueRow r{};
        arr_get(rows, i, &r, 1);
        out.push_back(r.value);
      }
      if (rows) arr_destroy(rows);
    });
    return out;
  }
  // A new value of a definition for an occurrence, stored in its own
  // transaction; answers the error the commit ended with.
  ErrCode store(const BdObjectKey& occurrence, const BdObjectKey& definition, const char* text) {
    ErrCode code = 0;
    run([&] {
      CcValueRow row{bd_key_handle(&definition), 0};
      BdValueRoom value{}, none{};
      none.null = 1;
      MmHandle h = val_text_new(text);
      bd_value_set(&value, static_cast<uint16_t>(attr("val_car_cplt", "valeur")->type()->code()), &h);
      code = err_catch([&] {
        bd_trans_begin();
        cc_store_value(&occurrence, &project_, &row, &value, &none, 1);
        bd_trans_end();
      });
      bd_value_release(&value);
    });
    return code;
  }
  void modify(pl::HWND w, const char* text) {
    run([&] {
      pl::SetWindowText(pl::GetDlgItem(w, CC_ID_VALUE), text);
      pl::SendMessage(pl::GetDlgItem(w, CC_ID_MODIFY), pl::BM_CLICK, 0, 0);
    });
  }
  uint32_t steps() {
    uint32_t n = 0;
    run([&] { n = bd_work.step_count; });
    return n;
  }
  BdObjectKey project_{}, type_{};
  std::vector<BdObjectKey> definitions_;
};

TEST_F(UserFields, ATextCreatesAValueAndAnEmptiedOneDeletesIt) {
  pl::HWND w = open_values();
  ASSERT_EQ(rows_of(w, CC_ID_LIST).size(), 3u);
  EXPECT_EQ(selected(w, CC_ID_LIST), (std::vector<int32_t>{0}));
  uint32_t before = steps();
  modify(w, "Treasury");
  EXPECT_EQ(steps(), before + 1);
  std::vector<uint32_t> v = values();
  ASSERT_NE(v[0], 0u) << "a row without value gets one";
  BdObjectKey value{};
  run([&] { bd_key_set(&value, v[0]); });
  EXPECT_EQ(read_text(value, "val_car_cplt", "valeur"), "Treasury");
  EXPECT_EQ(selected(w, CC_ID_LIST), (std::vector<int32_t>{1})) << "the next row is selected";

  select(w, CC_ID_LIST, {0});
  EXPECT_EQ(text_of(w, CC_ID_VALUE), "Treasury");
  modify(w, "   ");
  EXPECT_EQ(values()[0], 0u) << "a blank value deletes the value object";
  EXPECT_EQ(steps(), before + 2);
}

TEST_F(UserFields, ThreeRowsTakeOneTextInOneUndoableStep) {
  pl::HWND w = open_values();
  select(w, CC_ID_LIST, {0, 1, 2});
  uint32_t before = steps();
  modify(w, "kept");
  EXPECT_EQ(steps(), before + 1);
  for (uint32_t h : values()) EXPECT_NE(h, 0u);
  run([] { bd_undo_step(); });
  for (uint32_t h : values()) EXPECT_EQ(h, 0u) << "one undo takes all three back";
  select(w, CC_ID_LIST, {1});
  EXPECT_EQ(text_of(w, CC_ID_VALUE), "") << "the page follows the undo";
  run([] { bd_redo_step(); });
  select(w, CC_ID_LIST, {1});
  EXPECT_EQ(text_of(w, CC_ID_VALUE), "kept") << "and the redo";
}

TEST_F(UserFields, AValueStoredElsewhereShowsOnTheOpenPage) {
  pl::HWND w = open_values();
  select(w, CC_ID_LIST, {2});
  EXPECT_EQ(text_of(w, CC_ID_VALUE), "");
  EXPECT_EQ(store(type_, definitions_[2], "metres"), 0);
  EXPECT_EQ(text_of(w, CC_ID_VALUE), "metres");
  EXPECT_EQ(selected(w, CC_ID_LIST), (std::vector<int32_t>{2})) << "the selection is kept";
}

// Two occurrences may hold the same text for one definition once a value is
// identified by its occurrence; before, the commit refuses the second.
TEST_F(UserFields, TwoOccurrencesMayHoldTheSameText) {
  BdObjectKey other = named("type_base", "Date");
  run([] { bd_hook_enable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check); });
  EXPECT_EQ(store(type_, definitions_[0], "shared"), 0);
  EXPECT_EQ(store(other, definitions_[0], "shared"), 272) << "identified by their text, the two values collide";
  run([] { ecran_cc_rewire_value_attribute(); });
  run([] { ecran_cc_rewire_value_attribute(); });  // a second run changes nothing
  EXPECT_EQ(store(other, definitions_[0], "shared"), 0);
  run([] { bd_hook_disable<BD_SVC_COMMIT_CHECKS>(bd_integrity_check); });
}

TEST_F(UserFields, ModifyOnTheLastRowSelectsTheFirst) {
  pl::HWND w = open_values();
  select(w, CC_ID_LIST, {2});
  modify(w, "last");
  EXPECT_EQ(selected(w, CC_ID_LIST), (std::vector<int32_t>{0}));
}

TEST_F(UserFields, ANewDefinitionGetsTenMoreThanItsConceptsHighestSequence) {
  const uint16_t start = 1;
  run([&] { ecran_cc_watch_sequence(nullptr, &start); });
  BdObjectKey next = definition("Colour", kBaseTypeCode);
  BdObjectKey first = definition("Scale", 400);  // the first of the domains
  EXPECT_EQ(number(next, "sequence"), 40u);
  EXPECT_EQ(number(first, "sequence"), 10u);
  EXPECT_EQ(number(next, "null_poss"), 1u) << "a value may be null unless told otherwise";
  const uint16_t end = 2;
  run([&] { ecran_cc_watch_sequence(nullptr, &end); });
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

// The model's definition dialog: its concepts, and the definitions of the
// one selected, whose code the hidden edit keeps for the next add.
TEST_F(UserFields, SelectingAConceptShowsItsDefinitions) {
  constexpr uint32_t kEntityCode = 71500, kRelationshipCode = 70200;
  BdObjectKey owner = definition("Owner", kEntityCode), volume = definition("Volume", kRelationshipCode);
  MmHandle h = open("eccx_caracter_cplt", "tccx_projet", project_);
  pl::HWND w = window_of(h, 0);
  EXPECT_EQ(caption_of(w), "Model User Defined Fields");
  uint32_t concepts = 0;
  run([&] { dlg_list_get_count(w, 10, &concepts); });
  EXPECT_EQ(concepts, 5u) << "arc, relationship, attribute, integrity constraint, entity";
  select(w, 10, {4});
  EXPECT_EQ(rows_of(w, 9), (std::vector<MmHandle>{bd_key_handle(&owner)}));
  BdValueRoom kept{};
  run([&] { ecran_window_field_value(w, 14, &kept); });
  uint32_t code = 0;
  std::memcpy(&code, kept.payload(), sizeof code);
  EXPECT_EQ(code, kEntityCode);
  select(w, 10, {1});
  EXPECT_EQ(rows_of(w, 9), (std::vector<MmHandle>{bd_key_handle(&volume)}));
}

// Every screen of a concept that may have user-defined fields has a values
// page: a field defined for the concept is listed there, and a value typed
// there is stored for the occurrence and shown again when the page opens
// anew. The entity and relationship screens show the part common to both.
// (The base type's screen, whose concept the fixture gives three fields, is
// the subject of the tests above.)
TEST_F(UserFields, EveryConceptsScreenTakesAValueOfItsField) {
  struct Case {
    const char *screen, *block, *cls;
    bool common;  // the block shows the ent_ass part of the occurrence
  } cases[] = {
      {"e25projet", "t25projet", "projet", false},
      {"e47entite", "t47ent_ass", "entite", true},
      {"e49association", "t49ent_ass", "association", true},
      {"e45attribut", "t45attribut", "attribut", false},
      {"e41arc", "t41arc", "arc", false},
      {"evkp_item_commun", "tvkpit_item_commun", "item_commun", false},
      {"evkp_structure", "tvkpst_structure", "structure", false},
      {"evkp_sous_struct", "tvkpss_sous_struct", "sous_struct", false},
      {"e6domaine", "t6domaine", "domaine", false},
      {"e43contrainte_d_inte", "t43contrainte_int", "contrainte_int", false},
  };
  for (const Case& c : cases) {
    EcranScreen* sc = screen(c.screen);
    ASSERT_NE(sc, nullptr) << c.screen;
    int page = -1;
    for (uint16_t i = 0; i < sc->pages().size(); ++i)
      if (sc->pages()[i]->routine() && std::strcmp(sc->pages()[i]->routine()->name(), "cc_saisie_exec") == 0) page = i;
    ASSERT_GE(page, 0) << c.screen << " has no values page";
    BdObjectKey occurrence = c.common ? make(c.cls) : named(c.cls, "Invoice"), shown = occurrence;
    if (c.common) {
      shown = named("ent_ass", "Invoice");
      write_number(shown, "ent_ass", "type_role", cls(c.cls)->code());
      write_link(shown, "ent_ass", "le_role", occurrence);
    }
    definition("Reviewer", cls(c.cls)->code());
    auto page_window = [&] {
      MmHandle h = open(c.screen, c.block, shown, static_cast<uint16_t>(page));
      return window_of(h, static_cast<uint16_t>(page));
    };
    pl::HWND w = page_window();
    ASSERT_NE(w, 0) << c.screen;
    EXPECT_NE(text_of(w, 50).find("Invoice"), std::string::npos) << c.screen << ": " << text_of(w, 50);
    ASSERT_EQ(rows_of(w, CC_ID_LIST).size(), 1u) << c.screen;
    modify(w, "Treasury");
    run([&] { win_close(w); });
    BdObjectKey value{};
    value.null = 1;
    run([&] {
      MmHandle rows = cc_value_rows(&occurrence);
      CcValueRow r{};
      if (rows && arr_count(rows) == 1) arr_get(rows, 0, &r, 1);
      if (rows) arr_destroy(rows);
      if (r.value) bd_key_set(&value, r.value);
    });
    ASSERT_FALSE(value.null) << c.screen << ": no value stored";
    EXPECT_EQ(read_text(value, "val_car_cplt", "valeur"), "Treasury") << c.screen;
    w = page_window();
    ASSERT_NE(w, 0) << c.screen;
    select(w, CC_ID_LIST, {0});
    EXPECT_EQ(text_of(w, CC_ID_VALUE), "Treasury") << c.screen;
    picture(std::string("values_") + c.screen);
    run([&] { win_close(w); });
  }
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

// The pixels of a list row that differ from its background: none when the
// row shows nothing.
size_t ink_of_row(pl::HWND dialog, uint16_t id, int32_t row) {
  pl::HWND list = pl::GetDlgItem(dialog, id);
  pl::RECT r{};
  pl::SendMessage(list, pl::LB_GETITEMRECT, static_cast<pl::WPARAM>(row), reinterpret_cast<pl::LPARAM>(&r));
  pl::POINT at{static_cast<int16_t>(r.left), static_cast<int16_t>(r.top)};
  pl::ClientToScreen(list, &at);
  const pl::COLORREF background = pl::screen_pixel(at.x, at.y);
  size_t ink = 0;
  for (int y = at.y; y < at.y + (r.bottom - r.top); ++y)
    for (int x = at.x; x < at.x + (r.right - r.left); ++x) ink += pl::screen_pixel(x, y) != background;
  return ink;
}

// A field added in the definition dialog shows its name in its row at once,
// and so do the fields already defined when a concept is chosen.
TEST_F(UserFields, TheDefinitionListShowsEachFieldsName) {
  constexpr uint32_t kEntityCode = 71500;
  const MmHandle owner = bd_key_handle(&definitions_.emplace_back(definition("Owner", kEntityCode)));
  MmHandle h = open("eccx_caracter_cplt", "tccx_projet", project_);
  pl::HWND w = window_of(h, 0);
  select(w, 10, {4});
  size_t ink = 0;
  run([&] { ink = ink_of_row(w, 9, 0); });
  EXPECT_GT(ink, 0u) << "the row of a field defined before shows nothing";
  run([&] { pl::SetWindowText(pl::GetDlgItem(w, 3), "Weight"); });
  click_button(w, 4);
  std::vector<MmHandle> rows = rows_of(w, 9);
  ASSERT_EQ(rows.size(), 2u);
  const int32_t row = rows[0] == owner ? 1 : 0;
  BdObjectKey added{};
  run([&] { bd_key_set(&added, rows[row]); });
  EXPECT_EQ(read_text(added, "caracter_cplt", "nom"), "Weight");
  EXPECT_EQ(number(added, "no_composante"), kEntityCode);
  run([&] { ink = ink_of_row(w, 9, row); });
  EXPECT_GT(ink, 0u) << "the added field's row shows nothing";
  picture("definition_added");
}

}  // namespace
}  // namespace screens_test
