// The routines of particular screens: the value-to-text routines as a
// table, the Words page's refusals (on the program's e51mots), and, on the
// tests' own pages, Attribute Description's check boxes and Model
// Description's counts.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/date.h"
#include "foundation/val.h"
#include "objectdb/object.h"
#include "platform/ctl.h"
#include "platform/dlg.h"
#include "platform/msg.h"
#include "platform/win.h"
#include "schema/meta_codes.h"
#include "screens/ecran_api.h"
#include "screens/ecran_pages.h"
#include "tests/foundation/clock_fixture.h"
#include "tests/screens/screens_fixture.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"

namespace screens_test {
namespace {

// These tests seed occurrences, open a screen on one of them, drive its controls as a user would
// and compare what the page shows with what the database holds. The helpers here send their calls
// through run, so that window and database work happens on the program thread, and bring the
// answers back in locals captured by reference. Some tests skip the pages and call a routine
// directly, fetched by its code with ecran_routine. Control ids and page indexes are those of the
// dialogs opened, so a change to a dialog's numbering must be followed here.
class Pages : public ScreenDesktop {
 protected:
  // Settling after the click lets pending work finish, so a caller can check the page or collect
  // alerts at once.
  void click(pl::HWND w, uint16_t id) {
    run([&] { pl::SendMessage(pl::GetDlgItem(w, id), pl::BM_CLICK, 0, 0); });
    driver->settle();
  }
  void type(pl::HWND w, uint16_t id, const char* text) {
    run([&] { pl::SetWindowText(pl::GetDlgItem(w, id), text); });
  }
  // Gives back the raw state of the box or button: the tests expect 1 for checked and 0 for
  // cleared.
  uint16_t checked(pl::HWND w, uint16_t id) {
    uint16_t state = 0;
    run([&] { dlg_get_check(w, id, &state); });
    return state;
  }
  bool enabled(pl::HWND w, uint16_t id) {
    bool yes = false;
    run([&] { yes = dlg_item_is_enabled(w, id); });
    return yes;
  }
  bool live(const BdObjectKey& k) {
    uint16_t yes = 0;
    run([&] { yes = bd_obj_is_live(&k); });
    return yes != 0;
  }
};

// ---------------------------------------------------------------- value-to-text routines

TEST_F(Pages, TheValueTextsOfTheScreens) {
  // One call of a routine: the value goes in by address and the text comes back in a buffer.
  // Values with no wording of their own, such as 2200 for cat_rep_to_str, are expected to give an
  // empty text, not an error.
  struct Case {
    uint16_t routine;
    uint32_t value;
    const char* text;
  };
  const Case cases[] = {
      {META_ROUTINE_categ_struc_to_str, 0, "Data Structures"},
      {META_ROUTINE_categ_struc_to_str, 1, "Characteristics"},
      {META_ROUTINE_cat_rep_to_str, 2200, ""},  // another representation
      {META_ROUTINE_cat_rep_to_str, 1100, "QL"},
      {META_ROUTINE_type_rep_to_str, 2200, ""},
      {META_ROUTINE_type_rep_to_str, 1100, "QUILLSTAR "},
      {META_ROUTINE_cat_comp_to_str_l, 0, ""},
      {META_ROUTINE_cat_corr_to_str_l, 1, "QL"},
      {META_ROUTINE_cat_comp_to_str_p, 1, "QUILLSTAR "},
      {META_ROUTINE_cat_corr_to_str_p, 0, ""},
      {META_ROUTINE_n_cat_to_str_itc, 2, "Data Structure"},
      {META_ROUTINE_n_cat_corr_to_str_itc, 1, "Common Item"},
      {META_ROUTINE_n_cat_to_ss_don, 2, "Substructure Name"},
      {META_ROUTINE_n_cat_corr_to_ss_don, 1, "Data Element Name"},
      {META_ROUTINE_type_ea, 71500, "E"},
      {META_ROUTINE_type_ea, 70200, "R"},
      {META_ROUTINE_type_ent_ass, 71500, "Entity"},
      {META_ROUTINE_type_ent_ass, 70200, "Relationship"},
      {META_ROUTINE_cc_no_comp_to_str, 71500, "entity"},
      {META_ROUTINE_cc_no_comp_to_str, 12345, ""},  // no class has that code
  };
  for (const Case& c : cases) {
    // The buffer starts as "?" so that a routine that writes nothing fails the rows that expect an
    // empty text.
    char text[ECRAN_TEXT_BUFFER] = "?";
    run([&] { reinterpret_cast<ValToText>(ecran_routine(c.routine))(text, sizeof text, &c.value); });
    EXPECT_STREQ(text, c.text) << c.routine << " of " << c.value;
  }
  ErrCode code = 0;
  run([&] {
    char text[ECRAN_TEXT_BUFFER];
    // The table above covers kinds 0 and 1; 2 is the first one past them. The routine raises an
    // error for it, which err_catch turns into a code inside the run, so that it can be compared
    // outside.
    uint16_t third = 2;
    code = err_catch([&] {
      reinterpret_cast<ValToText>(ecran_routine(META_ROUTINE_categ_struc_to_str))(text, sizeof text, &third);
    });
  });
  EXPECT_EQ(code, 1282) << "a kind the list does not name";
}

// ---------------------------------------------------------------- Words

constexpr uint16_t kWordName = 3, kWordsOk = 1, kModify = 8, kDelete = 9, kWordList = 10;

// The three attempts go from allowed to refused: a change of letter case, a deletion, then a real
// rename through OK. Each refusal must give exactly one alert and leave the word as it was.
TEST_F(Pages, AWordTheExpertUsesKeepsItsNameButForCaseAndStays) {
  BdObjectKey model = make("repres_quills");
  BdObjectKey used = named("mot", "order");
  // This flag marks the word as used by the expert, the condition named by both refusal messages
  // below.
  write_number(used, "mot", "utilise", 1);
  write_link(used, "mot", "le_repres_quills", model);
  MmHandle h = open("e51mots", "t51repres_quills", model);
  pl::HWND w = window_of(h, 0);
  ASSERT_EQ(rows_of(w, kWordList).size(), 1u);
  select(w, kWordList, {0});
  ASSERT_EQ(text_of(w, kWordName), "order");

  type(w, kWordName, "ORDER");
  click(w, kModify);
  EXPECT_TRUE(answer_alerts(w, pl::VK_RETURN).empty()) << "another letter case is no rename";
  EXPECT_EQ(read_text(used, "mot", "nom"), "ORDER");

  // The row is selected again after the modification, so that Delete has a word to act on.
  select(w, kWordList, {0});
  click(w, kDelete);
  std::vector<std::string> told = answer_alerts(w, pl::VK_RETURN);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "This word is used by expert, so it can't be deleted.");
  EXPECT_TRUE(live(used));

