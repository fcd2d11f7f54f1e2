// Every field type shows what the database holds and gives back what the
// user does: edit texts, check boxes, radio groups, long texts, templates,
// title parts, nested blocks, linked occurrences and popup choices. A radio
// group or a popup choice whose stored value is none of its choices opens
// anyway, shows no choice, keeps the value and takes the user's next choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ctl.h"
#include "platform/msg.h"
#include "platform/dlg.h"
#include "platform/win.h"
#include "schema/meta_codes.h"
#include "screens/ecran_api.h"
#include "tests/screens/screens_fixture.h"
#include "windowing/ctl.h"
#include "windowing/dlg.h"
#include "windowing/menu.h"

namespace screens_test {
namespace {

class Fields : public ScreenDesktop {
 protected:
  // A click on a button, whatever window lies over it.
  void click(pl::HWND w, uint16_t id) {
    run([&] { pl::SendMessage(pl::GetDlgItem(w, id), pl::BM_CLICK, 0, 0); });
    driver->settle();
  }
  uint16_t checked(pl::HWND w, uint16_t id) {
    uint16_t state = 0;
    run([&] { dlg_get_check(w, id, &state); });
    return state;
  }
  // The field of a block bound to an attribute.
  EcranFieldState* state_of(MmHandle h, const char* screen_name, const char* block_name,
                            const char* attribute) {
    EcranList<EcranField> fields = block(screen_name, block_name)->fields();
    for (uint16_t i = 0; i < fields.size(); ++i)
      if (fields[i]->attribute() && std::strcmp(fields[i]->attribute()->name(), attribute) == 0)
        return ecran_field_state(instance(h), fields[i]);
    ADD_FAILURE() << attribute;
    return nullptr;
  }
  // A field's current value as text: "<null>", a text, or a number.
  std::string current(const EcranFieldState* fs) {
    if (fs->current.null) return "<null>";
    if (fs->type->by_reference())
      return static_cast<const char*>(mm_deref(bd_key_handle(&fs->current), 0));
    uint16_t n = 0;
    std::memcpy(&n, fs->current.payload(), sizeof n);
    return std::to_string(n);
  }
};

// What a page shows for the values the database holds, one field type a line.
TEST_F(Fields, EachTypeShowsTheStoredValue) {
  BdObjectKey owner = named("ent_ass", "Invoice");
  BdObjectKey a = named("attribut", "amount");
  write_link(a, "attribut", "le_ent_ass", owner);
  write_number(a, "attribut", "null_poss", 1);
  write_text(a, "attribut", "notice", "Paid in full.");
  BdObjectKey arc = make("arc");
  write_text(arc, "arc", "conn_min", "1");
  write_text(arc, "arc", "conn_max", "N");
  MmHandle ha = open("e45attribut", "t45attribut", a);
  MmHandle hn = open("e45attribut", "t45attribut", a, 1);
  MmHandle hr = open("e41arc", "t41arc", arc);
  ASSERT_EQ(hn, ha);
  struct Case {
    const char* what;
    MmHandle h;
    uint16_t page, id;
    std::string text;  // or, for check marks, "checked" / "unchecked"
  } cases[] = {
      {"edit text", ha, 0, 14, "amount"},
      {"edit text through a path", ha, 0, 17, "Invoice"},
      {"check box of a set flag", ha, 0, 21, "checked"},
      {"check box of a null flag", ha, 0, 11, "unchecked"},
      {"long text", ha, 1, 51, "Paid in full."},
      {"template text filled by a title part", ha, 1, 50, "amount"},
      {"radio group: the button of the stored text", hr, 0, 15, "checked"},
      {"radio group: the other button", hr, 0, 14, "unchecked"},
      {"radio group of the second value list", hr, 0, 17, "checked"},
  };
  for (const Case& c : cases) {
    pl::HWND w = window_of(c.h, c.page);
    ASSERT_NE(w, 0) << c.what;
    if (c.text == "checked" || c.text == "unchecked")
      EXPECT_EQ(checked(w, c.id), c.text == "checked" ? 1 : 0) << c.what;
    else
      EXPECT_EQ(text_of(w, c.id), c.text) << c.what;
  }
  EXPECT_EQ(caption_of(window_of(ha, 1)), "Comment (2/3)");
  picture("e41arc");
}

// What a click gives back as the field's value, and the changed mask it sets.
TEST_F(Fields, EachClickBecomesTheFieldsValue) {
  BdObjectKey a = named("attribut", "amount");
  write_number(a, "attribut", "null_poss", 1);
  BdObjectKey arc = make("arc");
  write_text(arc, "arc", "conn_min", "1");
  MmHandle ha = open("e45attribut", "t45attribut", a);
  MmHandle hr = open("e41arc", "t41arc", arc);
  struct Case {
    const char* what;
    MmHandle h;
    const char *screen_name, *block_name, *attribute;
    uint16_t id;
    const char *before, *after;
  } cases[] = {
      // The set box first: checking an identifier box then clears and greys
      // "Null Value Possible" (an identifier is never null).
      {"a set check box clicked stores 0", ha, "e45attribut", "t45attribut", "null_poss", 21, "1", "0"},
      {"a null check box stores 0 before any click, then 1", ha, "e45attribut", "t45attribut",
       "code_ident", 11, "0", "1"},
      {"a radio button stores its text", hr, "e41arc", "t41arc", "conn_min", 14, "1", "0"},
  };
  for (const Case& c : cases) {
    EcranFieldState* fs = state_of(c.h, c.screen_name, c.block_name, c.attribute);
    EXPECT_EQ(current(fs), c.before) << c.what;
    click(window_of(c.h, 0), c.id);
    EXPECT_EQ(current(fs), c.after) << c.what;
    EXPECT_EQ(fs->masks >> 4, ECRAN_MASK_MODIFY) << c.what << ": changed for modify-one";
  }
  EXPECT_EQ(checked(window_of(hr, 0), 15), 0) << "the group's other button is cleared";
}

TEST_F(Fields, ARadioGroupWithAnUnknownValueOpensWithNoButtonAndKeepsIt) {
  BdObjectKey arc = make("arc");
  write_text(arc, "arc", "conn_min", "5");
  MmHandle h = open("e41arc", "t41arc", arc);
  pl::HWND w = window_of(h, 0);
  ASSERT_NE(w, 0) << "the screen opens";
  EXPECT_EQ(checked(w, 14) + checked(w, 15), 0) << "no button shows a choice";
  EcranFieldState* fs = state_of(h, "e41arc", "t41arc", "conn_min");
  EXPECT_EQ(current(fs), "5") << "the stored value stays until the user chooses";
  EXPECT_EQ(fs->masks >> 4, 0) << "opening changes nothing";
  click(w, 15);
  EXPECT_EQ(current(fs), "1");
  EXPECT_EQ(checked(w, 15), 1);
}

TEST_F(Fields, ALongTextReportsAChangeOnceEditedAndABlankTextStoresNull) {
  BdObjectKey a = named("attribut", "amount");
  write_text(a, "attribut", "notice", "Old.");
  MmHandle h = open("e45attribut", "t45attribut", a, 1);
  pl::HWND w = window_of(h, 1);
  EcranFieldState* fs = state_of(h, "e45attribut", "t45attribut", "notice");
  EXPECT_EQ(fs->masks >> 4, 0);
  run([&] { pl::SetWindowText(pl::GetDlgItem(w, 51), "   "); });
  EXPECT_EQ(fs->masks >> 4, ECRAN_MASK_MODIFY) << "edited";
  // The prepare phase of a store takes the control's text; a blank one is none.
  run([&] {
    auto* inst = mm_locked_as<EcranInstance>(mm_lock(h, 0));
    inst->current_page = inst->screen->pages()[1];
    inst->current_window = w;
    const EcranFieldType* t = ecran_field_type(ECRAN_FT_LONG_TEXT);
    EXPECT_EQ(t->modify(inst, fs->field, fs, ECRAN_MODE_MODIFY) & ECRAN_MASK_MODIFY, ECRAN_MASK_MODIFY);
    EXPECT_EQ(inst->changes, 1);
    uint32_t handle = 0;
    std::memcpy(&handle, static_cast<uint8_t*>(ecran_value_area(inst, fs->field)) + sizeof(void*),
                sizeof handle);
    EXPECT_EQ(handle, 0u) << "a blank text is stored as null";
    mm_unlock(h, 0);
  });
}

TEST_F(Fields, ANestedBlockShowsTheLinkedOccurrenceAndALinkedOccurrenceItsParent) {
  BdObjectKey project = named("projet", "Sales");
  BdObjectKey domain = named("domaine", "Money");
  BdObjectKey item = named("item_commun", "Amount");
  write_link(item, "item_commun", "le_domaine", domain);
  write_link(item, "item_commun", "le_projet", project);
  MmHandle h = open("evkp_item_commun", "tvkpit_item_commun", item);
  EcranInstance* inst = instance(h);
  const EcranBlockState* nested = ecran_block_state(inst, block("evkp_item_commun", "tvkpit_domaine"));
  ASSERT_EQ(nested->count, 1u) << "the nested block shows the item's domain";
  EXPECT_EQ(bd_key_handle(&nested->shown), bd_key_handle(&domain));
  EXPECT_EQ(text_of(window_of(h, 0), 14), "Money");
  EcranList<EcranField> fields = block("evkp_item_commun", "tvkpit_projet")->fields();
  ASSERT_EQ(fields.size(), 1);
  EcranFieldState* parent = ecran_field_state(inst, fields[0]);
  ASSERT_FALSE(parent->current.null) << "read when its source block is read";
  EXPECT_EQ(bd_key_handle(&parent->current), bd_key_handle(&project));
  EXPECT_EQ(parent->masks >> 4, 0);
}

// ---------------------------------------------------------------- popup choices

// The model's unit of measure is a popup choice among its coded values
// (centimetres 1, inches 2), control 19 of the model's description page.
constexpr uint16_t kUnitPopup = 19;

class Choices : public Fields {
 protected:
  EcranField* unit_field() {
    return ecran_find_field(block("e53modele", "t53repres_quills"), ECRAN_FT_CHOICE,
                            schema_test::attr("repres_quills", "unite_mesure"));
  }
  MmHandle open_model(uint16_t units, bool stored) {
    BdObjectKey represent = named("represent", "Billing");
    BdObjectKey model = make("repres_quills");
    if (stored) write_number(model, "repres_quills", "unite_mesure", units);
    MmHandle h = 0;
    EcranScreen* s = screen("e53modele");
    run([&] {
      ecran_open(&h, frame, s, nullptr, EcranRun{block("e53modele", "t53represent"), 1, &represent},
                 EcranRun{block("e53modele", "t53repres_quills"), 1, &model});
    });
    return h;
  }
  void choose(pl::HWND w, uint16_t item) {
    run([&] {
      WinEvent e{};
      e.code = FM_POPUP;
      e.popup = {kUnitPopup, item, 0};
      win_send(w, &e);
    });
  }
  std::string mark(pl::HWND w) {  // the checked item's text, "" for none
    pl::HMENU menu = 0;
    std::string out;
    run([&] {
      ctl_popup_get_menu(w, kUnitPopup, &menu);
      for (uint16_t id = 1; id <= 3; ++id) {
        if (!(menu_get_item_state(menu, id) & MENU_STATE_CHECKED)) continue;
        char text[64];
        menu_get_item_text(menu, id, text, sizeof text);
        out = text;
      }
    });
    return out;
  }
};

TEST_F(Choices, APopupChoiceShowsItsCodedValueAndStoresTheChosenOne) {
  struct Case {
    const char* what;
    bool stored;
    uint16_t units;
    const char *caption, *mark, *value;
  } cases[] = {
      {"a stored coded value", true, 2, "inches", "inches", "2"},
      {"a null value on an attribute that allows it", false, 0, "None", "None", "<null>"},
      {"a value that is no coded value opens with no choice", true, 7, " ", "", "7"},
  };
  for (const Case& c : cases) {
    MmHandle h = open_model(c.units, c.stored);
    pl::HWND w = window_of(h, 0);
    ASSERT_NE(w, 0) << c.what;
    EXPECT_EQ(text_of(w, kUnitPopup), c.caption) << c.what;
    EXPECT_EQ(mark(w), c.mark) << c.what;
    EcranFieldState* fs = ecran_field_state(instance(h), unit_field());
    EXPECT_EQ(current(fs), c.value) << c.what;
    EXPECT_EQ(fs->masks >> 4, 0) << c.what << ": opening changes nothing";
    choose(w, 1);
    EXPECT_EQ(current(fs), "1") << c.what;
    EXPECT_EQ(text_of(w, kUnitPopup), "centimeters") << c.what;
    EXPECT_EQ(mark(w), "centimeters") << c.what;
    choose(w, 3);
    EXPECT_EQ(current(fs), "<null>") << c.what << ": None";
    run([&] { win_close(w); });
  }
}

TEST_F(Choices, ACodedValueIsFoundByItsText) {
  run([&] {
    EcranChoice c{};
    ecran_find_choice(&c, unit_field()->param(), "2");
    EXPECT_EQ(c.index, 1);
    EXPECT_EQ(c.value, schema_test::attr("repres_quills", "unite_mesure")->enum_values()[1]);
    EXPECT_EQ(err_catch([&] { ecran_find_choice(&c, unit_field()->param(), "inches"); }),
              ECRAN_ERR_TABLES) << "entry 3 is compared, not the shown text";
  });
}

// The shell's load hook makes the word's category and gender popup choices
// with a new word's defaults (STRINGs 25050 "1" and 25051 "3"); the same is
// done here through the engine's call, on the fields of the Words page.
constexpr uint16_t kWordName = 3, kWordCategory = 4, kWordGender = 5, kWordAdd = 7, kWordList = 10;

void make_word_choices() {
  EcranBlock* b = ecran_block_by_name(ecran_screen_by_name("e51mots"), "t51mot");
  ecran_make_popup_choice(ecran_find_field(b, ECRAN_FT_EDIT, schema_test::attr("mot", "categorie")), 25050);
  ecran_make_popup_choice(ecran_find_field(b, ECRAN_FT_EDIT, schema_test::attr("mot", "genre")), 25051);
}

class WordChoices : public Fields {
 protected:
  void SetUp() override {
    saved_hook_ = ecran_load_hook;
    ecran_load_hook = make_word_choices;
    Fields::SetUp();
  }
  void TearDown() override {
    Fields::TearDown();
    ecran_load_hook = saved_hook_;
  }
  void choose(pl::HWND w, uint16_t id, uint16_t item) {
    run([&] {
      WinEvent e{};
      e.code = FM_POPUP;
      e.popup = {id, item, 0};
      win_send(w, &e);
    });
  }
  uint32_t stored(const BdObjectKey& o, const char* a) {
    uint16_t n = 0xFFFF;
    run([&] {
      BdValueRoom v{};
      bd_op(bd_consulter, &o, schema_test::attr("mot", a), static_cast<BdValue*>(&v));
      if (!v.null) std::memcpy(&n, v.payload(), sizeof n);
    });
    return n;
  }
  void (*saved_hook_)() = nullptr;
};

TEST_F(WordChoices, ANewWordTakesTheDefaultCategoryAndGenderOrTheChosenOnes) {
  BdObjectKey model = make("repres_quills");
  MmHandle h = open("e51mots", "t51repres_quills", model);
  pl::HWND w = window_of(h, 0);
  ASSERT_NE(w, 0);
  EXPECT_EQ(text_of(w, kWordCategory), "common word");
  EXPECT_EQ(text_of(w, kWordGender), "neuter");
  run([&] { pl::SetWindowText(pl::GetDlgItem(w, kWordName), "order"); });
  click(w, kWordAdd);
  choose(w, kWordGender, 2);
  EXPECT_EQ(text_of(w, kWordGender), "feminine");
  run([&] { pl::SetWindowText(pl::GetDlgItem(w, kWordName), "invoice"); });
  click(w, kWordAdd);
  std::vector<MmHandle> rows = rows_of(w, kWordList);
  ASSERT_EQ(rows.size(), 2u);
  std::vector<std::pair<std::string, uint32_t>> words;
  for (MmHandle row : rows) {
    BdObjectKey k{};
    bd_key_set(&k, row);
    words.push_back({read_text(k, "mot", "nom"), stored(k, "categorie") * 10 + stored(k, "genre")});
  }
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, (std::vector<std::pair<std::string, uint32_t>>{{"invoice", 12}, {"order", 13}}));
  run([&] { win_close(w); });
}

// ---------------------------------------------------------------- navigation popups

// The behaviours of the entity's common part and of the attribute: each
// refuses the pages whose DIALOG id is in its refused set, and every
// navigation message is kept with the occurrence it came with.
struct Asked {
  MmHandle occurrence;
  uint16_t code, dialog;
};
std::vector<Asked> g_asked;
std::vector<uint16_t> g_refused;

int16_t behaviour(const BdObjectKey* occurrence, const void* message) {
  auto* m = static_cast<const EcranNavigateMessage*>(message);
  if (m->code != ECRAN_MSG_MAY_NAVIGATE) return 0;  // the page's Add and Modify ask too
  g_asked.push_back({bd_key_handle(occurrence), m->code, m->page->dialog()});
  return std::find(g_refused.begin(), g_refused.end(), m->page->dialog()) != g_refused.end();
}

ResRoutine with_behaviours(uint16_t number) {
  if (number == META_ROUTINE_obj_ent_ass || number == META_ROUTINE_obj_attribut)
    return reinterpret_cast<ResRoutine>(behaviour);
  return ecran_routine(number);
}

class Navigation : public Fields {
 protected:
  Navigation() { resolver_ = with_behaviours; }
  void SetUp() override {
    g_asked.clear();
    g_refused.clear();
    Fields::SetUp();
  }
  // The states of a page's navigation items after the menu is prepared.
  std::vector<uint16_t> states(pl::HWND w, uint16_t count) {
    std::vector<uint16_t> out;
    run([&] {
      WinEvent e{};
      e.code = FM_INITPOPUP;
      e.initpopup = {3, 0};
      win_send(w, &e);
      pl::HMENU menu = 0;
      ctl_popup_get_menu(w, 3, &menu);
      for (uint16_t i = 0; i < count; ++i) out.push_back(menu_get_item_state(menu, i));
    });
    return out;
  }
};

constexpr uint16_t kGrey = MENU_STATE_GREYED, kCheck = MENU_STATE_CHECKED;

TEST_F(Navigation, AnItemIsGreyedOnItsOwnPageOrWhenTheClassRefusesThePage) {
  BdObjectKey e = named("ent_ass", "Customer");
  g_refused = {6001};
  MmHandle h = open("e47entite", "t47ent_ass", e);
  EXPECT_EQ(states(window_of(h, 0), 4), (std::vector<uint16_t>{kGrey | kCheck, 0, kGrey, 0}))
      << "Description is this page; Comment is refused";
  // The message names the occurrence and, behind its code, the page.
  ASSERT_FALSE(g_asked.empty());
  for (const Asked& a : g_asked) {
    EXPECT_EQ(a.occurrence, bd_key_handle(&e));
    EXPECT_EQ(a.code, ECRAN_MSG_MAY_NAVIGATE);
  }
  EXPECT_EQ(g_asked.back().dialog, 4011) << "the values page, the last item";
}

TEST_F(Navigation, AnItemToAnotherScreenOpensTheOccurrenceItsPathReaches) {
  BdObjectKey owner = named("ent_ass", "Invoice");
  uint32_t entity_code = 71500;
  run([&] {
    BdValueRoom v{};
    bd_value_set(&v, static_cast<uint16_t>(attr("ent_ass", "type_role")->type()->code()), &entity_code);
    bd_op(bd_modifier, &owner, attr("ent_ass", "type_role"), static_cast<BdValue*>(&v));
  });
  BdObjectKey a = named("attribut", "amount");
  write_link(a, "attribut", "le_ent_ass", owner);
  BdObjectKey lone = named("attribut", "orphan");
  MmHandle h = open("e45attribut", "t45attribut", a);
  pl::HWND w = window_of(h, 0);
  // Description, Comment, Values, Owner Entity, Owner Relationship: the
  // owner is an entity, so only its item applies.
  EXPECT_EQ(states(w, 5), (std::vector<uint16_t>{kGrey | kCheck, 0, 0, 0, kGrey}));
  run([&] {
    WinEvent e{};
    e.code = FM_POPUP;
    e.popup = {3, 3, 0};
    win_send(w, &e);
  });
  MmHandle found = 0;
  EcranRun run_owner{block("e47entite", "t47ent_ass"), 1, &owner};
  EXPECT_EQ(ecran_is_open_runs(&found, screen("e47entite"), screen("e47entite")->pages()[0], &run_owner, 1), 1)
      << "the owner's screen opened on it";
  EXPECT_EQ(text_of(window_of(found, 0), 11), "Invoice");
  EXPECT_EQ(states(w, 5)[3], kCheck) << "checked while that page shows it";
  g_refused = {15030};
  EXPECT_EQ(states(w, 5)[3], kGrey) << "refused by the owner's class";
  MmHandle hl = open("e45attribut", "t45attribut", lone);
  EXPECT_EQ(states(window_of(hl, 0), 5)[3], kGrey) << "no owner to open";
}

// A popup that groups its links: each sub-menu's header takes 1000 plus the
// number of links handled when its group began, and holds its items under
// their texts behind the ":".
TEST_F(Navigation, EachSubMenuHeaderIsNumberedFromTheStartOfItsGroup) {
  BdObjectKey p = named("projet", "Sales");
  MmHandle h = open("t_grouped", "tg_projet", p);
  pl::HWND w = window_of(h, 0);
  ASSERT_NE(w, 0);
  std::vector<uint16_t> headers;
  std::vector<std::string> names, first_items;
  run([&] {
    pl::HMENU menu = 0;
    ctl_popup_get_menu(w, 3, &menu);
    for (int16_t i = 0; i < menu_get_count(menu); ++i) {
      uint16_t id = menu_get_item_id(menu, i);
      headers.push_back(id);
      char text[64] = "";
      menu_get_item_text(menu, id, text, sizeof text);
      names.push_back(text);
      pl::HMENU sub = 0;
      menu_get_submenu(menu, id, &sub);
      text[0] = 0;
      if (sub) menu_get_item_text(sub, menu_get_item_id(sub, 0), text, sizeof text);
      first_items.push_back(text);
    }
  });
  EXPECT_EQ(headers, (std::vector<uint16_t>{ECRAN_SUBMENU_BASE + 0, ECRAN_SUBMENU_BASE + 2}));
  EXPECT_EQ(names, (std::vector<std::string>{"Go", "More"}));
  EXPECT_EQ(first_items, (std::vector<std::string>{"1/ First page", "3/ Third page"}));
}

}  // namespace
}  // namespace screens_test