  // "command" differs from "ORDER" by more than case, so this is a true rename. It goes through
  // OK, not Modify, to show that closing the page does not get round the refusal.
  type(w, kWordName, "command");
  click(w, kWordsOk);
  told = answer_alerts(w, pl::VK_RETURN);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "This word is used by expert, so its name can't be modified.");
  EXPECT_EQ(read_text(used, "mot", "nom"), "ORDER");
  EXPECT_EQ(window_of(h, 0), w) << "the page stays open";
}

// ---------------------------------------------------------------- adding to a list

// An occurrence added on a page that lists the occurrences of its owner is
// linked to that owner: it is a row of the list once added, and not an
// occurrence that no screen shows.
TEST_F(Pages, AnOccurrenceAddedUnderAListBecomesOneOfItsRows) {
  // The owners are seeded with what places them: the word in a model, the domain, component and
  // structure in a project. The cases then open each owner's list page by index.
  BdObjectKey project = named("projet", "Quill");
  BdObjectKey model = make("repres_quills");
  BdObjectKey word = named("mot", "order");
  write_link(word, "mot", "le_repres_quills", model);
  BdObjectKey domain = named("domaine", "Amount");
  write_link(domain, "domaine", "le_projet", project);
  BdObjectKey component = named("composante", "Invoice");
  write_link(component, "composante", "le_projet", project);
  BdObjectKey structure = named("structure", "Address");
  write_link(structure, "structure", "le_projet", project);
  // Here owner points to a key declared above, page is the index of the page that holds the list,
  // and name, add and list are control ids on that page. The component appears twice because two
  // of its pages have such a list.
  struct Case {
    const char *screen, *owner_block;
    const BdObjectKey* owner;
    uint16_t page, name, add, list;
  } cases[] = {
      {"e51mots", "t51repres_quills", &model, 0, 3, 7, 10},
      {"e50abreviations", "t50repres_quills", &model, 0, 3, 7, 10},
      {"e52mot", "t52mot", &word, 0, 3, 7, 10},
      {"e6domaine", "t6domaine", &domain, 1, 5, 7, 10},
      {"evkp_composante", "tvkpco_composante", &component, 2, 11, 7, 10},
      {"evkp_composante", "tvkpco_composante", &component, 3, 11, 7, 10},
      {"evkp_structure", "tvkpst_structure", &structure, 2, 11, 7, 10},
  };
  for (const Case& c : cases) {
    MmHandle h = open(c.screen, c.owner_block, *c.owner, c.page);
    pl::HWND w = window_of(h, c.page);
    ASSERT_NE(w, 0) << c.screen;
    // The count is taken before the add because a list need not start empty: the model already
    // shows "order" on e51mots, so that list goes from one row to two.
    size_t before = rows_of(w, c.list).size();
    type(w, c.name, "added");
    click(w, c.add);
    EXPECT_TRUE(answer_alerts(w, pl::VK_RETURN).empty()) << c.screen;
    EXPECT_EQ(rows_of(w, c.list).size(), before + 1) << c.screen;
    run([&] { win_close(w); });
  }
}

// ---------------------------------------------------------------- computed and stamp fields

// A field the user cannot change (a count, a date stamp, a value reached
// through a link) is greyed; the fields beside it take typing.
TEST_F(Pages, ComputedAndStampFieldsAreGreyed) {
  // For each screen, greyed and typed hold the control ids expected disabled and enabled on page
  // 0. Checking both sides catches a page that greys everything as well as one that greys nothing.
  struct Case {
    const char *screen, *block, *cls;
    std::vector<uint16_t> greyed, typed;
  } cases[] = {
      {"e47entite", "t47ent_ass", "ent_ass", {14, 15, 18, 19}, {11, 12, 13}},
      {"e21type_de_base", "t21type_base", "type_base", {16, 17}, {11, 12, 13, 14}},
      {"e45attribut", "t45attribut", "attribut", {17, 24, 25}, {14, 15, 16, 18, 19}},
      {"evkp_item_commun", "tvkpit_item_commun", "item_commun", {15, 16, 19, 20}, {11, 12, 13, 14, 17, 18}},
  };
  for (const Case& c : cases) {
    BdObjectKey o = named(c.cls, "Amount");
    MmHandle h = open(c.screen, c.block, o);
    pl::HWND w = window_of(h, 0);
    for (uint16_t id : c.greyed) EXPECT_FALSE(enabled(w, id)) << c.screen << " " << id;
    for (uint16_t id : c.typed) EXPECT_TRUE(enabled(w, id)) << c.screen << " " << id;
    run([&] { win_close(w); });
  }
}

// A stamp shows on the page even when it is of the very second the page
// opens: the open reads the blank date field as "now", and the loaded stamp
// equal to it must still reach the control.
TEST_F(Pages, AStampOfTheOpeningSecondIsShown) {
  // The clock is set to 09:00:00 on 1 March 2024 before any page opens, and "now" below packs that
  // same instant, so a stamp of "now" equals what a blank date field reads at the opening.
  MovedClock clock(DateTime{2024, 3, 1, 9, 0, 0, 0});
  DatePacked now = 0;
  date_pack(now, DateTime{2024, 3, 1, 9, 0, 0, 0});
  DatePacked earlier = 0;
  // A stamp from the year before serves as contrast: paired with "now" it shows that each of the
  // two fields gets its own value.
  date_pack(earlier, DateTime{2023, 7, 14, 8, 30, 0, 0});
  struct Case {
    const char *screen, *block, *cls;
    uint16_t created, modified;
    DatePacked created_at, modified_at;
  } cases[] = {
      {"e47entite", "t47ent_ass", "ent_ass", 18, 19, now, now},
      {"e47entite", "t47ent_ass", "ent_ass", 18, 19, earlier, now},
      {"e45attribut", "t45attribut", "attribut", 24, 25, now, now},
      {"e45attribut", "t45attribut", "attribut", 24, 25, earlier, earlier},
  };
  for (const Case& c : cases) {
    BdObjectKey o = named(c.cls, "Amount");
    // The stamps are written by hand after the occurrence is created, so that the values to show
    // are known exactly.
    write_number(o, c.cls, "date_creation", c.created_at);
    write_number(o, c.cls, "date_modif", c.modified_at);
    MmHandle h = open(c.screen, c.block, o);
    pl::HWND w = window_of(h, 0);
    for (auto [id, at] : {std::pair{c.created, c.created_at}, std::pair{c.modified, c.modified_at}}) {
      char expected[64] = "";
      pkdate_to_str(expected, sizeof expected, &at);
      // Without this an empty expected text would match an empty control, the very failure the
      // test looks for.
      EXPECT_NE(expected[0], 0);
      EXPECT_EQ(text_of(w, id), expected) << c.screen << " " << id;
    }
    run([&] { win_close(w); });
  }
}

// ---------------------------------------------------------------- titles and Go To

// A page titled with its concept and, in parentheses, a model it is not
// opened on shows the concept alone.
TEST_F(Pages, AnEmptyPartInParenthesesLeavesTheTitle) {
  // The domain is linked to no model, so the part in parentheses has nothing to show; the title
  // must then be "Identifier" with no empty "()" after it.
  BdObjectKey domain = named("domaine", "Identifier");
  MmHandle h = open("e6domaine", "t6domaine", domain, 2);
  EXPECT_EQ(text_of(window_of(h, 2), 50), "Identifier");
}

// The Go To popup of a screen lists its pages in their order.
TEST_F(Pages, GoToListsThePagesInTheirOrder) {
  struct Case {
    const char *screen, *block, *cls;
    uint16_t popup;
  } cases[] = {
      {"e6domaine", "t6domaine", "domaine", 3},
      {"e21type_de_base", "t21type_base", "type_base", 3},
      {"e43contrainte_d_inte", "t43contrainte_int", "contrainte_int", 3},
  };
  for (const Case& c : cases) {
    BdObjectKey o = named(c.cls, "Amount");
    MmHandle h = open(c.screen, c.block, o);
    pl::HWND w = window_of(h, 0);
    std::vector<int> numbers;
    run([&] {
      // The popup message is sent by hand, as when the user opens the menu, so that the page can
      // prepare the items before they are read.
      WinEvent e{};
      e.code = FM_INITPOPUP;
      e.initpopup = {c.popup, 0};
      win_send(w, &e);
      pl::HMENU menu = 0;
      ctl_popup_get_menu(w, c.popup, &menu);
      for (uint16_t i = 0; i < menu_get_count(menu); ++i) {
        char text[128] = "";
        menu_get_item_text(menu, menu_get_item_id(menu, i), text, sizeof text);
        // Item texts are expected to begin with their page number, which atoi reads; a text
        // without one counts as 0 and would break the order if it came after a numbered item.
        numbers.push_back(std::atoi(text));
      }
    });
    // An empty list counts as sorted, so the next check means something only if items were found.
    ASSERT_FALSE(numbers.empty()) << c.screen;
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << c.screen;
    run([&] { win_close(w); });
  }
}

// ---------------------------------------------------------------- Arc

// The arc's connectivity buttons hold the values the diagram and the Expert
// write: a maximum of "N" opens with "many" chosen, and each button stores
// its own value.
TEST_F(Pages, TheArcsConnectivityButtonsHoldTheExpertsValues) {
  constexpr uint16_t kMin0 = 14, kMin1 = 15, kMaxOne = 16, kMaxMany = 17, kArcOk = 1;
  // Each case gives the stored pair, the buttons it must show chosen, the buttons then clicked and
  // the pair stored by OK. The first opens "0","N" on 14 and 17, clicks 15 and 16 and stores
  // "1","1"; the second goes the other way, so each of the four buttons is both read and written.
  struct Case {
    const char *min, *max;
    uint16_t shown_min, shown_max, click_min, click_max;
    const char *stored_min, *stored_max;
  } cases[] = {
      {"0", "N", kMin0, kMaxMany, kMin1, kMaxOne, "1", "1"},
      {"1", "1", kMin1, kMaxOne, kMin0, kMaxMany, "0", "N"},
  };
  for (const Case& c : cases) {
    BdObjectKey arc = named("arc", "places");
    write_text(arc, "arc", "conn_min", c.min);
    write_text(arc, "arc", "conn_max", c.max);
    MmHandle h = open("e41arc", "t41arc", arc);
    pl::HWND w = window_of(h, 0);
    EXPECT_EQ(checked(w, c.shown_min), 1) << c.min << "," << c.max;
    EXPECT_EQ(checked(w, c.shown_max), 1) << c.min << "," << c.max;
    click(w, c.click_min);
    click(w, c.click_max);
    click(w, kArcOk);
    EXPECT_TRUE(answer_alerts(w, pl::VK_RETURN).empty());
    EXPECT_EQ(read_text(arc, "arc", "conn_min"), c.stored_min);
    EXPECT_EQ(read_text(arc, "arc", "conn_max"), c.stored_max);
  }
}

// ---------------------------------------------------------------- Attribute Description

constexpr uint16_t kPrimary = 11, kAlternate1 = 12, kAlternate2 = 13, kMeaningful = 20, kNullPossible = 21,
                   kSeveral = 22;

// Three states in turn: as loaded, with the primary box ticked, and with it cleared again. The
// page is never confirmed with OK, so the stored values stay 1 for null_poss and 0 for repetitive
// throughout.
TEST_F(Pages, TheIdentifierBoxesGovernNullAndSeveralValues) {
  BdObjectKey entity = make("ent_ass");  // the part common to entities and relationships
  // 71500 is the entity's code, as in the value texts above, and 70200 the relationship's. An
  // attribute may identify only under the first.
  write_number(entity, "ent_ass", "type_role", 71500);
  BdObjectKey a = named("attribut", "amount");
  write_link(a, "attribut", "le_ent_ass", entity);
  write_number(a, "attribut", "null_poss", 1);
  write_number(a, "attribut", "repetitive", 0);
  MmHandle h = open("t_attribute", "tq_attr", a);
  pl::HWND w = window_of(h, 0);
  EXPECT_EQ(checked(w, kNullPossible), 1);
  EXPECT_TRUE(enabled(w, kNullPossible));
  EXPECT_TRUE(enabled(w, kPrimary)) << "an entity's attribute may identify";

  click(w, kPrimary);
  for (uint16_t id : {kNullPossible, kSeveral}) {
    EXPECT_EQ(checked(w, id), 0) << id;
    EXPECT_FALSE(enabled(w, id)) << id;
  }
  const EcranBlock* b = block("t_attribute", "tq_attr");
  // The control could look cleared while the screen still held the old value, so the field's own
  // state is read as well.
  const EcranFieldState* null_field =
      ecran_field_state(instance(h), ecran_find_field(b, ECRAN_FT_CHECK, attr("attribut", "null_poss")));
  uint16_t value = 1;
  std::memcpy(&value, null_field->current.payload(), sizeof value);
  EXPECT_EQ(value, 0) << "the screen took the cleared box as the field's value";

  // The second click unticks the primary box. Null possible must return to its stored 1 and not
  // stay at the 0 the first click forced.
  click(w, kPrimary);
  EXPECT_EQ(checked(w, kNullPossible), 1) << "the stored values come back";
  EXPECT_EQ(checked(w, kSeveral), 0);
  EXPECT_TRUE(enabled(w, kNullPossible));
  EXPECT_TRUE(enabled(w, kSeveral));
}

// Both causes are set on one attribute: its owner is a relationship, and it already carries an
// alternate identifier mark. The boxes must be disabled from the opening, before any click.
TEST_F(Pages, ARelationshipsOrAnIdentifyingAttributeOpensWithItsBoxesDisabled) {
  BdObjectKey relationship = make("ent_ass");
  write_number(relationship, "ent_ass", "type_role", 70200);
  BdObjectKey a = named("attribut", "date");
  write_link(a, "attribut", "le_ent_ass", relationship);
  write_number(a, "attribut", "code_alter1", 1);
  MmHandle h = open("t_attribute", "tq_attr", a);
  pl::HWND w = window_of(h, 0);
  for (uint16_t id : {kMeaningful, kPrimary, kAlternate1, kAlternate2, kNullPossible, kSeveral})
    EXPECT_FALSE(enabled(w, id)) << id;
}

// ---------------------------------------------------------------- mandatory values

// A field whose attribute refuses a null value holds the add back until it
// has one.
TEST_F(Pages, AddWaitsForTheMandatoryName) {
  BdObjectKey model = make("repres_quills");
  MmHandle h = open("e51mots", "t51repres_quills", model);
  pl::HWND w = window_of(h, 0);
  constexpr uint16_t kAdd = 7;
  EXPECT_FALSE(enabled(w, kAdd)) << "the word has no name yet";
  type(w, kWordName, "order");
  EXPECT_TRUE(enabled(w, kAdd));
  // Emptying the edit must count as no value again, so the button has to follow each change of the
  // text and not just the first.
  type(w, kWordName, "");
  EXPECT_FALSE(enabled(w, kAdd));
}

// ---------------------------------------------------------------- Attributes

// Marking a relationship's attribute as an identifier is refused before
// anything is stored; an entity's attribute takes the mark.
TEST_F(Pages, ARelationshipsAttributeIsNeverMadeAnIdentifier) {
  // Two attributes in one model, one under a relationship and one under an entity, are marked in
  // turn on the same page. The relationship's is tried through Modify and through OK, as either
  // button could store the mark.
  constexpr uint16_t kOk = 1, kPrimaryBox = 6, kModifyButton = 15, kList = 17;
  BdObjectKey model = make("repres_quills");
  BdObjectKey relationship = make("ent_ass"), entity = make("ent_ass");
  write_number(relationship, "ent_ass", "type_role", 70200);
  write_number(entity, "ent_ass", "type_role", 71500);
  BdObjectKey date = named("attribut", "date"), number = named("attribut", "number");
  write_link(date, "attribut", "le_ent_ass", relationship);
  write_link(number, "attribut", "le_ent_ass", entity);
  for (const BdObjectKey* a : {&date, &number}) {
    write_link(*a, "attribut", "le_repres_quills", model);
    // Both start unmarked, so a mark found later can only come from the page.
    write_number(*a, "attribut", "code_ident", 0);
  }
  MmHandle h = open("e44attributs", "t44repres_quills", model);
  pl::HWND w = window_of(h, 0);
  std::vector<MmHandle> rows = rows_of(w, kList);
  ASSERT_EQ(rows.size(), 2u);
  // The order of the list is not assumed: with exactly two rows, a key that is not in row 0 is in
  // row 1.
  auto row_of = [&](const BdObjectKey& k) { return static_cast<int32_t>(rows[0] == bd_key_handle(&k) ? 0 : 1); };
  // Reads the mark from the database and not from the page. A null value counts as no mark, since
  // there is then no payload to copy.
  auto identifies = [&](const BdObjectKey& k) {
    BdValueRoom v{};
    run([&] { bd_op(bd_consulter, &k, attr("attribut", "code_ident"), static_cast<BdValue*>(&v)); });
    uint16_t flag = 0;
    if (!v.null) std::memcpy(&flag, v.payload(), sizeof flag);
    return flag != 0;
  };
  struct Case {
    const BdObjectKey* attribute;
    uint16_t button;
    bool refused;
  } cases[] = {{&date, kModifyButton, true}, {&date, kOk, true}, {&number, kModifyButton, false}};
  for (const Case& c : cases) {
    select(w, kList, std::vector<int32_t>{row_of(*c.attribute)});
    // A click toggles the box, so it is clicked only when clear; if it were still ticked after a
    // refusal, another click would remove the mark the case needs.
    if (!checked(w, kPrimaryBox)) click(w, kPrimaryBox);
    click(w, c.button);
    std::vector<std::string> told = answer_alerts(w, pl::VK_RETURN);
    if (c.refused) {
      ASSERT_EQ(told.size(), 1u) << c.button;
      EXPECT_EQ(told[0], "A relationship attribute cannot be identifier.");
      EXPECT_EQ(window_of(h, 0), w) << "the page stays open";
    } else {
      EXPECT_TRUE(told.empty());
    }
    EXPECT_EQ(identifies(*c.attribute), !c.refused) << c.button;
  }
}

// ---------------------------------------------------------------- Model Description

TEST_F(Pages, TheModelsEntityCountFollowsItsEntities) {
  // Three entities belong to the model and one to another model, so the first count of 3 already
  // shows that the link is followed and not the whole class counted.
  BdObjectKey model = make("repres_quills"), other = make("repres_quills");
  std::vector<BdObjectKey> entities;
  for (int i = 0; i < 3; ++i) {
    entities.push_back(make("entite"));
    write_link(entities.back(), "entite", "le_repres_quills", model);
  }
  BdObjectKey elsewhere = make("entite");
  write_link(elsewhere, "entite", "le_repres_quills", other);
  MmHandle h = open("t_model", "t53repres_quills", model);
  pl::HWND w = window_of(h, 0);
  uint32_t rows = 0;
  run([&] { dlg_list_get_count(w, 29, &rows); });
  EXPECT_EQ(rows, 6u);
  EXPECT_EQ(ecran_concept_count(w, 0), 3u) << "row 0: the entities";
  // The deletion is committed while the page is open; the count must drop from 3 to 2 without
  // reopening it.
  run([&] {
    bd_trans_begin();
    bd_op(bd_detruire, &entities[0]);
    bd_trans_end();
  });
  EXPECT_EQ(ecran_concept_count(w, 0), 2u);
  // One transaction deletes the other model's entity and creates one linked to no model. A count
  // kept by adding and subtracting without looking at the owner could hide such a pair, so the
  // entity of the model itself was deleted separately above.
  run([&] {
    bd_trans_begin();
    bd_op(bd_detruire, &elsewhere);
    BdObjectKey loose{};
    bd_service<BD_SVC_CREATE>(&loose, cls("entite"));
    bd_trans_end();
  });
  EXPECT_EQ(ecran_concept_count(w, 0), 2u) << "another model's entity and one of none change nothing";
}

// The project's page counts nine concepts; row 0 is the common items.
TEST_F(Pages, TheProjectsCommonItemCountFollowsItsItems) {
  BdObjectKey project = named("projet", "Sales"), other = named("projet", "Stock");
  std::vector<BdObjectKey> items;
  for (const char* n : {"Amount", "Date"}) {
    items.push_back(named("item_commun", n));
    write_link(items.back(), "item_commun", "le_projet", project);
  }
  MmHandle h = open("t_project", "tq_projet", project);
  pl::HWND w = window_of(h, 0);
  uint32_t rows = 0;
  run([&] { dlg_list_get_count(w, 10, &rows); });
  EXPECT_EQ(rows, 9u);
  EXPECT_EQ(ecran_concept_count(w, 0), 2u);
  // Deleting one of the two items takes the count from 2 to 1 while the page stays open.
  run([&] {
    bd_trans_begin();
    bd_op(bd_detruire, &items[0]);
    bd_trans_end();
  });
  EXPECT_EQ(ecran_concept_count(w, 0), 1u);
  // This item is created and then linked with the page already open, so counting it by class alone
  // would bring the count back to 2.
  BdObjectKey elsewhere = named("item_commun", "Price");
  write_link(elsewhere, "item_commun", "le_projet", other);
  EXPECT_EQ(ecran_concept_count(w, 0), 1u) << "another project's item";
}

// ---------------------------------------------------------------- the model's behaviour

// A double click on a model opens its description, the comment tool its
// comment page (DIALOG 6002); other messages are not the behaviour's.
class ModelBehaviour : public Pages {
 protected:
  // The base SetUp runs first, as making the model needs the database it prepares. The name
  // "Sales" sits on the linked representation, not on the model itself.
  void SetUp() override {
    Pages::SetUp();
    model_ = make("repres_quills");
    write_link(model_, "repres_quills", "le_represent", named("represent", "Sales"));
  }
  // Calls the behaviour directly with a message whose first word is the code and whose other words
  // are zero. The answer starts at -1, so the 0 and 1 the tests expect must come from the routine.
  int16_t send(uint16_t code) {
    uint16_t message[20] = {code, 0};
    int16_t answer = -1;
    run([&] {
      answer = reinterpret_cast<EcranBehaviour>(ecran_routine(META_ROUTINE_obj_repres_quills))(&model_, message);
    });
    return answer;
  }
  BdObjectKey model_{};
};

TEST_F(ModelBehaviour, ADoubleClickOpensTheDescription) {
  // Code 2 stands for a message the behaviour leaves alone: it answers 0 and opens no screen. Code
  // 13, the double click, answers 1 and opens page 0 alone.
  EXPECT_EQ(send(2), 0);
  EXPECT_EQ(ecran_instance_count(), 0u);
  EXPECT_EQ(send(13), 1);
  ASSERT_EQ(ecran_instance_count(), 1u);
  MmHandle h = ecran_instance_at(0);
  ASSERT_NE(window_of(h, 0), 0);
  EXPECT_EQ(text_of(window_of(h, 0), 3), "Sales") << "the model's representation is shown";
  EXPECT_EQ(window_of(h, 1), 0);
}

TEST_F(ModelBehaviour, TheCommentToolOpensTheCommentPage) {
  // Code 10 answers 1 as well, but opens page 1 of the screen and leaves page 0, the description,
  // without a window.
  EXPECT_EQ(send(10), 1);
  ASSERT_EQ(ecran_instance_count(), 1u);
  MmHandle h = ecran_instance_at(0);
  EXPECT_NE(window_of(h, 1), 0) << "its comment page";
  EXPECT_EQ(window_of(h, 0), 0);
}

}  // namespace
}  // namespace screens_test
